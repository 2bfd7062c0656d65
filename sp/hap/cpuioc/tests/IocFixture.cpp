/*
 * Runs I/O controller procedures through the engine against a simulated chassis in the same
 * process and collects what they did to the hardware. SetUp builds the object tree, the chassis
 * and the engine, and the other methods rely on all three. A test usually shapes its input with
 * setGen, setDebugWord or vchassis, calls run, then compares the Result with the accesses logged
 * by the simulated controller. Those logs and the recorded waits accumulate over a test, so a test
 * that calls run repeatedly clears them between calls.
 */
#include "IocFixture.h"

#include "dataload/CpuHardInfo.h"
#include "devlayer/DevLayer.h"
#include "hapapi/HAPAPIImpl.h"
#include "hce/HCEException.h"
#include "hce/HCEInfo.h"
#include "model/Chassis.h"
#include "modelsysobj/ModelTypes.h"
#include "objtree/TreePath.h"
#include "platform/Clock.h"
#include "sbcfd/SbcFd.h"
#include "testtree/DefaultTree.h"

#include <fcntl.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace ioctest {

namespace fs = std::filesystem;
using namespace sp::sysobj;

std::string nodePath(int node) { return "/SYSTEM#0/NODE#" + std::to_string(node); }

// The order matters: the scale is in the environment before the clock reloads it, the tree exists
// before setGen looks up components, and the plug-in links and both configuration files are in
// place before the engine starts and loads.
void IocProduct::SetUp()
{
    // A fast clock, as the chassis runs, also under a user-mode emulator (as
    // the interconnect controller's tests: the simulated kernel waits out a
    // completion in flight in real time).
    setenv("SP_TIME_SCALE", "1000", 1);
    sp::platform::clock::reloadScale();
    sp::test::installTreeConfiguration(root_.dir());
    sp::test::removeTreeStores();
    sp::test::startDefaultTree();
    vc_ = std::make_unique<sp::sim::VChassis>();
    vc_->installInProcess();
    global_sbcfd_io = sp_dev_open("/dev/sbc_io", O_RDWR);
    // A failed open returns from SetUp here, leaving hce_ null. TearDown still runs, which is why
    // it tests the descriptor before closing it.
    ASSERT_GE(global_sbcfd_io, 0);
    fs::create_directories(root_.path("/sp/lib"));
    fs::create_symlink(CPUIOC_PLUGIN_PATH, root_.path("/sp/lib/libzq_hap_CPUIOC.so"));
    fs::create_symlink(CPUIOCT_PLUGIN_PATH, root_.path("/sp/lib/libzq_hap_CPUIOCT.so"));
    root_.writeFile("/sp/etc/sppath.conf", "path.hce.conf = /sp/etc/hce.conf\n");
    root_.writeFile("/sp/etc/hce.conf", "hapmodule.number=2\nhapmodule.file.0=sp/lib/libzq_hap_CPUIOC.so\n"
                                        "hapmodule.file.1=sp/lib/libzq_hap_CPUIOCT.so\nhaptable.number=0\n"
                                        "hapmodule.exec.exclusion.control=off\n");
    hce_ = sp::hce::hce::HCE::getInstance();
    hce_->start();
    hce_->setHAPAPI(new sp::hce::hapapi::HAPAPIImpl);
    hce_->load(false);
    // Other nodes, such as node 5, get no generation data here; a test that needs it calls setGen
    // itself.
    for (int n : {2, 4, 10})
        setGen(n, defaultGen());
    // Drops the waits asked for during loading, so that waits() counts from zero when the test
    // body begins.
    sp::platform::clock::clearRequestedWaits();
}

void IocProduct::TearDown()
{
    if (global_sbcfd_io >= 0)
        sp_dev_close(global_sbcfd_io);
    global_sbcfd_io = -1;
    vc_.reset();
    Component::deleteAll();
    sp::test::removeTreeStores();
    sp::test::removeTreeIpc();
}

