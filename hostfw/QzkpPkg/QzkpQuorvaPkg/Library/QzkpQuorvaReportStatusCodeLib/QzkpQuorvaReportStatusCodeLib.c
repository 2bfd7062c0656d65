/** @file
  Report status code library of the platform: every reported status code
  becomes one or more 64-byte entries of the trace ring in the shared SRAM
  ("TRACE_LIB"), from which the service processor reads the node's recent
  history. All modules of the node write into the same ring; their common
  write position is the trace counter in the global variable area.
**/
#include <PiDxe.h>
#include <Guid/StatusCodeDataTypeId.h>
#include <Library/ArmLib.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/ReportStatusCodeLib.h>
#include <Library/SynchronizationLib.h>
#include <Library/UefiLib.h>
#include <Library/QzkpQuorvaGlobalVariableLib.h>
#include <Library/QzkpQuorvaSramAccessLib.h>
#include <Library/QzkpQuorvaTraceLib.h>

EFI_GUID gQzkpCpufwCommonEventGuid = {
  0xC1103ED6, 0xA808, 0x4B80, { 0xBE, 0xF9, 0x8F, 0x3B, 0x45, 0x2C, 0xF9, 0x94 }
};

#define EXTENDED_DATA_BUFFER_SIZE  512
#define COMMON_EVENT_DATA_SIZE     48

#define TRACE_START()  DEBUG ((DEBUG_VERBOSE, "TRACE_LIB: func %a(L.%d) start\n", __func__, __LINE__))
#define TRACE_END()    DEBUG ((DEBUG_VERBOSE, "TRACE_LIB: func %a(L.%d) end\n", __func__, __LINE__))

BOOLEAN EFIAPI ReportProgressCodeEnabled (VOID) { return TRUE; }
BOOLEAN EFIAPI ReportErrorCodeEnabled (VOID) { return TRUE; }
BOOLEAN EFIAPI ReportDebugCodeEnabled (VOID) { return TRUE; }

EFI_STATUS
EFIAPI
ReportStatusCode (
  IN EFI_STATUS_CODE_TYPE   Type,
  IN EFI_STATUS_CODE_VALUE  Value
  )
{
  return ReportStatusCodeEx (Type, Value, 0, &gEfiCallerIdGuid, NULL, NULL, 0);
}

EFI_STATUS
EFIAPI
ReportStatusCodeWithExtendedData (
  IN EFI_STATUS_CODE_TYPE   Type,
  IN EFI_STATUS_CODE_VALUE  Value,
  IN CONST VOID             *ExtendedData,
  IN UINTN                  ExtendedDataSize
  )
{
  ASSERT (ExtendedData != NULL);
  ASSERT (ExtendedDataSize != 0);
  return ReportStatusCodeEx (Type, Value, 0, NULL, NULL, ExtendedData, ExtendedDataSize);
}

EFI_STATUS
EFIAPI
ReportStatusCodeEx (
  IN EFI_STATUS_CODE_TYPE   Type,
  IN EFI_STATUS_CODE_VALUE  Value,
  IN UINT32                 Instance,
  IN CONST EFI_GUID         *CallerId OPTIONAL,
  IN CONST EFI_GUID         *ExtendedDataGuid OPTIONAL,
  IN CONST VOID             *ExtendedData OPTIONAL,
  IN UINTN                  ExtendedDataSize
  )
{
  UINT64                Buffer[EXTENDED_DATA_BUFFER_SIZE / sizeof (UINT64)];
  EFI_STATUS_CODE_DATA  *StatusCodeData = (EFI_STATUS_CODE_DATA *)Buffer;

  (VOID)Instance;
  ASSERT (!((ExtendedData == NULL) && (ExtendedDataSize != 0)));
  ASSERT (!((ExtendedData != NULL) && (ExtendedDataSize == 0)));

  if (ExtendedDataSize > EXTENDED_DATA_BUFFER_SIZE - sizeof (EFI_STATUS_CODE_DATA)) {
    DEBUG ((DEBUG_ERROR, "Status code extended data is too large to be reported!\n"));
    return EFI_OUT_OF_RESOURCES;
  }

  ZeroMem (Buffer, sizeof (Buffer));
  StatusCodeData->HeaderSize = (UINT16)sizeof (EFI_STATUS_CODE_DATA);
  StatusCodeData->Size       = (UINT16)ExtendedDataSize;
  CopyGuid (&StatusCodeData->Type, (ExtendedDataGuid != NULL) ? ExtendedDataGuid : &gEfiStatusCodeSpecificDataGuid);
  if (ExtendedData != NULL) {
    CopyMem (StatusCodeData + 1, ExtendedData, ExtendedDataSize);
  }

  if (CallerId == NULL) {
    CallerId = &gEfiCallerIdGuid;
  }

  return QzkpRegisterTrace (Type, Value, CallerId, StatusCodeData);
}

