/** @file
  Error handling of the host firmware.

  Fatal errors (assertions, unhandled exceptions, fatal RAS errors, watchdog
  time-outs) write the panic log into the SRAM work area and stop the node
  through the fatal-stop call; the panic log is single-shot per boot, so an
  error while an error is handled ends in the critical stop. PCIe errors and
  boot failures write the last error log record and announce it with the
  IPMI error-log notice, then return.
**/
#include <PiDxe.h>
#include <Library/ArmLib.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/IoLib.h>
#include <Library/PrintLib.h>
#include <Library/ReportStatusCodeLib.h>
#include <Library/SerialPortLib.h>
#include <Library/UefiLib.h>
#include <Library/QzkpQuorvaCcpAccessLib.h>
#include <Library/QzkpQuorvaErrHndlLib.h>
#include <Library/QzkpQuorvaHwdAccessLib.h>
#include <Library/QzkpQuorvaIpmiLib.h>
#include <Library/QzkpQuorvaOemSmcLib.h>
#include <Library/QzkpQuorvaSramAccessLib.h>
#include <Library/QzkpQuorvaTraceLib.h>

#define PLATFORM_REG_A  0x2BF0C000
#define PLATFORM_REG_B  0x2BF0C010
#define PLATFORM_REG_C  0x2BF2C010

#define PSEUDO_ERROR_NOT_READ   0xFFFF
#define PSEUDO_ERROR_PANIC_LOG  3

#define CRITICAL_STOP_STATUS_VALUE  (EFI_SOFTWARE_DXE_BS_DRIVER | 0x8102)

typedef struct {
  CONST CHAR8  *RasId;
  UINT8        Frue1;
  UINT8        Frue2;
  UINT8        Level;
} RAS_ID_ROW;

