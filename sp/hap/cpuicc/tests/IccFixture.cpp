#include "IccFixture.h"

#include "dataload/GenDataLoader.h"
#include "dataload/HardInfoHead.h"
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
    sp::platform::clock::reloadScale();
    sp::test::installTreeConfiguration(root_.dir());
    sp::test::removeTreeStores();
    sp::test::startDefaultTree();
    vc_ = std::make_unique<sp::sim::VChassis>();
    vc_->installInProcess();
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
    root_.writeFile("/sp/etc/hce.conf", std::string(extra ? "hapmodule.number=4\n" : "hapmodule.number=3\n") +
                                            "hapmodule.file.0=sp/lib/libzq_hap_CPUICC.so\n"
                                            "hapmodule.file.1=sp/lib/libzq_hap_CPUICCT.so\n"
                                            "hapmodule.file.2=sp/lib/libzq_hap_CPUIOC.so\n" +
                                            (extra ? "hapmodule.file.3=sp/lib/" + extraName + "\n" : std::string()) +
                                            "haptable.number=0\nhapmodule.exec.exclusion.control=off\n");
    hce_ = sp::hce::hce::HCE::getInstance();
    hce_->start();
    hce_->setHAPAPI(new sp::hce::hapapi::HAPAPIImpl);
    hce_->load(false);
    port_ = sp::sim::icc::port(vc_->model(), 0);
    ASSERT_NE(port_, nullptr);
}

void IccProduct::TearDown()
{
    if (global_sbcfd_io >= 0)
        sp_dev_close(global_sbcfd_io);
    global_sbcfd_io = -1;
    vc_.reset();
    Component::deleteAll();
    sp::test::removeTreeStores();
    sp::test::removeTreeIpc();
}

Result IccProduct::run(const char* hap, const char* mode, std::vector<unsigned> para, unsigned* data,
                       const std::string& path)
{
    std::vector<Component*> units;
    size_t from = 0;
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

Result IccProduct::run(const char* hap, const char* mode, std::vector<unsigned> para, unsigned* data,
                       std::vector<Component*> units)
{
    sp::hce::hce::HCEInfo info;
    para.resize(std::max<size_t>(para.size(), 64), 0);
    Result r;
    testing::internal::CaptureStdout();
    try {
        hce_->execHAP(&info, units, hap, mode, para.data(), data);
    } catch (const sp::hce::hce::HCEException&) {
        r.rc = -1;
    }
    r.out = testing::internal::GetCapturedStdout();
    r.code = info.error.getHAPErrorCode();
    r.errCode = info.error.getErrCode();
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

void IccProduct::setDebugWord(unsigned word, uint32_t value)
{
    uint8_t setup[768] = {};
    Component::getRoot()->getProperty(PROP_SETUP_INFO, setup, sizeof setup);
    memcpy(setup + 4 * word, &value, 4);
    Component::getRoot()->setProperty(PROP_SETUP_INFO, setup, sizeof setup);
}

void IccProduct::loadShippedRouterData()
{
    for (const char* kind : {"RNR", "ROUTER"}) {
        fs::create_directories(root_.path("/sp/gendata"));
        fs::copy(sp::test::sourceDir() + "/data/sp/gendata/" + kind, root_.path(std::string("/sp/gendata/") + kind),
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }
    Component* router = TreePath("/SYSTEM#0/ROUTER#0").getComponent();
    ASSERT_NE(router, nullptr);
    std::vector<Component*> rnrs;
    router->getComponent(COMPO_RNR, rnrs);
    ASSERT_EQ(rnrs.size(), 1u);
    // The record's head names the CPU type and generation (type 0x11,
    // generation 0x0100), as the start-up leaves it from the CPU's ROM.
    std::vector<unsigned char> head(9216, 0);
    head[offsetof(soc_info_t, cpu_type)] = 0x11;
    const uint16_t gen = 0x0100;
    std::memcpy(&head[offsetof(soc_info_t, rnr_gen_id)], &gen, sizeof gen);
    rnrs[0]->setProperty(PROP_CURRENT_HARD_INFO, head.data(), head.size());
    sp::dataload::GenDataLoader loader;
    loader.setRNRHardInfo(rnrs[0]);
    loader.setROUTERHardInfo(router);
    // The link control word of the shipped record carries the start bit.
    std::vector<unsigned char> rec(9216, 0);
    ASSERT_EQ(rnrs[0]->getProperty(PROP_CURRENT_HARD_INFO, rec.data(), rec.size()), rec.size());
    uint64_t control = 0;
    std::memcpy(&control, &rec[896 + 8 * 2], sizeof control);
    ASSERT_EQ(control & 0x100, 0x100u) << "RNR record not loaded";
}

void IccProduct::routerPowerOn()
{
    unsigned data[64] = {};
    const Result r = run("CPUICC_T_RNR_PON", "", {}, data, "/SYSTEM#0/ROUTER#0,/SYSTEM#0/CMUC#0");
    ASSERT_EQ(r.rc, 0) << std::hex << r.code << r.out;
    port_->clearLog();
}

void IccProduct::routerUp(bool linkCheck)
{
    constexpr const char* kRouter = "/SYSTEM#0/ROUTER#0,/SYSTEM#0/CMUC#0";
    unsigned data[64] = {};
    for (const char* hap : {"CPUICC_T_RNR_PON", "CPUICC_T_RNR_START"}) {
        const Result r = run(hap, "", {}, data, kRouter);
        ASSERT_EQ(r.rc, 0) << hap << " " << std::hex << r.code;
    }
    const Result r = run("CPUICC_T_RNR_LINK_UP", "", {0x3FF, 0x700FF}, data, kRouter);
    ASSERT_EQ(r.rc, 0) << std::hex << r.code;
    sp::sim::router::Router* router = sp::sim::router::router(vc_->model(), 0);
    ASSERT_NE(router, nullptr);
    auto allUp = [&] {
        return router->with([](auto& ports, auto&) {
            for (const auto& p : ports)
                if (p.cabled && p.state != sp::sim::router::LinkState::Up)
                    return false;
            return true;
        });
    };
    // The ports train a few scaled milliseconds after their link-up.
    for (int i = 0; i < 5000 && !allUp(); ++i)
        sp::platform::clock::sleepMs(1);
    ASSERT_TRUE(allUp()) << router->describePower();
    // The link-up job's beacon-error check: a link check of the ten ports,
    // which takes in their link-up events.
    if (!linkCheck) {
        port_->clearLog();
        router->clearCommands();
        return;
    }
    std::fill(std::begin(data), std::end(data), 0u);
    const Result c = run("CPUICC_E_RNR_LINK_CHECK", "", {0x3FF, 0}, data, kRouter);
    ASSERT_EQ(c.rc, 0) << std::hex << c.code;
    port_->clearLog();
    router->clearCommands();
}

std::string IccProduct::vchassis(std::vector<std::string> args)
{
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
