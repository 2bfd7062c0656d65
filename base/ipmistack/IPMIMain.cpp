// IPMIMain: the host process of the IPMI stack. Loads the system libraries
// with global symbols (they resolve each other as on the chassis), runs the
// platform start-up entries, serves the IPMI command sockets and takes
// requests on its control socket (ipmimain-ctl).

#include "ipmistack/DummyIpmi.h"
#include "ipmistack/Internal.h"
#include "ipmistack/IpmiMainCtl.h"
#include "ipmistack/IpmiStack.h"
#include "ipmistack/PowerLogTask.h"
#include "ipmistack/Sdr.h"
#include "platform/Clock.h"
#include "platform/Help.h"
#include "platform/RootPath.h"
#include "splogger/SplogTypes.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

namespace {

const char* const FANU_PRESENT_QUEUE = "/var/FanuPresentTaskQ";

using Entry0 = int (*)(void);
using EntryN = intptr_t (*)(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t);

// The system libraries loaded from the list, for the control socket's list.
std::vector<std::string> g_loaded;

void loadLibraries()
{
    const std::string list = sp::platform::rootPath(IPMIMAIN_LIBS_FILE);
    size_t rows = 0;
    const bool read = ipmistack::readTable(list, [&list, &rows](const std::vector<std::string>& f) -> std::string {
        ++rows;
        if (f.size() != 1)
            return "expected one library path";
        const std::string path = sp::platform::rootPath(f[0]);
        if (!dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL))
            fprintf(stderr, "IPMIMain: %s: %s not loaded: %s\n", list.c_str(), path.c_str(), dlerror());
        else
            g_loaded.push_back(path);
        return "";
    });
    // The platform comes from these libraries: a list without one is said.
    if (read && rows == 0)
        fprintf(stderr, "IPMIMain: %s: no library listed, no platform loaded\n", list.c_str());
}

void runEntry(const char* name)
{
    if (auto f = reinterpret_cast<Entry0>(dlsym(RTLD_DEFAULT, name))) {
        const int rc = f();
        ipmistack::debugLine(135, __FILE__, __LINE__, std::string(name) + " returned " + std::to_string(rc));
    }
}

// PDK_GETPSGOOD: the chassis power state, as the chassis's status sensor
// has it (what Get Chassis Status answers).
int chassisPowerGood(int BMCInst)
{
    return ipmistack::chassisPowerState(BMCInst) == 1 ? 1 : 0;
}

void platformStart()
{
    g_PDKHandle[PDK_GETPSGOOD] = reinterpret_cast<void*>(&chassisPowerGood);
    if (dlsym(RTLD_DEFAULT, "ZQPDK_PlatformInit")) {
        runEntry("ZQPDK_PlatformInit");
        return;
    }
    for (const char* e : {"zqlib_proc_initialize", "zqlib_hce_init", "zqpdklib_log_start", "ZQAPI_MemSensorAreaInit"})
        runEntry(e);
}

// The stack's own start-up after the platform's: its tasks are created
// between the two task-creation hooks, then each instance's after-task hook,
// the end of the child start-up and, for the rest of the process's life,
// the platform's interrupt wait on a thread of its own.
void* waitInterrupts(void* entry)
{
    reinterpret_cast<Entry0>(entry)();
    return nullptr;
}

void* hlogInterruptThread(void* entry)
{
    reinterpret_cast<int (*)()>(entry)();
    return nullptr;
}

void* hlogTaskThread(void* entry)
{
    reinterpret_cast<int (*)(int)>(entry)(0);
    return nullptr;
}

// The fan-presence task: the GPIO interrupt loop posts a message on
// "/var/FanuPresentTaskQ" when a fan unit's presence line changes; the task
// reads which units changed and runs the platform's insertion or removal
// action of each. A queue that fails is waited out, not spun on.
struct FanuEntries {
    int (*changed)(uint16_t*, uint16_t*);
    void (*inserted)(int);
    void (*removed)(int);
};