// Rows with "_G" serve nodes of type 2, whose PCIe devices sit behind the
// other switch kind; they mirror the "_B" rows with that switch.
STATIC CONST RAS_ID_ROW  RasIdTable[] = {
  { "CFW_UEFI_0001",   UPID_CPU,      0,             8 },
  { "CFW_UEFI_0002",   UPID_SSD,      0,             8 },
  { "CFW_UEFI_0003",   UPID_CPU,      0,             8 },
  { "CFW_UEFI_0004",   UPID_NODE,     0,             2 },
  { "CFW_UEFI_0005",   UPID_NODE,     0,             2 },
  { "CFW_UEFI_0006",   UPID_NODE,     0,             2 },
  { "CFW_UEFI_0007",   UPID_NODE,     0,             2 },
  { "CFW_UEFI_0008",   UPID_NODE,     0,             2 },
  { "CFW_UEFI_0009",   UPID_NODE,     0,             2 },
  { "CFW_UEFI_0010",   UPID_NODE,     0,             2 },
  { "CFW_UEFI_0011",   UPID_NODE,     0,             2 },
  { "CFW_UEFI_0012",   UPID_NODE,     0,             2 },
  { "CFW_UEFI_0013",   UPID_NODE,     0,             2 },
  { "CFW_UEFI_0014",   UPID_NODE,     0,             2 },
  { "CFW_UEFI_0015",   UPID_NODE,     0,             3 },
  { "CFW_UEFI_0016",   UPID_NODE,     0,             2 },
  { "IOC_O_MSGC_BPE",  UPID_CPU,      UPID_B_PCIESW, 5 },
  { "IOC_O_MSGU_BPE",  UPID_CPU,      UPID_B_PCIESW, 5 },
  { "IOC_O_MSGC_Bssd", UPID_SSD,      UPID_B_PCIESW, 5 },
  { "IOC_O_MSGU_Bssd", UPID_SSD,      UPID_B_PCIESW, 5 },
  { "IOC_O_MSGC_Bgbe", UPID_GBE,      UPID_B_PCIESW, 5 },
  { "IOC_O_MSGU_Bgbe", UPID_GBE,      UPID_B_PCIESW, 5 },
  { "IOC_O_MSGC_BSWu", UPID_CPU,      UPID_B_PCIESW, 5 },
  { "IOC_O_MSGU_BSWu", UPID_CPU,      UPID_B_PCIESW, 5 },
  { "IOC_O_MSGC_BSWd", UPID_B_PCIESW, 0,             5 },
  { "IOC_O_MSGU_BSWd", UPID_B_PCIESW, 0,             5 },
  { "IOC_O_MSGC_Bpci", UPID_PCICARD,  UPID_B_PCIESW, 5 },
  { "IOC_O_MSGU_Bpci", UPID_PCICARD,  UPID_B_PCIESW, 5 },
  { "IOC_O_MSIU_Bssd", UPID_SSD,      0,             8 },
  { "IOC_O_MSIU_Bgbe", UPID_GBE,      0,             8 },
  { "IOC_O_UNDEF_B",   UPID_B_PCIESW, 0,             8 },
  { "IOC_O_MSGC_GPE",  UPID_CPU,      UPID_G_PCIESW, 5 },
  { "IOC_O_MSGU_GPE",  UPID_CPU,      UPID_G_PCIESW, 5 },
  { "IOC_O_MSGC_Gssd", UPID_SSD,      UPID_G_PCIESW, 5 },
  { "IOC_O_MSGU_Gssd", UPID_SSD,      UPID_G_PCIESW, 5 },
  { "IOC_O_MSGC_Ggbe", UPID_GBE,      UPID_G_PCIESW, 5 },
  { "IOC_O_MSGU_Ggbe", UPID_GBE,      UPID_G_PCIESW, 5 },
  { "IOC_O_MSGC_GSWu", UPID_CPU,      UPID_G_PCIESW, 5 },
  { "IOC_O_MSGU_GSWu", UPID_CPU,      UPID_G_PCIESW, 5 },
  { "IOC_O_MSGC_GSWd", UPID_G_PCIESW, 0,             5 },
  { "IOC_O_MSGU_GSWd", UPID_G_PCIESW, 0,             5 },
  { "IOC_O_MSGC_Gpci", UPID_PCICARD,  UPID_G_PCIESW, 5 },
  { "IOC_O_MSGU_Gpci", UPID_PCICARD,  UPID_G_PCIESW, 5 },
  { "IOC_O_UNDEF_G",   UPID_G_PCIESW, 0,             8 },
};

STATIC CONST CHAR8 *CONST  mBootFailureTable[] = {
  NULL,            "CFW_UEFI_0004", "CFW_UEFI_0005", "CFW_UEFI_0006", "CFW_UEFI_0007",
  "CFW_UEFI_0008", "CFW_UEFI_0009", "CFW_UEFI_0010", "CFW_UEFI_0011", "CFW_UEFI_0012",
  "CFW_UEFI_0013", "CFW_UEFI_0014", "CFW_UEFI_0016", "CFW_UEFI_0002"
};

STATIC UINT16   mPseudoErrorId = PSEUDO_ERROR_NOT_READ;
STATIC UINTN    mPanicLogOffset;          // 0: not computed yet
STATIC BOOLEAN  mInCriticalStop;

EFI_STATUS
EFIAPI
QzkpQuorvaErrHndlLibConstructor (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  (VOID)ImageHandle;
  (VOID)SystemTable;
  mPseudoErrorId  = PSEUDO_ERROR_NOT_READ;
  mPanicLogOffset = 0;
  mInCriticalStop = FALSE;
  return EFI_SUCCESS;
}

/// Returns its own return address: a code address inside the caller.
STATIC UINTN __attribute__ ((noinline))
CallerCodeAddress (
  VOID
  )
{
  return (UINTN)__builtin_return_address (0);
}

