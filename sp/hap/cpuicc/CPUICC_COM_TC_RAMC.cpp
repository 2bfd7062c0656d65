// A TC's internal RAMs through its RAM controller: TC_RAMC_CTRL at window
// offset 0x400 and the three ports 0x408, 0x410, 0x418.

#include "hap/cpuicc/cpuicc.h"
#include "hap/cpuicc/icc_tc.h"

#include <vector>

namespace {

// Runs one RAM controller transaction on a unit the caller has already chosen. PARA holds the TC,
// the RAM select, the operation bits, the phase (0 data, 1 address), the address word, the words
// per read and the number of read rounds. After the checks, the address goes into the ports, a
// control write with the start bit launches the access, and data moves through the ports. READ
// returns a byte length in data[0] and its words from data[64] on. Each completed sequence ends by
// writing zero to the control register.
constexpr uint64_t kPort408 = 0x408, kPort410 = 0x410, kPort418 = 0x418;
constexpr unsigned long long kStart = 0x1, kData = 0x18;
constexpr unsigned kBufferWords = 1024;

uint32_t high(unsigned long long w)
{
    return static_cast<uint32_t>(w >> 32);
}
uint32_t low(unsigned long long w)
{
    return static_cast<uint32_t>(w);
}

} // namespace

int CPUICC_COM_TC_RAMC(HCEInfo* info, Component* unit, const char* mode, const unsigned long long* para,
                       unsigned long long* data)
{
    icc::Frame f(info, "CPUICC_COM_TC_RAMC.cpp");
    f.err = HAP_ERR_T{};
    f.print(__LINE__, "PARA[0/1/2/3/4/5/6]=%016llx/%016llx/%016llx/%016llx/%016llx/%016llx/%016llx", para[0],
            para[1], para[2], para[3], para[4], para[5], para[6]);
    // k counts from 1: refuse(3) reports para[2], split into its high and low halves.
    auto refuse = [&](uint32_t k) {
        return f.fail(__LINE__, HAP_ARG_PARA_CEI, {0, k, high(para[k - 1]), low(para[k - 1])});
    };
    // Only the low 32 bits count, taken as signed: 0xFFFFFFFF becomes -1, which the checks below
    // can then refuse.
    const int32_t count = static_cast<int32_t>(low(para[5]));
    const int32_t ports = static_cast<int32_t>(low(para[6]));
    if (para[0] > 5)
        return refuse(1);
    if (para[1] > 11)
        return refuse(2);
    if (para[2] != 0 && para[2] != 2 && para[2] != 4)
        return refuse(3);
    if (para[3] > 1)
        return refuse(4);
    if (count > static_cast<int32_t>(kBufferWords))
        return refuse(6);
    // A read of the data phase hands the counts to the CSR routine and
    // places the words by them: no empty or negative reads.
    const bool readsPorts = f.mode(mode, "READ") && para[3] == 0;
    // Zero rounds are allowed: such a read skips the loop and returns only data[0] = 0x200.
    if (readsPorts && ports < 0)
        return refuse(7);
    if (readsPorts && ports > 0 && count <= 0)
        return refuse(6);

    const uint32_t tc = static_cast<uint32_t>(para[0]);
    const uint64_t ctrl = icc::tc::address(tc, icc::tc::kRamcCtrl);
    const uint64_t base = icc::tc::address(tc, 0);
    // One-hot select in bits 5-16: para[1] = 3 gives 0x100. It does not overlap the start bit 0,
    // the operation bits 1-2 or the data bits 3-4.
    const unsigned long long sel = 0x20ull << para[1];
    const unsigned long long op = para[2];
    const int m = f.modeIndex(mode, {"READ", "WRITE"});
    if (m < 0)
        return f.fail(__LINE__, HAP_ARG_MODE_CEI, {});

    // The request data array of every access.
    std::vector<unsigned long long> buf(kBufferWords, 0);
    auto put = [&](uint64_t addr, unsigned long long v) {
        // buf[0] is shared with the reads, so words that were read must be copied out before the
        // next put.
        buf[0] = v;
        return f.csr(unit, "WRITE", {addr, 1}, buf.data());
    };
    auto address = [&]() {
        return put(base + kPort418, para[4]) < 0 || put(base + kPort410, 0) < 0 || put(base + kPort408, 0) < 0 ? -1
                                                                                                                : 0;
    };

    if (m == 0 && para[3] == 0) {
        f.print(__LINE__, "READ/DATA START");
        // The length includes the 64 words (0x200 bytes) ahead of the results: 3 rounds of 16
        // words give 0x200 + 0x180 = 0x380.
        data[0] = 0x200;
        const uint64_t from[3] = {kPort418, kPort410, kPort408};
        for (int32_t i = 1; i <= ports; ++i) {
            // Every round loads the address and starts the access again, then drops the data and
            // start bits before reading.
            if (address() < 0 || put(ctrl, op | sel | kData | kStart) < 0 || put(ctrl, op | sel) < 0)
                return -1;
            // Rounds 1-3 read ports 0x418, 0x410 and 0x408; any further round reads the control
            // register.
            const uint64_t port = i <= 3 ? base + from[i - 1] : ctrl;
            if (f.csr(unit, "READ", {port, static_cast<unsigned long long>(count), 0}, buf.data()) < 0)
                return -1;
            // Rounds are packed back to back: with 16 words each, round 2 begins at data[80]. The
            // caller's array must hold 64 + ports * count words.
            for (int32_t k = 0; k < count; ++k)
                data[64 + static_cast<size_t>(i - 1) * static_cast<size_t>(count) + static_cast<size_t>(k)] = buf[k];
        }
        if (ports > 0)
            data[0] += static_cast<unsigned long long>(ports) * static_cast<unsigned long long>(count) * 8;
    } else if (m == 0) {
        f.print(__LINE__, "READ/ADDRESS START");
        // This phase loads no address; it starts the access without the data bits and reads one
        // word from port 0x418. The length 0x208 is 65 words.
        if (put(ctrl, op | sel | kStart) < 0 || f.csr(unit, "READ", {base + kPort418, 1}, buf.data()) < 0)
            return -1;
        data[64] = buf[0];
        data[0] = 0x208;
    } else {
        f.print(__LINE__, "WRITE/ADDRESS START");
        if (address() < 0 || put(ctrl, op | sel | kData | kStart) < 0)
            return -1;
        // With para[3] = 1 the write ends after the address step. Otherwise the three data words
        // go to the ports in ascending order, and the control write that follows has the start bit
        // off.
        if (para[3] == 0) {
            f.print(__LINE__, "WRITE/DATA START");
            if (put(base + kPort408, data[0]) < 0 || put(base + kPort410, data[1]) < 0 ||
                put(base + kPort418, data[2]) < 0 || put(ctrl, op | sel | kData) < 0)
                return -1;
        }
    }

    buf[0] = 0;
    f.print(__LINE__, "RAMC INIT:PARA[0/1/2/3/4/5/6]=%016llx/%016llx/%016llx/%016llx/%016llx/%016llx/%016llx",
            static_cast<unsigned long long>(ctrl), 1ull, 0ull, 0ull, 0ull, 0ull, 0ull);
    f.print(__LINE__, "RAMC INIT:DATA[0/1/2/3/4/5/6]=%016llx/%016llx/%016llx/%016llx/%016llx/%016llx/%016llx", buf[0],
            buf[1], buf[2], buf[3], buf[4], buf[5], buf[6]);
    // The result of this closing write is the return value, so a transfer that worked still fails
    // if the controller cannot be cleared.
    return f.csr(unit, "WRITE", {ctrl, 1}, buf.data());
}
