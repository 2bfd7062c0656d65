/** @file
  Print library class: the firmware's format conversions (%a ASCII string,
  %s UCS-2 string, %c, %d, %u, %x, %X, %p, %r status name, %g GUID, with
  flags '-', '0', ' ', '+', widths, '*', precision and the 'l' prefix for
  64-bit values; without 'l' the integer conversions take 32-bit values).
**/
#pragma once

#include <Base.h>

UINTN EFIAPI AsciiSPrint (OUT CHAR8 *StartOfBuffer, IN UINTN BufferSize, IN CONST CHAR8 *FormatString, ...);
UINTN EFIAPI AsciiVSPrint (OUT CHAR8 *StartOfBuffer, IN UINTN BufferSize, IN CONST CHAR8 *FormatString, IN VA_LIST Marker);
/// UCS-2 output (BufferSize in bytes) from a UCS-2 format.
UINTN EFIAPI UnicodeSPrint (OUT CHAR16 *StartOfBuffer, IN UINTN BufferSize, IN CONST CHAR16 *FormatString, ...);
