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
#include <Library/PrintLib.h>
#include <Protocol/LoadedImage.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define HANDLES_MAX    128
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

/// Pairs of protocol GUID and interface up to a NULL GUID; all or none.
STATIC EFI_STATUS EFIAPI
EmuInstallMultipleProtocolInterfaces (EFI_HANDLE *Handle, ...)
{
  VA_LIST     Marker;
  EFI_GUID    *Installed[PROTOCOLS_MAX];
  VOID        *Interfaces[PROTOCOLS_MAX];
  UINTN       Count = 0;
  EFI_STATUS  Status = EFI_SUCCESS;

  if (Handle == NULL) {
    return EFI_INVALID_PARAMETER;
  }

  VA_START (Marker, Handle);
  for (EFI_GUID *Protocol = VA_ARG (Marker, EFI_GUID *); Protocol != NULL; Protocol = VA_ARG (Marker, EFI_GUID *)) {
    VOID *Interface = VA_ARG (Marker, VOID *);
    Status = (Count < PROTOCOLS_MAX) ? EmuInstallProtocolInterface (Handle, Protocol, EFI_NATIVE_INTERFACE, Interface)
                                     : EFI_OUT_OF_RESOURCES;
    if (EFI_ERROR (Status)) {
      break;
    }

    Installed[Count]    = Protocol;
    Interfaces[Count++] = Interface;
  }

  VA_END (Marker);
  while (EFI_ERROR (Status) && (Count > 0)) {
    Count--;
    EmuUninstallProtocolInterface (*Handle, Installed[Count], Interfaces[Count]);
  }

  return Status;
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

// ---- the record of what the boot services were asked ---------------------------
STATIC CHAR8  mBootLog[HOST_EMU_BOOT_LOG_MAX][112];
STATIC UINTN  mBootLogCount;

VOID
HostEmuBootLogAdd (CONST CHAR8 *Format, ...)
{
  VA_LIST  Marker;

  if (mBootLogCount < HOST_EMU_BOOT_LOG_MAX) {
    VA_START (Marker, Format);
    AsciiVSPrint (mBootLog[mBootLogCount], sizeof (mBootLog[0]), Format, Marker);
    VA_END (Marker);
    mBootLogCount++;
  }
}

UINTN HostEmuBootLogCount (VOID) { return mBootLogCount; }
CONST CHAR8 *HostEmuBootLog (UINTN Index) { return Index < mBootLogCount ? mBootLog[Index] : NULL; }

UINTN
HostEmuHandleNumber (EFI_HANDLE Handle)
{
  HANDLE_ENTRY *H = HandleOf (Handle);
  return (H != NULL) ? (UINTN)(H - mHandles) : MAX_UINTN;
}

STATIC EFI_STATUS EFIAPI
EmuStall (UINTN Microseconds)
{
  HostEmuBootLogAdd ("Stall %lu", (UINT64)Microseconds);
  HostEmuNodeStall (Microseconds);
  return EFI_SUCCESS;
}

STATIC UINTN  mWatchdogTimeout;
UINTN HostEmuWatchdogTimeout (VOID) { return mWatchdogTimeout; }

STATIC EFI_STATUS EFIAPI
EmuSetWatchdogTimer (UINTN Timeout, UINT64 Code, UINTN DataSize, CHAR16 *Data)
{
  if ((Code != 0) || (DataSize != 0) || (Data != NULL)) {
    HostEmuBootLogAdd ("SetWatchdogTimer %lu code 0x%lx data %lu", (UINT64)Timeout, Code, (UINT64)DataSize);
  } else {
    HostEmuBootLogAdd ("SetWatchdogTimer %lu", (UINT64)Timeout);
  }

  mWatchdogTimeout = Timeout;

  return EFI_SUCCESS;
}

STATIC UINTN  mDispatchRounds;
VOID HostEmuSetDispatchRounds (UINTN Rounds) { mDispatchRounds = Rounds; }

STATIC EFI_STATUS EFIAPI
EmuDispatch (VOID)
{
  EFI_STATUS Status = EFI_NOT_FOUND;
  if (mDispatchRounds > 0) {
    mDispatchRounds--;
    Status = EFI_SUCCESS;
  }

  HostEmuBootLogAdd ("Dispatch %r", Status);
  return Status;
}

STATIC EFI_STATUS EFIAPI
EmuConnectController (EFI_HANDLE ControllerHandle, EFI_HANDLE *DriverImageHandle, EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath,
                      BOOLEAN Recursive)
{
  (VOID)DriverImageHandle;
  (VOID)RemainingDevicePath;
  if (HandleOf (ControllerHandle) == NULL) {
    return EFI_INVALID_PARAMETER;
  }

  HostEmuBootLogAdd ("ConnectController #%lu%a", (UINT64)HostEmuHandleNumber (ControllerHandle), Recursive ? " recursive" : "");
  return EFI_SUCCESS;
}

STATIC UINTN  mOpenCount;
UINTN HostEmuOpenProtocolCount (VOID) { return mOpenCount; }

STATIC EFI_STATUS EFIAPI
EmuOpenProtocol (EFI_HANDLE Handle, EFI_GUID *Protocol, VOID **Interface, EFI_HANDLE AgentHandle, EFI_HANDLE ControllerHandle,
                 UINT32 Attributes)
{
  (VOID)AgentHandle;
  (VOID)ControllerHandle;
  HANDLE_ENTRY *H = HandleOf (Handle);
  if ((H == NULL) || (Protocol == NULL) || ((Interface == NULL) && (Attributes != EFI_OPEN_PROTOCOL_TEST_PROTOCOL))) {
    return EFI_INVALID_PARAMETER;
  }

  VOID *Found = FindOn (H, Protocol);
  if (Interface != NULL) {
    *Interface = Found;
  }

  if (Found == NULL) {
    return EFI_UNSUPPORTED;
  }

  if (Attributes != EFI_OPEN_PROTOCOL_TEST_PROTOCOL) {
    mOpenCount++;
  }

  return EFI_SUCCESS;
}

STATIC EFI_STATUS EFIAPI
EmuCloseProtocol (EFI_HANDLE Handle, EFI_GUID *Protocol, EFI_HANDLE AgentHandle, EFI_HANDLE ControllerHandle)
{
  (VOID)AgentHandle;
  (VOID)ControllerHandle;
  HANDLE_ENTRY *H = HandleOf (Handle);
  if ((H == NULL) || (Protocol == NULL)) {
    return EFI_INVALID_PARAMETER;
  }

  if ((FindOn (H, Protocol) == NULL) || (mOpenCount == 0)) {
    return EFI_NOT_FOUND;
  }

  mOpenCount--;
  return EFI_SUCCESS;
}

// ---- pages -------------------------------------------------------------------------
#define PAGE_BLOCKS_MAX  1024
STATIC struct {
  VOID   *Address;
  UINTN  Pages;
} mPageBlocks[PAGE_BLOCKS_MAX];

UINTN
HostEmuPagesInUse (VOID)
{
  UINTN Pages = 0;
  for (UINTN I = 0; I < PAGE_BLOCKS_MAX; I++) {
    Pages += (mPageBlocks[I].Address != NULL) ? mPageBlocks[I].Pages : 0;
  }

  return Pages;
}

STATIC EFI_STATUS EFIAPI
EmuAllocatePages (EFI_ALLOCATE_TYPE Type, EFI_MEMORY_TYPE MemoryType, UINTN Pages, EFI_PHYSICAL_ADDRESS *Memory)
{
  (VOID)MemoryType;
  if ((Memory == NULL) || (Type != AllocateAnyPages) || (Pages == 0)) {
    return EFI_INVALID_PARAMETER;
  }

  for (UINTN I = 0; I < PAGE_BLOCKS_MAX; I++) {
    if (mPageBlocks[I].Address == NULL) {
      VOID *P = HostEmuAllocationAllowed () ? aligned_alloc (EFI_PAGE_SIZE, EFI_PAGES_TO_SIZE (Pages)) : NULL;
      if (P == NULL) {
        return EFI_OUT_OF_RESOURCES;
      }

      mPageBlocks[I].Address = P;
      mPageBlocks[I].Pages   = Pages;
      *Memory = (EFI_PHYSICAL_ADDRESS)(UINTN)P;
      HostEmuBootLogAdd ("AllocatePages %lu", (UINT64)Pages);
      return EFI_SUCCESS;
    }
  }

  return EFI_OUT_OF_RESOURCES;
}

STATIC EFI_STATUS EFIAPI
EmuFreePages (EFI_PHYSICAL_ADDRESS Memory, UINTN Pages)
{
  for (UINTN I = 0; I < PAGE_BLOCKS_MAX; I++) {
    if ((mPageBlocks[I].Address != NULL) && ((EFI_PHYSICAL_ADDRESS)(UINTN)mPageBlocks[I].Address == Memory) &&
        (mPageBlocks[I].Pages == Pages))
    {
      free (mPageBlocks[I].Address);
      mPageBlocks[I].Address = NULL;
      HostEmuBootLogAdd ("FreePages %lu", (UINT64)Pages);
      return EFI_SUCCESS;
    }
  }

  HostEmuBootLogAdd ("FreePages 0x%lx not allocated", Memory);
  return EFI_NOT_FOUND;
}

STATIC VOID
PagesReset (VOID)
{
  for (UINTN I = 0; I < PAGE_BLOCKS_MAX; I++) {
    free (mPageBlocks[I].Address);
    mPageBlocks[I].Address = NULL;
  }
}

// ---- CRC ------------------------------------------------------------------------------
STATIC EFI_STATUS EFIAPI
EmuCalculateCrc32 (VOID *Data, UINTN DataSize, UINT32 *Crc32)
{
  if ((Data == NULL) || (DataSize == 0) || (Crc32 == NULL)) {
    return EFI_INVALID_PARAMETER;
  }

  // CRC-32 of IEEE 802.3 (reflected polynomial 0xEDB88320), as UEFI uses it.
  UINT32 Crc = 0xFFFFFFFF;
  for (UINTN I = 0; I < DataSize; I++) {
    Crc ^= ((CONST UINT8 *)Data)[I];
    for (int Bit = 0; Bit < 8; Bit++) {
      Crc = (Crc >> 1) ^ (0xEDB88320u & (0u - (Crc & 1)));
    }
  }

  *Crc32 = ~Crc;
  return EFI_SUCCESS;
}

// ---- images ----------------------------------------------------------------------------
#define IMAGES_MAX  32
typedef struct {
  EFI_LOADED_IMAGE_PROTOCOL  LoadedImage;    // first: the protocol interface
  HOST_EMU_IMAGE             Image;
} LOADED_IMAGE;
STATIC LOADED_IMAGE  *mImages[IMAGES_MAX];
STATIC struct {
  CHAR8   Name[24];
  UINT32  Starts;
} mStarts[IMAGES_MAX];

VOID
HostEmuMakeImage (OUT HOST_EMU_IMAGE *Image, IN CONST CHAR8 *Name, IN UINT32 Returns, IN EFI_STATUS ExitStatus)
{
  memset (Image, 0, sizeof (*Image));
  memcpy (Image->Magic, HOST_EMU_IMAGE_MAGIC, sizeof (HOST_EMU_IMAGE_MAGIC));
  snprintf (Image->Name, sizeof (Image->Name), "%s", Name);
  Image->Returns    = Returns;
  Image->ExitStatus = ExitStatus;
}

STATIC EFI_STATUS EFIAPI
EmuLoadImage (BOOLEAN BootPolicy, EFI_HANDLE ParentImageHandle, EFI_DEVICE_PATH_PROTOCOL *DevicePath, VOID *SourceBuffer,
              UINTN SourceSize, EFI_HANDLE *ImageHandle)
{
  CONST VOID      *Data = SourceBuffer;
  UINTN           Size  = SourceSize;
  HOST_EMU_IMAGE  Image;

  (VOID)BootPolicy;
  if ((ImageHandle == NULL) || ((Data == NULL) && (DevicePath == NULL))) {
    return EFI_INVALID_PARAMETER;
  }

  if ((Data == NULL) && !HostEmuFvFileOfPath (DevicePath, &Data, &Size)) {
    HostEmuBootLogAdd ("LoadImage %r", EFI_NOT_FOUND);
    return EFI_NOT_FOUND;
  }

  if ((Size < sizeof (Image)) || (memcmp (Data, HOST_EMU_IMAGE_MAGIC, sizeof (HOST_EMU_IMAGE_MAGIC)) != 0)) {
    HostEmuBootLogAdd ("LoadImage %r", EFI_LOAD_ERROR);
    return EFI_LOAD_ERROR;
  }

  memcpy (&Image, Data, sizeof (Image));
  Image.Name[sizeof (Image.Name) - 1] = '\0';
  if (EFI_ERROR (Image.LoadStatus)) {
    HostEmuBootLogAdd ("LoadImage %r", (EFI_STATUS)Image.LoadStatus);
    return (EFI_STATUS)Image.LoadStatus;
  }

  for (UINTN I = 0; I < IMAGES_MAX; I++) {
    if (mImages[I] == NULL) {
      LOADED_IMAGE *L = calloc (1, sizeof (*L));
      if (L == NULL) {
        return EFI_OUT_OF_RESOURCES;
      }

      L->Image                    = Image;
      L->LoadedImage.Revision     = 0x1000;
      L->LoadedImage.ParentHandle = ParentImageHandle;
      L->LoadedImage.SystemTable  = gST;
      L->LoadedImage.ImageBase    = (VOID *)Data;
      L->LoadedImage.ImageSize    = Size;
      EFI_HANDLE Handle = NULL;
      if (EmuInstallProtocolInterface (&Handle, &gEfiLoadedImageProtocolGuid, EFI_NATIVE_INTERFACE, &L->LoadedImage) != EFI_SUCCESS) {
        free (L);
        return EFI_OUT_OF_RESOURCES;
      }

      mImages[I]   = L;
      *ImageHandle = Handle;
      HostEmuBootLogAdd ("LoadImage %a", Image.Name);
      return EFI_SUCCESS;
    }
  }

  return EFI_OUT_OF_RESOURCES;
}

STATIC EFI_STATUS EFIAPI
EmuStartImage (EFI_HANDLE ImageHandle, UINTN *ExitDataSize, CHAR16 **ExitData)
{
  HANDLE_ENTRY  *H = HandleOf (ImageHandle);
  LOADED_IMAGE  *L = (H != NULL) ? FindOn (H, &gEfiLoadedImageProtocolGuid) : NULL;
  UINTN         I;

  if (ExitDataSize != NULL) {
    *ExitDataSize = 0;
  }

  if (ExitData != NULL) {
    *ExitData = NULL;
  }

  for (I = 0; (I < IMAGES_MAX) && ((L == NULL) || (mImages[I] != L)); I++) {
  }

  if (I == IMAGES_MAX) {
    return EFI_INVALID_PARAMETER;
  }

  // The load options as the image sees them (UCS-2, shown as ASCII).
  CHAR8 Options[64] = "";
  if ((L->LoadedImage.LoadOptions != NULL) && (L->LoadedImage.LoadOptionsSize != 0)) {
    CONST CHAR16 *W = L->LoadedImage.LoadOptions;
    UINTN        N  = 0;
    for (UINTN K = 0; (K < L->LoadedImage.LoadOptionsSize / 2) && (W[K] != 0) && (N + 1 < sizeof (Options)); K++) {
      Options[N++] = (W[K] < 0x80) ? (CHAR8)W[K] : '?';
    }

    Options[N] = '\0';
    HostEmuBootLogAdd ("StartImage %a [%a] %u", L->Image.Name, Options, L->LoadedImage.LoadOptionsSize);
  } else {
    HostEmuBootLogAdd ("StartImage %a", L->Image.Name);
  }

  for (I = 0; I < IMAGES_MAX; I++) {
    if ((mStarts[I].Name[0] == '\0') || (strcmp (mStarts[I].Name, L->Image.Name) == 0)) {
      break;
    }
  }

  UINT32 Starts = 0;
  if (I < IMAGES_MAX) {
    memcpy (mStarts[I].Name, L->Image.Name, sizeof (mStarts[I].Name));
    Starts = mStarts[I].Starts++;
  }

  if ((L->Image.Returns == HOST_EMU_IMAGE_ALWAYS_RETURNS) || (Starts < L->Image.Returns)) {
    return (EFI_STATUS)L->Image.ExitStatus;
  }

  CHAR8 What[80];
  snprintf (What, sizeof (What), "image %s took over the node", L->Image.Name);
  HostEmuStop (HOST_EMU_EXIT_IMAGE_TOOK_OVER, What);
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
  .AllocatePages              = EmuAllocatePages,
  .FreePages                  = EmuFreePages,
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
  .LoadImage                  = EmuLoadImage,
  .StartImage                 = EmuStartImage,
  .ConnectController          = EmuConnectController,
  .OpenProtocol               = EmuOpenProtocol,
  .CloseProtocol              = EmuCloseProtocol,
  .LocateHandleBuffer         = EmuLocateHandleBuffer,
  .CalculateCrc32             = EmuCalculateCrc32,
  .LocateProtocol             = EmuLocateProtocol,
  .InstallMultipleProtocolInterfaces = EmuInstallMultipleProtocolInterfaces,
  .CreateEventEx              = EmuCreateEventEx,
  .WaitForEvent               = HostEmuWaitForEvent,
  .InstallConfigurationTable  = HostEmuInstallConfigurationTable,
};

// The node has no real-time clock alarm.
STATIC EFI_STATUS EFIAPI
EmuGetWakeupTime (BOOLEAN *Enabled, BOOLEAN *Pending, EFI_TIME *Time)
{
  (VOID)Enabled;
  (VOID)Pending;
  (VOID)Time;
  return EFI_UNSUPPORTED;
}

STATIC EFI_STATUS EFIAPI
EmuSetWakeupTime (BOOLEAN Enable, EFI_TIME *Time)
{
  (VOID)Enable;
  (VOID)Time;
  return EFI_UNSUPPORTED;
}

STATIC EFI_RUNTIME_SERVICES  mRuntimeServices = {
  .ConvertPointer = EmuConvertPointer,
  .GetWakeupTime  = EmuGetWakeupTime,
  .SetWakeupTime  = EmuSetWakeupTime,
};
STATIC DXE_SERVICES          mDxeServices = {
  .GetMemorySpaceDescriptor = HostEmuGetMemorySpaceDescriptor,
  .GetMemorySpaceMap        = HostEmuGetMemorySpaceMap,
  .AddMemorySpace           = EmuAddMemorySpace,
  .SetMemorySpaceAttributes = EmuSetMemorySpaceAttributes,
  .Dispatch                 = EmuDispatch,
};
STATIC EFI_SYSTEM_TABLE      mSystemTable = { .RuntimeServices = &mRuntimeServices, .BootServices = &mBootServices };
STATIC UINT8                 mImageHandleSlot;

EFI_HANDLE            gImageHandle = &mImageHandleSlot;
EFI_SYSTEM_TABLE      *gST = &mSystemTable;
EFI_BOOT_SERVICES     *gBS = &mBootServices;
EFI_RUNTIME_SERVICES  *gRT = &mRuntimeServices;
DXE_SERVICES          *gDS = &mDxeServices;

VOID
HostEmuSystemTableUpdated (VOID)
{
  mSystemTable.Hdr.CRC32 = 0;
  EmuCalculateCrc32 (&mSystemTable, mSystemTable.Hdr.HeaderSize, &mSystemTable.Hdr.CRC32);
}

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
  PagesReset ();
  for (UINTN I = 0; I < IMAGES_MAX; I++) {
    free (mImages[I]);
    mImages[I] = NULL;
  }

  memset (mStarts, 0, sizeof (mStarts));
  mBootLogCount   = 0;
  mWatchdogTimeout = 0;
  mOpenCount      = 0;
  mDispatchRounds = 1;
  // The system table as the DXE core hands it over, its header checksum right.
  mSystemTable.Hdr.Signature      = EFI_SYSTEM_TABLE_SIGNATURE;
  mSystemTable.Hdr.Revision       = (2 << 16) | 70;
  mSystemTable.Hdr.HeaderSize     = sizeof (mSystemTable);
  mSystemTable.FirmwareVendor     = NULL;
  mSystemTable.FirmwareRevision   = 0;
  HostEmuSystemTableUpdated ();
  // The image handle of the module under test is a real handle.
  EFI_HANDLE Image = NULL;
  EmuInstallProtocolInterface (&Image, &gEfiLoadedImageProtocolGuid, EFI_NATIVE_INTERFACE, &mImageHandleSlot);
  gImageHandle = Image;
}
