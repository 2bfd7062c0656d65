/** @file
  UEFI types and the service tables of the host layer: the members of the
  boot, runtime and system tables that the firmware modules call.
**/
#pragma once

#include <Base.h>

typedef RETURN_STATUS  EFI_STATUS;
typedef GUID           EFI_GUID;
typedef VOID           *EFI_HANDLE;
typedef VOID           *EFI_EVENT;
typedef UINTN          EFI_TPL;
typedef UINT64         EFI_LBA;
typedef UINT64         EFI_PHYSICAL_ADDRESS;
typedef UINT64         EFI_VIRTUAL_ADDRESS;

#define EFI_SUCCESS               RETURN_SUCCESS
#define EFI_LOAD_ERROR            RETURN_LOAD_ERROR
#define EFI_INVALID_PARAMETER     RETURN_INVALID_PARAMETER
#define EFI_UNSUPPORTED           RETURN_UNSUPPORTED
#define EFI_BAD_BUFFER_SIZE       RETURN_BAD_BUFFER_SIZE
#define EFI_BUFFER_TOO_SMALL      RETURN_BUFFER_TOO_SMALL
#define EFI_NOT_READY             RETURN_NOT_READY
#define EFI_DEVICE_ERROR          RETURN_DEVICE_ERROR
#define EFI_WRITE_PROTECTED       RETURN_WRITE_PROTECTED
#define EFI_OUT_OF_RESOURCES      RETURN_OUT_OF_RESOURCES
#define EFI_VOLUME_CORRUPTED      RETURN_VOLUME_CORRUPTED
#define EFI_NOT_FOUND             RETURN_NOT_FOUND
#define EFI_ACCESS_DENIED         RETURN_ACCESS_DENIED
#define EFI_TIMEOUT               RETURN_TIMEOUT
#define EFI_ALREADY_STARTED       RETURN_ALREADY_STARTED
#define EFI_ABORTED               RETURN_ABORTED
#define EFI_PROTOCOL_ERROR        RETURN_PROTOCOL_ERROR
#define EFI_SECURITY_VIOLATION    RETURN_SECURITY_VIOLATION
#define EFI_CRC_ERROR             RETURN_CRC_ERROR
#define EFI_NO_MEDIA              RETURN_NO_MEDIA
#define EFI_MEDIA_CHANGED         RETURN_MEDIA_CHANGED
#define EFI_NO_RESPONSE           RETURN_NO_RESPONSE
#define EFI_TFTP_ERROR            RETURN_TFTP_ERROR

#define EFI_ERROR(A)  RETURN_ERROR (A)

#define TPL_APPLICATION  4
#define TPL_CALLBACK     8
#define TPL_NOTIFY       16

#define EVT_NOTIFY_SIGNAL                  0x00000200
#define EVT_SIGNAL_EXIT_BOOT_SERVICES      0x00000201
#define EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE  0x60000202

#define EFI_MEMORY_UC       0x0000000000000001ULL
#define EFI_MEMORY_WC       0x0000000000000002ULL
#define EFI_MEMORY_WT       0x0000000000000004ULL
#define EFI_MEMORY_WB       0x0000000000000008ULL
#define EFI_MEMORY_UCE      0x0000000000000010ULL
#define EFI_MEMORY_WP       0x0000000000001000ULL
#define EFI_MEMORY_RP       0x0000000000002000ULL
#define EFI_MEMORY_XP       0x0000000000004000ULL
#define EFI_MEMORY_RO       0x0000000000020000ULL
#define EFI_MEMORY_RUNTIME  0x8000000000000000ULL
#define EFI_MEMORY_CACHETYPE_MASK  (EFI_MEMORY_UC | EFI_MEMORY_WC | EFI_MEMORY_WT | EFI_MEMORY_WB | EFI_MEMORY_UCE)

typedef VOID (EFIAPI *EFI_EVENT_NOTIFY)(IN EFI_EVENT Event, IN VOID *Context);

