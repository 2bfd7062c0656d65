/** @file
  Memory-mapped I/O of the host layer: device ranges go to the device
  models, everything else (the SRAM window, the global variable area) is
  plain memory at its physical address.
**/
#include "../HostEmuInternal.h"
#include <Library/IoLib.h>

#define MMIO_READ(Bits)                                                   \
  UINT##Bits EFIAPI MmioRead##Bits (IN UINTN Address)                      \
  {                                                                        \
    UINT64 Value;                                                          \
    if (HostEmuMmioModelRead (Address, Bits / 8, &Value)) {                \
      return (UINT##Bits)Value;                                            \
    }                                                                      \
    return *(volatile UINT##Bits *)Address;                                \
  }

#define MMIO_WRITE(Bits)                                                  \
  UINT##Bits EFIAPI MmioWrite##Bits (IN UINTN Address, IN UINT##Bits Value) \
  {                                                                        \
    if (!HostEmuMmioModelWrite (Address, Bits / 8, Value)) {               \
      *(volatile UINT##Bits *)Address = Value;                             \
    }                                                                      \
    return Value;                                                          \
  }

MMIO_READ (8)
MMIO_READ (16)
MMIO_READ (32)
MMIO_READ (64)
MMIO_WRITE (8)
MMIO_WRITE (16)
MMIO_WRITE (32)
MMIO_WRITE (64)
