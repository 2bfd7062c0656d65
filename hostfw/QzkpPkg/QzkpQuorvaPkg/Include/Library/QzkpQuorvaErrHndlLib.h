/** @file
  Error handling of the host firmware: panic log and fatal stop for fatal
  errors, the last error log record and its IPMI notice for the others.
**/
#pragma once

#include <PiDxe.h>

/// Kind byte of ErrHndlReportAssert (detail of error code 0x313...).
#define ERR_HNDL_KIND_ASSERT     1
#define ERR_HNDL_KIND_IPMI_PATH  2   ///< an IPMI request could not be delivered

#define CPUFW_ERROR_LOG_SIZE         704
#define CPUFW_ERROR_LOG_NOTICE_SIZE  640
#define UEFI_PANIC_LOG_SIZE          2048
#define ERR_HNDL_CRITICAL_CODE       0x3310000000000000ULL

#pragma pack(push, 1)
typedef struct {
  CHAR8   ras_id[16];
  UINT16  reserved0;
  UINT16  bdf;
  UINT8   pos1[6];
  UINT8   pos2[6];
  UINT8   reserved1[32];
  UINT64  error_code;
  UINT64  error_info0;
  UINT8   data[560];
  UINT64  timestamp;
  UINT64  mpidr;
  UINT8   error_level;
  UINT8   reserved2[7];
  UINT64  error_info[5];   ///< error_info1 .. error_info5
} CpufwErrorLog;

typedef struct {
  UINT64  TimeStamp;
  UINT64  Reserved0;
  UINT64  ErxStatus;
  UINT64  ErxMisc0;
  UINT64  ErxMisc1;
  UINT64  Disr;
  UINT64  PlatformA;
  UINT64  PlatformB;
  UINT64  PlatformC;
  UINT8   Reserved1[0x80 - 0x48];
  UINT8   Context[808];
  UINT8   Reserved2[0x400 - 0x3A8];
  CHAR8   Message[512];
  EFI_GUID ModuleGuid;
  UINT8   Reserved3[UEFI_PANIC_LOG_SIZE - 0x610];
} UefiPanicLog;

typedef struct {
  EFI_GUID  Guid;
  UINT64    ErrorCode;
  UINT64    Info1;
  UINT64    Info2;
  UINT64    Info3;
} CpufwCommonEventData;
#pragma pack(pop)

STATIC_ASSERT (sizeof (CpufwErrorLog) == CPUFW_ERROR_LOG_SIZE, "error log record is 704 bytes");
STATIC_ASSERT (OFFSET_OF (CpufwErrorLog, bdf) == 0x12, "bdf");
STATIC_ASSERT (OFFSET_OF (CpufwErrorLog, pos1) == 0x14, "pos1");
STATIC_ASSERT (OFFSET_OF (CpufwErrorLog, pos2) == 0x1A, "pos2");
STATIC_ASSERT (OFFSET_OF (CpufwErrorLog, error_code) == 0x40, "error_code");
STATIC_ASSERT (OFFSET_OF (CpufwErrorLog, error_info0) == 0x48, "error_info0");
STATIC_ASSERT (OFFSET_OF (CpufwErrorLog, data) == 0x50, "data");
STATIC_ASSERT (OFFSET_OF (CpufwErrorLog, timestamp) == 0x280, "timestamp");
STATIC_ASSERT (OFFSET_OF (CpufwErrorLog, mpidr) == 0x288, "mpidr");
STATIC_ASSERT (OFFSET_OF (CpufwErrorLog, error_level) == 0x290, "error_level");
STATIC_ASSERT (OFFSET_OF (CpufwErrorLog, error_info) == 0x298, "error_info1");
STATIC_ASSERT (sizeof (UefiPanicLog) == UEFI_PANIC_LOG_SIZE, "panic log is 2048 bytes");
STATIC_ASSERT (OFFSET_OF (UefiPanicLog, ErxStatus) == 0x10, "ErxStatus");
STATIC_ASSERT (OFFSET_OF (UefiPanicLog, PlatformC) == 0x40, "C");
STATIC_ASSERT (OFFSET_OF (UefiPanicLog, Context) == 0x80, "context");
STATIC_ASSERT (OFFSET_OF (UefiPanicLog, Message) == 0x400, "message");
STATIC_ASSERT (OFFSET_OF (UefiPanicLog, ModuleGuid) == 0x600, "module GUID");
STATIC_ASSERT (sizeof (CpufwCommonEventData) == 48, "common event data is 48 bytes");