typedef enum {
  EFI_NATIVE_INTERFACE
} EFI_INTERFACE_TYPE;

typedef enum {
  AllHandles,
  ByRegisterNotify,
  ByProtocol
} EFI_LOCATE_SEARCH_TYPE;

typedef enum {
  AllocateAnyPages,
  AllocateMaxAddress,
  AllocateAddress
} EFI_ALLOCATE_TYPE;

typedef enum {
  EfiReservedMemoryType,
  EfiLoaderCode,
  EfiLoaderData,
  EfiBootServicesCode,
  EfiBootServicesData,
  EfiRuntimeServicesCode,
  EfiRuntimeServicesData,
  EfiConventionalMemory
} EFI_MEMORY_TYPE;

typedef struct _EFI_DEVICE_PATH_PROTOCOL EFI_DEVICE_PATH_PROTOCOL;

typedef struct {
  UINT64  Signature;
  UINT32  Revision;
  UINT32  HeaderSize;
  UINT32  CRC32;
  UINT32  Reserved;
} EFI_TABLE_HEADER;

/// Boot services in their UEFI order, so that the same modules run on real
/// firmware; the host layer fills the members the modules call, a member
/// typed VOID * is one they never call.
typedef struct {
  EFI_TABLE_HEADER  Hdr;
  VOID              *RaiseTPL;
  VOID              *RestoreTPL;
  EFI_STATUS (EFIAPI *AllocatePages)(EFI_ALLOCATE_TYPE Type, EFI_MEMORY_TYPE MemoryType, UINTN Pages, EFI_PHYSICAL_ADDRESS *Memory);
  EFI_STATUS (EFIAPI *FreePages)(EFI_PHYSICAL_ADDRESS Memory, UINTN Pages);
  VOID              *GetMemoryMap;
  EFI_STATUS (EFIAPI *AllocatePool)(EFI_MEMORY_TYPE PoolType, UINTN Size, VOID **Buffer);
  EFI_STATUS (EFIAPI *FreePool)(VOID *Buffer);
  EFI_STATUS (EFIAPI *CreateEvent)(UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY NotifyFunction, VOID *NotifyContext, EFI_EVENT *Event);
  VOID              *SetTimer;
  EFI_STATUS (EFIAPI *WaitForEvent)(UINTN NumberOfEvents, EFI_EVENT *Event, UINTN *Index);
  EFI_STATUS (EFIAPI *SignalEvent)(EFI_EVENT Event);
  EFI_STATUS (EFIAPI *CloseEvent)(EFI_EVENT Event);
  VOID              *CheckEvent;
  EFI_STATUS (EFIAPI *InstallProtocolInterface)(EFI_HANDLE *Handle, EFI_GUID *Protocol, EFI_INTERFACE_TYPE InterfaceType, VOID *Interface);
  VOID              *ReinstallProtocolInterface;
  EFI_STATUS (EFIAPI *UninstallProtocolInterface)(EFI_HANDLE Handle, EFI_GUID *Protocol, VOID *Interface);
  EFI_STATUS (EFIAPI *HandleProtocol)(EFI_HANDLE Handle, EFI_GUID *Protocol, VOID **Interface);
  VOID              *Reserved;
  VOID              *RegisterProtocolNotify;
  VOID              *LocateHandle;
  EFI_STATUS (EFIAPI *LocateDevicePath)(EFI_GUID *Protocol, EFI_DEVICE_PATH_PROTOCOL **DevicePath, EFI_HANDLE *Device);
  EFI_STATUS (EFIAPI *InstallConfigurationTable)(EFI_GUID *Guid, VOID *Table);
  EFI_STATUS (EFIAPI *LoadImage)(BOOLEAN BootPolicy, EFI_HANDLE ParentImageHandle, EFI_DEVICE_PATH_PROTOCOL *DevicePath,
                                 VOID *SourceBuffer, UINTN SourceSize, EFI_HANDLE *ImageHandle);
  EFI_STATUS (EFIAPI *StartImage)(EFI_HANDLE ImageHandle, UINTN *ExitDataSize, CHAR16 **ExitData);
  EFI_STATUS (EFIAPI *Exit)(EFI_HANDLE ImageHandle, EFI_STATUS ExitStatus, UINTN ExitDataSize, CHAR16 *ExitData);
  EFI_STATUS (EFIAPI *UnloadImage)(EFI_HANDLE ImageHandle);
  VOID              *ExitBootServices;
  VOID              *GetNextMonotonicCount;
  EFI_STATUS (EFIAPI *Stall)(UINTN Microseconds);
  EFI_STATUS (EFIAPI *SetWatchdogTimer)(UINTN Timeout, UINT64 WatchdogCode, UINTN DataSize, CHAR16 *WatchdogData);
  EFI_STATUS (EFIAPI *ConnectController)(EFI_HANDLE ControllerHandle, EFI_HANDLE *DriverImageHandle,
                                         EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath, BOOLEAN Recursive);
  VOID              *DisconnectController;
  EFI_STATUS (EFIAPI *OpenProtocol)(EFI_HANDLE Handle, EFI_GUID *Protocol, VOID **Interface, EFI_HANDLE AgentHandle,
                                    EFI_HANDLE ControllerHandle, UINT32 Attributes);
  EFI_STATUS (EFIAPI *CloseProtocol)(EFI_HANDLE Handle, EFI_GUID *Protocol, EFI_HANDLE AgentHandle, EFI_HANDLE ControllerHandle);
  VOID              *OpenProtocolInformation;
  VOID              *ProtocolsPerHandle;
  EFI_STATUS (EFIAPI *LocateHandleBuffer)(EFI_LOCATE_SEARCH_TYPE SearchType, EFI_GUID *Protocol, VOID *SearchKey, UINTN *NoHandles, EFI_HANDLE **Buffer);
  EFI_STATUS (EFIAPI *LocateProtocol)(EFI_GUID *Protocol, VOID *Registration, VOID **Interface);
  EFI_STATUS (EFIAPI *InstallMultipleProtocolInterfaces)(EFI_HANDLE *Handle, ...);
  VOID              *UninstallMultipleProtocolInterfaces;
  EFI_STATUS (EFIAPI *CalculateCrc32)(VOID *Data, UINTN DataSize, UINT32 *Crc32);
  VOID              *CopyMem;
  VOID              *SetMem;
  EFI_STATUS (EFIAPI *CreateEventEx)(UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY NotifyFunction, CONST VOID *NotifyContext, CONST EFI_GUID *EventGroup, EFI_EVENT *Event);
} EFI_BOOT_SERVICES;
STATIC_ASSERT (OFFSET_OF (EFI_BOOT_SERVICES, CreateEventEx) == 24 + 43 * sizeof (VOID *), "boot services in UEFI order");

