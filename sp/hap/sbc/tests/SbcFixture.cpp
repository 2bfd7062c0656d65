/*
 * Runs the plug-in's HAPs inside the test process against a simulated chassis. SetUp builds the
 * object tree, then the chassis and its device descriptor, and last the engine that loads the
 * plug-in; TearDown closes the descriptor before the chassis goes. The run methods go through the
 * engine and turn its exception and error context into a Result, while runWithoutAutoReturn calls
 * the plug-in's symbol directly and relies on the engine having loaded it. The register helpers
 * work on the chassis model itself, so a test can prepare and check state without a HAP.
 */
#include "SbcFixture.h"

#include "devlayer/DevLayer.h"
#include "hapapi/HAPAPIImpl.h"
#include "hce/HCEException.h"
#include "hce/HCEInfo.h"
#include "modelsysobj/ModelSysobjFactory.h"
#include "modelsysobj/TreeStartUp.h"
#include "modelsysobj/VolatileDB.h"
#include "objtree/Component.h"
#include "objtree/LockMemory.h"
#include "objtree/SemRWLock.h"
#include "objtree/TreePath.h"
#include "platform/Clock.h"
#include "sbcfd/SbcFd.h"
#include "testtree/DefaultTree.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>

#include <algorithm>
#include <filesystem>

