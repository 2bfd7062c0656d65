#pragma once
// Routines and entries of the I/O controller plug-in.

#include "hap/cpuicc/common/icc_frame.h"

int CPUIOC_COM_SBUS_CMD(HCEInfo* info, Component* unit, const char* mode, const unsigned int* para,
                        unsigned int* data);
int CPUIOC_COM_SBUS_JTAG_CMD(HCEInfo* info, Component* unit, const char* mode, const unsigned int* para,
                             unsigned int* data);

extern "C" int CPUIOC_STS5_CHECK(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data);
