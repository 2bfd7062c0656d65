#pragma once
// The board controller plug-in on the engine with the product hardware
// access API (HAPAPIImpl): registers and SBC I/O reach the simulated chassis
// in this process through the device layer and the driver.

#include "VChassis.h"
#include "hce/HCE.h"
#include "objtree/Component.h"
#include "testsupport/TempRoot.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace sbctest {

struct Result {
    int rc = 0;
    uint32_t code = 0;      // the HAP's error code
    uint32_t apiCode = 0;   // the context's error code (the API's, when it ended the HAP)
    std::vector<uint32_t> detail;   // 31 words; detail[0] is the error point
    std::vector<std::string> errUnits;
    std::string what;   // the engine's exception text
};

class SbcProduct : public sp::test::RootedTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // Changes the installed tree configuration before the tree is built.
    virtual void adjustTree() {}

    // Runs one HAP on the unit at `path`.
    Result run(const std::string& path, const char* hap, const char* mode, std::vector<unsigned> para,
               unsigned* data);
    Result run(sp::sysobj::Component* unit, const char* hap, const char* mode, std::vector<unsigned> para,
               unsigned* data);
    // Calls an entry of the loaded plug-in directly, under the channel lock
    // the engine takes, with automatic return switched off as a caller that
    // adds up failures itself does (the engine switches it on for every HAP
    // it starts).
    Result runWithoutAutoReturn(const std::string& path, const char* hap, std::vector<unsigned> para,
                                unsigned* data);
    // A vchassis command; expects it to be valid.
    std::string vchassis(std::vector<std::string> args);
    // A controller register (cabinet-0 slice of channel ch).
    uint32_t reg(int ch, uint32_t off, unsigned width = 4);
    void setReg(int ch, uint32_t off, uint32_t value, unsigned width = 4);
    // The accesses the driver saw so far, as a count of register reads and writes.
    sp::sim::Chassis& model() { return vc_->model(); }

    std::unique_ptr<sp::sim::VChassis> vc_;
    sp::hce::hce::HCE* hce_ = nullptr;
};

} // namespace sbctest
