/** @file
  Non-volatile variable store of the node in the shared SRAM window, served
  through the firmware volume block protocol.
**/
#pragma once

#include <PiDxe.h>
#include <Pi/PiFirmwareVolume.h>
#include <Protocol/FirmwareVolumeBlock.h>

#ifndef QZKP_SRAM_BASE
#define QZKP_SRAM_BASE         0x11000000
#endif
#define NV_STORAGE_BASE        (QZKP_SRAM_BASE + 0x40000)   // in the SRAM window
#define NV_STORAGE_BLOCK_SIZE  0x10000
#define NV_STORAGE_NUM_BLOCKS  3
#define NV_STORAGE_SIZE        (NV_STORAGE_BLOCK_SIZE * NV_STORAGE_NUM_BLOCKS)
#define NV_STORAGE_ATTRIBUTES  0x00000E36   // read/write enabled and status, sticky write, memory mapped, erase polarity 1
#define NV_STORAGE_FV_HEADER_LENGTH  72
#define NV_STORAGE_ERASED_BYTE       0xFF   // erase polarity 1: erased bits read as 1
#define NV_STORAGE_ACS_RANGE_BASE    0x04000000
#define NV_STORAGE_ACS_RANGE_SIZE    0x0C000000

extern UINTN                                 mNvStorageBase;
extern UINTN                                 mNvStorageBlockSize;
extern UINTN                                 mNvStorageNumBlocks;
extern EFI_FIRMWARE_VOLUME_BLOCK2_PROTOCOL   mNvStorageFvbProtocol;
/// One block in the erased state, made at initialisation: the erase service
/// runs after ExitBootServices too, when no pool can be allocated.
extern UINT8                                 *mNvStorageEraseBuffer;

EFI_STATUS EFIAPI QzkpQuorvaNvStorageSetupDxeInitialise (IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
EFI_STATUS EFIAPI ValidateVariableFvHeader (IN UINTN Base, IN UINTN BlockSize, IN UINTN NumBlocks);
EFI_STATUS EFIAPI SetupVariableFvHeader (IN UINTN Base, IN UINTN BlockSize, IN UINTN NumBlocks);

EFI_STATUS EFIAPI FwVolBlockGetAttributes (IN CONST EFI_FIRMWARE_VOLUME_BLOCK2_PROTOCOL *This, OUT EFI_FVB_ATTRIBUTES_2 *Attributes);
EFI_STATUS EFIAPI FwVolBlockSetAttributes (IN CONST EFI_FIRMWARE_VOLUME_BLOCK2_PROTOCOL *This, IN OUT EFI_FVB_ATTRIBUTES_2 *Attributes);
EFI_STATUS EFIAPI FwVolBlockGetPhysicalAddress (IN CONST EFI_FIRMWARE_VOLUME_BLOCK2_PROTOCOL *This, OUT EFI_PHYSICAL_ADDRESS *Address);
EFI_STATUS EFIAPI FwVolBlockGetBlockSize (IN CONST EFI_FIRMWARE_VOLUME_BLOCK2_PROTOCOL *This, IN EFI_LBA Lba, OUT UINTN *BlockSize, OUT UINTN *NumberOfBlocks);
EFI_STATUS EFIAPI FwVolBlockReadBlock (IN CONST EFI_FIRMWARE_VOLUME_BLOCK2_PROTOCOL *This, IN EFI_LBA Lba, IN UINTN Offset, IN OUT UINTN *NumBytes, OUT UINT8 *Buffer);
EFI_STATUS EFIAPI FwVolBlockWriteBlock (IN CONST EFI_FIRMWARE_VOLUME_BLOCK2_PROTOCOL *This, IN EFI_LBA Lba, IN UINTN Offset, IN OUT UINTN *NumBytes, IN UINT8 *Buffer);
EFI_STATUS EFIAPI FwVolBlockEraseBlock (IN CONST EFI_FIRMWARE_VOLUME_BLOCK2_PROTOCOL *This, ...);
