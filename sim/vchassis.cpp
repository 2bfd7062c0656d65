// vchassis: the command line of the simulated chassis. Model commands go
// to vchassisd; "reg" reads a register through the driver and "watch" waits
// on the driver's interrupt device through the device layer, as the error
// analysis does. "help" needs no running chassis and no root.
//
// The program does not link the model: tests and scripts run it hundreds
// of times, and loading the model library (and, in sanitizer builds,
// scanning its data at exit) cost several times the command itself. Only
// the usage text, which lists the model's commands, loads it.

#include "devlayer/DevLayer.h"
#include "devlayer/Protocol.h"
#include "kernel/sbcdrv/mbc_ioctl.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace proto = sp::dev::proto;

namespace {

// The model library's text function `name` (with the topic, for the one
// that takes it).
std::string modelText(const char* name, const std::string& topic = "")
{
    // Beside the device layer's library (a sanitizer's dlopen would not
    // search this program's run path).
    std::string path = "libsp_vchassis.so";
    Dl_info self{};
    if (dladdr(reinterpret_cast<void*>(&sp_dev_open), &self) != 0 && self.dli_fname != nullptr) {
        const std::string dev = self.dli_fname;
        const size_t slash = dev.rfind('/');
        if (slash != std::string::npos) {
            path = dev.substr(0, slash + 1) + path;
        }
    }
    void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    void* fn = lib ? dlsym(lib, name) : nullptr;
    if (fn == nullptr) {
        const char* why = dlerror();
        return std::string("commands: (the model library did not load: ") + (why ? why : path.c_str()) + ")\n";
    }
    if (topic.empty())
        return reinterpret_cast<const char* (*)()>(fn)();
    return reinterpret_cast<const char* (*)(const char*)>(fn)(topic.c_str());
}

// The model's command lines.
std::string modelUsage()
{
    return modelText("sp_sim_command_usage");
}

const char* const kOwnUsage =
    "  help | --help                  this text\n"
    "  help <topic>                   the commands of one topic (vchassis help psu)\n"
    "  reg <address> [size]           register read through /dev/sbc_io and the driver\n"
    "  watch as|env [timeout-ms]      open the enables, wait in poll for an interrupt,\n"
    "                                 print and clear the factors\n";

// help <topic>: the commands whose first word is the topic; 1 when none.
int topicUsage(const std::string& topic)
{
    std::string text;
    if (topic == "reg" || topic == "watch" || topic == "help") {
        // This program's own commands, in the form of the model's lines.
        const std::string own = kOwnUsage;
        size_t at = 0;
        bool in = false;
        while (at < own.size()) {
            const size_t end = own.find('\n', at) + 1;
            const std::string line = own.substr(at, end - at);
            at = end;
            if (line.find_first_not_of(' ') == 2)
                in = line.compare(2, topic.size() + 1, topic + " ") == 0;
            if (in)
                text += line;
        }
    } else {
        text = modelText("sp_sim_command_usage_topic", topic);
    }
    if (text.empty()) {
        fprintf(stderr, "vchassis: no command %s (vchassis help lists every command)\n", topic.c_str());
        return 1;
    }
    printf("vchassis %s:\n%s", topic.c_str(), text.c_str());
    return 0;
}

void usage()
{
    printf("Usage: vchassis <command> [argument]...\n"
           "The command line of the simulated chassis vchassisd running under $SP_ROOT\n"
           "(start it with: vchassisd --daemon, or work inside scripts/spenv).\n"
           "A command that changes the chassis and prints nothing else confirms it in one line.\n"
           "%s"
           "Model %s",
           kOwnUsage, modelUsage().c_str());
}

int noChassis()
{
    fprintf(stderr, "vchassis: %s\n", sp::dev::noChassisHint().c_str());
    return 2;
}

int control(const std::vector<std::string>& args)
{
    std::string text;
    const int code = sp::dev::modelCommand(args, text);
    if (code == 0 && text.empty()) {
        // A change the model does without a word: say that it was done.
        text = "done:";
        for (const std::string& a : args)
            text += " " + a;
        text += "\n";
    }
    fputs(text.c_str(), code == 0 ? stdout : stderr);
    return code;
}

// The driver's device node on the running chassis.
int openDevice(const char* path)
{
    int probe = proto::connectTo(sp::dev::simulatorSocketPath());
    if (probe < 0) {
        noChassis();
        return -1;
    }
    close(probe);
    int fd = sp_dev_open(path, O_RDWR);
    if (fd < 0) {
        fprintf(stderr, "vchassis: open %s: %s\n", path, strerror(errno));
    }
    return fd;
}

void printIntr(const char* what, const mbc_intr& r)
{
    bool same = r.u.quorva.bobc != 0;
    for (auto w : r.u.quorva.cmuc) same = same && w == r.u.quorva.bobc;
    for (auto w : r.u.quorva.node) same = same && w == r.u.quorva.bobc;
    if (same) {
        printf("  %s on all 25 controllers 0x%08x\n", what, r.u.quorva.bobc);
        return;
    }
    for (int i = 0; i < 16; ++i) {
        if (r.u.quorva.node[i]) {
            printf("  %s node%d 0x%08x\n", what, i, r.u.quorva.node[i]);
        }
    }
    for (int i = 0; i < 8; ++i) {
        if (r.u.quorva.cmuc[i]) {
            printf("  %s cmuc%d 0x%08x\n", what, i, r.u.quorva.cmuc[i]);
        }
    }
    if (r.u.quorva.bobc) {
        printf("  %s bobc 0x%08x\n", what, r.u.quorva.bobc);
    }
}

// watch as|env [timeout-ms]: (system milliseconds, default: no limit) opens the class enables of every controller,
// waits for POLLPRI, prints the closed enables and the factors, clears the
// latch and reopens the enables.
int watch(const std::string& cls, int timeoutMs)
{
    bool as = cls == "as";
    if (!as && cls != "env") {
        fprintf(stderr, "Usage: vchassis watch as|env [timeout-ms]\n");
        return 1;
    }
    int fd = openDevice(as ? MBC_DEV_AS : MBC_DEV_ENV);
    if (fd < 0) {
        return 2;
    }
    uint32_t bits = as ? MBC_INT_AS : MBC_INT_ENV;
    mbc_intr open{};
    open.fmt = MBC_BOARD_FMT;
    open.u.quorva.bobc = bits;
    for (auto& w : open.u.quorva.cmuc) w = bits;
    for (auto& w : open.u.quorva.node) w = bits;
    unsigned long orset = as ? MBC_IOCTL_ORSET_AS_MASK : MBC_IOCTL_ORSET_ENV_MASK;
    if (sp_dev_ioctl(fd, orset, &open) != 0) {
        perror("vchassis: open enables");
        sp_dev_close(fd);
        return 2;
    }
    printf("watching %s interrupts\n", cls.c_str());
    fflush(stdout);
    pollfd p{fd, POLLPRI, 0};
    int n = sp_dev_poll(&p, 1, timeoutMs);
    int rc = 0;
    if (n > 0 && (p.revents & POLLPRI)) {
        mbc_intr mask{}, fact{};
        sp_dev_ioctl(fd, as ? MBC_IOCTL_READ_AS_MASK : MBC_IOCTL_READ_ENV_MASK, &mask);
        sp_dev_ioctl(fd, as ? MBC_IOCTL_READ_FACT_AS : MBC_IOCTL_READ_FACT_ENV, &fact);
        printf("poll: POLLPRI on %s\n", as ? MBC_DEV_AS : MBC_DEV_ENV);
        printIntr("closed enable", mask);
        printIntr("factor", fact);
        // As the error analysis does: clear the factors in the controllers
        // (write 1 to clear), clear the latch, reopen the enables.
        auto clearFactor = [&](int ch, uint32_t v) {
            if (v != 0) {
                mbc_reg_rw w{0, MBC_CH_BASE(ch) | MBC_REG_INT_FACT, 4, &v};
                sp_dev_ioctl(fd, MBC_IOCTL_SP_BOARD_W, &w);
            }
        };
        for (int i = 0; i < 16; ++i) clearFactor(i, fact.u.quorva.node[i]);
        for (int i = 0; i < 8; ++i) clearFactor(16 + i, fact.u.quorva.cmuc[i]);
        clearFactor(24, fact.u.quorva.bobc);
        sp_dev_ioctl(fd, as ? MBC_IOCTL_CLEAR_FACT_AS : MBC_IOCTL_CLEAR_FACT_ENV, nullptr);
        sp_dev_ioctl(fd, orset, &open);
        printf("factors cleared, enables reopened\n");
    } else {
        printf("poll: no interrupt within %d ms\n", timeoutMs);
        rc = 1;
    }
    sp_dev_close(fd);
    return rc;
}

// reg <address> [size]: a register read through the driver.
int regRead(const std::vector<std::string>& a)
{
    if (a.size() < 2) {
        fprintf(stderr, "Usage: vchassis reg <address> [size]\n");
        return 1;
    }
    char* end = nullptr;
    unsigned long addr = strtoul(a[1].c_str(), &end, 0);
    unsigned long size = a.size() > 2 ? strtoul(a[2].c_str(), nullptr, 0) : 4;
    if (*end != '\0' || size == 0 || size > 256) {
        fprintf(stderr, "vchassis: bad address or size\n");
        return 1;
    }
    int fd = openDevice(MBC_DEV_IO);
    if (fd < 0) {
        return 2;
    }
    std::vector<uint8_t> buf(size);
    mbc_reg_rw r{0, static_cast<uint32_t>(addr), static_cast<uint32_t>(size), buf.data()};
    int rc = sp_dev_ioctl(fd, MBC_IOCTL_SP_BOARD_R, &r);
    sp_dev_close(fd);
    if (rc != 0) {
        perror("vchassis: read");
        return 1;
    }
    printf("0x%08lx:", addr);
    for (auto b : buf) {
        printf(" %02x", b);
    }
    printf("\n");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 2 && args[0] == "help") {
        return topicUsage(args[1]);
    }
    if (args.empty() || args[0] == "help" || args[0] == "--help" || args[0] == "-h") {
        usage();
        return args.empty() ? 1 : 0;
    }
    // Commands are words: an option is none of them (said before the root
    // or the chassis is looked for).
    if (args[0].size() > 1 && args[0][0] == '-') {
        fprintf(stderr, "vchassis: unknown option %s (see vchassis --help)\n", args[0].c_str());
        return 2;
    }
    if (args[0] == "watch") {
        int t = args.size() > 2 ? atoi(args[2].c_str()) : -1;
        return watch(args.size() > 1 ? args[1] : "", t);
    }
    if (args[0] == "reg") {
        return regRead(args);
    }
    return control(args);
}
