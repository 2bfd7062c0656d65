/** @file
  Per-module values that the build generates for each firmware module.
  A test program that stands for a particular module defines its own.
**/
#include <Uefi.h>

__attribute__ ((weak)) GUID gEfiCallerIdGuid = { 0x4F2C7A10, 0x5D3B, 0x4E61, { 0x9A, 0x0C, 0x6B, 0x1E, 0x22, 0x73, 0x84, 0x95 } };
__attribute__ ((weak)) CONST CHAR8 *gEfiCallerBaseName = "HostEmuModule";