typedef struct {
  UINT16  Year;
  UINT8   Month;
  UINT8   Day;
  UINT8   Hour;
  UINT8   Minute;
  UINT8   Second;
  UINT8   Pad1;
  UINT32  Nanosecond;
  INT16   TimeZone;
  UINT8   Daylight;
  UINT8   Pad2;
} EFI_TIME;

typedef enum {
  EfiResetCold,
  EfiResetWarm,
  EfiResetShutdown
} EFI_RESET_TYPE;

/// Runtime services in their UEFI order; the modules call the pointer
/// conversion and the wake-up alarm, the target's start-up the reset.
typedef struct {
  EFI_TABLE_HEADER  Hdr;
  VOID              *GetTime;
  VOID              *SetTime;
  EFI_STATUS (EFIAPI *GetWakeupTime)(BOOLEAN *Enabled, BOOLEAN *Pending, EFI_TIME *Time);
  EFI_STATUS (EFIAPI *SetWakeupTime)(BOOLEAN Enable, EFI_TIME *Time);
  VOID              *SetVirtualAddressMap;
  EFI_STATUS (EFIAPI *ConvertPointer)(UINTN DebugDisposition, VOID **Address);
  VOID              *GetVariable;
  VOID              *GetNextVariableName;
  VOID              *SetVariable;
  VOID              *GetNextHighMonotonicCount;
  VOID (EFIAPI *ResetSystem)(EFI_RESET_TYPE ResetType, EFI_STATUS ResetStatus, UINTN DataSize, VOID *ResetData);
} EFI_RUNTIME_SERVICES;