// Turns an engine exception into rc -1 instead of letting it end the test. The error code, detail
// and units are copied from info on both paths, so a test can print them after a success too.
Result IocProduct::run(const char* hap, const char* mode, std::vector<unsigned> para, unsigned* data,
                       const std::string& path)
{
    std::vector<Component*> units;
    size_t from = 0;
    // Splits the path at commas, keeping the order of the units: "/A,/B" finds a comma at 2, takes
    // "/A", moves to 3 and takes the rest. The <= lets an empty path or a trailing comma yield one
    // empty piece.
    while (from <= path.size()) {
        const size_t comma = path.find(',', from);
        units.push_back(TreePath(path.substr(from, comma == std::string::npos ? std::string::npos : comma - from))
                            .getComponent());
        if (comma == std::string::npos)
            break;
        from = comma + 1;
    }
    sp::hce::hce::HCEInfo info;
    // Short parameter lists are filled with zeros up to 64 words; longer ones keep their length.
    para.resize(std::max<size_t>(para.size(), 64), 0);
    Result r;
    try {
        hce_->execHAP(&info, units, hap, mode, para.data(), data);
    } catch (const sp::hce::hce::HCEException&) {
        r.rc = -1;
    }
    r.code = info.error.getHAPErrorCode();
    // The detail has 31 words whatever the outcome, so detail[0] can be indexed; the call takes
    // the size in bytes, 124.
    r.detail.resize(31);
    info.error.getHAPErrorDetail(r.detail.data(), 31 * 4);
    std::vector<Component*> eu;
    info.error.getErrUnitList(eu);
    for (Component* u : eu)
        r.errUnits.push_back(u->getType());
    return r;
}

Result IocProduct::call(const std::string& mode, std::vector<unsigned> para, unsigned* data, int node)
{
    return run("CPUIOCT_CALL", mode.c_str(), std::move(para), data, nodePath(node));
}

// Reads the whole 768-byte block, replaces four bytes and writes it back, so the other words
// survive. Word 40 lies at bytes 160 to 163; word must stay below 192. A value lasts until it is
// set again, also across several runs in one test.
void IocProduct::setDebugWord(unsigned word, uint32_t value)
{
    uint8_t setup[768] = {};
    Component::getRoot()->getProperty(PROP_SETUP_INFO, setup, sizeof setup);
    memcpy(setup + 4 * word, &value, 4);
    Component::getRoot()->setProperty(PROP_SETUP_INFO, setup, sizeof setup);
}

std::string IocProduct::vchassis(std::vector<std::string> args)
{
    bool ok = false;
    std::string out = sp::sim::runCommand(vc_->model(), args, ok);
    EXPECT_TRUE(ok) << out;
    return out;
}