BOOLEAN
EFIAPI
IsPseudoError (
  IN  UINT16  Id,
  OUT UINT16  *Param OPTIONAL
  )
{
  if (mPseudoErrorId == PSEUDO_ERROR_NOT_READ) {
    mPseudoErrorId = CcpRead16 (CCP_OFFSET_PSEUDO_ERROR_ID);
  }

  if ((Id == 0) || (Id != mPseudoErrorId)) {
    return FALSE;
  }

  if (Param != NULL) {
    *Param = CcpRead16 (CCP_OFFSET_PSEUDO_ERROR_PARAM);
  }

  return TRUE;
}

BOOLEAN
EFIAPI
IsPseudoErrorParam (
  IN UINT16  Id,
  IN UINT16  Param
  )
{
  UINT16  Current;

  return (BOOLEAN)(IsPseudoError (Id, &Current) && (Current == Param));
}

STATIC VOID
PrintUefiErrorDetected (
  VOID
  )
{
  CHAR8  Buffer[100];
  UINTN  Length;

  // Straight to the port: printed even when debug printing is off.
  Length = AsciiSPrint (Buffer, sizeof (Buffer), "UEFI Error detected\n");
  SerialPortWrite ((UINT8 *)Buffer, Length);
}

UINTN
EFIAPI
GetUefiPanicLogBase (
  VOID
  )
{
  SramLayout  Layout;

  if (mPanicLogOffset == 0) {
    mPanicLogOffset = SramGetLayout (&Layout)->WorkAreaOffset + QZKP_WORK_PANIC_LOG;
  }

  return mPanicLogOffset;
}

UINTN
EFIAPI
GetLastErrorLogBase (
  VOID
  )
{
  SramLayout  Layout;

  return SramGetLayout (&Layout)->WorkAreaOffset + QZKP_WORK_LAST_ERROR_LOG;
}

/// An error while an error is being handled. Does not return.
STATIC VOID
ErrHndlCriticalStop (
  VOID
  )
{
  CpufwCommonEventData  EventData;

  if (!mInCriticalStop) {
    // Once only: a failure inside the status code path comes back here.
    mInCriticalStop = TRUE;
    ZeroMem (&EventData, sizeof (EventData));
    CopyGuid (&EventData.Guid, &gQzkpCpufwCommonEventGuid);
    EventData.ErrorCode = ERR_HNDL_CRITICAL_CODE;
    EventData.Info1     = CallerCodeAddress ();
    REPORT_STATUS_CODE_WITH_EXTENDED_DATA (EFI_ERROR_CODE, CRITICAL_STOP_STATUS_VALUE, &EventData, sizeof (EventData));
  }

  DEBUG ((DEBUG_ERROR, "UEFI Critical Error detected\n"));
  CpuDeadLoop ();
}

STATIC VOID
WriteUefiPanicLog (
  IN EFI_SYSTEM_CONTEXT  *SystemContext OPTIONAL,
  IN CONST CHAR8         *Message OPTIONAL
  )
{
  STATIC UefiPanicLog  Image;
  UINTN                Base = GetUefiPanicLogBase ();
  UINT64               Mark;

  SramReadBuffer (Base, sizeof (Mark), &Mark);
  if (Mark != 0) {
    ErrHndlCriticalStop ();
    return;
  }

  // The time stamp goes first and alone: from now on the log is taken.
  ZeroMem (&Image, sizeof (Image));
  Image.TimeStamp = ArmReadCntPctReg ();
  SramWriteBuffer (Base, sizeof (Image.TimeStamp), &Image.TimeStamp);

  if (IsPseudoError (PSEUDO_ERROR_PANIC_LOG, NULL)) {
    DEBUG ((DEBUG_ERROR, "Generate Pseudo Fatal Error in QzkpQuorvaErrHndlLib\n"));
    ASSERT (0);
    return;
  }

  Image.ErxStatus = ReadErxStatusEl1 ();
  Image.ErxMisc0  = ReadErxMisc0El1 ();
  Image.ErxMisc1  = ReadErxMisc1El1 ();
  Image.Disr      = ReadDisrEl1 ();
  Image.PlatformA = MmioRead64 (PLATFORM_REG_A);
  Image.PlatformB = MmioRead64 (PLATFORM_REG_B);
  Image.PlatformC = MmioRead64 (PLATFORM_REG_C);
  if ((SystemContext != NULL) && (SystemContext->SystemContextAArch64 != NULL)) {
    CopyMem (Image.Context, SystemContext->SystemContextAArch64, sizeof (Image.Context));
  }

  if (Message != NULL) {
    CopyMem (Image.Message, Message, AsciiStrnLenS (Message, sizeof (Image.Message) - 1));
  }

  CopyGuid (&Image.ModuleGuid, &gEfiCallerIdGuid);
  SramWriteBuffer (Base, sizeof (Image), &Image);
}

