// NetFn 0x38: the node firmware's OEM commands. A table under the root binds
// each command number to the name of its entry and to how the request bytes
// become the entry's arguments; the entry itself is found by that name among
// the symbols of the loaded libraries. A command without a table line or
// whose entry is not loaded is answered 0xC1 (invalid command).
//
// One command a line: number entry [argument]... with, after the completion
// code pointer every entry takes first, at most 7 arguments:
//   u8     the next request byte
//   opt8   the next request byte, 0 when the request has no more
//   u32    the next four request bytes, least significant first
//   node   the requesting node's number (BMC instance - 1)
//   out8   a byte the entry writes, appended to the answer
//   out32  a 32-bit word the entry writes (unsigned int*), appended least
//          significant first
//   out4   four bytes the entry writes (unsigned char*), appended in order
// Each entry is called through a function type of its own argument shape
// (u8, opt8 and node are unsigned char, u32 unsigned int, out8 and out4
// unsigned char*, out32 unsigned int*); the table accepts the shapes of
// the node firmware's commands and refuses the others.
// A request shorter than its u8 and u32 arguments gets 0xC7; bytes after
// them are left to the entry's own reading. An answer other than 0 carries
// no data.

#include "ipmistack/DummyIpmi.h"
#include "ipmistack/Internal.h"
#include "ipmistack/IpmiStack.h"
#include "platform/RootPath.h"

