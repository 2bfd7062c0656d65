// A board controller error from its interrupt to its SEL record: the IPMI
// host process with the hardware-log threads on vchassisd, the scaled clock
// at 1000 (the analysis' one-second wait and the thread polls take a
// thousandth of their time, so what remains of the wall time is the
// software's). vchassis raises an error-cause bit of a node controller; the
// iteration ends when the node's SEL record is there. The bit is raised,
// and the node's enables are looked at, by model commands sent from this
// process (as the burst's are), not by starting the vchassis program.
// Reported: wall time per error (it includes this program's polling of the
// SEL store), each error's time from its raise to its own SEL record
// (median, max, and how many took over 50 ms), the host process's and
// vchassisd's CPU time per error (median and max), with eight and with all
// sixteen node controllers erring at once as well. The analysis itself is
// also taken from the hardware-log trace of the host process:
// from the interrupt read by the interrupt thread to the end of the node's
// analysis (its SEL record written and its enables reopened), less the
// analysis' one-second wait as the scaled clock gives it. The trace ring
// has its shipped size, so that the analyses pay for the ring they run
// with: a run whose ring lost the records of some analyses says so in its
// label (the raise-to-record times count every error). The iterations take the
// sixteen node controllers and two bits in turn, each bit of a node raised
// once, below its quiet threshold, so every error is registered under its
// own code.
// The units' benchmarks start from the AC-on start as it is, nothing set by
// hand: one error at a time taken from the node controllers, CMU
// controllers, the BOBC and the power-log task's environment interrupts
// (PSU, fan controller, CMU regulators), and all of them erring at once;
// each reports the wall time from the raise (the model command sent from
// this program) to the SEL record, min, median and max.

#define HOSTE2E_NO_GTEST
#include "../tests/common/HostProcessE2E.h"
#include "DbusYardstick.h"
#include "testsupport/TestRoot.h"

#include "ipmistack/IpmiStack.h"
#include "platform/init/PlatInit.h"

#ifdef HLOGBENCH_WITH_CENTRE
#include "../tests/remote/ZumraTestSupport.h"
#include "CentreTestSupport.h"
#include "MailTestSupport.h"
#include "remote/service/tools/ZusReader.h"

#include <fstream>
#include <memory>
#include <mutex>
#endif

#include "platform/Clock.h"
#include "platform/RootPath.h"
#include "sptrace/sptrace.h"

#include <sys/stat.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

// Two correctable errors of group 31 of a node controller (bits 27 and 16).
constexpr const char* kBits[] = {"0x08000000", "0x00010000"};
constexpr int kNodes = 16;

// The SEL records an instance holds, from the stack's SEL information (one
// read of the store, however many records it holds; the store attached).
size_t selCount(int inst)
{
    SELInfo_T info{};
    return ipmistack_sel_info(inst, &info) == 0 ? info.Entries : 0;
}

// The SEL entries of each instance, read again only when the instance's SEL
// file changed (one stat, no lock; every add rewrites the file with one
// more record): looking at seventeen instances every half millisecond
// through the store would take its lock tens of thousands of times a
// second beside the host process's adds.
class SelCounts {
public:
    size_t operator()(int inst)
    {
        char sys[64];
        snprintf(sys, sizeof sys, IPMISTACK_SEL_FILE, inst);
        struct stat st {};
        if (stat(sp::platform::rootPath(sys).c_str(), &st) != 0)
            return selCount(inst);
        Seen& s = seen_[inst];
        if (!s.valid || st.st_size != s.size || st.st_mtim.tv_sec != s.mtime.tv_sec ||
            st.st_mtim.tv_nsec != s.mtime.tv_nsec) {
            s.count = selCount(inst);
            s.size = st.st_size;
            s.mtime = st.st_mtim;
            s.valid = true;
        }
        return s.count;
    }

private:
    struct Seen {
        bool valid = false;
        off_t size = 0;
        struct timespec mtime {};
        size_t count = 0;
    };
    std::map<int, Seen> seen_;
};


class Chassis {
public:
    Chassis() : host(root) { host.childLeakCheck_ = false; }
    // Chassis and host process started after an AC-on; "" or what failed.
    std::string start()
    {
        if (std::string failed = host.startChassis(); !failed.empty())
            return failed;
        root.writeFile("/tmp/.boot/.acon", "");
        for (int i = 0; i < READY_MSG_PROVISIONING; ++i)
            zqlib_send_process_ready(i);
        const std::string out = host.startHost();
        if (out.find("IPMIMain: ready\n") == std::string::npos)
            return "the host process did not get ready: " + out + root.readFile("/tmp/IPMIMain.err");
        return ipmistack_attach() == 0 ? "" : "the SEL store cannot be read";
    }
    ~Chassis() { host.stopChassis(); }
    // A command of the chassis model (as the vchassis program takes it),
    // sent from this process as the burst's are; its text in `text`.
    static bool model(const std::vector<std::string>& args, std::string* text = nullptr)
    {
        std::string shown;
        const bool ok = sp::test::e2e::HostProcess::model(args, shown) == 0;
        if (text)
            *text = shown;
        return ok;
    }
    // Node `n` ready for errors: the group's upper bits enabled in its
    // ERASM and the group in the ASG mask, as the mask-open entry leaves them.
    bool arm(int n)
    {
        const std::string ctl = "node" + std::to_string(n);
        return model({"set", ctl, "0x100144", "0xffff0000"}) && model({"set", ctl, "0x100104", "0xf0000000"});
    }

    sp::test::TempRoot root;
    sp::test::e2e::HostProcess host;
};

// The hardware-log trace of the host process: for every node analysis that
// ended, the time from the last interrupt read before it to its end (ms).
std::vector<double> analysisTimes(pid_t host, uint64_t* overwritten)
{
    constexpr int32_t kRegion = 34;
    constexpr uint16_t kModule = 156;
    constexpr uint32_t kInterruptRead = 0xb, kNodeAnalysisEnd = 0x10009;
    std::vector<double> out;
    double lastInterrupt = -1;
    for (const sp::trace::Record& r : sp::trace::readAllRecords(overwritten)) {
        if (r.region != kRegion || r.module != kModule || r.pid != static_cast<uint32_t>(host))
            continue;
        const double t = static_cast<double>(r.sec) * 1e3 + r.nsec / 1e6;
        if (r.id == kInterruptRead)
            lastInterrupt = t;
        else if (r.id == kNodeAnalysisEnd && lastInterrupt >= 0)
            out.push_back(t - lastInterrupt);
    }
    return out;
}