STATIC VOID
RaiseFatalError (
  IN UINT8   Category,
  IN UINT8   Subcategory,
  IN UINT64  Detail,
  IN UINT64  Info1,
  IN UINT64  Info2,
  IN UINT64  Info3
  )
{
  UINT64  ErrorCode;

  ErrorCode = (3ULL << 60) | ((UINT64)(Category & 0xF) << 56) | ((UINT64)(Subcategory & 0xF) << 52) |
              (Detail & 0xFFFFFFFFFFFFFULL);
  CallOemSmcFatalStop ((UINTN)ErrorCode, (UINTN)Info1, (UINTN)Info2, (UINTN)Info3);
  CpuDeadLoop ();
}

STATIC VOID
RaiseExceptionFatalError (
  IN UINT8               Category,
  IN UINT8               Subcategory,
  IN UINTN               ExceptionType,
  IN EFI_SYSTEM_CONTEXT  *SystemContext
  )
{
  EFI_SYSTEM_CONTEXT_AARCH64  *Context = (SystemContext != NULL) ? SystemContext->SystemContextAArch64 : NULL;
  UINT64                      Esr      = (Context != NULL) ? Context->ESR : 0;
  UINT64                      Detail;

  Detail = ((UINT64)ExceptionType << 48) | ((ReadErxStatusEl1 () & 0xFFFF) << 32) | (Esr & 0xFFFFFFFF);
  RaiseFatalError (Category, Subcategory, Detail, ReadErxAddrEl1 (),
                   (Context != NULL) ? Context->ELR : 0, (Context != NULL) ? Context->FAR : 0);
}

STATIC VOID
RaiseInterruptFatalError (
  IN UINT8  Category,
  IN UINT8  Subcategory,
  IN UINTN  ExceptionType
  )
{
  UINT64  Detail;

  Detail = ((UINT64)ExceptionType << 48) | ((MmioRead64 (PLATFORM_REG_A) & 3) << 32) |
           ((ReadIccHppir1El1 () << 16) & 0xFFFFFFFF);
  RaiseFatalError (Category, Subcategory, Detail, MmioRead64 (PLATFORM_REG_B), MmioRead64 (PLATFORM_REG_C), 0);
}

VOID
EFIAPI
ErrHndlReportAssert (
  IN UINT8        Kind,
  IN CONST CHAR8  *Message OPTIONAL,
  IN UINTN        Address
  )
{
  CHAR8  Buffer[512];

  PrintUefiErrorDetected ();
  ZeroMem (Buffer, sizeof (Buffer));
  if (Message != NULL) {
    AsciiSPrint (Buffer, sizeof (Buffer), "%a", Message);
  }

  WriteUefiPanicLog (NULL, Buffer);
  RaiseFatalError (1, 3, Kind, Address, 0, 0);
  CpuDeadLoop ();
}

