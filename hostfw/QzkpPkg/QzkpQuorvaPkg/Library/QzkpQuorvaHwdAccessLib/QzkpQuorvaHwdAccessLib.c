/** @file
  Typed access to the hardware description tables. The constructor reads
  the table offsets and sizes once per module from the header at the start
  of the hardware description area; later accesses are checked against
  them.

  The header is written by the service processor: a table that does not lie
  inside the hardware description area (or the window), or does not start
  on an 8-byte boundary, is refused at start with an error line and treated
  as missing (size 0), so no later access can leave the area or fail its
  alignment.
**/
#include <Uefi.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/PcdLib.h>
#include <Library/QzkpQuorvaSramAccessLib.h>
#include <Library/QzkpQuorvaHwdAccessLib.h>

typedef struct {
  UINT32  OffsetWord;   ///< header offset of the table's offset word
  UINT32  SizeWord;     ///< header offset of the table's size word
} HWD_LOCATOR;

STATIC CONST HWD_LOCATOR  mLocatorTable[HWD_TYPE_MAX] = {
  { 0,    0    },
  { 0x10, 0x14 },
  { 0x18, 0x1C },
  { 0x20, 0x24 },
  { 0x28, 0x2C },
  { 0x30, 0x34 },
  { 0x38, 0x3C },
  { 0x40, 0x44 },
  { 0x48, 0x4C },
};

STATIC UINTN          mHwdOffset;
STATIC HWD_DESC_INFO  mDescInfo[HWD_TYPE_MAX];

EFI_STATUS
EFIAPI
QzkpQuorvaHwdAccessLibConstructor (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  HWD_LOCATOR  Locator[HWD_TYPE_MAX];
  SramLayout   Layout;
  UINT64       AreaSize;
  UINT32       Type;

  (VOID)ImageHandle;
  (VOID)SystemTable;
  CopyMem (Locator, mLocatorTable, sizeof (Locator));
  ZeroMem (mDescInfo, sizeof (mDescInfo));
  ZeroMem (&Layout, sizeof (Layout));
  SramGetLayout (&Layout);
  mHwdOffset = Layout.HwdAreaOffset;
  ASSERT (mHwdOffset != 0);

  // The usable area: what the header says, cut at the end of the window.
  AreaSize = 0;
  if ((mHwdOffset != 0) && (mHwdOffset < QZKP_SRAM_SIZE)) {
    AreaSize = MIN ((UINT64)Layout.HwdAreaSize, (UINT64)(QZKP_SRAM_SIZE - mHwdOffset));
  }

  // The tables are read with single accesses of up to 8 bytes: an area or a
  // table that is not 8-byte aligned cannot be read and is refused.
  if ((AreaSize < HWD_HEADER_SIZE) || ((mHwdOffset & 7) != 0)) {
    DEBUG ((DEBUG_ERROR, "%a(L.%d): hardware description area 0x%x+0x%x is unusable\n",
            __func__, __LINE__, (UINT32)mHwdOffset, Layout.HwdAreaSize));
    return EFI_SUCCESS;   // every table stays missing
  }

  mDescInfo[HWD_TYPE_HEADER].Offset = 0;
  mDescInfo[HWD_TYPE_HEADER].Size   = HWD_HEADER_SIZE;
  for (Type = 1; Type < HWD_TYPE_MAX; Type++) {
    UINT32 Offset = SramRead32 (mHwdOffset + mDescInfo[HWD_TYPE_HEADER].Offset + Locator[Type].OffsetWord);
    UINT32 Size   = SramRead32 (mHwdOffset + mDescInfo[HWD_TYPE_HEADER].Offset + Locator[Type].SizeWord);

    if (((UINT64)Offset + Size > AreaSize) || ((Offset & 7) != 0)) {
      DEBUG ((DEBUG_ERROR, "%a(L.%d): HWD type %d (0x%x+0x%x) lies outside its area or is unaligned, ignored\n",
              __func__, __LINE__, Type, Offset, Size));
      continue;
    }

    mDescInfo[Type].Offset = Offset;
    mDescInfo[Type].Size   = Size;
  }

  return EFI_SUCCESS;
}

