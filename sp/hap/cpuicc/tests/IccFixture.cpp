/*
 * Runs HAPs through a real engine against a chassis simulated in the same process, and reduces
 * each run to a Result that tests can compare. SetUp() builds the parts in dependency order:
 * clock, tree, chassis, device, plug-in links and configuration, then the engine that reads them.
 * Every execution ends in the run() overload taking a unit list; the path overload, call(),
 * routerPowerOn() and routerUp() all lead there. Tests then look at the effects through port_,
 * whose transfer log writes() and reads() filter. The port comes from vc_'s model, so it must not
 * be used once TearDown() has released the chassis.
 */
#include "IccFixture.h"
#include "RouterBringUp.h"

#include "devlayer/DevLayer.h"
#include "hapapi/HAPAPIImpl.h"
#include "hce/HCEException.h"
#include "hce/HCEInfo.h"
#include "model/Chassis.h"
#include "model/router/RouterModel.h"
#include "modelsysobj/ModelTypes.h"
#include "objtree/TreePath.h"
#include "platform/Clock.h"
#include "sbcfd/SbcFd.h"
#include "testtree/DefaultTree.h"

#include <fcntl.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace icctest {

namespace fs = std::filesystem;
using namespace sp::sysobj;

void IccProduct::SetUp()
{
    // A fast clock, as the chassis runs, also under a user-mode emulator:
    // a driver time-out there waits out a completion still in flight in real
    // time (the simulated kernel's allowance), and on the real clock every
    // SerDes poll that ends on its 60 s guard would poll for a minute.
    setenv("SP_TIME_SCALE", timeScale(), 1);
    // The reload has to follow setenv(), as it takes up the value just set.
    sp::platform::clock::reloadScale();
    sp::test::installTreeConfiguration(root_.dir());
    sp::test::removeTreeStores();
    sp::test::startDefaultTree();
    vc_ = std::make_unique<sp::sim::VChassis>();
    vc_->installInProcess();
    // Opened once the chassis is installed in process. A negative descriptor ends SetUp() here,
    // leaving hce_ and port_ null.
    global_sbcfd_io = sp_dev_open("/dev/sbc_io", O_RDWR);
    ASSERT_GE(global_sbcfd_io, 0);
    fs::create_directories(root_.path("/sp/lib"));
    fs::create_symlink(CPUICC_PLUGIN_PATH, root_.path("/sp/lib/libzq_hap_CPUICC.so"));
    fs::create_symlink(CPUICCT_PLUGIN_PATH, root_.path("/sp/lib/libzq_hap_CPUICCT.so"));
    fs::create_symlink(CPUIOC_PLUGIN_PATH, root_.path("/sp/lib/libzq_hap_CPUIOC.so"));
    root_.writeFile("/sp/etc/sppath.conf", "path.hce.conf = /sp/etc/hce.conf\n");
    const bool extra = extraPlugin() != nullptr;
    const std::string extraName = extra ? fs::path(extraPlugin()).filename().string() : "";
    if (extra)
        fs::create_symlink(extraPlugin(), root_.path("/sp/lib/" + extraName));
    // The module count must agree with the file lines below: three, or four when an extra plug-in
    // adds index 3.
    root_.writeFile("/sp/etc/hce.conf", std::string(extra ? "hapmodule.number=4\n" : "hapmodule.number=3\n") +
                                            "hapmodule.file.0=sp/lib/libzq_hap_CPUICC.so\n"
                                            "hapmodule.file.1=sp/lib/libzq_hap_CPUICCT.so\n"
                                            "hapmodule.file.2=sp/lib/libzq_hap_CPUIOC.so\n" +
                                            (extra ? "hapmodule.file.3=sp/lib/" + extraName + "\n" : std::string()) +
                                            "haptable.number=0\nhapmodule.exec.exclusion.control=off\n");
    hce_ = sp::hce::hce::HCE::getInstance();
    hce_->start();
    // The access layer is in place before load() brings in the plug-ins.
    hce_->setHAPAPI(new sp::hce::hapapi::HAPAPIImpl);
    hce_->load(false);
    port_ = sp::sim::icc::port(vc_->model(), 0);
    ASSERT_NE(port_, nullptr);
}

void IccProduct::TearDown()
{
    // GoogleTest runs TearDown() even after a fatal failure in SetUp(), so the descriptor may be
    // negative here.
    if (global_sbcfd_io >= 0)
        sp_dev_close(global_sbcfd_io);
    // The descriptor is a global that outlives the fixture; -1 keeps a closed number from being
    // closed again.
    global_sbcfd_io = -1;
    vc_.reset();
    Component::deleteAll();
    sp::test::removeTreeStores();
    sp::test::removeTreeIpc();
}

