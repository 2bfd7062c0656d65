#include "hap/cpu/cpu_hbm_record.h"
#include "hap/cpu/cpu_mem.h"

#include <memory>

// One item of an HBM stack's repair record in the CPU's HAP data: PARA[0]
// the stack, PARA[1] the kind (0 soft-repair entry, 1 bit-repair word, 2
// page word, 3 and 4 address-lane codes, 5 data-lane code, 6 the failure
// bytes, 7 nothing), DATA[0] to DATA[4] the value and its place. Only the
// stored record changes; the next power-on's repair applies it.
namespace {

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    cpu::Frame f(info, "CPU_M_FRUID_WRITE");
    f.traceIn(para, 8, data, 20, mode);
    CpuUnits cpus;
    const int n = f.target("CPU", cpus);
    if (n < 0)
        return -1;
    if (n != 1) {
        f.fill(HAP_ARG_UNIT_CEI, {0, 1});
        f.api->setHAPErr(info, f.at(), __LINE__, &f.err);
        CpuUnits none;
        f.api->pushErrUnit(info, none);
        return -1;
    }
    Component* cpu = cpus.front();
    auto hap = std::make_unique<current_cpu_hap_info_t>();
    unsigned char* whole = reinterpret_cast<unsigned char*>(hap.get());
    f.api->hapi_get_currenthap_data(info, f.at(), __LINE__, cpu, whole, sizeof(current_cpu_hap_info_t));
    if (f.failed())
        return -1;
    lsi_area_org_cpu_hbm_t& s = hap->fru_lsi_info_area.hbm[para[0] & 3];
    // The API rewrites at least four bytes from the place.
    const auto store = [&](uint8_t* place, unsigned bytes) {
        f.api->hapi_set_fruhap_data(info, f.at(), __LINE__, cpu, place, bytes, 4, whole,
                                    sizeof(current_cpu_hap_info_t));
        return f.failed() ? -1 : 0;
    };
    const auto byte = [](uint32_t v) { return static_cast<uint8_t>(v & 0xFF); };
    switch (para[1] & 7) {
    case 0: {
        uint8_t* e = s.SPPR[data[2] & 7][data[3] & 1][data[4] & 0x1F];
        cpu::hbm::putLe32(e, data[1]);
        cpu::hbm::putLe32(e + 4, data[0]);
        return store(e, 8);
    }
    case 1: {
        uint8_t* w = s.Repair[data[2] & 3][data[3] & 7];
        cpu::hbm::putLe32(w, data[1]);
        cpu::hbm::putLe32(w + 4, data[0]);
        return store(w, 8);
    }
    case 2:
        cpu::hbm::putLe32(s.OsPage[data[2] & 7], data[1]);
        return store(s.OsPage[data[2] & 7], 4);
    case 3:
        s.Aword_ra[data[2] & 7] = byte(data[1]);
        return store(&s.Aword_ra[data[2] & 7], 1);
    case 4:
        s.Aword_ca[data[2] & 7] = byte(data[1]);
        return store(&s.Aword_ca[data[2] & 7], 1);
    case 5: {
        uint8_t* d = &s.Dword[data[2] & 3][data[3] & 3][data[4] & 7];
        *d = byte(data[1]);
        return store(d, 1);
    }
    case 6:
        s.Fru_Fail[0] = byte(data[0]);
        s.Fru_Fail[1] = byte(data[1]);
        return store(&s.Fru_Fail[0], 1) < 0 ? -1 : store(&s.Fru_Fail[1], 1);
    default:
        return 0;
    }
}

} // namespace

extern "C" int CPU_M_FRUID_WRITE(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return cpu_guard(info, "CPU_M_FRUID_WRITE", body, mode, para, data);
}
