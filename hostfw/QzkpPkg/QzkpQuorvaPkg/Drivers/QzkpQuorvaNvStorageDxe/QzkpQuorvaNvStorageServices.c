/** @file
  Firmware volume block services over the SRAM store: three 64 KiB blocks,
  plain memory copies, erase to the erased state of polarity 1 (all ones).
  Runtime code: after the virtual address change the store base is the
  converted one.
**/
#include <PiDxe.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include "QzkpQuorvaNvStorage.h"

#define SERVICE_START()  DEBUG ((DEBUG_VERBOSE, "%a start \n", __func__))
#define SERVICE_END()    DEBUG ((DEBUG_VERBOSE, "%a end \n", __func__))

EFI_STATUS
EFIAPI
FwVolBlockGetAttributes (
  IN CONST EFI_FIRMWARE_VOLUME_BLOCK2_PROTOCOL  *This,
  OUT EFI_FVB_ATTRIBUTES_2                      *Attributes
  )
{
  EFI_STATUS  Status = EFI_INVALID_PARAMETER;

  (VOID)This;
  SERVICE_START ();
  if (Attributes != NULL) {
    *Attributes = NV_STORAGE_ATTRIBUTES;
    Status      = EFI_SUCCESS;
  }

  SERVICE_END ();
  return Status;
}

EFI_STATUS
EFIAPI
FwVolBlockSetAttributes (
  IN CONST EFI_FIRMWARE_VOLUME_BLOCK2_PROTOCOL  *This,
  IN OUT EFI_FVB_ATTRIBUTES_2                   *Attributes
  )
{
  (VOID)This;
  (VOID)Attributes;
  SERVICE_START ();
  SERVICE_END ();
  return EFI_UNSUPPORTED;
}

EFI_STATUS
EFIAPI
FwVolBlockGetPhysicalAddress (
  IN CONST EFI_FIRMWARE_VOLUME_BLOCK2_PROTOCOL  *This,
  OUT EFI_PHYSICAL_ADDRESS                      *Address
  )
{
  EFI_STATUS  Status = EFI_INVALID_PARAMETER;

  (VOID)This;
  SERVICE_START ();
  if (Address != NULL) {
    *Address = mNvStorageBase;
    Status   = EFI_SUCCESS;
  }

  SERVICE_END ();
  return Status;
}

EFI_STATUS
EFIAPI
FwVolBlockGetBlockSize (
  IN CONST EFI_FIRMWARE_VOLUME_BLOCK2_PROTOCOL  *This,
  IN EFI_LBA                                    Lba,
  OUT UINTN                                     *BlockSize,
  OUT UINTN                                     *NumberOfBlocks
  )
{
  EFI_STATUS  Status = EFI_INVALID_PARAMETER;

  (VOID)This;
  (VOID)Lba;
  SERVICE_START ();
  if ((BlockSize != NULL) && (NumberOfBlocks != NULL)) {
    *BlockSize      = mNvStorageBlockSize;
    *NumberOfBlocks = mNvStorageNumBlocks;
    Status          = EFI_SUCCESS;
  }

  SERVICE_END ();
  return Status;
}

/// Checks a block access and returns the bytes that fit in the block.
STATIC EFI_STATUS
CheckAccess (
  IN  EFI_LBA  Lba,
  IN  UINTN    Offset,
  IN  UINTN    *NumBytes,
  IN  VOID     *Buffer,
  OUT UINTN    *Count
  )
{
  if ((NumBytes == NULL) || ((Buffer == NULL) && (*NumBytes != 0))) {
    return EFI_INVALID_PARAMETER;
  }

  if ((Lba >= mNvStorageNumBlocks) || (Offset > mNvStorageBlockSize)) {
    *NumBytes = 0;
    return EFI_BAD_BUFFER_SIZE;
  }

  *Count = MIN (*NumBytes, mNvStorageBlockSize - Offset);
  return EFI_SUCCESS;
}