typedef struct {
  EFI_GUID  VendorGuid;
  VOID      *VendorTable;
} EFI_CONFIGURATION_TABLE;

#define EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL  0x00000001
#define EFI_OPEN_PROTOCOL_GET_PROTOCOL        0x00000002
#define EFI_OPEN_PROTOCOL_TEST_PROTOCOL       0x00000004
#define EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER 0x00000008
#define EFI_OPEN_PROTOCOL_BY_DRIVER           0x00000010
#define EFI_OPEN_PROTOCOL_EXCLUSIVE           0x00000020

#define EFI_SYSTEM_TABLE_SIGNATURE  SIGNATURE_64 ('I', 'B', 'I', ' ', 'S', 'Y', 'S', 'T')

struct _EFI_SIMPLE_TEXT_INPUT_PROTOCOL;

/// The system table in its UEFI layout (120 bytes on a 64-bit core); of the
/// console members only the console input is used by the modules.
typedef struct {
  EFI_TABLE_HEADER      Hdr;
  CHAR16                *FirmwareVendor;
  UINT32                FirmwareRevision;
  EFI_HANDLE            ConsoleInHandle;
  struct _EFI_SIMPLE_TEXT_INPUT_PROTOCOL  *ConIn;
  EFI_HANDLE            ConsoleOutHandle;
  VOID                  *ConOut;
  EFI_HANDLE            StandardErrorHandle;
  VOID                  *StdErr;
  EFI_RUNTIME_SERVICES  *RuntimeServices;
  EFI_BOOT_SERVICES     *BootServices;
  UINTN                    NumberOfTableEntries;
  EFI_CONFIGURATION_TABLE  *ConfigurationTable;
} EFI_SYSTEM_TABLE;

typedef EFI_STATUS (EFIAPI *EFI_IMAGE_ENTRY_POINT)(IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);

/// Exception context of an AArch64 core (the UEFI layout; the
/// 128-bit vector registers start on a 16-byte boundary).
typedef struct {
  UINT64  X[29];
  UINT64  FP;
  UINT64  LR;
  UINT64  SP;
  UINT64  V[32][2];
  UINT64  ELR;
  UINT64  SPSR;
  UINT64  FPSR;
  UINT64  ESR;
  UINT64  FAR;
} EFI_SYSTEM_CONTEXT_AARCH64;
STATIC_ASSERT (sizeof (EFI_SYSTEM_CONTEXT_AARCH64) == 808, "AArch64 context is 808 bytes");
STATIC_ASSERT (OFFSET_OF (EFI_SYSTEM_CONTEXT_AARCH64, V) == 256, "V0 offset");
STATIC_ASSERT (OFFSET_OF (EFI_SYSTEM_CONTEXT_AARCH64, ELR) == 768, "ELR offset");
STATIC_ASSERT (OFFSET_OF (EFI_SYSTEM_CONTEXT_AARCH64, ESR) == 792, "ESR offset");
STATIC_ASSERT (OFFSET_OF (EFI_SYSTEM_CONTEXT_AARCH64, FAR) == 800, "FAR offset");

typedef union {
  EFI_SYSTEM_CONTEXT_AARCH64  *SystemContextAArch64;
} EFI_SYSTEM_CONTEXT;

typedef INTN  EFI_EXCEPTION_TYPE;

#define EXCEPT_AARCH64_SYNCHRONOUS_EXCEPTIONS  0
#define EXCEPT_AARCH64_IRQ                     1
#define EXCEPT_AARCH64_FIQ                     2
#define EXCEPT_AARCH64_SERROR                  3
#define MAX_AARCH64_EXCEPTION                  3
