// PCIESW_ERR_MSG: a PCI Express error message reported below the switch:
// read the AER registers of the reporting function, classify the error by
// its type, device, port and first error bit, rewrite the error record and
// clear the status read.

#include "hap/pciesw/LOC_PCIESW.h"

#include <cstring>

using namespace pciesw;

namespace
{

// Works from the record that errEntryStart delivers to the code that errEntryEnd takes. The AER
// registers come over I2C when the switch itself reported, otherwise through indirect reads at the
// capability offset found for the function. Their values go into the latch words, then rowOf and
// firstError choose the code, with requester deciding where a row asks for it. The status is
// cleared last, by writing back the value that was read.
const char kName[] = "PCIESW_ERR_MSG";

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
// Compared by address in body, not by text. Rows must name this array; a separate "REQ" literal
// need not have the same address and would end up as the chosen code.
const char kRequester[] = "REQ";

const Row* rowOf(uint32_t target, uint32_t port)
{
    static const Row kRoot = {"IOC_PE_COR_1", "IOC_BPE_COR_12", kRequester, kRequester, nullptr, "IOC_BPE_FNF_12"};
    static const Row kUp = {"IOC_BSWu_COR_2",  "IOC_BSWu_COR_12", "IOC_BSWu_POI_12",
                            "IOC_BSWu_FNF_12", "IOC_BSWu_dUE_2",  "IOC_BSWu_FNF_12"};
    static const Row kSsdPort = {"IOC_BSWs_COR_2",  "IOC_BSWs_COR_s2", "IOC_BSWs_POI_s2",
                                 "IOC_BSWs_FNF_s2", "IOC_BSWs_dUE_2",  "IOC_BSWs_FNF_s2"};
    static const Row kGbePort = {"IOC_BSWg_COR_2",  "IOC_BSWg_COR_g2", "IOC_BSWg_POI_g2",
                                 "IOC_BSWg_FNF_g2", "IOC_BSWg_dUE_2",  "IOC_BSWg_FNF_g2"};
    static const Row kCardPort = {"IOC_BSWp_COR_2",  "IOC_BSWp_COR_p2", "IOC_BSWp_POI_p2",
                                  "IOC_BSWp_FNF_p2", "IOC_BSWp_FNF_2",  "IOC_BSWp_FNF_p2"};
    // Any other switch port classifies as the card's port, but only the
    // card's port has correctable codes.
    static const Row kOtherPort = {nullptr,           nullptr,          "IOC_BSWp_POI_p2",
                                   "IOC_BSWp_FNF_p2", "IOC_BSWp_FNF_2", "IOC_BSWp_FNF_p2"};
    static const Row kGbe = {"IOC_Bgbe_COR_2",  "IOC_Bgbe_COR_g2", "IOC_Bgbe_POI_1g",
                             "IOC_Bgbe_FNF_1g", "IOC_Bgbe_FNF_2",  "IOC_Bgbe_FNF_g2"};
    static const Row kSsd = {"IOC_Bssd_COR_2",  "IOC_Bssd_COR_s2", "IOC_Bssd_POI_1s",
                             "IOC_Bssd_FNF_1s", "IOC_Bssd_FNF_2",  "IOC_Bssd_FNF_s2"};
    static const Row kCard = {"IOC_Bpci_COR_p",  "IOC_Bpci_COR_p2", "IOC_Bpci_POI_1p",
                              "IOC_Bpci_FNF_1p", "IOC_Bpci_FNF_p",  "IOC_Bpci_FNF_ps"};
    switch (target) {
    case 0:
        return &kRoot;
    case 2:
        // The port matters for target 2 only; the other targets have one row each, and a target
        // without a row gives null.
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
    // __builtin_ctz is undefined for 0, so an empty status leaves here. Its 0 matches none of the
    // special bits in body and takes the row's "other" code.
    if (ue == 0)
        return 0;
    unsigned low = static_cast<unsigned>(__builtin_ctz(ue));
    // ue & (ue - 1) drops the lowest set bit. If nothing is left there was just one error, and the
    // first error pointer is not needed.
    if ((ue & (ue - 1)) == 0)
        return low;
    // The pointer counts only if its bit is set in the status. With ue 0x00101000 (bits 12 and
    // 20), a pointer of 20 gives 20, while a pointer of 5 names a clear bit and gives 12.
    unsigned fep = capctl & 0x1F;
    return (ue >> fep) & 1 ? fep : low;
}

// The requester of the logged request against the switch's buses.
const char* requester(HCEInfo* info, const ErrUnits& u, uint8_t mode, const Aer& aer)
{
    // The second header word of a logged request carries the requester ID in its upper half: bus
    // in bits 15-8, device and function below.
    uint32_t r = aer.hl[1] >> 16;
    uint32_t p[4] = {};
    const uint32_t ports[4] = {0, 8, 9, 16};
    // Register 0x18 holds a bridge's bus numbers: primary in the low byte, secondary in the next.
    // A result above 1 counts as a failed read and leaves 0 for that port.
    for (int i = 0; i < 4; ++i)
        if (PCIESW_I2C_RD(info, u.sw, u.n, ports[i], 0x18, &p[i], mode) > 1)
            p[i] = 0;
    if (r == ((p[0] & 0xFF) << 8) || r == (((p[1] & 0xFF) << 8) | 8) || r == (((p[2] & 0xFF) << 8) | 8) ||
        r == (((p[3] & 0xFF) << 8) | 8))
        return nullptr;
    // The requester's bus is compared with the secondary bus of ports 8, 9 and 16. If port 8 reads
    // 0x00030201, its secondary bus is 02 and requester 0x0200 gives IOC_BPE_FNF_s1.
    uint32_t bus = r & 0xFF00;
    if (bus == (p[1] & 0xFF00))
        return "IOC_BPE_FNF_s1";
    if (bus == (p[2] & 0xFF00))
        return "IOC_BPE_FNF_g1";
    if (bus == (p[3] & 0xFF00))
        return "IOC_BPE_FNF_p1";
    // A bus that matches no port shares the code of port 8.
    return "IOC_BPE_FNF_s1";
}

int body(HCEInfo* info, const char* mode, const unsigned int*, unsigned int* data)
{
    uint32_t latch[8] = {0x189};
    uint32_t ids[PSW_IDS_WORDS] = {};
    ErrStart st;
    if (!errEntryStart(info, kName, mode, data, false, true, st))
        return -1;
    const ErrUnits& u = st.u;
    const uint8_t tm = transferMode();
    const bool replay = replayMode();
    const char* chosen = "IOC_IPMI_ERR";
    if (st.item != nullptr) {
        const rasItem_t* item = st.item;
        const uint32_t bdf = st.bdf, port = st.port;
        GET_VENDEV_ID(info, u.ioc, u.sw, u.n, ids, tm, replay);
        Aer v;
        uint32_t aer = 0;
        const bool onSwitch = item->targetDevice == 2;
        if (onSwitch) {
            readPortAer(info, u.sw, u.n, port, tm, false, v);
        } else {
            uint32_t cap = 0;
            int rc = GET_CAPABILITY_OFFSET(info, u.ioc, bdf, &cap, &aer, replay);
            PSW_PRINT(info, "[%s] offsetPcieCap:%08x offsetAerExtCap:%08x", kName, cap, aer);
            // Offset 0 means no AER capability to work on: the reads below and the clearing write
            // are both skipped.
            if (rc != 0)
                aer = 0;
            if (aer != 0) {
                const struct {
                    uint32_t off;
                    uint32_t* out;
                } regs[] = {{4, &v.ue},       {0x10, &v.ce},    {0x18, &v.capctl}, {0x1C, &v.hl[0]},
                            {0x20, &v.hl[1]}, {0x24, &v.hl[2]}, {0x28, &v.hl[3]}};
                // Each register fails on its own: one bad read becomes 0 and the others keep their
                // values.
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
            // AER status bits clear when 1 is written to them, so writing back the value read
            // clears just the errors seen here; one that arrived since stays pending.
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
            // The marker has to be replaced before errEntryEnd sees it. The result may be null,
            // which keeps the record.
            if (chosen == kRequester)
                chosen = requester(info, u, tm, v);
            uint32_t clear = v.ue;
            if (onSwitch)
                PCIESW_I2C_WT(info, u.sw, u.n, port, 0xFB8, &clear, tm);
            else if (aer != 0)
                PESMU_INDIRECT_WT(info, u.ioc, bdf, aer + 4, &clear, 3, replay);
        }
    }
    return errEntryEnd(info, st, chosen, latch, ids);
}

} // namespace

extern "C" int PCIESW_ERR_MSG(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return guard(info, kName, body, mode, para, data);
}
