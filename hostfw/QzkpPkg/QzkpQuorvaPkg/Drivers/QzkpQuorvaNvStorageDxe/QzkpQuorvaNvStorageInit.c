/** @file
  Entry of the NV storage runtime driver: checks the headers of the store
  in the SRAM window (writes fresh ones when they are not valid), installs
  the firmware volume block protocol and puts the window into the runtime
  memory map.
**/
#include <PiDxe.h>
#include <Guid/EventGroup.h>
#include <Guid/SystemNvDataGuid.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/DxeServicesTableLib.h>
#include <Library/IoLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
#include <Library/QzkpQuorvaCcpAccessLib.h>
#include "QzkpQuorvaNvStorage.h"

#define HEADERS_LENGTH  (NV_STORAGE_FV_HEADER_LENGTH + sizeof (VARIABLE_STORE_HEADER))

UINTN  mNvStorageBase;
UINTN  mNvStorageBlockSize;
UINTN  mNvStorageNumBlocks;
UINT8  *mNvStorageEraseBuffer;

EFI_FIRMWARE_VOLUME_BLOCK2_PROTOCOL  mNvStorageFvbProtocol = {
  FwVolBlockGetAttributes,
  FwVolBlockSetAttributes,
  FwVolBlockGetPhysicalAddress,
  FwVolBlockGetBlockSize,
  FwVolBlockReadBlock,
  FwVolBlockWriteBlock,
  FwVolBlockEraseBlock,
  NULL
};

STATIC EFI_EVENT  mVirtualAddressChangeEvent;

STATIC UINT16
Sum16 (
  IN CONST UINT8  *Bytes,
  IN UINTN        Length
  )
{
  UINT16  Sum = 0;
  UINTN   Index;

  for (Index = 0; Index + 1 < Length; Index += 2) {
    Sum = (UINT16)(Sum + (Bytes[Index] | (Bytes[Index + 1] << 8)));
  }

  return Sum;
}

EFI_STATUS
EFIAPI
ValidateVariableFvHeader (
  IN UINTN  Base,
  IN UINTN  BlockSize,
  IN UINTN  NumBlocks
  )
{
  EFI_FIRMWARE_VOLUME_HEADER  Fv;
  VARIABLE_STORE_HEADER       Store;
  UINT8                       Bytes[NV_STORAGE_FV_HEADER_LENGTH];
  UINT16                      Sum;

  CopyMem (&Fv, (VOID *)Base, sizeof (Fv));
  if ((Fv.Revision != EFI_FVH_REVISION) || (Fv.Signature != EFI_FVH_SIGNATURE) ||
      (Fv.FvLength != (UINT64)BlockSize * NumBlocks))
  {
    DEBUG ((DEBUG_INFO, "%a: Firmware Volume header is not present\n", "ValidateVariableFvHeader"));
    return EFI_NOT_FOUND;
  }

  if (!CompareGuid (&Fv.FileSystemGuid, &gEfiSystemNvDataFvGuid)) {
    DEBUG ((DEBUG_INFO, "%a: Firmware Volume Guid non-compatible\n", "ValidateVariableFvHeader"));
    return EFI_NOT_FOUND;
  }

  // The header length comes from the store: only the length this driver
  // writes is accepted, so the sum and the store header stay in the window.
  if (Fv.HeaderLength != NV_STORAGE_FV_HEADER_LENGTH) {
    DEBUG ((DEBUG_INFO, "%a: Firmware Volume header is not present\n", "ValidateVariableFvHeader"));
    return EFI_NOT_FOUND;
  }

  CopyMem (Bytes, (VOID *)Base, sizeof (Bytes));
  Sum = Sum16 (Bytes, Fv.HeaderLength);
  if (Sum != 0) {
    DEBUG ((DEBUG_INFO, "%a: FV checksum is invalid (Checksum:0x%X)\n", "ValidateVariableFvHeader", Sum));
    return EFI_NOT_FOUND;
  }

  CopyMem (&Store, (VOID *)(Base + Fv.HeaderLength), sizeof (Store));
  if (!CompareGuid (&Store.Signature, &gEfiVariableGuid)) {
    DEBUG ((DEBUG_INFO, "%a: Variable Store Guid non-compatible\n", "ValidateVariableFvHeader"));
    return EFI_NOT_FOUND;
  }

  if (Store.Size != BlockSize - Fv.HeaderLength) {
    DEBUG ((DEBUG_INFO, "%a: Variable Store Length does not match\n", "ValidateVariableFvHeader"));
    return EFI_NOT_FOUND;
  }

  return EFI_SUCCESS;
}