// Raises a bit on `nodes` node controllers per iteration, all at once, and
// waits (bounded) until each has its SEL record; the next iteration takes
// the next nodes, and after all sixteen the next bit. Each error's time
// runs from the raise to its own node's record (looked at every half
// millisecond); the CPU of both processes from the raise to the end of the
// iteration's analyses and archives, less their idle rates, is shared out
// among the iteration's errors. The trace ring has its shipped size: the
// analysis times read from it cover the errors it still holds (the label
// says when it lost some). The D-Bus anchor is measured once the chassis
// has stopped, so that neither disturbs the other.

// Room in the trace ring for every error of a run of the units'
// benchmarks: one analysis writes a few MiB of hardware-log records at the
// levels the host process keeps.
constexpr const char* kTraceRingBytes = "268435456";

// Whether a chassis start (its failure text, empty when it started) left a
// chassis to measure; a failed one skips the benchmark with that text.
bool started(benchmark::State& state, const std::string& failed)
{
    if (failed.empty())
        return true;
    state.SkipWithError(failed.c_str());
    return false;
}

// The D-Bus round trip measured now, beside a run's figures ("dbus_us");
// its length in ns, or 0 (and the label says why) when there is none.
double addDbusAnchor(benchmark::State& state)
{
    std::string why;
    const double dbus = sp::bench::dbusRoundTripNs(&why);
    if (dbus <= 0) {
        state.SetLabel("no D-Bus anchor: " + why);
        return 0;
    }
    state.counters["dbus_us"] = dbus / 1000;
    return dbus;
}

// CPU seconds the threads of `pid` named `comm` have used so far (their
// scheduler run time, in nanoseconds; the log-save threads of the host
// process are named "thread_log_save").
double threadsCpuSeconds(pid_t pid, const std::string& comm)
{
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* d = opendir(tasks.c_str());
    if (!d)
        return 0;
    double sum = 0;
    while (const dirent* e = readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        std::ifstream name(tasks + "/" + e->d_name + "/comm");
        std::string n;
        std::getline(name, n);
        if (n != comm)
            continue;
        std::ifstream sched(tasks + "/" + e->d_name + "/schedstat");
        unsigned long long ns = 0;
        if (sched >> ns)
            sum += static_cast<double>(ns) / 1e9;
    }
    closedir(d);
    return sum;
}

// Min, median and max of `t` as "<name>_min" and so on (nothing when empty).
void spread(benchmark::State& state, std::vector<double> t, const std::string& name)
{
    if (t.empty())
        return;
    std::sort(t.begin(), t.end());
    state.counters[name + "_min"] = t.front();
    state.counters[name + "_median"] = t[t.size() / 2];
    state.counters[name + "_max"] = t.back();
}

void raiseAndWait(benchmark::State& state, int nodes)
{
    unsetenv("SP_TRACE_MAX_BYTES");
    double cpu = 0, simCpu = 0, idleRate = 0;
    std::vector<double> perError, simPerError, latency;   // ms
    std::vector<double> t;
    uint64_t overwritten = 0;
    double wait = 0;
    {
        Chassis c;
        if (!started(state, c.start()))
            return;
        for (int n = 0; n < kNodes; ++n) {
            if (!c.arm(n)) {
                state.SkipWithError(("node " + std::to_string(n) + " not armed").c_str());
                return;
            }
        }
        // What the two processes spend with no error (the polls of their
        // threads, a thousand times as often on the scaled clock), taken off
        // each error's own figures below.
        const double idle0 = sp::test::e2e::HostProcess::cpuSeconds(c.host.host_);
        const double idleSim0 = sp::test::e2e::HostProcess::cpuSeconds(c.host.daemon_);
        const auto idleFrom = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const double idleWall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - idleFrom).count();
        idleRate = (sp::test::e2e::HostProcess::cpuSeconds(c.host.host_) - idle0) / idleWall;
        const double idleSimRate = (sp::test::e2e::HostProcess::cpuSeconds(c.host.daemon_) - idleSim0) / idleWall;
        SelCounts sels;
        int64_t iteration = 0;
        for (auto _ : state) {
            state.PauseTiming();
            const int64_t first = iteration * nodes;
            ++iteration;
            if (first / kNodes >= 2) {
                state.SkipWithError("more errors asked than the nodes have unquiet bits");
                break;
            }
            const std::string bit = kBits[first / kNodes];
            std::vector<int> erring;
            std::vector<size_t> before;
            for (int64_t k = first; k < first + nodes; ++k) {
                erring.push_back(static_cast<int>(k % kNodes));
                before.push_back(sels(erring.back() + 1));
            }
            std::vector<bool> seen(erring.size(), false);
            const double cpu0 = sp::test::e2e::HostProcess::cpuSeconds(c.host.host_);
            const double sim0 = sp::test::e2e::HostProcess::cpuSeconds(c.host.daemon_);
            const auto raised = std::chrono::steady_clock::now();
            state.ResumeTiming();
            for (int n : erring)
                Chassis::model({"sbc", "node" + std::to_string(n), "eras", "31", bit});
            int done = 0;
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (done < nodes && std::chrono::steady_clock::now() < limit) {
                for (size_t k = 0; k < erring.size(); ++k) {
                    if (!seen[k] && sels(erring[k] + 1) > before[k]) {
                        seen[k] = true;
                        ++done;
                        latency.push_back(
                            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - raised)
                                .count());
                    }
                }
                if (done < nodes)
                    std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
            state.PauseTiming();
            cpu += sp::test::e2e::HostProcess::cpuSeconds(c.host.host_) - cpu0;
            simCpu += sp::test::e2e::HostProcess::cpuSeconds(c.host.daemon_) - sim0;
            if (done < nodes) {
                state.SkipWithError(("SEL records of " + std::to_string(done) + " of " + std::to_string(nodes) +
                                     " nodes, bit " + bit + ": " + c.root.readFile("/tmp/IPMIMain.err"))
                                        .c_str());
                break;
            }
            // Every analysis ends with its enables reopened (so that the
            // next iteration's raise on the node is heard), looked at every
            // 5 ms, for 2 s at most (a node whose errors made it quiet keeps
            // them closed); then the errors' whole cost is in once both
            // processes are back at their idle rates (the log-save threads'
            // archives made), looked at over 20 ms, twice in a row, for 5 s
            // at most. The idle CPU of that time is taken off.
            std::vector<bool> open(erring.size(), false);
            const auto reopenLimit = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            for (size_t left = erring.size(); left > 0 && std::chrono::steady_clock::now() < reopenLimit;) {
                for (size_t k = 0; k < erring.size(); ++k) {
                    if (open[k])
                        continue;
                    std::string text;
                    Chassis::model({"get", "node" + std::to_string(erring[k]), "0x40180", "4"}, &text);
                    open[k] = (std::strtoul(text.c_str(), nullptr, 16) & 0x200) != 0;
                    left -= open[k] ? 1 : 0;
                }
                if (left > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            const auto quietLimit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            double hostLast = sp::test::e2e::HostProcess::cpuSeconds(c.host.host_);
            double simLast = sp::test::e2e::HostProcess::cpuSeconds(c.host.daemon_);
            for (int still = 0; still < 2 && std::chrono::steady_clock::now() < quietLimit;) {
                constexpr double kLook = 0.02;
                std::this_thread::sleep_for(std::chrono::duration<double>(kLook));
                const double h = sp::test::e2e::HostProcess::cpuSeconds(c.host.host_);
                const double sm = sp::test::e2e::HostProcess::cpuSeconds(c.host.daemon_);
                const bool quiet = h - hostLast <= 2 * idleRate * kLook + 0.0005 &&
                                   sm - simLast <= 2 * idleSimRate * kLook + 0.0005;
                still = quiet ? still + 1 : 0;
                hostLast = h;
                simLast = sm;
            }
            const double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - raised).count();
            perError.push_back(
                (sp::test::e2e::HostProcess::cpuSeconds(c.host.host_) - cpu0 - idleRate * spent) * 1000 / nodes);
            simPerError.push_back(
                (sp::test::e2e::HostProcess::cpuSeconds(c.host.daemon_) - sim0 - idleSimRate * spent) * 1000 / nodes);
            state.ResumeTiming();
        }
        t = analysisTimes(c.host.host_, &overwritten);
        // The analysis waits one second of the scaled clock before it
        // collects (the scale is the running chassis').
        sp::platform::clock::reloadScale();
        wait = std::chrono::duration<double, std::milli>(sp::platform::clock::realDuration(1000)).count();
    }
    const double errors = static_cast<double>(state.iterations()) * nodes;
    state.SetItemsProcessed(static_cast<int64_t>(errors));
    state.counters["host_cpu_ms_per_error"] = errors > 0 ? cpu * 1000 / errors : 0;
    state.counters["sim_cpu_ms_per_error"] = errors > 0 ? simCpu * 1000 / errors : 0;
    // Each error's host CPU from its raise to the end of its analysis and
    // of its archives, less the idle rate (with several erring at once,
    // their iteration's share); the simulator's the same way.
    spread(state, perError, "host_net_cpu_ms_per_error");
    spread(state, simPerError, "sim_net_cpu_ms_per_error");
    state.counters["host_idle_cpu_ms_per_s"] = idleRate * 1000;
    spread(state, latency, "sel_ms");
    size_t over = 0;
    for (double x : latency)
        over += x > 50;
    state.counters["errors_over_50ms"] = static_cast<double>(over);
    state.counters["errors"] = errors;
    state.counters["analyses_traced"] = static_cast<double>(t.size());
    state.counters["trace_records_overwritten"] = static_cast<double>(overwritten);
    if (static_cast<double>(t.size()) < errors)
        state.SetLabel("analysis times of " + std::to_string(t.size()) + " of " +
                       std::to_string(static_cast<int64_t>(errors)) + " errors (the rest left the shipped ring)");
    if (!t.empty()) {
        std::sort(t.begin(), t.end());
        double sum = 0;
        for (double x : t)
            sum += x;
        state.counters["analysis_ms_mean"] = sum / static_cast<double>(t.size()) - wait;
        state.counters["analysis_ms_median"] = t[t.size() / 2] - wait;
        state.counters["analysis_ms_max"] = t.back() - wait;
    }
    addDbusAnchor(state);
}