#include <dlfcn.h>
#include <stdint.h>

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace ipmistack {

namespace {

enum class Arg { U8, Opt8, U32, Node, Out8, Out32, Out4 };

// The C types the arguments are passed as.
enum class CType { UChar, UInt, PUChar, PUInt };

CType cTypeOf(Arg a)
{
    switch (a) {
    case Arg::U32:
        return CType::UInt;
    case Arg::Out8:
    case Arg::Out4:
        return CType::PUChar;
    case Arg::Out32:
        return CType::PUInt;
    default:
        return CType::UChar;
    }
}

// One decoded argument, in every form the shapes take it.
struct Value {
    unsigned char u8 = 0;
    unsigned int u32 = 0;
    unsigned char* p8 = nullptr;
    unsigned int* p32 = nullptr;
};

template <CType T>
struct As;
template <>
struct As<CType::UChar> {
    using type = unsigned char;
    static type get(const Value& v) { return v.u8; }
};
template <>
struct As<CType::UInt> {
    using type = unsigned int;
    static type get(const Value& v) { return v.u32; }
};
template <>
struct As<CType::PUChar> {
    using type = unsigned char*;
    static type get(const Value& v) { return v.p8; }
};
template <>
struct As<CType::PUInt> {
    using type = unsigned int*;
    static type get(const Value& v) { return v.p32; }
};

using Thunk = void (*)(void* entry, unsigned char* cc, const Value* args);

template <CType... Ts, size_t... I>
void callAs(void* entry, unsigned char* cc, const Value* args, std::index_sequence<I...>)
{
    using Fn = void (*)(unsigned char*, typename As<Ts>::type...);
    reinterpret_cast<Fn>(entry)(cc, As<Ts>::get(args[I])...);
}

template <CType... Ts>
void thunk(void* entry, unsigned char* cc, const Value* args)
{
    callAs<Ts...>(entry, cc, args, std::make_index_sequence<sizeof...(Ts)>());
}

struct Shape {
    std::vector<CType> types;
    Thunk call;
};

using C = CType;
const Shape kShapes[] = {
    {{}, thunk<>},
    {{C::UChar}, thunk<C::UChar>},
    {{C::UChar, C::UChar}, thunk<C::UChar, C::UChar>},
    {{C::UChar, C::UChar, C::UChar}, thunk<C::UChar, C::UChar, C::UChar>},
    {{C::UInt, C::UInt, C::UChar}, thunk<C::UInt, C::UInt, C::UChar>},
    {{C::UInt, C::UChar, C::UChar}, thunk<C::UInt, C::UChar, C::UChar>},
    {{C::UInt, C::UInt, C::PUInt, C::UChar}, thunk<C::UInt, C::UInt, C::PUInt, C::UChar>},
    {{C::PUChar}, thunk<C::PUChar>},
    {{C::PUChar, C::UChar}, thunk<C::PUChar, C::UChar>},
    {{C::PUChar, C::PUChar, C::UChar}, thunk<C::PUChar, C::PUChar, C::UChar>},
    {{C::PUInt}, thunk<C::PUInt>},
    {{C::PUInt, C::UChar}, thunk<C::PUInt, C::UChar>},
};

struct Command {
    std::string entry;
    std::vector<Arg> args;
    Thunk call = nullptr;
};

constexpr size_t MAX_ARGS = 7;

std::mutex g_mutex;
std::map<uint8_t, Command> g_commands;

std::string parse(const std::vector<std::string>& f, std::map<uint8_t, Command>& into)
{
    static const std::map<std::string, Arg> kinds = {{"u8", Arg::U8},     {"opt8", Arg::Opt8}, {"u32", Arg::U32},
                                                     {"node", Arg::Node}, {"out8", Arg::Out8}, {"out32", Arg::Out32},
                                                     {"out4", Arg::Out4}};
    long cmd = 0;
    if (!tableNumber(f[0], 0, 255, cmd))
        return "command number out of range: " + f[0];
    if (f.size() < 2)
        return "no entry name";
    if (f.size() - 2 > MAX_ARGS)
        return "more than " + std::to_string(MAX_ARGS) + " arguments";
    Command c;
    c.entry = f[1];
    for (size_t i = 2; i < f.size(); ++i) {
        const auto k = kinds.find(f[i]);
        if (k == kinds.end())
            return "unknown argument kind: " + f[i];
        c.args.push_back(k->second);
    }
    std::vector<CType> types;
    for (Arg a : c.args)
        types.push_back(cTypeOf(a));
    for (const Shape& shape : kShapes)
        if (shape.types == types)
            c.call = shape.call;
    if (!c.call)
        return "no entry of this argument shape";
    if (!into.emplace(static_cast<uint8_t>(cmd), c).second)
        return "command " + f[0] + " bound twice";
    return "";
}

} // namespace

size_t loadNodeOemTable()
{
    std::map<uint8_t, Command> commands;
    readTable(sp::platform::rootPath(NODE_OEM_COMMAND_TABLE),
              [&commands](const std::vector<std::string>& f) { return parse(f, commands); });
    const size_t n = commands.size();
    std::lock_guard<std::mutex> g(g_mutex);
    g_commands.swap(commands);
    return n;
}

IpmiAnswer nodeOemRequest(int inst, uint8_t cmd, const uint8_t* data, size_t len)
{
    IpmiAnswer a;
    Command c;
    {
        std::lock_guard<std::mutex> g(g_mutex);
        const auto it = g_commands.find(cmd);
        if (it == g_commands.end()) {
            a.ccode = 0xC1;
            return a;
        }
        c = it->second;
    }
    void* const entry = dlsym(RTLD_DEFAULT, c.entry.c_str());
    if (!entry) {
        a.ccode = 0xC1;
        return a;
    }
    Value args[MAX_ARGS];
    unsigned int outs[MAX_ARGS] = {};
    uint8_t out8[MAX_ARGS][4] = {};
    size_t pos = 0;
    for (size_t i = 0; i < c.args.size(); ++i) {
        switch (c.args[i]) {
        case Arg::U8:
        case Arg::Opt8:
            if (pos < len)
                args[i].u8 = data[pos++];
            else if (c.args[i] == Arg::U8)
                a.ccode = CC_REQ_INV_LEN;
            break;
        case Arg::U32:
            if (len - pos < 4) { // pos never passes len
                a.ccode = CC_REQ_INV_LEN;
                break;
            }
            args[i].u32 = static_cast<uint32_t>(data[pos]) | static_cast<uint32_t>(data[pos + 1]) << 8 |
                          static_cast<uint32_t>(data[pos + 2]) << 16 | static_cast<uint32_t>(data[pos + 3]) << 24;
            pos += 4;
            break;
        case Arg::Node:
            args[i].u8 = static_cast<unsigned char>(inst - 1);
            break;
        case Arg::Out8:
        case Arg::Out4:
            args[i].p8 = out8[i];
            break;
        case Arg::Out32:
            args[i].p32 = &outs[i];
            break;
        }
        if (a.ccode)
            return a;
    }
    // An entry that does not say how the request went has not done it.
    uint8_t cc = CC_UNSPECIFIED_ERR;
    c.call(entry, &cc, args);
    a.ccode = cc;
    if (cc != 0)
        return a;
    for (size_t i = 0; i < c.args.size(); ++i) {
        if (c.args[i] == Arg::Out8)
            a.data.push_back(out8[i][0]);
        else if (c.args[i] == Arg::Out4)
            a.data.insert(a.data.end(), out8[i], out8[i] + 4);
        else if (c.args[i] == Arg::Out32)
            for (int b = 0; b < 4; ++b)
                a.data.push_back(static_cast<uint8_t>(outs[i] >> (8 * b)));
    }
    return a;
}

} // namespace ipmistack
