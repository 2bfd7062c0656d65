/** @file
  Writer of the SRAM window the way the host firmware finds it when it
  starts: layout header, hardware description tables, boot script and
  control block as the service processor prepares them, with the statuses
  and memory sizes the node's own bring-up reports in them (core and CMG
  status 4 = usable, CMG sizes). Enough of the boot data for the host
  firmware's tests; on the chassis the service processor's node interface
  writes the real contents in the secure area (controller and stack
  statuses 1 or 0x82, no CMG fields) and the host layer plays the secure
  firmware's part (Chassis.c).
**/
#pragma once

#include <Uefi.h>

#ifdef __cplusplus
extern "C" {
#endif

#define HOST_EMU_SP_CORES        52
#define HOST_EMU_SP_CMGS         4
#define HOST_EMU_SP_HWD_TYPES    9

typedef struct {
  // Layout header values (offsets counted from the header at 0x10000).
  UINT16  LayoutWord0;
  UINT32  WorkAreaOffset, WorkAreaSize;
  UINT32  FurtherOffset, FurtherSize;
  UINT32  PnvOffset, PnvSize;
  UINT32  HwdAreaOffset, HwdAreaSize;
  UINT32  InterLogOffset, InterLogSize;
  // Hardware description: {offset, size} per table type 1..8 (index 0 unused).
  UINT32  HwdTable[HOST_EMU_SP_HWD_TYPES][2];
  UINT8   NodeNumber;
  UINT8   NodeType;                       ///< 1 or 2
  UINT8   FwVersionMajor, FwVersionMinor;
  CHAR8   OemId[6];
  UINT8   CoreStatus[HOST_EMU_SP_CORES];  ///< 4 = usable
  UINT8   PeFeatures;                     ///< processor table byte 128 (bit 0: second workaround needed)
  UINT8   CmgStatus[HOST_EMU_SP_CMGS];    ///< 4 = present (the bring-up's report)
  UINT64  CmgSize[HOST_EMU_SP_CMGS];      ///< bytes (the bring-up's report)
  UINT64  JobMemoryMb;
  UINT32  ReservedPage[32];               ///< bit 31 valid, bits 24..0 64 KiB page
  // Boot script: NUL-terminated text (NULL: none); Raw/RawLength write the
  // 2048 bytes as given instead (for scripts without a terminator).
  CONST CHAR8  *BootScript;
  CONST UINT8  *BootScriptRaw;
  UINTN        BootScriptRawLength;
  // Control block, 1 KiB.
  UINT8   Ccp[1024];
} HOST_EMU_SP_BOOT_DATA;

/// The values the service processor uses (layout of the node interface).
VOID  HostEmuSpDefaultBootData (OUT HOST_EMU_SP_BOOT_DATA *Data);
/// Clears the window and writes the boot data.
VOID  HostEmuSpWriteBootData (IN CONST HOST_EMU_SP_BOOT_DATA *Data);

/// Control block helpers on a boot data record.
VOID  HostEmuSpSetCcp32 (IN OUT HOST_EMU_SP_BOOT_DATA *Data, UINTN Offset, UINT32 Value);
VOID  HostEmuSpSetCcp16 (IN OUT HOST_EMU_SP_BOOT_DATA *Data, UINTN Offset, UINT16 Value);

#ifdef __cplusplus
}
#endif