EFI_STATUS
EFIAPI
QzkpRegisterTrace (
  IN EFI_STATUS_CODE_TYPE        CodeType,
  IN EFI_STATUS_CODE_VALUE       Value,
  IN CONST EFI_GUID              *CallerId OPTIONAL,
  IN CONST EFI_STATUS_CODE_DATA  *Data OPTIONAL
  )
{
  EFI_STATUS  Status;

  TRACE_START ();
  DEBUG ((DEBUG_VERBOSE, "TRACE_LIB: CodeType =0x%08x (Type=0x%02x)\n", CodeType, CodeType & 0xFF));
  DEBUG ((DEBUG_VERBOSE, "TRACE_LIB: Value    =0x%08x (CL=0x%02x,SC=0x%02x,OP=%04x)\n",
          Value, (Value >> 24) & 0xFF, (Value >> 16) & 0xFF, Value & 0xFFFF));
  if (Data != NULL) {
    DEBUG ((DEBUG_VERBOSE, "TRACE_LIB: Data->HeaderSize =0x%04x\n", Data->HeaderSize));
    DEBUG ((DEBUG_VERBOSE, "TRACE_LIB: Data->Size       =0x%04x\n", Data->Size));
    DEBUG ((DEBUG_VERBOSE, "TRACE_LIB: Data->Type       =%g\n", &Data->Type));
  } else {
    DEBUG ((DEBUG_VERBOSE, "TRACE_LIB: Data = NULL\n"));
  }

  if (QzkpIsCpufwCommonEventTrace (CodeType, Value, Data)) {
    Status = QzkpRegisterCpufwCommonEventTrace (Value, Data);
  } else {
    Status = QzkpRegisterModuleSpecificTrace (CodeType, Value, CallerId, Data);
  }

  TRACE_END ();
  return Status;
}

BOOLEAN
EFIAPI
QzkpIsCpufwCommonEventTrace (
  IN EFI_STATUS_CODE_TYPE        CodeType,
  IN EFI_STATUS_CODE_VALUE       Value,
  IN CONST EFI_STATUS_CODE_DATA  *Data OPTIONAL
  )
{
  UINT32  Operation = Value & 0xFFFF;

  return (BOOLEAN)((Data != NULL) &&
                   CompareGuid (&Data->Type, &gEfiStatusCodeSpecificDataGuid) &&
                   ((CodeType & EFI_STATUS_CODE_TYPE_MASK) == EFI_ERROR_CODE) &&
                   ((Operation == 0x8101) || (Operation == 0x8102)) &&
                   (Data->Size == COMMON_EVENT_DATA_SIZE) &&
                   CompareGuid ((CONST EFI_GUID *)(Data + 1), &gQzkpCpufwCommonEventGuid));
}