void* fanuPresentTask(void* arg)
{
    const auto* e = static_cast<const FanuEntries*>(arg);
    auto* pkt = new MsgPkt_T;   // lives as long as the task
    bool failed = false;
    for (;;) {
        if (GetMsg(pkt, FANU_PRESENT_QUEUE, WAIT_INFINITE, 0) != 0) {
            if (!failed)
                fprintf(stderr, "IPMIMain: %s: receive failed\n", FANU_PRESENT_QUEUE);
            failed = true;
            sp::platform::clock::sleepMs(1000);
            continue;
        }
        uint16_t attach = 0;
        uint16_t detach = 0;
        if (e->changed(&attach, &detach) < 0)
            continue;
        for (int u = 0; u < 4; ++u) {
            if (detach >> u & 1)
                e->removed(u);
            if (attach >> u & 1)
                e->inserted(u);
        }
    }
    return nullptr;
}

void startFanuPresentTask()
{
    static FanuEntries e{};
    e.changed = reinterpret_cast<int (*)(uint16_t*, uint16_t*)>(dlsym(RTLD_DEFAULT, "zqpdklib_get_fanu_changed_present"));
    e.inserted = reinterpret_cast<void (*)(int)>(dlsym(RTLD_DEFAULT, "zqpdklib_ins_hardware_fanu"));
    e.removed = reinterpret_cast<void (*)(int)>(dlsym(RTLD_DEFAULT, "zqpdklib_unins_hardware_fanu"));
    if (!e.changed || !e.inserted || !e.removed)
        return;
    pthread_t t;
    if (pthread_create(&t, nullptr, fanuPresentTask, &e) == 0)
        pthread_detach(t);
    else
        fprintf(stderr, "IPMIMain: fan-presence task not started\n");
}

void tasksStart()
{
    runEntry("zqpdk_hook_pre_create_task");
    runEntry("zqpdk_hook_post_create_task");
    using InstEntry = int (*)(int);
    if (auto after = reinterpret_cast<InstEntry>(dlsym(RTLD_DEFAULT, "ZQPDK_AfterCreatingTasks")))
        for (int inst = 1; inst <= IPMI_MAX_BMC_INST; ++inst)
            after(inst);
    runEntry("zqpdk_hook_after_child_end");
    // The job manager's runner of handler jobs, when the job library is loaded.
    if (void* runner = dlsym(RTLD_DEFAULT, "Job_ExecTask")) {
        pthread_t t;
        if (pthread_create(&t, nullptr, reinterpret_cast<void* (*)(void*)>(runner), nullptr) == 0)
            pthread_detach(t);
        else
            fprintf(stderr, "IPMIMain: job runner not started\n");
    }
    // The hardware-log threads of the error analysis, when its library is
    // loaded: the interrupt thread and the task thread, for the life of the
    // process.
    if (void* intr = dlsym(RTLD_DEFAULT, "HLogIntManagerThread")) {
        pthread_t t;
        if (pthread_create(&t, nullptr, hlogInterruptThread, intr) == 0)
            pthread_detach(t);
        else
            fprintf(stderr, "IPMIMain: HLogIntManagerThread not started\n");
    }
    if (void* task = dlsym(RTLD_DEFAULT, "HLogTaskManagerThread")) {
        pthread_t t;
        if (pthread_create(&t, nullptr, hlogTaskThread, task) == 0)
            pthread_detach(t);
        else
            fprintf(stderr, "IPMIMain: HLogTaskManagerThread not started\n");
    }
    // The interconnect task of the job library, for the life of the process.
    if (void* rilo = dlsym(RTLD_DEFAULT, "RiloTask")) {
        static uint32_t riloArg = 0;
        pthread_t t;
        if (pthread_create(&t, nullptr, reinterpret_cast<void* (*)(void*)>(rilo), &riloArg) == 0)
            pthread_detach(t);
        else
            fprintf(stderr, "IPMIMain: RiloTask not started\n");
    }
    // The fan-presence task, when the platform's fan-unit actions are loaded.
    startFanuPresentTask();
    // The power-log task, when the power-log library is loaded.
    if (dlsym(RTLD_DEFAULT, "zqpdklib_Interrupt") && !ipmistack::startPowerLogTask())
        fprintf(stderr, "IPMIMain: power-log task not started\n");
    if (void* wait = dlsym(RTLD_DEFAULT, "zqpdk_hook_wait_interrupts")) {
        pthread_t t;
        if (pthread_create(&t, nullptr, waitInterrupts, wait) == 0)
            pthread_detach(t);
        else
            fprintf(stderr, "IPMIMain: interrupt wait not started\n");
    }
}

