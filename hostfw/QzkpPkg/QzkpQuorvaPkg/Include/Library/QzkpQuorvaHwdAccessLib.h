/** @file
  Typed access to the hardware description tables that the service
  processor writes at the start of the hardware description area.
**/
#pragma once

#include <Uefi.h>

#define HWD_TYPE_HEADER        0
#define HWD_TYPE_NODE          1
#define HWD_TYPE_PE            2
#define HWD_TYPE_MEMORY        3
#define HWD_TYPE_GIC           4
#define HWD_TYPE_SMMU          5
#define HWD_TYPE_SOUTH_BRIDGE  6
#define HWD_TYPE_PCI           7
#define HWD_TYPE_INTERCONNECT  8
#define HWD_TYPE_MAX           9

#define HWD_HEADER_SIZE        128

// Node description.
#define HWD_NODE_NUMBER        8
#define HWD_NODE_TYPE          9
// Memory description.
#define HWD_MEM_RESERVED_PAGE(i)   (96 + 4 * (i))
#define HWD_MEM_JOB_SIZE_MB        0xF0
#define HWD_MEM_CMG_SIZE(n)        (256 + 16 * (n))
#define HWD_MEM_CMG_STATUS(n)      (384 + (n))
#define HWD_STATUS_AVAILABLE       4

typedef struct {
  UINT32  Offset;   ///< from the start of the hardware description area
  UINT32  Size;     ///< bytes; 0 = table not provided
} HWD_DESC_INFO;

EFI_STATUS EFIAPI QzkpQuorvaHwdAccessLibConstructor (IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
UINT8   EFIAPI HwdRead8 (IN UINT32 Type, IN UINTN Offset);
UINT16  EFIAPI HwdRead16 (IN UINT32 Type, IN UINTN Offset);
UINT32  EFIAPI HwdRead32 (IN UINT32 Type, IN UINTN Offset);
UINT64  EFIAPI HwdRead64 (IN UINT32 Type, IN UINTN Offset);
VOID *  EFIAPI HwdReadBuffer (IN UINT32 Type, IN UINTN Offset, IN UINTN Length, OUT VOID *Buffer);
UINT8   EFIAPI HwdWrite8 (IN UINT32 Type, IN UINTN Offset, IN UINT8 Value);
/// Size of a table as accepted at start (0 when missing or not inside the area).
UINT32  EFIAPI HwdGetTableSize (IN UINT32 Type);
BOOLEAN EFIAPI HwdIsStandardCpuNumbering (VOID);
UINT64  EFIAPI HwdGetJobMemorySize (VOID);
BOOLEAN EFIAPI HwdIsJobMemoryEnabled (VOID);
