/** @file
  Fuzz target: the hardware description reader on any layout and table
  header the service processor might write. Every read the library offers
  within the sizes it accepted must succeed without a stop.
**/
#include <stdint.h>
#include <string.h>
#include "FuzzNode.h"
#include <Library/QzkpQuorvaSramAccessLib.h>

#define HWD_AREA_DEFAULT  0x70000

int
LLVMFuzzerTestOneInput (const uint8_t *Data, size_t Size)
{
  static HOST_EMU_SP_BOOT_DATA  Boot;
  UINT32                        RawOffset = 0x60000, AreaSize = 0x490000;
  UINT8                         Header[HWD_HEADER_SIZE];

  FuzzNodeOnce (&Boot);
  // Input: u32 raw area offset, u32 area size, then the 128-byte header.
  if (Size >= 8) {
    memcpy (&RawOffset, Data, 4);
    memcpy (&AreaSize, Data + 4, 4);
    Data += 8;
    Size -= 8;
  }

  // The one raw value that makes the area offset 0 is a defined stop.
  if (RawOffset == 0xFFFF0000u) {
    return 0;
  }

  memset (Header, 0, sizeof (Header));
  memcpy (Header, Data, Size < sizeof (Header) ? Size : sizeof (Header));

  // The table header where it lands, then the layout words (an area over
  // the layout header itself keeps the layout's words).
  UINT64 Area = (UINT64)(UINT32)(RawOffset + 0x10000);
  if (Area + sizeof (Header) <= HOST_EMU_SRAM_SIZE) {
    memcpy ((UINT8 *)(UINTN)(HOST_EMU_SRAM_BASE + Area), Header, sizeof (Header));
  }

  memcpy ((UINT8 *)(UINTN)(HOST_EMU_SRAM_BASE + 0x10028), &RawOffset, 4);
  memcpy ((UINT8 *)(UINTN)(HOST_EMU_SRAM_BASE + 0x1002C), &AreaSize, 4);

  QzkpQuorvaHwdAccessLibConstructor (gImageHandle, gST);
  for (UINT32 Type = 0; Type < HWD_TYPE_MAX; Type++) {
    UINT32 TableSize = HwdGetTableSize (Type);
    if (TableSize == 0) {
      continue;
    }

    UINT8 Buffer[256];
    UINTN Length = TableSize < sizeof (Buffer) ? TableSize : sizeof (Buffer);
    HwdReadBuffer (Type, TableSize - Length, Length, Buffer);
    HwdRead8 (Type, TableSize - 1);
    if (TableSize >= 8) {
      UINTN Last = (TableSize - 8) & ~(UINTN)7;
      HwdRead16 (Type, Last);
      HwdRead32 (Type, Last);
      HwdRead64 (Type, Last);
    }
  }

  // Leave the default layout for the next input's control block reads.
  RawOffset = 0x60000;
  AreaSize  = 0x490000;
  memcpy ((UINT8 *)(UINTN)(HOST_EMU_SRAM_BASE + 0x10028), &RawOffset, 4);
  memcpy ((UINT8 *)(UINTN)(HOST_EMU_SRAM_BASE + 0x1002C), &AreaSize, 4);
  (void)HWD_AREA_DEFAULT;
  return 0;
}