STATIC VOID
ReportFatalException (
  IN UINT8               Category,
  IN UINT8               Subcategory,
  IN UINTN               ExceptionType,
  IN EFI_SYSTEM_CONTEXT  *SystemContext,
  IN BOOLEAN             InterruptsApart
  )
{
  ASSERT (SystemContext != NULL);
  PrintUefiErrorDetected ();
  WriteUefiPanicLog (SystemContext, NULL);
  if (InterruptsApart && ((ExceptionType == EXCEPT_AARCH64_IRQ) || (ExceptionType == EXCEPT_AARCH64_FIQ))) {
    RaiseInterruptFatalError (1, 2, ExceptionType);
  } else {
    RaiseExceptionFatalError (Category, Subcategory, ExceptionType, SystemContext);
  }

  CpuDeadLoop ();
}

VOID
EFIAPI
ErrHndlReportException (
  IN UINTN               ExceptionType,
  IN EFI_SYSTEM_CONTEXT  *SystemContext
  )
{
  ReportFatalException (1, 1, ExceptionType, SystemContext, TRUE);
}

VOID
EFIAPI
ErrHndlReportRasError (
  IN UINTN               ExceptionType,
  IN EFI_SYSTEM_CONTEXT  *SystemContext
  )
{
  ReportFatalException (2, 2, ExceptionType, SystemContext, FALSE);
}

VOID
EFIAPI
ErrHndlReportWatchdogTimeout (
  IN UINTN               ExceptionType,
  IN EFI_SYSTEM_CONTEXT  *SystemContext
  )
{
  ReportFatalException (1, 4, ExceptionType, SystemContext, FALSE);
}

VOID
EFIAPI
GetFruePosition (
  IN  UINT8  Frue,
  OUT UINT8  Position[6]
  )
{
  UINT8  N;

  ZeroMem (Position, 6);
  N = HwdRead8 (HWD_TYPE_NODE, HWD_NODE_NUMBER);
  switch (Frue) {
    case 0:
      break;
    case UPID_CPU:
      Position[0] = N >> 1;
      Position[1] = N & 1;
      break;
    case UPID_G_PCIESW:
      Position[0] = N >> 3;
      Position[1] = 30;
      break;
    case UPID_PCICARD:
      Position[0] = N >> 3;
      Position[1] = 0;
      break;
    case UPID_SSD:
      break;
    case UPID_B_PCIESW:
    case UPID_GBE:
      Position[1] = 40;
      break;
    case UPID_NODE:
      Position[0] = N;
      break;
    default:
      DEBUG ((DEBUG_ERROR, "ERR_LIB: Unknown Frue 0x%x\n", Frue));
      CpuDeadLoop ();
  }
}

VOID
EFIAPI
MakeIoRasIdStr (
  IN  PciIoErrorData  *ErrorData,
  OUT CHAR8           RasIdStr[16]
  )
{
  STATIC CONST CHAR8 *CONST  DeviceName[] = { NULL, "ssd", "gbe", "PE", "PE", "SWu", "SWd", "pci" };
  UINT8                      NodeType;
  CONST CHAR8                *Node;

  ASSERT (ErrorData != NULL);
  ASSERT (RasIdStr != NULL);
  NodeType = HwdRead8 (HWD_TYPE_NODE, HWD_NODE_TYPE);
  ASSERT ((NodeType == 1) || (NodeType == 2));
  Node = (NodeType == 1) ? "B" : "G";
  if ((ErrorData->Kind >= 1) && (ErrorData->Kind <= 7)) {
    AsciiSPrint (RasIdStr, 16, "%a%a_%a%a", "IOC_O_MSG", (ErrorData->Severity == 1) ? "C" : "U",
                 Node, DeviceName[ErrorData->Kind]);
  } else {
    AsciiSPrint (RasIdStr, 16, "%a%a_%a%a", "IOC_O_UNDEF", "", Node, "");
  }
}