// Splits path at its commas and looks up one component for each part, keeping their order, since
// HAPs may treat the first unit differently.
Result IccProduct::run(const char* hap, const char* mode, std::vector<unsigned> para, unsigned* data,
                       const std::string& path)
{
    std::vector<Component*> units;
    size_t from = 0;
    // With <= an empty path, or one ending in a comma, still yields a last lookup with an empty
    // string.
    while (from <= path.size()) {
        size_t comma = path.find(',', from);
        const std::string one = path.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
        units.push_back(TreePath(one).getComponent());
        if (comma == std::string::npos)
            break;
        from = comma + 1;
    }
    return run(hap, mode, std::move(para), data, units);
}

// An HCEException becomes rc -1 instead of leaving the function, so tests can check refusals; the
// error fields are read from info in both cases.
Result IccProduct::run(const char* hap, const char* mode, std::vector<unsigned> para, unsigned* data,
                       std::vector<Component*> units)
{
    sp::hce::hce::HCEInfo info;
    // Pads short parameter lists with zeros to 64 words; a list of 70 keeps its 70.
    para.resize(std::max<size_t>(para.size(), 64), 0);
    Result r;
    // GoogleTest allows one stdout capture at a time, so a run must not be started within another.
    testing::internal::CaptureStdout();
    try {
        hce_->execHAP(&info, units, hap, mode, para.data(), data);
    } catch (const sp::hce::hce::HCEException&) {
        r.rc = -1;
    }
    r.out = testing::internal::GetCapturedStdout();
    r.code = info.error.getHAPErrorCode();
    r.errCode = info.error.getErrCode();
    // 31 words, passed below as 124 bytes, so tests may index detail[0] to detail[30].
    r.detail.resize(31);
    info.error.getHAPErrorDetail(r.detail.data(), 31 * 4);
    std::vector<Component*> eu;
    info.error.getErrUnitList(eu);
    for (Component* u : eu)
        r.errUnits.push_back(u->getType());
    return r;
}

Result IccProduct::call(const std::string& mode, std::vector<unsigned> para, unsigned* data, const std::string& path)
{
    return run("CPUICCT_CALL", mode.c_str(), std::move(para), data, path);
}

// Reads the whole setup record, replaces one word and writes it back, so the other words survive.
// Word 2 covers bytes 8 to 11; the buffer holds words 0 to 191.
void IccProduct::setDebugWord(unsigned word, uint32_t value)
{
    uint8_t setup[768] = {};
    Component::getRoot()->getProperty(PROP_SETUP_INFO, setup, sizeof setup);
    memcpy(setup + 4 * word, &value, 4);
    Component::getRoot()->setProperty(PROP_SETUP_INFO, setup, sizeof setup);
}

// A failed ASSERT leaves only this helper; the calling test goes on.
void IccProduct::loadShippedRouterData()
{
    ASSERT_EQ(icctest::loadShippedRouterData(root_, 0), "");
}

void IccProduct::routerPowerOn()
{
    unsigned data[64] = {};
    const Result r = run("CPUICC_T_RNR_PON", "", {}, data, routerUnits(0));
    ASSERT_EQ(r.rc, 0) << std::hex << r.code << r.out;
    port_->clearLog();
}

void IccProduct::routerUp(bool linkCheck)
{
    const std::string units = routerUnits(0);
    sp::sim::router::Router* router = sp::sim::router::router(vc_->model(), 0);
    ASSERT_NE(router, nullptr);
    unsigned data[64] = {};
    const std::string failed = bringRouterUp(
        *router,
        [&](const char* hap, const std::vector<unsigned>& para) {
            // The steps share one data array, so it is cleared to keep one step's output from
            // becoming the next one's input.
            std::fill(std::begin(data), std::end(data), 0u);
            const Result r = run(hap, "", para, data, units);
            return r.rc != 0 ? static_cast<int>(r.code) : 0;
        },
        linkCheck);
    ASSERT_EQ(failed, "");
    port_->clearLog();
    router->clearCommands();
}

std::string IccProduct::vchassis(std::vector<std::string> args)
{
    // EXPECT is used because ASSERT cannot appear in a function that returns a value.
    bool ok = false;
    std::string out = sp::sim::runCommand(vc_->model(), args, ok);
    EXPECT_TRUE(ok) << out;
    return out;
}

std::vector<uint64_t> IccProduct::writes(uint8_t cmd)
{
    std::vector<uint64_t> out;
    for (const auto& t : port_->transfers())
        if (!t.read && t.command == cmd) {
            // Joins the bytes high first: 0x12, 0x34 gives 0x1234. Eight bytes fill the value.
            uint64_t v = 0;
            for (uint8_t b : t.data)
                v = (v << 8) | b;
            out.push_back(v);
        }
    return out;
}

size_t IccProduct::reads(uint8_t cmd)
{
    size_t n = 0;
    for (const auto& t : port_->transfers())
        n += t.read && t.command == cmd;
    return n;
}

} // namespace icctest
