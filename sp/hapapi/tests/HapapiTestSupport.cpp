/*
 * Sets up and takes down what each API test runs in: a temporary root with the default tree, a
 * simulated chassis reached in-process or through a daemon, and the engine with the API object
 * attached. SetUp has the chassis in place before it opens the device, and writes the
 * configuration before the engine loads. Tests then run plug-in HAPs through run(), or call API
 * operations directly under a Ctx, which keeps one control record pushed for its lifetime.
 */
#include "HapapiTestSupport.h"

#include "VChassis.h"
#include "DaemonFiles.h"
#include "devlayer/DevLayer.h"
#include "kernel/SimKernel.h"
#include "objtree/LockMemory.h"
#include "objtree/ResourceManager.h"
#include "objtree/Resource.h"
#include "objtree/SemRWLock.h"
#include "objtree/TreePath.h"
#include "platform/Clock.h"
#include "sbcfd/SbcFd.h"
#include "semhelp/ZqSem.h"
#include "testtree/DefaultTree.h"

#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <signal.h>
#include <filesystem>

namespace hapitest {

namespace fs = std::filesystem;
using namespace sp::sysobj;

namespace {

void startTree()
{
    // The build of a fresh tree runs the root's start-up action (INIT),
    // which wires the shared units (node -> CPU, board controller, SBC
    // RAM ...).
    sp::test::startDefaultTree();
}
} // namespace

bool forkWorks()
{
    // -1 means not tried yet; later calls reuse the stored answer without forking again.
    static int works = -1;
    if (works < 0) {
        pid_t pid = fork();
        if (pid == 0)
            _exit(7);
        int st = 0;
        // The pid test comes first because waitpid(-1) would wait for any child after a failed
        // fork.
        works = pid > 0 && waitpid(pid, &st, 0) == pid && WIFEXITED(st) && WEXITSTATUS(st) == 7;
    }
    return works == 1;
}

Component* at(const std::string& path) { return TreePath(path).getComponent(); }

std::vector<Component*> units(const std::vector<std::string>& paths)
{
    std::vector<Component*> out;
    for (const auto& p : paths)
        out.push_back(at(p));
    return out;
}

std::string semName(int ch)
{
    char b[32];
    // Two lower-case hex digits: channel 10 ends in 0x0a, channel 25 in 0x19.
    snprintf(b, sizeof b, "/hcelock_sbc_ch_v0x%02x", ch);
    return b;
}

Ctx::Ctx(HAPAPIImpl* api, std::vector<Component*> u) : api_(api), units_(std::move(u))
{
    info.setAPI(api);
    hap_ = std::make_unique<sp::hce::hce::HAPCtlInfo>(units_, name_, mode_, nullptr, nullptr, false);
    // Only a raw pointer is pushed; hap_ keeps ownership.
    info.pushHAPCtlInfo(hap_.get());
}

Ctx::~Ctx()
{
    api_->hapi_unlock(&info);
    // Members are destroyed in reverse order, hap_ before info, so the pop must happen here while
    // the record still exists.
    info.popHAPCtlInfo();
}

const HAPI_API_ERR_T* Ctx::rec() const
{
    // The size is the only sign of the record's type, so any other size gives null instead of a
    // wrong cast.
    return info.error.getAPIErrorSize() == sizeof(HAPI_API_ERR_T)
               ? static_cast<const HAPI_API_ERR_T*>(info.error.getAPIError())
               : nullptr;
}

void HapapiTest::SetUp()
{
    // Real time: the driver's transfer time-outs run on the scaled clock,
    // and the API's accesses must end normally on a loaded host. Waits are
    // checked as requested, not slept.
    setenv("SP_TIME_SCALE", "1", 1);
    sp::platform::clock::reloadScale();
    sp::test::prepareDefaultTree(root_.dir());
    startTree();
    if (daemon_) {
        ASSERT_EQ(sp::test::runProgram({sp::test::binaryDir() + "/sim/vchassisd", "--daemon"}, nullptr), 0);
        daemonPid_ = sp::sim::readPidFile(root_.path("/run/vchassisd.pid"));
        ASSERT_GT(daemonPid_, 0);
    } else {
        vc = new sp::sim::VChassis;
        vc->installInProcess();
    }
    global_sbcfd_io = sp_dev_open("/dev/sbc_io", O_RDWR);
    ASSERT_GE(global_sbcfd_io, 0);
    std::string dest = root_.path("/usr/lib/libzq_hap_TAPI.so");
    fs::create_directories(fs::path(dest).parent_path());
    fs::create_symlink(std::string(HAPAPI_TEST_PLUGIN_DIR) + "/libzq_hap_TAPI.so", dest);
    root_.writeFile("/sp/etc/sppath.conf", "path.hce.conf = /sp/etc/hce.conf\n");
    // The module path has no leading slash but names the link created above under the root.
    root_.writeFile("/sp/etc/hce.conf", "hapmodule.number=1\nhapmodule.file.0=usr/lib/libzq_hap_TAPI.so\n"
                                        "haptable.number=0\nhapmodule.exec.exclusion.control=off\n");
    hce = sp::hce::hce::HCE::getInstance();
    api = new HAPAPIImpl;
    hce->setHAPAPI(api);
    hce->load(false);
}

void HapapiTest::TearDown()
{
    // TearDown also runs after a failed assertion in SetUp, so each resource is checked or may be
    // null.
    if (global_sbcfd_io >= 0)
        sp_dev_close(global_sbcfd_io);
    global_sbcfd_io = -1;
    delete vc;
    vc = nullptr;
    if (daemonPid_ > 0) {
        kill(daemonPid_, SIGTERM);
        // Not our child (it detached): wait until it is gone.
        for (int i = 0; i < 10000 && kill(daemonPid_, 0) == 0; ++i) {
            std::ifstream st("/proc/" + std::to_string(daemonPid_) + "/stat");
            std::string line;
            // A zombie still answers kill with signal 0, so its state after the bracketed command
            // name is checked too. The loop gives up after 10000 sleeps of 1 ms, about ten
            // seconds.
            if (!std::getline(st, line) || line.find(") Z") != std::string::npos)
                break;
            usleep(1000);
        }
    }
    Component::deleteAll();
    sp::test::removeTreeStores();
    sp::test::removeTreeIpc();
    // Covers channels 0x00 to 0x19; a test using a higher one must raise this bound.
    for (int ch = 0; ch <= 25; ++ch)
        zqlib_sem_remove(semName(ch).c_str());
}

uint32_t HapapiTest::run(const std::vector<std::string>& paths, const std::string& hap, std::vector<unsigned int> para,
                         unsigned int* data, HCEInfo* info)
{
    std::vector<Component*> u = units(paths);
    HCEInfo local;
    HCEInfo* ctx = info ? info : &local;
    // Plug-ins index para without a count. {1, 0x20} is padded with six zeros, and words past the
    // eighth are dropped.
    para.resize(8, 0);
    unsigned int scratch[64] = {};
    try {
        hce->execHAP(ctx, u, hap, "", para.data(), data ? data : scratch);
    } catch (const sp::hce::hce::HCEException& e) {
        // The exception ends here: its code becomes the return value, and the record's code is
        // printed as 0 if there is none.
        const auto* r = recOf(*ctx);
        fprintf(stderr, "%s failed: %#x, error code %#x, API record code %#x\n", hap.c_str(), e.getErrCode(),
                ctx->error.getErrCode(), r ? r->code : 0u);
        return e.getErrCode();
    }
    return 0;
}

const HAPI_API_ERR_T* HapapiTest::recOf(HCEInfo& info) const
{
    return info.error.getAPIErrorSize() == sizeof(HAPI_API_ERR_T)
               ? static_cast<const HAPI_API_ERR_T*>(info.error.getAPIError())
               : nullptr;
}

} // namespace hapitest
