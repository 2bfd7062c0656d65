#pragma once
// The whole hardware path in one process, for benchmarks and fuzz
// programs: a temporary root with the default chassis tree (initialised),
// the simulated chassis with its driver, /dev/sbc_io open, and the engine
// with the product hardware access API and the given plug-ins loaded. The
// program links the engine, the API, the simulator and the device layer.
// Run it in a namespace of its own (scripts/testlaunch): the tree's System
// V keys are fixed.

#include "VChassis.h"
#include "devlayer/DevLayer.h"
#include "hapapi/HAPAPIImpl.h"
#include "hce/HCE.h"
#include "objtree/Component.h"
#include "objtree/NameResolver.h"
#include "platform/Clock.h"
#include "sbcfd/SbcFd.h"
#include "semhelp/ZqSem.h"
#include "testtree/DefaultTree.h"

#include <fcntl.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace sp::test {

class EngineStack {
public:
    // `tag` names the root under /tmp; `scale` is SP_TIME_SCALE; each
    // plug-in is installed as sp/lib/<file name of its path>.
    EngineStack(const std::string& tag, const char* scale, const std::vector<std::string>& plugins)
    {
        namespace fs = std::filesystem;
        std::string tmpl = "/tmp/" + tag + ".XXXXXX";
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        root_ = mkdtemp(buf.data());
        setenv("SP_ROOT", root_.c_str(), 1);
        setenv("SP_TIME_SCALE", scale, 1);
        sp::platform::clock::reloadScale();
        for (const char* d : {"/sp/etc", "/sp/lib", "/tmp", "/var"})
            fs::create_directories(root_ + d);
        prepareDefaultTree(root_);
        startDefaultTree();
        using sp::sysobj::Component;
        Component::getRoot()->doAction(Component::getNameResolver()->getActionId("INIT"));
        vc_ = std::make_unique<sp::sim::VChassis>();
        vc_->installInProcess();
        global_sbcfd_io = sp_dev_open("/dev/sbc_io", O_RDWR);
        std::string conf = "hapmodule.number=" + std::to_string(plugins.size()) + "\n";
        for (size_t i = 0; i < plugins.size(); ++i) {
            const std::string name = fs::path(plugins[i]).filename().string();
            fs::create_symlink(plugins[i], root_ + "/sp/lib/" + name);
            conf += "hapmodule.file." + std::to_string(i) + "=sp/lib/" + name + "\n";
        }
        std::ofstream(root_ + "/sp/etc/sppath.conf") << "path.hce.conf = /sp/etc/hce.conf\n";
        std::ofstream(root_ + "/sp/etc/hce.conf") << conf << "haptable.number=0\nhapmodule.exec.exclusion.control=off\n";
        hce_ = sp::hce::hce::HCE::getInstance();
        hce_->setHAPAPI(new sp::hce::hapapi::HAPAPIImpl);
        hce_->load(false);
    }
    ~EngineStack()
    {
        sp_dev_close(global_sbcfd_io);
        vc_.reset();
        sp::sysobj::Component::deleteAll();
        removeTreeStores();
        removeTreeIpc();
        for (int ch = 0; ch <= 25; ++ch) {
            char n[32];
            snprintf(n, sizeof n, "/hcelock_sbc_ch_v0x%02x", ch);
            zqlib_sem_remove(n);
        }
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    EngineStack(const EngineStack&) = delete;
    EngineStack& operator=(const EngineStack&) = delete;

    sp::hce::hce::HCE* hce() { return hce_; }
    sp::sim::VChassis& chassis() { return *vc_; }

private:
    std::string root_;
    std::unique_ptr<sp::sim::VChassis> vc_;
    sp::hce::hce::HCE* hce_ = nullptr;
};

} // namespace sp::test