void BM_InterruptToSelRecord(benchmark::State& state) { raiseAndWait(state, 1); }
BENCHMARK(BM_InterruptToSelRecord)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

void BM_EightNodesAtOnce(benchmark::State& state) { raiseAndWait(state, 8); }
BENCHMARK(BM_EightNodesAtOnce)->Unit(benchmark::kMillisecond)->Iterations(4)->UseRealTime();

// Every node controller of the chassis erring at once (twice: both bits).
void BM_SixteenNodesAtOnce(benchmark::State& state) { raiseAndWait(state, 16); }
BENCHMARK(BM_SixteenNodesAtOnce)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// The errors of the units table raised one after another, each on a unit
// of its own, from the AC-on start (nothing armed by hand): node
// controllers' correctable errors, CMU controllers' correctable errors, the
// BOBC's history error and the environment interrupts of the power-log
// task. Each names the BMC instance whose SEL record ends it.
struct UnitError {
    std::vector<std::string> raise;
    int inst;
};
// The board controllers' errors are taken where the start-up enabled the
// bit in the group's ERASM (the units of an I/O unit or an empty slot have
// other enables), the environment interrupts where it opened the
// controller's environment enable: only for the CMUs it found installed
// (the chassis controller's presence bits 0-7) and their nodes. A CMU the
// start-up did not bring up (an absent one) keeps its controller's and its
// nodes' environment enables closed: an interrupt raised there stays
// latched and is handled only when another controller's environment
// interrupt happens to read it, seconds later or never. Call with the
// chassis started.
bool enabled(const std::vector<std::string>& raise)
{
    if (raise[0] == "envintr") {
        const std::string& kind = raise[1];
        const std::string ctl = kind == "thermal" ? "node" + raise[2] : kind == "rail" ? "cmuc" + raise[2] : "bobc";
        const unsigned long bits = kind == "thermal" ? 0x8000 : kind == "rail" ? 0xc000 : 0xd800;
        std::string text;
        sp::test::e2e::HostProcess::model({"get", ctl, "0x40180", "4"}, text);
        return (std::strtoul(text.c_str(), nullptr, 16) & bits) == bits;
    }
    if (raise[0] != "sbc")
        return true;
    const std::string erasm = raise[3] == "31" ? "0x100144" : raise[3] == "30" ? "0x100154" : "0x100164";
    std::string text;
    sp::test::e2e::HostProcess::model({"get", raise[1], erasm, "4"}, text);
    const unsigned long bits = std::strtoul(raise[4].c_str(), nullptr, 16);
    return (std::strtoul(text.c_str(), nullptr, 16) & bits) == bits;
}
// The errors of `all` whose enables the start-up opened.
std::vector<UnitError> enabledOnly(const std::vector<UnitError>& all)
{
    std::vector<UnitError> out;
    for (const UnitError& e : all)
        if (enabled(e.raise))
            out.push_back(e);
    return out;
}
std::vector<UnitError> unitErrors()
{
    std::vector<UnitError> all;
    for (int n = 0; n < kNodes; ++n)
        all.push_back({{"sbc", "node" + std::to_string(n), "eras", "31", kBits[0]}, n + 1});
    for (int c = 0; c < 8; ++c)
        all.push_back({{"sbc", "cmuc" + std::to_string(c), "eras", "30", "0x40000000"}, 2 * c + 1});
    all.push_back({{"sbc", "bobc", "eras", "29", "0x80000000"}, 17});
    all.push_back({{"envintr", "psu", "1", "5"}, 17});
    all.push_back({{"envintr", "fanc", "0"}, 17});
    // The main regulators of every CMU (rail bit 21, on the CMU's second
    // node's instance).
    for (int c = 0; c < 8; ++c)
        all.push_back({{"envintr", "rail", std::to_string(c), "21"}, 2 * c + 2});
    return enabledOnly(all);
}

