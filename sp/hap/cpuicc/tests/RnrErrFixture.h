#pragma once
// The router's error entries on the engine and the product hardware access
// API, with the optical-module plug-in and the modules of CMU 0 installed,
// powered and out of reset.

#include "IccFixture.h"

#include "model/env/EnvModel.h"
#include "model/router/RouterModel.h"
#include "modelsysobj/ModelTypes.h"
#include "objtree/TreePath.h"

#include <algorithm>
#include <cstring>

namespace icctest {

constexpr const char* kNode = "/SYSTEM#0/NODE#0";
constexpr const char* kStatusUnits = "/SYSTEM#0/NODE#0,/SYSTEM#0/CMUC#0";
constexpr const char* kRouterUnits = "/SYSTEM#0/ROUTER#0,/SYSTEM#0/CMUC#0";

class RnrErr : public IccProduct {
protected:
    const char* extraPlugin() const override { return AOC_PLUGIN_PATH; }

    void SetUp() override
    {
        IccProduct::SetUp();
        // The optical modules of CMU 0 installed, powered and out of reset.
        for (const char* u : {"/SYSTEM#0/CMU#0/AOC#0", "/SYSTEM#0/CMU#0/AOC#1", "/SYSTEM#0/CMU#0/AOC#2"}) {
            uint32_t rec[8] = {0x80000000u};
            sp::sysobj::TreePath(u).getComponent()->setProperty(PROP_CURRENT_COMMON_INFO, rec, sizeof rec);
        }
        const uint8_t release[3] = {2, 0x22, 0x02};
        sp::sim::env::of(vc_->model())->cmu[0][1]->write(release, 3);
        // The chassis starts cold: router 0 brought up on the shipped data
        // as its tables and the link-up job bring it up.
        loadShippedRouterData();
        routerUp(extraPlugin() != nullptr);
    }

    Result entry(const char* hap, uint32_t sel, unsigned* data, const char* units = kNode)
    {
        port_->clearLog();
        return run(hap, "", {sel}, data, units);
    }
    // Writes of a command as 32-bit values (the 8-byte mask writes apart).
    std::vector<uint32_t> writes32(uint8_t cmd)
    {
        std::vector<uint32_t> out;
        for (uint64_t v : writes(cmd))
            out.push_back(static_cast<uint32_t>(v));
        return out;
    }
    uint32_t eras(int p)
    {
        return sp::sim::router::router(vc_->model(), 0)->with(
            [&](auto& ports, auto&) { return ports[static_cast<size_t>(p)].eras; });
    }
    // Commands written, in order, without the mailbox mask writes.
    std::vector<uint8_t> order()
    {
        std::vector<uint8_t> out;
        for (const auto& t : port_->transfers())
            if (!t.read && t.command != 0xFE)
                out.push_back(t.command);
        return out;
    }
};

} // namespace icctest
