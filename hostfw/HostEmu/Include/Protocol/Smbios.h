/** @file
  SMBIOS protocol: adds records (formatted area and string-set) to the
  SMBIOS table and updates their strings.
**/
#pragma once
#include <Uefi.h>

typedef UINT16  EFI_SMBIOS_HANDLE;
typedef UINT8   EFI_SMBIOS_TYPE;
typedef UINTN   EFI_SMBIOS_STRING;

#define SMBIOS_HANDLE_PI_RESERVED  0xFFFE
#define SMBIOS_STRING_MAX_LENGTH   64

#pragma pack(1)
typedef struct {
  EFI_SMBIOS_TYPE    Type;
  UINT8              Length;
  EFI_SMBIOS_HANDLE  Handle;
} EFI_SMBIOS_TABLE_HEADER;
#pragma pack()

typedef struct _EFI_SMBIOS_PROTOCOL EFI_SMBIOS_PROTOCOL;

struct _EFI_SMBIOS_PROTOCOL {
  EFI_STATUS (EFIAPI *Add)(IN CONST EFI_SMBIOS_PROTOCOL *This, IN EFI_HANDLE ProducerHandle OPTIONAL,
                           IN OUT EFI_SMBIOS_HANDLE *SmbiosHandle, IN EFI_SMBIOS_TABLE_HEADER *Record);
  EFI_STATUS (EFIAPI *UpdateString)(IN CONST EFI_SMBIOS_PROTOCOL *This, IN EFI_SMBIOS_HANDLE *SmbiosHandle,
                                    IN UINTN *StringNumber, IN CHAR8 *String);
  VOID   *Remove;
  VOID   *GetNext;
  UINT8  MajorVersion;
  UINT8  MinorVersion;
};

extern EFI_GUID  gEfiSmbiosProtocolGuid;
extern EFI_GUID  gEfiSmbios3TableGuid;
