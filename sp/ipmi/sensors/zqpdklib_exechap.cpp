#include "ipmi/sensors/zqpdklib_exechap.h"

#include "sptrace/sptrace.h"
#include "modelsysobj/ModelTypes.h"
#include "objtree/Component.h"
#include "objtree/TreePath.h"
#include "prochelp/SystemRecords.h"
#include "splogger/SplogTypes.h"

#include <dlfcn.h>

#include <cstring>
#include <string>

namespace {

using sp::sysobj::Component;

constexpr int kExecRegion = 44;
constexpr unsigned short kExecModule = 30;

void exechapTrace(unsigned level, unsigned step, const char* format, unsigned long a = 0, unsigned long b = 0)
{
    sp_trace2(level, kExecRegion, kExecModule, 0x5400000u | step, format, a, b, 0, 0);
}

// The engine interface of the host process, found among its symbols.
template <class F>
F engineEntry(const char* name)
{
    return reinterpret_cast<F>(dlsym(RTLD_DEFAULT, name));
}

// The unit whose mark counts for a component: a router stands for its node.
Component* markedUnit(Component* c)
{
    if (c->getType() == COMPO_ROUTER) {
        return Component::getRoot()->getComponent(COMPO_NODE, c->getNo());
    }
    return c;
}

} // namespace

extern "C" int zqpdklib_checkEmergencyOutageByPath(const char* paths)
{
    if (paths == nullptr) {
        return -1;
    }
    int result = 0;
    std::string list(paths);
    size_t start = 0;
    for (;;) {
        const size_t comma = list.find(',', start);
        std::string path = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!path.empty() && path[0] != '/') {
            path.insert(path.begin(), '/');
        }
        Component* c = nullptr;
        try {
            c = path.empty() ? nullptr : sp::sysobj::TreePath(path).getComponent();
            c = c ? markedUnit(c) : nullptr;
            if (c == nullptr) {
                exechapTrace(SP_TRACE_LEVEL_ERROR, 1, "zqpdklib_checkEmergencyOutageByPath():invalid component. path=%s");
                return -1;
            }
            current_common_info_t info{};
            if (c->getProperty(PROP_CURRENT_COMMON_INFO, &info, sizeof info) == sizeof info &&
                info.emergency_outage != 0) {
                result = 1;
            }
        } catch (...) {
            exechapTrace(SP_TRACE_LEVEL_ERROR, 2, "zqpdklib_checkEmergencyOutageByPath():invalid component. path=%s");
            return -1;
        }
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    return result;
}

extern "C" int zqpdklib_exechap(const char* path, const char* hap, const char* mode, uint32_t* input, uint32_t* data)
{
    using Exec = int (*)(const char*, const char*, const char*, uint32_t*, uint32_t*, splog_info*, splog_linkup_info*);
    auto exec = engineEntry<Exec>("zqlib_hce_exechap_noerrlogregist_withlinklog");
    if (exec == nullptr) {
        exechapTrace(SP_TRACE_LEVEL_ERROR, 3, "zqpdklib_exechap():no engine interface");
        return -1;
    }
    splog_info info;
    splog_linkup_info link;
    memset(&info, 0, sizeof info);
    memset(&link, 0, sizeof link);
    const int rc = exec(path, hap, mode, input, data, &info, &link);
    if (rc >= 0) {
        return rc;
    }
    if (zqpdklib_checkEmergencyOutageByPath(path) == 1) {
        exechapTrace(SP_TRACE_LEVEL_INFO, 4, "zqpdklib_exechap():failed in emergency outage ret=%d", static_cast<unsigned long>(rc));
        return 0;
    }
    auto save = engineEntry<int (*)(splog_info*, splog_linkup_info*)>("zqpdklib_log_save_sel_error_log");
    if (save != nullptr) {
        save(&info, &link);
    }
    exechapTrace(SP_TRACE_LEVEL_ERROR, 5, "zqpdklib_exechap():failed ret=%d", static_cast<unsigned long>(rc));
    return rc;
}
