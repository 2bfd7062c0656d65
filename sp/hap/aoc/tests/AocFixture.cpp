/*
 * Brings up a simulated chassis and the hap engine in the test process, with its files under a
 * temporary root, and takes both down again after each test. A test sets up hardware state through
 * the chassis or the component records, calls run with a hap name, and then checks the returned
 * Result and the state the hap left behind. The helpers reach the chassis through vc_ or the
 * records through the component tree, so they work only between SetUp and TearDown.
 */
#include "AocFixture.h"

#include "devlayer/DevLayer.h"
#include "hapapi/HAPAPIImpl.h"
#include "hce/HCEException.h"
#include "hce/HCEInfo.h"
#include "modelsysobj/ModelTypes.h"
#include "objtree/TreePath.h"
#include "platform/Clock.h"
#include "sbcfd/SbcFd.h"
#include "testtree/DefaultTree.h"

#include <fcntl.h>
#include <string.h>

#include <algorithm>
#include <filesystem>

namespace aoctest {

namespace fs = std::filesystem;
using namespace sp::sysobj;
using sp::hce::hce::HCE;
using sp::hce::hce::HCEInfo;

void AocProduct::SetUp()
{
    // Scaled time: the modules complete their initialisation 1.5 s of
    // system time after reset; the emulator runs on the real clock.
    setenv("SP_TIME_SCALE", sp::test::underEmulator() ? "1" : "1000", 1);
    // The scale is reloaded only after the variable is set; in the other order the old scale would
    // stay in use.
    sp::platform::clock::reloadScale();
    sp::test::installTreeConfiguration(root_.dir());
    sp::test::removeTreeStores();
    sp::test::startDefaultTree();

    vc_ = std::make_unique<sp::sim::VChassis>();
    vc_->installInProcess();
    global_sbcfd_io = sp_dev_open("/dev/sbc_io", O_RDWR);
    ASSERT_GE(global_sbcfd_io, 0);
    fs::create_directories(root_.path("/sp/lib"));
    fs::create_symlink(AOC_PLUGIN_PATH, root_.path("/sp/lib/libzq_hap_AOC.so"));
    root_.writeFile("/sp/etc/sppath.conf", "path.hce.conf = /sp/etc/hce.conf\n");
    // The one module listed is the symlink made above, so load finds the built plug-in under the
    // temporary root. Both configuration files must exist before the engine starts.
    root_.writeFile("/sp/etc/hce.conf", "hapmodule.number=1\nhapmodule.file.0=sp/lib/libzq_hap_AOC.so\n"
                                        "haptable.number=0\nhapmodule.exec.exclusion.control=off\n");
    hce_ = HCE::getInstance();
    hce_->start();
    hce_->setHAPAPI(new sp::hce::hapapi::HAPAPIImpl);
    hce_->load(false);
    // Modules 0 to 2 start out installed; a test that wants an empty slot has to clear it with
    // setInstalled.
    for (int n = 0; n < 3; ++n)
        setInstalled(n, true);
}

void AocProduct::TearDown()
{
    // A failed open ends SetUp at its ASSERT, but TearDown still runs, so the descriptor may be
    // negative here.
    if (global_sbcfd_io >= 0)
        sp_dev_close(global_sbcfd_io);
    global_sbcfd_io = -1;
    vc_.reset();
    Component::deleteAll();
    sp::test::removeTreeStores();
    sp::test::removeTreeIpc();
}

Result AocProduct::run(const std::string& path, const char* hap, const char* mode, std::vector<unsigned> para,
                       unsigned* data)
{
    std::vector<Component*> units{TreePath(path).getComponent()};
    HCEInfo info;
    // Short parameter lists are padded with zeros to eight words, so {2, 1} reaches the hap as 2,
    // 1 and six zeros.
    para.resize(std::max<size_t>(para.size(), 8), 0);
    unsigned scratch[64] = {};
    Result r;
    try {
        // A thrown HCEException becomes rc -1 with its text in what. The error record is read on
        // both paths, so a test can check code and words after a failure too.
        hce_->execHAP(&info, units, hap, mode, para.data(), data ? data : scratch);
    } catch (const sp::hce::hce::HCEException& e) {
        r.rc = -1;
        r.what = std::string(e.what()) + " code " + std::to_string(e.getErrCode());
    }
    r.code = info.error.getHAPErrorCode();
    r.words.resize(31);
    info.error.getHAPErrorDetail(r.words.data(), 31 * 4);
    std::vector<Component*> errUnits;
    info.error.getErrUnitList(errUnits);
    for (Component* u : errUnits) {
        TreePath p;
        u->getTreePath(p);
        r.errUnits.push_back(p.toString());
    }
    return r;
}

std::string AocProduct::vchassis(std::vector<std::string> a)
{
    bool ok = false;
    std::string out = sp::sim::runCommand(vc_->model(), a, ok);
    EXPECT_TRUE(ok) << out;
    return out;
}

sp::sim::aoc::OpticalModule& AocProduct::module(int n, int cmu)
{
    return *sp::sim::aoc::of(vc_->model())->module[cmu][n];
}

sp::sim::env::GpioExpander& AocProduct::lines(int cmu)
{
    return *sp::sim::env::of(vc_->model())->cmu[cmu][1];
}

uint16_t AocProduct::lineBits(int cmu)
{
    // The expander model holds the first wire byte in the low half. After setLineBits(0x1234)
    // outputs() gives 0x3412, and the swap returns 0x1234.
    const uint16_t o = lines(cmu).outputs();
    return static_cast<uint16_t>((o & 0xFF) << 8 | o >> 8);
}

void AocProduct::setLineBits(uint16_t v, int cmu)
{
    const uint8_t w[3] = {2, static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
    lines(cmu).write(w, 3);
}

void AocProduct::releaseAll()
{
    // Bits 9, 13 and 1 are ResetL of modules 0, 1 and 2. All other bits become 0, which also
    // switches the LEDs off.
    setLineBits(0x2202);
}

void AocProduct::setGen(int n, const gen_aoc_info_t& g)
{
    current_aoc_hard_info_t rec{};
    rec.gendata = g;
    TreePath("/SYSTEM#0/CMU#0/AOC#" + std::to_string(n))
        .getComponent()
        ->setProperty(PROP_CURRENT_HARD_INFO, &rec, sizeof rec);
}

void AocProduct::setInstalled(int n, bool on)
{
    uint32_t rec[8] = {on ? 0x80000000u : 0u};
    TreePath("/SYSTEM#0/CMU#0/AOC#" + std::to_string(n))
        .getComponent()
        ->setProperty(PROP_CURRENT_COMMON_INFO, rec, sizeof rec);
}

void AocProduct::setDebugWord(unsigned word, uint32_t value)
{
    // The whole block is read, changed in one word and written back, so debug words set earlier
    // survive. Word 37 lies at byte 148; word must stay below 192.
    uint8_t setup[768] = {};
    Component::getRoot()->getProperty(PROP_SETUP_INFO, setup, sizeof setup);
    memcpy(setup + 4 * word, &value, 4);
    Component::getRoot()->setProperty(PROP_SETUP_INFO, setup, sizeof setup);
}

uint32_t AocProduct::reg(int ch, uint32_t off, unsigned width)
{
    // The channel starts at bit 21, so off must be below 0x200000. Channel 16 with offset 0x100104
    // gives address 0x02100104.
    return vc_->model().readReg((static_cast<uint32_t>(ch) << 21) | off, width);
}

void AocProduct::setReg(int ch, uint32_t off, uint32_t value, unsigned width)
{
    vc_->model().writeReg((static_cast<uint32_t>(ch) << 21) | off, width, value);
}

} // namespace aoctest
