/** @file
  IORT under construction: the ITS group node of the template, to which
  the PCI group appends its SMMUv3 and root complex nodes.
**/
#include <Uefi.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/MemoryAllocationLib.h>
#include "QzkpQuorvaAcpiPlatformDxe.h"

STATIC CONST QZKP_IORT_TEMPLATE  mIortTemplate = {
  QZKP_ACPI_HEADER (EFI_ACPI_IO_REMAPPING_TABLE_SIGNATURE, sizeof (QZKP_IORT_TEMPLATE), 0),
  1,                                            // nodes
  OFFSET_OF (QZKP_IORT_TEMPLATE, ItsNode),      // node array
  0,
  { { 0, sizeof (QZKP_IORT_ITS_NODE), 0, 0, 0, 0 }, 1, 0 },
};

STATIC EFI_ACPI_DESCRIPTION_HEADER  *mCurrentTableBuffer;
STATIC UINT32                       mCurrentTableSize;

VOID
IortStart (
  VOID
  )
{
  mCurrentTableSize   = sizeof (mIortTemplate);
  mCurrentTableBuffer = AllocateCopyPool (mCurrentTableSize, &mIortTemplate);
  ASSERT (mCurrentTableBuffer != NULL);
}

UINT32
GetIortItsNodeOffset (
  VOID
  )
{
  return OFFSET_OF (QZKP_IORT_TEMPLATE, ItsNode);
}

UINT32
GetIortCurrentSize (
  VOID
  )
{
  return mCurrentTableSize;
}

VOID
AppendIortNodes (
  IN CONST VOID  *Nodes,
  IN UINT32      Size,
  IN UINT32      Count
  )
{
  if (Size == 0) {
    return;
  }

  ASSERT (Nodes != NULL);
  ASSERT (mCurrentTableBuffer != NULL);
  mCurrentTableBuffer = ReallocatePool (mCurrentTableSize, mCurrentTableSize + Size, mCurrentTableBuffer);
  ASSERT (mCurrentTableBuffer != NULL);
  CopyMem ((UINT8 *)mCurrentTableBuffer + mCurrentTableSize, Nodes, Size);
  mCurrentTableSize            += Size;
  mCurrentTableBuffer->Length  += Size;
  ((QZKP_IORT_TEMPLATE *)mCurrentTableBuffer)->NumNodes += Count;
}

VOID
InstallIort (
  VOID
  )
{
  ASSERT (mCurrentTableBuffer != NULL);
  PatchAcpiHeader (mCurrentTableBuffer);
  InstallAcpiTableOrStop (mCurrentTableBuffer, mCurrentTableSize);
  FreePool (mCurrentTableBuffer);
  mCurrentTableBuffer = NULL;
  DEBUG ((DEBUG_INFO, "  IORT ... installed.\n"));
}
