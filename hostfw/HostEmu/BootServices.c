/** @file
  Boot, runtime and DXE services of the host layer: a protocol database,
  events with event groups, pool allocation, pointer conversion and the
  memory space calls (recorded for the tests).
**/
#include "HostEmuInternal.h"
#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
#include <Library/DxeServicesTableLib.h>
#include <Protocol/DevicePath.h>
#include <Guid/EventGroup.h>
#include <stdlib.h>
#include <string.h>

#define HANDLES_MAX    64
#define PROTOCOLS_MAX  8
#define EVENTS_MAX     64
#define GCD_MAX        32

typedef struct {
  BOOLEAN   Used;
  EFI_GUID  Guid[PROTOCOLS_MAX];
  VOID      *Interface[PROTOCOLS_MAX];
  UINTN     Count;
} HANDLE_ENTRY;

typedef struct {
  BOOLEAN           Used;
  UINT32            Type;
  EFI_EVENT_NOTIFY  Notify;
  VOID              *Context;
  EFI_GUID          Group;
  BOOLEAN           HasGroup;
} EVENT_ENTRY;

STATIC HANDLE_ENTRY       mHandles[HANDLES_MAX];
STATIC EVENT_ENTRY        mEvents[EVENTS_MAX];
STATIC HOST_EMU_GCD_CALL  mGcd[GCD_MAX];
STATIC UINTN              mGcdCount;
STATIC BOOLEAN            mGcdFail;
STATIC UINTN              mAllocationsLeft = MAX_UINTN;
// Set once the exit-boot-services group was signalled: boot services, and
// with them the pool, are gone for runtime code.
STATIC BOOLEAN            mBootServicesEnded;

// Device paths built for children (freed at reset).
STATIC VOID               *mPaths[HANDLES_MAX];
STATIC UINTN              mPathCount;

BOOLEAN
HostEmuAllocationAllowed (VOID)
{
  if (mBootServicesEnded) {
    return FALSE;
  }

  if (mAllocationsLeft == MAX_UINTN) {
    return TRUE;
  }

  if (mAllocationsLeft == 0) {
    return FALSE;
  }

  mAllocationsLeft--;
  return TRUE;
}

VOID HostEmuFailAllocationsAfter (UINTN Count) { mAllocationsLeft = Count; }

STATIC HANDLE_ENTRY *
HandleOf (EFI_HANDLE Handle)
{
  HANDLE_ENTRY *H = (HANDLE_ENTRY *)Handle;
  if ((H < &mHandles[0]) || (H >= &mHandles[HANDLES_MAX]) || !H->Used) {
    return NULL;
  }

  return H;
}

STATIC VOID *
FindOn (HANDLE_ENTRY *H, CONST EFI_GUID *Guid)
{
  for (UINTN I = 0; I < H->Count; I++) {
    if (CompareGuid (&H->Guid[I], Guid)) {
      return H->Interface[I];
    }
  }

  return NULL;
}

STATIC EFI_STATUS EFIAPI
EmuInstallProtocolInterface (EFI_HANDLE *Handle, EFI_GUID *Protocol, EFI_INTERFACE_TYPE Type, VOID *Interface)
{
  (VOID)Type;
  if ((Handle == NULL) || (Protocol == NULL)) {
    return EFI_INVALID_PARAMETER;
  }

  HANDLE_ENTRY *H = NULL;
  if (*Handle == NULL) {
    for (UINTN I = 0; I < HANDLES_MAX; I++) {
      if (!mHandles[I].Used) {
        H = &mHandles[I];
        memset (H, 0, sizeof (*H));
        H->Used = TRUE;
        break;
      }
    }
  } else {
    H = HandleOf (*Handle);
  }

  if (H == NULL) {
    return (*Handle == NULL) ? EFI_OUT_OF_RESOURCES : EFI_INVALID_PARAMETER;
  }

  if (FindOn (H, Protocol) != NULL) {
    return EFI_INVALID_PARAMETER;
  }

  if (H->Count == PROTOCOLS_MAX) {
    return EFI_OUT_OF_RESOURCES;
  }

  H->Guid[H->Count]      = *Protocol;
  H->Interface[H->Count] = Interface;
  H->Count++;
  *Handle = H;
  return EFI_SUCCESS;
}

