/*
 * Brings up a simulated chassis, component tree and engine inside the calling process, runs HAPs
 * on it and takes it all down again. start() works strictly in order: private root and
 * environment, configuration files, chassis, device, tree, engine. exec() then turns unit paths
 * into components and passes them to the engine held by the HCEExec singleton. The destructor
 * undoes the set-up, leaving the root directory until last.
 */
#include "testtree/EngineOnChassis.h"

#include "devlayer/DevLayer.h"
#include "hce/HCE.h"
#include "hce/HCEException.h"
#include "hce/HCEInfo.h"
#include "objtree/Component.h"
#include "objtree/TreePath.h"
#include "platform/Clock.h"
#include "platform/RootPath.h"
#include "sbcfd/SbcFd.h"
#include "semhelp/ZqSem.h"
#include "testsupport/TestRoot.h"
#include "testtree/DefaultTree.h"
#include "tools/hapcmd/HAPAPIManager.h"
#include "tools/hapcmd/HCECmdSysObjFactory.h"
#include "tools/hapcmd/HCEExec.h"
#include "VChassis.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <stdexcept>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using sp::cmd::hcecmd::HCEExec;

namespace sp::test {

EngineOnChassis::EngineOnChassis() = default;

EngineOnChassis::EngineOnChassis(const std::vector<std::string>& pluginFiles, const char* timeScale)
{
    std::string why;
    if (!start(pluginFiles, timeScale, &why))
        throw std::runtime_error("engine on the simulated chassis: " + why);
}

sp::hce::hce::HCE* EngineOnChassis::hce()
{
    return HCEExec::getInstance().hce;
}

bool EngineOnChassis::start(const std::vector<std::string>& pluginFiles, const char* timeScale, std::string* why)
{
    if (started())
        return true;
    char tmpl[] = "/tmp/spengine.XXXXXX";
    if (!mkdtemp(tmpl)) {
        if (why)
            *why = "no private root under /tmp";
        return false;
    }
    // A non-empty root_ is what started() tests, so from here on the destructor has work to do.
    root_ = tmpl;
    sp::platform::changeRoot(root_.c_str());
    setenv("SP_TIME_SCALE", timeScale, 1);
    // Must follow the setenv above, so that the clock picks up the new scale.
    sp::platform::clock::reloadScale();
    setenv("SP_TRACE_MAX_BYTES", "4194304", 1);
    try {
        for (const char* d : {"/sp/lib", "/tmp"})
            fs::create_directories(root_ + d);
        installTreeConfiguration(root_);
        std::ofstream conf(root_ + "/sp/etc/hce.conf");
        conf << "hapmodule.number=" << pluginFiles.size() << "\n";
        // A module /build/a/x.so is linked as sp/lib/x.so. Two modules with the same file name
        // collide: the second link throws and start() returns false.
        for (size_t i = 0; i < pluginFiles.size(); ++i) {
            const std::string name = fs::path(pluginFiles[i]).filename().string();
            fs::create_symlink(pluginFiles[i], root_ + "/sp/lib/" + name);
            conf << "hapmodule.file." << i << "=sp/lib/" << name << "\n";
        }
        conf << "haptable.number=0\n" << engineOptions_;
        // Options "a=1" get the missing line end; empty options add nothing.
        if (!engineOptions_.empty() && engineOptions_.back() != '\n')
            conf << "\n";
        // The stream stays in scope while the engine starts, so its buffered text has to reach the
        // file now.
        conf.close();
        std::ofstream(root_ + "/sp/etc/sppath.conf") << "path.hce.conf=/sp/etc/hce.conf\n";
        removeTreeStores();
        chassis_ = std::make_unique<sp::sim::VChassis>();
        chassis_->installInProcess();
        HCEExec& exec = HCEExec::getInstance();
        // Opened after installInProcess, so that the simulated chassis answers for the device.
        global_sbcfd_io = sp_dev_open("/dev/sbc_io", O_RDWR);
        exec.setManager(new sp::cmd::hcecmd::ProductHAPAPIManager());
        // Static because the tree is given its address and outlives this call.
        static HCECmdSysObjFactory factory;
        // The build of a fresh tree runs the root's start-up action (INIT)
        // itself, once, as in the tools; a second run changes nothing.
        exec.buildTree(&factory);
        exec.initHCE();
    } catch (const std::exception& e) {
        if (why)
            *why = e.what();
        return false;
    }
    return true;
}

EngineOnChassis::~EngineOnChassis()
{
    if (!started())
        return;
    if (global_sbcfd_io >= 0)
        sp_dev_close(global_sbcfd_io);
    global_sbcfd_io = -1;
    sp::sysobj::Component::deleteAll();
    removeTreeStores();
    removeTreeIpc();
    // Channel 25 gives the name ending in 0x19, the last of the 26 removed.
    for (int ch = 0; ch <= 25; ++ch) {
        char name[32];
        snprintf(name, sizeof name, "/hcelock_sbc_ch_v0x%02x", ch);
        zqlib_sem_remove(name);
    }
    chassis_.reset();
    removeTree(root_);
}

EngineOnChassis::Result EngineOnChassis::exec(const std::string& path, const char* hap, const char* mode,
                                              std::vector<unsigned int>& para, unsigned int* data)
{
    // Missing words become zero and a longer vector keeps its size. Growing may move the caller's
    // storage, so earlier pointers into para can go stale.
    if (para.size() < 8)
        para.resize(8, 0);
    // Several units are given as "path,path" (as hapinvoke takes them).
    std::vector<sp::sysobj::Component*> units;
    // Resolved outside the try block: an exception here reaches the caller instead of becoming rc
    // -1.
    for (const std::string& p : sp::cmd::hcecmd::splitList(path))
        units.push_back(sp::sysobj::TreePath(p).getComponent());
    sp::hce::hce::HCEInfo info;
    Result r;
    try {
        HCEExec::getInstance().hce->execHAP(&info, units, hap, mode, para.data(), data);
    } catch (const sp::hce::hce::HCEException&) {
        r.rc = -1;
    }
    // Read on both outcomes, so a failed HAP still reports its code and detail words.
    r.code = info.error.getHAPErrorCode();
    info.error.getHAPErrorDetail(r.detail, sizeof r.detail);
    return r;
}

} // namespace sp::test
