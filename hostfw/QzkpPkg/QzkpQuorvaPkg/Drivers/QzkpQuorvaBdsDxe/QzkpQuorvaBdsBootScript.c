/** @file
  Reader of the node's boot script. The service processor places the text
  at offset 0x4000 of the hardware description area: ASCII lines ending in
  line feeds, ended by a NUL within 2048 bytes. Lines are "setenv" commands
  of a small shell-like syntax (space-separated words, double quotes, ^" for
  a quote inside quotes, # comments). Malformed lines are reported and
  skipped; the script never stops the boot.
**/
#include <Uefi.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/QzkpQuorvaSramAccessLib.h>
#include "QzkpQuorvaBdsBootScript.h"

#define BM_INFO(Format, ...) \
  DEBUG ((DEBUG_INFO, "Boot Manager: %a(L.%d): " Format, __func__, __LINE__, ##__VA_ARGS__))
#define BM_START()  DEBUG ((DEBUG_VERBOSE, "Boot Manager: %a(L.%d): start\n", __func__, __LINE__))
#define BM_END()    DEBUG ((DEBUG_VERBOSE, "Boot Manager: %a(L.%d): end\n", __func__, __LINE__))

STATIC CONST struct {
  CONST CHAR8  *Word;
  UINT32       Kind;
} mBootKinds[] = {
  { "disk",       BOOT_DEVICE_DISK       },
  { "ether",      BOOT_DEVICE_ETHER      },
  { "rilo",       BOOT_DEVICE_RILO       },
  { "ram",        BOOT_DEVICE_RAM        },
  { "shell",      BOOT_DEVICE_SHELL      },
  { "ether-only", BOOT_DEVICE_ETHER_ONLY },
};

/// Removes every caret that is directly followed by a double quote.
STATIC VOID
RemoveQuoteEscapes (
  IN OUT CHAR8  *Text
  )
{
  CHAR8  *Out = Text;

  for ( ; *Text != '\0'; Text++) {
    if ((Text[0] == '^') && (Text[1] == '"')) {
      continue;
    }

    *Out++ = *Text;
  }

  *Out = '\0';
}

EFI_STATUS
EFIAPI
QzkpQuorvaBdsGetNextToken (
  IN OUT CHAR8  **Walker,
  IN OUT CHAR8  **Token
  )
{
  CHAR8  *Start;
  CHAR8  *End;
  CHAR8  *Out;

  ASSERT (Walker != NULL);
  ASSERT ((Token != NULL) && (*Token != NULL));
  Out    = *Token;
  Out[0] = '\0';
  Start  = *Walker;
  if (Start == NULL) {
    return EFI_SUCCESS;
  }

  while (*Start == ' ') {
    Start++;
  }

  if (*Start == '\0') {
    *Walker = NULL;
    return EFI_SUCCESS;
  }

  if (*Start == '"') {
    for (End = Start + 1; *End != '\0'; End++) {
      if ((End[0] == '^') && (End[1] == '"')) {
        End++;
        continue;
      }

      if (*End == '"') {
        break;
      }
    }

    if (*End == '"') {
      CopyMem (Out, Start + 1, (UINTN)(End - Start - 1));
      Out[End - Start - 1] = '\0';
      *Walker = End + 1;
    } else {
      // No closing quote: the rest of the line, opening quote included.
      CopyMem (Out, Start, (UINTN)(End - Start));
      Out[End - Start] = '\0';
      *Walker = NULL;
    }

    RemoveQuoteEscapes (Out);
    return EFI_SUCCESS;
  }

  for (End = Start; (*End != '\0') && (*End != ' '); End++) {
  }

  CopyMem (Out, Start, (UINTN)(End - Start));
  Out[End - Start] = '\0';
  *Walker = (*End == ' ') ? End + 1 : NULL;
  return EFI_SUCCESS;
}

/// TRUE when the last call of the tokenizer produced a token (possibly an
/// empty quoted one).
STATIC BOOLEAN
TokenProduced (
  IN CONST CHAR8  *Walker,
  IN CONST CHAR8  *Token
  )
{
  return (BOOLEAN)((Walker != NULL) || (Token[0] != '\0'));
}

EFI_STATUS
EFIAPI
QzkpQuorvaBdsGetAllToken (
  IN  CHAR8  *Line,
  OUT CHAR8  ***Token,
  OUT UINTN  *TokenNum
  )
{
  CHAR8  *Work;
  CHAR8  *Walker;
  CHAR8  **Array;
  UINTN  Count = 0;
  UINTN  Stored = 0;

  ASSERT ((Token != NULL) && (TokenNum != NULL));
  *Token    = NULL;
  *TokenNum = 0;
  if ((Line == NULL) || (*Line == '\0')) {
    return EFI_SUCCESS;
  }

  Work = AllocateZeroPool (AsciiStrSize (Line));
  ASSERT (Work != NULL);
  if (Work == NULL) {
    return EFI_SUCCESS;
  }

  for (Walker = Line; Walker != NULL; ) {
    QzkpQuorvaBdsGetNextToken (&Walker, &Work);
    if (TokenProduced (Walker, Work)) {
      Count++;
    }
  }

  if (Count == 0) {
    FreePool (Work);
    return EFI_SUCCESS;
  }

  Array = AllocateZeroPool (Count * sizeof (CHAR8 *));
  ASSERT (Array != NULL);
  if (Array == NULL) {
    FreePool (Work);
    return EFI_SUCCESS;
  }

  for (Walker = Line; (Walker != NULL) && (Stored < Count); ) {
    ZeroMem (Work, AsciiStrSize (Line));
    QzkpQuorvaBdsGetNextToken (&Walker, &Work);
    if (Work[0] != '\0') {
      Array[Stored] = AllocateCopyPool (AsciiStrSize (Work), Work);
      ASSERT (Array[Stored] != NULL);
      if (Array[Stored] == NULL) {
        break;
      }

      Stored++;
    }
  }

  FreePool (Work);
  if (Stored == 0) {
    FreePool (Array);
    Array = NULL;
  }

  *Token    = Array;
  *TokenNum = Stored;
  return EFI_SUCCESS;
}

EFI_STATUS
EFIAPI
QzkpQuorvaBdsGetBootDeviceFromToken (
  IN  CONST CHAR8  *Token,
  OUT UINT32       *BootDevice
  )
{
  UINTN  Index;

  ASSERT ((Token != NULL) && (BootDevice != NULL));
  *BootDevice = BOOT_DEVICE_NONE;
  for (Index = 0; Index < ARRAY_SIZE (mBootKinds); Index++) {
    if (AsciiStrCmp (Token, mBootKinds[Index].Word) == 0) {
      *BootDevice = mBootKinds[Index].Kind;
      break;
    }
  }

  return EFI_SUCCESS;
}

EFI_STATUS
EFIAPI
QzkpQuorvaBdsGetDeviceNumFromToken (
  IN  CONST CHAR8  *Token,
  OUT UINT64       *DeviceNum
  )
{
  UINT64  Value = 0;

  ASSERT ((Token != NULL) && (DeviceNum != NULL));
  // The script is the service processor's input: a number that does not fit
  // in 64 bits is refused, not left to the conversion's internal check.
  if (AsciiStrDecimalToUint64S (Token, NULL, &Value) != RETURN_SUCCESS) {
    *DeviceNum = BOOT_DEVICE_NUM_NONE;
    return EFI_UNSUPPORTED;
  }

  if (Value == 0) {
    *DeviceNum = BOOT_DEVICE_NUM_NONE;
    return EFI_INVALID_PARAMETER;
  }

  *DeviceNum = Value;
  return EFI_SUCCESS;
}

EFI_STATUS
EFIAPI
QzkpQuorvaBdsGetStringFromToken (
  IN     CONST CHAR8  *Token,
  IN     UINTN        MaxLength,
  IN OUT CHAR8        **String
  )
{
  UINTN  Length;

  ASSERT ((Token != NULL) && (String != NULL));
  if (*String != NULL) {
    BM_INFO ("FreePool(%p) [%a]. \n", *String, *String);
    FreePool (*String);
    *String = NULL;
  }

  Length  = MIN (AsciiStrLen (Token), MaxLength);
  *String = AllocateZeroPool (Length + 1);
  ASSERT (*String != NULL);
  if (*String == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }

  CopyMem (*String, Token, Length);
  return EFI_SUCCESS;
}

EFI_STATUS
EFIAPI
QzkpQuorvaBdsGetKernelOptionFromToken (
  IN     CONST CHAR8  *Token,
  IN OUT CHAR8        **KernelOption
  )
{
  return QzkpQuorvaBdsGetStringFromToken (Token, BOOT_KERNEL_OPTION_MAX, KernelOption);
}

/// One line of the script (without its line feed).
STATIC VOID
HandleLine (
  IN     CHAR8   *Line,
  IN OUT UINT32  *Kind,
  IN OUT UINT64  *DeviceNum,
  IN OUT CHAR8   **KernelOption
  )
{
  CHAR8   **Token;
  UINTN   TokenNum;
  UINTN   Index;
  UINT64  Number;

  while (*Line == ' ') {
    Line++;
  }

  if (*Line == '\0') {
    return;
  }

  if (*Line == '#') {
    BM_INFO ("Detect comment outed parameter.\n");
    return;
  }

  QzkpQuorvaBdsGetAllToken (Line, &Token, &TokenNum);
  BM_INFO ("Token Num %d.\n", (INT32)TokenNum);
  for (Index = 0; Index < TokenNum; Index++) {
    BM_INFO ("Token[%d] : %a(%d)\n", (INT32)Index, Token[Index], (INT32)AsciiStrLen (Token[Index]));
  }

  if ((TokenNum == 3) || (TokenNum == 4)) {
    if (AsciiStrCmp (Token[0], "setenv") != 0) {
      DEBUG ((DEBUG_ERROR, "The first token is invalid.\n"));
    } else if (AsciiStrCmp (Token[1], "boot-device") == 0) {
      BM_INFO ("Detect \"setenv boot-device\"\n");
      if (TokenNum == 4) {
        if (QzkpQuorvaBdsGetDeviceNumFromToken (Token[3], &Number) == EFI_UNSUPPORTED) {
          DEBUG ((DEBUG_ERROR, "Boot Manager: %a(L.%d): Device number [%a] is out of range, line ignored.\n",
                  __func__, __LINE__, Token[3]));
        } else {
          QzkpQuorvaBdsGetBootDeviceFromToken (Token[2], Kind);
          *DeviceNum = Number;
        }
      } else {
        QzkpQuorvaBdsGetBootDeviceFromToken (Token[2], Kind);
      }
    } else if (AsciiStrCmp (Token[1], "kernel-option") == 0) {
      BM_INFO ("Detect \"setenv kernel-option\"\n");
      QzkpQuorvaBdsGetKernelOptionFromToken (Token[2], KernelOption);
    } else {
      BM_INFO ("Detect \"setenv unknown\"\n");
    }
  } else {
    DEBUG ((DEBUG_ERROR, "Detect invalid token num.\n"));
  }

  for (Index = 0; Index < TokenNum; Index++) {
    BM_INFO ("FreePool(Token[%d])\n", (INT32)Index);
    FreePool (Token[Index]);
  }

  if (Token != NULL) {
    BM_INFO ("FreePool(Token)\n");
    FreePool (Token);
  }
}

EFI_STATUS
EFIAPI
QzkpQuorvaBdsGetBootParameter (
  OUT    UINT32  *BootDevice,
  IN OUT UINT64  *DeviceNum,
  OUT    CHAR8   **KernelOption
  )
{
  SramLayout  Layout;
  CHAR8       *Buffer;
  CHAR8       *Line;
  UINT32      Kind   = BOOT_DEVICE_NONE;
  UINT64      Number = BOOT_DEVICE_NUM_NONE;
  CHAR8       *Option = NULL;
  UINTN       Index;
  UINTN       LineCount = 0;
  BOOLEAN     Terminated = FALSE;

  BM_START ();
  ASSERT (BootDevice != NULL);
  ASSERT (DeviceNum != NULL);
  ASSERT (KernelOption != NULL);
  *BootDevice = BOOT_DEVICE_NONE;

  // One byte more than the script: the buffer is a string even when the
  // script has no terminator.
  Buffer = AllocateZeroPool (BOOT_SCRIPT_SIZE + 1);
  if (Buffer == NULL) {
    BM_END ();
    return EFI_OUT_OF_RESOURCES;
  }

  SramReadBuffer (SramGetLayout (&Layout)->HwdAreaOffset + QZKP_HWD_BOOT_SCRIPT, BOOT_SCRIPT_SIZE, Buffer);
  BM_INFO ("Whole Buffer :\n[%a]\n\n", Buffer);

  for (Index = 0; Index < BOOT_SCRIPT_SIZE; Index++) {
    if (Buffer[Index] == '\n') {
      Buffer[Index] = '\0';
      LineCount++;
    } else if (Buffer[Index] == '\0') {
      LineCount++;
      Terminated = TRUE;
      break;
    }
  }

  if (Terminated) {
    BM_INFO ("Param num %d.\n", (INT32)LineCount);
    for (Index = 0, Line = Buffer; Index < LineCount; Index++) {
      DEBUG ((DEBUG_INFO, "%a : Walker(%d) : %a\n", __func__, (INT32)Index, Line));
      HandleLine (Line, &Kind, &Number, &Option);
      Line += AsciiStrLen (Line) + 1;
    }
  }

  FreePool (Buffer);
  *BootDevice   = Kind;
  *KernelOption = Option;
  if (Number != BOOT_DEVICE_NUM_NONE) {
    *DeviceNum = Number;
  }

  BM_END ();
  return (Kind != BOOT_DEVICE_NONE) ? EFI_SUCCESS : EFI_NOT_FOUND;
}
