/** @file
  Devices the boot manager boots from, as their drivers present them:
  firmware volumes with files, NVMe namespaces and EFI system partitions,
  network interfaces, the interconnect driver's I/O protocol, and the BDS
  library's loader over them with results scripted per attempt.
**/
#include "HostEmuInternal.h"
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/BdsLib.h>
#include <Library/DevicePathLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/BlockIo.h>
#include <Protocol/FirmwareVolume2.h>
#include <Protocol/NetworkInterfaceIdentifier.h>
#include <Protocol/NvmExpressPassthru.h>
#include <Protocol/PciIo.h>
#include <Protocol/RiloIo.h>
#include <stdlib.h>
#include <string.h>

#define PATHS_MAX      64
#define VOLUMES_MAX    4
#define FILES_MAX      8
#define DEVICES_MAX    16
#define RESULTS_MAX    16

STATIC VOID  *mPaths[PATHS_MAX];
STATIC UINTN mPathCount;

/// A device path: Parent's nodes (none when NULL), then Node, then the end.
STATIC EFI_DEVICE_PATH_PROTOCOL *
MakePath (CONST EFI_DEVICE_PATH_PROTOCOL *Parent, CONST VOID *Node, UINTN NodeSize)
{
  UINTN  ParentSize = (Parent != NULL) ? GetDevicePathSize (Parent) - 4 : 0;
  UINT8  *Path;

  if ((mPathCount == PATHS_MAX) || ((Path = calloc (1, ParentSize + NodeSize + 4)) == NULL)) {
    return NULL;
  }

  if (ParentSize != 0) {
    memcpy (Path, Parent, ParentSize);
  }

  memcpy (Path + ParentSize, Node, NodeSize);
  Path[ParentSize + 2] = (UINT8)NodeSize;
  Path[ParentSize + 3] = (UINT8)(NodeSize >> 8);
  SetDevicePathEndNode (Path + ParentSize + NodeSize);
  mPaths[mPathCount++] = Path;
  return (EFI_DEVICE_PATH_PROTOCOL *)Path;
}

STATIC EFI_HANDLE
InstallWithPath (EFI_DEVICE_PATH_PROTOCOL *Path, EFI_GUID *Protocol, VOID *Interface)
{
  EFI_HANDLE Handle = NULL;
  if ((Path == NULL) ||
      EFI_ERROR (gBS->InstallProtocolInterface (&Handle, &gEfiDevicePathProtocolGuid, EFI_NATIVE_INTERFACE, Path)) ||
      EFI_ERROR (gBS->InstallProtocolInterface (&Handle, Protocol, EFI_NATIVE_INTERFACE, Interface)))
  {
    return NULL;
  }

  return Handle;
}

// ---- firmware volumes --------------------------------------------------------------
typedef struct {
  EFI_FIRMWARE_VOLUME2_PROTOCOL  Fv;      // first: the protocol interface
  EFI_HANDLE                     Handle;
  UINTN                          FileCount;
  struct {
    EFI_GUID  Name;
    VOID      *Data;
    UINTN     Size;
  } Files[FILES_MAX];
} VOLUME;
STATIC VOLUME  mVolumes[VOLUMES_MAX];
STATIC UINTN   mVolumeCount;

STATIC VOLUME *
VolumeOf (CONST EFI_FIRMWARE_VOLUME2_PROTOCOL *Fv)
{
  for (UINTN I = 0; I < mVolumeCount; I++) {
    if (&mVolumes[I].Fv == Fv) {
      return &mVolumes[I];
    }
  }

  return NULL;
}

STATIC BOOLEAN
FindFile (VOLUME *V, CONST EFI_GUID *Name, CONST VOID **Data, UINTN *Size)
{
  for (UINTN I = 0; (V != NULL) && (I < V->FileCount); I++) {
    if (CompareGuid (&V->Files[I].Name, Name)) {
      *Data = V->Files[I].Data;
      *Size = V->Files[I].Size;
      return TRUE;
    }
  }

  return FALSE;
}

