/** @file
  OEM secure-monitor calls into the node's EL3 firmware, which carries them
  to the service processor: IPMI exchange, fatal stop, watchdog notice and
  loading a file (the RAM boot image).
**/
#include <Uefi.h>
#include <Library/ArmSmcLib.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/QzkpQuorvaOemSmcLib.h>

STATIC UINTN  mLoadFileSize;   // size of the service processor's file, from the last query

EFI_STATUS
EFIAPI
QzkpQuorvaOemSmcLibConstructor (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  (VOID)ImageHandle;
  (VOID)SystemTable;
  mLoadFileSize = 0;
  return EFI_SUCCESS;
}

VOID
EFIAPI
CallOemSmcCommon (
  IN  UINTN         Arg0,
  IN  UINTN         Arg1,
  IN  UINTN         Arg2,
  IN  UINTN         Arg3,
  IN  UINTN         Arg4,
  IN  UINTN         Arg5,
  IN  UINTN         Arg6,
  IN  UINTN         Arg7,
  OUT ARM_SMC_ARGS  *Args
  )
{
  ASSERT (Args != NULL);
  if (Args == NULL) {
    return;
  }

  ZeroMem (Args, sizeof (*Args));
  Args->Arg0 = Arg0;
  Args->Arg1 = Arg1;
  Args->Arg2 = Arg2;
  Args->Arg3 = Arg3;
  Args->Arg4 = Arg4;
  Args->Arg5 = Arg5;
  Args->Arg6 = Arg6;
  Args->Arg7 = Arg7;
  DEBUG ((DEBUG_INFO, "OEM_SMC_LIB: %a(L.%d): Call SMC    [0x%x] \n", "CallOemSmcCommon", 60, (UINT32)Args->Arg0));
  ArmCallSmc (Args);
  DEBUG ((DEBUG_INFO, "OEM_SMC_LIB: %a(L.%d): SMC Retcode [0x%x] \n", "CallOemSmcCommon", 62, (UINT32)Args->Arg0));
}

STATIC EFI_STATUS
MapSmcStatus (
  IN UINTN  Result
  )
{
  if (Result == QZKP_OEM_SMC_SUCCESS) {
    return EFI_SUCCESS;
  }

  return (Result == QZKP_OEM_SMC_BAD_PARAMETER) ? EFI_INVALID_PARAMETER : EFI_ABORTED;
}

EFI_STATUS
EFIAPI
CallOemSmcIpmi (
  IN  VOID    *RequestPacket,
  IN  UINT32  RequestLength,
  IN  VOID    *RequestData,
  IN  UINT32  RequestDataLength,
  OUT VOID    *ResponsePacket,
  IN  UINT32  ResponseLength,
  OUT VOID    *ResponseData,
  IN  UINT32  ResponseDataLength
  )
{
  IpmiSmcDescriptor  Descriptor;
  ARM_SMC_ARGS       Args;

  ASSERT (RequestPacket != NULL);
  ASSERT (ResponsePacket != NULL);

  ZeroMem (&Descriptor, sizeof (Descriptor));
  Descriptor.RequestPacket      = (UINT64)(UINTN)RequestPacket;
  Descriptor.RequestLength      = RequestLength;
  Descriptor.RequestData        = (UINT64)(UINTN)RequestData;
  Descriptor.RequestDataLength  = RequestDataLength;
  Descriptor.ResponsePacket     = (UINT64)(UINTN)ResponsePacket;
  Descriptor.ResponseLength     = ResponseLength;
  Descriptor.ResponseData       = (UINT64)(UINTN)ResponseData;
  Descriptor.ResponseDataLength = ResponseDataLength;

  CallOemSmcCommon (QZKP_OEM_SMC_FID_IPMI, QZKP_OEM_SMC_GUARD_WORD, (UINTN)&Descriptor, 0, 0, 0, 0, 0, &Args);
  return MapSmcStatus (Args.Arg0);
}

VOID
EFIAPI
CallOemSmcFatalStop (
  IN UINTN  Value0,
  IN UINTN  Value1,
  IN UINTN  Value2,
  IN UINTN  Value3
  )
{
  ARM_SMC_ARGS  Args;

  CallOemSmcCommon (QZKP_OEM_SMC_FID_FATAL_STOP, QZKP_OEM_SMC_GUARD_WORD, Value0, Value1, Value2, Value3, 0, 0, &Args);
  // The EL3 firmware does not return from a fatal stop.
  CpuDeadLoop ();
}

EFI_STATUS
EFIAPI
CallOemSmcWatchdogNotice (
  VOID
  )
{
  ARM_SMC_ARGS  Args;

  CallOemSmcCommon (QZKP_OEM_SMC_FID_WATCHDOG_NOTICE, QZKP_OEM_SMC_GUARD_WORD, 1, 0, 0, 0, 0, 0, &Args);
  if (Args.Arg0 == QZKP_OEM_SMC_SUCCESS) {
    return EFI_SUCCESS;
  }

  ASSERT (0);
  return EFI_ABORTED;
}

EFI_STATUS
EFIAPI
CallOemSmcLoadFileFromBmc (
  IN OUT UINTN  *BufferSize,
  IN     VOID   *Buffer
  )
{
  ARM_SMC_ARGS  Args;

  if (BufferSize == NULL) {
    return EFI_INVALID_PARAMETER;
  }

  if ((Buffer != NULL) && ((((UINTN)Buffer & 0xF) != 0) || (*BufferSize == 0))) {
    return EFI_INVALID_PARAMETER;
  }

  if ((Buffer != NULL) && (*BufferSize >= mLoadFileSize)) {
    CallOemSmcCommon (QZKP_OEM_SMC_FID_LOAD_FILE, QZKP_OEM_SMC_GUARD_WORD, *BufferSize, (UINTN)Buffer, 0, 0, 0, 0, &Args);
    return MapSmcStatus (Args.Arg0);
  }

  // No buffer, or one smaller than the file: ask for the size.
  CallOemSmcCommon (QZKP_OEM_SMC_FID_LOAD_FILE, QZKP_OEM_SMC_GUARD_WORD, 0, 0, 0, 0, 0, 0, &Args);
  if (Args.Arg0 == QZKP_OEM_SMC_NOT_FOUND) {
    return EFI_NOT_FOUND;
  }

  if (Args.Arg0 == QZKP_OEM_SMC_BAD_PARAMETER) {
    ASSERT (0);
    return EFI_INVALID_PARAMETER;
  }

  ASSERT (Args.Arg0 == 0);
  if (Args.Arg0 != 0) {
    return EFI_ABORTED;
  }

  mLoadFileSize = Args.Arg1;
  *BufferSize   = mLoadFileSize;
  return EFI_BUFFER_TOO_SMALL;
}