// Everything not set here is zero, including the count of the aft64 list. Each list that is used
// has one entry with a value of its own, so a test can tell which list a write came from.
gen_ioc_info_t IocProduct::defaultGen()
{
    gen_ioc_info_t g{};
    g.init_opsr[0] = 0x1;
    g.init_opsr[1] = 0x10;
    g.init_opsr[2] = 0x100;
    g.init_opsr[3] = 0x1000;
    for (unsigned i = 0; i < 8; ++i)
        g.peu_lane_eq_ctl[i] = 0x4F4F0000u + i;
    for (unsigned p = 0; p < 11; ++p)
        g.gen3_eq_pset_coef_map[p] = 0x100u + p;
    g.pe_reg_setting_num = 1;
    g.pe_reg_setting_addr_up[0] = 0xFF000000u;
    g.pe_reg_setting_addr_low[0] = 0x62000500u;
    g.pe_reg_setting_data_low[0] = 0xA5;
    g.pe_reg_setting_mask_low[0] = 0xFF;
    g.sm_reg_setting_num = 1;
    g.sm_reg_setting_addr[0] = 0xFD20;
    g.sm_reg_setting_data[0] = 0xC000;
    g.sd_reg_setting_num = 1;
    g.sd_reg_setting_addr[0] = 0xFF30;
    g.sd_reg_setting_data[0] = 0x11;
    g.sd_reg_set_aft_num = 1;
    g.sd_reg_set_aft_addr[0] = 0xFF31;
    g.sd_reg_set_aft_data[0] = 0x22;
    // One all-lanes check: the SerDes answer an unknown interrupt with its parameter.
    g.int_reg_setting_num = 1;
    g.int_reg_setting_mode[0] = 0x80000004u;
    g.int_reg_setting_data[0] = 0x00050026u;
    // Each word covers two lanes, 16 bits apiece, so eight words cover sixteen lanes. The request
    // 0x00050026 carries parameter 5 in its upper half, hence 0x0005 in each half here.
    for (uint32_t* e : {g.int_reg_setting_exp01, g.int_reg_setting_exp23, g.int_reg_setting_exp45,
                        g.int_reg_setting_exp67, g.int_reg_setting_exp89, g.int_reg_setting_expab,
                        g.int_reg_setting_expcd, g.int_reg_setting_expef})
        e[0] = 0x00050005u;
    g.i2c_reg_setting_bef32_num = 1;
    g.i2c_reg_setting_bef32_addr[0] = 0x30;
    g.i2c_reg_setting_bef32_data[0] = 0x12345678u;
    g.i2c_reg_setting_bef64_num = 1;
    g.i2c_reg_setting_bef64_addr[0] = 0x31;
    g.i2c_reg_setting_bef64_data[0] = 0x1122334455667788ull;
    g.i2c_reg_setting_aft32_num = 1;
    g.i2c_reg_setting_aft32_addr[0] = 0x32;
    g.i2c_reg_setting_aft32_data[0] = 0x9ABCDEF0u;
    g.exp_width = 16;
    return g;
}

// The data starts 32 bytes into the property, and the bytes before it are left alone. The
// assertion returns from this helper only, so the calling test goes on after a failure.
void IocProduct::setGen(int node, const gen_ioc_info_t& g)
{
    Component* u = TreePath(nodePath(node) + "/CPU#0/IOC#0").getComponent();
    ASSERT_NE(u, nullptr);
    u->setProperty(PROP_CURRENT_HARD_INFO, 32, &g, sizeof g);
}

void IocProduct::setCpuRev(int node, uint16_t rev)
{
    Component* u = TreePath(nodePath(node) + "/CPU#0").getComponent();
    ASSERT_NE(u, nullptr);
    u->setProperty(PROP_CURRENT_HARD_INFO, offsetof(soc_info_t, cpu_rev), &rev, sizeof rev);
}

sp::sim::ioc::IocUnit* IocProduct::ioc(int node) { return sp::sim::ioc::unit(vc_->model(), node); }
sp::sim::icc::IccPort* IocProduct::icc(int node) { return sp::sim::icc::port(vc_->model(), node); }

// Covers the log since the last clearLog, not just the latest run.
std::vector<uint64_t> IocProduct::writes(int node, uint8_t reg)
{
    std::vector<uint64_t> out;
    for (const auto& a : ioc(node)->accesses())
        if (!a.read && a.reg == reg)
            out.push_back(a.value);
    return out;
}

size_t IocProduct::reads(int node, uint8_t reg)
{
    size_t n = 0;
    for (const auto& a : ioc(node)->accesses())
        n += a.read && a.reg == reg;
    return n;
}

std::vector<uint64_t> IocProduct::csrWrites(int node, uint64_t addr)
{
    std::vector<uint64_t> out;
    for (const auto& w : ioc(node)->csrWrites())
        if (w.first == addr)
            out.push_back(w.second);
    return out;
}

// Counts exact lengths only: 10 matches requests of 10000 microseconds, and one wait of 20 ms does
// not count as two of 10.
size_t IocProduct::waits(unsigned ms)
{
    size_t n = 0;
    for (uint64_t us : sp::platform::clock::requestedWaitsUs())
        n += us == ms * 1000ull;
    return n;
}

} // namespace ioctest
