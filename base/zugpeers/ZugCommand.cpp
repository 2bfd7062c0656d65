// Stand-ins for the outside commands the API daemon runs, one source, one
// program per command (ZUG_COMMAND_NAME): evtlog_pidsrch (event-log search
// of a process) and zuschto2 (support centre change). Each appends its
// arguments, one line separated by blanks, to
// /var/opt/zumra/peers/<name>.log and exits with the number held by
// /var/opt/zumra/peers/<name>.rc (no file: 0).

#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/Help.h"
#include "platform/RootPath.h"

int main(int argc, char** argv)
{
    // Both take their arguments positionally (the API daemon passes a time
    // and a process id, or a file and -c<centre> after it).
    const int answered = sp::platform::helpOrRefusal(
        argc, argv, ZUG_COMMAND_NAME,
        strcmp(ZUG_COMMAND_NAME, "zuschto2") == 0
            ? "Usage: zuschto2 FILE [-cCODE]\n"
              "Stand-in of the support centre change the API daemon runs: records its arguments in\n"
              "/var/opt/zumra/peers/zuschto2.log under $SP_ROOT and exits with the number in zuschto2.rc\n"
              "there (none: 0).\n"
            : "Usage: evtlog_pidsrch YYYYMMDD:HHMM PID\n"
              "Stand-in of the event-log search the API daemon runs for a child: records its arguments in\n"
              "/var/opt/zumra/peers/evtlog_pidsrch.log under $SP_ROOT and exits with the number in\n"
              "evtlog_pidsrch.rc there (none: 0).\n");
    if (answered >= 0)
        return answered;
    const std::string dir = sp::platform::rootPath("/var/opt/zumra/peers/");
    sp::platform::makeDirs(dir, 0700);
    std::ostringstream line;
    for (int i = 1; i < argc; ++i)
        line << (i > 1 ? " " : "") << argv[i];
    std::ofstream(dir + ZUG_COMMAND_NAME ".log", std::ios::app) << line.str() << "\n";
    int rc = 0;
    std::ifstream(dir + ZUG_COMMAND_NAME ".rc") >> rc;
    return rc;
}
