/** @file
  UEFI library of the host layer: console Print, captured apart from the
  serial port, and the Ready To Boot signal.
**/
#include "../HostEmuInternal.h"
#include <Guid/EventGroup.h>
#include <Library/PrintLib.h>
#include <Library/UefiLib.h>
#include <stdlib.h>
#include <string.h>

STATIC CHAR8  *mConsole;
STATIC UINTN  mConsoleLength;
STATIC UINTN  mConsoleCapacity;

VOID
HostEmuConsoleReset (VOID)
{
  HostEmuConsoleClear ();
}

VOID
HostEmuConsoleClear (VOID)
{
  mConsoleLength = 0;
  if (mConsole != NULL) {
    mConsole[0] = '\0';
  }
}

CONST CHAR8 *
HostEmuConsoleText (VOID)
{
  return (mConsole != NULL) ? mConsole : "";
}

STATIC UINTN
ConsoleAppend (CONST CHAR8 *Text, UINTN Length)
{
  if (mConsoleLength + Length + 1 > mConsoleCapacity) {
    UINTN  Capacity = MAX (mConsoleCapacity * 2, mConsoleLength + Length + 4096);
    CHAR8  *P       = realloc (mConsole, Capacity);
    if (P == NULL) {
      return 0;
    }

    mConsole         = P;
    mConsoleCapacity = Capacity;
  }

  memcpy (mConsole + mConsoleLength, Text, Length);
  mConsoleLength          += Length;
  mConsole[mConsoleLength] = '\0';
  return Length;
}

UINTN EFIAPI
Print (IN CONST CHAR16 *Format, ...)
{
  CHAR8    Text[1024];
  VA_LIST  Marker;
  UINTN    Length;

  VA_START (Marker, Format);
  Length = HostEmuVSPrintUcs2Format (Text, sizeof (Text), Format, Marker);
  VA_END (Marker);
  return ConsoleAppend (Text, Length);
}

UINTN EFIAPI
AsciiPrint (IN CONST CHAR8 *Format, ...)
{
  CHAR8    Text[1024];
  VA_LIST  Marker;
  UINTN    Length;

  VA_START (Marker, Format);
  Length = AsciiVSPrint (Text, sizeof (Text), Format, Marker);
  VA_END (Marker);
  return ConsoleAppend (Text, Length);
}

VOID EFIAPI
EfiSignalEventReadyToBoot (VOID)
{
  HostEmuSignalEventGroup (&gEfiEventReadyToBootGuid);
}
