/** @file
  Block I/O protocol, and the protocol the partition driver installs on EFI
  system partitions.
**/
#pragma once
#include <Uefi.h>

typedef struct {
  UINT64  Revision;
  VOID    *Media;
  VOID    *Reset;
  VOID    *ReadBlocks;
  VOID    *WriteBlocks;
  VOID    *FlushBlocks;
} EFI_BLOCK_IO_PROTOCOL;

extern EFI_GUID  gEfiBlockIoProtocolGuid;
extern EFI_GUID  gEfiPartTypeSystemPartGuid;
