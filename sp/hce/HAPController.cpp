#include "hce/HAPController.h"

#include "hapapibase/HAPAPI.h"
#include "hce/FilePath.h"
#include "hce/HCE.h"
#include "hce/HCEConfig.h"
#include "hce/Logger.h"
#include "hce/UnitPath.h"
#include "parts/LibSemaphore.h"
#include "platform/RootPath.h"
#include "sptrace/sptrace.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <new>

namespace sp::hce::hce {

// ------------------------------------------------------------ HAPDynamicLib

// This library's own ELF header (provided by the linker): a plug-in must be
// built for the same machine, class and byte order.
extern "C" const ElfW(Ehdr) __ehdr_start;

namespace {

bool within(uint64_t offset, uint64_t length, uint64_t size)
{
    return offset <= size && length <= size - offset;
}

// Checks, before the dynamic loader maps it, that a file is a whole ELF
// shared object of this machine: a regular file with a sound header whose
// program and section header tables and every loaded segment lie within
// the file. The loader maps segments as they are declared, so a truncated or
// forged file would otherwise fault (bus error) on first touch. Empty text
// when sound, otherwise why not.
std::string sharedObjectFault(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return std::string("cannot open: ") + std::strerror(errno);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return std::string("cannot read: ") + std::strerror(errno);
    if (!S_ISREG(st.st_mode))
        return "not a regular file";
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    ElfW(Ehdr) eh{};
    if (::pread(fd, &eh, sizeof eh, 0) != static_cast<ssize_t>(sizeof eh))
        return "too short for an ELF header";
    const ElfW(Ehdr)& own = __ehdr_start;
    if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0)
        return "not an ELF file";
    if (eh.e_ident[EI_CLASS] != own.e_ident[EI_CLASS] || eh.e_ident[EI_DATA] != own.e_ident[EI_DATA] ||
        eh.e_machine != own.e_machine)
        return "ELF file of another machine";
    if (eh.e_type != ET_DYN)
        return "not a shared object";
    if (eh.e_phnum == 0 || eh.e_phentsize != sizeof(ElfW(Phdr)) ||
        !within(eh.e_phoff, static_cast<uint64_t>(eh.e_phnum) * sizeof(ElfW(Phdr)), size))
        return "program headers outside the file";
    if (eh.e_shnum != 0 && (eh.e_shentsize != sizeof(ElfW(Shdr)) ||
                            !within(eh.e_shoff, static_cast<uint64_t>(eh.e_shnum) * sizeof(ElfW(Shdr)), size)))
        return "section headers outside the file (truncated)";
    bool loads = false;
    for (unsigned i = 0; i < eh.e_phnum; ++i) {
        ElfW(Phdr) ph{};
        if (::pread(fd, &ph, sizeof ph, static_cast<off_t>(eh.e_phoff + i * sizeof ph)) != static_cast<ssize_t>(sizeof ph))
            return "cannot read the program headers";
        if (ph.p_type != PT_LOAD && ph.p_type != PT_DYNAMIC)
            continue;
        if (!within(ph.p_offset, ph.p_filesz, size) || (ph.p_type == PT_LOAD && ph.p_filesz > ph.p_memsz))
            return "segment outside the file (truncated)";
        loads = loads || ph.p_type == PT_LOAD;
    }
    if (!loads)
        return "no loadable segment";
    return std::string();
}

} // namespace

HAPDynamicLib::HAPDynamicLib() = default;

HAPDynamicLib::~HAPDynamicLib()
{
    unload();
}

int HAPDynamicLib::load(const std::string& file)
{
    unload();
    loadError.clear();
    const std::string path = sp::platform::rootPath("/" + file);
    const std::string fault = sharedObjectFault(path);
    if (!fault.empty()) {
        loadError = path + ": " + fault;
        FilePath name(file);
        name.erasePath();
        trace::debugText(0x2000000, name.str());
        trace::debugTextChunks(0x2000001, loadError);
        return -1;
    }
    dlerror();
    handle = dlopen(path.c_str(), RTLD_NOW);
    const char* err = dlerror();
    if (!err && handle)
        return 0;
    loadError = err ? err : path + ": dlopen failed";
    FilePath name(file);
    name.erasePath();
    trace::debugText(0x2000000, name.str());
    trace::debugTextChunks(0x2000001, loadError);
    if (handle) {
        dlclose(handle);
        handle = nullptr;
    }
    return -1;
}

void* HAPDynamicLib::getHAP(const std::string& name)
{
    if (!handle) {
        trace::errorText(0x2001000, name);
        return nullptr;
    }
    dlerror();
    void* sym = dlsym(handle, name.c_str());
    const char* err = dlerror();
    if (!err)
        return sym;
    trace::errorText(0x2001001, name);
    trace::errorTextChunks(0x2001002, err);
    return nullptr;
}

void HAPDynamicLib::unload()
{
    if (handle) {
        dlclose(handle);
        dlerror();
        handle = nullptr;
    }
}

