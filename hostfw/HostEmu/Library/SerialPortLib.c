/** @file
  PL011 serial port of the node: 9600 baud, 8 data bits, no parity, one
  stop bit, FIFOs enabled with their default depth.
**/
#include <Library/SerialPortLib.h>
#include <Library/IoLib.h>

#define PL011_BASE        0x1C050000
#define PL011_CLOCK_HZ    24000000u
#define PL011_BAUD        9600u
#define UARTDR            0x000
#define UARTFR            0x018
#define UARTIBRD          0x024
#define UARTFBRD          0x028
#define UARTLCR_H         0x02C
#define UARTCR            0x030
#define UARTFR_TXFF       (1u << 5)
#define UARTLCR_H_WLEN8   (3u << 5)
#define UARTLCR_H_FEN     (1u << 4)
#define UARTCR_UARTEN     (1u << 0)
#define UARTCR_TXE        (1u << 8)
#define UARTCR_RXE        (1u << 9)

RETURN_STATUS EFIAPI
SerialPortInitialize (VOID)
{
  // Divisor = clock / (16 x baud), fraction in 1/64.
  UINT32 Div64 = (PL011_CLOCK_HZ * 4u) / PL011_BAUD;

  MmioWrite32 (PL011_BASE + UARTCR, 0);
  MmioWrite32 (PL011_BASE + UARTIBRD, Div64 >> 6);
  MmioWrite32 (PL011_BASE + UARTFBRD, Div64 & 0x3F);
  MmioWrite32 (PL011_BASE + UARTLCR_H, UARTLCR_H_WLEN8 | UARTLCR_H_FEN);
  MmioWrite32 (PL011_BASE + UARTCR, UARTCR_UARTEN | UARTCR_TXE | UARTCR_RXE);
  return RETURN_SUCCESS;
}

UINTN EFIAPI
SerialPortWrite (IN UINT8 *Buffer, IN UINTN NumberOfBytes)
{
  if (Buffer == NULL) {
    return 0;
  }

  for (UINTN I = 0; I < NumberOfBytes; I++) {
    while ((MmioRead32 (PL011_BASE + UARTFR) & UARTFR_TXFF) != 0) {
    }

    MmioWrite8 (PL011_BASE + UARTDR, Buffer[I]);
  }

  return NumberOfBytes;
}
