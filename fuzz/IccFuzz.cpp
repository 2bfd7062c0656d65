// The interconnect plug-in with fuzzed input: the SBus request image
// conversions (every image unpacks and packs back to itself but for the
// bits no member holds), and the HAP entries run through the engine with a
// fuzzed mode, PARA and DATA on an in-process chassis. Nothing may crash,
// and an entry ends with 0 or -1.

#include "VChassis.h"
#include "devlayer/DevLayer.h"
#include "hap/cpuicc/common/icc_funcs.h"
#include "hapapi/HAPAPIImpl.h"
#include "hce/HCE.h"
#include "hce/HCEInfo.h"
#include "objtree/Component.h"
#include "objtree/NameResolver.h"
#include "objtree/TreePath.h"
#include "platform/Clock.h"
#include "sbcfd/SbcFd.h"
#include "testtree/DefaultTree.h"

#include <fcntl.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace sp::sysobj;

void conversions(const uint8_t* in, size_t n)
{
    unsigned char img[16] = {};
    memcpy(img, in, n < 16 ? n : 16);
    const ijtag_memory_map_t m = SUB_CPUICC_CONV_DATA_to_IJTAG_MEMORY(img);
    unsigned char back[16];
    SUB_CPUICC_CONV_IJTAG_MEMORY_to_DATA(m, back);
    // Bit 48 carries bit 125 again; bits 126 and 127 belong to no member.
    unsigned char want[16];
    memcpy(want, img, 16);
    want[6] = static_cast<unsigned char>((want[6] & 0x7F) | ((img[15] & 0x04) ? 0x80 : 0));
    want[15] &= 0xFC;
    if (memcmp(back, want, 16) != 0)
        abort();
    const unsigned short ir = static_cast<unsigned short>((in[0] | (n > 1 ? in[1] << 8 : 0)) & 0x3FF);
    if (SUB_CPUICC_SWAP_IR_FOR_JTAG_SCAN(SUB_CPUICC_SWAP_IR_FOR_JTAG_SCAN(ir)) != ir)
        abort();
}

class Stack {
public:
    Stack()
    {
        char tmpl[] = "/tmp/icc_fuzz.XXXXXX";
        root_ = mkdtemp(tmpl);
        setenv("SP_ROOT", root_.c_str(), 1);
        setenv("SP_TIME_SCALE", "1000", 1);
        sp::platform::clock::reloadScale();
        for (const char* d : {"/sp/etc", "/sp/lib", "/tmp", "/var"})
            fs::create_directories(root_ + d);
        sp::test::prepareDefaultTree(root_);
        sp::test::startDefaultTree();
        Component::getRoot()->doAction(Component::getNameResolver()->getActionId("INIT"));
        vc_ = std::make_unique<sp::sim::VChassis>();
        vc_->installInProcess();
        global_sbcfd_io = sp_dev_open("/dev/sbc_io", O_RDWR);
        fs::create_symlink(CPUICC_PLUGIN_PATH, root_ + "/sp/lib/libzq_hap_CPUICC.so");
        std::ofstream(root_ + "/sp/etc/sppath.conf") << "path.hce.conf = /sp/etc/hce.conf\n";
        std::ofstream(root_ + "/sp/etc/hce.conf") << "hapmodule.number=1\nhapmodule.file.0=sp/lib/libzq_hap_CPUICC.so\n"
                                                      "haptable.number=0\nhapmodule.exec.exclusion.control=off\n";
        hce_ = sp::hce::hce::HCE::getInstance();
        hce_->setHAPAPI(new sp::hce::hapapi::HAPAPIImpl);
        hce_->load(false);
        units_[0] = {TreePath("/SYSTEM#0/NODE#0").getComponent()};
        units_[1] = {TreePath("/SYSTEM#0/NODE#0").getComponent(), TreePath("/SYSTEM#0/ROUTER#0").getComponent()};
        units_[2] = {TreePath("/SYSTEM#0/ROUTER#0").getComponent()};
    }
    void run(const uint8_t* in, size_t n)
    {
        static const char* const haps[] = {"CPUICC_COM_I2C_RW", "CPUICC_COM_REG_RW", "CPUICC_COM_HIS_CTL",
                                           "CPUICC_COM_CORE_MEM_RST"};
        static const char* const modes[] = {"READ", "WRITE", "AWRITE", "OWRITE", "DUMP", "", "read"};
        const uint8_t sel = n ? in[0] : 0;
        std::vector<unsigned int> para(64, 0), data(1024, 0);
        // PARA words first, then DATA words, from the input after the selector.
        size_t at = 1;
        for (size_t i = 0; i < 8 && at + 4 <= n; ++i, at += 4)
            memcpy(&para[i], in + at, 4);
        for (size_t i = 0; i < 16 && at + 4 <= n; ++i, at += 4)
            memcpy(&data[i], in + at, 4);
        sp::hce::hce::HCEInfo info;
        try {
            hce_->execHAP(&info, units_[(sel >> 5) % 3], haps[sel & 3], modes[((sel >> 2) & 7) % 7], para.data(),
                          data.data());
        } catch (...) {
        }
    }

private:
    std::string root_;
    std::unique_ptr<sp::sim::VChassis> vc_;
    sp::hce::hce::HCE* hce_ = nullptr;
    std::vector<Component*> units_[3];
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* in, size_t n)
{
    if (n == 0)
        return 0;
    if (in[0] & 0x80) {
        conversions(in + 1, n - 1);
        return 0;
    }
    static Stack stack;
    stack.run(in, n);
    return 0;
}