STATIC EFI_STATUS EFIAPI
EmuUninstallProtocolInterface (EFI_HANDLE Handle, EFI_GUID *Protocol, VOID *Interface)
{
  HANDLE_ENTRY *H = HandleOf (Handle);
  if (H == NULL) {
    return EFI_INVALID_PARAMETER;
  }

  for (UINTN I = 0; I < H->Count; I++) {
    if (CompareGuid (&H->Guid[I], Protocol) && (H->Interface[I] == Interface)) {
      H->Guid[I]      = H->Guid[H->Count - 1];
      H->Interface[I] = H->Interface[H->Count - 1];
      H->Count--;
      return EFI_SUCCESS;
    }
  }

  return EFI_NOT_FOUND;
}

STATIC EFI_STATUS EFIAPI
EmuHandleProtocol (EFI_HANDLE Handle, EFI_GUID *Protocol, VOID **Interface)
{
  HANDLE_ENTRY *H = HandleOf (Handle);
  if ((H == NULL) || (Protocol == NULL) || (Interface == NULL)) {
    return EFI_INVALID_PARAMETER;
  }

  *Interface = FindOn (H, Protocol);
  return (*Interface != NULL) ? EFI_SUCCESS : EFI_UNSUPPORTED;
}

STATIC EFI_STATUS EFIAPI
EmuLocateProtocol (EFI_GUID *Protocol, VOID *Registration, VOID **Interface)
{
  (VOID)Registration;
  if ((Protocol == NULL) || (Interface == NULL)) {
    return EFI_INVALID_PARAMETER;
  }

  for (UINTN I = 0; I < HANDLES_MAX; I++) {
    if (mHandles[I].Used && ((*Interface = FindOn (&mHandles[I], Protocol)) != NULL)) {
      return EFI_SUCCESS;
    }
  }

  *Interface = NULL;
  return EFI_NOT_FOUND;
}

STATIC EFI_STATUS EFIAPI
EmuLocateHandleBuffer (EFI_LOCATE_SEARCH_TYPE SearchType, EFI_GUID *Protocol, VOID *SearchKey,
                       UINTN *NoHandles, EFI_HANDLE **Buffer)
{
  (VOID)SearchKey;
  if ((NoHandles == NULL) || (Buffer == NULL) || ((SearchType == ByProtocol) && (Protocol == NULL))) {
    return EFI_INVALID_PARAMETER;
  }

  UINTN N = 0;
  EFI_HANDLE Found[HANDLES_MAX];
  for (UINTN I = 0; I < HANDLES_MAX; I++) {
    if (mHandles[I].Used && ((SearchType == AllHandles) || (FindOn (&mHandles[I], Protocol) != NULL))) {
      Found[N++] = &mHandles[I];
    }
  }

  *NoHandles = N;
  *Buffer    = NULL;
  if (N == 0) {
    return EFI_NOT_FOUND;
  }

  *Buffer = AllocatePool (N * sizeof (EFI_HANDLE));
  if (*Buffer == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }

  memcpy (*Buffer, Found, N * sizeof (EFI_HANDLE));
  return EFI_SUCCESS;
}

STATIC UINTN
NodeLength (CONST EFI_DEVICE_PATH_PROTOCOL *Node)
{
  return (UINTN)Node->Length[0] | ((UINTN)Node->Length[1] << 8);
}

STATIC BOOLEAN
IsEnd (CONST EFI_DEVICE_PATH_PROTOCOL *Node)
{
  return (Node->Type == END_DEVICE_PATH_TYPE) && (Node->SubType == END_ENTIRE_DEVICE_PATH_SUBTYPE);
}

/// Bytes of Path before its end node.
STATIC UINTN
PathBytes (CONST EFI_DEVICE_PATH_PROTOCOL *Path)
{
  UINTN Size = 0;
  while (!IsEnd (Path) && (NodeLength (Path) >= 4)) {
    Size += NodeLength (Path);
    Path  = (CONST EFI_DEVICE_PATH_PROTOCOL *)((CONST UINT8 *)Path + NodeLength (Path));
  }

  return Size;
}

