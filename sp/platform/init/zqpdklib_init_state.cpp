// Start-up state: the AC-on decision, the debug word and the completion
// flag, with the tree helpers the other start-up files share.

#include "platform/init/FruArea.h"
#include "platform/init/PlatInit.h"
#include "platform/init/PlatInitInternal.h"

#include "modelsysobj/ModelTypes.h"
#include "objtree/Component.h"
#include "platform/RootPath.h"
#include "prochelp/SystemRecords.h"

#include <sys/stat.h>

#include <cstring>
#include <vector>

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

uint32_t componentStatus(int type, int no, Component* under)
{
    try {
        Component* c = component(type, no, under);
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
    return setStatus(component(type, no), set, clear);
}

Component* component(int type, int no, Component* under)
{
    try {
        Component* from = under ? under : Component::getRoot();
        return from ? from->getComponent(type, no) : nullptr;
    } catch (...) {
        return nullptr;
    }
}

void setStatusLocked(Component* c, uint32_t set, uint32_t clear)
{
    if (!c)
        return;
    current_common_info_t info{};
    c->getProperty(PROP_CURRENT_COMMON_INFO, &info, sizeof info);
    info.status = (info.status & ~clear) | set;
    c->setProperty(PROP_CURRENT_COMMON_INFO, &info, sizeof info);
}

bool setStatus(Component* c, uint32_t set, uint32_t clear)
{
    if (!c)
        return false;
    try {
        Component::WriteLock lock(c);
        setStatusLocked(c, set, clear);
        return true;
    } catch (...) {
        return false;
    }
}

bool changeRootRecord(int key, void* record, unsigned size, bool (*change)(void*, void*), void* ctx)
{
    Component* root = Component::getRoot();
    if (!root)
        return false;
    try {
        Component::WriteLock lock(root);
        root->getProperty(key, record, size);
        if (change(record, ctx))
            root->setProperty(key, record, size);
        return true;
    } catch (...) {
        return false;
    }
}

void markChildrenInstalled(Component* parent, std::initializer_list<int> except)
{
    if (!parent)
        return;
    try {
        Component::WriteLock lock(parent);
        std::vector<Component*> all;
        parent->getComponent(all, true);
        for (size_t i = 0; i < all.size(); ++i) // every level below
            all[i]->getComponent(all, true);
        for (Component* c : all) {
            bool skip = false;
            for (int t : except)
                skip = skip || c->getType() == t;
            if (!skip) // the parent's lock covers the units below it
                setStatusLocked(c, STATUS_INSTALLED, 0);
        }
    } catch (...) {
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

// Component status words shared by the unit start-up, the FRU ROM check
// and the unit removal.
namespace {

void changeStatus(sp::sysobj::Component* compo, uint32_t set, uint32_t clear)
{
    try {
        sp::platinit::setStatusLocked(compo, set, clear);
    } catch (...) {
        // A component whose record cannot be read keeps what it had.
    }
}

} // namespace

extern "C" void Set_Install(sp::sysobj::Component* compo)
{
    changeStatus(compo, sp::platinit::STATUS_INSTALLED, 0);
}

extern "C" void OrSet_Status(sp::sysobj::Component* compo, uint32_t bits)
{
    changeStatus(compo, bits, 0);
}

extern "C" void Set_UnInstall(sp::sysobj::Component* compo)
{
    changeStatus(compo, 0, 0xffffffffu);
}