STATIC CONST RAS_ID_ROW *
FindRasId (
  IN CONST CHAR8  *RasIdStr
  )
{
  UINTN  Index;

  ASSERT (RasIdStr != NULL);
  for (Index = 0; Index < ARRAY_SIZE (RasIdTable); Index++) {
    if (AsciiStrnCmp (RasIdTable[Index].RasId, RasIdStr, 16) == 0) {
      return &RasIdTable[Index];
    }
  }

  DEBUG ((DEBUG_ERROR, "ERR_LIB: Unknown RasIdStr:%a", RasIdStr));
  CpuDeadLoop ();
  return NULL;
}

UINT8
EFIAPI
GetRasIdFrue (
  IN CONST CHAR8  *RasIdStr,
  IN INT8         Num
  )
{
  CONST RAS_ID_ROW  *Row;

  ASSERT ((Num == 1) || (Num == 2));
  Row = FindRasId (RasIdStr);
  return (Num == 1) ? Row->Frue1 : Row->Frue2;
}

UINT8
EFIAPI
GetRasIdErrorLevel (
  IN CONST CHAR8  *RasIdStr
  )
{
  return FindRasId (RasIdStr)->Level;
}

VOID
EFIAPI
ReportCpufwErrorLog (
  IN CpufwErrorData  *E_Data
  )
{
  CpufwErrorLog  Log;
  UINTN          Index;

  ASSERT (E_Data != NULL);
  ASSERT (E_Data->RasIdStr != NULL);
  ZeroMem (&Log, sizeof (Log));
  CopyMem (Log.ras_id, E_Data->RasIdStr, AsciiStrnLenS (E_Data->RasIdStr, sizeof (Log.ras_id) - 1));
  Log.bdf = E_Data->Bdf;
  GetFruePosition (E_Data->Frue1, Log.pos1);
  GetFruePosition (E_Data->Frue2, Log.pos2);
  Log.error_code  = E_Data->ErrorCode;
  Log.error_info0 = E_Data->ErrorInfo0;
  if (E_Data->Data != NULL) {
    CopyMem (Log.data, E_Data->Data, sizeof (Log.data));
  }

  Log.timestamp     = ArmReadCntPctReg ();
  Log.mpidr         = ArmReadMpidr ();
  Log.error_level   = E_Data->ErrorLevel;
  Log.error_info[0] = E_Data->ErrorInfo1;
  Log.error_info[1] = E_Data->ErrorInfo2;
  Log.error_info[2] = E_Data->ErrorInfo3;
  Log.error_info[3] = E_Data->ErrorInfo4;
  Log.error_info[4] = E_Data->ErrorInfo5;

  SramWriteBuffer (GetLastErrorLogBase (), sizeof (Log), &Log);

  DEBUG ((DEBUG_ERROR, "CPUFW Error Log:\n"));
  DEBUG ((DEBUG_ERROR, "ras_id        = %a\n", E_Data->RasIdStr));
  DEBUG ((DEBUG_ERROR, "bdf           = 0x%04x\n", Log.bdf));
  DEBUG ((DEBUG_ERROR, "pos1[6]       = %02x%02x%02x%02x%02x%02x\n",
          Log.pos1[0], Log.pos1[1], Log.pos1[2], Log.pos1[3], Log.pos1[4], Log.pos1[5]));
  DEBUG ((DEBUG_ERROR, "pos2[6]       = %02x%02x%02x%02x%02x%02x\n",
          Log.pos2[0], Log.pos2[1], Log.pos2[2], Log.pos2[3], Log.pos2[4], Log.pos2[5]));
  DEBUG ((DEBUG_ERROR, "error_code    = 0x%016llx\n", Log.error_code));
  DEBUG ((DEBUG_ERROR, "error_info0   = 0x%016llx\n", Log.error_info0));
  DEBUG ((DEBUG_ERROR, "timestamp     = 0x%016llx\n", Log.timestamp));
  DEBUG ((DEBUG_ERROR, "mpidr         = 0x%016llx\n", Log.mpidr));
  DEBUG ((DEBUG_ERROR, "error_level   = 0x%02x\n", Log.error_level));
  for (Index = 0; Index < ARRAY_SIZE (Log.error_info); Index++) {
    DEBUG ((DEBUG_ERROR, "error_info%d   = 0x%016llx\n", (INT32)Index + 1, Log.error_info[Index]));
  }

  DEBUG ((DEBUG_ERROR, "\n"));
  IpmiCmdErrLogSet (&Log, CPUFW_ERROR_LOG_NOTICE_SIZE);
}

