// spdebugflags: shows and changes the debug flag words of the root's setup
// data (the first 64 words), which the plug-ins read at every HAP. Service
// engineers use it to switch a debug behaviour on the chassis, or on the
// simulated one, without a rebuild.
//
//   spdebugflags                 every word that is not zero
//   spdebugflags N               word N
//   spdebugflags N=VALUE         word N set to VALUE
//   spdebugflags N+BITS          BITS set in word N
//   spdebugflags N-BITS          BITS cleared in word N
//
// Several arguments are applied in order under one lock of the root. Numbers
// are decimal or 0x-hex. Exit code 0, 1 when the tree cannot be read or
// written, 2 on a bad argument (nothing is changed then).

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "modelsysobj/ModelSysobjFactory.h"
#include "modelsysobj/TreeStartUp.h"
#include "objtree/Component.h"
#include "modelsysobj/ModelTypes.h"
#include "platform/Help.h"

namespace {

constexpr int kWords = 64;

const char* const kUsage =
    "Usage: spdebugflags [N | N=VALUE | N+BITS | N-BITS]...\n"
    "The debug flag words 0 to 63 of the root's setup data, which the plug-ins read at every HAP.\n"
    "  (none)     every word that is not zero (or that every word is zero)\n"
    "  N          word N\n"
    "  N=VALUE    word N set to VALUE\n"
    "  N+BITS     BITS set in word N\n"
    "  N-BITS     BITS cleared in word N\n"
    "Several arguments are applied in order; numbers are decimal or 0x-hex.\n"
    "Exit code 0, 1 when the tree cannot be read or written, 2 on a bad argument.\n";
constexpr unsigned kSetupSize = 768;

// Holds the root's write lock for a scope, released on every way out.
class WriteLocked {
public:
    explicit WriteLocked(sp::sysobj::Component* c) : c_(c) { c_->writeLock(); }
    ~WriteLocked() { c_->writeUnlock(); }
    WriteLocked(const WriteLocked&) = delete;
    WriteLocked& operator=(const WriteLocked&) = delete;

private:
    sp::sysobj::Component* c_;
};

struct Change {
    int word;
    char op;   // 0 show, '=', '+', '-'
    uint32_t value;
};

bool number(const std::string& text, unsigned long max, unsigned long* out)
{
    if (text.empty() || text[0] == '-' || text[0] == '+')
        return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long v = std::strtoul(text.c_str(), &end, 0);
    if (errno != 0 || *end != '\0' || v > max)
        return false;
    *out = v;
    return true;
}

bool parse(const char* arg, Change* c)
{
    const std::string a(arg);
    const size_t at = a.find_first_of("=+-");
    unsigned long word = 0, value = 0;
    if (!number(a.substr(0, at), kWords - 1, &word))
        return false;
    c->word = static_cast<int>(word);
    c->op = 0;
    c->value = 0;
    if (at == std::string::npos)
        return true;
    if (!number(a.substr(at + 1), 0xFFFFFFFFul, &value))
        return false;
    c->op = a[at];
    c->value = static_cast<uint32_t>(value);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (sp::platform::helpAsked(argc, argv))
        return sp::platform::printHelp(kUsage);
    std::vector<Change> changes;
    for (int i = 1; i < argc; ++i) {
        Change c {};
        if (!parse(argv[i], &c)) {
            std::fprintf(stderr,
                         "spdebugflags: bad argument \"%s\" (N, N=VALUE, N+BITS or N-BITS; N from 0 to %d)\n",
                         argv[i], kWords - 1);
            return 2;
        }
        changes.push_back(c);
    }
    using sp::sysobj::Component;
    try {
        static ModelSysobjFactory factory;
        sp::model::startTree(factory);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "spdebugflags: the component tree: %s\n", e.what());
        return 1;
    }
    Component* root = Component::getRoot();
    if (!root) {
        std::fprintf(stderr, "spdebugflags: the component tree has no root\n");
        return 1;
    }
    int rc = 0;
    try {
        WriteLocked locked(root);
        unsigned char setup[kSetupSize] = {};
        // A root without setup data yet reads as all zero.
        root->getProperty(PROP_SETUP_INFO, setup, sizeof setup);
        uint32_t words[kWords];
        std::memcpy(words, setup, sizeof words);
        bool changed = false;
        for (const Change& c : changes) {
            uint32_t& w = words[c.word];
            const uint32_t before = w;
            if (c.op == '=')
                w = c.value;
            else if (c.op == '+')
                w |= c.value;
            else if (c.op == '-')
                w &= ~c.value;
            if (c.op)
                std::printf("word %2d: 0x%08x -> 0x%08x\n", c.word, before, w);
            else
                std::printf("word %2d: 0x%08x\n", c.word, w);
            changed = changed || w != before;
        }
        if (changes.empty()) {
            int shown = 0;
            for (int n = 0; n < kWords; ++n)
                if (words[n]) {
                    std::printf("word %2d: 0x%08x\n", n, words[n]);
                    ++shown;
                }
            if (shown == 0)
                std::printf("every debug flag word (0 to %d) is 0\n", kWords - 1);
        }
        if (changed) {
            std::memcpy(setup, words, sizeof words);
            if (root->setProperty(PROP_SETUP_INFO, setup, sizeof setup) != sizeof setup) {
                std::fprintf(stderr, "spdebugflags: the root's setup data was not written\n");
                rc = 1;
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "spdebugflags: the root's setup data: %s\n", e.what());
        rc = 1;
    }
    Component::deleteAll();
    return rc;
}