namespace sbctest {

namespace fs = std::filesystem;
using namespace sp::sysobj;
using sp::hce::hce::HCE;
using sp::hce::hce::HCEInfo;

namespace {
}

void SbcProduct::SetUp()
{
    // A fast clock, as the chassis runs: a transfer the simulator still has
    // in flight when its time-out passes is waited for in real time. Under
    // the emulator the real clock: a driver time-out of a few scaled
    // milliseconds is shorter than the emulated steps between the blocks of
    // a RAM transfer.
    setenv("SP_TIME_SCALE", sp::test::underEmulator() ? "1" : "1000", 1);
    // setenv changes only the environment, so the clock has to take up the new scale before
    // anything is timed.
    sp::platform::clock::reloadScale();
    sp::test::installTreeConfiguration(root_.dir());
    adjustTree();
    // Stores left by an earlier test must go before the tree starts, and adjustTree must have made
    // its changes by then.
    sp::test::removeTreeStores();
    sp::test::startDefaultTree();

    vc_ = std::make_unique<sp::sim::VChassis>();
    // The chassis has to be in place before the device is opened, since the open is meant to reach
    // the simulator.
    vc_->installInProcess();
    global_sbcfd_io = sp_dev_open("/dev/sbc_io", O_RDWR);
    // A failed open ends SetUp before the engine is started. gtest then skips the test body but
    // still calls TearDown.
    ASSERT_GE(global_sbcfd_io, 0);
    fs::create_directories(root_.path("/sp/lib"));
    // The link makes the path in hce.conf below lead to the built plug-in. Its directory must
    // exist first, or create_symlink throws.
    fs::create_symlink(SBC_PLUGIN_PATH, root_.path("/sp/lib/libzq_hap_SBC.so"));
    root_.writeFile("/sp/etc/sppath.conf", "path.hce.conf = /sp/etc/hce.conf\n");
    root_.writeFile("/sp/etc/hce.conf", "hapmodule.number=1\nhapmodule.file.0=sp/lib/libzq_hap_SBC.so\n"
                                        "haptable.number=0\nhapmodule.exec.exclusion.control=off\n");
    hce_ = HCE::getInstance();
    hce_->start();
    hce_->setHAPAPI(new sp::hce::hapapi::HAPAPIImpl);
    hce_->load(false);
}

void SbcProduct::TearDown()
{
    // The descriptor is still negative when the open failed in SetUp.
    if (global_sbcfd_io >= 0)
        sp_dev_close(global_sbcfd_io);
    global_sbcfd_io = -1;
    vc_.reset();
    Component::deleteAll();
    sp::test::removeTreeStores();
    sp::test::removeTreeIpc();
}

Result SbcProduct::run(const std::string& path, const char* hap, const char* mode, std::vector<unsigned> para,
                       unsigned* data)
{
    return run(TreePath(path).getComponent(), hap, mode, std::move(para), data);
}

// rc is 0 when execHAP returns and -1 when it throws an HCEException; other exceptions pass on to
// gtest. The context is declared outside the try block, so its error fields can be read in both
// cases.
Result SbcProduct::run(Component* unit, const char* hap, const char* mode, std::vector<unsigned> para,
                       unsigned* data)
{
    std::vector<Component*> units{unit};
    HCEInfo info;
    // Pads short lists with zeros to 8 words, so an empty list still gives the HAP a valid
    // pointer. Longer lists keep their length.
    para.resize(std::max<size_t>(para.size(), 8), 0);
    Result r;
    try {
        hce_->execHAP(&info, units, hap, mode, para.data(), data);
    } catch (const sp::hce::hce::HCEException& e) {
        r.rc = -1;
        r.what = std::string(e.what()) + " code " + std::to_string(e.getErrCode());
    }
    r.code = info.error.getHAPErrorCode();
    r.apiCode = info.error.getErrCode();
    r.detail.resize(31);
    info.error.getHAPErrorDetail(r.detail.data(), 31 * 4);
    std::vector<Component*> errUnits;
    info.error.getErrUnitList(errUnits);
    // Units are returned as path strings, which tests can compare without holding Component
    // pointers.
    for (Component* u : errUnits) {
        TreePath p;
        u->getTreePath(p);
        r.errUnits.push_back(p.toString());
    }
    return r;
}

Result SbcProduct::runWithoutAutoReturn(const std::string& path, const char* hap, std::vector<unsigned> para,
                                        unsigned* data)
{
    Result r;
    // RTLD_NOLOAD gives a handle only if the library is already in the process, so the entry runs
    // in the engine's copy with its state. The dlclose below drops just this extra reference.
    void* plugin = dlopen(SBC_PLUGIN_PATH, RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(plugin, nullptr) << "the engine has loaded the plug-in";
    if (!plugin)
        return r;
    using Entry = int (*)(HCEInfo*, const char*, const unsigned int*, unsigned int*);
    auto entry = reinterpret_cast<Entry>(dlsym(plugin, hap));
    EXPECT_NE(entry, nullptr) << hap;
    if (entry) {
        auto* api = hce_->getHAPAPI();
        HCEInfo info;
        info.setAPI(api);
        std::vector<Component*> units{TreePath(path).getComponent()};
        const std::string name = hap, mode;
        para.resize(std::max<size_t>(para.size(), 33), 0);
        sp::hce::hce::HAPCtlInfo call(units, name, mode, para.data(), data, false);
        // The call record lives in this block, so it must be popped before the block ends.
        info.pushHAPCtlInfo(&call);
        api->hapi_lock(&info);
        // Has to come before the entry is called, so that a failed access comes back to the entry
        // as a return code.
        api->setAutoErrRtn(&info, 0);
        r.rc = entry(&info, nullptr, para.data(), data);
        api->hapi_unlock(&info);
        r.code = info.error.getHAPErrorCode();
        r.detail.resize(31);
        info.error.getHAPErrorDetail(r.detail.data(), 31 * 4);
        info.popHAPCtlInfo();
    }
    dlclose(plugin);
    return r;
}

std::string SbcProduct::vchassis(std::vector<std::string> a)
{
    bool ok = false;
    std::string out = sp::sim::runCommand(vc_->model(), a, ok);
    EXPECT_TRUE(ok) << out;
    return out;
}

uint32_t SbcProduct::reg(int ch, uint32_t off, unsigned width)
{
    // The channel sits above bit 20: channel 18 with offset 0x100104 gives 0x2400000 | 0x100104 =
    // 0x2500104. An offset of 0x200000 or more would change the channel.
    return vc_->model().readReg((static_cast<uint32_t>(ch) << 21) | off, width);
}

void SbcProduct::setReg(int ch, uint32_t off, uint32_t value, unsigned width)
{
    // The model takes the width before the value, the reverse of this helper's own order.
    vc_->model().writeReg((static_cast<uint32_t>(ch) << 21) | off, width, value);
}

} // namespace sbctest
