// The I/O controller plug-in's names of the SBus command of the
// interconnect plug-in (one implementation serves both).

#include "hap/cpuioc/cpuioc.h"

int CPUIOC_COM_SBUS_CMD(HCEInfo* info, Component* unit, const char* mode, const unsigned int* para,
                        unsigned int* data)
{
    return icc::sbusCmd("CPUIOC_COM_SBUS_CMD", CPUIOC_COM_SBUS_JTAG_CMD, info, unit, mode, para, data);
}

int CPUIOC_COM_SBUS_JTAG_CMD(HCEInfo* info, Component* unit, const char* mode, const unsigned int* para,
                             unsigned int* data)
{
    return icc::sbusJtagCmd("CPUIOC_COM_SBUS_JTAG_CMD", info, unit, mode, para, data);
}
