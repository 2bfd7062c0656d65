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
//   out32  a 32-bit word the entry writes, appended least significant first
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
#include <vector>

namespace ipmistack {

namespace {

enum class Arg { U8, Opt8, U32, Node, Out8, Out32 };

struct Command {
    std::string entry;
    std::vector<Arg> args;
};

constexpr size_t MAX_ARGS = 7;

std::mutex g_mutex;
std::map<uint8_t, Command> g_commands;

std::string parse(const std::vector<std::string>& f, std::map<uint8_t, Command>& into)
{
    static const std::map<std::string, Arg> kinds = {{"u8", Arg::U8},     {"opt8", Arg::Opt8}, {"u32", Arg::U32},
                                                     {"node", Arg::Node}, {"out8", Arg::Out8}, {"out32", Arg::Out32}};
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
    if (!into.emplace(static_cast<uint8_t>(cmd), c).second)
        return "command " + f[0] + " bound twice";
    return "";
}

using Entry = void (*)(uint8_t*, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t);

} // namespace

void loadNodeOemTable()
{
    std::map<uint8_t, Command> commands;
    readTable(sp::platform::rootPath(NODE_OEM_COMMAND_TABLE),
              [&commands](const std::vector<std::string>& f) { return parse(f, commands); });
    std::lock_guard<std::mutex> g(g_mutex);
    g_commands.swap(commands);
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
    const auto entry = reinterpret_cast<Entry>(dlsym(RTLD_DEFAULT, c.entry.c_str()));
    if (!entry) {
        a.ccode = 0xC1;
        return a;
    }
    intptr_t args[MAX_ARGS] = {};
    uint32_t outs[MAX_ARGS] = {};
    uint8_t out8[MAX_ARGS] = {};
    size_t pos = 0;
    for (size_t i = 0; i < c.args.size(); ++i) {
        switch (c.args[i]) {
        case Arg::U8:
        case Arg::Opt8:
            if (pos < len)
                args[i] = data[pos++];
            else if (c.args[i] == Arg::U8)
                a.ccode = CC_REQ_INV_LEN;
            break;
        case Arg::U32:
            if (len - pos < 4) { // pos never passes len
                a.ccode = CC_REQ_INV_LEN;
                break;
            }
            args[i] = static_cast<intptr_t>(static_cast<uint32_t>(data[pos]) | static_cast<uint32_t>(data[pos + 1]) << 8 |
                                            static_cast<uint32_t>(data[pos + 2]) << 16 |
                                            static_cast<uint32_t>(data[pos + 3]) << 24);
            pos += 4;
            break;
        case Arg::Node:
            args[i] = inst - 1;
            break;
        case Arg::Out8:
            args[i] = reinterpret_cast<intptr_t>(&out8[i]);
            break;
        case Arg::Out32:
            args[i] = reinterpret_cast<intptr_t>(&outs[i]);
            break;
        }
        if (a.ccode)
            return a;
    }
    // An entry that does not say how the request went has not done it.
    uint8_t cc = CC_UNSPECIFIED_ERR;
    entry(&cc, args[0], args[1], args[2], args[3], args[4], args[5], args[6]);
    a.ccode = cc;
    if (cc != 0)
        return a;
    for (size_t i = 0; i < c.args.size(); ++i) {
        if (c.args[i] == Arg::Out8)
            a.data.push_back(out8[i]);
        else if (c.args[i] == Arg::Out32)
            for (int b = 0; b < 4; ++b)
                a.data.push_back(static_cast<uint8_t>(outs[i] >> (8 * b)));
    }
    return a;
}

} // namespace ipmistack