// The base firmware's start of each instance's sensors: the states saved
// before a restart come back (not at an AC-on), its sensor scan gives the
// analog sensors their live readings again (the save area keeps only what
// the sensor calls wrote, so a restored analog reading would be 0, below
// every lower threshold), then the AC-on initialisation (only at an AC-on)
// sets the initial states and builds the escalation tables.
void sensorStart()
{
    using InstEntry = int (*)(int);
    auto recover = reinterpret_cast<InstEntry>(dlsym(RTLD_DEFAULT, "ZQAPI_MemSensorInfoRecover"));
    auto init = reinterpret_cast<InstEntry>(dlsym(RTLD_DEFAULT, "ZQAPI_Sensor_Init"));
    for (int inst = 1; inst <= IPMI_MAX_BMC_INST; ++inst) {
        if (recover) {
            const int rc = recover(inst);
            ipmistack::debugLine(135, __FILE__, __LINE__,
                                 "ZQAPI_MemSensorInfoRecover(" + std::to_string(inst) + ") returned " + std::to_string(rc));
        }
        ipmistack::scanAnalogSensors(inst);
        if (init) {
            const int rc = init(inst);
            ipmistack::debugLine(135, __FILE__, __LINE__,
                                 "ZQAPI_Sensor_Init(" + std::to_string(inst) + ") returned " + std::to_string(rc));
        }
    }
}

std::vector<std::string> split(const std::string& line)
{
    std::vector<std::string> f;
    std::string cur;
    for (char c : line) {
        if (c == '\t') {
            f.push_back(cur);
            cur.clear();
        } else if (c != '\n' && c != '\r') {
            cur += c;
        }
    }
    f.push_back(cur);
    return f;
}

bool integer(const std::string& s, intptr_t& v)
{
    if (s.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    const long long x = strtoll(s.c_str(), &end, 0);
    if (errno || *end)
        return false;
    v = static_cast<intptr_t>(x);
    return true;
}

std::string callEntry(const std::vector<std::string>& f)
{
    if (f.size() < 2 || f.size() > 8)
        return "rc=-1 usage: call NAME [ARG]... (at most 6 arguments)";
    void* sym = dlsym(RTLD_DEFAULT, f[1].c_str());
    if (!sym)
        return "rc=-1 " + f[1] + ": no such entry";
    intptr_t a[6] = {};
    for (size_t i = 2; i < f.size(); ++i)
        if (!integer(f[i], a[i - 2]))
            a[i - 2] = reinterpret_cast<intptr_t>(f[i].c_str());
    const intptr_t rc = reinterpret_cast<EntryN>(sym)(a[0], a[1], a[2], a[3], a[4], a[5]);
    // The entries return int: only the low 32 bits of the result register
    // are theirs (a 64-bit host leaves the rest as it pleases, -1 read
    // whole would show as 4294967295), the result is their signed value.
    return "rc=" + std::to_string(static_cast<int32_t>(static_cast<uint32_t>(rc)));
}

// The functions a shared library exports (its dynamic symbol table): the
// entries "call" can reach. Empty when the file is no library of this
// machine's class; every offset is checked against the file's size.
std::vector<std::string> exportedFunctions(const std::string& path)
{
    std::vector<std::string> names;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return names;
    struct stat st;
    void* map = MAP_FAILED;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<size_t>(st.st_size) >= sizeof(ElfW(Ehdr)))
        map = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    if (map == MAP_FAILED)
        return names;
    const size_t size = static_cast<size_t>(st.st_size);
    const auto* base = static_cast<const unsigned char*>(map);
    const auto* eh = reinterpret_cast<const ElfW(Ehdr)*>(base);
    const auto within = [size](uint64_t off, uint64_t len) { return off <= size && len <= size - off; };
    if (memcmp(eh->e_ident, ELFMAG, SELFMAG) == 0 && eh->e_ident[EI_CLASS] == (sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32) &&
        eh->e_shentsize == sizeof(ElfW(Shdr)) && within(eh->e_shoff, uint64_t{eh->e_shnum} * sizeof(ElfW(Shdr)))) {
        const auto* sh = reinterpret_cast<const ElfW(Shdr)*>(base + eh->e_shoff);
        for (unsigned i = 0; i < eh->e_shnum; ++i) {
            if (sh[i].sh_type != SHT_DYNSYM || sh[i].sh_link >= eh->e_shnum || sh[i].sh_entsize != sizeof(ElfW(Sym)))
                continue;
            const ElfW(Shdr)& strs = sh[sh[i].sh_link];
            if (!within(sh[i].sh_offset, sh[i].sh_size) || !within(strs.sh_offset, strs.sh_size))
                continue;
            const auto* sym = reinterpret_cast<const ElfW(Sym)*>(base + sh[i].sh_offset);
            const char* text = reinterpret_cast<const char*>(base + strs.sh_offset);
            for (size_t k = 0; k < sh[i].sh_size / sizeof(ElfW(Sym)); ++k) {
                const unsigned bind = ELF64_ST_BIND(sym[k].st_info), type = ELF64_ST_TYPE(sym[k].st_info);
                if (type != STT_FUNC || (bind != STB_GLOBAL && bind != STB_WEAK) || sym[k].st_shndx == SHN_UNDEF ||
                    sym[k].st_name >= strs.sh_size)
                    continue;
                const char* name = text + sym[k].st_name;
                const size_t n = strnlen(name, strs.sh_size - sym[k].st_name);
                if (n > 0 && n < strs.sh_size - sym[k].st_name && name[0] != '_')
                    names.emplace_back(name, n);
            }
        }
    }
    munmap(map, size);
    return names;
}