// Errors raised one right after the other and the SEL records answering
// them: the n-th new record of an instance answers its n-th error (or, for
// a watch of instances, its first record answers all its errors: two units
// of one instance erring at once do not always leave two records there).
class SelWatch {
public:
    explicit SelWatch(bool oncePerInstance = false) : oncePerInstance_(oncePerInstance) {}
    // Raises `count` errors of `list` from `first`.
    void raise(const std::vector<UnitError>& list, size_t first, size_t count)
    {
        for (size_t k = first; k < first + count; ++k)
            before_.emplace(list[k].inst, selCount(list[k].inst));
        for (size_t k = first; k < first + count; ++k) {
            raised_[list[k].inst].push_back(std::chrono::steady_clock::now());
            if (k == first)
                first_ = raised_[list[k].inst].back();
            std::string text;
            sp::test::e2e::HostProcess::model(list[k].raise, text);
        }
    }
    // Adds the time (ms) of every error answered since the last look;
    // whether every error is answered.
    bool look(std::vector<double>& times)
    {
        bool all = true;
        for (const auto& [inst, raised] : raised_) {
            const size_t got = selCount(inst) - before_[inst];
            const auto now = std::chrono::steady_clock::now();
            for (size_t& k = seen_[inst]; k < got && k < raised.size(); ++k)
                times.push_back(std::chrono::duration<double, std::milli>(now - raised[k]).count());
            all = all && seen_[inst] >= wanted(raised);
        }
        return all;
    }
    // Errors still without a record, and by instance ("inst:answered/raised").
    size_t unanswered(std::string* byInstance = nullptr)
    {
        size_t n = 0;
        for (const auto& [inst, raised] : raised_) {
            const size_t want = wanted(raised);
            n += want - std::min(seen_[inst], want);
            if (byInstance && seen_[inst] < want)
                *byInstance += " " + std::to_string(inst) + ":" + std::to_string(seen_[inst]) + "/" +
                               std::to_string(want);
        }
        return n;
    }
    // When the first error was raised.
    std::chrono::steady_clock::time_point firstRaise() const { return first_; }

private:
    size_t wanted(const std::vector<std::chrono::steady_clock::time_point>& raised) const
    {
        return oncePerInstance_ ? 1 : raised.size();
    }
    bool oncePerInstance_;
    std::map<int, size_t> before_, seen_;
    std::map<int, std::vector<std::chrono::steady_clock::time_point>> raised_;
    std::chrono::steady_clock::time_point first_{};
};

// Wall time from raising the first of `count` errors of the list (from
// `first` on) to the SEL record of each, in ms; negative when one did not
// come within the bound (`missing` gets the instances short of records as
// "inst:recorded/raised").
double raiseUnits(const std::vector<UnitError>& list, size_t first, size_t count, std::string* missing = nullptr,
                  bool oncePerInstance = false)
{
    SelWatch watch(oncePerInstance);
    watch.raise(list, first, count);
    const auto limit = watch.firstRaise() + std::chrono::seconds(60);
    std::vector<double> each;
    while (std::chrono::steady_clock::now() < limit) {
        if (watch.look(each))
            return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - watch.firstRaise())
                .count();
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    watch.unanswered(missing);
    return -1;
}

// Min, median and max of the times (ms) as "<name>_ms_min" and so on, and
// the D-Bus round trip measured now, beside them ("dbus_us"), with the
// median in round trips ("<name>_median_in_dbus").
void report(benchmark::State& state, std::vector<double> t, const std::string& name = "sel")
{
    if (t.empty())
        return;
    std::sort(t.begin(), t.end());
    state.counters[name + "_ms_min"] = t.front();
    state.counters[name + "_ms_median"] = t[t.size() / 2];
    state.counters[name + "_ms_max"] = t.back();
    const double dbus = addDbusAnchor(state);
    if (dbus <= 0)
        return;
    state.counters[name + "_median_in_dbus"] = t[t.size() / 2] * 1e6 / dbus;
}

// One error at a time, each on the next unit of the list.
void BM_UnitErrorToSelRecord(benchmark::State& state)
{
    setenv("SP_TRACE_MAX_BYTES", kTraceRingBytes, 1);
    Chassis c;
    if (!started(state, c.start()))
        return;
    const std::vector<UnitError> list = unitErrors();
    std::vector<double> times;
    size_t next = 0;
    for (auto _ : state) {
        // Past the end of the list the units err a second time (below
        // every quiet threshold).
        const double ms = raiseUnits(list, next++ % list.size(), 1);
        if (ms < 0) {
            std::string what;
            const UnitError& e = list[(next - 1) % list.size()];
            for (const std::string& a : e.raise)
                what += " " + a;
            state.SkipWithError(("no SEL record on instance " + std::to_string(e.inst) +
                                 " within 60 s of vchassis" + what)
                                    .c_str());
            break;
        }
        times.push_back(ms);
        state.SetIterationTime(ms / 1000);
    }
    report(state, times);
}
BENCHMARK(BM_UnitErrorToSelRecord)->Unit(benchmark::kMillisecond)->Iterations(20)->UseManualTime();

// Every unit of the list erring at once: the time to the last SEL record.
void BM_UnitsBurstToSelRecords(benchmark::State& state)
{
    setenv("SP_TRACE_MAX_BYTES", kTraceRingBytes, 1);
    std::vector<double> times;
    size_t errors = 0;
    for (auto _ : state) {
        Chassis c;
        if (!started(state, c.start()))
            break;
        const std::vector<UnitError> list = unitErrors();
        errors = list.size();
        // Two units of one instance erring at once (a CMU controller and its
        // first node, a CMU's regulator and its second node) do not always
        // leave two SEL records there within the bound: the burst ends with
        // a new record on every erring instance.
        std::string missing;
        const double ms = raiseUnits(list, 0, list.size(), &missing, true);
        if (ms < 0) {
            state.SkipWithError(
                ("SEL records missing 60 s after the burst (instance:recorded/raised):" + missing).c_str());
            break;
        }
        times.push_back(ms);
        state.SetIterationTime(ms / 1000);
    }
    state.counters["errors"] = static_cast<double>(errors);
    report(state, times);
}
BENCHMARK(BM_UnitsBurstToSelRecords)->Unit(benchmark::kMillisecond)->Iterations(2)->UseManualTime();

