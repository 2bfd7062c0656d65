#include "hapapibase/HAPAPI.h"

#include <cstring>

namespace sp::hce::hapapi {

HAPAPI::HAPAPI() = default;
HAPAPI::~HAPAPI() = default;

// Operations the base does not support: -1, nothing recorded.
int HAPAPI::hapi_jtag_sense(HCEInfo*, std::vector<Component*>&, unsigned int, unsigned int*) { return -1; }
int HAPAPI::hapi_jtag_sense(HCEInfo*, Component*, unsigned int, unsigned int*) { return -1; }
int HAPAPI::hapi_jtag_load(HCEInfo*, std::vector<Component*>&, unsigned int, unsigned int) { return -1; }
int HAPAPI::hapi_jtag_load(HCEInfo*, Component*, unsigned int, unsigned int) { return -1; }
int HAPAPI::hapi_jtag_control(HCEInfo*, std::vector<Component*>&, unsigned int) { return -1; }
int HAPAPI::hapi_jtag_control(HCEInfo*, Component*, unsigned int) { return -1; }
int HAPAPI::hapi_scan_out(HCEInfo*, std::vector<Component*>&, unsigned int, unsigned char*) { return -1; }
int HAPAPI::hapi_scan_out(HCEInfo*, std::vector<Component*>&, unsigned int, HAP_SCAN_BUF_T*) { return -1; }
int HAPAPI::hapi_scan_out(HCEInfo*, Component*, unsigned int, unsigned char*) { return -1; }
int HAPAPI::hapi_scan_out(HCEInfo*, Component*, unsigned int, HAP_SCAN_BUF_T*) { return -1; }
int HAPAPI::hapi_scan_in(HCEInfo*, std::vector<Component*>&, unsigned int, unsigned char*) { return -1; }
int HAPAPI::hapi_scan_in(HCEInfo*, std::vector<Component*>&, unsigned int, HAP_SCAN_BUF_T*) { return -1; }
int HAPAPI::hapi_scan_in(HCEInfo*, Component*, unsigned int, unsigned char*) { return -1; }
int HAPAPI::hapi_scan_in(HCEInfo*, Component*, unsigned int, HAP_SCAN_BUF_T*) { return -1; }
int HAPAPI::hapi_scan_out_loop(HCEInfo*, std::vector<Component*>&, unsigned int, unsigned int, unsigned char*)
{
    return -1;
}
int HAPAPI::hapi_scan_out_loop(HCEInfo*, Component*, unsigned int, unsigned int, unsigned char*) { return -1; }
int HAPAPI::hapi_i2c_read(HCEInfo*, const char*, int, std::vector<Component*>&, unsigned char, unsigned int,
                          unsigned char, unsigned char*, unsigned char, unsigned char)
{
    return -1;
}
int HAPAPI::hapi_i2c_read(HCEInfo*, const char*, int, Component*, unsigned char, unsigned int, unsigned char,
                          unsigned char*, unsigned char, unsigned char)
{
    return -1;
}
int HAPAPI::hapi_i2c_write(HCEInfo*, const char*, int, std::vector<Component*>&, unsigned char, unsigned int,
                           unsigned char, unsigned char*, unsigned char, unsigned char)
{
    return -1;
}
int HAPAPI::hapi_i2c_write(HCEInfo*, const char*, int, Component*, unsigned char, unsigned int, unsigned char,
                           unsigned char*, unsigned char, unsigned char)
{
    return -1;
}
int HAPAPI::hapi_reg_read(HCEInfo*, std::vector<Component*>&, unsigned int, unsigned int, unsigned char*,
                          unsigned int)
{
    return -1;
}
int HAPAPI::hapi_reg_read(HCEInfo*, Component*, unsigned int, unsigned int, unsigned char*, unsigned int)
{
    return -1;
}
int HAPAPI::hapi_reg_write(HCEInfo*, std::vector<Component*>&, unsigned int, unsigned int, unsigned char*,
                           unsigned int)
{
    return -1;
}
int HAPAPI::hapi_reg_write(HCEInfo*, Component*, unsigned int, unsigned int, unsigned char*, unsigned int)
{
    return -1;
}
int HAPAPI::hapi_reg_andwrite(HCEInfo*, std::vector<Component*>&, unsigned int, unsigned int, unsigned char*,
                              unsigned int)
{
    return -1;
}
int HAPAPI::hapi_reg_andwrite(HCEInfo*, Component*, unsigned int, unsigned int, unsigned char*, unsigned int)
{
    return -1;
}
int HAPAPI::hapi_reg_orwrite(HCEInfo*, std::vector<Component*>&, unsigned int, unsigned int, unsigned char*,
                             unsigned int)
{
    return -1;
}
int HAPAPI::hapi_reg_orwrite(HCEInfo*, Component*, unsigned int, unsigned int, unsigned char*, unsigned int)
{
    return -1;
}
int HAPAPI::hapi_diag_sram(HCEInfo*, std::vector<Component*>&, unsigned int, unsigned int, unsigned char,
                           unsigned int)
{
    return -1;
}
int HAPAPI::hapi_diag_sram(HCEInfo*, Component*, unsigned int, unsigned int, unsigned char, unsigned int)
{
    return -1;
}
int HAPAPI::hapi_get_status(HCEInfo*, const char*, int, Component*, unsigned int*) { return -1; }
int HAPAPI::hapi_get_target(HCEInfo*, const char*, int, const char*, std::vector<Component*>&, unsigned int,
                            unsigned int)
{
    return -1;
}
int HAPAPI::hapi_get_units(HCEInfo*, const char*, int, const char*, std::vector<Component*>&,
                           std::vector<Component*>&, unsigned int, unsigned int)
{
    return -1;
}
int HAPAPI::hapi_get_loop_length(HCEInfo*, std::vector<Component*>&, unsigned int, unsigned int*) { return -1; }
int HAPAPI::hapi_get_loop_length(HCEInfo*, Component*, unsigned int, unsigned int*) { return -1; }

int HAPAPI::hapi_lock(HCEInfo*) { return 0; }
int HAPAPI::hapi_unlock(HCEInfo*) { return 0; }

int HAPAPI::checkStatus(HCEInfo*, unsigned int status, unsigned int mask, unsigned int expected)
{
    return (status & mask) == expected ? 1 : 0;
}

// ------------------------------------------------------------ helpers

int HAPAPI::checkMode(HCEInfo*, const char* mode, const char* literal)
{
    if (!mode || !literal)
        return 0;
    return std::strcmp(mode, literal) == 0 ? 1 : 0;
}

int HAPAPI::addUnit(std::vector<Component*>& units, Component* unit)
{
    if (!unit)
        return -1;
    units.push_back(unit);
    return 0;
}

void HAPAPI::copyMemory(void* dst, const void* src, unsigned int n)
{
    if (n)
        std::memcpy(dst, src, n);
}

void HAPAPI::setMemory(void* dst, int value, unsigned int n)
{
    if (n)
        std::memset(dst, value, n);
}

int HAPAPI::getProductModuleID() { return 8; }

} // namespace sp::hce::hapapi
