/** @file
  Report status code library class.
**/
#pragma once

#include <PiDxe.h>

EFI_STATUS EFIAPI ReportStatusCode (IN EFI_STATUS_CODE_TYPE Type, IN EFI_STATUS_CODE_VALUE Value);
/* ExtendedDataSize counts bytes of the caller's data alone, without the header that is put in
   front of it when reported. */
EFI_STATUS EFIAPI ReportStatusCodeWithExtendedData (IN EFI_STATUS_CODE_TYPE Type, IN EFI_STATUS_CODE_VALUE Value,
                                                    IN CONST VOID *ExtendedData, IN UINTN ExtendedDataSize);
EFI_STATUS EFIAPI ReportStatusCodeEx (IN EFI_STATUS_CODE_TYPE Type, IN EFI_STATUS_CODE_VALUE Value, IN UINT32 Instance,
                                      IN CONST EFI_GUID *CallerId OPTIONAL, IN CONST EFI_GUID *ExtendedDataGuid OPTIONAL,
                                      IN CONST VOID *ExtendedData OPTIONAL, IN UINTN ExtendedDataSize);
/* These three answers gate the macros below by code class, so a disabled class costs no report
   call. */
BOOLEAN EFIAPI ReportProgressCodeEnabled (VOID);
BOOLEAN EFIAPI ReportErrorCodeEnabled (VOID);
BOOLEAN EFIAPI ReportDebugCodeEnabled (VOID);

/* Masks Type to its class, then asks whether that class is enabled. A disabled or unknown class
   yields EFI_UNSUPPORTED without evaluating Value. Type is evaluated several times, so it must
   have no side effects. */
#define REPORT_STATUS_CODE(Type, Value)                                                  \
  ((((Type) & EFI_STATUS_CODE_TYPE_MASK) == EFI_PROGRESS_CODE && ReportProgressCodeEnabled ()) || \
   (((Type) & EFI_STATUS_CODE_TYPE_MASK) == EFI_ERROR_CODE && ReportErrorCodeEnabled ()) ||       \
   (((Type) & EFI_STATUS_CODE_TYPE_MASK) == EFI_DEBUG_CODE && ReportDebugCodeEnabled ())) ?       \
  ReportStatusCode (Type, Value) : EFI_UNSUPPORTED

/* Same gate as above; the data expressions too are evaluated only when the report is made. */
#define REPORT_STATUS_CODE_WITH_EXTENDED_DATA(Type, Value, ExtendedData, ExtendedDataSize)          \
  ((((Type) & EFI_STATUS_CODE_TYPE_MASK) == EFI_PROGRESS_CODE && ReportProgressCodeEnabled ()) || \
   (((Type) & EFI_STATUS_CODE_TYPE_MASK) == EFI_ERROR_CODE && ReportErrorCodeEnabled ()) ||       \
   (((Type) & EFI_STATUS_CODE_TYPE_MASK) == EFI_DEBUG_CODE && ReportDebugCodeEnabled ())) ?       \
  ReportStatusCodeWithExtendedData (Type, Value, ExtendedData, ExtendedDataSize) : EFI_UNSUPPORTED
