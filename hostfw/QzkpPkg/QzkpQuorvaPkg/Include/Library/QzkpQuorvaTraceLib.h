/** @file
  The trace log: 64-byte entries in a ring of 128 in the internal log area
  of the shared SRAM, written for every reported status code.
**/
#pragma once

#include <PiDxe.h>

// The three sizes belong together: 128 entries of 64 bytes are 8192 bytes, which is 0x2000. Change
// one and the others must follow.
#define TRACE_LOG_ENTRY_SIZE     64
#define TRACE_LOG_ENTRY_COUNT    128
#define TRACE_LOG_AREA_SIZE      0x2000
#define TRACE_KIND_COMMON_8101   0xE0
#define TRACE_KIND_COMMON_8102   0xE1
#define TRACE_KIND_ERROR         0xE2
#define TRACE_KIND_OTHER         0x01
#define TRACE_DATA_NONE          0
#define TRACE_DATA_STRING        1
#define TRACE_DATA_DATA          2
// One byte less than the 24-byte Data field of an entry.
#define TRACE_STRING_CHUNK       23
#define TRACE_STRING_MAX         512
#define TRACE_EXTENDED_DATA_MAX  492

#pragma pack(push, 1)
// Packing is what puts DataType at offset 17. With natural alignment it would move to 18, Value to
// 24 and Data to 44, and the entry would grow to 72 bytes. Code that needs a pointer to DataType
// must allow for the odd address.
typedef struct {
  UINT64    TimeStamp;
  UINT8     Kind;
  UINT8     Version;          ///< 3
  UINT8     Reserved[6];
  // The code type is split over two bytes: 0x80000002 gives CodeType 0x02 here and Severity 0x80
  // below. Bits 23..8 have no field of their own in the entry.
  UINT8     CodeType;         ///< bits 7..0 of the code type
  UINT16    DataType;         ///< unaligned
  UINT8     Severity;         ///< bits 31..24 of the code type
  UINT32    Value;
  EFI_GUID  CallerId;
  UINT8     Data[24];
} TraceLogEntry;
#pragma pack(pop)
// The ring is read by offset in shared memory, so these checks stop a build in which a field has
// moved.
STATIC_ASSERT (sizeof (TraceLogEntry) == 64, "trace entry is 64 bytes");
STATIC_ASSERT (OFFSET_OF (TraceLogEntry, Kind) == 8, "Kind");
STATIC_ASSERT (OFFSET_OF (TraceLogEntry, CodeType) == 16, "CodeType");
STATIC_ASSERT (OFFSET_OF (TraceLogEntry, DataType) == 17, "DataType");
STATIC_ASSERT (OFFSET_OF (TraceLogEntry, Severity) == 19, "Severity");
STATIC_ASSERT (OFFSET_OF (TraceLogEntry, Value) == 20, "Value");
STATIC_ASSERT (OFFSET_OF (TraceLogEntry, CallerId) == 24, "CallerId");
STATIC_ASSERT (OFFSET_OF (TraceLogEntry, Data) == 40, "Data");

extern EFI_GUID gQzkpCpufwCommonEventGuid;

EFI_STATUS EFIAPI QzkpRegisterTrace (IN EFI_STATUS_CODE_TYPE CodeType, IN EFI_STATUS_CODE_VALUE Value,
                                     IN CONST EFI_GUID *CallerId OPTIONAL, IN CONST EFI_STATUS_CODE_DATA *Data OPTIONAL);
BOOLEAN    EFIAPI QzkpIsCpufwCommonEventTrace (IN EFI_STATUS_CODE_TYPE CodeType, IN EFI_STATUS_CODE_VALUE Value,
                                               IN CONST EFI_STATUS_CODE_DATA *Data OPTIONAL);
EFI_STATUS EFIAPI QzkpRegisterCpufwCommonEventTrace (IN EFI_STATUS_CODE_VALUE Value, IN CONST EFI_STATUS_CODE_DATA *Data);
EFI_STATUS EFIAPI QzkpRegisterModuleSpecificTrace (IN EFI_STATUS_CODE_TYPE CodeType, IN EFI_STATUS_CODE_VALUE Value,
                                                   IN CONST EFI_GUID *CallerId OPTIONAL, IN CONST EFI_STATUS_CODE_DATA *Data OPTIONAL);
EFI_STATUS EFIAPI QzkpSetTraceHeader (IN UINT8 Kind, IN OUT TraceLogEntry *Entry);
EFI_STATUS EFIAPI QzkpWriteTraceEntry (IN TraceLogEntry *Entry);
EFI_STATUS EFIAPI QzkpGetTraceEntryIndex (OUT UINT32 *TraceEntryIndex);
UINTN      EFIAPI QzkpGetTraceLogAreaBaseAddress (VOID);
UINTN      EFIAPI QzkpGetTraceLogAreaSize (VOID);
UINTN      EFIAPI QzkpDumpTraceLogEntry (IN CONST TraceLogEntry *Entry);
