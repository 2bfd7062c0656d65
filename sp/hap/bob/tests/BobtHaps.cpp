// Test plug-in (module BOBT): runs shared routines of the BoB plug-in that
// no entry of the plug-in reaches, inside a real HAP execution. The BoB
// plug-in is loaded by the engine first; its routines are found by name.

#include "hap/bob/bob_frame.h"

#include <dlfcn.h>
#include <link.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The BoB plug-in as the engine loaded it, wherever its file lies.
void* bobPlugin()
{
    std::string path;
    dl_iterate_phdr(
        [](dl_phdr_info* object, size_t, void* found) {
            const char* slash = std::strrchr(object->dlpi_name, '/');
            if (slash == nullptr || std::strcmp(slash + 1, "libzq_hap_BOB.so") != 0)
                return 0;
            *static_cast<std::string*>(found) = object->dlpi_name;
            return 1;
        },
        &path);
    return path.empty() ? nullptr : dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
}

template <class F>
F sym(const char* name)
{
    static void* h = bobPlugin();
    return h ? reinterpret_cast<F>(dlsym(h, name)) : nullptr;
}

int unitOfKind(HCEInfo* info, const char* kind, Component*& out)
{
    std::vector<Component*> list;
    info->getAPI()->hapi_get_target(info, BOB_AT, kind, list, 0, 0);
    out = list.empty() ? nullptr : list[0];
    return out ? 0 : -1;
}

} // namespace

