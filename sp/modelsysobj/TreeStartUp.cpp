/*
 * Brings up the component tree in a fixed order: databases are registered, the builder loads its
 * configuration and builds, and setup defaults come last because they need the units to exist.
 * Default rows are first parsed and grouped by unit and property, so that a property gets all its
 * fields in a single write. That matters because a property with stored data is skipped from then
 * on.
 */
#include "modelsysobj/TreeStartUp.h"

#include "modelsysobj/ModelTypes.h"
#include "objtree/Builder.h"
#include "objtree/Component.h"
#include "objtree/ComponentClass.h"
#include "objtree/PropertyLocator.h"
#include "objtree/Factory.h"
#include "objtree/Resource.h"
#include "objtree/ResourceManager.h"
#include "objtree/TreePath.h"
#include "objtree/TreeTrace.h"
#include "platform/RootPath.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <vector>

namespace sp::model {

namespace {

// One accepted row. installSetupDefaults has already checked that width is 1, 2, 4 or 8 and that
// value fits it; the offset is checked against the property's size only in applyDefaults.
struct SetupField {
    std::string where;   // file:line, for messages
    unsigned long offset;
    unsigned width;
    unsigned long long value;
};

bool parseNumber(const std::string& s, unsigned long long& v)
{
    // strtoull accepts a sign and would turn -1 into the largest value, so a leading sign is
    // refused first.
    if (s.empty() || s[0] == '-' || s[0] == '+')
        return false;
    char* end = nullptr;
    errno = 0;
    // Base 0 lets the prefix choose the base: 0x10 is 16, but 010 is octal and gives 8.
    v = strtoull(s.c_str(), &end, 0);
    return errno == 0 && end && *end == '\0';
}

int propertyKey(const std::string& name)
{
    for (const NamedValue* k = kPropertyKeys; k->name; ++k) {
        if (name == k->name)
            return k->value;
    }
    // The table's keys are all positive, so -1 cannot be mistaken for one.
    return -1;
}

void setupError(const std::string& text)
{
    sp::sysobj::trace::errorText(0x7f0003, text);
}

// One unit's property: written with its defaults when it was never written.
void applyDefaults(const std::string& unit, int key, const std::vector<SetupField>& fields)
{
    sp::sysobj::Component* c = nullptr;
    try {
        c = sp::sysobj::TreePath(unit).getComponent();
    } catch (...) {
        c = nullptr;
    }
    if (!c) {
        // fields is never empty, since its map entry is made when the first row is pushed.
        setupError(fields.front().where + ": no unit " + unit);
        return;
    }
    const unsigned size = c->getPropertySize(key);
    sp::sysobj::ComponentClass* cls = sp::sysobj::ComponentClass::get(c->getType());
    if (size == 0 || !cls || !cls->getPropertyLocator()) {
        setupError(fields.front().where + ": " + unit + " has no such property");
        return;
    }
    // The stored bytes as they are (a read through the unit fills a
    // property never written with zeros): any byte stored keeps the data.
    // Looked at first without the unit's lock, which waits for every lock
    // held below the unit: a process joining a running tree goes on.
    sp::sysobj::PropertyAccessor& stored = cls->getPropertyLocator()->getAccessor(key);
    std::vector<unsigned char> data(size, 0);
    if (stored.readRaw(c->getComponentId(), data.data(), size) > 0)
        return;
    // Held until the function returns, so the second look and the write below form one step for
    // others that take this lock.
    sp::sysobj::Component::WriteLock lock(c);
    if (stored.readRaw(c->getComponentId(), data.data(), size) > 0)
        return;   // another process was first
    std::fill(data.begin(), data.end(), 0);
    bool any = false;
    for (const SetupField& f : fields) {
        // Comparing with size - offset avoids overflow, and the first test keeps that subtraction
        // from wrapping. With size 16, width 4 passes at offset 12 but fails at 14, where 2 bytes
        // are left.
        if (f.offset > size || f.width > size - f.offset) {
            setupError(f.where + ": field past the property's " + std::to_string(size) + " bytes");
            continue;
        }
        // Host byte order, as the setup structures hold their numbers.
        if (f.width == 1) {
            data[f.offset] = static_cast<unsigned char>(f.value);
        } else if (f.width == 2) {
            const uint16_t v = static_cast<uint16_t>(f.value);
            // memcpy because a row may name an offset that is not aligned for the type.
            memcpy(&data[f.offset], &v, 2);
        } else if (f.width == 4) {
            const uint32_t v = static_cast<uint32_t>(f.value);
            memcpy(&data[f.offset], &v, 4);
        } else {
            const uint64_t v = f.value;
            memcpy(&data[f.offset], &v, 8);
        }
        any = true;
    }
    // When every row was refused nothing is stored, so the property still counts as never written
    // at the next start.
    if (any)
        c->setProperty(key, data.data(), size);
}

} // namespace

void installSetupDefaults(const std::string& file)
{
    const std::string path = sp::platform::rootPath(file);
    std::ifstream in(path);
    if (!in)
        return;   // none installed: setup data starts as zeros
    // Rows of one property keep their file order, so where two overlap the later one wins.
    std::map<std::pair<std::string, int>, std::vector<SetupField>> props;
    std::string line;
    // n also counts blank and comment lines, so messages give the line number an editor shows.
    for (unsigned n = 1; std::getline(in, line); ++n) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        const std::string where = path + ":" + std::to_string(n);
        std::vector<std::string> cols;
        std::stringstream ss(line);
        for (std::string col; std::getline(ss, col, ',');)
            cols.push_back(col);
        unsigned long long offset = 0, width = 0, value = 0;
        const int key = cols.size() >= 5 ? propertyKey(cols[1]) : -1;
        // The column counts are tested first, so the later tests never index past cols. A value
        // must fit its width: for width 1, 255 passes, while 256 >> 8 leaves 1 and is refused.
        // Width 8 skips that test, as shifting a 64-bit value by 64 is undefined.
        if (cols.size() < 5 || cols.size() > 6 || cols[0].empty() || cols[0][0] != '/' || key < 0 ||
            !parseNumber(cols[2], offset) || !parseNumber(cols[3], width) || !parseNumber(cols[4], value) ||
            (width != 1 && width != 2 && width != 4 && width != 8) ||
            (width < 8 && value >> (8 * width) != 0) || offset > 0xFFFFFFFFull) {
            setupError(where + ": not a setup default (unit path,property,byte offset,width 1/2/4/8,value[,field])");
            continue;
        }
        props[{cols[0], key}].push_back({where, static_cast<unsigned long>(offset), static_cast<unsigned>(width), value});
    }
    for (const auto& p : props)
        applyDefaults(p.first.first, p.first.second, p.second);
}

void registerDatabases(sp::sysobj::Factory& factory)
{
    sp::sysobj::ResourceManager& rm = sp::sysobj::ResourceManager::getInstance();
    for (const char* db : {"SETUP", "FRU"}) {
        if (rm.getResourceId(db) != -1)
            continue;
        // createInstance returns void*, so this cast must name the same base the factory converted
        // from.
        std::unique_ptr<sp::sysobj::Resource> r(
            static_cast<sp::sysobj::Resource*>(factory.createInstance("BMCRelationalDB")));
        r->initialize(db);
        // Until this release the unique_ptr frees the database if initialize throws.
        rm.addResource(db, r.release());
    }
}

void startTree(sp::sysobj::Factory& factory)
{
    registerDatabases(factory);
    sp::sysobj::Builder builder;
    builder.setFactory(&factory);
    builder.load("/sp/etc/sysobj.prop", "/sp/etc/action_sysobj_init.csv");
    builder.build();
    installSetupDefaults("/sp/etc/setup_default.csv");
}

} // namespace sp::model
