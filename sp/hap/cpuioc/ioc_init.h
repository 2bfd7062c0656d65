#pragma once
// The I/O controller initialisation: the state its phases share.

#include "hap/cpuioc/ioc_fwdir.h"

#include "dataload/IocHardInfo.h"

#include <memory>

namespace ioc {

struct Init {
    explicit Init(HCEInfo* i) : f(i, "CPUIOC_INIT.cpp"), info(i) {}
    icc::Frame f;
    HCEInfo* info;
    IccUnits nodes, sys, biou, routers, sbcb, cpus, iocs;
    Component* ioc = nullptr;
    unsigned node = 0;
    std::unique_ptr<current_ioc_hard_info_t> hard;
    const gen_ioc_info_t* g = nullptr;
    int rev = 0;
    // The arrays handed to the entries run by name.
    unsigned int para[32] = {}, data[32] = {};

    uint32_t w40() const { return f.flag(DBGW_CPUIOCHAP); }
    uint32_t w41() const { return f.flag(DBGW_CPUIOCHAP2); }
    // A detail-word-0 error of the initialisation with the IOC as error unit.
    int fail(int line, unsigned int code, uint32_t detail) { return f.fail(line, code, {detail}, ioc); }
};

// The debug image file of the word-by-word load.
constexpr const char* kDebugImageFile = "/dvt/fsmnt/io/firmware/pe/temp_ipf.dat";
// Location codes of the initialisation.
constexpr uint32_t kInitUnitNode = 0x00BFFF00u, kInitUnits = 0x00BFFF01u, kInitSbusBusy = 0x00BFFF02u,
                   kInitCoreStatus = 0x00BFFF04u, kInitInt4 = 0x00BFFF05u, kInitInt5 = 0x00BFFF06u,
                   kInitPhy = 0x00BFFF07u, kInitImage = 0x00BFFF08u, kInitCrc = 0x00BFFF09u;

// Phases, each 0 to go on or -1 with the error recorded.
int initFirmwareLoad(Init& s);
int initLanes(Init& s, unsigned& width);
int initPeCore(Init& s, unsigned width);
int initCfs(Init& s);

// An image of the debug load: where it lies (words) and how long it is.
struct ImageRef {
    uint32_t ptr, len;
};
inline ImageRef imageRef(uint32_t entry) { return {entry >> 16, entry & 0xFFFFu}; }
// Whether an image lies inside a source of `words` 32-bit words.
inline bool imageInside(ImageRef r, uint64_t words) { return static_cast<uint64_t>(r.ptr) + r.len <= words; }

} // namespace ioc