// A burst of 100 errors across units on a chassis fresh from its AC-on
// start, as lists of errors raised one after the other (the lists are
// taken in turn until there are 100). Only errors each of which is
// registered with a SEL record of its own are taken, in an order that
// keeps every later one heard:
// - a CMU whose controllers the start-up opened: its nodes' correctable
//   errors (group 31 bit 27) twice each (a third would make them quiet),
//   their hardware errors (bit 31), its CMU controller's errors (group 31
//   bit 30, group 30 bits 31 and 30) twice each, its nodes' temperatures
//   three times each and its main regulator last. A node's hardware error puts
//   the node into its error state, a CMU controller's error puts both its
//   nodes into theirs and a failed regulator takes the CMU down; the
//   analysis of a unit in such a state ends at once and leaves its
//   enables closed (nothing more of it is analysed until it is brought up
//   again), so each comes after what it would silence;
// - a CMU the start-up did not bring up has no errors taken (see enabled():
//   its interrupts are not watched); `*leftOut` counts those CMUs;
// - the BOBC's groups 31 (twice), 30 and 29, each of the board's three
//   PSUs six times and the two fan controllers last (each leaves two
//   records).
std::vector<UnitError> burstErrors(size_t count, size_t* leftOut = nullptr)
{
    std::vector<std::vector<UnitError>> lists;
    auto sbc = [](const std::string& ctl, const char* group, const char* bit, int inst) {
        return UnitError{{"sbc", ctl, "eras", group, bit}, inst};
    };
    for (int c = 0; c < 8; ++c) {
        const int a = 2 * c, b = 2 * c + 1;
        const std::string na = "node" + std::to_string(a), nb = "node" + std::to_string(b),
                          cc = "cmuc" + std::to_string(c);
        const UnitError ta{{"envintr", "thermal", std::to_string(a)}, a + 1},
            tb{{"envintr", "thermal", std::to_string(b)}, b + 1},
            rail{{"envintr", "rail", std::to_string(c), "21"}, b + 1};
        const UnitError ca = sbc(cc, "31", "0x40000000", a + 1), cb = sbc(cc, "30", "0x80000000", a + 1),
                        cd = sbc(cc, "30", "0x40000000", a + 1);
        const std::vector<UnitError> open = {sbc(na, "31", kBits[0], a + 1),     sbc(nb, "31", kBits[0], b + 1),
                                             sbc(na, "31", kBits[0], a + 1),     sbc(nb, "31", kBits[0], b + 1),
                                             sbc(na, "31", "0x80000000", a + 1), sbc(nb, "31", "0x80000000", b + 1),
                                             ca, cb, cd, ca, cb, cd, ta, tb, ta, tb, ta, tb, rail};
        bool opened = true;
        for (const UnitError& e : open)
            opened = opened && enabled(e.raise);
        if (opened)
            lists.push_back(open);
        else if (leftOut)
            ++*leftOut;
    }
    auto psu = [](int slot) { return UnitError{{"envintr", "psu", std::to_string(slot), "5"}, 17}; };
    const UnitError bobc[] = {sbc("bobc", "31", "0x40000000", 17), sbc("bobc", "30", "0x40000000", 17),
                              sbc("bobc", "29", "0x80000000", 17), sbc("bobc", "31", "0x40000000", 17)};
    std::vector<UnitError> bob;
    for (size_t k = 0; k < 6; ++k) {
        if (k < 4)
            bob.push_back(bobc[k]);
        for (int slot = 0; slot < 3; ++slot)
            bob.push_back(psu(slot));
    }
    bob.push_back({{"envintr", "fanc", "0"}, 17});
    bob.push_back({{"envintr", "fanc", "1"}, 17});
    lists.push_back(bob);
    std::vector<UnitError> out;
    for (size_t k = 0; out.size() < count; ++k) {
        bool any = false;
        for (const std::vector<UnitError>& list : lists) {
            if (k < list.size() && out.size() < count) {
                out.push_back(list[k]);
                any = true;
            }
        }
        if (!any)
            break;
    }
    return out;
}

// The archives the log-save threads made in the error folders under
// `logs` (a real path): trace snapshots, configurations and sensor lists.
size_t archivesMade(const std::string& logs)
{
    size_t n = 0;
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it(logs, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        n += name == "sp_trace_snap.zip" || name == "configuration.zip" || name == "sensorlist.zip";
    }
    return n;
}

