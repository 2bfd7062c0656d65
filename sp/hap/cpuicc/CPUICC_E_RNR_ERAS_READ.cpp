// The router's error status (ERAS) with each port's causes: per group,
// the router itself, the port's link or the optical module on the port,
// from the port's capture registers and the module's error word. A
// combination no cause fits is reported as unexpected data.

#include "hap/cpuicc/cpuicc.h"
#include "hap/cpuicc/rnr_err.h"

#include <cstring>

namespace {

using namespace rnrerr;

// Reads the raw status words of the selected ports in one block, then works through the ports one
// at a time: it fetches the module's error word, adds the capture registers to a Causes set and
// lets classify turn these into the port word in data. The router's own word goes to data[kPorts]
// unconverted. Access errors that can be tolerated and combinations without a cause are collected
// on the way and reported only after the last port, so data is complete by then.
constexpr unsigned kRecordBytes = 0x2400, kOpsr94 = 0x670;

// Optical module number of a port (-1: electrical).
int moduleOf(int p)
{
    return p == 7 ? 0 : p == 5 ? 1 : p == 1 ? 2 : -1;
}

uint64_t portCsr(uint32_t offset, int n)
{
    // The port number fills the bits from 20 up, so an offset must stay below 0x100000. Offset
    // 0x320 on port 3 gives 0x49300320.
    return 0x49000000ull | offset | (static_cast<uint64_t>(n) << 20);
}

int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    icc::Frame f(info, "CPUICC_E_RNR_ERAS_READ.cpp");
    f.trace(__LINE__, para, 4, data, 44, mode);
    IccUnits cmucs, aocs;
    const int nm = f.target("CMUC", cmucs);
    if (nm < 0)
        return -1;
    if (nm != 1)
        return f.fail(__LINE__, HAP_ARG_UNIT_CEI, {0, ICC_CHK_CMUC});
    Component* rnr = nullptr;
    if (selectRnr(f, rnr) < 0)
        return -1;
    Component* cmuc = cmucs[0];
    if (f.units("AOC", cmuc, aocs) < 0)
        return -1;

    const uint32_t sel = para[0];
    // No selection leaves data untouched, though a wrong unit count has already been refused.
    if (!(sel & kSelection))
        return 0;
    f.fetchFlags();
    const uint32_t debug29 = f.flag(29);

    // Raw port words are kept here and not in data, because data[n] may still be needed as input:
    // one debug setting takes the module word from it.
    unsigned int reg[kPorts] = {};
    if (blockStart(f) < 0)
        return -1;
    if ((sel & kRouterBit) && read32(f, rnr, kErasRouter, &data[kPorts]) < 0)
        return -1;
    for (int n = 0; n < kPorts; ++n)
        if ((sel & (1u << n)) && read32(f, rnr, static_cast<uint8_t>(kErasPort + n), &reg[n]) < 0)
            return -1;
    if (blockEnd(f) < 0)
        return -1;

    unsigned int present = 0;
    if (CPUICC_COM_AOC_CHK(info, cmuc, "READ", nullptr, &present) != 0 || f.failed())
        return -1;

    HAP_ERR_T unexpected{}, correctable{};
    Unexpected entries;
    IccUnits correctableUnits, unexpectedUnits;
    auto moduleUnits = [&](int n, auto&& each) {
        const int m = moduleOf(n);
        for (Component* a : aocs)
            if (m >= 0 && a->getNo() == m)
                each(a);
    };

