/** @file
  Debug library of the platform: text to the PL011 serial port, filtered by
  a print mask that the service processor sets in the control block, and
  assertions that end in the error-handling library (panic log and fatal
  stop). Built twice: for boot-service modules, and with
  QZKP_DEBUG_LIB_RUNTIME for the runtime module, where printing and
  assertions go quiet once boot services are exited.
**/
#include <Uefi.h>
#include <Library/BaseLib.h>
#include <Library/DebugLib.h>
#include <Library/PrintLib.h>
#include <Library/SerialPortLib.h>
#include <Library/UefiLib.h>
#include <Library/QzkpQuorvaCcpAccessLib.h>
#include <Library/QzkpQuorvaDebugLib.h>
#include <Library/QzkpQuorvaErrHndlLib.h>
#ifdef QZKP_DEBUG_LIB_RUNTIME
#include <Library/UefiBootServicesTableLib.h>
#include <Guid/EventGroup.h>
#endif

#define MAX_DEBUG_MESSAGE_LENGTH      256
#define DEBUG_PROPERTY_MASK           0x2F
#define DEBUG_FIXED_PRINT_LEVEL       0xFFFFFFFF
#define PRINT_MASK_NOT_READ           0xFFFFFFFF

STATIC UINT32  mPrintMask = PRINT_MASK_NOT_READ;

#ifdef QZKP_DEBUG_LIB_RUNTIME
STATIC BOOLEAN    mAtRuntime;
STATIC EFI_EVENT  mExitBootServicesEvent;

STATIC VOID EFIAPI
OnExitBootServices (
  IN EFI_EVENT  Event,
  IN VOID       *Context
  )
{
  (VOID)Event;
  (VOID)Context;
  mAtRuntime = TRUE;
}
#endif

BOOLEAN
EFIAPI
QzkpQuorvaDebugLibAtRuntime (
  VOID
  )
{
#ifdef QZKP_DEBUG_LIB_RUNTIME
  return mAtRuntime;
#else
  return FALSE;
#endif
}

EFI_STATUS
EFIAPI
QzkpQuorvaDebugLibConstructor (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  (VOID)ImageHandle;
  (VOID)SystemTable;
  mPrintMask = PRINT_MASK_NOT_READ;
  SerialPortInitialize ();
#ifdef QZKP_DEBUG_LIB_RUNTIME
  mAtRuntime = FALSE;
  gBS->CreateEventEx (EVT_NOTIFY_SIGNAL, TPL_NOTIFY, OnExitBootServices, NULL,
                      &gEfiEventExitBootServicesGuid, &mExitBootServicesEvent);
#endif
  return EFI_SUCCESS;
}

UINT32
EFIAPI
GetDebugPrintErrorLevel (
  VOID
  )
{
  // Bit 31 is stored inverted, so an all-zero block prints errors only.
  if (mPrintMask == PRINT_MASK_NOT_READ) {
    // Errors only until the block is read: a failing read (a layout the
    // service processor got wrong) then reports itself instead of coming
    // back here for the mask again.
    mPrintMask = BIT31;
    mPrintMask = CcpRead32 (CCP_OFFSET_DEBUG_PRINT_LEVEL) ^ BIT31;
  }

  return mPrintMask;
}

VOID
EFIAPI
DebugPrint (
  IN UINTN        ErrorLevel,
  IN CONST CHAR8  *Format,
  ...
  )
{
  CHAR8    Buffer[MAX_DEBUG_MESSAGE_LENGTH];
  VA_LIST  Marker;
  UINTN    Length;

  ASSERT (Format != NULL);
  if ((ErrorLevel & GetDebugPrintErrorLevel ()) == 0) {
    return;
  }

  VA_START (Marker, Format);
  Length = AsciiVSPrint (Buffer, sizeof (Buffer), Format, Marker);
  VA_END (Marker);
  SerialPortWrite ((UINT8 *)Buffer, Length);
}

/// Returns its own return address: a fixed code address inside DebugAssert.
STATIC UINTN __attribute__ ((noinline))
AssertCodeAddress (
  VOID
  )
{
  return (UINTN)__builtin_return_address (0);
}

VOID
EFIAPI
DebugAssert (
  IN CONST CHAR8  *FileName,
  IN UINTN        LineNumber,
  IN CONST CHAR8  *Description
  )
{
  CHAR8  Buffer[MAX_DEBUG_MESSAGE_LENGTH];
  UINTN  Length;

  Length = AsciiSPrint (Buffer, sizeof (Buffer), "ASSERT [%a] %a(%d): %a\n",
                        gEfiCallerBaseName, FileName, (INT32)LineNumber, Description);
  SerialPortWrite ((UINT8 *)Buffer, Length);

  ErrHndlReportAssert (ERR_HNDL_KIND_ASSERT, Buffer, AssertCodeAddress ());
  CpuDeadLoop ();
}

BOOLEAN
EFIAPI
DebugAssertEnabled (
  VOID
  )
{
  if (QzkpQuorvaDebugLibAtRuntime ()) {
    return FALSE;
  }

  return (BOOLEAN)((DEBUG_PROPERTY_MASK & DEBUG_PROPERTY_DEBUG_ASSERT_ENABLED) != 0);
}

BOOLEAN
EFIAPI
DebugPrintEnabled (
  VOID
  )
{
  if (QzkpQuorvaDebugLibAtRuntime ()) {
    return FALSE;
  }

  return (BOOLEAN)((DEBUG_PROPERTY_MASK & DEBUG_PROPERTY_DEBUG_PRINT_ENABLED) != 0);
}

BOOLEAN
EFIAPI
DebugCodeEnabled (
  VOID
  )
{
  return (BOOLEAN)((DEBUG_PROPERTY_MASK & DEBUG_PROPERTY_DEBUG_CODE_ENABLED) != 0);
}

BOOLEAN
EFIAPI
DebugPrintLevelEnabled (
  IN CONST UINTN  ErrorLevel
  )
{
  if (QzkpQuorvaDebugLibAtRuntime ()) {
    return FALSE;
  }

  return (BOOLEAN)((ErrorLevel & DEBUG_FIXED_PRINT_LEVEL) != 0);
}
