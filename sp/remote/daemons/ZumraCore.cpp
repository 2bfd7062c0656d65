// Trace helpers, the parameter store, the environment file, the request
// table, the service state record and the dispatcher thread.

#include "remote/daemons/Zumra.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <unistd.h>

#include <fstream>

#include "common/SPException.h"
#include "modelsysobj/ModelTypes.h"
#include "objtree/Component.h"
#include "platform/RootPath.h"
#include "sptrace/sptrace.h"

namespace zumra {

std::atomic<uint32_t> g_stop{0};

namespace {

void write(bool utility, unsigned level, unsigned op, unsigned rec, const void* data, int length)
{
    const unsigned long id = (static_cast<unsigned long>(op & 0xffffu) << 16) | (rec & 0xffffu);
    sp_trace_write(utility ? 180 : 177, level, static_cast<unsigned short>(utility ? 38 : 36), id, data, length);
}

} // namespace

void trace(unsigned level, unsigned op, unsigned rec, uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    const uint32_t w[4] = {a, b, c, d};
    write(false, level, op, rec, w, sizeof w);
}

void utrace(unsigned level, unsigned op, unsigned rec, uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    const uint32_t w[4] = {a, b, c, d};
    write(true, level, op, rec, w, sizeof w);
}

void traceText(unsigned level, unsigned op, unsigned rec, const std::string& text, bool utility)
{
    size_t at = 0;
    do {
        char chunk[32] = {};
        const std::string part = text.substr(at, 31);
        memcpy(chunk, part.data(), part.size());
        write(utility, level, op, rec, chunk, static_cast<int>(part.size() + 1));
        at += 31;
    } while (at < text.size());
}

// ---- parameters -------------------------------------------------------------------

const ParameterLimit kParameterLimits[] = {
    {"EventMaxEntry", "128", 1, "250", "10"},  {"ZCMInterval", "60", 1, "1440", "10"},
    {"ZCMWaitTime", "5", 1, "60", "3"},        {"ZCMRebootCnt_S", "3", 1, "10", "0"},
    {"ZCMRebootCnt_M", "3", 1, "10", "0"},     {"", "", 0, "", ""},
};

bool initZumraProperty()
{
    try {
        sp::sysobj::Component* root = sp::sysobj::Component::getRoot();
        if (!root)
            return false;
        sp::sysobj::Component::WriteLock lock(root);
        ZumraSetup s;
        memset(&s, 0, sizeof s);
        root->getProperty(PROP_SETUP_ZUMRA_INFO, &s, sizeof s);
        if (s.magic != kZumraMagic) {
            s.magic = kZumraMagic;
            const uint32_t defaults[5] = {128, 60, 5, 3, 3};
            memcpy(s.params, defaults, sizeof defaults);
            root->setProperty(PROP_SETUP_ZUMRA_INFO, &s, sizeof s);
            trace(kLvInfo, 0x030C, 0x03);
        }
        return true;
    } catch (const SPException& e) {
        trace(kLvError, 0x030C, 0x04, e.getErrCode());
    } catch (const std::exception& e) {
        traceText(kLvError, 0x030C, 0x05, e.what());
    } catch (...) {
        trace(kLvError, 0x030C, 0x06);
    }
    return false;
}

namespace {
std::mutex g_singletons;
ConfManager* g_conf = nullptr;
EnvFileManager* g_env = nullptr;
} // namespace

ConfManager* ConfManager::getInstance()
{
    std::lock_guard<std::mutex> g(g_singletons);
    if (!g_conf) {
        g_conf = new ConfManager();
        g_conf->load();
    }
    return g_conf;
}

void ConfManager::reset()
{
    std::lock_guard<std::mutex> g(g_singletons);
    delete g_conf;
    g_conf = nullptr;
}

void ConfManager::load()
{
    props_.clear();
    ZumraSetup s;
    memset(&s, 0, sizeof s);
    try {
        sp::sysobj::Component* root = sp::sysobj::Component::getRoot();
        if (root) {
            sp::sysobj::Component::ReadLock lock(root);
            if (root->getProperty(PROP_SETUP_ZUMRA_INFO, &s, sizeof s) != sizeof s)
                memset(&s, 0, sizeof s);
        }
    } catch (const SPException& e) {
        memset(&s, 0, sizeof s);
        trace(kLvError, 0x030C, 0x07, e.getErrCode());
    } catch (const std::exception& e) {
        memset(&s, 0, sizeof s);
        traceText(kLvError, 0x030C, 0x08, e.what());
    } catch (...) {
        memset(&s, 0, sizeof s);
        trace(kLvError, 0x030C, 0x09);
    }
    for (int i = 0; i < 5; ++i) {
        char text[16];
        snprintf(text, sizeof text, "%d", static_cast<int32_t>(s.params[i]));
        props_.setProperty(kParameterLimits[i].key, text);
    }
    validate(props_);
}

void ConfManager::validate(sp::util::config::CppProperties& props)
{
    for (const ParameterLimit* l = kParameterLimits; l->key[0]; ++l) {
        if (!props.exist(l->key)) {
            props.setProperty(l->key, l->def);
            continue;
        }
        if (l->mode == -1)
            continue;
        const std::string text = props.getProperty(l->key);
        errno = 0;
        char* end = nullptr;
        const long v = strtol(text.c_str(), &end, 10);
        if (errno != 0 || end == text.c_str() || *end != '\0') {
            props.setProperty(l->key, l->def);
            continue;
        }
        if ((l->mode == 1 || l->mode == 2) && v > strtol(l->max, nullptr, 10))
            props.setProperty(l->key, l->max);
        else if ((l->mode == 1 || l->mode == 3) && v < strtol(l->min, nullptr, 10))
            props.setProperty(l->key, l->min);
    }
}

// ---- environment file ---------------------------------------------------------------

EnvFileManager* EnvFileManager::getInstance()
{
    std::lock_guard<std::mutex> g(g_singletons);
    if (!g_env)
        g_env = new EnvFileManager();
    return g_env;
}

void EnvFileManager::setProperty(const std::string& key, const std::string& value)
{
    std::lock_guard<std::mutex> g(mutex_);
    props_.setProperty(key, value);
}

std::string EnvFileManager::getProperty(const std::string& key)
{
    std::lock_guard<std::mutex> g(mutex_);
    return props_.exist(key) ? props_.getProperty(key) : std::string();
}

void EnvFileManager::clear()
{
    std::lock_guard<std::mutex> g(mutex_);
    props_.clear();
}

namespace {

// The lock file held with flock for the life of the object.
class EnvLock {
public:
    EnvLock() : fd_(::open(sp::platform::rootPath(kEnvLock).c_str(), O_RDONLY | O_CLOEXEC))
    {
        if (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~EnvLock()
    {
        if (fd_ >= 0) {
            ::flock(fd_, LOCK_UN);
            ::close(fd_);
        }
    }
    EnvLock(const EnvLock&) = delete;
    EnvLock& operator=(const EnvLock&) = delete;
    bool ok() const { return fd_ >= 0; }

private:
    int fd_;
};

// 0 and the value; 5 file or key missing; -6 no lock.
int readEnvKey(const char* key, std::string& value)
{
    EnvLock lock;
    if (!lock.ok())
        return -6;
    sp::util::config::CppProperties p(true);
    try {
        p.load(sp::platform::rootPath(kEnvFile));
    } catch (...) {
        return 5;
    }
    if (!p.exist(key))
        return 5;
    value = p.getProperty(key);
    return 0;
}

} // namespace

int EnvFileManager::save(const std::string& path)
{
    std::lock_guard<std::mutex> g(mutex_);
    EnvLock lock;
    if (!lock.ok())
        return -2;
    const std::string real = sp::platform::rootPath(path);
    std::ofstream out(real, std::ios::trunc);
    if (!out.good())
        return -1;
    props_.write(out);
    out.close();
    return out.fail() ? -1 : 0;
}

int readDestination()
{
    std::string v;
    const int rc = readEnvKey("Destination", v);
    if (rc != 0)
        return rc;
    if (v == "0" || v == "1")
        return v[0] - '0';
    return -1;
}

int readZumraId(std::string& id)
{
    std::string v;
    const int rc = readEnvKey("ZumraID", v);
    if (rc != 0)
        return rc;
    if (v.size() != 40)
        return -1;
    id = v;
    return 0;
}

// ---- request table ------------------------------------------------------------------

std::mutex RequestTable::mutex;
std::condition_variable RequestTable::cond;

namespace {
std::mutex g_tableCreate;
RequestTable* g_table = nullptr;
std::mutex g_stateCreate;
ZUMRAState* g_state = nullptr;
} // namespace

RequestTable::RequestTable(int capacity) : entries_(static_cast<size_t>(capacity > 0 ? capacity : 0)), capacity_(capacity)
{
    memset(entries_.data(), 0, entries_.size() * sizeof(RequestEntry));
}

RequestTable::~RequestTable() = default;

RequestTable* RequestTable::getInstance(int capacity)
{
    std::lock_guard<std::mutex> g(g_tableCreate);
    if (!g_table && capacity > 0)
        g_table = new RequestTable(capacity);
    return g_table;
}

void RequestTable::destroy()
{
    std::lock_guard<std::mutex> g(g_tableCreate);
    delete g_table;
    g_table = nullptr;
}

bool RequestTable::add(int kind, int arg, const void* data)
{
    if (kind < 1 || kind > 8) {
        trace(kLvError, 0x0504, 0x03, static_cast<uint32_t>(kind));
        return false;
    }
    if ((kind == 1 && !data) || (kind == 5 && arg == 1 && !data)) {
        trace(kLvError, 0x0504, 0x04, static_cast<uint32_t>(kind), static_cast<uint32_t>(arg));
        return false;
    }
    for (RequestEntry& e : entries_) {
        if (e.inUse)
            continue;
        e.kind = kind;
        e.time = static_cast<int32_t>(::time(nullptr));
        e.inUse = 1;
        e.arg = arg;
        if (data)
            memcpy(e.data, data, sizeof e.data);
        else
            memset(e.data, 0, sizeof e.data);
        ++used_;
        return true;
    }
    trace(kLvError, 0x0504, 0x06, static_cast<uint32_t>(kind), static_cast<uint32_t>(capacity_));
    return false;
}

RequestEntry* RequestTable::next()
{
    RequestEntry* best = nullptr;
    for (RequestEntry& e : entries_)
        if (e.inUse && (!best || e.time < best->time))
            best = &e;
    return best;
}

RequestEntry* RequestTable::find(int kind)
{
    for (RequestEntry& e : entries_)
        if (e.inUse && e.kind == kind)
            return &e;
    return nullptr;
}

void RequestTable::remove(RequestEntry* e)
{
    if (!e || !e->inUse)
        return;
    e->inUse = 0;
    --used_;
}

ZUMRAState* ZUMRAState::getInstance(const uint32_t* initial)
{
    std::lock_guard<std::mutex> g(g_stateCreate);
    if (!g_state) {
        g_state = new ZUMRAState();
        if (initial)
            memcpy(g_state->words_, initial, sizeof g_state->words_);
    }
    return g_state;
}

void ZUMRAState::destroy()
{
    std::lock_guard<std::mutex> g(g_stateCreate);
    delete g_state;
    g_state = nullptr;
}

void ZUMRAState::set(const uint32_t words[17])
{
    std::lock_guard<std::mutex> g(mutex_);
    memcpy(words_, words, sizeof words_);
}

void ZUMRAState::get(uint32_t words[17])
{
    std::lock_guard<std::mutex> g(mutex_);
    memcpy(words, words_, sizeof words_);
}

// ---- dispatcher -------------------------------------------------------------------------

void executeRequest(const RequestEntry& e)
{
    trace(kLvDebug, 0x0C03, 0x01, static_cast<uint32_t>(e.kind), static_cast<uint32_t>(e.arg));
    try {
        switch (e.kind) {
        case 1: ErrorEventReport::getInstance()->execute(e.data); break;
        case 2: ConfigChangeEvent::getInstance()->execute(); break;
        case 3: StatisticsEvent::getInstance()->execute(); break;
        case 4: AgentInfoEvent::getInstance()->execute(); break;
        case 5:
        case 8: ChangeZumraState::getInstance()->execute(e.arg, e.data); break;
        case 6: ZumraRegist::getInstance()->execute(); break;
        case 7: ZumraConnectCheck::getInstance()->execute(e.arg, e.data); break;
        default: break;
        }
    } catch (const SPException& x) {
        trace(kLvError, 0x0C03, 0x03, x.getErrCode());
    } catch (const std::exception& x) {
        traceText(kLvError, 0x0C03, 0x04, x.what());
    } catch (...) {
        trace(kLvError, 0x0C03, 0x05);
    }
    trace(kLvDebug, 0x0C03, 0x02, static_cast<uint32_t>(e.kind));
}

void* dispatcherThread(void*)
{
    trace(kLvInfo, 0x0C01, 0x01);
    RequestTable* table = RequestTable::getInstance(128);
    for (;;) {
        if (g_stop.load())
            break;
        RequestEntry copy;
        {
            std::unique_lock<std::mutex> lock(RequestTable::mutex);
            RequestEntry* e = table ? table->next() : nullptr;
            if (!e) {
                if (!g_stop.load())
                    RequestTable::cond.wait(lock);
                continue;
            }
            copy = *e;
            table->remove(e);
        }
        if (g_stop.load())
            break;
        executeRequest(copy);
        trace(kLvDebug, 0x0C01, 0x07, static_cast<uint32_t>(copy.kind));
    }
    trace(kLvInfo, 0x0C01, 0x02);
    return nullptr;
}

} // namespace zumra