// list [PREFIX]: the entries of the loaded system libraries, one a line,
// sorted, with the library each comes from.
std::string listEntries(const std::vector<std::string>& f)
{
    if (f.size() > 2)
        return "rc=-1 usage: list [PREFIX]";
    const std::string prefix = f.size() == 2 ? f[1] : "";
    std::vector<std::string> lines;
    for (const std::string& lib : g_loaded) {
        const std::string file = lib.substr(lib.rfind('/') + 1);
        for (const std::string& name : exportedFunctions(lib))
            if (name.compare(0, prefix.size(), prefix) == 0)
                lines.push_back(name + "\t" + file);
    }
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    std::string out = "rc=0 " + std::to_string(lines.size()) + " entries";
    for (const std::string& l : lines)
        out += "\n" + l;
    return out;
}

std::string registerRas(const std::vector<std::string>& f)
{
    intptr_t inst = 0;
    if (f.size() != 3 || !integer(f[2], inst) || inst < 1 || inst > IPMI_MAX_BMC_INST)
        return "rc=-1 usage: ras CODE BMCInst (1-17)";
    if (f[1].empty() || f[1].size() > SPLOG_RAS_CODE_MAX)
        return "rc=-1 RAS code must have 1 to 15 characters: " + f[1];
    using Save = int (*)(splog_info*, splog_linkup_info*);
    auto save = reinterpret_cast<Save>(dlsym(RTLD_DEFAULT, "zqpdklib_log_save_sel_error_log"));
    if (!save)
        return "rc=-1 zqpdklib_log_save_sel_error_log is not loaded";
    splog_info info;
    memset(&info, 0, sizeof info);
    memcpy(info.ras_code, f[1].c_str(), f[1].size());
    info.BMCInst = static_cast<uint8_t>(inst);
    splog_linkup_info link;
    memset(&link, 0, sizeof link);
    return "rc=" + std::to_string(save(&info, &link));
}

// One control request; false when the process is to stop.
bool serveControl(int fd)
{
    std::string line;
    char c;
    while (line.size() < 4096) {
        const ssize_t n = read(fd, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || c == '\n')
            break;
        line += c;
    }
    const auto f = split(line);
    std::string answer;
    bool keep = true;
    if (f[0] == "call")
        answer = callEntry(f);
    else if (f[0] == "ras")
        answer = registerRas(f);
    else if (f[0] == "list")
        answer = listEntries(f);
    else if (f[0] == "stop") {
        answer = "rc=0";
        keep = false;
    } else
        answer = "rc=-1 unknown request: " + f[0];
    answer += "\n";
    ssize_t w = send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
    (void)w;
    return keep;
}

int controlSocket()
{
    const int fd = ipmistack::listenUnix(IPMIMAIN_CTL_SOCKET);
    if (fd < 0)
        fprintf(stderr, "IPMIMain: %s: %s\n", sp::platform::rootPath(IPMIMAIN_CTL_SOCKET).c_str(), strerror(errno));
    return fd;
}