EFI_STATUS
EFIAPI
SetupVariableFvHeader (
  IN UINTN  Base,
  IN UINTN  BlockSize,
  IN UINTN  NumBlocks
  )
{
  UINT8                       *Buffer;
  EFI_FIRMWARE_VOLUME_HEADER  *Fv;
  VARIABLE_STORE_HEADER       *Store;
  UINTN                       Index;

  DEBUG ((DEBUG_INFO, "Start NV Variable Storage Header setup process. \n"));
  Buffer = AllocateZeroPool (HEADERS_LENGTH);
  if (Buffer == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }

  Fv = (EFI_FIRMWARE_VOLUME_HEADER *)Buffer;
  CopyGuid (&Fv->FileSystemGuid, &gEfiSystemNvDataFvGuid);
  Fv->FvLength             = (UINT64)BlockSize * NumBlocks;
  Fv->Signature            = EFI_FVH_SIGNATURE;
  Fv->Attributes           = NV_STORAGE_ATTRIBUTES;
  Fv->HeaderLength         = NV_STORAGE_FV_HEADER_LENGTH;
  Fv->Revision             = EFI_FVH_REVISION;
  Fv->BlockMap[0].NumBlocks = (UINT32)NumBlocks;
  Fv->BlockMap[0].Length    = (UINT32)BlockSize;
  // BlockMap[1], the terminator, stays zero (bytes 64..71).
  Fv->Checksum = (UINT16)(0x10000 - Sum16 (Buffer, NV_STORAGE_FV_HEADER_LENGTH));

  Store = (VARIABLE_STORE_HEADER *)(Buffer + NV_STORAGE_FV_HEADER_LENGTH);
  CopyGuid (&Store->Signature, &gEfiVariableGuid);
  Store->Size   = (UINT32)(BlockSize - NV_STORAGE_FV_HEADER_LENGTH);
  Store->Format = VARIABLE_STORE_FORMATTED;
  Store->State  = VARIABLE_STORE_HEALTHY;

  for (Index = 0; Index < HEADERS_LENGTH; Index++) {
    MmioWrite8 (Base + Index, Buffer[Index]);
  }

  FreePool (Buffer);
  DEBUG ((DEBUG_INFO, "Finish NV Variable Storage Header setup process. \n"));
  return EFI_SUCCESS;
}

STATIC VOID EFIAPI
NvStorageVirtualAddressChange (
  IN EFI_EVENT  Event,
  IN VOID       *Context
  )
{
  (VOID)Event;
  (VOID)Context;
  gRT->ConvertPointer (0, (VOID **)&mNvStorageBase);
  gRT->ConvertPointer (0, (VOID **)&mNvStorageEraseBuffer);
  gRT->ConvertPointer (0, (VOID **)&mNvStorageFvbProtocol.GetAttributes);
  gRT->ConvertPointer (0, (VOID **)&mNvStorageFvbProtocol.SetAttributes);
  gRT->ConvertPointer (0, (VOID **)&mNvStorageFvbProtocol.GetPhysicalAddress);
  gRT->ConvertPointer (0, (VOID **)&mNvStorageFvbProtocol.GetBlockSize);
  gRT->ConvertPointer (0, (VOID **)&mNvStorageFvbProtocol.Read);
  gRT->ConvertPointer (0, (VOID **)&mNvStorageFvbProtocol.Write);
  gRT->ConvertPointer (0, (VOID **)&mNvStorageFvbProtocol.EraseBlocks);
}

