/** @file
  CPU driver of the compute node: the CPU architectural protocol (cache
  maintenance, interrupt masks, exception handlers, memory attributes) and
  the virtual uncached pages protocol.
**/
#pragma once

#include <PiDxe.h>
#include <Protocol/Cpu.h>
#include <Protocol/VirtualUncachedPages.h>

/// Print level of the GCD synchronisation and of the page-size complaint.
#define QZKP_CPU_DEBUG_GCD   0x00100000
#define QZKP_CPU_DEBUG_PAGE  0x00000020
#define QZKP_CPU_DEBUG_LOAD  0x00000004

/// Exception context record on the stack: 808 bytes in a 16-byte aligned area.
#define QZKP_CPU_EXCEPTION_FRAME_SIZE  816

extern EFI_CPU_ARCH_PROTOCOL            mCpu;
extern VIRTUAL_UNCACHED_PAGES_PROTOCOL  gVirtualUncachedPages;
/// The vector table (16 entries of 128 bytes, 2 KiB aligned).
extern UINT8                            ExceptionHandlersStart[];

EFI_STATUS EFIAPI QzkpQuorvaCpuDxeInitialize (IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);

// Protocol members.
EFI_STATUS EFIAPI CpuFlushCpuDataCache (IN EFI_CPU_ARCH_PROTOCOL *This, IN EFI_PHYSICAL_ADDRESS Start,
                                        IN UINT64 Length, IN EFI_CPU_FLUSH_TYPE FlushType);
EFI_STATUS EFIAPI CpuEnableInterrupt (IN EFI_CPU_ARCH_PROTOCOL *This);
EFI_STATUS EFIAPI CpuDisableInterrupt (IN EFI_CPU_ARCH_PROTOCOL *This);
EFI_STATUS EFIAPI CpuGetInterruptState (IN EFI_CPU_ARCH_PROTOCOL *This, OUT BOOLEAN *State);
EFI_STATUS EFIAPI CpuRegisterInterruptHandler (IN EFI_CPU_ARCH_PROTOCOL *This, IN EFI_EXCEPTION_TYPE InterruptType,
                                               IN EFI_CPU_INTERRUPT_HANDLER InterruptHandler);
EFI_STATUS EFIAPI CpuSetMemoryAttributes (IN EFI_CPU_ARCH_PROTOCOL *This, IN EFI_PHYSICAL_ADDRESS BaseAddress,
                                          IN UINT64 Length, IN UINT64 Attributes);

// Exceptions.
EFI_STATUS InitializeExceptions (IN EFI_CPU_ARCH_PROTOCOL *Cpu);
EFI_STATUS RegisterInterruptHandler (IN EFI_EXCEPTION_TYPE InterruptType, IN EFI_CPU_INTERRUPT_HANDLER InterruptHandler);
/// The C dispatcher: called by the vector table's common entry with the
/// exception type and the saved context.
VOID EFIAPI CommonCExceptionHandler (IN EFI_EXCEPTION_TYPE ExceptionType, IN OUT EFI_SYSTEM_CONTEXT SystemContext);

// Translation tables and GCD.
UINT64     EfiAttributeToArmAttribute (IN UINT64 EfiAttributes);
UINT64     PageAttributeToGcdAttribute (IN UINT64 PageAttributes);
/// The region of uniform attributes that starts at or contains *BaseAddress:
/// its start in *BaseAddress, its length and its attribute bits.
EFI_STATUS GetMemoryRegion (IN OUT UINTN *BaseAddress, OUT UINTN *RegionLength, OUT UINTN *RegionAttributes);
EFI_STATUS SyncCacheConfig (IN EFI_CPU_ARCH_PROTOCOL *CpuProtocol);
