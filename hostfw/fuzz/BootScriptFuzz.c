/** @file
  Fuzz target: the boot script reader on any 2048 bytes the service
  processor might place, and the tokenizer on any line.
**/
#include <stdint.h>
#include <string.h>
#include "FuzzNode.h"
#include <Library/MemoryAllocationLib.h>
#include "QzkpQuorvaBdsBootScript.h"

#define SCRIPT_WINDOW_OFFSET  (0x10000 + 0x60000 + 0x4000)

int
LLVMFuzzerTestOneInput (const uint8_t *Data, size_t Size)
{
  static HOST_EMU_SP_BOOT_DATA  Boot;
  UINT8                         *Script = (UINT8 *)(UINTN)(HOST_EMU_SRAM_BASE + SCRIPT_WINDOW_OFFSET);
  UINT32                        Kind;
  UINT64                        Number = MAX_UINT64;
  CHAR8                         *Option = NULL;

  FuzzNodeOnce (&Boot);
  memset (Script, 0, 2048);
  memcpy (Script, Data, Size < 2048 ? Size : 2048);
  QzkpQuorvaBdsGetBootParameter (&Kind, &Number, &Option);
  if ((Kind > 6) || ((Kind == 0) && (Option != NULL) && (Option[0] == 0x7F))) {
    __builtin_trap ();   // kinds are 0..6
  }

  if (Option != NULL) {
    if (strlen (Option) > 511) {
      __builtin_trap ();
    }

    FreePool (Option);
  }

  // The tokenizer alone, on the input as one line.
  CHAR8 *Line = AllocateZeroPool (Size + 1);
  if (Line != NULL) {
    memcpy (Line, Data, Size);
    CHAR8  **Token;
    UINTN  Count;
    QzkpQuorvaBdsGetAllToken (Line, &Token, &Count);
    for (UINTN I = 0; I < Count; I++) {
      FreePool (Token[I]);
    }

    if (Token != NULL) {
      FreePool (Token);
    }

    FreePool (Line);
  }

  return 0;
}