UINT32
EFIAPI
HwdGetTableSize (
  IN UINT32  Type
  )
{
  return (Type < HWD_TYPE_MAX) ? mDescInfo[Type].Size : 0;
}

/// Checks one access of Width bytes and returns its window offset.
STATIC UINTN
HwdCheck (
  IN UINT32  Type,
  IN UINTN   Offset,
  IN UINTN   Width
  )
{
  ASSERT (Type < HWD_TYPE_MAX);
  if (Type >= HWD_TYPE_MAX) {
    Type = 0;
  }

  ASSERT (Offset < mDescInfo[Type].Size);
  // The whole access must lie in the table, not only its first byte.
  ASSERT (Width <= mDescInfo[Type].Size - MIN (Offset, (UINTN)mDescInfo[Type].Size));
  ASSERT ((Offset & (MIN (Width, (UINTN)4) - 1)) == 0);
  ASSERT (mHwdOffset != 0);
  return mHwdOffset + mDescInfo[Type].Offset + Offset;
}

UINT8
EFIAPI
HwdRead8 (
  IN UINT32  Type,
  IN UINTN   Offset
  )
{
  return SramRead8 (HwdCheck (Type, Offset, 1));
}

UINT16
EFIAPI
HwdRead16 (
  IN UINT32  Type,
  IN UINTN   Offset
  )
{
  return SramRead16 (HwdCheck (Type, Offset, 2));
}

UINT32
EFIAPI
HwdRead32 (
  IN UINT32  Type,
  IN UINTN   Offset
  )
{
  return SramRead32 (HwdCheck (Type, Offset, 4));
}

UINT64
EFIAPI
HwdRead64 (
  IN UINT32  Type,
  IN UINTN   Offset
  )
{
  UINTN  WindowOffset = HwdCheck (Type, Offset, 8);

  // The SRAM read is a single 64-bit access: the window offset itself must
  // be 8-byte aligned, whatever the table's own alignment.
  ASSERT ((WindowOffset & 7) == 0);
  return SramRead64 (WindowOffset);
}

VOID *
EFIAPI
HwdReadBuffer (
  IN  UINT32  Type,
  IN  UINTN   Offset,
  IN  UINTN   Length,
  OUT VOID    *Buffer
  )
{
  ASSERT (Type < HWD_TYPE_MAX);
  if (Type >= HWD_TYPE_MAX) {
    Type = 0;
  }

  ASSERT (Offset < mDescInfo[Type].Size);
  // A read may end exactly at the table's end.
  ASSERT (Length <= mDescInfo[Type].Size - MIN (Offset, (UINTN)mDescInfo[Type].Size));
  ASSERT (Buffer != NULL);
  ASSERT (mHwdOffset != 0);
  return SramReadBuffer (mHwdOffset + mDescInfo[Type].Offset + Offset, Length, Buffer);
}

UINT8
EFIAPI
HwdWrite8 (
  IN UINT32  Type,
  IN UINTN   Offset,
  IN UINT8   Value
  )
{
  return SramWrite8 (HwdCheck (Type, Offset, 1), Value);
}

BOOLEAN
EFIAPI
HwdIsStandardCpuNumbering (
  VOID
  )
{
  // The node always runs the standard numbering; the value exists so that
  // the compatible numbering can be checked.
  return PcdGetBool (PcdStandardCpuNumbering);
}

UINT64
EFIAPI
HwdGetJobMemorySize (
  VOID
  )
{
  return HwdRead64 (HWD_TYPE_MEMORY, HWD_MEM_JOB_SIZE_MB) << 20;
}

BOOLEAN
EFIAPI
HwdIsJobMemoryEnabled (
  VOID
  )
{
  return (BOOLEAN)(!HwdIsStandardCpuNumbering () && (HwdGetJobMemorySize () != 0));
}