STATIC EFI_STATUS EFIAPI
EmuLocateDevicePath (EFI_GUID *Protocol, EFI_DEVICE_PATH_PROTOCOL **DevicePath, EFI_HANDLE *Device)
{
  if ((Protocol == NULL) || (DevicePath == NULL) || (*DevicePath == NULL) || (Device == NULL)) {
    return EFI_INVALID_PARAMETER;
  }

  UINTN         Want = PathBytes (*DevicePath), Best = 0;
  HANDLE_ENTRY  *BestHandle = NULL;
  for (UINTN I = 0; I < HANDLES_MAX; I++) {
    HANDLE_ENTRY *H = &mHandles[I];
    if (!H->Used || (FindOn (H, Protocol) == NULL)) {
      continue;
    }

    EFI_DEVICE_PATH_PROTOCOL *Path = FindOn (H, &gEfiDevicePathProtocolGuid);
    if (Path == NULL) {
      continue;
    }

    UINTN Size = PathBytes (Path);
    if ((Size <= Want) && (memcmp (Path, *DevicePath, Size) == 0) && ((BestHandle == NULL) || (Size > Best))) {
      BestHandle = H;
      Best       = Size;
    }
  }

  if (BestHandle == NULL) {
    return EFI_NOT_FOUND;
  }

  *DevicePath = (EFI_DEVICE_PATH_PROTOCOL *)((UINT8 *)*DevicePath + Best);
  *Device     = BestHandle;
  return EFI_SUCCESS;
}

EFI_HANDLE
HostEmuInstallProtocol (EFI_GUID *Protocol, VOID *Interface)
{
  EFI_HANDLE Handle = NULL;
  return (EmuInstallProtocolInterface (&Handle, Protocol, EFI_NATIVE_INTERFACE, Interface) == EFI_SUCCESS) ? Handle : NULL;
}

VOID *
HostEmuFindProtocol (EFI_GUID *Protocol)
{
  VOID *Interface = NULL;
  EmuLocateProtocol (Protocol, NULL, &Interface);
  return Interface;
}

EFI_HANDLE
HostEmuInstallChild (EFI_HANDLE Parent, EFI_GUID *Protocol, VOID *Interface)
{
  HANDLE_ENTRY *P = HandleOf (Parent);
  EFI_DEVICE_PATH_PROTOCOL *ParentPath = (P != NULL) ? FindOn (P, &gEfiDevicePathProtocolGuid) : NULL;
  if ((ParentPath == NULL) || (mPathCount == HANDLES_MAX)) {
    return NULL;
  }

  UINTN  Size = PathBytes (ParentPath);
  UINT8  *Path = calloc (1, Size + 8 + 4);
  if (Path == NULL) {
    return NULL;
  }

  memcpy (Path, ParentPath, Size);
  Path[Size] = 4;          // media node of 8 bytes
  Path[Size + 1] = 3;
  Path[Size + 2] = 8;
  Path[Size + 8] = END_DEVICE_PATH_TYPE;
  Path[Size + 9] = END_ENTIRE_DEVICE_PATH_SUBTYPE;
  Path[Size + 10] = 4;
  mPaths[mPathCount++] = Path;

  EFI_HANDLE Handle = HostEmuInstallProtocol (&gEfiDevicePathProtocolGuid, Path);
  if (Handle != NULL) {
    EmuInstallProtocolInterface (&Handle, Protocol, EFI_NATIVE_INTERFACE, Interface);
  }

  return Handle;
}

