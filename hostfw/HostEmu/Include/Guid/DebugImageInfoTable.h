/** @file
  Debug image info table: the loaded images by address, for debuggers and
  exception dumps.
**/
#pragma once
#include <Uefi.h>
#include <Protocol/LoadedImage.h>

#define EFI_DEBUG_IMAGE_INFO_TYPE_NORMAL  0x01

typedef struct {
  UINT32                     ImageInfoType;
  EFI_LOADED_IMAGE_PROTOCOL  *LoadedImageProtocolInstance;
  EFI_HANDLE                 ImageHandle;
} EFI_DEBUG_IMAGE_INFO_NORMAL;

typedef union {
  UINT32                       *ImageInfoType;
  EFI_DEBUG_IMAGE_INFO_NORMAL  *NormalImage;
} EFI_DEBUG_IMAGE_INFO;

typedef struct {
  volatile UINT32       UpdateStatus;
  UINT32                TableSize;
  EFI_DEBUG_IMAGE_INFO  *EfiDebugImageInfoTable;
} EFI_DEBUG_IMAGE_INFO_TABLE_HEADER;

extern EFI_GUID  gEfiDebugImageInfoTableGuid;