EFI_STATUS
EFIAPI
FwVolBlockReadBlock (
  IN CONST EFI_FIRMWARE_VOLUME_BLOCK2_PROTOCOL  *This,
  IN EFI_LBA                                    Lba,
  IN UINTN                                      Offset,
  IN OUT UINTN                                  *NumBytes,
  OUT UINT8                                     *Buffer
  )
{
  EFI_STATUS  Status;
  UINTN       Count = 0;

  (VOID)This;
  SERVICE_START ();
  Status = CheckAccess (Lba, Offset, NumBytes, Buffer, &Count);
  if (!EFI_ERROR (Status)) {
    CopyMem (Buffer, (VOID *)(mNvStorageBase + (UINTN)Lba * mNvStorageBlockSize + Offset), Count);
    if (Count < *NumBytes) {
      *NumBytes = Count;
      Status    = EFI_BAD_BUFFER_SIZE;
    }
  }

  SERVICE_END ();
  return Status;
}

EFI_STATUS
EFIAPI
FwVolBlockWriteBlock (
  IN CONST EFI_FIRMWARE_VOLUME_BLOCK2_PROTOCOL  *This,
  IN EFI_LBA                                    Lba,
  IN UINTN                                      Offset,
  IN OUT UINTN                                  *NumBytes,
  IN UINT8                                      *Buffer
  )
{
  EFI_STATUS  Status;
  UINTN       Count = 0;

  (VOID)This;
  SERVICE_START ();
  if (NumBytes != NULL) {
    DEBUG ((DEBUG_VERBOSE, "%a LBA : %d, Offset : 0x%x, NumBytes : %d, Buffer : 0x%x \n", __func__,
            (INT32)Lba, (UINT32)Offset, (INT32)*NumBytes, (UINT32)(UINTN)Buffer));
  }

  Status = CheckAccess (Lba, Offset, NumBytes, Buffer, &Count);
  if (!EFI_ERROR (Status)) {
    CopyMem ((VOID *)(mNvStorageBase + (UINTN)Lba * mNvStorageBlockSize + Offset), Buffer, Count);
    if (Count < *NumBytes) {
      *NumBytes = Count;
      Status    = EFI_BAD_BUFFER_SIZE;
    }
  }

  SERVICE_END ();
  return Status;
}

EFI_STATUS
EFIAPI
FwVolBlockEraseBlock (
  IN CONST EFI_FIRMWARE_VOLUME_BLOCK2_PROTOCOL  *This,
  ...
  )
{
  VA_LIST     Args;
  EFI_LBA     Lba;
  UINT32      Count;
  UINT32      Index;
  UINTN       NumBytes;
  EFI_STATUS  Status = EFI_SUCCESS;

  SERVICE_START ();
  // Every range is checked before anything is erased.
  VA_START (Args, This);
  for (Lba = VA_ARG (Args, EFI_LBA); Lba != EFI_LBA_LIST_TERMINATOR; Lba = VA_ARG (Args, EFI_LBA)) {
    Count = (UINT32)VA_ARG (Args, UINTN);
    if ((Count == 0) || (Lba >= mNvStorageNumBlocks) || (Lba + Count > mNvStorageNumBlocks)) {
      Status = EFI_INVALID_PARAMETER;
      break;
    }
  }

  VA_END (Args);

  // The block in the erased state was made at initialisation: this service
  // also runs after ExitBootServices, when the pool is gone.
  if (!EFI_ERROR (Status)) {
    VA_START (Args, This);
    for (Lba = VA_ARG (Args, EFI_LBA); (Lba != EFI_LBA_LIST_TERMINATOR) && !EFI_ERROR (Status); Lba = VA_ARG (Args, EFI_LBA)) {
      Count = (UINT32)VA_ARG (Args, UINTN);
      for (Index = 0; (Index < Count) && !EFI_ERROR (Status); Index++) {
        NumBytes = mNvStorageBlockSize;
        Status   = mNvStorageFvbProtocol.Write (This, Lba + Index, 0, &NumBytes, mNvStorageEraseBuffer);
      }
    }

    VA_END (Args);
  }

  SERVICE_END ();
  return Status;
}
