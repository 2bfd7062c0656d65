/** @file
  The control block: 1 KiB of switches written by the service processor at
  offset 0x4800 of the hardware description area; read only here.
**/
#pragma once

#include <Uefi.h>

#define CCP_OFFSET_FLAGS1              1      // bit 1: first switch of the "SSDT_VIO" table
#define CCP_OFFSET_WATCHDOG            2      // bit 2: leave the generic watchdog disabled
#define CCP_OFFSET_SERROR_REPORT_ONLY  7      // bit 7
#define CCP_OFFSET_FLAGS15             15     // bit 0: second switch of the "SSDT_VIO" table
#define CCP_OFFSET_DEBUG_PRINT_LEVEL   0x34   // u32, bit 31 stored inverted
#define CCP_OFFSET_ACS_RANGE           0x3A   // bit 0: add 0x04000000..0x0FFFFFFF to the runtime map
#define CCP_OFFSET_SKIP_BOOT_NODE_WAIT 0x3B   // bit 0
#define CCP_OFFSET_PSEUDO_ERROR_ID     0x380  // u16
#define CCP_OFFSET_PSEUDO_ERROR_PARAM  0x382  // u16

UINT8   EFIAPI CcpRead8 (IN UINTN Offset);
UINT16  EFIAPI CcpRead16 (IN UINTN Offset);
UINT32  EFIAPI CcpRead32 (IN UINTN Offset);
UINTN   EFIAPI GetCcpOffset (VOID);
BOOLEAN EFIAPI CcpFlagByte1Bit1 (VOID);
BOOLEAN EFIAPI CcpFlagByte15Bit0 (VOID);
BOOLEAN EFIAPI CcpFlagByte58Bit0 (VOID);
EFI_STATUS EFIAPI QzkpQuorvaCcpAccessLibConstructor (IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
