// Process initialisation and HAP / table execution by unit path.

#include "prochelp/zqlib_util.h"

#include "hapapi/HAPAPIImpl.h"
#include "hapapibase/HAPAPI.h"
#include "hce/HCE.h"
#include "hce/HCEInfo.h"
#include "modelsysobj/ModelSysobjFactory.h"
#include "modelsysobj/TreeStartUp.h"
#include "objtree/Component.h"
#include "objtree/TreePath.h"
#include "platform/RootPath.h"
#include "prochelp/ProcHelpInternal.h"
#include "semhelp/ZqSem.h"
#include "sbcfd/SbcFd.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

using sp::hce::hce::HCE;
using sp::hce::hce::HCEInfo;
using sp::prochelp::trace1;
using sp::sysobj::Component;

ModelSysobjFactory ModelFactory;

namespace {

// Guards the initialised flag (and the flags and engine pointer that the
// start-up publishes).
std::mutex g_initMutex;
bool g_processInitialized = false;
// Chooses the route of each execution call: through libzq_hceif when true, through the private
// engine when false.
bool g_procIpmimain = false;
// Null until an engine is published; the private route answers -5 as long as it is null.
HCE* g_notipmiHce = nullptr;

// libzq_hceif of the IPMI host process, opened on first use.
std::mutex g_hceifMutex;
// Stays open once loaded, which keeps the cached entry pointers below valid.
void* g_hceHandle = nullptr;
using ExecTblFn = int (*)(const char*, const char*);
using ExecHapFn = int (*)(const char*, const char*, const char*, const unsigned int*, unsigned int*);
using ExecHapNSFn = int (*)(const char*, const char*, const char*, const unsigned int*, unsigned int*, void*);
ExecTblFn g_hcetfunc = nullptr;
ExecHapFn g_hcefunc = nullptr;
ExecHapNSFn g_hcefuncNS = nullptr;

constexpr const char* HCEIF_LIBRARY = "/usr/local/lib/libzq_hceif.so";

// Resolves one entry of libzq_hceif; null when the library or the entry is
// missing (the caller then reports a failure instead of calling it).
void* hceifEntry(const char* name, void** cache)
{
    // One lock covers the cache test, the library open and the lookup, so concurrent first calls
    // open the library once. A failed lookup leaves the cache null and is tried again on the next
    // call.
    std::lock_guard<std::mutex> g(g_hceifMutex);
    if (*cache)
        return *cache;
    if (!g_hceHandle) {
        g_hceHandle = dlopen(sp::platform::rootPath(HCEIF_LIBRARY).c_str(), RTLD_LAZY);
        if (!g_hceHandle) {
            trace1(SP_TRACE_LEVEL_ERROR, 0x40, "zqlib_notipmi:libzq_hceif cannot be opened");
            return nullptr;
        }
    }
    *cache = dlsym(g_hceHandle, name);
    if (!*cache)
        trace1(SP_TRACE_LEVEL_ERROR, 0x41, "zqlib_notipmi:libzq_hceif entry not found");
    return *cache;
}

// Turns a comma-separated list of unit paths into components, all or nothing: one piece that names
// no unit fails the whole list. On failure units may already hold the earlier ones, so the caller
// must not use it.
bool resolvePaths(const char* path, std::vector<Component*>& units)
{
    if (!path)
        return false;
    std::vector<std::string> list;
    std::string cur;
    // The loop also handles the terminator, which stores the last piece. "A,B" gives two pieces,
    // "A,,B" three with an empty one in the middle, and an empty text one empty piece; the last
    // two are therefore refused.
    for (const char* p = path;; ++p) {
        if (*p == ',' || *p == '\0') {
            list.push_back(cur);
            cur.clear();
            if (*p == '\0')
                break;
        } else {
            cur += *p;
        }
    }
    for (const std::string& one : list) {
        Component* c = nullptr;
        try {
            // An exception from path parsing or lookup counts the same as a path that finds
            // nothing.
            c = one.empty() ? nullptr : sp::sysobj::TreePath(one).getComponent();
        } catch (...) {
            c = nullptr;
        }
        if (!c)
            return false;
        units.push_back(c);
    }
    return true;
}

HCE* privateEngine()
{
    // The lock covers just the copy of the pointer, so HAPs run without holding it.
    std::lock_guard<std::mutex> g(g_initMutex);
    return g_notipmiHce;
}

// Trace ids and texts that differ between the exported execution functions, which lets them share
// execOutside.
struct Texts {
    unsigned long ipmiStarted, otherStarted, ended;
    const char* ipmiText;
    const char* otherText;
    const char* endText;
};
const Texts TBL = {0x10010, 0x10011, 0x10002, "zqlib_notipmi_exechaptbl:ipmimain started",
                   "zqlib_notipmi_exechaptbl:not ipmimain started", "zqlib_notipmi_exechaptbl:ended"};
const Texts HAP = {0x20010, 0x20011, 0x20002, "zqlib_notipmi_exechap:ipmimain started",
                   "zqlib_notipmi_exechap:not ipmimain started", "zqlib_notipmi_exechap:ended"};
// The texts equal those of HAP; the ids tell the two apart in a trace.
const Texts HAPNS = {0x30010, 0x30011, 0x30002, "zqlib_notipmi_exechap:ipmimain started",
                     "zqlib_notipmi_exechap:not ipmimain started", "zqlib_notipmi_exechap:ended"};

bool isIpmimain()
{
    std::lock_guard<std::mutex> g(g_initMutex);
    return g_procIpmimain;
}

// Runs a table or a single HAP on the private engine. A non-null table selects the table run,
// otherwise hapName is used. The engine is checked first, then the path, then the names.
int execOutside(const Texts& t, const char* path, const char* table, const char* hapName, const char* mode,
                const unsigned int* para, unsigned int* data)
{
    trace1(SP_TRACE_LEVEL_INFO, t.otherStarted, t.otherText);
    // Checked before the path, so a process that is not initialised gets -5 and does not reach the
    // abort call below.
    HCE* hce = privateEngine();
    if (!hce) {
        trace1(SP_TRACE_LEVEL_ERROR, 0x50, "zqlib_notipmi:process not initialized");
        return -5;
    }
    std::vector<Component*> units;
    if (!resolvePaths(path, units)) {
        trace1(SP_TRACE_LEVEL_ERROR, 0x51, "zqlib_notipmi:unit path names no unit");
        // A bad path is not merely returned: this call comes first, and the caller sees -2 only if
        // it comes back.
        zqlib_procdown_abort();
        return -2;
    }
    if (table == nullptr && hapName == nullptr)
        return -2;
    try {
        HCEInfo info;
        // For a table the units and the name travel inside info; for a HAP they are passed as
        // arguments next to it.
        if (table) {
            info.setTableUnitList(units);
            info.setTableName(table);
            hce->execTable(&info);
        } else {
            // A null mode is passed on as an empty text.
            hce->execHAP(&info, units, hapName, mode ? mode : "", para, data);
        }
    } catch (...) {
        // The trace of the end is written only when the engine raised no exception.
        return -5;
    }
    trace1(SP_TRACE_LEVEL_INFO, t.ended, t.endText);
    return 0;
}

} // namespace

