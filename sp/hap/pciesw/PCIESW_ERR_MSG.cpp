// PCIESW_ERR_MSG: a PCI Express error message reported below the switch:
// read the AER registers of the reporting function, classify the error by
// its type, device, port and first error bit, rewrite the error record and
// clear the status read.

#include "hap/pciesw/LOC_PCIESW.h"

#include <cstring>

using namespace pciesw;

namespace {

const char kName[] = "PCIESW_ERR_MSG";

struct Aer {
    uint32_t ue = 0, ce = 0, capctl = 0, hl[4] = {}, ds[4] = {};
};

// The classification row of a target device and switch port: the
// correctable codes (bit 14 set, clear) and the uncorrectable ones (F = 12,
// F = 16/19/20, F = 22, any other F). Null: the record is kept; "REQ": the
// requester analysis.
struct Row {
    const char* ceInternal;
    const char* ce;
    const char* poisoned;
    const char* completion;
    const char* internal;
    const char* other;
};
const char kRequester[] = "REQ";

const Row* rowOf(uint32_t target, uint32_t port)
{
    static const Row kRoot = {"IOC_PE_COR_1", "IOC_BPE_COR_12", kRequester, kRequester, nullptr, "IOC_BPE_FNF_12"};
    static const Row kUp = {"IOC_BSWu_COR_2", "IOC_BSWu_COR_12", "IOC_BSWu_POI_12", "IOC_BSWu_FNF_12",
                            "IOC_BSWu_dUE_2", "IOC_BSWu_FNF_12"};
    static const Row kSsdPort = {"IOC_BSWs_COR_2", "IOC_BSWs_COR_s2", "IOC_BSWs_POI_s2", "IOC_BSWs_FNF_s2",
                                 "IOC_BSWs_dUE_2", "IOC_BSWs_FNF_s2"};
    static const Row kGbePort = {"IOC_BSWg_COR_2", "IOC_BSWg_COR_g2", "IOC_BSWg_POI_g2", "IOC_BSWg_FNF_g2",
                                 "IOC_BSWg_dUE_2", "IOC_BSWg_FNF_g2"};
    static const Row kCardPort = {"IOC_BSWp_COR_2", "IOC_BSWp_COR_p2", "IOC_BSWp_POI_p2", "IOC_BSWp_FNF_p2",
                                  "IOC_BSWp_FNF_2", "IOC_BSWp_FNF_p2"};
    // Any other switch port classifies as the card's port, but only the
    // card's port has correctable codes.
    static const Row kOtherPort = {nullptr, nullptr, "IOC_BSWp_POI_p2", "IOC_BSWp_FNF_p2", "IOC_BSWp_FNF_2",
                                   "IOC_BSWp_FNF_p2"};
    static const Row kGbe = {"IOC_Bgbe_COR_2", "IOC_Bgbe_COR_g2", "IOC_Bgbe_POI_1g", "IOC_Bgbe_FNF_1g",
                             "IOC_Bgbe_FNF_2", "IOC_Bgbe_FNF_g2"};
    static const Row kSsd = {"IOC_Bssd_COR_2", "IOC_Bssd_COR_s2", "IOC_Bssd_POI_1s", "IOC_Bssd_FNF_1s",
                             "IOC_Bssd_FNF_2", "IOC_Bssd_FNF_s2"};
    static const Row kCard = {"IOC_Bpci_COR_p", "IOC_Bpci_COR_p2", "IOC_Bpci_POI_1p", "IOC_Bpci_FNF_1p",
                              "IOC_Bpci_FNF_p", "IOC_Bpci_FNF_ps"};
    switch (target) {
    case 0:
        return &kRoot;
    case 2:
        return port == 0 ? &kUp : port == 8 ? &kSsdPort : port == 9 ? &kGbePort : port == 16 ? &kCardPort : &kOtherPort;
    case 3:
        return &kGbe;
    case 4:
        return &kSsd;
    case 5:
        return &kCard;
    default:
        return nullptr;
    }
}

// The first error bit of an uncorrectable status.
unsigned firstError(uint32_t ue, uint32_t capctl)
{
    if (ue == 0)
        return 0;
    unsigned low = static_cast<unsigned>(__builtin_ctz(ue));
    if ((ue & (ue - 1)) == 0)
        return low;
    unsigned fep = capctl & 0x1F;
    return (ue >> fep) & 1 ? fep : low;
}

// The requester of the logged request against the switch's buses.
const char* requester(HCEInfo* info, const ErrUnits& u, uint8_t mode, const Aer& aer)
{
    uint32_t r = aer.hl[1] >> 16;
    uint32_t p[4] = {};
    const uint32_t ports[4] = {0, 8, 9, 16};
    for (int i = 0; i < 4; ++i)
        if (PCIESW_I2C_RD(info, u.sw, u.n, ports[i], 0x18, &p[i], mode) > 1)
            p[i] = 0;
    if (r == ((p[0] & 0xFF) << 8) || r == (((p[1] & 0xFF) << 8) | 8) || r == (((p[2] & 0xFF) << 8) | 8) ||
        r == (((p[3] & 0xFF) << 8) | 8))
        return nullptr;
    uint32_t bus = r & 0xFF00;
    if (bus == (p[1] & 0xFF00))
        return "IOC_BPE_FNF_s1";
    if (bus == (p[2] & 0xFF00))
        return "IOC_BPE_FNF_g1";
    if (bus == (p[3] & 0xFF00))
        return "IOC_BPE_FNF_p1";
    return "IOC_BPE_FNF_s1";
}

void traceAer(HCEInfo* info, const char* name, const Aer& v)
{
    PSW_PRINT(info, "[%s] aerUeStatus  :%08x", name, v.ue);
    PSW_PRINT(info, "[%s] aerCeStatus  :%08x", name, v.ce);
    PSW_PRINT(info, "[%s] aerAeCapCtl  :%08x", name, v.capctl);
    for (int i = 0; i < 4; ++i)
        PSW_PRINT(info, "[%s] aerHeaderLog%d:%08x", name, i, v.hl[i]);
    for (int i = 0; i < 4; ++i)
        PSW_PRINT(info, "[%s] devSpcErrSts%d:%08x", name, i + 1, v.ds[i]);
}

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    HAPAPIImpl* a = api(info);
    a->hapi_trace_hap_arg(info, __FILE__, __LINE__, para, 0, data, static_cast<unsigned>(PSW_RECORD_BYTES), mode);
    a->setAutoErrRtn(info, 0);
    uint8_t* record = reinterpret_cast<uint8_t*>(data);
    uint32_t latch[8] = {0x189};
    uint32_t ids[PSW_IDS_WORDS] = {};
    DUMP_ERR_LOG(info, record);
    ErrUnits u;
    bool stopped = false;
    if (!errorUnits(info, kName, u, false, &stopped)) {
        if (stopped)
            PSW_POLLING_RESTART(info, u.node);
        return -1;
    }
    traceDebugFlags(info);
    const uint8_t tm = transferMode();
    const bool replay = replayMode();
    char code[16];
    const char* chosen = "IOC_IPMI_ERR";
    bool rewrite = true;
    if (recordCode(record, code)) {
        const uint32_t bdf = static_cast<uint32_t>(record[PSW_RECORD_BDF + 1]) << 8 | record[PSW_RECORD_BDF];
        const uint32_t port = record[PSW_RECORD_BDF] >> 3;
        PSW_PRINT(info, "[%s] rasItemNum:%s", kName, code);
        PSW_PRINT(info, "[%s] bdf:%04x", kName, bdf);
        PSW_PRINT(info, "[%s] portIndex:%d", kName, port);
        const rasItem_t* item = rasItem(code);
        PSW_PRINT(info, "[%s] targetDevice:%d", kName, item ? item->targetDevice : 0);
        PSW_PRINT(info, "[%s] errType:%d", kName, item ? item->errType : 1);
        if (item != nullptr) {
            GET_VENDEV_ID(info, u.ioc, u.sw, u.n, ids, tm, replay);
            Aer v;
            uint32_t aer = 0;
            const bool onSwitch = item->targetDevice == 2;
            if (onSwitch) {
                const struct {
                    uint32_t reg;
                    uint32_t* out;
                } regs[] = {{0xFB8, &v.ue},    {0xFC4, &v.ce},    {0xFCC, &v.capctl}, {0xFD0, &v.hl[0]},
                            {0xFD4, &v.hl[1]}, {0xFD8, &v.hl[2]}, {0xFDC, &v.hl[3]},  {0x700, &v.ds[0]},
                            {0x708, &v.ds[1]}, {0x710, &v.ds[2]}, {0x718, &v.ds[3]}};
                for (const auto& r : regs)
                    if (PCIESW_I2C_RD(info, u.sw, u.n, port, r.reg, r.out, tm) > 1)
                        *r.out = 0;
            } else {
                uint32_t cap = 0;
                int rc = GET_CAPABILITY_OFFSET(info, u.ioc, bdf, &cap, &aer, replay);
                PSW_PRINT(info, "[%s] offsetPcieCap:%08x offsetAerExtCap:%08x", kName, cap, aer);
                if (rc != 0)
                    aer = 0;
                if (aer != 0) {
                    const struct {
                        uint32_t off;
                        uint32_t* out;
                    } regs[] = {{4, &v.ue},       {0x10, &v.ce},    {0x18, &v.capctl}, {0x1C, &v.hl[0]},
                                {0x20, &v.hl[1]}, {0x24, &v.hl[2]}, {0x28, &v.hl[3]}};
                    for (const auto& r : regs)
                        if (PESMU_INDIRECT_RD(info, u.ioc, bdf, aer + r.off, r.out, 3, replay) != 0)
                            *r.out = 0;
                }
            }
            traceAer(info, kName, v);
            latch[2] = v.ue;
            latch[3] = v.ce;
            for (int i = 0; i < 4; ++i)
                latch[4 + i] = v.ds[i];
            const Row* row = rowOf(item->targetDevice, port);
            const bool correctable = item->errType == 1 || item->errType == 3;
            if (correctable) {
                chosen = row ? ((v.ce & 0x4000) ? row->ceInternal : row->ce) : nullptr;
                uint32_t clear = v.ce;
                if (onSwitch)
                    PCIESW_I2C_WT(info, u.sw, u.n, port, 0xFC4, &clear, tm);
                else if (aer != 0)
                    PESMU_INDIRECT_WT(info, u.ioc, bdf, aer + 0x10, &clear, 3, replay);
            } else {
                unsigned f = firstError(v.ue, v.capctl);
                PSW_PRINT(info, "[%s] errorFact:%d", kName, f);
                if (row == nullptr)
                    chosen = nullptr;
                else if (f == 12)
                    chosen = row->poisoned;
                else if (f == 16 || f == 19 || f == 20)
                    chosen = row->completion;
                else if (f == 22)
                    chosen = row->internal;
                else
                    chosen = row->other;
                if (chosen == kRequester)
                    chosen = requester(info, u, tm, v);
                uint32_t clear = v.ue;
                if (onSwitch)
                    PCIESW_I2C_WT(info, u.sw, u.n, port, 0xFB8, &clear, tm);
                else if (aer != 0)
                    PESMU_INDIRECT_WT(info, u.ioc, bdf, aer + 4, &clear, 3, replay);
            }
            rewrite = chosen != nullptr;
        }
    }
    if (rewrite)
        SUB_SET_LOG_INFO(record, u.n, chosen, latch, ids);
    PSW_POLLING_RESTART(info, u.node);
    DUMP_ERR_LOG(info, record);
    return 0;
}

} // namespace

extern "C" int PCIESW_ERR_MSG(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return guard(info, kName, body, mode, para, data);
}