STATIC EFI_STATUS EFIAPI
FvReadFile (CONST EFI_FIRMWARE_VOLUME2_PROTOCOL *This, CONST EFI_GUID *NameGuid, VOID **Buffer, UINTN *BufferSize,
            EFI_FV_FILETYPE *FoundType, EFI_FV_FILE_ATTRIBUTES *FileAttributes, UINT32 *AuthenticationStatus)
{
  CONST VOID  *Data;
  UINTN       Size;

  if ((NameGuid == NULL) || (BufferSize == NULL) || (FoundType == NULL) || (FileAttributes == NULL) ||
      (AuthenticationStatus == NULL))
  {
    return EFI_INVALID_PARAMETER;
  }

  if (!FindFile (VolumeOf (This), NameGuid, &Data, &Size)) {
    return EFI_NOT_FOUND;
  }

  *FoundType            = 0x09;   // application
  *FileAttributes       = 0;
  *AuthenticationStatus = 0;
  if (Buffer == NULL) {           // size query
    *BufferSize = Size;
    return EFI_SUCCESS;
  }

  if (*Buffer == NULL) {
    *Buffer = AllocateCopyPool (Size, Data);
    *BufferSize = Size;
    return (*Buffer != NULL) ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
  }

  if (*BufferSize < Size) {
    *BufferSize = Size;
    return EFI_BUFFER_TOO_SMALL;
  }

  memcpy (*Buffer, Data, Size);
  *BufferSize = Size;
  return EFI_SUCCESS;
}

EFI_HANDLE
HostEmuAddFirmwareVolume (VOID)
{
  if (mVolumeCount == VOLUMES_MAX) {
    return NULL;
  }

  VOLUME *V = &mVolumes[mVolumeCount];
  // A memory-mapped node: memory type, start, end of the volume.
  UINT8  Node[24] = { HARDWARE_DEVICE_PATH, HW_MEMMAP_DP };
  UINT64 Start = 0x08000000ULL + mVolumeCount * 0x00400000ULL, End = Start + 0x003FFFFF;
  memcpy (Node + 8, &Start, 8);
  memcpy (Node + 16, &End, 8);
  memset (V, 0, sizeof (*V));
  V->Fv.ReadFile = FvReadFile;
  V->Handle      = InstallWithPath (MakePath (NULL, Node, sizeof (Node)), &gEfiFirmwareVolume2ProtocolGuid, &V->Fv);
  V->Fv.ParentHandle = V->Handle;
  mVolumeCount++;
  return V->Handle;
}

VOID
HostEmuFvAddFile (EFI_HANDLE Volume, CONST EFI_GUID *Name, CONST VOID *Data, UINTN Size)
{
  for (UINTN I = 0; I < mVolumeCount; I++) {
    VOLUME *V = &mVolumes[I];
    if ((V->Handle == Volume) && (V->FileCount < FILES_MAX) && ((V->Files[V->FileCount].Data = malloc (Size)) != NULL)) {
      memcpy (V->Files[V->FileCount].Data, Data, Size);
      V->Files[V->FileCount].Name = *Name;
      V->Files[V->FileCount].Size = Size;
      V->FileCount++;
    }
  }
}

BOOLEAN
HostEmuFvFileOfPath (CONST EFI_DEVICE_PATH_PROTOCOL *Path, CONST VOID **Data, UINTN *Size)
{
  EFI_DEVICE_PATH_PROTOCOL       *Remaining = (EFI_DEVICE_PATH_PROTOCOL *)Path;
  EFI_HANDLE                     Handle;
  EFI_FIRMWARE_VOLUME2_PROTOCOL  *Fv;

  if (EFI_ERROR (gBS->LocateDevicePath (&gEfiFirmwareVolume2ProtocolGuid, &Remaining, &Handle)) ||
      EFI_ERROR (gBS->HandleProtocol (Handle, &gEfiFirmwareVolume2ProtocolGuid, (VOID **)&Fv)) ||
      (DevicePathType (Remaining) != MEDIA_DEVICE_PATH) || (DevicePathSubType (Remaining) != MEDIA_PIWG_FW_FILE_DP))
  {
    return FALSE;
  }

  return FindFile (VolumeOf (Fv), &((MEDIA_FW_VOL_FILEPATH_DEVICE_PATH *)Remaining)->FvFileName, Data, Size);
}

// ---- NVMe and other block devices -------------------------------------------------------
STATIC EFI_BLOCK_IO_PROTOCOL  mBlockIo = { 0x00010000, NULL, NULL, NULL, NULL, NULL };
STATIC UINT8                  mSystemPartition;   // the protocol carries no interface of its own