EFI_STATUS
EFIAPI
QzkpRegisterCpufwCommonEventTrace (
  IN EFI_STATUS_CODE_VALUE       Value,
  IN CONST EFI_STATUS_CODE_DATA  *Data
  )
{
  TraceLogEntry  Entry;
  UINT8          Kind;
  EFI_STATUS     Status;

  TRACE_START ();
  ZeroMem (&Entry, sizeof (Entry));
  if ((Value & 0xFFFF) == 0x8101) {
    Kind = TRACE_KIND_COMMON_8101;
  } else if ((Value & 0xFFFF) == 0x8102) {
    Kind = TRACE_KIND_COMMON_8102;
  } else {
    DEBUG ((DEBUG_ERROR, "TRACE_LIB: Unknown Operation(0x%x)\n", Value & 0xFFFF));
    CpuDeadLoop ();
    return EFI_UNSUPPORTED;
  }

  QzkpSetTraceHeader (Kind, &Entry);
  // Error code and three detail words: data bytes 16..47 to entry 16..47.
  CopyMem ((UINT8 *)&Entry + 16, (CONST UINT8 *)(Data + 1) + 16, 32);
  Status = QzkpWriteTraceEntry (&Entry);
  TRACE_END ();
  return Status;
}

EFI_STATUS
EFIAPI
QzkpRegisterModuleSpecificTrace (
  IN EFI_STATUS_CODE_TYPE        CodeType,
  IN EFI_STATUS_CODE_VALUE       Value,
  IN CONST EFI_GUID              *CallerId OPTIONAL,
  IN CONST EFI_STATUS_CODE_DATA  *Data OPTIONAL
  )
{
  TraceLogEntry  Entry;
  EFI_STATUS     Status;
  UINT16         DataType;

  TRACE_START ();
  ZeroMem (&Entry, sizeof (Entry));
  QzkpSetTraceHeader (((CodeType & EFI_STATUS_CODE_TYPE_MASK) == EFI_ERROR_CODE) ? TRACE_KIND_ERROR : TRACE_KIND_OTHER, &Entry);
  Entry.CodeType = (UINT8)(CodeType & 0xFF);
  Entry.Severity = (UINT8)(CodeType >> 24);
  Entry.Value    = Value;
  if (CallerId != NULL) {
    CopyGuid (&Entry.CallerId, CallerId);
  }

  if ((Data == NULL) || (Data->Size == 0)) {
    DEBUG ((DEBUG_VERBOSE, "TRACE_LIB: DataType=NoneData\n"));
    DataType = TRACE_DATA_NONE;
    CopyMem (&Entry.DataType, &DataType, sizeof (DataType));
    Status = QzkpWriteTraceEntry (&Entry);
  } else if (CompareGuid (&Data->Type, &gEfiStatusCodeDataTypeStringGuid)) {
    CONST CHAR8  *Text;
    UINTN        Remaining;
    UINTN        Chunk;

    DEBUG ((DEBUG_VERBOSE, "TRACE_LIB: DataType=String\n"));
    DataType = TRACE_DATA_STRING;
    CopyMem (&Entry.DataType, &DataType, sizeof (DataType));
    Text = NULL;
    if (Data->Size >= sizeof (EFI_STATUS_CODE_STRING_DATA) - sizeof (EFI_STATUS_CODE_DATA)) {
      CopyMem (&Text, (CONST UINT8 *)Data + OFFSET_OF (EFI_STATUS_CODE_STRING_DATA, String), sizeof (Text));
    }

    Remaining = (Text != NULL) ? AsciiStrnLenS (Text, TRACE_STRING_MAX) : 0;
    if (Remaining == 0) {
      Status = QzkpWriteTraceEntry (&Entry);
    } else {
      Status = EFI_SUCCESS;
      while (Remaining > 0) {
        Chunk = MIN (Remaining, (UINTN)TRACE_STRING_CHUNK);
        // Clear the field first, so a shorter last chunk carries no bytes of
        // the one before and a reader can stop at the first zero.
        ZeroMem (Entry.Data, sizeof (Entry.Data));
        CopyMem (Entry.Data, Text, Chunk);
        Status = QzkpWriteTraceEntry (&Entry);
        if (EFI_ERROR (Status)) {
          break;
        }

        Text      += Chunk;
        Remaining -= Chunk;
      }
    }
  } else {
    DEBUG ((DEBUG_VERBOSE, "TRACE_LIB: DataType=Data\n"));
    DataType = TRACE_DATA_DATA;
    CopyMem (&Entry.DataType, &DataType, sizeof (DataType));
    CopyMem (Entry.Data, Data + 1, MIN ((UINTN)Data->Size, sizeof (Entry.Data)));
    Status = QzkpWriteTraceEntry (&Entry);
  }

  TRACE_END ();
  return Status;
}

