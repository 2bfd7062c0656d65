// Writes a node's boot data into its SBC RAM before the node leaves reset:
// the work areas cleared and every block of the map at its address, in a
// fixed order, each step one SBC RAM write.

#include "ipmi/nodecmd/NodeCmd.h"
#include "ipmi/nodecmd/SRAMData.h"

#include <memory>
#include <new>
#include <vector>

namespace {

constexpr uint32_t kLargestFill = 0x7E000;

struct Fill {
    uint32_t address, size;
};

} // namespace

int CMDRegAccess::initializeSBCRAM(int node, int area, int releaseKind)
{
    if (node < 0 || node > 15 || area < 0 || area > 1 || (releaseKind != 1 && releaseKind != 2))
        return 9;
    std::vector<uint32_t> zeros;
    try {
        zeros.assign(kLargestFill / 4, 0);
    } catch (const std::bad_alloc&) {
        return 12;
    }
    auto fill = [&](const Fill& f) {
        return accessSBCRAM(node, "WRITE", f.address, f.size, zeros.data()) == 0;
    };
    auto block = [&](SRAMData& b, uint32_t address, uint32_t size) {
        b.makeData(); // a builder that failed part-way leaves zeros where it stopped
        return accessSBCRAM(node, "WRITE", address, size, reinterpret_cast<unsigned int*>(b.getData())) == 0;
    };
    // Each block lives for its own step only.
    auto step = [&](auto make, uint32_t address, bool paramSize = false) {
        auto b = make();
        return block(*b, address, paramSize ? 0x40u : b->getDataSize());
    };

    if (area == 0) {
        if (!fill({0x000000, 0x10000}) ||
            !step([&] { return std::make_unique<SecureBufLayoutData>(node, releaseKind); }, nodecmd::kSecureLayout) ||
            !step([&] { return std::make_unique<HWDData>(node, releaseKind); }, nodecmd::kHwdAddress) ||
            !step([&] { return std::make_unique<OSBootParamData>(node, releaseKind); }, nodecmd::kOsBootParam) ||
            !step([&] { return std::make_unique<ASTBootParamData>(node, releaseKind); }, nodecmd::kAstBootParam) ||
            !step([&] { return std::make_unique<CPUFWParamData>(node, releaseKind); }, nodecmd::kCpuFwParam, true))
            return 12;
        for (const Fill& f : {Fill{0x015400, 0x400}, Fill{0x015800, 0x4000}, Fill{0x019800, 0x6800},
                              Fill{0x040000, 0x2000}, Fill{0x042000, 0x7E000}})
            if (!fill(f))
                return 12;
        return 0;
    }
    if (!fill({nodecmd::kNonSecureBase, 0x10000}) ||
        !step([&] { return std::make_unique<NonSecureBufLayoutData>(node, releaseKind); },
              nodecmd::kNonSecureLayout) ||
        !step([&] { return std::make_unique<PseudoNVAreaData>(node, releaseKind); }, nodecmd::kPnvArea))
        return 12;
    return 0;
}