STATIC EFI_STATUS EFIAPI
NvmeGetNamespace (EFI_NVM_EXPRESS_PASS_THRU_PROTOCOL *This, EFI_DEVICE_PATH_PROTOCOL *DevicePath, UINT32 *NamespaceId)
{
  (VOID)This;
  if ((DevicePath == NULL) || (NamespaceId == NULL)) {
    return EFI_INVALID_PARAMETER;
  }

  if ((DevicePathType (DevicePath) != MESSAGING_DEVICE_PATH) || (DevicePathSubType (DevicePath) != MSG_NVME_NAMESPACE_DP)) {
    return EFI_UNSUPPORTED;
  }

  *NamespaceId = ((NVME_NAMESPACE_DEVICE_PATH *)DevicePath)->NamespaceId;
  return EFI_SUCCESS;
}

STATIC EFI_NVM_EXPRESS_PASS_THRU_PROTOCOL  mNvmePassThru = { NULL, NULL, NULL, NULL, NvmeGetNamespace };

STATIC EFI_HANDLE
AddSystemPartition (CONST EFI_DEVICE_PATH_PROTOCOL *Disk)
{
  UINT8 HardDrive[42] = { MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP };
  HardDrive[4] = 1;                           // partition 1
  HardDrive[40] = 0x02;                       // GPT
  HardDrive[41] = 0x02;
  EFI_HANDLE Handle = InstallWithPath (MakePath (Disk, HardDrive, sizeof (HardDrive)), &gEfiBlockIoProtocolGuid, &mBlockIo);
  if (Handle != NULL) {
    gBS->InstallProtocolInterface (&Handle, &gEfiPartTypeSystemPartGuid, EFI_NATIVE_INTERFACE, &mSystemPartition);
  }

  return Handle;
}

EFI_HANDLE
HostEmuAddNvmeController (UINT8 Bus)
{
  // The root bridge's vendor node with the bus, then the PCI node.
  UINT8 Vendor[6] = { HARDWARE_DEVICE_PATH, HW_VENDOR_DP, 0, 0, Bus, 0 };
  PCI_DEVICE_PATH Pci = { { HARDWARE_DEVICE_PATH, HW_PCI_DP, { 6, 0 } }, 0, 0 };
  EFI_DEVICE_PATH_PROTOCOL *Path = MakePath (NULL, Vendor, sizeof (Vendor));
  return InstallWithPath (MakePath (Path, &Pci, sizeof (Pci)), &gEfiNvmExpressPassThruProtocolGuid, &mNvmePassThru);
}

EFI_HANDLE
HostEmuAddNvmeNamespace (EFI_HANDLE Controller, UINT32 NamespaceId, BOOLEAN SystemPartition)
{
  NVME_NAMESPACE_DEVICE_PATH Node = { { MESSAGING_DEVICE_PATH, MSG_NVME_NAMESPACE_DP, { 16, 0 } }, NamespaceId, 0 };
  EFI_DEVICE_PATH_PROTOCOL *Path = MakePath (DevicePathFromHandle (Controller), &Node, sizeof (Node));
  EFI_HANDLE Namespace = InstallWithPath (Path, &gEfiBlockIoProtocolGuid, &mBlockIo);
  return (SystemPartition && (Namespace != NULL)) ? AddSystemPartition (Path) : Namespace;
}

EFI_HANDLE
HostEmuAddOtherSystemPartition (VOID)
{
  // A disk behind a vendor node of its own (no NVMe pass-through on the path).
  UINT8 Vendor[6] = { HARDWARE_DEVICE_PATH, HW_VENDOR_DP, 0, 0, 0xEE, 0 };
  EFI_DEVICE_PATH_PROTOCOL *Path = MakePath (NULL, Vendor, sizeof (Vendor));
  return (InstallWithPath (Path, &gEfiBlockIoProtocolGuid, &mBlockIo) != NULL) ? AddSystemPartition (Path) : NULL;
}

// ---- network interfaces and the interconnect --------------------------------------------
STATIC EFI_NETWORK_INTERFACE_IDENTIFIER_PROTOCOL  mNii = { 0x00010000, 0, 0, 0, { 'U', 'N', 'D', 'I' }, 1, 3, 1, FALSE, 0 };

