#pragma once
// The optical module plug-in on the engine with the product hardware access
// API (HAPAPIImpl) and the simulated chassis in this process: modules of
// CMU 0 installed, their generation data in their records.

#include "VChassis.h"
#include "dataload/AocHardInfo.h"
#include "hce/HCE.h"
#include "model/aoc/AocModel.h"
#include "model/env/EnvModel.h"
#include "objtree/Component.h"
#include "testsupport/TempRoot.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace aoctest {

struct Result {
    int rc = 0;
    uint32_t code = 0;
    std::vector<uint32_t> words;   // words 1-31 of the error record (words[0] = word 1)
    std::vector<std::string> errUnits;
    std::string what;
    uint32_t word(unsigned n) const { return n >= 1 && n <= words.size() ? words[n - 1] : 0; }
};

constexpr const char* kCmuc0 = "/SYSTEM#0/CMUC#0";

class AocProduct : public sp::test::RootedTest {
protected:
    void SetUp() override;
    void TearDown() override;

    Result run(const std::string& path, const char* hap, const char* mode, std::vector<unsigned> para,
               unsigned* data = nullptr);
    std::string vchassis(std::vector<std::string> args);

    // Module n of CMU c and CMU c's expander 21.
    sp::sim::aoc::OpticalModule& module(int n, int cmu = 0);
    sp::sim::env::GpioExpander& lines(int cmu = 0);
    // Expander 21's output register in the plug-in's view (first wire byte
    // = bits 15-8), read and set directly.
    uint16_t lineBits(int cmu = 0);
    void setLineBits(uint16_t v, int cmu = 0);
    // Releases ResetL of modules 0-2 of CMU 0 (powered: switch bits 0).
    void releaseAll();
    // The generation data of AOC#n of CMU 0.
    void setGen(int n, const gen_aoc_info_t& g);
    void setInstalled(int n, bool on);
    void setDebugWord(unsigned word, uint32_t value);
    uint32_t reg(int ch, uint32_t off, unsigned width = 4);
    void setReg(int ch, uint32_t off, uint32_t value, unsigned width = 4);

    std::unique_ptr<sp::sim::VChassis> vc_;
    sp::hce::hce::HCE* hce_ = nullptr;
};

} // namespace aoctest
