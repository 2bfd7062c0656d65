/*
 * Converts a position in the component tree between text, binary records and live component
 * handles. Every form passes through one list of (type, number) levels, root first: the parsers
 * fill it, the printers and writers walk it, and resolution follows it down from the process's
 * root component. Type names exist only in the text form and depend on the name resolver, while
 * the binary forms carry bare type numbers. The parsers build a separate work list and swap it in
 * at the end, dropping the cached handle, because that handle belonged to the former levels.
 */
#include "objtree/TreePath.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <istream>
#include <limits>
#include <ostream>

#include "objtree/Component.h"
#include "objtree/NameResolver.h"
#include "objtree/SysobjException.h"
#include "objtree/TreeTrace.h"

namespace sp::sysobj {

// Shared by the parser and the printer, so changing either character changes both directions for
// the whole process.
char TreePath::delimita = '/';
char TreePath::binder = '#';

namespace {

// Without a resolver each name maps to type 0, and parsing still succeeds.
int typeOfName(const std::string& name)
{
    NameResolver* r = Component::getNameResolver();
    return r ? r->getComponentType(name) : 0;
}

// Without a resolver the name is empty, so a level with number 3 prints as "/#3".
std::string nameOfType(int type)
{
    NameResolver* r = Component::getNameResolver();
    return r ? r->getComponentName(type) : std::string();
}

// Copies byte by byte because the source may be unaligned; the byte order stays the host's.
int32_t loadI32(const unsigned char* p)
{
    int32_t v;
    memcpy(&v, p, sizeof v);
    return v;
}

void storeI32(unsigned char* p, int32_t v)
{
    memcpy(p, &v, sizeof v);
}

} // namespace

TreePath::TreePath() : component_(nullptr) {}

TreePath::TreePath(const std::string& text) : component_(nullptr)
{
    fromString(text);
}

TreePath::~TreePath() = default;

// Each round consumes one level. In "/SYSTEM#0/NODE#3" the first has d=0, b=7, numEnd=9 and yields
// SYSTEM with 0; the second starts at 9 and ends at 16, the text's size. Text with no delimiter at
// all gives an empty path without a trace.
void TreePath::fromString(const std::string& text)
{
    std::vector<std::pair<int, int>> work;
    size_t pos = 0;
    for (;;) {
        size_t d = text.find(delimita, pos);
        if (d == std::string::npos)
            break;
        size_t b = text.find(binder, d + 1);
        if (b == std::string::npos) {
            trace::error(0x20401, 0, 0);
            trace::errorText(0x20402, text);
            work.clear();
            break;
        }
        size_t numStart = b + 1;
        size_t numEnd = text.find_first_not_of("0123456789", numStart);
        if (numEnd == std::string::npos)
            numEnd = text.size();
        pos = numEnd;
        const std::string name = text.substr(d + 1, b - d - 1);
        const std::string digits = text.substr(numStart, numEnd - numStart);
        // The unit number is a plain decimal in range, followed by the next
        // level, the end, or the next path of a joined list: "/NODE#",
        // "/NODE#-1", "/NODE##0" and "/NODE#0x1" name no unit, and must not
        // pass for NODE#0.
        long number = 0;
        // Ten digits are enough for the largest int, 2147483647; longer runs are refused even when
        // they are only leading zeros.
        bool plain = !digits.empty() && digits.size() <= 10;
        if (plain) {
            // strtol sets errno on overflow but does not reset it, so an old ERANGE would
            // otherwise reject a good number.
            errno = 0;
            number = strtol(digits.c_str(), nullptr, 10);
            plain = errno != ERANGE && number <= std::numeric_limits<int>::max();
        }
        const bool ends = numEnd == text.size() || text[numEnd] == delimita ||
                          (text[numEnd] == ',' && numEnd + 1 < text.size() && text[numEnd + 1] == delimita);
        if (!plain || !ends) {
            trace::error(0x20401, 0, 0);
            trace::errorText(0x20402, text);
            work.clear();
            break;
        }
        work.emplace_back(typeOfName(name), static_cast<int>(number));
    }
    // After an error work is empty, so the former levels are discarded too instead of surviving a
    // failed parse.
    levels_.swap(work);
    component_ = nullptr;
}

std::string TreePath::toString() const
{
    std::string out;
    for (const auto& l : levels_) {
        out += delimita;
        out += nameOfType(l.first);
        out += binder;
        out += std::to_string(l.second);
    }
    return out;
}

void TreePath::add(int type, int number)
{
    levels_.emplace_back(type, number);
}

// The null check comes before any change, so a refused call leaves the path as it was.
void TreePath::add(Component* component)
{
    if (!component) {
        trace::error(0x20400, 0, 0);
        throwSysobj("TreePath", "add", 51, "TreePath::add");
    }
    levels_.emplace_back(component->getType(), component->getNo());
    component_ = component;
}

void TreePath::clear()
{
    levels_.clear();
    component_ = nullptr;
}

// A negative index passed by a caller wraps to a huge unsigned value and is caught by the same
// check. The fallback here is 0, whereas getNumberAt falls back to -1, since 0 is a valid unit
// number.
int TreePath::getTypeAt(unsigned index) const
{
    if (index >= levels_.size()) {
        trace::error(0x20407, static_cast<int>(index), 0);
        return 0;
    }
    return levels_[index].first;
}

int TreePath::getNumberAt(unsigned index) const
{
    if (index >= levels_.size()) {
        trace::error(0x20408, static_cast<int>(index), 0);
        return -1;
    }
    return levels_[index].second;
}

// An empty path succeeds and appends nothing. On failure part-way, the handles resolved so far
// stay in the list, so callers must look at the result before using it.
bool TreePath::getComponentList(std::vector<Component*>& list) const
{
    if (levels_.empty())
        return true;
    Component* cur = Component::getRoot();
    const int rootType = cur ? cur->getType() : 0;
    const int rootNo = cur ? cur->getNo() : -1;
    // Level 0 has no parent to look it up in, so it has to match the root's own type and number.
    if (!cur || rootType != levels_[0].first || rootNo != levels_[0].second) {
        trace::error8(0x20405, levels_[0].first, levels_[0].second, rootType, rootNo);
        return false;
    }
    list.push_back(cur);
    for (size_t i = 1; i < levels_.size(); ++i) {
        Component* next = cur->getComponent(levels_[i].first, levels_[i].second);
        if (!next) {
            trace::error8(0x20406, levels_[i].first, levels_[i].second, cur->getComponentId());
            return false;
        }
        list.push_back(next);
        cur = next;
    }
    return true;
}

Component* TreePath::getComponent()
{
    if (component_)
        return component_;
    std::vector<Component*> list;
    // The emptiness test is needed because an empty path also resolves successfully. A failure is
    // not cached, so the next call tries again.
    if (getComponentList(list) && !list.empty())
        component_ = list.back();
    return component_;
}

std::ostream& TreePath::write(std::ostream& out)
{
    unsigned char word[4];
    uint32_t count = static_cast<uint32_t>(levels_.size());
    memcpy(word, &count, 4);
    out.write(reinterpret_cast<const char*>(word), 4);
    for (const auto& l : levels_) {
        storeI32(word, l.first);
        out.write(reinterpret_cast<const char*>(word), 4);
        storeI32(word, l.second);
        out.write(reinterpret_cast<const char*>(word), 4);
    }
    return out;
}

// A missing, short or negative count gives an empty path.
std::istream& TreePath::read(std::istream& in)
{
    std::vector<std::pair<int, int>> work;
    unsigned char word[4] = {0, 0, 0, 0};
    in.read(reinterpret_cast<char*>(word), 4);
    int32_t count = in.gcount() == 4 ? loadI32(word) : 0;
    for (int32_t i = 0; i < count; ++i) {
        // The -1 defaults turn a truncated stream into an invalid level, which ends the loop even
        // when the count is huge.
        int32_t type = -1;
        int32_t number = -1;
        if (in.read(reinterpret_cast<char*>(word), 4) && in.gcount() == 4)
            type = loadI32(word);
        if (in.read(reinterpret_cast<char*>(word), 4) && in.gcount() == 4)
            number = loadI32(word);
        if (type < 0 || number < 0) {
            trace::error(0x20409, type, number);
            work.clear();
            break;
        }
        work.emplace_back(type, number);
    }
    levels_.swap(work);
    component_ = nullptr;
    return in;
}

// Returns the bytes written, or 0 with the buffer untouched when it is too small; two levels need
// 4 + 2 * 8 = 20 bytes.
unsigned TreePath::write(void* buffer, unsigned size) const
{
    const unsigned need = binarySize();
    if (!buffer || size < need)
        return 0;
    unsigned char* p = static_cast<unsigned char*>(buffer);
    uint32_t count = static_cast<uint32_t>(levels_.size());
    memcpy(p, &count, 4);
    p += 4;
    for (const auto& l : levels_) {
        storeI32(p, l.first);
        storeI32(p + 4, l.second);
        p += 8;
    }
    return need;
}

// Returns the bytes consumed, or -1. A refused size or count leaves the current levels alone, but
// a negative type or number empties the path.
int TreePath::read(const void* buffer, unsigned size)
{
    if (!buffer || size < 5)
        return -1;
    const unsigned char* p = static_cast<const unsigned char*>(buffer);
    const int32_t count = loadI32(p);
    if (count < 0)
        return -1;
    // 64-bit arithmetic: a huge count cannot wrap the check.
    const uint64_t need = 4u + 8u * static_cast<uint64_t>(count);
    // Checked before the reserve and the loop, so the count can neither cause an allocation out of
    // proportion to the buffer nor a read past its end.
    if (need > size)
        return -1;
    std::vector<std::pair<int, int>> work;
    work.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        // Level i starts at 4 + 8 * i: for i = 2 the type is at offset 20 and the number at 24.
        int32_t type = loadI32(p + 4 + 8 * size_t(i));
        int32_t number = loadI32(p + 8 + 8 * size_t(i));
        if (type < 0 || number < 0) {
            trace::error(0x2040a, type, number);
            levels_.clear();
            component_ = nullptr;
            return -1;
        }
        work.emplace_back(type, number);
    }
    levels_.swap(work);
    component_ = nullptr;
    return static_cast<int>(need);
}

} // namespace sp::sysobj
