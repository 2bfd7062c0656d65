// Start-up state: the AC-on decision, the debug word and the completion
// flag, with the tree helpers the other start-up files share.

#include "platform/init/PlatInit.h"
#include "platform/init/PlatInitInternal.h"

#include "modelsysobj/ModelTypes.h"
#include "objtree/Component.h"
#include "platform/RootPath.h"
#include "prochelp/SystemRecords.h"

#include <sys/stat.h>

#include <cstring>

using sp::sysobj::Component;

extern "C" {
uint32_t bmc_init_debug_flag = 0;
uint32_t bmc_init_comp_flag = 0;
// For the IPMI stack's own use; nothing here reads or writes them.
IPMI_THREAD_T g_ipmithread;
FileTransMonitor_T g_FileTransMonitor;
}

namespace sp::platinit {

bool exists(const char* path)
{
    struct stat st {};
    return stat(sp::platform::rootPath(path).c_str(), &st) == 0;
}

uint32_t componentStatus(int type, int no)
{
    try {
        Component* root = Component::getRoot();
        Component* c = root ? root->getComponent(type, no) : nullptr;
        if (!c)
            return 0;
        current_common_info_t info{};
        c->getProperty(PROP_CURRENT_COMMON_INFO, &info, sizeof info);
        return info.status;
    } catch (...) {
        return 0;
    }
}

bool updateStatus(int type, int no, uint32_t set, uint32_t clear)
{
    try {
        Component* root = Component::getRoot();
        Component* c = root ? root->getComponent(type, no) : nullptr;
        if (!c)
            return false;
        Component::WriteLock lock(c);
        current_common_info_t info{};
        c->getProperty(PROP_CURRENT_COMMON_INFO, &info, sizeof info);
        info.status = (info.status & ~clear) | set;
        c->setProperty(PROP_CURRENT_COMMON_INFO, &info, sizeof info);
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace sp::platinit

extern "C" int is_boot_fact_acon(void)
{
    return sp::platinit::exists(sp::platinit::ACON_FILE) ? 0 : -1;
}

extern "C" int is_init_state_acon(void)
{
    using namespace sp::platinit;
    return (!exists(ACON_READY_FILE) || exists(ACON_FILE)) ? 0 : -1;
}

extern "C" uint32_t zqpdklib_init_debug_word(uint32_t word0, uint32_t word8)
{
    uint32_t w = (word0 & 0x2u) | word8;
    if (w & 0x2u)
        w |= 0xfffff0u; // bit 1 switches on bits 4 to 23
    return w;
}