// mode selects the routine; para and data as each takes them.
extern "C" int BOBT_CALL(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    const std::string m = mode ? mode : "";
    if (m == "PSON")
        return sym<int (*)(HCEInfo*, bool)>("bob_psuc_psonoff")(info, true);
    if (m == "PSOFF")
        return sym<int (*)(HCEInfo*, bool)>("bob_psuc_psonoff")(info, false);
    if (m == "STBYON")
        return sym<int (*)(HCEInfo*)>("bob_psuc_stbyon")(info);
    // The by-name PMBus routines on the supplies.
    static const struct {
        const char* mode;
        const char* routine;
    } kByName[] = {
        {"PMBUS_READ", "bob_pmbus_read32_str"},          {"PMBUS_WRITE", "bob_pmbus_write32_str"},
        {"PMBUS_READ_MFR", "bob_pmbus_read32_mfrspecific_str"}, {"PMBUS_READ_MASK", "bob_pmbus_read_str"},
        {"PMBUS_STATUS", "bob_pmbus_read_errorstatus_str"},
    };
    for (const auto& r : kByName) {
        if (m == r.mode)
            return sym<int (*)(HCEInfo*, const char*, int, const char*, const unsigned int*, unsigned int*)>(
                r.routine)(info, BOB_AT, "PSU", para, data);
    }
    if (m == "VOUT") {
        // para[0]: PSU number; data[0]: raw word in, millivolts out.
        std::vector<Component*> list;
        info->getAPI()->hapi_get_target(info, BOB_AT, "PSU", list, 0, 0);
        for (Component* u : list) {
            if (static_cast<unsigned>(u->getNo()) == para[0])
                return sym<int (*)(HCEInfo*, const char*, int, Component*, uint32_t*)>("bob_vout_mode_convert")(
                    info, BOB_AT, u, data);
        }
        return -1;
    }
    if (m == "I2C_OWN" || m == "I2C_FRUROM") {
        // One 8-byte read at offset 0 of the HAP's own unit, or (I2C_FRUROM)
        // of the FRU ROM of the unit of kind PSU (para[0] 0) or CMU (para[0]
        // 1) numbered para[1] that the HAP's units reach.
        std::vector<Component*> own;
        if (m == "I2C_OWN") {
            info->getAPI()->hapi_get_target(info, BOB_AT, "", own, 0, 0);
        } else {
            std::vector<Component*> owners;
            info->getAPI()->hapi_get_target(info, BOB_AT, para[0] ? "CMU" : "PSU", owners, 0, 0);
            for (Component* o : owners) {
                if (static_cast<unsigned>(o->getNo()) == para[1]) {
                    std::vector<Component*> parents{o};
                    info->getAPI()->hapi_get_units(info, BOB_AT, "FRUROM", parents, own, 0, 0);
                }
            }
        }
        if (own.empty())
            return -1;
        uint8_t buf[8] = {};
        int rc = sym<int (*)(HCEInfo*, Component*, uint32_t, uint8_t, uint8_t*, uint8_t, uint8_t, bool)>("bob_i2c_rw")(
            info, own[0], 0, 1, buf, 8, 0, true);
        return rc == 0 ? 0 : -1;
    }
    if (m == "LINEAR")
        return sym<int (*)(HCEInfo*, const char*, int, uint32_t*)>("bob_linear_data_convert32")(info, BOB_AT, data);
    Component* c = nullptr;
    if (m == "EPO_CMUC" && unitOfKind(info, "SBC_C", c) == 0)
        return sym<int (*)(HCEInfo*, Component*, uint32_t)>("bob_sbc_epo_sigchk")(info, c, para[0]);
    if (m == "EPO_NODE" && unitOfKind(info, "SBC_N", c) == 0)
        return sym<int (*)(HCEInfo*, Component*, uint32_t)>("bob_sbc_epo_sigchk")(info, c, para[0]);
    if (m == "EPO_BOBC" && unitOfKind(info, "SBC_B", c) == 0)
        return sym<int (*)(HCEInfo*, Component*, uint32_t)>("bob_sbc_epo_sigchk")(info, c, para[0]);
    if (m == "CHKEN_CMUC" && unitOfKind(info, "SBC_C", c) == 0)
        return sym<int (*)(HCEInfo*, Component*, bool)>("bob_sbc_epo_chken")(info, c, para[0] != 0);
    if (m == "SION" || m == "SIOFF")
        return sym<int (*)(HCEInfo*, bool)>("bob_sbc_n_sionoff")(info, m == "SION");
    if (m == "NODE_PON")
        return sym<int (*)(HCEInfo*, bool, bool)>("bob_sbc_n_ponoff")(info, para[0] != 0, para[1] != 0);
    if (m == "BOBC_AS")
        return sym<int (*)(HCEInfo*, bool)>("bob_sbc_b_asonoff")(info, para[0] != 0);
    // The environment routines the power sequences run.
    if (m == "WRITE_OE" || m == "READ_OE") {
        // para: expander number, bank, shift, width, on; READ_OE: data[0].
        if (m == "READ_OE")
            return sym<int (*)(HCEInfo*, uint32_t*, int, bool, uint8_t, uint8_t)>("bob_i2cgpio_read_oe")(
                info, data, static_cast<int>(para[0]), para[1] != 0, static_cast<uint8_t>(para[2]),
                static_cast<uint8_t>(para[3]));
        std::vector<Component*> list;
        info->getAPI()->hapi_get_target(info, BOB_AT, "GPIO", list, 0, 0);
        for (Component* u : list) {
            if (static_cast<unsigned>(u->getNo()) == para[0])
                return sym<int (*)(HCEInfo*, Component*, bool, uint8_t, uint8_t, bool)>("bob_i2cgpio_write_oe")(
                    info, u, para[1] != 0, static_cast<uint8_t>(para[2]), static_cast<uint8_t>(para[3]), para[4] != 0);
        }
        return -1;
    }
    static const struct {
        const char* mode;
        const char* routine;
    } kPlain[] = {
        {"GPIO_STBYON", "bob_i2cgpio_stbyon"}, {"THRM_STBYON", "bob_thrm_stbyon"},
        {"FANC_STBYON", "bob_fanc_stbyon"},   {"BMC_STBYON", "bob_bmcgpio_stbyon"},
        {"BMC_STBYOFF", "bob_bmcgpio_stbyoff"},
    };
    for (const auto& r : kPlain) {
        if (m == r.mode)
            return sym<int (*)(HCEInfo*)>(r.routine)(info);
    }
    if (m == "SOC_ON" || m == "SOC_OFF")
        return sym<int (*)(HCEInfo*, bool)>("bob_i2cgpio_soc_onoff")(info, m == "SOC_ON");
    if (m == "PON" || m == "POFF")
        return sym<int (*)(HCEInfo*, bool)>("bob_i2cgpio_ponoff")(info, m == "PON");
    if (m == "CMUGIOU") {
        uint16_t v = 0;
        int rc = sym<int (*)(HCEInfo*, uint16_t*)>("bob_stbyon_cmugiou_prsnt")(info, &v);
        data[0] = v;
        return rc;
    }
    return -1;
}