STATIC EFI_STATUS EFIAPI
EmuCreateEventEx (UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY NotifyFunction, CONST VOID *NotifyContext,
                  CONST EFI_GUID *EventGroup, EFI_EVENT *Event)
{
  (VOID)NotifyTpl;
  if (Event == NULL) {
    return EFI_INVALID_PARAMETER;
  }

  if (Type == EVT_SIGNAL_EXIT_BOOT_SERVICES) {
    EventGroup = &gEfiEventExitBootServicesGuid;
  } else if (Type == EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE) {
    EventGroup = &gEfiEventVirtualAddressChangeGuid;
  }

  for (UINTN I = 0; I < EVENTS_MAX; I++) {
    if (!mEvents[I].Used) {
      mEvents[I].Used     = TRUE;
      mEvents[I].Type     = Type;
      mEvents[I].Notify   = NotifyFunction;
      mEvents[I].Context  = (VOID *)NotifyContext;
      mEvents[I].HasGroup = (EventGroup != NULL);
      if (EventGroup != NULL) {
        mEvents[I].Group = *EventGroup;
      }

      *Event = &mEvents[I];
      return EFI_SUCCESS;
    }
  }

  return EFI_OUT_OF_RESOURCES;
}

STATIC EFI_STATUS EFIAPI
EmuCreateEvent (UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY NotifyFunction, VOID *NotifyContext, EFI_EVENT *Event)
{
  return EmuCreateEventEx (Type, NotifyTpl, NotifyFunction, NotifyContext, NULL, Event);
}

STATIC EFI_STATUS EFIAPI
EmuSignalEvent (EFI_EVENT Event)
{
  EVENT_ENTRY *E = Event;
  if ((E < &mEvents[0]) || (E >= &mEvents[EVENTS_MAX]) || !E->Used) {
    return EFI_INVALID_PARAMETER;
  }

  if (E->HasGroup) {
    HostEmuSignalEventGroup (&E->Group);
  } else if (E->Notify != NULL) {
    E->Notify (E, E->Context);
  }

  return EFI_SUCCESS;
}

STATIC EFI_STATUS EFIAPI
EmuCloseEvent (EFI_EVENT Event)
{
  EVENT_ENTRY *E = Event;
  if ((E < &mEvents[0]) || (E >= &mEvents[EVENTS_MAX]) || !E->Used) {
    return EFI_INVALID_PARAMETER;
  }

  E->Used = FALSE;
  return EFI_SUCCESS;
}

VOID
HostEmuSignalEventGroup (CONST EFI_GUID *Group)
{
  for (UINTN I = 0; I < EVENTS_MAX; I++) {
    if (mEvents[I].Used && mEvents[I].HasGroup && CompareGuid (&mEvents[I].Group, Group) && (mEvents[I].Notify != NULL)) {
      mEvents[I].Notify (&mEvents[I], mEvents[I].Context);
    }
  }

  if (CompareGuid (Group, &gEfiEventExitBootServicesGuid)) {
    mBootServicesEnded = TRUE;
  }
}

STATIC EFI_STATUS EFIAPI
EmuAllocatePool (EFI_MEMORY_TYPE PoolType, UINTN Size, VOID **Buffer)
{
  (VOID)PoolType;
  if (Buffer == NULL) {
    return EFI_INVALID_PARAMETER;
  }

  *Buffer = AllocatePool (Size);
  return (*Buffer != NULL) ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
}

STATIC EFI_STATUS EFIAPI
EmuFreePool (VOID *Buffer)
{
  FreePool (Buffer);
  return EFI_SUCCESS;
}

STATIC EFI_STATUS EFIAPI EmuStall (UINTN Microseconds) { (VOID)Microseconds; return EFI_SUCCESS; }

STATIC EFI_STATUS EFIAPI
EmuSetWatchdogTimer (UINTN Timeout, UINT64 Code, UINTN DataSize, CHAR16 *Data)
{
  (VOID)Timeout; (VOID)Code; (VOID)DataSize; (VOID)Data;
  return EFI_SUCCESS;
}

STATIC EFI_STATUS EFIAPI
EmuConvertPointer (UINTN DebugDisposition, VOID **Address)
{
  (VOID)DebugDisposition;
  if (Address == NULL) {
    return EFI_INVALID_PARAMETER;
  }

  *Address = (VOID *)(UINTN)HostEmuConvertAddress ((UINT64)(UINTN)*Address);
  return EFI_SUCCESS;
}

