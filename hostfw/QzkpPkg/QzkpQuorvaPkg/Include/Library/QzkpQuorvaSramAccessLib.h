/** @file
  Access to the SRAM window shared with the service processor.

  The window is 8 MiB of memory-mapped SRAM at 0x11000000 (a build
  parameter: a virtual machine places it elsewhere). The service
  processor places a layout header at window offset 0x10000 before it
  releases the node; the header gives the work area (trace header, last
  error log, panic log, PCI bus information), the hardware description area
  (tables, boot script, control block) and the internal log area (trace
  ring). All offsets taken and returned here are window offsets.
**/
#pragma once

#include <Uefi.h>

#ifndef QZKP_SRAM_BASE
#define QZKP_SRAM_BASE           0x11000000
#endif
#define QZKP_SRAM_SIZE           0x00800000
#define QZKP_SRAM_LAYOUT_OFFSET  0x00010000

// Inside the work area.
#define QZKP_WORK_TRACE_HEADER    0x0000
#define QZKP_WORK_LAST_ERROR_LOG  0x0080
#define QZKP_WORK_PANIC_LOG       0x0880
#define QZKP_WORK_PCI_BUS_INFO    0x1080

// Inside the hardware description area.
#define QZKP_HWD_BOOT_SCRIPT       0x4000
#define QZKP_HWD_BOOT_SCRIPT_SIZE  2048
#define QZKP_HWD_CCP               0x4800
#define QZKP_HWD_CCP_SIZE          0x400

/// The host's copy of the layout header; offsets made window offsets.
typedef struct {
  UINT16  LayoutWord0;
  UINT16  LayoutWord1;
  UINT32  WorkAreaOffset;
  UINT32  WorkAreaSize;
  UINT32  HwdAreaOffset;
  UINT32  HwdAreaSize;
  UINT32  InterLogOffset;
  UINT32  InterLogSize;
} SramLayout;

SramLayout * EFIAPI SramGetLayout (OUT SramLayout *Layout);
UINT8   EFIAPI SramRead8 (IN UINTN Offset);
UINT16  EFIAPI SramRead16 (IN UINTN Offset);
UINT32  EFIAPI SramRead32 (IN UINTN Offset);
UINT64  EFIAPI SramRead64 (IN UINTN Offset);
UINT8   EFIAPI SramWrite8 (IN UINTN Offset, IN UINT8 Value);
UINT16  EFIAPI SramWrite16 (IN UINTN Offset, IN UINT16 Value);
VOID *  EFIAPI SramReadBuffer (IN UINTN Offset, IN UINTN Length, OUT VOID *Buffer);
CONST VOID * EFIAPI SramWriteBuffer (IN UINTN Offset, IN UINTN Length, IN CONST VOID *Buffer);
/// Physical address of the work area; stops the node when the layout
/// header gives no usable work area.
UINTN   EFIAPI GetNsSramWorkBase (VOID);