EFI_HANDLE
HostEmuAddNetworkInterface (UINT8 Bus, UINT8 Device, UINT8 Function, BOOLEAN MacNode)
{
  EFI_HANDLE Pci = HostEmuPciInstallPciIo (Bus, Device, Function);
  if (Pci == NULL) {
    return NULL;
  }

  MAC_ADDR_DEVICE_PATH Mac;
  memset (&Mac, 0, sizeof (Mac));
  Mac.Header.Type    = MESSAGING_DEVICE_PATH;
  Mac.Header.SubType = MSG_MAC_ADDR_DP;
  UINT8 MacAddress[6] = { 0x02, 0x51, 0x4B, Bus, Device, Function };
  memcpy (Mac.MacAddress, MacAddress, sizeof (MacAddress));
  Mac.IfType = 1;
  UINT8 Vendor[6] = { HARDWARE_DEVICE_PATH, HW_VENDOR_DP, 0, 0, 0x4E, 0 };
  EFI_DEVICE_PATH_PROTOCOL *Path = MacNode ? MakePath (DevicePathFromHandle (Pci), &Mac, sizeof (Mac))
                                           : MakePath (DevicePathFromHandle (Pci), Vendor, sizeof (Vendor));
  return InstallWithPath (Path, &gEfiNetworkInterfaceIdentifierProtocolGuid_31, &mNii);
}

STATIC EFI_STATUS  mRouteStatus;
STATIC UINT64      mRouteResult;
STATIC UINTN       mRouteChecks;

STATIC EFI_STATUS EFIAPI
RouteCheck (RILO_IO_PROTOCOL *This, UINT64 *Result)
{
  (VOID)This;
  mRouteChecks++;
  if (Result != NULL) {
    *Result = mRouteResult;
  }

  return mRouteStatus;
}

STATIC RILO_IO_PROTOCOL  mRiloIo = { RouteCheck };

EFI_HANDLE
HostEmuAddInterconnect (EFI_STATUS RouteStatus, UINT64 RouteResult)
{
  UINT8 Vendor[6] = { HARDWARE_DEVICE_PATH, HW_VENDOR_DP, 0, 0, 0x52, 0 };
  mRouteStatus = RouteStatus;
  mRouteResult = RouteResult;
  return InstallWithPath (MakePath (NULL, Vendor, sizeof (Vendor)), &gRiloIoProtocolGuid, &mRiloIo);
}

UINTN HostEmuRouteCheckCount (VOID) { return mRouteChecks; }

// ---- the BDS library's loader -------------------------------------------------------------
typedef struct {
  EFI_HANDLE  Handle;
  CHAR16      Path[64];         ///< empty: the boot file of a network boot
  VOID        *Data;
  UINTN       Size;
  EFI_STATUS  Results[RESULTS_MAX];
  UINTN       ResultCount;
  UINTN       Attempts;
} LOAD_DEVICE;
STATIC LOAD_DEVICE  mDevices[DEVICES_MAX];

STATIC LOAD_DEVICE *
DeviceOf (EFI_HANDLE Handle, BOOLEAN Create)
{
  for (UINTN I = 0; I < DEVICES_MAX; I++) {
    if ((mDevices[I].Handle == Handle) && (Handle != NULL)) {
      return &mDevices[I];
    }
  }

  for (UINTN I = 0; Create && (I < DEVICES_MAX); I++) {
    if (mDevices[I].Handle == NULL) {
      memset (&mDevices[I], 0, sizeof (mDevices[I]));
      mDevices[I].Handle = Handle;
      return &mDevices[I];
    }
  }

  return NULL;
}

VOID
HostEmuSetDeviceFile (EFI_HANDLE Device, CONST CHAR16 *Path, CONST VOID *Data, UINTN Size)
{
  LOAD_DEVICE *D = DeviceOf (Device, TRUE);
  if (D == NULL) {
    return;
  }

  free (D->Data);
  D->Data = malloc (Size ? Size : 1);
  D->Size = (D->Data != NULL) ? Size : 0;
  if (D->Data != NULL) {
    memcpy (D->Data, Data, Size);
  }

  memset (D->Path, 0, sizeof (D->Path));
  for (UINTN I = 0; (Path != NULL) && (Path[I] != 0) && (I + 1 < ARRAY_SIZE (D->Path)); I++) {
    D->Path[I] = Path[I];
  }
}

