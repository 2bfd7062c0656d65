#pragma once
// What the node jobs need of a started chassis beyond the host process's
// own start (shared by the job tests and the node power-on benchmark; no
// GoogleTest in it): the CPU plug-ins installed, the node firmware's watch
// timers off, the CPUs' FRU data written, and a node's sensors set as a
// node ready for power-on has them.
//
// A program using it defines, besides HostProcessE2E.h's, POWER_CPUFRU and
// POWER_CPU_PLUGIN, POWER_CPUICC_PLUGIN, POWER_CPUIOC_PLUGIN.

#include "../common/HostProcessE2E.h"
#include "PowerJobRun.h"

#include "jobqueue/JobQueue.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include <filesystem>
#include <string>
#include <vector>

namespace power_e2e {

inline std::string num(long v)
{
    return std::to_string(v);
}

// Before the host process starts: the CPU plug-ins in the root's plug-in
// folder.
inline void installCpuPlugins(const sp::test::TempRoot& root)
{
    namespace fs = std::filesystem;
    for (const std::string p : {POWER_CPU_PLUGIN, POWER_CPUICC_PLUGIN, POWER_CPUIOC_PLUGIN})
        fs::create_symlink(p, root.path("/sp/lib/" + fs::path(p).filename().string()));
}

// Once the host process runs: no node firmware runs behind a released
// node, so its watch timers are switched off (as a service engineer does);
// the CPUs' FRU data written, as the start-up reads it from the CMU. "" or
// what failed.
inline std::string prepareNodeJobs(sp::test::e2e::HostProcess& host, const sp::test::TempRoot& root)
{
    for (const char* f : {"/tmp/dbg_flg_cmd_no_reset_watch", "/tmp/dbg_flg_cmd_no_panic_watch",
                          "/tmp/dbg_flg_cmd_no_shutdown_watch"}) {
        root.writeFile(f, "");
        chmod(root.path(f).c_str(), 0600);
    }
    if (host.run({POWER_CPUFRU}, "/tmp/cpufru.out") != 0)
        return "cpufru: " + root.readFile("/tmp/cpufru.out");
    return "";
}

// Node `node` ready for power-on: its router powered, itself off and
// healthy; the chassis and its CMU powered for the reset release. "" or the
// call that failed.
inline std::string nodeReady(sp::test::e2e::HostProcess& host, int node)
{
    const int inst = node + 1;
    const int rows[][3] = {{2, 1, inst}, {0, 0, inst}, {10, 1, inst}, {4, 1, 17}, {5 + node / 2, 1, 17}};
    for (const auto& r : rows) {
        const std::vector<std::string> call{"call", "zqpdklib_exSetSensorWoS", num(r[0]), num(r[1]), num(r[2])};
        if (host.ctl(call) != "rc=0\n")
            return "sensor " + num(r[0]) + " of instance " + num(r[2]);
    }
    return "";
}

} // namespace power_e2e