/// Input of the record writer.
typedef struct {
  CONST CHAR8  *RasIdStr;
  UINT16       Bdf;
  UINT8        Frue1;
  UINT8        Frue2;
  UINT64       ErrorCode;
  UINT64       ErrorInfo0;
  CONST UINT8  *Data;          ///< 560 bytes or NULL
  UINT8        ErrorLevel;
  UINT64       ErrorInfo1;
  UINT64       ErrorInfo2;
  UINT64       ErrorInfo3;
  UINT64       ErrorInfo4;
  UINT64       ErrorInfo5;
} CpufwErrorData;

/// PCIe error data handed over by the AER handler.
typedef struct {
  UINT64  Bus;
  UINT64  Device;
  UINT64  Function;
  UINT64  Kind;       ///< 1 ssd, 2 gbe, 3/4 PE, 5 SWu, 6 SWd, 7 pci
  UINT64  Severity;   ///< 1 correctable, 2 non-fatal, 3 fatal, 0 none
  UINT64  RootErrorStatus;
  UINT64  UncorrectableErrorStatus;
  UINT64  CorrectableErrorStatus;
} PciIoErrorData;

// Unit position kinds of the service processor.
#define UPID_CPU        0x12
#define UPID_G_PCIESW   0x36
#define UPID_PCICARD    0x38
#define UPID_SSD        0x41
#define UPID_B_PCIESW   0x44
#define UPID_GBE        0x45
#define UPID_NODE       0x90

VOID EFIAPI ErrHndlReportAssert (IN UINT8 Kind, IN CONST CHAR8 *Message OPTIONAL, IN UINTN Address);
VOID EFIAPI ErrHndlReportException (IN UINTN ExceptionType, IN EFI_SYSTEM_CONTEXT *SystemContext);
VOID EFIAPI ErrHndlReportRasError (IN UINTN ExceptionType, IN EFI_SYSTEM_CONTEXT *SystemContext);
VOID EFIAPI ErrHndlReportWatchdogTimeout (IN UINTN ExceptionType, IN EFI_SYSTEM_CONTEXT *SystemContext);
VOID EFIAPI ErrHndlReportPciError (IN UINTN ExceptionType, IN EFI_SYSTEM_CONTEXT *SystemContext, IN PciIoErrorData *ErrorData);
VOID EFIAPI ErrHndlReportBootFailure (IN UINT8 BootDevice, IN UINTN BootFailureType, IN EFI_STATUS Status);

BOOLEAN EFIAPI IsPseudoError (IN UINT16 Id, OUT UINT16 *Param OPTIONAL);
BOOLEAN EFIAPI IsPseudoErrorParam (IN UINT16 Id, IN UINT16 Param);

UINT64 EFIAPI ReadDisrEl1 (VOID);
UINT64 EFIAPI ReadErxAddrEl1 (VOID);
UINT64 EFIAPI ReadErxStatusEl1 (VOID);
UINT64 EFIAPI ReadErxMisc0El1 (VOID);
UINT64 EFIAPI ReadErxMisc1El1 (VOID);
UINT64 EFIAPI ReadIccHppir1El1 (VOID);

// Named internal operations, exposed for the other modules' tests.
VOID   EFIAPI GetFruePosition (IN UINT8 Frue, OUT UINT8 Position[6]);
VOID   EFIAPI MakeIoRasIdStr (IN PciIoErrorData *ErrorData, OUT CHAR8 RasIdStr[16]);
UINT8  EFIAPI GetRasIdFrue (IN CONST CHAR8 *RasIdStr, IN INT8 Num);
UINT8  EFIAPI GetRasIdErrorLevel (IN CONST CHAR8 *RasIdStr);
VOID   EFIAPI ReportCpufwErrorLog (IN CpufwErrorData *E_Data);
UINTN  EFIAPI GetUefiPanicLogBase (VOID);
UINTN  EFIAPI GetLastErrorLogBase (VOID);
EFI_STATUS EFIAPI QzkpQuorvaErrHndlLibConstructor (IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
