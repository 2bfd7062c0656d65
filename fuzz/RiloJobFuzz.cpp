// Job records of the interconnect task under libFuzzer: a job registered
// with the job manager (fuzzed control code, target units, all-units flag
// and request parameters) on the task's queue, taken by RiloTask running in
// this process on an in-process chassis (the BoB and interconnect plug-ins
// behind the engine, the sensor area, the log store with its catalogs); the
// chassis and every router powered as far as the sensors tell, so that the
// requests reach their HAPs. Beyond the sanitizers: every job ends (the job
// manager forgets it) within a bound, whatever its record holds.
//
// Input: byte 0 bits 0-1 the request (link check, link-up, link-down,
// partition), bit 2 the all-units flag, bit 7 a raw control code from the
// next four bytes instead (not one of the job runner's handler codes);
// then eight bytes of target units; the rest the parameter block.

#include "FuzzSupport.h"
#include "hceif/HceIf.h"
#include "ipmi/sensors/zqpdklib_sensor.h"
#include "ipmistack/IpmiStack.h"
#include "jobqueue/JobQueue.h"
#include "log/errreg/Splogger.h"
#include "platform/jobrun/JobRun.h"
#include "testtree/EngineOnChassis.h"
#include "testsupport/TestRoot.h"

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace {

sp::test::EngineOnChassis* g_engine = nullptr;

void check(bool ok, const char* what)
{
    if (!ok) {
        fprintf(stderr, "rilo_job_fuzz: %s\n", what);
        abort();
    }
}

uint64_t bytes(const uint8_t*& p, size_t& n, size_t count)
{
    uint64_t v = 0;
    for (size_t i = 0; i < count && n > 0; ++i, ++p, --n)
        v |= static_cast<uint64_t>(*p) << (8 * i);
    return v;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz_support::chassisScheduleFlags(argc, argv);
    g_engine = new sp::test::EngineOnChassis;
    // The interconnect task and the log service's threads run for the
    // process's life, as in the host process: the run ends without the
    // libraries' static destructors (a thread object still running there
    // would end the process with an abort).
    std::atexit([] { _exit(0); });
    std::string why;
    if (!g_engine->start({BOB_PLUGIN_PATH, CPUICC_PLUGIN_PATH}, "100000", &why)) {
        fprintf(stderr, "rilo_job_fuzz: no engine: %s\n", why.c_str());
        abort();
    }
    fuzz_support::installLogData(g_engine->root(), SP_DATA_BUILD_DIR, SP_DATA_SOURCE_DIR);
    check(zqlib_hce_init() == 0, "no engine interface");
    check(ipmistack_attach() == 0, "no IPMI stack");
    check(ZQAPI_MemSensorAreaInit() == 0, "no sensor area");
    check(zqpdklib_log_start() == 0, "no log service");
    // The chassis on, every CMU present, every router on.
    check(zqpdklib_exSetSensorWoS(0, 1, 17) == 0, "chassis sensor");
    for (int c = 0; c < 8; ++c)
        check(zqpdklib_exSetSensorWoS(3, 1, 2 * c + 1) == 0, "CMU presence sensor");
    for (int r = 0; r < 16; ++r)
        check(zqpdklib_exSetSensorWoS(2, 1, r + 1) == 0, "router sensor");
    // The task runs for the rest of the process, as in the host process.
    pthread_t task;
    check(pthread_create(&task, nullptr, RiloTask, nullptr) == 0, "no interconnect task");
    pthread_detach(task);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* p, size_t n)
{
    if (n < 1)
        return 0;
    const uint8_t how = *p++;
    --n;
    uint32_t code = 0x8100u + 0x100u * (how & 3u);
    if (how & 0x80)
        code = static_cast<uint32_t>(bytes(p, n, 4));
    // Codes with a handler of the host process's job runner go to its
    // queue, not to the task's: not this target's input.
    if ((code >= 0x81 && code <= 0x8B) || (code >= 0xC1 && code <= 0xC7))
        return 0;
    const uint64_t target = bytes(p, n, 8);
    uint8_t param[JOB_PARAM_SIZE] = {};
    memcpy(param, p, n < sizeof param ? n : sizeof param);
    if (Job_Regist(target, code, (how >> 2) & 1u, param, "/var/RiloCheckTaskQ", -1) != 0)
        return 0;
    // Every job registered so far ends within 30 s: none is left in the
    // table. Most end at once; a request that reaches its HAPs runs for
    // tens of milliseconds, so the look at the table backs off from 50 us
    // to 500 us instead of taking a CPU from the task it waits for (and
    // misses a job's end by no more than that).
    static char list[256 * 160];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (useconds_t pause = 50;; pause = pause < 500 ? 2 * pause : 500) {
        check(Job_List(list, sizeof list) == 0, "the job table cannot be read");
        if (list[0] == '\0')
            return 0;
        if (std::chrono::steady_clock::now() > deadline)
            break;
        usleep(pause);
    }
    fprintf(stderr, "%s", list);
    check(false, "a job did not end");
    return 0;
}
