/** @file
  Platform-initialisation types used by DXE modules: status codes, HOBs and
  the global coherency domain.
**/
#pragma once

#include <Uefi.h>

typedef UINT32  EFI_STATUS_CODE_TYPE;
typedef UINT32  EFI_STATUS_CODE_VALUE;

#define EFI_STATUS_CODE_TYPE_MASK      0x000000FF
#define EFI_STATUS_CODE_SEVERITY_MASK  0xFF000000
#define EFI_PROGRESS_CODE              0x00000001
#define EFI_ERROR_CODE                 0x00000002
#define EFI_DEBUG_CODE                 0x00000003
#define EFI_ERROR_MINOR                0x40000000
#define EFI_ERROR_MAJOR                0x80000000
#define EFI_ERROR_UNRECOVERED          0x90000000

#define EFI_SOFTWARE_DXE_BS_DRIVER     0x03050000

/// Header of the extended data of a status code.
typedef struct {
  UINT16    HeaderSize;
  UINT16    Size;
  EFI_GUID  Type;
} EFI_STATUS_CODE_DATA;
STATIC_ASSERT (sizeof (EFI_STATUS_CODE_DATA) == 20, "status code data header");

typedef enum {
  EfiStringAscii,
  EfiStringUnicode,
  EfiStringToken
} EFI_STRING_TYPE;

typedef union {
  CHAR8   *Ascii;
  CHAR16  *Unicode;
} EFI_STATUS_CODE_STRING;

typedef struct {
  EFI_STATUS_CODE_DATA    DataHeader;
  EFI_STRING_TYPE         StringType;
  EFI_STATUS_CODE_STRING  String;
} EFI_STATUS_CODE_STRING_DATA;
STATIC_ASSERT (OFFSET_OF (EFI_STATUS_CODE_STRING_DATA, String) == 24, "string pointer at 24");

// Hand-off blocks.
#define EFI_HOB_TYPE_GUID_EXTENSION  0x0004
#define EFI_HOB_TYPE_END_OF_HOB_LIST 0xFFFF

typedef struct {
  UINT16  HobType;
  UINT16  HobLength;
  UINT32  Reserved;
} EFI_HOB_GENERIC_HEADER;

typedef struct {
  EFI_HOB_GENERIC_HEADER  Header;
  EFI_GUID                Name;
} EFI_HOB_GUID_TYPE;
STATIC_ASSERT (sizeof (EFI_HOB_GUID_TYPE) == 24, "GUID HOB header");

// Global coherency domain.
typedef enum {
  EfiGcdMemoryTypeNonExistent,
  EfiGcdMemoryTypeReserved,
  EfiGcdMemoryTypeSystemMemory,
  EfiGcdMemoryTypeMemoryMappedIo
} EFI_GCD_MEMORY_TYPE;

typedef struct {
  EFI_PHYSICAL_ADDRESS  BaseAddress;
  UINT64                Length;
  UINT64                Capabilities;
  UINT64                Attributes;
  EFI_GCD_MEMORY_TYPE   GcdMemoryType;
  EFI_HANDLE            ImageHandle;
  EFI_HANDLE            DeviceHandle;
} EFI_GCD_MEMORY_SPACE_DESCRIPTOR;

typedef struct {
  EFI_TABLE_HEADER  Hdr;
  EFI_STATUS (EFIAPI *GetMemorySpaceDescriptor)(EFI_PHYSICAL_ADDRESS BaseAddress, EFI_GCD_MEMORY_SPACE_DESCRIPTOR *Descriptor);
  EFI_STATUS (EFIAPI *GetMemorySpaceMap)(UINTN *NumberOfDescriptors, EFI_GCD_MEMORY_SPACE_DESCRIPTOR **MemorySpaceMap);
  EFI_STATUS (EFIAPI *AddMemorySpace)(EFI_GCD_MEMORY_TYPE GcdMemoryType, EFI_PHYSICAL_ADDRESS BaseAddress, UINT64 Length, UINT64 Capabilities);
  EFI_STATUS (EFIAPI *SetMemorySpaceAttributes)(EFI_PHYSICAL_ADDRESS BaseAddress, UINT64 Length, UINT64 Attributes);
  EFI_STATUS (EFIAPI *Dispatch)(VOID);
} DXE_SERVICES;
