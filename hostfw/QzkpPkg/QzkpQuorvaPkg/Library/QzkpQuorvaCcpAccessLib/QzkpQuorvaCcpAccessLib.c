/** @file
  Reader of the control block (1 KiB at offset 0x4800 of the hardware
  description area). The block offset is computed on the first read and
  kept for the life of the module.
**/
#include <Uefi.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/QzkpQuorvaSramAccessLib.h>
#include <Library/QzkpQuorvaCcpAccessLib.h>

STATIC UINTN  mCcpOffset;   // 0: not computed yet

EFI_STATUS
EFIAPI
QzkpQuorvaCcpAccessLibConstructor (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  (VOID)ImageHandle;
  (VOID)SystemTable;
  mCcpOffset = 0;
  return EFI_SUCCESS;
}

UINTN
EFIAPI
GetCcpOffset (
  VOID
  )
{
  SramLayout  Layout;
  UINTN       Offset;

  ZeroMem (&Layout, sizeof (Layout));
  SramGetLayout (&Layout);
  Offset = (UINTN)Layout.HwdAreaOffset + QZKP_HWD_CCP;
  ASSERT (Offset != 0);
  return Offset;
}

STATIC UINTN
CcpBase (
  VOID
  )
{
  if (mCcpOffset == 0) {
    mCcpOffset = GetCcpOffset ();
  }

  return mCcpOffset;
}

UINT8
EFIAPI
CcpRead8 (
  IN UINTN  Offset
  )
{
  ASSERT (Offset < QZKP_HWD_CCP_SIZE);
  return SramRead8 (CcpBase () + Offset);
}

UINT16
EFIAPI
CcpRead16 (
  IN UINTN  Offset
  )
{
  ASSERT (Offset < QZKP_HWD_CCP_SIZE);
  ASSERT ((Offset & 1) == 0);
  return SramRead16 (CcpBase () + Offset);
}

UINT32
EFIAPI
CcpRead32 (
  IN UINTN  Offset
  )
{
  ASSERT (Offset < QZKP_HWD_CCP_SIZE);
  ASSERT ((Offset & 3) == 0);
  return SramRead32 (CcpBase () + Offset);
}

BOOLEAN
EFIAPI
CcpFlagByte1Bit1 (
  VOID
  )
{
  return (BOOLEAN)((CcpRead8 (CCP_OFFSET_FLAGS1) & BIT1) != 0);
}

BOOLEAN
EFIAPI
CcpFlagByte15Bit0 (
  VOID
  )
{
  return (BOOLEAN)((CcpRead8 (CCP_OFFSET_FLAGS15) & BIT0) != 0);
}

BOOLEAN
EFIAPI
CcpFlagByte58Bit0 (
  VOID
  )
{
  return (BOOLEAN)((CcpRead8 (CCP_OFFSET_ACS_RANGE) & BIT0) != 0);
}