STATIC EFI_STATUS
AddRuntimeMmio (
  IN EFI_PHYSICAL_ADDRESS  Base,
  IN UINT64                Size
  )
{
  EFI_STATUS  Status;

  Status = gDS->AddMemorySpace (EfiGcdMemoryTypeMemoryMappedIo, Base, Size, EFI_MEMORY_UC | EFI_MEMORY_RUNTIME);
  ASSERT_EFI_ERROR (Status);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  Status = gDS->SetMemorySpaceAttributes (Base, Size, EFI_MEMORY_UC | EFI_MEMORY_RUNTIME);
  ASSERT_EFI_ERROR (Status);
  return Status;
}

EFI_STATUS
EFIAPI
QzkpQuorvaNvStorageSetupDxeInitialise (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  EFI_STATUS  Status;

  (VOID)SystemTable;
  DEBUG ((DEBUG_INIT, "%a start. \n", __func__));
  mNvStorageBase      = NV_STORAGE_BASE;
  mNvStorageBlockSize = NV_STORAGE_BLOCK_SIZE;
  mNvStorageNumBlocks = NV_STORAGE_NUM_BLOCKS;

  Status = ValidateVariableFvHeader (mNvStorageBase, mNvStorageBlockSize, mNvStorageNumBlocks);
  if (EFI_ERROR (Status)) {
    Status = SetupVariableFvHeader (mNvStorageBase, mNvStorageBlockSize, mNvStorageNumBlocks);
    ASSERT_EFI_ERROR (Status);
    if (EFI_ERROR (Status)) {
      goto Done;
    }
  }

  // Runtime data, so that it stays mapped after ExitBootServices.
  mNvStorageEraseBuffer = AllocateRuntimeZeroPool (mNvStorageBlockSize);
  if (mNvStorageEraseBuffer == NULL) {
    Status = EFI_OUT_OF_RESOURCES;
    ASSERT_EFI_ERROR (Status);
    goto Done;
  }

  // The erased state the attributes declare: polarity 1, every bit set.
  SetMem (mNvStorageEraseBuffer, mNvStorageBlockSize, NV_STORAGE_ERASED_BYTE);

  Status = gBS->InstallProtocolInterface (&ImageHandle, &gEfiFirmwareVolumeBlockProtocolGuid, EFI_NATIVE_INTERFACE,
                                          &mNvStorageFvbProtocol);
  ASSERT_EFI_ERROR (Status);
  if (EFI_ERROR (Status)) {
    goto Done;
  }

  Status = AddRuntimeMmio (mNvStorageBase, mNvStorageBlockSize * mNvStorageNumBlocks);
  if (EFI_ERROR (Status)) {
    goto Done;
  }

  if (CcpFlagByte58Bit0 ()) {
    DEBUG ((DEBUG_INFO, "%a() AddMemorySpace for ARM ACS (Start=%x, Size=%x)\n", __func__,
            NV_STORAGE_ACS_RANGE_BASE, NV_STORAGE_ACS_RANGE_SIZE));
    Status = AddRuntimeMmio (NV_STORAGE_ACS_RANGE_BASE, NV_STORAGE_ACS_RANGE_SIZE);
    if (EFI_ERROR (Status)) {
      goto Done;
    }
  }

  Status = gBS->CreateEventEx (EVT_NOTIFY_SIGNAL, TPL_CALLBACK, NvStorageVirtualAddressChange, NULL,
                               &gEfiEventVirtualAddressChangeGuid, &mVirtualAddressChangeEvent);
  ASSERT_EFI_ERROR (Status);

Done:
  DEBUG ((DEBUG_INIT, "%a end[%r]. \n", __func__, Status));
  return Status;
}
