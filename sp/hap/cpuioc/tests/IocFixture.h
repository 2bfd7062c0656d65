#pragma once
// The I/O controller plug-in on the engine with the product hardware
// access API (HAPAPIImpl) and the simulated chassis, all in this process.

#include "VChassis.h"
#include "dataload/IocHardInfo.h"
#include "hce/HCE.h"
#include "model/icc/IccModel.h"
#include "model/ioc/IocModel.h"
#include "objtree/Component.h"
#include "testsupport/TempRoot.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace ioctest {

constexpr uint32_t HAP_ARG_UNIT_CEI = 0x1020000, HAP_ARG_MODE_CEI = 0x1020001, HAP_ARG_PARA_CEI = 0x1020002;
constexpr uint32_t HAP_HW_UNEXP_STATE_UE = 0x4020005, HAP_HW_UNEXP_DATA_UE = 0x4020006;

struct Result {
    int rc = 0;
    uint32_t code = 0;
    std::vector<uint32_t> detail;
    std::vector<int> errUnits;   // their component types
};

std::string nodePath(int node);

class IocProduct : public sp::test::RootedTest {
protected:
    void SetUp() override;
    void TearDown() override;

public:
    Result run(const char* hap, const char* mode, std::vector<unsigned> para, unsigned* data,
               const std::string& path);
    // CPUIOCT_CALL on a node.
    Result call(const std::string& mode, std::vector<unsigned> para, unsigned* data, int node = 4);
    void setDebugWord(unsigned word, uint32_t value);
    std::string vchassis(std::vector<std::string> args);
    // The IOC's generation data (written into its current hardware data).
    void setGen(int node, const gen_ioc_info_t& g);
    static gen_ioc_info_t defaultGen();
    void setCpuRev(int node, uint16_t rev);

    sp::sim::ioc::IocUnit* ioc(int node);
    sp::sim::icc::IccPort* icc(int node);
    // Mailbox writes of one register, in order.
    std::vector<uint64_t> writes(int node, uint8_t reg);
    size_t reads(int node, uint8_t reg);
    // CSR writes of one address (values after each write).
    std::vector<uint64_t> csrWrites(int node, uint64_t addr);
    // Waits this thread asked for of a length (ms).
    size_t waits(unsigned ms);

    std::unique_ptr<sp::sim::VChassis> vc_;
    sp::hce::hce::HCE* hce_ = nullptr;
};

} // namespace ioctest
