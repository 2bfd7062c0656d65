/** @file
  Platform configuration values of the package by token name, with the
  defaults of the package declaration; tests may change them.
**/
#include "HostEmuInternal.h"
#include <Library/PcdLib.h>
#include <string.h>

typedef struct {
  CONST CHAR8  *Name;
  BOOLEAN      Default;
  BOOLEAN      Value;
} PCD_BOOL;

STATIC PCD_BOOL  mPcdBool[] = {
  { "PcdStandardCpuNumbering", TRUE, TRUE },
};

VOID
HostEmuPcdReset (VOID)
{
  for (UINTN I = 0; I < ARRAY_SIZE (mPcdBool); I++) {
    mPcdBool[I].Value = mPcdBool[I].Default;
  }
}

STATIC PCD_BOOL *
FindBool (CONST CHAR8 *Name)
{
  for (UINTN I = 0; I < ARRAY_SIZE (mPcdBool); I++) {
    if (strcmp (mPcdBool[I].Name, Name) == 0) {
      return &mPcdBool[I];
    }
  }

  // A token the package does not declare would not build.
  HostEmuStop (HOST_EMU_EXIT_FATAL_STOP, "unknown PCD token");
}

BOOLEAN EFIAPI
HostEmuPcdGetBool (IN CONST CHAR8 *TokenName)
{
  return FindBool (TokenName)->Value;
}

VOID
HostEmuSetPcdBool (CONST CHAR8 *TokenName, BOOLEAN Value)
{
  FindBool (TokenName)->Value = Value;
}
