// The PA counters of a network interface: its 17 interface counters or the
// four counters of one of its queues, read or cleared.

#include "hap/cpuicc/cpuicc.h"
#include "hap/cpuicc/icc_tc.h"

#include <string>

namespace {

// Reads or zeroes a run of consecutive 64-bit counters in one CSR burst. The mode picks both the
// counter set and the direction; from these come the burst length, the base address and the
// printed names, so one read path and one clear path serve both sets. A read needs 34 DATA words
// for an interface and 8 for a queue, while a clear leaves DATA alone.
constexpr uint64_t kRniCounters = 0x40C00148, kQueueCounters = 0x40000068, kRniStep = 0x1000000;
// 256 queues of 0x10000 bytes fill exactly one interface step of 0x1000000, so queue 256 would
// already fall into the next interface's space.
constexpr uint32_t kQueueStep = 0x10000, kQueues = 256;
// Both name tables follow register order, since entry i is printed for the counter at base + 8 *
// i; reordering them would mislabel the values.
constexpr const char* kRniNames[17] = {
    "SENDCOUNT",      "NOSENDCOUNT",     "BLOCKSENDCOUNT",         "RECEIVECOUNT",       "NORECEIVECOUNT",
    "NUMSENDTLP",     "BYTESENDTLP",     "NUMSENDSYSTEMTLP",       "NUMRECEIVETLP",      "BYTERECEIVETLP",
    "NUMRECEIVENULLIFIEDTLP", "RXNUMUNKNOWNTLP", "RXNUMSYSTEMTLP", "RXNUMEXCEPTIONTLP", "RXNUMDISCARDUNKNOWNTLP",
    "RXNUMDISCARDSYSTEMTLP",  "RXNUMDISCARDEXCEPTIONTLP"};
constexpr const char* kQueueNames[4] = {"TCQ_NUMNOTICE", "MRQ_NUMNOTICE", "TXPAYLOADBYTE", "RXPAYLOADBYTE"};

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    icc::Frame f(info, "CPUICC_COM_TC_SOFT_PA_READ.cpp");
    f.err = HAP_ERR_T{};
    f.trace(__LINE__, para, 4, data, 0, mode);
    IccUnits cpus, rnis;
    if (icc::tc::select(f, cpus, rnis) < 0)
        return -1;
    // PARA word 1 is used and checked only in the two queue modes.
    const uint32_t n = para[0], q = para[1];
    if (icc::tc::refused(f, __LINE__, n, {0, n}, rnis))
        return -1;
    const int m = f.modeIndex(mode, {"READ_CQ", "CLEAR_CQ", "READ_RNI", "CLEAR_RNI"});
    if (m < 0)
        return f.fail(__LINE__, HAP_ARG_MODE_CEI, {}, &rnis);
    // These tests depend on the order of the mode list above: the first two are the queue modes,
    // and the even indexes are the reads.
    const bool queue = m <= 1, read = m == 0 || m == 2;
    // A queue's counters stay inside the interface's own CSR space only for
    // the queues it has.
    if (queue && q >= kQueues)
        return f.fail(__LINE__, HAP_ARG_PARA_CEI, {0, n, q}, &rnis);
    const unsigned k = queue ? 4 : 17;
    // Interface 2, queue 3 gives 0x40000068 + 0x2000000 + 0x30000 = 0x42030068. The 32-bit product
    // q * kQueueStep cannot overflow, as q is below 256 here.
    const unsigned long long base =
        queue ? kQueueCounters + n * kRniStep + static_cast<uint64_t>(q * kQueueStep) : kRniCounters + n * kRniStep;
    auto name = [&](unsigned i) {
        char b[80];
        if (queue)
            snprintf(b, sizeof b, "RNI%uCQ%u_%s", n, q, kQueueNames[i]);
        else
            snprintf(b, sizeof b, "RNI%u_%s", n, kRniNames[i]);
        return std::string(b);
    };
    // Sized for the larger set. The zeros also serve as the data of the clear burst, so nothing
    // may fill v on that path.
    unsigned long long v[17] = {};
    if (read) {
        if (f.csr(rnis[0], "READ", {base, k, 1}, v) < 0)
            return -1;
        if (queue)
            f.print(__LINE__, "Read RNI%dCQ%d_* PA Reg", n, q);
        else
            f.print(__LINE__, "Read RNI%d_* PA Reg", n);
        for (unsigned i = 0; i < k; ++i) {
            f.print(__LINE__, " %-30s 0x%016llx @ 0x%010llx", name(i).c_str(), v[i], base + 8 * i);
            // Counter i goes to DATA words 2i and 2i + 1.
            SUB_CPUICC_uint64to32(v[i], data + 2 * i);
        }
    } else {
        if (queue)
            f.print(__LINE__, "Clear RNI%dCQ%d_ PA Reg", n, q);
        else
            f.print(__LINE__, "Clear RNI%d_ PA Reg", n);
        if (f.csr(rnis[0], "WRITE", {base, k, 1}, v) < 0)
            return -1;
        for (unsigned i = 0; i < k; ++i)
            f.print(__LINE__, " Write 0 %-30s @ 0x%010llx", name(i).c_str(), base + 8 * i);
    }
    f.trace(__LINE__, para, 4, data, 0, mode);
    return 0;
}

} // namespace

extern "C" int CPUICC_COM_TC_SOFT_PA_READ(HCEInfo* info, const char* mode, const unsigned int* para,
                                          unsigned int* data)
{
    return icc::guard(info, "CPUICC_COM_TC_SOFT_PA_READ", body, mode, para, data);
}