EFI_STATUS
EFIAPI
QzkpSetTraceHeader (
  IN     UINT8          Kind,
  IN OUT TraceLogEntry  *Entry
  )
{
  Entry->TimeStamp = ArmReadCntPctReg ();
  Entry->Kind      = Kind;
  Entry->Version   = 3;
  return EFI_SUCCESS;
}

UINTN
EFIAPI
QzkpDumpTraceLogEntry (
  IN CONST TraceLogEntry  *Entry
  )
{
  CONST UINT8  *B = (CONST UINT8 *)Entry;
  UINTN        Row;

  for (Row = 0; Row < sizeof (*Entry); Row += 8) {
    DEBUG ((DEBUG_VERBOSE, "TRACE_LIB: TRACE_LOG[%02x] %02x %02x %02x %02x %02x %02x %02x %02x\n",
            (UINT32)Row, B[Row], B[Row + 1], B[Row + 2], B[Row + 3], B[Row + 4], B[Row + 5], B[Row + 6], B[Row + 7]));
  }

  return 0;
}

EFI_STATUS
EFIAPI
QzkpWriteTraceEntry (
  IN TraceLogEntry  *Entry
  )
{
  UINT32      Index;
  EFI_STATUS  Status;

  TRACE_START ();
  Status = QzkpGetTraceEntryIndex (&Index);
  if (!EFI_ERROR (Status)) {
    SramWriteBuffer (QzkpGetTraceLogAreaBaseAddress () + (UINTN)Index * TRACE_LOG_ENTRY_SIZE, sizeof (*Entry), Entry);
    QzkpDumpTraceLogEntry (Entry);
  }

  TRACE_END ();
  return Status;
}

EFI_STATUS
EFIAPI
QzkpGetTraceEntryIndex (
  OUT UINT32  *TraceEntryIndex
  )
{
  volatile UINT32  *NextIndexPtr;
  UINT32           Counter;
  UINT32           MaxEntries;
  SramLayout       Layout;

  TRACE_START ();
  ASSERT (TraceEntryIndex != NULL);
  NextIndexPtr = GetGlobalVariablePointer (QZKP_GLOBAL_VARIABLE_TRACE_COUNTER);
  if (NextIndexPtr == NULL) {
    TRACE_END ();
    return EFI_NOT_FOUND;
  }

  DEBUG ((DEBUG_VERBOSE, "TRACE_LIB: NextIndexPtr = 0x%p\n", NextIndexPtr));
  Counter = InterlockedIncrement (NextIndexPtr);

  SramGetLayout (&Layout);
  DEBUG ((DEBUG_VERBOSE, "TRACE_LIB: TraceAreaHeader BaseAddress = 0x%p\n", (VOID *)(UINTN)Layout.WorkAreaOffset));
  SramWrite16 (Layout.WorkAreaOffset + QZKP_WORK_TRACE_HEADER, (UINT16)Counter);

  MaxEntries = (UINT32)(QzkpGetTraceLogAreaSize () / TRACE_LOG_ENTRY_SIZE);
  DEBUG ((DEBUG_VERBOSE, "TRACE_LIB: MaxTraceEntryNum = 0x%04x\n", MaxEntries));
  *TraceEntryIndex = (UINT32)(Counter - 1) % MaxEntries;
  DEBUG ((DEBUG_VERBOSE, "TRACE_LIB: TraceEntryIndex    = 0x%04x\n", *TraceEntryIndex));
  TRACE_END ();
  return EFI_SUCCESS;
}

UINTN
EFIAPI
QzkpGetTraceLogAreaBaseAddress (
  VOID
  )
{
  SramLayout  Layout;

  return SramGetLayout (&Layout)->InterLogOffset;
}

UINTN
EFIAPI
QzkpGetTraceLogAreaSize (
  VOID
  )
{
  SramLayout  Layout;

  SramGetLayout (&Layout);
  ASSERT (Layout.InterLogSize >= 0x00002000);
  return TRACE_LOG_AREA_SIZE;
}
