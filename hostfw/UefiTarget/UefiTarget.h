/** @file
  Services of the target build for the applications that run on a virtual
  machine: the serial port, the SRAM window the application reserves and
  files of the boot disk.
**/
#pragma once

#include <Uefi.h>
#include <Library/QzkpQuorvaSramAccessLib.h>

/// Formats to the serial port (the PL011 at QZKP_UART_BASE).
UINTN UefiTargetSerialPrint (IN CONST CHAR8 *Format, ...);

/// Reserves the SRAM window at QZKP_SRAM_BASE in the machine's memory and
/// clears it. The start-up does it before the library constructors run and
/// writes the service processor's boot data there; the window is given back
/// when the module returns.
EFI_STATUS UefiTargetReserveSram (VOID);

/// Reads a file of the disk the image was loaded from; *Data is NUL
/// terminated and freed with FreePool.
EFI_STATUS UefiTargetReadFile (IN CONST CHAR16 *Name, OUT VOID **Data, OUT UINTN *Size);

/// Adds a GUID HOB that GetFirstGuidHob finds before the firmware's own
/// (what the platform's earlier phase hands over on the real node).
EFI_STATUS UefiTargetAddGuidHob (IN CONST EFI_GUID *Guid, IN CONST VOID *Data, IN UINTN Size);
