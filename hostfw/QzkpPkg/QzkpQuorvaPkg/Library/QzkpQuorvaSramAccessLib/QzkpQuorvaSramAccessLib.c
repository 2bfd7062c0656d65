/** @file
  The only path of the host firmware into the SRAM window shared with the
  service processor: single accesses of the stated width, byte-wise buffer
  copies. The library keeps no state; every call reads the window.
**/
#include <Uefi.h>
#include <Library/BaseLib.h>
#include <Library/DebugLib.h>
#include <Library/IoLib.h>
#include <Library/QzkpQuorvaSramAccessLib.h>

SramLayout *
EFIAPI
SramGetLayout (
  OUT SramLayout  *Layout
  )
{
  ASSERT (Layout != NULL);

  // One access per field, in header order; the offsets count from the header.
  Layout->LayoutWord0    = SramRead16 (QZKP_SRAM_LAYOUT_OFFSET + 0x00);
  Layout->LayoutWord1    = SramRead16 (QZKP_SRAM_LAYOUT_OFFSET + 0x02);
  Layout->WorkAreaOffset = SramRead32 (QZKP_SRAM_LAYOUT_OFFSET + 0x10) + QZKP_SRAM_LAYOUT_OFFSET;
  Layout->WorkAreaSize   = SramRead32 (QZKP_SRAM_LAYOUT_OFFSET + 0x14);
  Layout->HwdAreaOffset  = SramRead32 (QZKP_SRAM_LAYOUT_OFFSET + 0x28) + QZKP_SRAM_LAYOUT_OFFSET;
  Layout->HwdAreaSize    = SramRead32 (QZKP_SRAM_LAYOUT_OFFSET + 0x2C);
  Layout->InterLogOffset = SramRead32 (QZKP_SRAM_LAYOUT_OFFSET + 0x30) + QZKP_SRAM_LAYOUT_OFFSET;
  Layout->InterLogSize   = SramRead32 (QZKP_SRAM_LAYOUT_OFFSET + 0x34);
  return Layout;
}

UINT8
EFIAPI
SramRead8 (
  IN UINTN  Offset
  )
{
  ASSERT (Offset < QZKP_SRAM_SIZE);
  return MmioRead8 (QZKP_SRAM_BASE + Offset);
}

UINT16
EFIAPI
SramRead16 (
  IN UINTN  Offset
  )
{
  ASSERT (Offset < QZKP_SRAM_SIZE);
  ASSERT ((Offset & 1) == 0);
  return MmioRead16 (QZKP_SRAM_BASE + Offset);
}

UINT32
EFIAPI
SramRead32 (
  IN UINTN  Offset
  )
{
  ASSERT (Offset < QZKP_SRAM_SIZE);
  ASSERT ((Offset & 3) == 0);
  return MmioRead32 (QZKP_SRAM_BASE + Offset);
}

UINT64
EFIAPI
SramRead64 (
  IN UINTN  Offset
  )
{
  ASSERT (Offset < QZKP_SRAM_SIZE);
  ASSERT ((Offset & 7) == 0);
  return MmioRead64 (QZKP_SRAM_BASE + Offset);
}

UINT8
EFIAPI
SramWrite8 (
  IN UINTN  Offset,
  IN UINT8  Value
  )
{
  ASSERT (Offset < QZKP_SRAM_SIZE);
  return MmioWrite8 (QZKP_SRAM_BASE + Offset, Value);
}

UINT16
EFIAPI
SramWrite16 (
  IN UINTN   Offset,
  IN UINT16  Value
  )
{
  ASSERT (Offset < QZKP_SRAM_SIZE);
  ASSERT ((Offset & 1) == 0);
  return MmioWrite16 (QZKP_SRAM_BASE + Offset, Value);
}

VOID *
EFIAPI
SramReadBuffer (
  IN  UINTN  Offset,
  IN  UINTN  Length,
  OUT VOID   *Buffer
  )
{
  UINT8  *Bytes = Buffer;
  UINTN  Index;

  ASSERT (Offset < QZKP_SRAM_SIZE);
  ASSERT (Length <= QZKP_SRAM_SIZE - Offset);
  ASSERT (Buffer != NULL);

  for (Index = 0; Index < Length; Index++) {
    Bytes[Index] = MmioRead8 (QZKP_SRAM_BASE + Offset + Index);
  }

  return Buffer;
}

CONST VOID *
EFIAPI
SramWriteBuffer (
  IN UINTN       Offset,
  IN UINTN       Length,
  IN CONST VOID  *Buffer
  )
{
  CONST UINT8  *Bytes = Buffer;
  UINTN        Index;

  ASSERT (Offset < QZKP_SRAM_SIZE);
  ASSERT (Length <= QZKP_SRAM_SIZE - Offset);
  ASSERT (Buffer != NULL);

  for (Index = 0; Index < Length; Index++) {
    MmioWrite8 (QZKP_SRAM_BASE + Offset + Index, Bytes[Index]);
  }

  return Buffer;
}

UINTN
EFIAPI
GetNsSramWorkBase (
  VOID
  )
{
  SramLayout  Layout;
  UINT32      RawOffset;

  // Read anew at every call: the header is the service processor's.
  SramGetLayout (&Layout);
  RawOffset = SramRead32 (QZKP_SRAM_LAYOUT_OFFSET + 0x10);

  // A header without a work area (raw offset 0, or one that wraps to 0 or
  // lies outside the window once the header offset is added) leaves the
  // firmware nowhere to put its logs.
  if ((RawOffset == 0) || (Layout.WorkAreaOffset == 0) || (Layout.WorkAreaOffset >= QZKP_SRAM_SIZE)) {
    DEBUG ((DEBUG_ERROR, "ERROR: GetNsSramWorkBase Failed\n"));
    CpuDeadLoop ();
  }

  return QZKP_SRAM_BASE + Layout.WorkAreaOffset;
}
