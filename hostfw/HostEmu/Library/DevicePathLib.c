/** @file
  Device path library of the host layer.
**/
#include "../HostEmuInternal.h"
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DevicePathLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>

UINT8 EFIAPI DevicePathType (IN CONST VOID *Node) { return ((CONST EFI_DEVICE_PATH_PROTOCOL *)Node)->Type; }
UINT8 EFIAPI DevicePathSubType (IN CONST VOID *Node) { return ((CONST EFI_DEVICE_PATH_PROTOCOL *)Node)->SubType; }

UINTN EFIAPI
DevicePathNodeLength (IN CONST VOID *Node)
{
  CONST EFI_DEVICE_PATH_PROTOCOL *N = Node;
  return (UINTN)N->Length[0] | ((UINTN)N->Length[1] << 8);
}

EFI_DEVICE_PATH_PROTOCOL * EFIAPI
NextDevicePathNode (IN CONST VOID *Node)
{
  return (EFI_DEVICE_PATH_PROTOCOL *)((CONST UINT8 *)Node + DevicePathNodeLength (Node));
}

BOOLEAN EFIAPI
IsDevicePathEnd (IN CONST VOID *Node)
{
  return (DevicePathType (Node) == END_DEVICE_PATH_TYPE) && (DevicePathSubType (Node) == END_ENTIRE_DEVICE_PATH_SUBTYPE);
}

VOID EFIAPI
SetDevicePathEndNode (OUT VOID *Node)
{
  EFI_DEVICE_PATH_PROTOCOL *N = Node;
  N->Type      = END_DEVICE_PATH_TYPE;
  N->SubType   = END_ENTIRE_DEVICE_PATH_SUBTYPE;
  N->Length[0] = 4;
  N->Length[1] = 0;
}

UINTN EFIAPI
GetDevicePathSize (IN CONST EFI_DEVICE_PATH_PROTOCOL *DevicePath)
{
  CONST EFI_DEVICE_PATH_PROTOCOL *N = DevicePath;

  if (DevicePath == NULL) {
    return 0;
  }

  while (!IsDevicePathEnd (N)) {
    if (DevicePathNodeLength (N) < 4) {
      return 0;     // malformed
    }

    N = NextDevicePathNode (N);
  }

  return (UINTN)((CONST UINT8 *)N - (CONST UINT8 *)DevicePath) + 4;
}

EFI_DEVICE_PATH_PROTOCOL * EFIAPI
DuplicateDevicePath (IN CONST EFI_DEVICE_PATH_PROTOCOL *DevicePath)
{
  UINTN Size = GetDevicePathSize (DevicePath);
  return (Size == 0) ? NULL : AllocateCopyPool (Size, DevicePath);
}

EFI_DEVICE_PATH_PROTOCOL * EFIAPI
AppendDevicePathNode (IN CONST EFI_DEVICE_PATH_PROTOCOL *DevicePath OPTIONAL,
                      IN CONST EFI_DEVICE_PATH_PROTOCOL *DevicePathNode OPTIONAL)
{
  UINTN  PathSize = (DevicePath != NULL) ? GetDevicePathSize (DevicePath) : 4;
  UINTN  NodeSize = (DevicePathNode != NULL) ? DevicePathNodeLength (DevicePathNode) : 0;
  UINT8  *New;

  if (PathSize == 0) {
    return NULL;
  }

  New = AllocatePool (PathSize + NodeSize);
  if (New == NULL) {
    return NULL;
  }

  if (DevicePath != NULL) {
    CopyMem (New, DevicePath, PathSize - 4);
  }

  if (NodeSize != 0) {
    CopyMem (New + PathSize - 4, DevicePathNode, NodeSize);
  }

  SetDevicePathEndNode (New + PathSize - 4 + NodeSize);
  return (EFI_DEVICE_PATH_PROTOCOL *)New;
}

EFI_DEVICE_PATH_PROTOCOL * EFIAPI
DevicePathFromHandle (IN EFI_HANDLE Handle)
{
  EFI_DEVICE_PATH_PROTOCOL *Path = NULL;
  if (EFI_ERROR (gBS->HandleProtocol (Handle, &gEfiDevicePathProtocolGuid, (VOID **)&Path))) {
    return NULL;
  }

  return Path;
}

EFI_DEVICE_PATH_PROTOCOL * EFIAPI
FileDevicePath (IN EFI_HANDLE Device OPTIONAL, IN CONST CHAR16 *FileName)
{
  UINTN                     Size = StrSize (FileName);
  FILEPATH_DEVICE_PATH      *Node;
  EFI_DEVICE_PATH_PROTOCOL  *Path;

  Node = AllocateZeroPool (4 + Size);
  if (Node == NULL) {
    return NULL;
  }

  Node->Header.Type      = MEDIA_DEVICE_PATH;
  Node->Header.SubType   = MEDIA_FILEPATH_DP;
  Node->Header.Length[0] = (UINT8)(4 + Size);
  Node->Header.Length[1] = (UINT8)((4 + Size) >> 8);
  CopyMem (Node->PathName, FileName, Size);
  Path = AppendDevicePathNode ((Device != NULL) ? DevicePathFromHandle (Device) : NULL, &Node->Header);
  FreePool (Node);
  return Path;
}

VOID EFIAPI
EfiInitializeFwVolDevicepathNode (IN OUT MEDIA_FW_VOL_FILEPATH_DEVICE_PATH *FvDevicePathNode, IN CONST EFI_GUID *NameGuid)
{
  FvDevicePathNode->Header.Type      = MEDIA_DEVICE_PATH;
  FvDevicePathNode->Header.SubType   = MEDIA_PIWG_FW_FILE_DP;
  FvDevicePathNode->Header.Length[0] = (UINT8)sizeof (*FvDevicePathNode);
  FvDevicePathNode->Header.Length[1] = 0;
  CopyGuid (&FvDevicePathNode->FvFileName, NameGuid);
}
