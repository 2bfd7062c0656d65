/** @file
  Device path library class.
**/
#pragma once
#include <Protocol/DevicePath.h>

UINT8   EFIAPI DevicePathType (IN CONST VOID *Node);
UINT8   EFIAPI DevicePathSubType (IN CONST VOID *Node);
UINTN   EFIAPI DevicePathNodeLength (IN CONST VOID *Node);
// Steps by the length stored in the node, so a node with length zero would keep a walk in place
// forever.
EFI_DEVICE_PATH_PROTOCOL * EFIAPI NextDevicePathNode (IN CONST VOID *Node);
// True only for the end of the entire path, not for the end of one instance.
BOOLEAN EFIAPI IsDevicePathEnd (IN CONST VOID *Node);
VOID    EFIAPI SetDevicePathEndNode (OUT VOID *Node);
// Counts bytes including the end node.
UINTN   EFIAPI GetDevicePathSize (IN CONST EFI_DEVICE_PATH_PROTOCOL *DevicePath);
// The copy comes from pool and the caller frees it.
EFI_DEVICE_PATH_PROTOCOL * EFIAPI DuplicateDevicePath (IN CONST EFI_DEVICE_PATH_PROTOCOL *DevicePath);
// Builds a new path from pool; both inputs stay unchanged.
EFI_DEVICE_PATH_PROTOCOL * EFIAPI AppendDevicePathNode (IN CONST EFI_DEVICE_PATH_PROTOCOL *DevicePath OPTIONAL,
                                                        IN CONST EFI_DEVICE_PATH_PROTOCOL *DevicePathNode OPTIONAL);
// Returns the handle's installed path, not a copy, so it must not be freed.
EFI_DEVICE_PATH_PROTOCOL * EFIAPI DevicePathFromHandle (IN EFI_HANDLE Handle);
/// A file path node for FileName appended to the device path of Device.
EFI_DEVICE_PATH_PROTOCOL * EFIAPI FileDevicePath (IN EFI_HANDLE Device OPTIONAL, IN CONST CHAR16 *FileName);
VOID    EFIAPI EfiInitializeFwVolDevicepathNode (IN OUT MEDIA_FW_VOL_FILEPATH_DEVICE_PATH *FvDevicePathNode,
                                                 IN CONST EFI_GUID *NameGuid);
