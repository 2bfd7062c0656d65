#include "objtree/Builder.h"

#include <cxxabi.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <typeinfo>
#include <vector>

#include "common/ReadFile.h"
#include "objtree/Action.h"
#include "objtree/Component.h"
#include "objtree/ComponentCSVCache.h"
#include "objtree/ComponentClass.h"
#include "objtree/ComponentLockProvider.h"
#include "objtree/Factory.h"
#include "objtree/NameResolver.h"
#include "objtree/PropertyLocator.h"
#include "objtree/Resource.h"
#include "objtree/ResourceManager.h"
#include "objtree/SemRWLock.h"
#include "objtree/Specification.h"
#include "objtree/SysobjException.h"
#include "objtree/TreeConfig.h"
#include "objtree/TreeTrace.h"
#include "platform/RootPath.h"
#include "platform/SharedName.h"

namespace sp::sysobj {

namespace {

const char* const KEYS[][2] = {
    {"sysobj.compo.ver", ""},
    {"sysobj.compo.max", "4096"},
    {"sysobj.compo.shared", "enable"},
    {"sysobj.compo.type", ""},
    {"sysobj.spec.compo", ""},
    {"sysobj.spec.action", ""},
    {"sysobj.spec.res", ""},
    {"sysobj.res.type", "VolatileDB"},
    {"sysobj.res.name", "sysobj.db"},
    {"sysobj.lock.provider", "TreePathLockProvider"},
    {"sysobj.lock.recursive", "disable"},
    {"sysobj.initializer", "disable"},
    {"sysobj.history", ""},
};

// Exclusive lock on the component specification file: serialises compiling
// and reading the compiled component cache across processes.
class FileLocker {
public:
    explicit FileLocker(const std::string& path)
    {
        // Non-blocking: a FIFO in the file's place must not hold the open
        // (the component configuration's own load refuses it).
        fd_ = ::open(sp::platform::rootPath(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) {
            trace::errorText(0x90105, path);
            throwSysobj("Builder", "FileLocker", 974, "invalid args");
        }
        while (::flock(fd_, LOCK_EX) < 0 && errno == EINTR) {
        }
    }
    ~FileLocker()
    {
        if (fd_ >= 0)
            ::close(fd_);  // releases the lock
    }
    FileLocker(const FileLocker&) = delete;
    FileLocker& operator=(const FileLocker&) = delete;

private:
    int fd_;
};

// Largest sub-component count a "component" row may give (the compiled
// cache keeps 16 bits of it) and largest property size in bytes.
constexpr long MAX_SUBCOMPONENT_COUNT = 0xffff;
constexpr long MAX_PROPERTY_SIZE = 0x1000000;

std::vector<std::string> splitCells(const std::string& line)
{
    std::vector<std::string> cells;
    std::string cell;
    for (char ch : line) {
        if (ch == ',') {
            cells.push_back(cell);
            cell.clear();
        } else if (ch != '\r') {
            cell.push_back(ch);
        }
    }
    cells.push_back(cell);
    return cells;
}

// Where a row of a specification file stands, for messages: "path:line" of
// the first line of `section` in entry `key` whose first value is `value`,
// searched in the file and then in the files it includes; the path alone
// when no line matches.
std::string specLine(const std::string& path, const std::string& section, const std::string& key,
                     const std::string& value, int depth = 0)
{
    std::string bytes, why;
    if (depth > 16 || sp::util::detail::readWholeFile(sp::platform::rootPath(path), bytes, why) !=
                          sp::util::detail::ReadResult::Ok)
        return path;
    std::istringstream in(bytes);
    std::string line, current, entry;
    std::vector<std::string> includes;
    bool afterBlank = true;
    for (int number = 1; std::getline(in, line); ++number) {
        if (!line.empty() && line[0] == '#')
            continue;
        const std::vector<std::string> cells = splitCells(line);
        bool blank = true;
        for (const auto& c : cells)
            blank = blank && c.empty();
        if (blank) {
            afterBlank = true;
            continue;
        }
        if (cells[0] == "include" && cells.size() >= 2) {
            includes.push_back(cells[1]);
        } else if (afterBlank && !cells[0].empty()) {
            current = cells[0];
            entry.clear();
        } else {
            if (!cells[0].empty())
                entry = cells[0];
            if (current == section && entry == key && cells.size() >= 2 && cells[1] == value)
                return path + ":" + std::to_string(number);
        }
        afterBlank = false;
    }
    for (const auto& inc : includes) {
        std::string where = specLine(inc, section, key, value, depth + 1);
        if (where != inc)
            return where;
    }
    return path;
}

// Sub-component counts and property sizes that the compiled cache and the
// stores cannot hold, rows cut short (a truncated file) and a root type
// without its section (an empty or truncated file) are refused, naming the
// file and line.
void checkSpecification(Specification* spec, const std::string& path, const std::string& rootType)
{
    std::vector<std::string> sections;
    spec->getSectionNames(sections);
    if (!rootType.empty() && std::find(sections.begin(), sections.end(), rootType) == sections.end()) {
        trace::errorText(0x10116, path);
        throwSysobj("Builder", "loadClass", __LINE__,
                    "spec error: " + path + ": no section of the root component type " + rootType);
    }
    for (const auto& s : sections) {
        for (const char* key : {"component", "property"}) {
            std::unique_ptr<Specification::Entries> entries(spec->getEntries(s, key));
            const bool isComponent = std::string(key) == "component";
            const unsigned numberCell = isComponent ? 1 : 2;
            for (;;) {
                std::unique_ptr<Specification::Entry> e(entries ? entries->getNextEntry() : nullptr);
                if (!e)
                    break;
                if (e->size() == 0 || (e->size() == 1 && (*e)[0].empty()))
                    continue;  // an empty continuation row
                const std::string first = (*e)[0];
                if (e->size() <= numberCell) {
                    const std::string where = specLine(path, s, key, first);
                    trace::errorText(0x10116, where);
                    throwSysobj("Builder", "loadClass", __LINE__,
                                "spec error: " + where + ": " + key + " row of " + first + " is cut short");
                }
                errno = 0;
                char* end = nullptr;
                const std::string& cell = (*e)[numberCell];
                const long n = strtol(cell.c_str(), &end, 10);
                // A count that is no number reads as 0 and skips the row; a
                // size must be a number.
                const bool bad = errno == ERANGE ||
                                 (isComponent ? n > MAX_SUBCOMPONENT_COUNT
                                              : (end == cell.c_str() || *end != '\0' || n < 0 || n > MAX_PROPERTY_SIZE));
                if (!bad)
                    continue;
                const std::string where = specLine(path, s, key, first);
                trace::errorText(0x10116, where);
                throwSysobj("Builder", "loadClass", __LINE__,
                            "spec error: " + where + ": " + (isComponent ? "count " : "size ") + (*e)[numberCell] +
                                " of " + (*e)[0] + " out of range (0 to " +
                                std::to_string(isComponent ? MAX_SUBCOMPONENT_COUNT : MAX_PROPERTY_SIZE) + ")");
            }
        }
    }
}

// A component type that contains itself, directly or through others, would
// make an endless tree: refused, naming the row that closes the loop.
void checkNoSelfContainment(NameResolver* resolver, const std::string& path)
{
    std::map<int, int> state;  // 1 on the current walk, 2 done
    std::vector<int> walk;
    std::function<void(int)> visit = [&](int type) {
        state[type] = 1;
        walk.push_back(type);
        const ComponentClass* cls = ComponentClass::get(type);
        std::vector<int> children;
        if (cls)
            cls->getComponentTypes(children);
        for (int child : children) {
            if (!cls || cls->getComponentCount(child) <= 0)
                continue;
            if (state[child] == 1) {
                std::string chain;
                bool on = false;
                for (int t : walk) {
                    on = on || t == child;
                    if (on)
                        chain += resolver->getComponentName(t) + " > ";
                }
                chain += resolver->getComponentName(child);
                const std::string where =
                    specLine(path, resolver->getComponentName(type), "component", resolver->getComponentName(child));
                trace::errorText(0x10117, where);
                throwSysobj("Builder", "loadClass", __LINE__,
                            "spec error: " + where + ": component type " + resolver->getComponentName(child) +
                                " contains itself (" + chain + ")");
            }
            if (state[child] == 0)
                visit(child);
        }
        walk.pop_back();
        state[type] = 2;
    };
    for (ComponentClass* c = ComponentClass::get(); c; c = c->getNext())
        if (state[c->getType()] == 0)
            visit(c->getType());
}

// True when the component configuration file, or a file it includes,
// changed after the compiled cache was written (its content or its inode:
// an edit, a copy or a rename over it), so that the cache no longer
// describes it. An included file that is gone counts as changed (the
// rebuild reports it).
bool changedSince(const std::string& specPath, const std::string& cachePath)
{
    struct stat spec {};
    struct stat cache {};
    if (::stat(sp::platform::rootPath(specPath).c_str(), &spec) != 0 ||
        ::lstat(sp::platform::rootPath(cachePath).c_str(), &cache) != 0)
        return false;
    // Equal times count as changed: file times advance in clock ticks, so a
    // file written in the same tick as the cache may be the newer one.
    auto notOlder = [](const timespec& a, const timespec& b) {
        return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec >= b.tv_nsec;
    };
    std::vector<std::string> files;
    Specification::sourceFiles(specPath, files);
    for (const std::string& f : files) {
        struct stat st {};
        if (::stat(sp::platform::rootPath(f).c_str(), &st) != 0 || notOlder(st.st_mtim, cache.st_mtim) ||
            notOlder(st.st_ctim, cache.st_mtim))
            return true;
    }
    return false;
}

std::string demangledName(const std::type_info& t)
{
    const char* raw = t.name();
    if (*raw == '*')
        ++raw;
    int status = 0;
    char* d = abi::__cxa_demangle(raw, nullptr, nullptr, &status);
    std::string name = (status == 0 && d) ? d : raw;
    ::free(d);
    return name;
}

class ManagerLock {
public:
    ManagerLock() { ResourceManager::getInstance().lock(); }
    ~ManagerLock() { ResourceManager::getInstance().unlock(); }
    ManagerLock(const ManagerLock&) = delete;
    ManagerLock& operator=(const ManagerLock&) = delete;
};

} // namespace

Builder::Builder()
    : config_(false), factory_(nullptr), resolver_(nullptr), provider_(nullptr), treeConfig_(nullptr),
      compoSpec_(nullptr), actionSpec_(nullptr)
{
    init();
}

Builder::~Builder()
{
    delete compoSpec_;
    delete actionSpec_;
    // What a failed load did not hand to Component is still the builder's.
    if (resolver_ && Component::getNameResolver() != resolver_)
        delete resolver_;
    if (provider_ && Component::getLockProvider() != provider_)
        delete provider_;
    if (treeConfig_ && Component::getTreeConfig() != treeConfig_)
        delete treeConfig_;
}

void Builder::init()
{
    for (const auto& kv : KEYS)
        config_.setProperty(kv[0], kv[1]);
}

std::string Builder::dirName(const std::string& path)
{
    std::string p = path;
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    size_t slash = p.rfind('/');
    if (slash == std::string::npos)
        return ".";
    p.erase(slash);
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    return p.empty() ? "/" : p;
}

void Builder::loadConfig(const std::string& path)
{
    sp::util::config::CppProperties file(false);
    file.load(sp::platform::rootPath(path));
    for (const auto& kv : KEYS) {
        const std::string v = file.getProperty(kv[0]);
        if (!v.empty())
            config_.setProperty(kv[0], v);
    }
    // The component specification has no default: a file without it (empty,
    // damaged) is named here, not by the open of an empty path.
    if (config_.getProperty("sysobj.spec.compo").empty())
        throwSysobj("Builder", "loadConfig", __LINE__,
                    sp::platform::rootPath(path) + ": no sysobj.spec.compo (the component specification)");
    const std::string dir = dirName(path);
    modifyPath("sysobj.spec.compo", dir);
    modifyPath("sysobj.spec.action", dir);
    modifyPath("sysobj.spec.res", dir);
}

void Builder::modifyPath(const std::string& key, const std::string& directory)
{
    const std::string v = config_.getProperty(key);
    if (!v.empty() && v[0] != '/')
        config_.setProperty(key, directory + "/" + v);
}

void Builder::load(const std::string& path)
{
    config_.setProperty("sysobj.compo.shared", "disable");
    loadConfig(path);
    loadClass();
}

void Builder::load(const std::string& path, const std::string& actionPath)
{
    config_.setProperty("sysobj.compo.shared", "enable");
    loadConfig(path);
    config_.setProperty("sysobj.spec.action", actionPath);
    loadClass();
}

NameResolver* Builder::getResolver()
{
    if (!resolver_) {
        if (!factory_)
            throwSysobj("Builder", "getResolver", __LINE__, "no factory.");
        resolver_ = static_cast<NameResolver*>(factory_->createInstance("NameResolver"));
    }
    return resolver_;
}

ComponentLockProvider* Builder::getLockProvider()
{
    if (!provider_) {
        std::unique_ptr<ComponentLockProvider> p(
            static_cast<ComponentLockProvider*>(factory_->createInstance(config_.getProperty("sysobj.lock.provider"))));
        p->setConfigurations(config_);
        p->initialize();
        provider_ = p.release();
    }
    return provider_;
}

Initializer* Builder::getInitializer()
{
    if (config_.getProperty("sysobj.initializer") != "enable")
        return nullptr;
    return static_cast<Initializer*>(factory_->createInstance("Initializer"));
}

Specification* Builder::getCompoSpec()
{
    if (!compoSpec_) {
        std::unique_ptr<Specification> s(static_cast<Specification*>(factory_->createInstance("Specification")));
        try {
            s->load(config_.getProperty("sysobj.spec.compo"));
        } catch (const std::exception& e) {
            trace::errorText(0x1010B, e.what());
            throw;
        }
        compoSpec_ = s.release();
    }
    return compoSpec_;
}

Specification* Builder::getActionSpec()
{
    if (!actionSpec_) {
        std::unique_ptr<Specification> s(static_cast<Specification*>(factory_->createInstance("Specification")));
        const std::string path = config_.getProperty("sysobj.spec.action");
        if (!path.empty()) {
            try {
                s->load(path);
            } catch (const std::exception& e) {
                trace::errorText(0x1010C, e.what());
                throw;
            }
            // A list named but without an action section ("TYPE::ACTION" or
            // "::ACTION"; empty, or nothing of it readable) leaves every
            // unit without its actions: said with its path, the tree is
            // built all the same.
            std::vector<std::string> sections;
            s->getSectionNames(sections);
            if (std::none_of(sections.begin(), sections.end(),
                             [](const std::string& n) { return n.find("::") != std::string::npos; })) {
                const std::string text = sp::platform::rootPath(path) + ": the action list has no action section";
                trace::errorText(0x1010C, text);
                fprintf(stderr, "Builder: %s\n", text.c_str());
            }
        }
        actionSpec_ = s.release();
    }
    return actionSpec_;
}

void Builder::getComponentNames(std::vector<std::string>& out)
{
    Specification* spec = getCompoSpec();
    std::vector<std::string> sections;
    spec->getSectionNames(sections);
    out.insert(out.end(), sections.begin(), sections.end());
    for (const auto& s : sections) {
        std::unique_ptr<Specification::Entries> entries(spec->getEntries(s, "component"));
        if (!entries)
            continue;
        for (;;) {
            std::unique_ptr<Specification::Entry> e(entries->getNextEntry());
            if (!e)
                break;
            if (e->size() < 2)
                continue;
            const std::string name = (*e)[0];
            const long count = strtol((*e)[1].c_str(), nullptr, 10);
            if (!name.empty() && count > 0) {
                bool present = false;
                for (const auto& o : out)
                    present = present || o == name;
                if (!present)
                    out.push_back(name);
            } else {
                trace::debugText(0x10100, name);
            }
        }
    }
}

Action* Builder::getAction(const std::string& section)
{
    std::unique_ptr<Specification::Entries> entries(getActionSpec()->getEntries(section, "action"));
    if (!entries)
        return nullptr;
    std::vector<Action*> made;
    try {
        for (;;) {
            std::unique_ptr<Specification::Entry> e(entries->getNextEntry());
            if (!e)
                break;
            if (e->size() < 1)
                continue;
            const std::string className = (*e)[0];
            Action* a = nullptr;
            try {
                a = static_cast<Action*>(factory_->createInstance(className));
            } catch (...) {
                trace::errorText(0x1010A, className);
                throw;
            }
            made.push_back(a);
            if (e->size() >= 2) {
                std::vector<std::string> attributes;
                for (unsigned i = 1; i < e->size(); ++i)
                    attributes.push_back((*e)[i]);
                try {
                    a->setAttribute(getResolver(), attributes);
                } catch (...) {
                    trace::errorText(0x10110, className);
                    for (const auto& at : attributes)
                        trace::errorText(0x10111, at);
                    throw;
                }
            }
        }
        if (made.empty())
            return nullptr;
        if (made.size() == 1)
            return made[0];
        std::unique_ptr<ActionList> list(static_cast<ActionList*>(static_cast<Action*>(
            factory_->createInstance("ActionList"))));
        list->addAction(made);
        made.clear();
        return list.release();
    } catch (...) {
        trace::errorText(0x10112, section);
        for (Action* a : made)
            delete a;
        throw;
    }
}

Action* Builder::getAction(const std::string& typeName, const std::string& actionName)
{
    const std::string specific = typeName + "::" + actionName;
    auto it = actionCache_.find(specific);
    if (it != actionCache_.end() && it->second)
        return it->second;
    if (Action* a = getAction(specific)) {
        actionCache_[specific] = a;
        return a;
    }
    const std::string generic = "::" + actionName;
    auto g = actionCache_.find(generic);
    if (g != actionCache_.end())
        return g->second;
    Action* a = getAction(generic);
    if (!a)
        actionCache_[generic] = nullptr;
    return a;
}

Resource* Builder::getResource(const std::string& className, const std::string& name)
{
    const std::string key = className + "::" + name;
    auto it = resourceCache_.find(key);
    if (it != resourceCache_.end())
        return it->second;
    Resource* r = static_cast<Resource*>(factory_->createInstance(className));
    if (!r) {
        trace::errorText(0x1010D, className);
        throwSysobj("Builder", "getResource", 1309, "build aborted.");
    }
    try {
        r->initialize(name);
    } catch (...) {
        trace::errorText(0x1010E, name);
        delete r;
        throw;
    }
    resourceCache_[key] = r;
    return r;
}

int Builder::getResourceId(const std::string& name)
{
    ResourceManager& rm = ResourceManager::getInstance();
    int id = rm.getResourceId(name);
    if (id != -1)
        return id;
    Resource* r = getResource(config_.getProperty("sysobj.res.type"), name);
    return rm.addResource(name, r);
}

int Builder::getResourceId()
{
    return getResourceId(config_.getProperty("sysobj.res.name"));
}

Resource* Builder::getResource()
{
    int id = getResourceId();
    Resource* r = ResourceManager::getInstance().getResource(id);
    if (!r)
        throwSysobj("Builder", "getResource", __LINE__, "build aborted.");
    return r;
}

TreeConfig* Builder::getTreeConfig()
{
    if (!treeConfig_) {
        std::unique_ptr<TreeConfig> tc(new TreeConfig());
        const std::string history = config_.getProperty("sysobj.history");
        if (!history.empty())
            tc->assign(history);
        tc->assign(getResource(), new SemRWLock(0));
        treeConfig_ = tc.release();
    }
    return treeConfig_;
}

void Builder::configResource()
{
    const std::string path = config_.getProperty("sysobj.spec.res");
    if (path.empty()) {
        trace::debug(0x1010F, 0, 0);
        return;
    }
    sp::util::config::CppProperties redirections(true);
    redirections.load(sp::platform::rootPath(path));
    std::vector<std::string> keys;
    redirections.getKeys(keys);
    for (const auto& k : keys) {
        const size_t dot = k.rfind('.');
        if (dot == std::string::npos)
            continue;
        const std::string owner = k.substr(0, dot);
        const std::string from = k.substr(dot + 1);
        const std::string to = redirections.getProperty(k);
        ResourceManager::getInstance().addRedirection(owner, getResourceId(from), getResourceId(to));
    }
}

void Builder::loadClass()
{
    trace::debug(0x10101, 0, 0);
    NameResolver* resolver = getResolver();
    ComponentCSVCache cache;
    {
        const std::string spec = config_.getProperty("sysobj.spec.compo");
        FileLocker locker(spec);
        if (config_.getProperty("sysobj.spec.compo.cache").empty()) {
            std::string flat = spec;
            for (char& ch : flat)
                if (ch == '/')
                    ch = '.';
            config_.setProperty("sysobj.spec.compo.cache",
                                "/tmp/cache.of." + flat + ".resolved.by." + demangledName(typeid(*resolver)));
        }
        const std::string cachePath = config_.getProperty("sysobj.spec.compo.cache");
        // The cache lies in a folder every user can write: a file, folder,
        // FIFO or link another user made under its name first is removed
        // and the cache made again (the privileged processes' cache is
        // every process's own).
        std::string note;
        const int cleared = sp::platform::clearForeign(sp::platform::rootPath(cachePath),
                                                       sp::platform::OwnObject{044, true}, &note);
        if (!note.empty())
            trace::errorText(0x90109, note);
        if (cleared < 0) {
            trace::error(0x90106, 0, errno);
            throwSysobj("Builder", "loadClass", __LINE__,
                        "specification cache is unusable: " +
                            (note.empty() ? sp::platform::rootPath(cachePath) + ": " + strerror(errno) : note));
        }
        trace::debug(0x90101, 0, 0);
        if (!changedSince(spec, cachePath) && cache.load(cachePath)) {
            trace::debug(0x90104, 0, 0);
        } else {
            trace::debug(0x90102, 0, 0);
            sp::platform::makeDirs(dirName(sp::platform::rootPath(cachePath)), 01777);
            checkSpecification(getCompoSpec(), spec, config_.getProperty("sysobj.compo.type"));
            ComponentCSVCacheSave(getCompoSpec(), resolver).save(cachePath);
            if (!cache.load(cachePath)) {
                // Reported to the caller: the process decides whether it
                // can go on without the tree.
                trace::error(0x90106, 0, 0);
                throwSysobj("Builder", "loadClass", __LINE__,
                            "specification cache is unusable: " + sp::platform::rootPath(cachePath) + ": " +
                                cache.lastError());
            }
            trace::debug(0x90103, 0, 0);
        }
    }
    try {
        cache.build(getActionSpec(), factory_, this);
        checkNoSelfContainment(resolver, config_.getProperty("sysobj.spec.compo"));
    } catch (...) {
        trace::error(0x10102, 0, 0);
        ComponentClass::deleteAll();
        actionCache_.clear();
        resourceCache_.clear();
        throw;
    }
    const long max = strtol(config_.getProperty("sysobj.compo.max").c_str(), nullptr, 10);
    const int needed = ComponentClass::getMaxComponentCount();
    if (needed > max) {
        trace::error(0x10113, needed, static_cast<int>(max));
        throwSysobj("Builder", "loadClass", 1040, "spec error");
    }
    Component::setMaxCount(static_cast<int>(max));
    configResource();
    Component::setNameResolver(resolver);
    TreeConfig* tc = getTreeConfig();
    Component::setTreeConfig(tc);
    ComponentLockProvider* lp = getLockProvider();
    Component::setLockProvider(lp);
    tc->addListener(lp);
    tc->addListener(&ResourceManager::getInstance());
    SemRWLock::initialize(1);
    // The first entry into the section runs the listeners just added, which
    // look up units: in the tree's order, the process-local lock first.
    tc->writeLock();
    try {
        tc->lock();
        trace::debug(0x10104, 0, 0);
        tc->unlock();
    } catch (...) {
        tc->writeUnlock();
        throw;
    }
    tc->writeUnlock();
}

void Builder::build()
{
    std::string name = config_.getProperty("sysobj.compo.type");
    if (name.empty()) {
        std::vector<std::string> names;
        getComponentNames(names);
        if (names.empty())
            throwSysobj("Builder", "build", 1084, "root compo type is not found.");
        name = names[0];
    }
    build(name);
}

void Builder::build(const std::string& rootTypeName)
{
    trace::debug(0x10105, 0, 0);
    const std::string ver = config_.getProperty("sysobj.compo.ver");
    Resource* res = getResource();

    // 0: build fresh, 1: migrate, 2: join (the stored version is ours).
    auto decide = [&]() {
        char stored[16] = {0};
        const int got = res->read(0, stored, sizeof stored);
        if (got > 0 && !ver.empty()) {
            const std::string storedText(stored, strnlen(stored, sizeof stored));
            const std::string want = ver.size() > sizeof stored ? ver.substr(0, sizeof stored) : ver;
            return storedText == want ? 2 : 1;
        }
        return 0;
    };

    // Locks are taken in the tree's order: a unit lock, then the tree's
    // process-local lock and inter-process section, then the resource. (A
    // process entering the section reads the tree's records under the
    // resource's lock, so holding the resource while waiting for the
    // section would deadlock against it.) A joining process only looks,
    // inside the section; only a process that builds takes the root's
    // write lock, and looks again under it.
    {
        TreeConfig* tc = getTreeConfig();
        tc->writeLock();
        int outcome = 0;
        try {
            tc->lock();
            try {
                ResourceLock resLock(res);
                outcome = decide();
            } catch (...) {
                tc->unlock();
                throw;
            }
            tc->unlock();
        } catch (...) {
            tc->writeUnlock();
            throw;
        }
        tc->writeUnlock();
        if (outcome == 2) {
            trace::debug(0x10114, 0, 0);
            return;
        }
    }

    Component* root = Component::getRoot();
    Component::WriteLock rootLock(root);
    ResourceLock resLock(res);
    const int outcome = decide();
    if (outcome == 2) {
        trace::debug(0x10114, 0, 0);  // another process built it meanwhile
        return;
    }
    const bool migrate = outcome == 1;
    if (!migrate) {
        trace::debugText(0x10106, ver.empty() ? "non" : ver);
        trace::debugText(0x10107, rootTypeName);
        root->setType(getResolver()->getComponentType(rootTypeName));
        trace::debugText(0x10108, rootTypeName);
        // A fresh tree holds only the units its classes own. The root's
        // start-up action of the action list ("INIT": adding units and sharing
        // them with further parents) wires the rest, once, by the process that
        // builds; joining processes see the result.
        root->doAction(getResolver()->getActionId("INIT"));
        trace::debugText(0x10115, rootTypeName);
    }
    ManagerLock managerLock;
    std::unique_ptr<Initializer> init(getInitializer());
    if (init)
        init->run(migrate);
    char record[16] = {0};
    memcpy(record, ver.data(), ver.size() < sizeof record ? ver.size() : sizeof record);
    res->write(0, record, sizeof record);
    trace::debug(0x10109, 0, 0);
}

// ---------------------------------------------------------------------------
// Initializer

Initializer::Initializer() : AbstractVisitor(true), modify_(false), current_(nullptr), buffer_(65536, 0) {}

Initializer::~Initializer() = default;

void Initializer::run(bool modify)
{
    modify_ = modify;
    Component* root = Component::getRoot();
    if (root)
        root->accept(this);
}

bool Initializer::doBottomUp(Component* c)
{
    current_ = c;
    if (modify_)
        modifyProperties(c);
    else
        initProperties(c);
    return true;
}

void Initializer::initProperties(Component* c)
{
    std::vector<int> keys;
    c->getPropertyKeys(keys);
    for (int k : keys) {
        const unsigned size = c->getPropertySize(k);
        if (buffer_.size() < size)
            buffer_.resize(size, 0);
        std::fill(buffer_.begin(), buffer_.begin() + long(size), 0);
        c->setProperty(k, buffer_.data(), size);
    }
}

bool Initializer::modifyProperty(int, int, unsigned size, std::vector<unsigned char>& data)
{
    if (data.size() == size)
        return false;
    data.resize(size, 0);
    return true;
}

void Initializer::modifyProperties(Component* c)
{
    ComponentClass* cls = ComponentClass::get(c->getType());
    if (!cls || !cls->getPropertyLocator())
        return;
    PropertyLocator* locator = cls->getPropertyLocator();
    std::vector<int> keys;
    locator->getPropertyKeys(keys);
    std::vector<unsigned char> raw(65536);
    for (int k : keys) {
        PropertyAccessor& acc = locator->getAccessor(k);
        int n = acc.readRaw(c->getComponentId(), raw.data(), static_cast<unsigned>(raw.size()));
        if (n < 0)
            n = 0;
        std::vector<unsigned char> stored(raw.begin(), raw.begin() + n);
        if (modifyProperty(c->getType(), k, acc.getSize(), stored)) {
            // Writing at offset 0 keeps a longer record's tail: a value that
            // got shorter replaces the record.
            if (stored.size() < size_t(n))
                acc.clear(c->getComponentId());
            acc.write(c->getComponentId(), 0, stored.data(), static_cast<unsigned>(stored.size()));
        }
    }
}

} // namespace sp::sysobj