// The end of the process once the platform's threads run. They (interrupt
// wait, hardware-log threads, tasks, job runner, log writers) run for the
// life of the process and are never joined: a normal exit would destroy the
// globals of this program and of the loaded libraries under them while they
// still use them. The process ends without those destructors once its output
// is out.
[[noreturn]] void endProcess(int code)
{
    fflush(nullptr);
    std::quick_exit(code);
}

} // namespace

const char* const kUsage =
    "Usage: IPMIMain\n"
    "The host process of the IPMI stack on the root $SP_ROOT: loads the system libraries of\n"
    "/sp/etc/ipmimain/libraries.conf, runs the platform start-up, serves the IPMI command\n"
    "sockets (ipmitool -I dummy with IPMI_DUMMY_SOCK=$SP_ROOT/tmp/.ipmi_dummy) and the control\n"
    "socket of ipmimain-ctl. It takes no arguments; stop it with \"ipmimain-ctl stop\" or SIGTERM.\n";

int main(int argc, char** argv)
{
    if (sp::platform::helpAsked(argc, argv))
        return sp::platform::printHelp(kUsage);
    if (argc > 1) {
        fprintf(stderr, "IPMIMain: unexpected argument %s\n%s", argv[1], kUsage);
        return 2;
    }
    if (!sp::platform::rootGiven()) {
        fprintf(stderr, "%s\n", sp::platform::missingRootMessage().c_str());
        return 2;
    }
    if (ipmistack_attach() != 0) {
        fprintf(stderr, "IPMIMain: %s: %s\n", sp::platform::rootPath(IPMISTACK_BMCINFO_FILE).c_str(), strerror(errno));
        return 1;
    }
    sigset_t sigs;
    sigemptyset(&sigs);
    sigaddset(&sigs, SIGTERM);
    sigaddset(&sigs, SIGINT);
    pthread_sigmask(SIG_BLOCK, &sigs, nullptr);
    const int sfd = signalfd(-1, &sigs, SFD_CLOEXEC);

    for (int inst = 1; inst <= IPMI_MAX_BMC_INST; ++inst)
        if (ipmistack::writeSdrFile(inst) != 0) {
            char sdr[64];
            snprintf(sdr, sizeof sdr, IPMISTACK_SDR_FILE, inst);
            fprintf(stderr, "IPMIMain: SDR file of instance %d not written: %s: %s\n", inst,
                    sp::platform::rootPath(sdr).c_str(), strerror(errno));
        }
    loadLibraries();
    if (ipmistack::loadNodeOemTable() == 0)
        fprintf(stderr, "IPMIMain: %s: no node OEM command (every one is answered 0xC1)\n",
                sp::platform::rootPath(NODE_OEM_COMMAND_TABLE).c_str());
    // A start-up that cannot go on (a damaged database, a tree that cannot
    // be built) is said as the tools say it, and the process ends with a
    // failure, not by an exception nobody catches.
    try {
        platformStart();
        sensorStart();
        tasksStart();
    } catch (const std::exception& e) {
        fprintf(stderr, " *error:Initialization failure of SystemObject.\n");
        if (strcmp(e.what(), "SPException") != 0)
            fprintf(stderr, " *error:%s\n", e.what());
        fprintf(stderr, "IPMIMain: platform start-up failed\n");
        endProcess(1);
    } catch (...) {
        fprintf(stderr, " *error:Initialization failure of SystemObject.\n");
        fprintf(stderr, "IPMIMain: platform start-up failed\n");
        endProcess(1);
    }
    if (ipmistack::startDummyService() != 0) {
        fprintf(stderr, "IPMIMain: IPMI command sockets not served (see %s)\n",
                sp::platform::rootPath(IPMISTACK_DEBUG_LOG).c_str());
        endProcess(1);
    }
    const int ctl = controlSocket();
    if (ctl < 0) {
        ipmistack::stopDummyService();
        endProcess(1);
    }
    printf("IPMIMain: ready\n");
    fflush(stdout);
    ipmistack::acceptUntil(ctl, sfd, serveControl);
    close(ctl);
    unlink(sp::platform::rootPath(IPMIMAIN_CTL_SOCKET).c_str());
    ipmistack::stopDummyService();
    endProcess(0);
}