// The burst's errors in waves, every error of a wave raised at once (all
// of them in flight together, as an error storm has them), the next wave
// as soon as this one is done with. A board controller analyses the bits
// latched together once and registers one code for them, and the SEL
// records of an instance carry no trace of the error they answer, so a
// wave takes at most one error per BMC instance: its first new record
// after the raise answers it. It takes the errors in the burst's order,
// each group's (a CMU's, the BoB's) in its own order, and keeps apart what
// the product keeps apart: a CMU controller's error and its nodes' errors
// (their jobs keep each other out: the one registered second is refused and
// registered again only once the other's analysis has ended),
// and a CMU's regulator failure (it takes the CMU down) from anything else
// of its CMU. An error without its record within 10 s is counted as
// unrecorded. A wave is done when every error has its record (or was given
// up) and every board controller it erred on has its alarm-status enable
// open again, looked at every 2 ms; for an error that leaves its unit's
// enables closed (a node's hardware error, a CMU controller's error on its
// nodes) the wave waits until every error has its record and the host
// process has been back at its idle rate for two looks of 20 ms (its
// analyses have ended), 3 s at most.
class BurstWaves {
public:
    explicit BurstWaves(const std::vector<UnitError>& list)
    {
        std::map<int, std::vector<const UnitError*>> groups;
        std::vector<int> order;
        for (const UnitError& e : list) {
            const int g = groupOf(e.inst);
            if (groups.find(g) == groups.end())
                order.push_back(g);
            groups[g].push_back(&e);
        }
        std::map<int, size_t> next;
        for (bool left = true; left;) {
            left = false;
            std::vector<const UnitError*> wave;
            std::map<int, bool> instances;
            for (int g : order) {
                std::vector<const UnitError*>& es = groups[g];
                bool cmuc = false, other = false;
                for (size_t& k = next[g]; k < es.size(); ++k) {
                    const UnitError& e = *es[k];
                    const bool isCmuc = e.raise[0] == "sbc" && e.raise[1].rfind("cmuc", 0) == 0;
                    const bool isRail = e.raise[0] == "envintr" && e.raise[1] == "rail";
                    if (instances[e.inst] || (isCmuc && other) || (!isCmuc && cmuc) || (isRail && (cmuc || other)))
                        break;
                    instances[e.inst] = true;
                    wave.push_back(&e);
                    (isCmuc ? cmuc : other) = true;
                    if (isRail) {
                        ++k;
                        break;
                    }
                }
                left = left || next[g] < es.size();
            }
            if (!wave.empty())
                waves_.push_back(wave);
        }
    }
    // Raises the waves one after another; each error's time from its
    // wave's raise to its record in `times`, and each wave's host and
    // simulator CPU per error (ms, less the idle rates) in `hostPerError`
    // and `simPerError`.
    void run(pid_t host, pid_t sim, double idleHost, double idleSim, std::vector<double>& times,
             std::vector<double>& hostPerError, std::vector<double>& simPerError)
    {
        for (const std::vector<const UnitError*>& wave : waves_) {
            std::vector<size_t> before;
            for (const UnitError* e : wave)
                before.push_back(sels_(e->inst));
            const double h0 = sp::test::e2e::HostProcess::cpuSeconds(host);
            const double s0 = sp::test::e2e::HostProcess::cpuSeconds(sim);
            const auto raised = std::chrono::steady_clock::now();
            for (const UnitError* e : wave) {
                std::string text;
                sp::test::e2e::HostProcess::model(e->raise, text);
            }
            std::vector<bool> answered(wave.size(), false), reopened(wave.size(), false);
            // Whether the host process has been back at its idle rate for two
            // looks of 20 ms in a row (its analyses ended).
            int quietLooks = 0;
            double quietCpu = h0;
            auto quietAt = raised;
            for (size_t left = wave.size(); left > 0;) {
                std::this_thread::sleep_for(std::chrono::microseconds(500));
                const auto now = std::chrono::steady_clock::now();
                if (now - quietAt >= std::chrono::milliseconds(20)) {
                    const double h = sp::test::e2e::HostProcess::cpuSeconds(host);
                    const double look = std::chrono::duration<double>(now - quietAt).count();
                    quietLooks = h - quietCpu <= 2 * idleHost * look + 0.0005 ? quietLooks + 1 : 0;
                    quietCpu = h;
                    quietAt = now;
                }
                const bool allAnswered = countDone(answered, answered) == wave.size();
                for (size_t k = 0; k < wave.size(); ++k) {
                    const UnitError& e = *wave[k];
                    if (!answered[k]) {
                        if (sels_(e.inst) > before[k]) {
                            answered[k] = true;
                            const double ms = std::chrono::duration<double, std::milli>(now - raised).count();
                            times.push_back(ms);
                            (e.raise[0] == "sbc" ? controllers_ : environment_).push_back(ms);
                            reopened[k] = e.raise[0] != "sbc";
                        } else if (now - raised > std::chrono::seconds(10)) {
                            answered[k] = reopened[k] = true;
                            ++unrecorded_;
                            missing_ += " " + std::to_string(e.inst) + ":";
                            for (const std::string& a : e.raise)
                                missing_ += a + (&a == &e.raise.back() ? "" : "_");
                        }
                    }
                    if (answered[k] && !reopened[k] && now - asked_ >= std::chrono::milliseconds(2)) {
                        reopened[k] = isOpen(e.raise[1]) || (allAnswered && quietLooks >= 2) ||
                                      now - raised > std::chrono::seconds(3);
                    }
                }
                if (now - asked_ >= std::chrono::milliseconds(2))
                    asked_ = now;
                left = wave.size() - countDone(answered, reopened);
            }
            const double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - raised).count();
            const double n = static_cast<double>(wave.size());
            hostPerError.push_back(
                (sp::test::e2e::HostProcess::cpuSeconds(host) - h0 - idleHost * spent) * 1000 / n);
            simPerError.push_back((sp::test::e2e::HostProcess::cpuSeconds(sim) - s0 - idleSim * spent) * 1000 / n);
        }
    }
    size_t unrecorded() const { return unrecorded_; }
    // The unrecorded errors ("instance:raise").
    const std::string& missing() const { return missing_; }
    size_t waves() const { return waves_.size(); }
    // The most errors one wave had in flight.
    size_t widest() const
    {
        size_t w = 0;
        for (const auto& wave : waves_)
            w = std::max(w, wave.size());
        return w;
    }
    // The times (ms) of the board controllers' errors (the hardware-log
    // analysis) and of the environment interrupts (the power-log task).
    const std::vector<double>& controllers() const { return controllers_; }
    const std::vector<double>& environment() const { return environment_; }

private:
    // A CMU's two instances are one group (a CMU's errors are ordered), the
    // BoB's instance another.
    static int groupOf(int inst) { return inst <= 16 ? 100 + (inst - 1) / 2 : inst; }
    static size_t countDone(const std::vector<bool>& a, const std::vector<bool>& b)
    {
        size_t n = 0;
        for (size_t k = 0; k < a.size(); ++k)
            n += a[k] && b[k];
        return n;
    }
    // Whether the board controller `ctl` has its alarm-status enable (0x200)
    // open again: its analysis has ended.
    static bool isOpen(const std::string& ctl)
    {
        std::string text;
        sp::test::e2e::HostProcess::model({"get", ctl, "0x40180", "4"}, text);
        return (std::strtoul(text.c_str(), nullptr, 16) & 0x200) != 0;
    }
    std::vector<std::vector<const UnitError*>> waves_;
    SelCounts sels_;
    std::chrono::steady_clock::time_point asked_{};
    std::vector<double> controllers_, environment_;
    size_t unrecorded_ = 0;
    std::string missing_;
};