// ----------------------------------------------------------------- HAPCache

HAPCache::HAPCache(const std::string& file)
{
    if (lib.load(file) != 0)
        throw HCEException(EXP_E_HAP_LOAD, lib.loadError);
}

HAPCache::~HAPCache() = default;

HAP_ENTRY HAPCache::getHAP(const std::string& name)
{
    std::lock_guard<std::mutex> g(mutex);
    auto it = haps.find(name);
    if (it != haps.end()) {
        trace::debug2Text(0, name);
        return it->second;
    }
    void* sym = lib.getHAP(name);
    if (sym) {
        HAP_ENTRY entry;
        static_assert(sizeof entry == sizeof sym, "entry and object pointers have one size");
        std::memcpy(&entry, &sym, sizeof entry);
        haps[name] = entry;
        trace::debug2Text(1, name);
        return entry;
    }
    trace::errorText(2, name);
    return nullptr;
}

// ------------------------------------------------------------ HAPController

HAPController::HAPController() = default;

HAPController::~HAPController()
{
    unload();
    delete sem;
}

std::string HAPController::moduleNameOf(const std::string& file)
{
    // The extension goes before the prefix, so that "libzq_hap_.so" names
    // no module (and is refused) instead of a module ".SO".
    FilePath fp(file);
    fp.erasePath();
    fp.eraseFileExtension();
    fp.erasePrefix(HAP_MODULE_PREFIX);
    fp.toUpper();
    return fp.str();
}

void HAPController::unload()
{
    if (modules.empty())
        return;
    trace::debug(0x1002001, HCE::getHCEID());
    for (auto& m : modules)
        delete m.second;
    modules.clear();
    delete sem;
    sem = nullptr;
}

void HAPController::load(std::vector<std::string>& files, bool loadDebugModules)
{
    unload();
    HCEConfig& conf = HCEConfig::getInstance();
    nestLimit = conf.hapNestLimit;
    for (const std::string& file : files) {
        FilePath fname(file);
        fname.erasePath();
        std::string module = moduleNameOf(file);
        if (module.empty()) {
            if (conf.hapLoadErrMode) {
                trace::errorText(0x1000002, fname.str());
                throw HCEException(EXP_E_HAP_LOAD, file + ": no module name in the plug-in file name");
            }
            trace::debug2Text(0x1000000, fname.str());
            trace::debug2(0x1000001);
            continue;
        }
        if (!loadDebugModules && module.compare(0, 3, "DBG") == 0)
            continue;
        try {
            auto* cache = new HAPCache(file);
            auto it = modules.find(module);
            if (it != modules.end()) {
                trace::infoText(0x1000003, fname.str());
                delete it->second;
                modules.erase(it);
            }
            modules[module] = cache;
        } catch (const HCEException&) {
            if (conf.hapLoadErrMode) {
                trace::errorText(0x1000006, fname.str());
                throw;
            }
            trace::debug2Text(0x1000004, fname.str());
            trace::debug2(0x1000005);
        } catch (...) {
            trace::error(0x1000007);
            throw;
        }
    }
    exclusion = conf.execExclusion;
    delete sem;
    sem = nullptr;
    if (exclusion) {
        try {
            sem = new sp::dev::parts::LibSemaphore(HCE_EXCLUSION_SEM_KEY);
            if (sem->get() != 0)
                trace::error(0x1000009);
        } catch (const std::bad_alloc&) {
            trace::error(0x100000a);
            throw;
        } catch (...) {
            trace::error(0x100000b);
            throw;
        }
    }
}

void HAPController::errUndefHAP(HCEInfo* info, const std::string& name)
{
    info->error.setErrCode(HCE_ERR_HAPNAME);
    info->error.setErrHAPName(name);
    throw HCEException(EXP_E_HAP_EXEC);
}

void HAPController::errExecHAP(HCEInfo* info, const std::string& name)
{
    HCEError& e = info->error;
    e.setErrHAPName(name);
    trace::error(0x1003000, info->hceId);
    trace::errorText(0x1003001, name);
    uint32_t code = e.getErrCode();
    if ((code & 0xFF0000u) == 0) {
        trace::error(0x1003002, code);
        trace::error(0x1003003);
    } else if (code & HCE_ERR_HAP_BIT) {
        const std::vector<unsigned char>& d = e.hapErrDetail;
        trace::error(0x1003004, e.getHAPErrorCode(), d.size());
        size_t records = (d.size() + 31) / 32;
        for (size_t p = 0; p < records; ++p) {
            unsigned long w[8] = {};
            for (size_t i = 0; i < 8; ++i) {
                uint32_t v = 0;
                size_t off = p * 32 + i * 4;
                for (size_t b = 0; b < 4 && off + b < d.size(); ++b)
                    v |= static_cast<uint32_t>(d[off + b]) << (8 * b);
                w[i] = v;
            }
            bool last = p + 1 == records;
            if (last)
                w[7] = 0;
            trace::error8(last ? 0x1003006 : 0x1003005, w);
        }
    } else if (code & HCE_ERR_API_BIT) {
        const unsigned char* rec = static_cast<const unsigned char*>(e.getAPIError());
        uint32_t size = rec ? e.getAPIErrorSize() : 0;
        trace::error(0x1003007, code, size);
        size_t records = (size + 31) / 32;
        if (records > 4)
            records = 4;
        for (size_t p = 0; p < records; ++p) {
            unsigned long w[8] = {};
            for (size_t i = 0; i < 8; ++i) {
                uint32_t v = 0;
                size_t off = p * 32 + i * 4;
                for (size_t b = 0; b < 4 && off + b < size; ++b)
                    v |= static_cast<uint32_t>(rec[off + b]) << (8 * b);
                w[i] = v;
            }
            trace::error8(0x1003008, w);
        }
    }
}

