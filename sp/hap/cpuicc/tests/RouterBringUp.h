#pragma once
// A router brought up from cold as the product does it, for the tests of
// whatever needs a running router (its links, port states and errors): its
// records filled from the shipped generation data as the start-up fills
// them, then the entries its power-on table ("ROUTERCMUC_PON") and the
// link-up job run, through the caller's engine, on the router handed with
// its CMU controller, a bounded wait until its ports trained and the link
// check the link-up job ends with. No register of the simulated router is
// set by hand.
//
// Header only: each fixture runs the entries through its own engine (in
// process, or through hapinvoke). A program using the loader part links
// sp_dataload.

#include "dataload/GenDataLoader.h"
#include "dataload/HardInfoHead.h"
#include "model/router/RouterModel.h"
#include "modelsysobj/ModelTypes.h"
#include "objtree/Component.h"
#include "platform/Clock.h"
#include "testsupport/TempRoot.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace icctest {

struct BringUpEntry {
    const char* hap;
    std::vector<unsigned> para;
};

// The entries in their order: power-on and start (the router power-on
// table), then the link-up of the ten ports (the link-up job: all ports
// targeted, the job's wait word).
inline const std::vector<BringUpEntry>& routerBringUpEntries()
{
    static const std::vector<BringUpEntry> entries{
        {"CPUICC_T_RNR_PON", {}}, {"CPUICC_T_RNR_START", {}}, {"CPUICC_T_RNR_LINK_UP", {0x3FF, 0x700FF}}};
    return entries;
}

// The units the entries take: router r with its CMU controller.
inline std::string routerUnits(int r)
{
    return "/SYSTEM#0/ROUTER#" + std::to_string(r) + ",/SYSTEM#0/CMUC#" + std::to_string(r / 2);
}

// Router r's RNR and ROUTER records filled by the generation-data loader
// from the shipped data, as the start-up fills them (the RNR record's head
// names the CPU type 0x11 and generation 0x0100, as the start-up leaves it
// from the CPU's ROM). "" or what went wrong.
inline std::string loadShippedRouterData(const sp::test::TempRoot& root, int r)
{
    namespace fs = std::filesystem;
    using sp::sysobj::Component;
    for (const char* kind : {"RNR", "ROUTER"}) {
        fs::create_directories(root.path("/sp/gendata"));
        fs::copy(sp::test::sourceDir() + "/data/sp/gendata/" + kind, root.path(std::string("/sp/gendata/") + kind),
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }
    Component* router = Component::getRoot()->getComponent(COMPO_ROUTER, r);
    if (!router)
        return "no router " + std::to_string(r) + " in the tree";
    std::vector<Component*> rnrs;
    router->getComponent(COMPO_RNR, rnrs);
    if (rnrs.size() != 1)
        return "router " + std::to_string(r) + " has " + std::to_string(rnrs.size()) + " RNR units";
    std::vector<unsigned char> head(9216, 0);
    head[offsetof(soc_info_t, cpu_type)] = 0x11;
    const uint16_t gen = 0x0100;
    std::memcpy(&head[offsetof(soc_info_t, rnr_gen_id)], &gen, sizeof gen);
    rnrs[0]->setProperty(PROP_CURRENT_HARD_INFO, head.data(), static_cast<unsigned>(head.size()));
    sp::dataload::GenDataLoader loader;
    loader.setRNRHardInfo(rnrs[0]);
    loader.setROUTERHardInfo(router);
    // The shipped link control word carries the start bit.
    std::vector<unsigned char> rec(9216, 0);
    if (rnrs[0]->getProperty(PROP_CURRENT_HARD_INFO, rec.data(), static_cast<unsigned>(rec.size())) != rec.size())
        return "RNR record of router " + std::to_string(r) + " unreadable";
    uint64_t control = 0;
    std::memcpy(&control, &rec[896 + 8 * 2], sizeof control);
    if (!(control & 0x100))
        return "RNR record of router " + std::to_string(r) + " not loaded";
    return "";
}

// Whether port `port` of the router is up; with -1, every cabled port.
inline bool portsUp(sp::sim::router::Router& router, int port = -1)
{
    return router.with([port](auto& ports, auto&) {
        for (size_t i = 0; i < ports.size(); ++i) {
            const bool asked = port < 0 ? ports[i].cabled : static_cast<int>(i) == port;
            if (asked && ports[i].state != sp::sim::router::LinkState::Up)
                return false;
        }
        return true;
    });
}

// Waits (bounded: 5000 looks a scaled millisecond apart) until portsUp.
inline bool awaitPortsUp(sp::sim::router::Router& router, int port = -1)
{
    for (int i = 0; i < 5000 && !portsUp(router, port); ++i)
        sp::platform::clock::sleepMs(1);
    return portsUp(router, port);
}

// The link-up job's beacon-error check after the link-up: a link check of
// the ten ports (it takes in their link-up events and opens the ports'
// error masks; it runs the optical-module plug-in's entries).
inline const BringUpEntry& routerLinkCheckEntry()
{
    static const BringUpEntry entry{"CPUICC_E_RNR_LINK_CHECK", {0x3FF, 0}};
    return entry;
}

// Runs the bring-up entries with `run(hap, para)` (the entry's result
// code, 0 when it succeeded), waits (bounded: 5000 looks a scaled
// millisecond apart) until the ports trained, then, with `linkCheck`, the
// job's link check. "" or what failed.
template <class Run>
std::string bringRouterUp(sp::sim::router::Router& router, Run run, bool linkCheck = true)
{
    for (const BringUpEntry& e : routerBringUpEntries()) {
        const int rc = run(e.hap, e.para);
        if (rc != 0)
            return std::string(e.hap) + " ended " + std::to_string(rc);
    }
    if (!awaitPortsUp(router))
        return "router " + std::to_string(router.number()) + "'s ports never trained\n" + router.describePower();
    if (linkCheck) {
        const BringUpEntry& c = routerLinkCheckEntry();
        const int rc = run(c.hap, c.para);
        if (rc != 0)
            return std::string(c.hap) + " ended " + std::to_string(rc);
    }
    return "";
}

} // namespace icctest
