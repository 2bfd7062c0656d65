/*
 * Gives a module's sources one shared runtime services table pointer.
 */
#pragma once
#include <Uefi.h>
extern EFI_RUNTIME_SERVICES  *gRT;
