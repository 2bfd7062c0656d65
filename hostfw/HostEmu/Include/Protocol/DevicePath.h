#pragma once
#include <Uefi.h>

#define HARDWARE_DEVICE_PATH               0x01
#define HW_PCI_DP                          0x01
#define HW_MEMMAP_DP                       0x03
#define HW_VENDOR_DP                       0x04
#define ACPI_DEVICE_PATH                   0x02
#define MESSAGING_DEVICE_PATH              0x03
#define MSG_MAC_ADDR_DP                    0x0B
#define MSG_NVME_NAMESPACE_DP              0x17
#define MEDIA_DEVICE_PATH                  0x04
#define MEDIA_HARDDRIVE_DP                 0x01
#define MEDIA_FILEPATH_DP                  0x04
#define MEDIA_PIWG_FW_FILE_DP              0x06
#define END_DEVICE_PATH_TYPE               0x7F
#define END_ENTIRE_DEVICE_PATH_SUBTYPE     0xFF

struct _EFI_DEVICE_PATH_PROTOCOL {
  UINT8  Type;
  UINT8  SubType;
  UINT8  Length[2];
};
typedef EFI_DEVICE_PATH_PROTOCOL  EFI_DEVICE_PATH;

#pragma pack(push, 1)
typedef struct {
  EFI_DEVICE_PATH_PROTOCOL  Header;
  UINT8                     Function;
  UINT8                     Device;
} PCI_DEVICE_PATH;

typedef struct {
  EFI_DEVICE_PATH_PROTOCOL  Header;
  UINT8                     MacAddress[32];
  UINT8                     IfType;
} MAC_ADDR_DEVICE_PATH;

typedef struct {
  EFI_DEVICE_PATH_PROTOCOL  Header;
  UINT32                    NamespaceId;
  UINT64                    NamespaceUuid;
} NVME_NAMESPACE_DEVICE_PATH;

typedef struct {
  EFI_DEVICE_PATH_PROTOCOL  Header;
  EFI_GUID                  FvFileName;
} MEDIA_FW_VOL_FILEPATH_DEVICE_PATH;

typedef struct {
  EFI_DEVICE_PATH_PROTOCOL  Header;
  CHAR16                    PathName[1];
} FILEPATH_DEVICE_PATH;
#pragma pack(pop)

STATIC_ASSERT (sizeof (MAC_ADDR_DEVICE_PATH) == 37, "MAC node");
STATIC_ASSERT (sizeof (NVME_NAMESPACE_DEVICE_PATH) == 16, "NVMe namespace node");
STATIC_ASSERT (sizeof (MEDIA_FW_VOL_FILEPATH_DEVICE_PATH) == 20, "firmware file node");

extern EFI_GUID  gEfiDevicePathProtocolGuid;