extern "C" {

// Points at the engine pointer itself, so a store through it changes at once what privateEngine
// returns.
HCE** _notipmi_hce_p_ = &g_notipmiHce;

int zqlib_proc_is_initialized(void)
{
    std::lock_guard<std::mutex> g(g_initMutex);
    return g_processInitialized ? 1 : 0;
}

} // extern "C"

namespace {
// Sets up the private engine and publishes it.
int initEngine()
{
    // The engine is started, loaded and given its HAP interface before the pointer is published,
    // so other threads never pick up a half-prepared one from here. If a step throws, the
    // published pointer keeps its former value.
    try {
        HCE* hce = HCE::getInstance();
        hce->start();
        hce->load(true);
        hce->setHAPAPI(new sp::hce::hapapi::HAPAPIImpl()); // the engine owns it
        // Taken only for the store; the long set-up above runs without the mutex.
        std::lock_guard<std::mutex> g(g_initMutex);
        g_notipmiHce = hce;
        return 0;
    } catch (...) {
        trace1(SP_TRACE_LEVEL_ERROR, 0x32, "zqlib_notipmi_hce_init:engine initialization failed");
        return -5;
    }
}
} // namespace

extern "C" {

int zqlib_notipmi_hce_init(void)
{
    return initEngine();
}

// The flag is set before the work, under the mutex; the work runs outside
// it, so a second call made meanwhile returns at once. An exception of the
// tree build reaches the caller (a C++ program) and the flag stays set.
void zqlib_proc_initialize(void)
{
    {
        std::lock_guard<std::mutex> g(g_initMutex);
        if (g_processInitialized) {
            trace1(SP_TRACE_LEVEL_DEBUG, 1, "zqlib_proc_initialize:already initialized");
            return;
        }
        g_processInitialized = true;
    }
    sp_trace_start();
    trace1(SP_TRACE_LEVEL_INFO, 2, "zqlib_proc_initialize:initialize started");
    // Builds the component tree in which resolvePaths later looks up units.
    sp::model::startTree(ModelFactory);
    trace1(SP_TRACE_LEVEL_INFO, 3, "zqlib_proc_initialize:system object initialized");

    if (sbcfd_open_devices() != 0) {
        trace1(SP_TRACE_LEVEL_ERROR, 0x31, "zqlib_proc_initialize:driver open error", static_cast<unsigned long>(global_sbcfd_io),
               static_cast<unsigned long>(global_sbcfd_env), static_cast<unsigned long>(global_sbcfd_as));
        fprintf(stderr, "zqlib_proc_initialize: driver open error io=%d env=%d as=%d\n", global_sbcfd_io,
                global_sbcfd_env, global_sbcfd_as);
        // _exit does not flush the stdio buffers, so pending standard output is written here;
        // stderr is unbuffered.
        fflush(stdout);
        // A process without its driver cannot work: end it, as a failure.
        _exit(1);
    }

    char exe[256] = {};
    // readlink adds no terminator, so the length comes from its result. On failure the name stays
    // empty and the process is treated as not being IPMIMain.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string name = n > 0 ? std::string(exe, static_cast<size_t>(n)) : std::string();
    size_t slash = name.rfind('/');
    if (slash != std::string::npos)
        name = name.substr(slash + 1);
    // Compares the first eight characters of the file name: "/usr/local/bin/IPMIMain" matches, and
    // so would a longer name that begins the same way. A shorter one does not.
    if (name.compare(0, 8, "IPMIMain") == 0) {
        {
            // The host process sets up no private engine here; its later calls go through
            // libzq_hceif.
            std::lock_guard<std::mutex> g(g_initMutex);
            g_procIpmimain = true;
        }
        puts("Initializing IPMIMain");
        trace1(SP_TRACE_LEVEL_INFO, 0x10, "zqlib_proc_initialize:initialize ipmimain");
    } else {
        trace1(SP_TRACE_LEVEL_INFO, 0x20, "zqlib_proc_initialize:initialize not ipmimain");
        // If this fails, start-up still completes, but the engine pointer stays null and later
        // execution calls return -5.
        zqlib_notipmi_hce_init();
    }
    trace1(SP_TRACE_LEVEL_INFO, 0x30, "zqlib_proc_initialize:initialize completed");
}

int zqlib_notipmi_exechaptbl(const char* path, const char* haptablename)
{
    try {
        if (isIpmimain()) {
            trace1(SP_TRACE_LEVEL_INFO, TBL.ipmiStarted, TBL.ipmiText);
            auto f = reinterpret_cast<ExecTblFn>(hceifEntry("zqlib_hce_exechaptbl", reinterpret_cast<void**>(&g_hcetfunc)));
            return f ? f(path, haptablename) : -5;
        }
        // Refused before the path is looked at, because execOutside would take a null table for a
        // HAP request. The library route above passes the name on unchecked.
        if (!haptablename)
            return -2;
        return execOutside(TBL, path, haptablename, nullptr, nullptr, nullptr, nullptr);
    } catch (...) {
        return -5;
    }
}

int zqlib_notipmi_exechap(const char* path, const char* hapName, const char* mode, const unsigned int* para,
                          unsigned int* data)
{
    try {
        if (isIpmimain()) {
            trace1(SP_TRACE_LEVEL_INFO, HAP.ipmiStarted, HAP.ipmiText);
            auto f = reinterpret_cast<ExecHapFn>(hceifEntry("zqlib_hce_exechap", reinterpret_cast<void**>(&g_hcefunc)));
            return f ? f(path, hapName, mode, para, data) : -5;
        }
        return execOutside(HAP, path, nullptr, hapName, mode, para, data);
    } catch (...) {
        return -5;
    }
}

int zqlib_notipmi_exechapNS(const char* path, const char* hapName, const char* mode, const unsigned int* para,
                            unsigned int* data)
{
    try {
        if (isIpmimain()) {
            trace1(SP_TRACE_LEVEL_INFO, HAPNS.ipmiStarted, HAPNS.ipmiText);
            auto f = reinterpret_cast<ExecHapNSFn>(
                hceifEntry("zqlib_hce_exechap_noerrlogregist", reinterpret_cast<void**>(&g_hcefuncNS)));
            // The library entry used here takes one more argument than the plain one. It gets a
            // zeroed local buffer whose content is dropped on return.
            unsigned char scratch[256] = {};
            return f ? f(path, hapName, mode, para, data, scratch) : -5;
        }
        return execOutside(HAPNS, path, nullptr, hapName, mode, para, data);
    } catch (...) {
        return -5;
    }
}

} // extern "C"
