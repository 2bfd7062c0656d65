/** @file
  Firmware volume header and the variable store header that follows it.
**/
#pragma once
#include <PiDxe.h>

#define EFI_FVH_SIGNATURE  SIGNATURE_32 ('_', 'F', 'V', 'H')
#define EFI_FVH_REVISION   0x02

/* One run of NumBlocks equal blocks of Length bytes each; the runs together cover the volume. */
typedef struct {
  UINT32  NumBlocks;
  UINT32  Length;
} EFI_FV_BLOCK_MAP_ENTRY;

typedef struct {
  UINT8                   ZeroVector[16];
  EFI_GUID                FileSystemGuid;
  UINT64                  FvLength;
  UINT32                  Signature;
  UINT32                  Attributes;
  /* Counts the whole block map with its terminator: one run gives 56 + 2 * 8 = 72, not the
     structure's 64. */
  UINT16                  HeaderLength;
  /* Chosen so that the 16-bit words of the header sum to zero; recompute it after changing any
     header field. */
  UINT16                  Checksum;
  UINT16                  ExtHeaderOffset;
  UINT8                   Reserved[1];
  UINT8                   Revision;
  /* Variable in length: further runs may follow, and an entry with both fields zero ends the list. */
  EFI_FV_BLOCK_MAP_ENTRY  BlockMap[1];
} EFI_FIRMWARE_VOLUME_HEADER;
STATIC_ASSERT (sizeof (EFI_FIRMWARE_VOLUME_HEADER) == 64, "volume header without terminator");
STATIC_ASSERT (OFFSET_OF (EFI_FIRMWARE_VOLUME_HEADER, FvLength) == 32, "FvLength");
STATIC_ASSERT (OFFSET_OF (EFI_FIRMWARE_VOLUME_HEADER, Signature) == 40, "Signature");
STATIC_ASSERT (OFFSET_OF (EFI_FIRMWARE_VOLUME_HEADER, Checksum) == 50, "Checksum");
STATIC_ASSERT (OFFSET_OF (EFI_FIRMWARE_VOLUME_HEADER, Revision) == 55, "Revision");
STATIC_ASSERT (OFFSET_OF (EFI_FIRMWARE_VOLUME_HEADER, BlockMap) == 56, "BlockMap");

#define VARIABLE_STORE_FORMATTED  0x5A
#define VARIABLE_STORE_HEALTHY    0xFE

typedef struct {
  EFI_GUID  Signature;
  /* Size of the whole store in bytes, this header included. */
  UINT32    Size;
  UINT8     Format;
  UINT8     State;
  UINT16    Reserved;
  UINT32    Reserved1;
} VARIABLE_STORE_HEADER;
STATIC_ASSERT (sizeof (VARIABLE_STORE_HEADER) == 28, "variable store header");
