#pragma once
// Power jobs registered on the job manager's queue and awaited, as the
// operator's power-on runs them (no GoogleTest, no plug-in paths in it: the
// job tests, the hardware-error test and the benchmarks share it).

#include "../common/HostProcessE2E.h"

#include "jobqueue/JobQueue.h"

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace power_e2e {

// Registers a job on the power queue (flags and the parameter block's first
// word as spjob takes them) and waits until the job manager has ended it,
// looking every half millisecond at most `looks` times; false when it did
// not end.
// Whether a rail of the simulated chassis is switched on, as `vchassis power
// show` lists it: 1 on, 0 off, -1 no such rail.
inline int railState(const std::string& name)
{
    std::istringstream lines(sp::test::e2e::HostProcess::shown({"power", "show"}));
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(name + " ", 0) == 0)
            return line.find(" mV  on") != std::string::npos ? 1 : 0;
    return -1;
}

inline bool runJobAndWait(uint64_t target, uint32_t code, uint32_t flags = 0, uint32_t word0 = 0,
                          int looks = 120000)
{
    uint8_t param[JOB_PARAM_SIZE] = {};
    std::memcpy(param, &word0, sizeof word0);
    if (Job_Regist(target, code, flags, param, "/var/PowerJobQ", -1) != 0)
        return false;
    static char list[256 * 160];
    for (int i = 0; i < looks; ++i) {
        if (Job_List(list, sizeof list) == 0 && list[0] == '\0')
            return true;
        usleep(500);
    }
    return false;
}

// Router `router` brought up from cold on a started host process, job by
// job as the operator's power-on runs them: the chassis (every PSU,
// chassis mode 1), the router's CMU, its optical modules, its routers (the
// router power-on table powers and starts both), then the router's links.
// Each job is awaited (at most 300 s); after the last the router's power
// state (sensor 2 of its node's instance) must read powered on. The
// optical-module and interconnect plug-ins must be installed. "" or what
// failed.
inline std::string routerUpByJobs(sp::test::e2e::HostProcess& host, int router)
{
    struct Job {
        const char* name;
        uint64_t target;
        uint32_t code, flags, word0;
    };
    const Job jobs[] = {
        {"chassis", 1ull << 40, 0x81, 1, 1},
        {"CMU", JOB_UNIT_CMUC(router / 2), 0x83, 0, 0},
        {"optical modules", JOB_UNIT_CMUC(router / 2), 0x84, 0, 0},
        {"routers", JOB_UNIT_CMUC(router / 2), 0x85, 0, 0},
        {"router links", JOB_UNIT_ROUTER(router), 0x86, 0, 0},
    };
    for (const Job& j : jobs)
        if (!runJobAndWait(j.target, j.code, j.flags, j.word0, 600000))
            return std::string("the ") + j.name + " power-on job did not end";
    const std::string inst = std::to_string(router + 1);
    if (host.ctl({"call", "checkDiscreteSensorStatus", inst, "2", "2"}) != "rc=1\n")
        return "router " + std::to_string(router) + " not powered on after its link-up job";
    return "";
}

} // namespace power_e2e
