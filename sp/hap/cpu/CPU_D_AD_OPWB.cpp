#include "hap/cpu/cpu_rdump.h"
#include "hap/cpu/cpu_seq.h"

#include <optional>
#include <vector>

// The core buffer read-out through the wide core ring of the core's group:
// the ring saved, the core's buffer selection written into it, the buffer
// read command with its strobe steps scanned into the command chain, the
// ring read again for the buffer's eight 72-bit entries, and the saved ring
// written back. Any other mode only saves and restores the ring. Every scan
// is routed by the node controller's path byte.
//
// From the node signal on, a failing API call does not end the entry: the
// steps go on, the saved ring is written back and the signal switched off;
// the entry then ends with -1 and the first failure's record. When the
// first read of the ring failed, nothing is written back into it (the
// image would hold what the failed read delivered).
namespace {

constexpr uint16_t kRings[4] = {0x2C0, 0x220, 0x2A0, 0x260};
constexpr unsigned kRingBits = 5771685;
constexpr unsigned kRingBytes = (kRingBits + 7) / 8;
constexpr unsigned kCoreOffset = 377227;
constexpr uint16_t kCommandChain = 0x12D;
constexpr unsigned kCommandBits = 974;
constexpr unsigned kCommandBytes = (kCommandBits + 7) / 8;
constexpr unsigned kSignalTapSel = 5;
constexpr unsigned char kScanCode = 0x22;

// Ring positions of core 0 (core c's lie 377,227 x c lower): the cleared
// fields around the one-hot selection, the two enable bits, entry 0.
constexpr unsigned kClearLow = 5362815, kSelection = 5362866, kClearHigh = 5362879;
constexpr unsigned kEnable[2] = {5426412, 5431134};
constexpr unsigned kEntry0 = 5365394;

// The buffer read command: 32-bit fields from bit 0 on, then a 14-bit
// field at 960 (the top bits of its word).
constexpr uint32_t kCommand[31] = {
    0x88000000, 0x0000083B, 0x00E07005, 0xBFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFCF00000, 0x00000001,
    0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0x80580501, 0x400A8080, 0x05000000, 0xEFFFFFFF,
    0xFFFFC400, 0x1C00003F, 0xF0FFFFFF, 0xFFFFFFFF, 0x00000000, 0x00000006, 0xEC000000, 0x0FFFFFFF,
    0xFFFFFFFF, 0x913FFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFF4C0D8, 0x1F040000,
};
constexpr unsigned kStrobes[7] = {89, 91, 534, 540, 544, 942, 943};

using Image = std::vector<unsigned char>;

int put(Image& img, uint32_t value, unsigned pos, unsigned width)
{
    return SUB_CPU_MSCAN(img.data(), static_cast<unsigned>(img.size()), value, pos, width);
}

// The seven strobe bits as `on` gives them (bit i for kStrobes[i]); the
// last write's result.
int strobe(Image& img, unsigned on)
{
    int rc = 0;
    for (unsigned i = 0; i < 7; ++i)
        rc = put(img, (on >> i) & 1 ? 0x80000000u : 0, kStrobes[i], 1);
    return rc;
}

int opwb(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    cpu::Frame f(info, "CPU_D_AD_OPWB");
    cpu::Seq s(f);
    CpuUnits cpus, nodes, sbcs;
    const int nc = f.target("CPU", cpus);
    if (nc < 0)
        return -1;
    if (nc < 1)
        return f.fail(HAP_ARG_UNIT_CEI, {0, 1});
    s.cpu = cpus.front();
    const int nn = f.target("NODE", nodes, 0, 0);
    if (nn < 0)
        return -1;
    if (nn != 1)
        return f.fail(HAP_ARG_UNIT_CEI, {0, 5});
    Component* node = nodes.front();
    const int ns = f.units("SBC_N", node, sbcs);
    if (ns < 0)
        return -1;
    if (ns != 1)
        return f.fail(HAP_ARG_UNIT_CEI, {0, 6});
    if (para[0] > 3 || para[1] > 12)
        return f.fail(HAP_ARG_UNIT_CEI, {0, 0});
    const uint16_t ring = kRings[para[0]];
    const unsigned o = kCoreOffset * para[1];
    Component* sbc = sbcs.front();

    unsigned int signal[32] = {kSignalTapSel}, scratch[32] = {};
    if (s.exec(node, "CPU_D_NODE_GPIO", "ON", signal, scratch) < 0)
        return -1;
    f.api->setAutoErrRtn(info, 0);

    // The first failing call's record, kept across the later calls.
    std::optional<cpu::rdump::KeptError> first;
    auto ok = [&](int rc) {
        if (rc < 0 && !first)
            first.emplace(info);
        return rc >= 0;
    };
    auto routed = [&]() {
        unsigned char v = 0x80;
        ok(f.api->hapi_sbc_intnl_write(info, f.at(), __LINE__, sbc, cpu::kSbcPath, &v, 1));
    };
    auto out = [&](uint16_t chain, Image& img, unsigned bits) {
        routed();
        return ok(f.api->hapi_jtag_scan_out(info, f.at(), __LINE__, s.cpu, chain, img.data(), bits, kScanCode));
    };
    auto in = [&](uint16_t chain, Image& img, unsigned bits) {
        routed();
        return ok(f.api->hapi_jtag_scan_in(info, f.at(), __LINE__, s.cpu, chain, img.data(), bits, kScanCode));
    };

    // Save.
    Image saved(kRingBytes, 0);
    const bool read = out(ring, saved, kRingBits);
    f.traceIn(nullptr, 0, nullptr, 0, mode);
    unsigned prepared = 0;   // the strobe step whose last field write failed
    bool entries = true;
    if (read && f.mode(mode, "READ")) {
        // The selection.
        Image work = saved;
        const unsigned sel = para[2] >= 1 && para[2] <= 7 ? para[2] : 0;
        put(work, 0, kClearLow - o, 16);
        put(work, 0x80000000u >> sel, kSelection - o, 8);
        put(work, 0, kClearHigh - o, 3);
        put(work, 0x80000000u, kEnable[0] - o, 1);
        put(work, 0x80000000u, kEnable[1] - o, 1);
        in(ring, work, kRingBits);
        // The command with its strobe steps: 89 without 91, all seven, none.
        Image chain(kCommandBytes, 0);
        out(kCommandChain, chain, kCommandBits);
        for (unsigned i = 0; i < 30; ++i)
            put(chain, kCommand[i], 32 * i, 32);
        put(chain, kCommand[30], 960, 14);
        const unsigned steps[3] = {0x7D, 0x7F, 0x00};
        for (unsigned k = 0; k < 3 && !prepared; ++k) {
            if (strobe(chain, steps[k]) != 0)
                prepared = k + 1;
            else
                in(kCommandChain, chain, kCommandBits);
        }
        if (!prepared) {
            out(ring, work, kRingBits);
            for (unsigned k = 0; k < 8; ++k) {
                const unsigned e = kEntry0 - 72 * k - o;
                const unsigned n = static_cast<unsigned>(work.size());
                SUB_CPU_PSCAN(work.data(), n, &data[3 * k], e, 32);
                SUB_CPU_PSCAN(work.data(), n, &data[3 * k + 1], e + 32, 32);
                entries = SUB_CPU_PSCAN(work.data(), n, &data[3 * k + 2], e + 64, 8) == 0;
            }
        }
    }

    // Restore.
    if (read)
        in(ring, saved, kRingBits);
    ok(f.api->hapi_exec_hap(info, node, "CPU_D_NODE_GPIO", "OFF", signal, scratch));
    if (prepared)
        return f.fail(HAP_ARG_DATA_CEI, {0, 0xFFFFFFFFu, prepared});
    if (first) {
        first->restore();
        return -1;
    }
    if (!entries)
        return -1;
    f.traceIn(nullptr, 0, nullptr, 0, "HAP_OUT");
    return 0;
}

} // namespace

extern "C" int CPU_D_AD_OPWB(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return cpu_guard(info, "CPU_D_AD_OPWB", opwb, mode, para, data);
}
