// hapinvoke as a whole process: start, join or build the tree, load the
// engine with the product's configuration (its eight plug-ins) and run a
// no-op HAP on one node, exit. Measured alone (the process builds the tree)
// and with another process holding the tree (it joins). Against the D-Bus
// round trip measured right after each case.

#include "DbusYardstick.h"
#include "testsupport/TestRoot.h"

#include "modelsysobj/ModelSysobjFactory.h"
#include "modelsysobj/TreeStartUp.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

pid_t spawn(const std::vector<std::string>& args, bool quiet = true)
{
    pid_t pid = fork();
    if (pid == 0) {
        if (quiet) {
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
        }
        std::vector<char*> argv;
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

int waitCode(pid_t pid)
{
    int st = 0;
    if (waitpid(pid, &st, 0) != pid)
        return -1;
    return WIFEXITED(st) ? WEXITSTATUS(st) : 100 + WTERMSIG(st);
}

// The installed data of the default chassis under a private root, the
// product's plug-ins and the test plug-in (with its no-op HAP) that its
// engine configuration names, and the chassis daemon.
class Chassis {
public:
    Chassis()
    {
        // The tree's System V objects have fixed keys: a namespace of our
        // own where the system allows it.
        (void)unshare(CLONE_NEWIPC);
        root_ = sp::bench::benchRoot("hapinvoke-bench");
        setenv("SP_TIME_SCALE", "1000", 1);
        fs::copy(fs::path(SP_SOURCE_DIR) / "data", root_, fs::copy_options::recursive);
        for (const char* d : {"/sp/lib", "/tmp", "/work"})
            fs::create_directories(root_ + d);
        // The product's engine configuration as installed, with every
        // plug-in it names: the engine loads them all at each start.
        const struct {
            const char* file;
            const char* built;
        } plugins[] = {
            {"libzq_hap_TST.so", BENCH_TST_PLUGIN},       {"libzq_hap_BOB.so", BENCH_BOB_PLUGIN},
            {"libzq_hap_SBC.so", BENCH_SBC_PLUGIN},       {"libzq_hap_CPU.so", BENCH_CPU_PLUGIN},
            {"libzq_hap_CPUICC.so", BENCH_CPUICC_PLUGIN}, {"libzq_hap_CPUIOC.so", BENCH_CPUIOC_PLUGIN},
            {"libzq_hap_PCIESW.so", BENCH_PCIESW_PLUGIN}, {"libzq_hap_AOC.so", BENCH_AOC_PLUGIN},
        };
        for (const auto& p : plugins)
            fs::create_symlink(p.built, root_ + "/sp/lib/" + p.file);
        ok_ = waitCode(spawn({BENCH_VCHASSISD, "--daemon"})) == 0;
        std::ifstream pidFile(root_ + "/run/vchassisd.pid");
        pidFile >> daemon_;
    }
    ~Chassis()
    {
        if (daemon_ > 0)
            kill(daemon_, SIGTERM);
        int id = semget(5600000, 0, 0);
        if (id >= 0)
            semctl(id, 0, IPC_RMID);
        int shm = shmget(0x540000, 0, 0);
        if (shm >= 0)
            shmctl(shm, IPC_RMID, nullptr);
    }
    bool ok() const { return ok_ && daemon_ > 0; }
    int invoke() { return waitCode(spawn({BENCH_HAPINVOKE, "/NODE#3", "TST_NOOP"})); }

private:
    std::string root_;
    pid_t daemon_ = -1;
    bool ok_ = false;
};

Chassis& chassis()
{
    static Chassis c;
    return c;
}

// arg 0: alone; arg 1: another process holds the tree.
void BM_HapinvokeNoop(benchmark::State& state)
{
    Chassis& c = chassis();
    if (!c.ok()) {
        state.SkipWithError("the chassis daemon did not start");
        return;
    }
    pid_t holder = -1;
    if (state.range(0)) {
        // A process that has the tree up and keeps it while hapinvoke runs.
        int ready[2];
        if (pipe(ready) != 0) {
            state.SkipWithError("no pipe");
            return;
        }
        holder = fork();
        if (holder == 0) {
            close(ready[0]);
            static ModelSysobjFactory factory;
            sp::model::startTree(factory);
            char ch = 'r';
            if (write(ready[1], &ch, 1) != 1)
                _exit(1);
            for (;;)
                pause();
        }
        close(ready[1]);
        char ch = 0;
        if (read(ready[0], &ch, 1) != 1) {
            close(ready[0]);
            state.SkipWithError("the tree holder did not start");
            return;
        }
        close(ready[0]);
    }
    sp::bench::LoopClock clock;
    for (auto _ : state) {
        if (c.invoke() != 0) {
            state.SkipWithError("hapinvoke failed");
            break;
        }
    }
    sp::bench::reportAgainstDbus(state, clock.nsPer(state));
    if (holder > 0) {
        kill(holder, SIGKILL);
        waitpid(holder, nullptr, 0);
    }
    state.SetLabel(state.range(0) ? "tree held by another process" : "alone");
}
BENCHMARK(BM_HapinvokeNoop)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
