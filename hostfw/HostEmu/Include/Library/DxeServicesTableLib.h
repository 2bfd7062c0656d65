/*
 * Gives a module's sources one shared pointer to the DXE services table.
 */
#pragma once
#include <PiDxe.h>
extern DXE_SERVICES  *gDS;
