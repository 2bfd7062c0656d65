#include "objtree/ComponentCSVCache.h"
#include "platform/FdIo.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include "objtree/Action.h"
#include "objtree/Builder.h"
#include "objtree/ComponentClass.h"
#include "objtree/Factory.h"
#include "objtree/NameResolver.h"
#include "objtree/PropertyLocator.h"
#include "objtree/Specification.h"
#include "objtree/TreeTrace.h"
#include "platform/RootPath.h"

namespace sp::sysobj {

namespace {

// All rows of one entry (deleted with the holder).
std::vector<std::vector<std::string>> entryRows(Specification* spec, const std::string& section,
                                                const std::string& key)
{
    std::vector<std::vector<std::string>> rows;
    std::unique_ptr<Specification::Entries> entries(spec->getEntries(section, key));
    if (!entries)
        return rows;
    for (;;) {
        std::unique_ptr<Specification::Entry> e(entries->getNextEntry());
        if (!e)
            break;
        std::vector<std::string> values;
        for (unsigned i = 0; i < e->size(); ++i)
            values.push_back((*e)[i]);
        rows.push_back(std::move(values));
    }
    return rows;
}

int decimal(const std::string& s)
{
    return static_cast<int>(strtol(s.c_str(), nullptr, 10));
}

using sp::platform::writeAll;

} // namespace

// ---------------------------------------------------------------------------
// writing

uint32_t ComponentCSVCacheSave::getNameId(const std::string& name)
{
    auto it = std::find(strings_.begin(), strings_.end(), name);
    if (it != strings_.end())
        return static_cast<uint32_t>(it - strings_.begin());
    strings_.push_back(name);
    return static_cast<uint32_t>(strings_.size() - 1);
}

void ComponentCSVCacheSave::getComponentNames(std::vector<std::string>& names)
{
    std::vector<std::string> sections;
    spec_->getSectionNames(sections);
    for (const auto& s : sections)
        if (std::find(names.begin(), names.end(), s) == names.end())
            names.push_back(s);
    for (const auto& s : sections) {
        for (const auto& row : entryRows(spec_, s, "component")) {
            if (row.size() < 2)
                continue;
            const std::string& name = row[0];
            if (name.empty() || decimal(row[1]) <= 0) {
                trace::debugText(0x60000, name);
                continue;
            }
            if (std::find(names.begin(), names.end(), name) == names.end())
                names.push_back(name);
        }
    }
}

void ComponentCSVCacheSave::buildClass(const std::string& name, compo_spec_t& record)
{
    record.nameId = getNameId(name);
    record.type = resolver_->getComponentType(name);
}

void ComponentCSVCacheSave::buildProperties(const std::string& name, std::vector<property_spec_t>& records)
{
    for (const auto& row : entryRows(spec_, name, "property")) {
        if (row.size() < 3)
            continue;
        property_spec_t r{};
        r.nameId = getNameId(row[0]);
        r.key = resolver_->getPropertyKey(row[1]);
        r.size = static_cast<uint32_t>(strtol(row[2].c_str(), nullptr, 10));
        records.push_back(r);
    }
}

void ComponentCSVCacheSave::buildComposition(const std::string& name, std::vector<subcompo_spec_t>& records)
{
    for (const auto& row : entryRows(spec_, name, "component")) {
        if (row.size() < 2)
            continue;
        subcompo_spec_t r{};
        r.nameId = getNameId(row[0]);
        r.type = resolver_->getComponentType(row[0]);
        r.count = decimal(row[1]);
        records.push_back(r);
    }
}

void ComponentCSVCacheSave::buildAction(const std::string& name, std::vector<action_spec_t>& records)
{
    for (const auto& row : entryRows(spec_, name, "action")) {
        if (row.empty())
            continue;
        action_spec_t r{};
        r.nameId = getNameId(row[0]);
        r.id = resolver_->getActionId(row[0]);
        records.push_back(r);
    }
}

void ComponentCSVCacheSave::buildFeature(const std::string& name, std::vector<feature_spec_t>& records)
{
    for (const auto& row : entryRows(spec_, name, "feature")) {
        for (const auto& v : row) {
            feature_spec_t r{};
            r.nameId = getNameId(v);
            r.type = resolver_->getComponentType(v);
            records.push_back(r);
        }
    }
}

bool ComponentCSVCacheSave::save(const std::string& path)
{
    if (!spec_ || !resolver_)
        return false;
    std::string bytes;
    try {
        strings_.clear();
        auto put = [&bytes](const void* p, size_t n) { bytes.append(static_cast<const char*>(p), n); };
        file_header_t h{CACHE_MAGIC, CACHE_VERSION};
        put(&h, sizeof h);
        std::vector<std::string> names;
        getComponentNames(names);
        if (std::find(names.begin(), names.end(), "NullComponent") == names.end())
            names.push_back("NullComponent");
        for (const auto& n : names) {
            compo_spec_t c{};
            std::vector<property_spec_t> props;
            std::vector<subcompo_spec_t> subs;
            std::vector<action_spec_t> acts;
            std::vector<feature_spec_t> feats;
            buildClass(n, c);
            buildProperties(n, props);
            buildComposition(n, subs);
            buildAction(n, acts);
            buildFeature(n, feats);
            if (props.size() > 0xffff || subs.size() > 0xffff || acts.size() > 0xffff || feats.size() > 0xffff)
                return false;
            c.propertyCount = static_cast<uint16_t>(props.size());
            c.componentCount = static_cast<uint16_t>(subs.size());
            c.actionCount = static_cast<uint16_t>(acts.size());
            c.featureCount = static_cast<uint16_t>(feats.size());
            put(&c, sizeof c);
            put(props.data(), props.size() * sizeof(property_spec_t));
            put(subs.data(), subs.size() * sizeof(subcompo_spec_t));
            put(acts.data(), acts.size() * sizeof(action_spec_t));
            put(feats.data(), feats.size() * sizeof(feature_spec_t));
        }
        compo_spec_t end{};
        end.nameId = CACHE_END;
        put(&end, sizeof end);
        uint32_t n = static_cast<uint32_t>(strings_.size());
        put(&n, 4);
        uint32_t off = 0;
        for (const auto& s : strings_) {
            put(&off, 4);
            off += static_cast<uint32_t>(s.size() + 1);
        }
        for (const auto& s : strings_)
            put(s.c_str(), s.size() + 1);
    } catch (...) {
        return false;
    }

    // A fresh file beside the target, created exclusively without following
    // links, then renamed over the target (rename replaces a link itself,
    // never what it points at).
    const std::string real = sp::platform::rootPath(path);
    // Its name not to be guessed: the folder may be one every user can
    // write, where a name taken first would stop the save.
    unsigned char r[8];
    if (::getrandom(r, sizeof r, 0) != static_cast<ssize_t>(sizeof r))
        return false;
    char suffix[48];
    snprintf(suffix, sizeof suffix, ".new.%d.%02x%02x%02x%02x%02x%02x%02x%02x", static_cast<int>(::getpid()), r[0],
             r[1], r[2], r[3], r[4], r[5], r[6], r[7]);
    const std::string tmp = real + suffix;
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool ok = writeAll(fd, bytes.data(), bytes.size()) && ::fchmod(fd, 0644) == 0;
    ok = ::close(fd) == 0 && ok;
    if (ok)
        ok = ::rename(tmp.c_str(), real.c_str()) == 0;
    if (!ok)
        ::unlink(tmp.c_str());
    return ok;
}

// ---------------------------------------------------------------------------
// reading

ComponentCSVCache::ComponentCSVCache()
    : offsets_(nullptr), stringCount_(0), map_(nullptr), mapLength_(0), strings_(nullptr), stringBytes_(0)
{
}

ComponentCSVCache::~ComponentCSVCache()
{
    unmap();
}

void ComponentCSVCache::unmap()
{
    for (ComponentSpec* s : specs_)
        delete s;
    specs_.clear();
    if (map_)
        ::munmap(map_, mapLength_);
    map_ = nullptr;
    mapLength_ = 0;
    offsets_ = nullptr;
    strings_ = nullptr;
    stringBytes_ = 0;
    stringCount_ = 0;
}

bool ComponentCSVCache::load(const std::string& path)
{
    unmap();
    lastError_.clear();
    const std::string real = sp::platform::rootPath(path);
    // Never waiting on a FIFO in the file's place (refused below).
    int fd = ::open(real.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        trace::debug(0x90107, errno, 0);
        lastError_ = "cannot open";
        return false;
    }
    struct stat st{};
    bool safe = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_uid == ::geteuid() || st.st_uid == 0) &&
                (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
    if (!safe) {
        // Someone else's file, or one that others may change: not trusted.
        ::close(fd);
        trace::debug(0x90108, EPERM, 0);
        lastError_ = "unsafe file";
        return false;
    }
    if (st.st_size <= 0 || static_cast<unsigned long long>(st.st_size) > 0x40000000ull) {
        ::close(fd);
        trace::debug(0x90108, EINVAL, 0);
        lastError_ = "bad size";
        return false;
    }
    void* p = ::mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
    int err = errno;
    ::close(fd);
    if (p == MAP_FAILED) {
        trace::debug(0x90108, err, 0);
        lastError_ = "cannot map";
        return false;
    }
    map_ = p;
    mapLength_ = size_t(st.st_size);

    try {
        const unsigned char* cursor = static_cast<const unsigned char*>(map_);
        const unsigned char* end = cursor + mapLength_;
        const file_header_t* h = nullptr;
        forward_pointer(cursor, end, h, 1);
        if (h->magic != CACHE_MAGIC)
            throwSysobj("Builder", "load", 313, "invalid magic");
        if (h->version != CACHE_VERSION)
            throwSysobj("Builder", "load", 317, "different version");
        const compo_spec_t* c = nullptr;
        forward_pointer(cursor, end, c, 1);
        while (c->nameId != CACHE_END) {
            auto s = std::make_unique<ComponentSpec>();
            s->component = c;
            forward_pointer(cursor, end, s->properties, c->propertyCount);
            s->propertyCount = c->propertyCount;
            forward_pointer(cursor, end, s->components, c->componentCount);
            s->componentCount = c->componentCount;
            forward_pointer(cursor, end, s->actions, c->actionCount);
            s->actionCount = c->actionCount;
            forward_pointer(cursor, end, s->features, c->featureCount);
            s->featureCount = c->featureCount;
            specs_.push_back(s.release());
            forward_pointer(cursor, end, c, 1);
        }
        const uint32_t* count = nullptr;
        forward_pointer(cursor, end, count, 1);
        forward_pointer(cursor, end, offsets_, *count);
        if (*count > 0x7fffffffu)
            throwSysobj("Builder", "load", __LINE__, "out of range");
        stringCount_ = static_cast<int>(*count);
        strings_ = reinterpret_cast<const char*>(cursor);
        stringBytes_ = static_cast<size_t>(end - cursor);
        // Every string must lie inside the file and end in its NUL.
        for (int i = 0; i < stringCount_; ++i) {
            if (offsets_[i] >= stringBytes_ || !memchr(strings_ + offsets_[i], 0, stringBytes_ - offsets_[i]))
                throwSysobj("Builder", "load", __LINE__, "out of range");
        }
        // Every name id a record carries must name a string.
        auto idOk = [this](uint32_t id) { return id < uint32_t(stringCount_); };
        for (const ComponentSpec* s : specs_) {
            bool ok = idOk(s->component->nameId);
            for (int i = 0; ok && i < s->propertyCount; ++i)
                ok = idOk(s->properties[i].nameId);
            for (int i = 0; ok && i < s->componentCount; ++i)
                ok = idOk(s->components[i].nameId);
            for (int i = 0; ok && i < s->actionCount; ++i)
                ok = idOk(s->actions[i].nameId);
            for (int i = 0; ok && i < s->featureCount; ++i)
                ok = idOk(s->features[i].nameId);
            if (!ok)
                throwSysobj("Builder", "load", __LINE__, "out of range");
        }
    } catch (const SysobjException& e) {
        char text[256];
        snprintf(text, sizeof text, "[%5d.%5d] ComponentCSVCache::load() error. %s.", trace::pid(), trace::tid(),
                 e.what());
        trace::debugText(0x90109, text);
        lastError_ = e.what();
        unmap();
        return false;
    }
    return true;
}

std::string ComponentCSVCache::string(uint32_t id) const
{
    if (!strings_ || id >= uint32_t(stringCount_)) {
        trace::error(0x9010A, static_cast<int>(id), 0);
        throwSysobj("Builder", "operator[]", 62, "out of range");
    }
    return std::string(strings_ + offsets_[id]);
}

void ComponentCSVCache::buildClass(ComponentSpec* s, Factory* factory, Builder* builder, bool withActions)
{
    ComponentClass::add(new ComponentClass(s->component->type));
    ComponentClass* cls = ComponentClass::get();
    const std::string className = string(s->component->nameId);

    std::unique_ptr<PropertyLocator> locator(static_cast<PropertyLocator*>(factory->createInstance("PropertyLocator")));
    for (int i = 0; i < s->propertyCount; ++i) {
        const property_spec_t& p = s->properties[i];
        const int nameId = static_cast<int>(p.nameId);
        auto it = resourceIds_.find(nameId);
        int rid;
        if (it != resourceIds_.end()) {
            rid = it->second;
        } else {
            rid = builder->getResourceId(string(p.nameId));
            resourceIds_[nameId] = rid;
        }
        locator->addProperty(rid, p.key, p.size);
    }
    cls->setPropertyLocator(locator.release());

    for (int i = 0; i < s->componentCount; ++i) {
        const subcompo_spec_t& c = s->components[i];
        cls->addComponentCount(c.type, static_cast<int>(static_cast<uint32_t>(c.count) & 0xffffu));
    }
    if (withActions) {
        for (int i = 0; i < s->actionCount; ++i) {
            const action_spec_t& a = s->actions[i];
            Action* action = builder->getAction(className, string(a.nameId));
            if (action)
                cls->addAction(a.id, action);
        }
    }
    for (int i = 0; i < s->featureCount; ++i)
        cls->addFeature(s->features[i].type);
}

bool ComponentCSVCache::build(Specification* actionSpec, Factory* factory, Builder* builder)
{
    trace::debug(0x80000, 0, 0);
    bool withActions = true;
    if (::getenv("PERFORMANCE_1S") && actionSpec)
        withActions = !actionSpec->empty();
    for (ComponentSpec* s : specs_)
        buildClass(s, factory, builder, withActions);
    trace::debug(0x80007, 0, 0);
    return true;
}

} // namespace sp::sysobj
