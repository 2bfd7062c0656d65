#pragma once
// Plug-in loading and HAP calls. A HAP is an exported plain function of a
// plug-in (libzq_hap_<MODULE>.so); the text of its name before the first
// '_' names the module, the whole name is the symbol. Plug-ins are opened
// with immediate binding and never linked: their calls into the engine, the
// API and the component tree bind to the libraries of the host process.

#include "hce/HCEInfo.h"

#include <stdint.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace sp::dev::parts {
class LibSemaphore;
}

namespace sp::hce::hce {

// The HAP entry convention: context, mode (null when empty), input words,
// data words (input and output); 0 for success.
typedef int (*HAP_ENTRY)(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* rtn);

// Prefix of plug-in file names, dropped to give the module name.
constexpr const char* HAP_MODULE_PREFIX = "libzq_hap_";

class HAPDynamicLib {
public:
    HAPDynamicLib();
    virtual ~HAPDynamicLib();
    HAPDynamicLib(const HAPDynamicLib&) = delete;
    HAPDynamicLib& operator=(const HAPDynamicLib&) = delete;

    // Opens "/" + file under the root with immediate binding; 0 or -1. A
    // file that is not a whole ELF shared object of this machine is refused
    // before the dynamic loader sees it.
    int load(const std::string& file);
    void* getHAP(const std::string& name);
    void unload();

    void* handle = nullptr;
    // Why the last load failed: the path and the reason.
    std::string loadError;
};

class HAPCache {
public:
    // Opens the plug-in; HCEException 0x70005 when it cannot be opened.
    explicit HAPCache(const std::string& file);
    virtual ~HAPCache();
    HAPCache(const HAPCache&) = delete;
    HAPCache& operator=(const HAPCache&) = delete;

    // The entry of `name`, found once through the loader and then cached;
    // null when the plug-in has no such symbol (not remembered).
    HAP_ENTRY getHAP(const std::string& name);
    int load(const std::string& file) { return lib.load(file); }

    std::map<std::string, HAP_ENTRY> haps;
    HAPDynamicLib lib;
    std::mutex mutex;
};

class HAPController {
public:
    HAPController();
    virtual ~HAPController();
    HAPController(const HAPController&) = delete;
    HAPController& operator=(const HAPController&) = delete;

    // Module name of a plug-in file: path, one extension and the
    // "libzq_hap_" prefix dropped, upper case ("usr/lib/libzq_hap_cpu.so"
    // -> "CPU", "libzq_hap_CPU.so.8" -> "CPU.SO", "libzq_hap_.so" -> "").
    static std::string moduleNameOf(const std::string& file);

    void load(std::vector<std::string>& files, bool loadDebugModules);
    void unload();
    bool isLoaded() const { return !modules.empty(); }

    // Calls one HAP. Returns the entry's result: 0, or (only when errors
    // are disabled for the call or the context) its non-zero result.
    // Throws HCEException 0x7000a for an undefined HAP, the nesting limit
    // and (unless errors are disabled) a failed HAP; 0x7000c/0x7000d for
    // the exclusion; passes on whatever the HAP throws.
    int execHAP(HCEInfo* info, std::vector<Component*>& units, const std::string& name, const std::string& mode,
                const unsigned int* para, unsigned int* rtn, bool errDisable);
    [[noreturn]] void errUndefHAP(HCEInfo* info, const std::string& name);
    void errExecHAP(HCEInfo* info, const std::string& name);

    uint32_t getNestLimit() const { return nestLimit; }
    bool getExclusion() const { return exclusion; }

    std::map<std::string, HAPCache*> modules;
    uint32_t nestLimit = 10;
    sp::dev::parts::LibSemaphore* sem = nullptr;
    bool exclusion = false;
};

} // namespace sp::hce::hce
