// Stand-ins for the outside commands the API daemon runs, one source, one
// program per command (ZUG_COMMAND_NAME): evtlog_pidsrch (event-log search
// of a process) and zuschto2 (support centre change). Each appends its
// arguments, one line separated by blanks, to
// /var/opt/zumra/peers/<name>.log and exits with the number held by
// /var/opt/zumra/peers/<name>.rc (no file: 0).

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/RootPath.h"

int main(int argc, char** argv)
{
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
