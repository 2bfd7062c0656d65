#pragma once
#include <Uefi.h>
/// Event group signalled by the DXE core while it waits with nothing to do.
extern EFI_GUID  gIdleLoopEventGuid;