VOID
EFIAPI
ErrHndlReportPciError (
  IN UINTN               ExceptionType,
  IN EFI_SYSTEM_CONTEXT  *SystemContext,
  IN PciIoErrorData      *ErrorData
  )
{
  CpufwErrorData  E_Data;
  CHAR8           RasIdStr[16];
  UINT32          Data[560 / sizeof (UINT32)];
  EFI_SYSTEM_CONTEXT_AARCH64 *Context;

  (VOID)ExceptionType;
  ASSERT (SystemContext != NULL);
  ASSERT (ErrorData != NULL);
  Context = (SystemContext != NULL) ? SystemContext->SystemContextAArch64 : NULL;
  ZeroMem (&E_Data, sizeof (E_Data));
  ZeroMem (Data, sizeof (Data));
  ZeroMem (RasIdStr, sizeof (RasIdStr));
  PrintUefiErrorDetected ();
  MakeIoRasIdStr (ErrorData, RasIdStr);
  E_Data.RasIdStr  = RasIdStr;
  E_Data.Bdf       = (UINT16)(((ErrorData->Bus & 0xFF) << 8) | (ErrorData->Device << 3) | ErrorData->Function);
  E_Data.Frue1     = GetRasIdFrue (RasIdStr, 1);
  E_Data.Frue2     = GetRasIdFrue (RasIdStr, 2);
  E_Data.ErrorCode = (0x3AULL << 56) | ((ReadErxStatusEl1 () & 0xFFFF) << 32) |
                     (((Context != NULL) ? Context->ESR : 0) & 0xFFFFFFFF);
  E_Data.ErrorInfo0 = ReadErxAddrEl1 ();
  if ((ErrorData->Bus == 0) && (ErrorData->Device == 0)) {
    // Root port: the AER status that goes with the severity.
    Data[0] = (UINT32)((ErrorData->Severity == 1) ? ErrorData->CorrectableErrorStatus : ErrorData->UncorrectableErrorStatus);
  }

  E_Data.Data       = (CONST UINT8 *)Data;
  E_Data.ErrorLevel = GetRasIdErrorLevel (RasIdStr);
  ReportCpufwErrorLog (&E_Data);
}

VOID
EFIAPI
ErrHndlReportBootFailure (
  IN UINT8       BootDevice,
  IN UINTN       BootFailureType,
  IN EFI_STATUS  Status
  )
{
  CpufwErrorData  E_Data;
  CONST CHAR8     *RasIdStr;

  ZeroMem (&E_Data, sizeof (E_Data));
  PrintUefiErrorDetected ();
  if ((BootFailureType == 0) || (BootFailureType >= ARRAY_SIZE (mBootFailureTable))) {
    DEBUG ((DEBUG_ERROR, "ERR_LIB: Unknown BootFailureType 0x%x\n", (UINT32)BootFailureType));
    CpuDeadLoop ();
    return;
  }

  RasIdStr          = mBootFailureTable[BootFailureType];
  E_Data.RasIdStr   = RasIdStr;
  E_Data.Frue1      = GetRasIdFrue (RasIdStr, 1);
  E_Data.Frue2      = GetRasIdFrue (RasIdStr, 2);
  E_Data.ErrorLevel = GetRasIdErrorLevel (RasIdStr);
  E_Data.ErrorCode  = (0x38ULL << 56) | ((UINT64)BootDevice << 48) | (BootFailureType & 0xFFFFFFFF);
  E_Data.ErrorInfo0 = Status;
  ReportCpufwErrorLog (&E_Data);
}
