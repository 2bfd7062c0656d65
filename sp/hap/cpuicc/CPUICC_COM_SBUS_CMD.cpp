// The interconnect plug-in's names of the SBus command (the I/O controller
// plug-in exports the same implementation under its own names).

#include "hap/cpuicc/cpuicc.h"

int CPUICC_COM_SBUS_CMD(HCEInfo* info, Component* unit, const char* mode, const unsigned int* para,
                        unsigned int* data)
{
    return icc::sbusCmd("CPUICC_COM_SBUS_CMD", CPUICC_COM_SBUS_JTAG_CMD, info, unit, mode, para, data);
}

int CPUICC_COM_SBUS_JTAG_CMD(HCEInfo* info, Component* unit, const char* mode, const unsigned int* para,
                             unsigned int* data)
{
    return icc::sbusJtagCmd("CPUICC_COM_SBUS_JTAG_CMD", info, unit, mode, para, data);
}
