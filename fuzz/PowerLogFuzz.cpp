// Power-log payloads (84 bytes of env_log_payload_t, from the power-log
// task's register reads and threshold crossings) through zqpdklib_Polling
// and zqpdklib_Interrupt on an in-process chassis with the BoB plug-in, the
// log store and the shipped catalogs and sensor tables: every call returns
// 0, whatever the payload.

#include "FuzzSupport.h"
#include "VChassis.h"
#include "hceif/HceIf.h"
#include "ipmi/sensors/zqpdklib_sensor.h"
#include "ipmistack/IpmiStack.h"
#include "log/errreg/Splogger.h"
#include "platform/powerlog/PowerLog.h"
#include "sbcfd/SbcFd.h"
#include "devlayer/DevLayer.h"
#include "testtree/EngineOnChassis.h"
#include "testsupport/TestRoot.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <string>

namespace {

sp::test::EngineOnChassis* g_engine = nullptr;
std::string g_root;

void check(bool ok, const char* what)
{
    if (!ok) {
        fprintf(stderr, "power_log_fuzz: %s\n", what);
        abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_engine = new sp::test::EngineOnChassis;
    std::string why;
    if (!g_engine->start({BOB_PLUGIN_PATH}, "100000", &why)) {
        fprintf(stderr, "power_log_fuzz: no engine: %s\n", why.c_str());
        abort();
    }
    // Registered after the start, so the engine goes before the libraries'
    // objects the start made (exit handlers and static destructors run in
    // the reverse order of their making).
    std::atexit([] {
        sp_dev_close(global_sbcfd_env);
        delete g_engine;
        g_engine = nullptr;
    });
    g_root = g_engine->root();
    fuzz_support::installLogData(g_root, SP_DATA_BUILD_DIR, SP_DATA_SOURCE_DIR);
    std::filesystem::create_directories(g_root + "/logs");
    std::filesystem::create_directories(g_root + "/tmp");
    check(zqlib_hce_init() == 0, "no engine interface");
    check(ipmistack_attach() == 0, "no IPMI stack");
    check(ZQAPI_MemSensorAreaInit() == 0, "no sensor area");
    check(zqpdklib_log_start() == 0, "no log service");
    global_sbcfd_env = sp_dev_open("/dev/sbc_env", O_RDWR);
    check(global_sbcfd_env >= 0, "no environment channel");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* p, size_t n)
{
    if (n < 1)
        return 0;
    const bool polling = p[0] & 1;
    env_log_payload_t payload;
    memset(&payload, 0, sizeof payload);
    memcpy(&payload, p + 1, n - 1 < sizeof payload ? n - 1 : sizeof payload);
    check((polling ? zqpdklib_Polling(&payload) : zqpdklib_Interrupt(&payload)) == 0, "an entry did not return 0");
    // The log store's archives of the errors this input registered are
    // made before the next input (and before the program's end, whose
    // static destructors the save threads must not meet); 20 real seconds
    // on this target's clock at most.
    check(sp::splogipmi::linkExceptionsIdle(2000000000), "the log store did not save an error's archives");
    return 0;
}
