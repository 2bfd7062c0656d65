/** @file
  Firmware volume 2 protocol (file reading).
**/
#pragma once
#include <Uefi.h>

typedef struct _EFI_FIRMWARE_VOLUME2_PROTOCOL EFI_FIRMWARE_VOLUME2_PROTOCOL;
typedef UINT8   EFI_FV_FILETYPE;
typedef UINT32  EFI_FV_FILE_ATTRIBUTES;

typedef EFI_STATUS (EFIAPI *EFI_FV_READ_FILE)(IN CONST EFI_FIRMWARE_VOLUME2_PROTOCOL *This, IN CONST EFI_GUID *NameGuid,
  IN OUT VOID **Buffer, IN OUT UINTN *BufferSize, OUT EFI_FV_FILETYPE *FoundType,
  OUT EFI_FV_FILE_ATTRIBUTES *FileAttributes, OUT UINT32 *AuthenticationStatus);

struct _EFI_FIRMWARE_VOLUME2_PROTOCOL {
  VOID              *GetVolumeAttributes;
  VOID              *SetVolumeAttributes;
  EFI_FV_READ_FILE  ReadFile;
  VOID              *ReadSection;
  VOID              *WriteFile;
  VOID              *GetNextFile;
  UINT32            KeySize;
  EFI_HANDLE        ParentHandle;
  VOID              *GetInfo;
  VOID              *SetInfo;
};

extern EFI_GUID  gEfiFirmwareVolume2ProtocolGuid;