VOID
HostEmuSetLoadResults (EFI_HANDLE Device, CONST EFI_STATUS *Results, UINTN Count)
{
  LOAD_DEVICE *D = DeviceOf (Device, TRUE);
  if (D != NULL) {
    D->ResultCount = MIN (Count, (UINTN)RESULTS_MAX);
    memcpy (D->Results, Results, D->ResultCount * sizeof (*Results));
  }
}

UINTN
HostEmuLoadAttempts (EFI_HANDLE Device)
{
  LOAD_DEVICE *D = DeviceOf (Device, FALSE);
  return (D != NULL) ? D->Attempts : 0;
}

/// The file name of a path's file node (NULL: the path has none).
STATIC CONST CHAR16 *
FileNameOf (CONST EFI_DEVICE_PATH_PROTOCOL *Node)
{
  for (; !IsDevicePathEnd (Node) && (DevicePathNodeLength (Node) >= 4); Node = NextDevicePathNode (Node)) {
    if ((DevicePathType (Node) == MEDIA_DEVICE_PATH) && (DevicePathSubType (Node) == MEDIA_FILEPATH_DP)) {
      return ((CONST FILEPATH_DEVICE_PATH *)Node)->PathName;
    }
  }

  return NULL;
}

EFI_STATUS EFIAPI
BdsLoadImage (IN EFI_DEVICE_PATH *DevicePath, IN EFI_ALLOCATE_TYPE Type, IN OUT EFI_PHYSICAL_ADDRESS *Image, OUT UINTN *FileSize)
{
  LOAD_DEVICE  *Found = NULL;
  UINTN        Best = 0, Want = GetDevicePathSize (DevicePath);
  EFI_STATUS   Status;

  if ((Want == 0) || (Image == NULL) || (FileSize == NULL)) {
    return EFI_INVALID_PARAMETER;
  }

  // The device whose path is the longest prefix of the one asked for.
  for (UINTN I = 0; I < DEVICES_MAX; I++) {
    EFI_DEVICE_PATH_PROTOCOL *Path = (mDevices[I].Handle != NULL) ? DevicePathFromHandle (mDevices[I].Handle) : NULL;
    UINTN Size = (Path != NULL) ? GetDevicePathSize (Path) - 4 : 0;
    if ((Path != NULL) && (Size <= Want - 4) && (memcmp (Path, DevicePath, Size) == 0) && (Size >= Best)) {
      Found = &mDevices[I];
      Best  = Size;
    }
  }

  if (Found == NULL) {
    HostEmuBootLogAdd ("BdsLoadImage - %r", EFI_NOT_FOUND);
    return EFI_NOT_FOUND;
  }

  CONST CHAR16 *Name = FileNameOf (DevicePath);
  BOOLEAN      HaveFile = (Found->Data != NULL) &&
                          ((Found->Path[0] == 0) ? (Name == NULL) : ((Name != NULL) && (StrCmp (Name, Found->Path) == 0)));
  if (Found->ResultCount > 0) {
    Status = Found->Results[MIN (Found->Attempts, Found->ResultCount - 1)];
    if ((Status == EFI_SUCCESS) && !HaveFile) {
      Status = EFI_NOT_FOUND;
    }
  } else {
    Status = HaveFile ? EFI_SUCCESS : EFI_NOT_FOUND;
  }

  Found->Attempts++;
  if (Status == EFI_SUCCESS) {
    Status = gBS->AllocatePages (Type, EfiBootServicesCode, EFI_SIZE_TO_PAGES (Found->Size), Image);
    if (!EFI_ERROR (Status)) {
      memcpy ((VOID *)(UINTN)*Image, Found->Data, Found->Size);
      *FileSize = Found->Size;
    }
  }

  HostEmuBootLogAdd ("BdsLoadImage #%lu %r", (UINT64)HostEmuHandleNumber (Found->Handle), Status);
  return Status;
}

VOID
HostEmuBootDevicesReset (VOID)
{
  for (UINTN I = 0; I < mPathCount; I++) {
    free (mPaths[I]);
  }

  mPathCount = 0;
  for (UINTN I = 0; I < mVolumeCount; I++) {
    for (UINTN F = 0; F < mVolumes[I].FileCount; F++) {
      free (mVolumes[I].Files[F].Data);
    }
  }

  mVolumeCount = 0;
  for (UINTN I = 0; I < DEVICES_MAX; I++) {
    free (mDevices[I].Data);
  }

  memset (mDevices, 0, sizeof (mDevices));
  mRouteChecks = 0;
}
