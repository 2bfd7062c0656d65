// ipmimain-ctl: asks the running IPMIMain of this root to call an exported
// entry, list the entries it can call, register a RAS code or stop.

#include "ipmistack/IpmiMainCtlClient.h"
#include "platform/Help.h"

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

const char* const kUsage =
    "Usage: ipmimain-ctl call NAME [ARG]...\n"
    "       ipmimain-ctl list [PREFIX]\n"
    "       ipmimain-ctl ras CODE BMCInst\n"
    "       ipmimain-ctl stop\n"
    "Asks the IPMIMain running on the root $SP_ROOT to:\n"
    "  call   call the exported entry NAME with up to 6 arguments (numbers, else texts) and\n"
    "         print its result \"rc=N\"\n"
    "  list   list the entries call can reach (the functions of the loaded system libraries,\n"
    "         those beginning with PREFIX), each with its library\n"
    "  ras    register the RAS code CODE on the instance BMCInst (1-17)\n"
    "  stop   end IPMIMain\n"
    "Exit code 0 when the answer is rc=0, 1 otherwise, 2 when IPMIMain cannot be reached.\n";

} // namespace

int main(int argc, char** argv)
{
    if (sp::platform::helpAsked(argc, argv)) {
        return sp::platform::printHelp(kUsage);
    }
    if (argc < 2 || (strcmp(argv[1], "call") && strcmp(argv[1], "ras") && strcmp(argv[1], "stop") &&
                     strcmp(argv[1], "list"))) {
        fputs(kUsage, stderr);
        return 2;
    }
    std::string answer, error;
    if (!ipmistack::ctlRequest(std::vector<std::string>(argv + 1, argv + argc), answer, error)) {
        fprintf(stderr, "ipmimain-ctl: %s\n", error.c_str());
        return 2;
    }
    fputs(answer.c_str(), stdout);
    return ipmistack::ctlSucceeded(answer) ? 0 : 1;
}
