/** @file
  I/O protocol of the interconnect UEFI driver (a driver outside the
  platform package): its first member checks the route to the boot node.
**/
#pragma once
#include <Uefi.h>

typedef struct _RILO_IO_PROTOCOL RILO_IO_PROTOCOL;

/// Route check; Result carries the driver's detail (2 and 0x10 have a meaning
/// for the boot manager).
typedef EFI_STATUS (EFIAPI *RILO_IO_ROUTE_CHECK)(IN RILO_IO_PROTOCOL *This, OUT UINT64 *Result);

struct _RILO_IO_PROTOCOL {
  RILO_IO_ROUTE_CHECK  RouteCheck;
};

extern EFI_GUID  gRiloIoProtocolGuid;