STATIC EFI_STATUS
RecordGcd (BOOLEAN IsAttributes, UINT32 Type, UINT64 Base, UINT64 Length, UINT64 Value)
{
  if (mGcdFail) {
    return EFI_ACCESS_DENIED;
  }

  if (mGcdCount < GCD_MAX) {
    HOST_EMU_GCD_CALL C = { IsAttributes, Type, Base, Length, Value };
    mGcd[mGcdCount++] = C;
  }

  return EFI_SUCCESS;
}

STATIC EFI_STATUS EFIAPI
EmuAddMemorySpace (EFI_GCD_MEMORY_TYPE Type, EFI_PHYSICAL_ADDRESS Base, UINT64 Length, UINT64 Capabilities)
{
  return RecordGcd (FALSE, (UINT32)Type, Base, Length, Capabilities);
}

STATIC EFI_STATUS EFIAPI
EmuSetMemorySpaceAttributes (EFI_PHYSICAL_ADDRESS Base, UINT64 Length, UINT64 Attributes)
{
  return RecordGcd (TRUE, 0, Base, Length, Attributes);
}

UINTN HostEmuGcdCallCount (VOID) { return mGcdCount; }
CONST HOST_EMU_GCD_CALL *HostEmuGcdCall (UINTN Index) { return Index < mGcdCount ? &mGcd[Index] : NULL; }
VOID HostEmuFailGcdCalls (BOOLEAN Fail) { mGcdFail = Fail; }

STATIC EFI_BOOT_SERVICES  mBootServices = {
  .AllocatePool               = EmuAllocatePool,
  .FreePool                   = EmuFreePool,
  .CreateEvent                = EmuCreateEvent,
  .SignalEvent                = EmuSignalEvent,
  .CloseEvent                 = EmuCloseEvent,
  .InstallProtocolInterface   = EmuInstallProtocolInterface,
  .UninstallProtocolInterface = EmuUninstallProtocolInterface,
  .HandleProtocol             = EmuHandleProtocol,
  .LocateDevicePath           = EmuLocateDevicePath,
  .SetWatchdogTimer           = EmuSetWatchdogTimer,
  .Stall                      = EmuStall,
  .LocateHandleBuffer         = EmuLocateHandleBuffer,
  .LocateProtocol             = EmuLocateProtocol,
  .CreateEventEx              = EmuCreateEventEx,
};
STATIC EFI_RUNTIME_SERVICES  mRuntimeServices = { .ConvertPointer = EmuConvertPointer };
STATIC DXE_SERVICES          mDxeServices = {
  .AddMemorySpace           = EmuAddMemorySpace,
  .SetMemorySpaceAttributes = EmuSetMemorySpaceAttributes,
};
STATIC EFI_SYSTEM_TABLE      mSystemTable = { .RuntimeServices = &mRuntimeServices, .BootServices = &mBootServices };
STATIC UINT8                 mImageHandleSlot;

EFI_HANDLE            gImageHandle = &mImageHandleSlot;
EFI_SYSTEM_TABLE      *gST = &mSystemTable;
EFI_BOOT_SERVICES     *gBS = &mBootServices;
EFI_RUNTIME_SERVICES  *gRT = &mRuntimeServices;
DXE_SERVICES          *gDS = &mDxeServices;

VOID
HostEmuBootServicesReset (VOID)
{
  memset (mHandles, 0, sizeof (mHandles));
  memset (mEvents, 0, sizeof (mEvents));
  for (UINTN I = 0; I < mPathCount; I++) {
    free (mPaths[I]);
  }

  mPathCount       = 0;
  mGcdCount        = 0;
  mGcdFail         = FALSE;
  mAllocationsLeft = MAX_UINTN;
  mBootServicesEnded = FALSE;
  HostEmuRuntimePoolReset ();
  // The image handle of the module under test is a real handle.
  EFI_HANDLE Image = NULL;
  STATIC EFI_GUID LoadedImageGuid = { 0x5B1B31A1, 0x9562, 0x11D2, { 0x8E, 0x3F, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B } };
  EmuInstallProtocolInterface (&Image, &LoadedImageGuid, EFI_NATIVE_INTERFACE, &mImageHandleSlot);
  gImageHandle = Image;
}