namespace {
// Gives the API's channel locks back on every way out of an outermost HAP.
// A lock that fails (the units give no channel: none, more than three, or
// a kind without a controller) does not stop the HAP: it runs with channel
// -1, and the API refuses every hardware access of an execution that holds
// no channel lock. The unlock is called in either case.
class ChannelLocks {
public:
    ChannelLocks(sp::hce::hapapi::HAPAPI* api, HCEInfo* info) : api_(api), info_(info)
    {
        if (api_)
            api_->hapi_lock(info_);
    }
    ~ChannelLocks() { release(); }
    void release() noexcept
    {
        if (!api_)
            return;
        auto* api = api_;
        api_ = nullptr;
        try {
            api->hapi_unlock(info_);
        } catch (...) {
            trace::error(0x100100e, info_->hceId);
        }
    }
    ChannelLocks(const ChannelLocks&) = delete;
    ChannelLocks& operator=(const ChannelLocks&) = delete;

private:
    sp::hce::hapapi::HAPAPI* api_;
    HCEInfo* info_;
};
} // namespace

int HAPController::execHAP(HCEInfo* info, std::vector<Component*>& units, const std::string& name,
                           const std::string& mode, const unsigned int* para, unsigned int* rtn, bool errDisable)
{
    if (!info) {
        trace::error(0x1001000, HCE::getHCEID());
        throw HCEException(EXP_E_HCEINFO);
    }
    bool nested = !info->isHAPCtlInfoEmpty() || !info->isTblCtlInfoEmpty();
    if (nested) {
        trace::infoText(0x1001001, name);
        if (!mode.empty())
            trace::infoText(0x1001002, mode);
        if (traceKeeps(SP_TRACE_LEVEL_INFO))
            for (Component* u : units)
                trace::infoText(0x1001003, unitPathText(u));
        trace::debug(0x1001004, info->hceId);
    }
    const bool outermost = info->isHAPCtlInfoEmpty();

    FilePath fp(name);
    fp.eraseSeparatorBackFirstOf('_');
    const std::string module = fp.str();
    if (module.empty()) {
        trace::errorText(0x1001005, name);
        errUndefHAP(info, name);
    }
    auto it = modules.find(module);
    if (it == modules.end()) {
        trace::errorText(0x1001006, module);
        errUndefHAP(info, name);
    }
    HAP_ENTRY entry = it->second->getHAP(name);
    if (!entry) {
        trace::errorText(0x1001007, module);
        errUndefHAP(info, name);
    }
    if (static_cast<int>(nestLimit) < info->getSameNameHAPNestCount(name)) {
        trace::errorText(0x1001008, name);
        throw HCEException(EXP_E_HAP_EXEC);
    }

    HAPCtlInfo rec(units, name, mode, para, rtn, errDisable);
    info->pushHAPCtlInfo(&rec);
    int result = 0;
    try {
        HCELock excl(sem, exclusion, outermost);
        ChannelLocks channels(outermost ? info->getAPI() : nullptr, info);
        result = entry(info, mode.empty() ? nullptr : mode.c_str(), para, rtn);
        channels.release();
        excl.release();
    } catch (const HCEException& e) {
        if (e.getErrCode() == EXP_E_EXCL_LOCK)
            trace::error(0x1001009, info->hceId);
        else if (e.getErrCode() == EXP_E_EXCL_UNLOCK)
            trace::error(0x100100a, info->hceId);
        else
            trace::error(0x100100b, info->hceId, e.getErrCode());
        info->popHAPCtlInfo();
        throw;
    } catch (...) {
        trace::error(0x100100c, info->hceId);
        info->popHAPCtlInfo();
        throw;
    }
    if (result != 0) {
        errExecHAP(info, name);
        if (!info->isErrDisables()) {
            info->popHAPCtlInfo();
            throw HCEException(EXP_E_HAP_EXEC);
        }
    }
    info->popHAPCtlInfo();
    if (nested)
        trace::infoText(0x100100d, name);
    return result;
}

} // namespace sp::hce::hce
