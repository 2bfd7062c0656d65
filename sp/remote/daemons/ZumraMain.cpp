// ZUMRAMain: the main remote support process (a daemon).

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <exception>

#include "common/SPException.h"
#include "objtree/Component.h"
#include "platform/Help.h"
#include "remote/daemons/Zumra.h"
#include "remote/daemons/ZumraProcess.h"

int main(int argc, char** argv)
{
    using namespace zumra;
    if (sp::platform::helpAsked(argc, argv)) {
        return sp::platform::printHelp(
            "Usage: ZUMRAMain\n"
            "The main remote support process on the root $SP_ROOT: a daemon that starts the gateway,\n"
            "watches it and hands the chassis's events to the support centre. With ZUMRA_FOREGROUND=1\n"
            "it stays in the foreground; SIGTERM stops it and the gateway. It takes no arguments.\n");
    }
    // Refused before the daemon is made: nothing starts.
    if (argc > 1) {
        fprintf(stderr, "ZUMRAMain: unknown %s %s (see ZUMRAMain --help)\n", argv[1][0] == '-' ? "option" : "argument",
                argv[1]);
        return 2;
    }
    ZumraSPTraceInitializer traceInit;
    trace(kLvInfo, 0x0201, 0x01, static_cast<uint32_t>(argc));
    // Kept in the foreground when asked (tests wait for it as a child).
    const char* fg = getenv("ZUMRA_FOREGROUND");
    if (!(fg && strcmp(fg, "1") == 0) && daemon(1, 0) != 0) {
        trace(kLvError, 0x0201, 0x06, static_cast<uint32_t>(-1), static_cast<uint32_t>(errno));
        return 1;
    }
    int status = 0;
    try {
        ZUMRAProcessMain process;
        process.run(argc, argv);
    } catch (const SPException& e) {
        trace(kLvError, 0x0201, 0x03, e.getErrCode());
        status = 2;
    } catch (const std::exception& e) {
        traceText(kLvError, 0x0201, 0x04, e.what());
        status = 2;
    } catch (...) {
        trace(kLvError, 0x0201, 0x05);
        status = 2;
    }
    // The process's unit handles go with it (its threads have ended).
    sp::sysobj::Component::deleteAll();
    trace(kLvInfo, 0x0201, 0x02, static_cast<uint32_t>(status));
    return status;
}