void BM_BurstOf100AcrossUnitsToSelRecords(benchmark::State& state)
{
    // The trace rings at the size the chassis runs with: the errors' log
    // collection reads them.
    unsetenv("SP_TRACE_MAX_BYTES");
    std::vector<double> perError, controllers, environment, hostPerError, simPerError;
    size_t errors = 0, unrecorded = 0, waves = 0, widest = 0, leftOut = 0;
    double cpu = 0, simCpu = 0, idleRate = 0, idleSimRate = 0, burstWall = 0, saveCpu = 0;
    size_t archives = 0;
    std::string missing;
    for (auto _ : state) {
        Chassis c;
        if (!started(state, c.start()))
            break;
        leftOut = 0;
        const std::vector<UnitError> list = burstErrors(100, &leftOut);
        errors += list.size();
        BurstWaves burst(list);
        waves = burst.waves();
        widest = burst.widest();
        // What the two processes spend with no error at all (the polls of
        // the power-log task and the other threads, a thousand times as
        // often on the scaled clock), over the same wall time, is taken
        // off the burst's CPU.
        const double idleCpu0 = sp::test::e2e::HostProcess::cpuSeconds(c.host.host_);
        const double idleSim0 = sp::test::e2e::HostProcess::cpuSeconds(c.host.daemon_);
        const auto idleStart = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(3));
        const double idleWall = std::chrono::duration<double>(std::chrono::steady_clock::now() - idleStart).count();
        const double idleRateNow = (sp::test::e2e::HostProcess::cpuSeconds(c.host.host_) - idleCpu0) / idleWall;
        const double idleSimNow = (sp::test::e2e::HostProcess::cpuSeconds(c.host.daemon_) - idleSim0) / idleWall;
        idleRate += idleRateNow;
        idleSimRate += idleSimNow;
        const double cpu0 = sp::test::e2e::HostProcess::cpuSeconds(c.host.host_);
        const double sim0 = sp::test::e2e::HostProcess::cpuSeconds(c.host.daemon_);
        const double save0 = threadsCpuSeconds(c.host.host_, "thread_log_save");
        const size_t archives0 = archivesMade(c.root.path("/logs"));
        const auto start = std::chrono::steady_clock::now();
        burst.run(c.host.host_, c.host.daemon_, idleRateNow, idleSimNow, perError, hostPerError, simPerError);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(wall);
        // The errors' archives are made by the host's save thread after
        // their SEL records: the CPU figures wait until the two processes
        // are back to their idle rate (at most 30 s), so that work is in
        // them, and take off the idle CPU of that wait too.
        double hostEnd = sp::test::e2e::HostProcess::cpuSeconds(c.host.host_);
        double simEnd = sp::test::e2e::HostProcess::cpuSeconds(c.host.daemon_);
        const auto drainLimit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        constexpr double kLook = 0.2;
        while (std::chrono::steady_clock::now() < drainLimit) {
            std::this_thread::sleep_for(std::chrono::duration<double>(kLook));
            const double h = sp::test::e2e::HostProcess::cpuSeconds(c.host.host_);
            const double s = sp::test::e2e::HostProcess::cpuSeconds(c.host.daemon_);
            const bool quiet =
                h - hostEnd <= 2 * idleRateNow * kLook + 0.01 && s - simEnd <= 2 * idleSimNow * kLook + 0.01;
            hostEnd = h;
            simEnd = s;
            if (quiet)
                break;
        }
        const double drained = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        saveCpu += threadsCpuSeconds(c.host.host_, "thread_log_save") - save0;
        archives += archivesMade(c.root.path("/logs")) - archives0;
        cpu += hostEnd - cpu0;
        simCpu += simEnd - sim0;
        burstWall += drained;
        unrecorded += burst.unrecorded();
        missing += burst.missing();
        controllers.insert(controllers.end(), burst.controllers().begin(), burst.controllers().end());
        environment.insert(environment.end(), burst.environment().begin(), burst.environment().end());
    }
    state.counters["errors"] = static_cast<double>(errors);
    state.counters["waves"] = static_cast<double>(waves);
    state.counters["widest_wave"] = static_cast<double>(widest);
    // CMUs the start-up did not bring up, whose units are left out.
    state.counters["cmus_not_installed"] = static_cast<double>(leftOut);
    state.counters["unrecorded"] = static_cast<double>(unrecorded);
    // CPU per error of the host process (IPMIMain) and of vchassisd, with
    // and without what they spend idle over the burst's wall time.
    const double runs = static_cast<double>(state.iterations());
    const double n = static_cast<double>(errors > 0 ? errors : 1);
    idleRate /= runs > 0 ? runs : 1;
    idleSimRate /= runs > 0 ? runs : 1;
    state.counters["host_cpu_ms_per_error"] = cpu * 1000 / n;
    state.counters["host_net_cpu_ms_per_error"] = (cpu - idleRate * burstWall) * 1000 / n;
    state.counters["host_idle_cpu_ms_per_s"] = idleRate * 1000;
    state.counters["sim_cpu_ms_per_error"] = simCpu * 1000 / n;
    state.counters["sim_net_cpu_ms_per_error"] = (simCpu - idleSimRate * burstWall) * 1000 / n;
    // Each wave's CPU shared out among its errors, net of idle (the
    // archives a wave's registrations asked for fall in the waves that run
    // while they are made): median and max over the waves.
    spread(state, hostPerError, "host_net_cpu_ms_per_error_wave");
    spread(state, simPerError, "sim_net_cpu_ms_per_error_wave");
    // The archives of the log-save threads (trace snapshot, configuration,
    // sensor list) are made for the errors their collection window admits:
    // at most three codes per kind in 60 s of the clock. On the scaled
    // clock a burst spans hours and most errors get all three; in real
    // time a burst of this length makes at most nine. Their CPU apart.
    state.counters["archives_made"] = static_cast<double>(archives);
    state.counters["save_cpu_ms_per_archive"] = archives > 0 ? saveCpu * 1000 / static_cast<double>(archives) : 0;
    state.counters["host_net_cpu_ms_per_error_less_save"] = (cpu - saveCpu - idleRate * burstWall) * 1000 / n;
    size_t over = 0;
    for (double t : perError)
        over += t > 50;
    state.counters["errors_over_50ms"] = static_cast<double>(over);
    report(state, controllers, "controller");
    report(state, environment, "environment");
    report(state, perError);
    if (!missing.empty())
        state.SetLabel("unrecorded (instance:raise):" + missing);
}
BENCHMARK(BM_BurstOf100AcrossUnitsToSelRecords)->Unit(benchmark::kMillisecond)->Iterations(2)->UseManualTime();

