// The router's regular extraction: the registers of the ports in PARA[0]
// bits 0-9, one 1024-word block per port in DATA (10240 words), with the
// register groups the extraction level (bits 8-15 of td_opsr[86] of the
// RNR unit's record) enables.

#include "hap/cpuicc/cpuicc.h"
#include "hap/cpuicc/rnr_dump.h"
#include "hap/cpuicc/rnr_err.h"

#include <cstring>
#include <vector>

namespace {

constexpr unsigned kRecordBytes = 0x2400, kOpsr86 = 0x630;

// Works in two passes: all selected ports are collected before the first block is packed. A port
// that fails with a negative result therefore ends the entry before this routine has written any
// block.
int body(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data)
{
    icc::Frame f(info, "CPUICC_E_RNR_REGULAR_EXTRACTION.cpp");
    f.trace(__LINE__, para, 4, data, 0, mode);
    Component* rnr = nullptr;
    if (rnrerr::selectRnr(f, rnr) < 0)
        return -1;
    f.fetchFlags();
    const uint32_t linkregFlags = rnrdump::linkregFlags(f);
    std::vector<unsigned char> record(kRecordBytes);
    f.api->hapi_get_currenthard_data(info, f.file, __LINE__, rnr, record.data(), kRecordBytes);
    if (f.failed())
        return -1;
    uint64_t opsr86 = 0;
    std::memcpy(&opsr86, record.data() + kOpsr86, 8);
    // The shift brings bits 8-15 down: a value ending in 0xA53C gives level 0xA5.
    const rnrdump::Groups groups = rnrdump::Groups::of(static_cast<uint32_t>(opsr86 >> 8) & 0xFF);

    std::vector<rnrdump::PortDump> dumps(rnrdump::kPorts);
    for (int n = 0; n < rnrdump::kPorts; ++n) {
        f.print(__LINE__, "DUMP port %d", n);
        if (!((para[0] >> n) & 1u))
            continue;
        const int rc = rnrdump::collect(f, rnr, n, groups, linkregFlags, dumps[static_cast<size_t>(n)]);
        if (rc < 0)
            return -1;
        // A result that is not negative is handed to the frame and the loop goes on, so the
        // remaining ports are still collected; finish() gives the final result.
        f.goOn(rc);
    }
    for (int n = 0; n < rnrdump::kPorts; ++n) {
        // Port 3 starts at word 3072. Ports not selected are cleared, so all 10240 words are
        // defined on success and a block's place never depends on the selection.
        unsigned int* block = data + 1024 * n;
        if ((para[0] >> n) & 1u)
            rnrdump::packExtraction(dumps[static_cast<size_t>(n)], block);
        else
            std::memset(block, 0, 1024 * sizeof *block);
    }
    f.trace(__LINE__, para, 4, data, 0, mode);
    return f.finish();
}

} // namespace

extern "C" int CPUICC_E_RNR_REGULAR_EXTRACTION(HCEInfo* info, const char* mode, const unsigned int* para,
                                               unsigned int* data)
{
    return icc::guard(info, "CPUICC_E_RNR_REGULAR_EXTRACTION", body, mode, para, data);
}
