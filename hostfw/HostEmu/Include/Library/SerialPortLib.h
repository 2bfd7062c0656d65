/** @file
  Serial port library class.
**/
#pragma once

#include <Base.h>

RETURN_STATUS EFIAPI SerialPortInitialize (VOID);
UINTN         EFIAPI SerialPortWrite (IN UINT8 *Buffer, IN UINTN NumberOfBytes);