    for (int n = 0; n < kPorts; ++n) {
        if (!(sel & (1u << n)))
            continue;
        uint32_t m = 0;
        if (debug29 & 0x10000000u) {
            f.print(__LINE__, "Print DEBUG_FLAG[29] 0x%08x : OPSR[94] -> AOCD[31]", debug29);
            std::vector<unsigned char> record(kRecordBytes);
            f.api->hapi_get_currenthard_data(info, f.file, __LINE__, rnr, record.data(), kRecordBytes);
            if (f.failed())
                return -1;
            std::memcpy(&m, record.data() + kOpsr94, 4);   // the low half of the 64-bit word
        } else if (debug29 & 0x80u) {
            f.print(__LINE__, "Print DEBUG_FLAG[29] 0x%08x : DATA[%x] -> AOCD[31]", debug29, n);
            m = data[n];
        } else {
            HAP_ERR_T moduleErr{};
            unsigned int result[32] = {};
            unsigned int word = 1u << n;
            // Automatic error return is off for this one call, because its failures are sorted
            // below: HAP_HW_ACCESS_UE ends the read at once, HAP_HW_ACCESS_CEI is kept for the
            // end, and with any other code the port is still classified from result[31].
            f.api->setAutoErrRtn(info, 0);
            const int rc = f.api->hapi_exec_hap(info, cmuc, "AOC_R_CMUC_ERAS_ICC_READ", "READ", &word, result);
            f.api->setAutoErrRtn(info, 1);
            if (rc != 0) {
                f.api->getHAPErr(info, &moduleErr);
                if (moduleErr.code == HAP_HW_ACCESS_UE) {
                    moduleUnits(n, [&](Component* a) { f.api->pushErrUnit(info, a); });
                    f.err = moduleErr;
                    f.api->setHAPErr(info, f.file, __LINE__, &f.err);
                    return -1;
                }
                if (moduleErr.code == HAP_HW_ACCESS_CEI) {
                    moduleUnits(n, [&](Component* a) { f.api->addUnit(correctableUnits, a); });
                    // Only the first such error is kept, while the modules of later ones are still
                    // added to the unit list.
                    if (correctable.code == 0)
                        correctable = moduleErr;
                }
            }
            m = result[31];
        }

        Causes causes;
        for (int k = 0; k < kCaptures; ++k) {
            const uint64_t a = portCsr(0x320 + 8u * static_cast<unsigned>(k), n);
            unsigned long long v = 0;
            if (f.csr(rnr, "READ", {a, 1, 0, 0, 1}, &v) < 0)
                return -1;
            f.print(__LINE__, "Print TD%x RC%x RCPR[0] 0x%016llx RCRD 0x%016llx", n, k,
                    static_cast<unsigned long long>(a), v);
            causes.add(k, v);
        }
        f.print(__LINE__, "Print TD%x RNRD 0x%08x", n, reg[n]);
        f.print(__LINE__, "Print TD%x AOCD 0x%08x", n, m);
        f.print(__LINE__, "Print TD%x ICCT 0x%08x", n, causes.set[T]);
        f.print(__LINE__, "Print TD%x ICCR 0x%08x", n, causes.set[R]);
        f.print(__LINE__, "Print TD%x ICCU 0x%08x", n, causes.set[U]);
        f.print(__LINE__, "Print TD%x ICCO 0x%08x", n, causes.set[O]);

        uint32_t groups = 0;
        // classify also returns in groups the groups that no cause fits. Bits 0, 1 and 3 of it
        // become entries: a value of 0x9 adds one for group 0 and one for group 3.
        data[n] = classify(reg[n], m, causes, (present >> n) & 1u, groups);
        for (unsigned g : {0u, 1u, 3u}) {
            if (!(groups & (1u << g)))
                continue;
            unexpected.code = HAP_HW_UNEXP_DATA_UE;
            entries.add(unexpected, {static_cast<uint32_t>(n), g, 0, reg[n], causes.set[T], causes.set[R],
                                     causes.set[U], causes.set[O]});
            f.api->addUnit(unexpectedUnits, rnr);
        }

        unsigned long long most = 0;
        if (f.csr(rnr, "READ", {portCsr(0x748, n), 1, 0, 0, 1}, &most) < 0)
            return -1;
        // The mask passed with the write covers only the low 24 bits of the value just read from
        // 0x748.
        unsigned long long mask = 0x0000000000FFFFFFull;
        if (f.csr(rnr, "WRITE", {portCsr(0x0C8, n), 1, 0, 0, 1}, &most, &mask) < 0)
            return -1;
        f.print(__LINE__, "Print TD%x MOST 0x%016llx", n, most);
    }
    f.trace(__LINE__, para, 4, data, 44, mode);

    // Unexpected data takes precedence: if both kinds occurred, the kept access error is not
    // reported. Either way data already holds the word of each selected port.
    if (unexpected.code != 0) {
        f.err = unexpected;
        return f.report(__LINE__, unexpectedUnits.empty() ? nullptr : unexpectedUnits[0]);
    }
    if (correctable.code != 0) {
        f.err = correctable;
        return f.report(__LINE__, correctableUnits.empty() ? nullptr : correctableUnits[0]);
    }
    return 0;
}

} // namespace

extern "C" int CPUICC_E_RNR_ERAS_READ(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    return icc::guard(info, "CPUICC_E_RNR_ERAS_READ", body, mode, para, data);
}
