#pragma once
// The interconnect plug-in on the engine with the product hardware access
// API (HAPAPIImpl): the service port, TWI slave and JTAG request registers
// of the simulated interconnect controller are reached through the board
// controller driver, all in this process.

#include "VChassis.h"
#include "hce/HCE.h"
#include "model/icc/IccModel.h"
#include "objtree/Component.h"
#include "testsupport/TempRoot.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace icctest {

constexpr uint32_t HAP_ARG_UNIT_CEI = 0x1020000, HAP_ARG_MODE_CEI = 0x1020001, HAP_ARG_PARA_CEI = 0x1020002;
constexpr uint32_t HAP_HW_UNEXP_STATE_UE = 0x4020005, HAP_HW_UNEXP_DATA_UE = 0x4020006;

// 64-bit words as pairs of DATA words, high word first.
inline void put64(unsigned* d, size_t i, unsigned long long v)
{
    d[2 * i] = static_cast<unsigned>(v >> 32);
    d[2 * i + 1] = static_cast<unsigned>(v);
}

inline unsigned long long get64(const unsigned* d, size_t i)
{
    return (static_cast<unsigned long long>(d[2 * i]) << 32) | d[2 * i + 1];
}

struct Result {
    int rc = 0;
    uint32_t code = 0;      // the HAP's error code
    uint32_t errCode = 0;   // the API's or the HAP's
    std::vector<uint32_t> detail;
    std::vector<int> errUnits;   // their component types
    std::string out;             // what the HAP printed
};

class IccProduct : public sp::test::RootedTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // The time scale of the chassis' clock, the same under a user-mode
    // emulator.
    virtual const char* timeScale() const { return "1000"; }
    // A further plug-in the engine loads (its path), or null.
    virtual const char* extraPlugin() const { return nullptr; }

    Result run(const char* hap, const char* mode, std::vector<unsigned> para, unsigned* data,
               const std::string& path = "/SYSTEM#0/NODE#0");
    Result run(const char* hap, const char* mode, std::vector<unsigned> para, unsigned* data,
               std::vector<sp::sysobj::Component*> units);
    // CPUICCT_CALL on node 0.
    Result call(const std::string& mode, std::vector<unsigned> para, unsigned* data,
                const std::string& path = "/SYSTEM#0/NODE#0");
    void setDebugWord(unsigned word, uint32_t value);
    // Router 0 brought up as the router power-on table and the link-up job
    // bring it up from cold, through the engine on the router joined with
    // its CMU controller: power-on, start, then the link-up of its ten
    // ports; waits (bounded) until they trained, then the job's link check
    // (it needs the optical-module plug-in; without `linkCheck` the ports'
    // link-up events stay unread). The RNR record in the tree
    // is the one used (its link control word must carry the start bit).
    // The port's and the router's logs are cleared afterwards.
    void routerUp(bool linkCheck = true);
    // Router 0 powered on (its RT-FR reset released and clock on) by its
    // power-on entry, as the router power-on table runs it; the port's log
    // cleared afterwards. Needs the RNR record (loadShippedRouterData).
    void routerPowerOn();
    // Router 0's RNR and ROUTER records filled by the generation-data
    // loader from the shipped data, as the start-up fills them.
    void loadShippedRouterData();
    // A vchassis command; expects it to be valid.
    std::string vchassis(std::vector<std::string> args);

    // Writes of one service-port command (acknowledged), as values.
    std::vector<uint64_t> writes(uint8_t cmd);
    size_t reads(uint8_t cmd);

    std::unique_ptr<sp::sim::VChassis> vc_;
    sp::hce::hce::HCE* hce_ = nullptr;
    sp::sim::icc::IccPort* port_ = nullptr;
};

} // namespace icctest