#ifdef HLOGBENCH_WITH_CENTRE
// The same errors as far as the support centre: remote support on
// (ZUMRAMain, its gateway and the notice relay, as the report tests run
// them) and a loopback SMTP server as the centre's mail server. A figure
// ends when the centre's server has accepted the report's first mail (its
// event text, S/MIME for the centre; the attachments follow in a second
// mail). Only errors the catalogue reports are taken, each on a unit whose
// report no earlier one stands for (the report's repeat check keeps one
// report per unit and level for half an hour): node controllers' hardware
// errors and temperatures of nodes 1 to 7, the PSU, the fan controller
// and the regulators of CMUs 1 to 3.
class CentreChassis : public Chassis {
public:
    std::string startWithCentre()
    {
        if (std::string failed = host.startChassis(); !failed.empty())
            return failed;
        zumratest::installZumraGateway(root);
        zumratest::installZumraFiles(root);
        zumratest::mailToCentre(root, server_.port());
        root.writeFile("/tmp/.boot/.acon", "");
        for (int i = 0; i < READY_MSG_LAST; ++i)
            zqlib_send_process_ready(i);
        const std::string out = host.startHost();
        if (out.find("IPMIMain: ready\n") == std::string::npos)
            return "the host process did not get ready: " + out + root.readFile("/tmp/IPMIMain.err");
        relay_ = std::make_unique<sp::remote::zug::test::Daemon>(
            sp::test::binaryDir() + "/base/zumrapeers/zumra-relay", "zumra-relay");
        zumra_ = std::make_unique<zumratest::ZumraProcess>();
        if (!zumratest::eventually([] { return zumratest::takeReadyMessage() == "ZUMRA_Ready"; }, 120))
            return "ZUMRAMain did not get ready";
        return ipmistack_attach() == 0 ? "" : "the SEL store cannot be read";
    }
    ~CentreChassis()
    {
        zumra_.reset();
        relay_.reset();
        for (const char* n : {"ZUG_Daemon", "ZUG_DevStatus", "ZUG_Scheduler", "ZUG_CheckInfra", "ZUG_APIDaemon"}) {
            std::ifstream in(root.path(std::string("/var/run/zug/") + n + ".pid"));
            pid_t p = -1;
            if (in >> p && p > 0)
                kill(p, SIGKILL);
        }
        zumratest::removeZumraIpc(root);
        sp::sysobj::Component::deleteAll();
    }
    // Event-text mails the centre accepted so far, each with the time this
    // program first saw it.
    size_t reports()
    {
        std::lock_guard<std::mutex> g(inbox_.mu);
        for (; parsed_ < inbox_.mails.size(); ++parsed_) {
            const std::string plain = sp::remote::zu::centretest::centre().open(inbox_.mails[parsed_]);
            if (plain.empty())
                continue;
            const auto t =
                sp::remote::zu::reader::parse(std::vector<uint8_t>(plain.begin(), plain.end()));
            if (t.text.rfind("ZUS9001E", 0) == 0)
                seen_.push_back(std::chrono::steady_clock::now());
        }
        return seen_.size();
    }
    const std::vector<std::chrono::steady_clock::time_point>& reportTimes() const { return seen_; }

private:
    sp::remote::zu::centretest::Inbox inbox_;
    mailtest::ScriptedServer server_{[this](sp::remote::zu::centretest::Conn& c, int) { inbox_.serve(c); }, 1024};
    std::unique_ptr<sp::remote::zug::test::Daemon> relay_;
    std::unique_ptr<zumratest::ZumraProcess> zumra_;
    size_t parsed_ = 0;
    std::vector<std::chrono::steady_clock::time_point> seen_;
};

std::vector<UnitError> reportedErrors()
{
    std::vector<UnitError> all;
    // Node 0's errors count on I/O unit 0, as the BoB's do: they are left
    // to the fan controller.
    for (int n = 1; n < 8; ++n)
        all.push_back({{"sbc", "node" + std::to_string(n), "eras", "31", "0x20000000"}, n + 1});
    for (int n = 1; n < 8; ++n)
        all.push_back({{"envintr", "thermal", std::to_string(n)}, n + 1});
    all.push_back({{"envintr", "psu", "1", "5"}, 17});
    all.push_back({{"envintr", "fanc", "0"}, 17});
    for (int c = 1; c < 4; ++c)
        all.push_back({{"envintr", "rail", std::to_string(c), "21"}, 2 * c + 2});
    return enabledOnly(all);
}

// Raises `list` from `first` (`count` errors, one right after the other)
// and waits (bounded) for a report of each at the centre: the times from
// each raise to its SEL record (the n-th new record of an instance answers
// its n-th error; errors without one are added to `unrecorded`) and from
// the first raise to each report, in ms. False when a report did not come.
bool raiseToCentre(CentreChassis& c, const std::vector<UnitError>& list, size_t first, size_t count,
                   std::vector<double>& sel, std::vector<double>& mail, std::string& missing, size_t& unrecorded)
{
    SelWatch watch;
    const size_t reportsBefore = c.reports();
    const auto start = std::chrono::steady_clock::now();
    watch.raise(list, first, count);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(180);
    bool all = false;
    while (!all && std::chrono::steady_clock::now() < limit) {
        all = c.reports() >= reportsBefore + count;
        watch.look(sel);
        if (!all)
            std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    unrecorded += watch.unanswered();
    const auto& t = c.reportTimes();
    for (size_t k = reportsBefore; k < t.size(); ++k)
        mail.push_back(std::chrono::duration<double, std::milli>(t[k] - start).count());
    if (!all)
        missing = std::to_string(t.size() - reportsBefore) + " of " + std::to_string(count) + " reports";
    return all;
}

// One reported error at a time, each on the next unit of the list.
void BM_UnitErrorToCentreMail(benchmark::State& state)
{
    unsetenv("SP_TRACE_MAX_BYTES");
    CentreChassis c;
    if (!started(state, c.startWithCentre()))
        return;
    const std::vector<UnitError> list = reportedErrors();
    std::vector<double> sel, mail;
    size_t next = 0, unrecorded = 0;
    for (auto _ : state) {
        if (next >= list.size()) {
            state.SkipWithError("more iterations than units with a report of their own");
            break;
        }
        const size_t mails = mail.size();
        std::string missing;
        if (!raiseToCentre(c, list, next++, 1, sel, mail, missing, unrecorded)) {
            state.SkipWithError(("no report within 180 s: " + missing).c_str());
            break;
        }
        state.SetIterationTime(mail.size() > mails ? mail.back() / 1000 : 0);
    }
    state.counters["unrecorded"] = static_cast<double>(unrecorded);
    report(state, sel, "sel");
    report(state, mail, "mail");
}
BENCHMARK(BM_UnitErrorToCentreMail)->Unit(benchmark::kMillisecond)->Iterations(10)->UseManualTime();

// Every unit of the list erring at once: each error's time to its SEL
// record, and the time from the burst to each report at the centre.
void BM_ReportedBurstToCentreMail(benchmark::State& state)
{
    unsetenv("SP_TRACE_MAX_BYTES");
    std::vector<double> sel, mail;
    size_t errors = 0, unrecorded = 0;
    for (auto _ : state) {
        CentreChassis c;
        if (!started(state, c.startWithCentre()))
            break;
        const std::vector<UnitError> list = reportedErrors();
        errors += list.size();
        std::string missing;
        const bool all = raiseToCentre(c, list, 0, list.size(), sel, mail, missing, unrecorded);
        state.SetIterationTime(mail.empty() ? 0 : mail.back() / 1000);
        if (!all)
            state.SetLabel("reports after 180 s: " + missing);
    }
    state.counters["errors"] = static_cast<double>(errors);
    state.counters["unrecorded"] = static_cast<double>(unrecorded);
    report(state, sel, "sel");
    report(state, mail, "mail");
}
BENCHMARK(BM_ReportedBurstToCentreMail)->Unit(benchmark::kMillisecond)->Iterations(2)->UseManualTime();
#endif

} // namespace

BENCHMARK_MAIN();
