// ipmimain-ctl: asks the running IPMIMain of this root to call an exported
// entry, list the entries it can call, register a RAS code or stop; and
// shows the counts of the notices a queue refused (read from the queue's
// count table, with or without IPMIMain running).

#include "ipmistack/IpmiMainCtlClient.h"
#include "platform/RefusedCounts.h"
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
    "       ipmimain-ctl refused [QUEUE]\n"
    "Asks the IPMIMain running on the root $SP_ROOT to:\n"
    "  call   call the exported entry NAME with up to 6 arguments (numbers, else texts) and\n"
    "         print its result \"rc=N\"\n"
    "  list   list the entries call can reach (the functions of the loaded system libraries,\n"
    "         those beginning with PREFIX), each with its library\n"
    "  ras    register the RAS code CODE on the instance BMCInst (1-17)\n"
    "  stop   end IPMIMain\n"
    "  refused  print the notices the queue QUEUE (default /var/ZumraTaskQ) refused since it was\n"
    "         made, one line a kind of notice: \"KIND<tab>COUNT\" (read here, IPMIMain need not run)\n"
    "Exit code 0 when the answer is rc=0 (refused: the counts were read), 1 otherwise, 2 when\n"
    "IPMIMain cannot be reached.\n";

// The refused notices of a queue, one line a kind.
int printRefused(const std::string& queue)
{
    std::vector<sp::platform::RefusedCounts::Count> counts;
    if (!sp::platform::RefusedCounts::read(queue + ".refused", counts)) {
        fprintf(stderr, "ipmimain-ctl: %s.refused: cannot be read\n", sp::platform::rootPath(queue).c_str());
        return 1;
    }
    for (const auto& c : counts)
        printf("%s\t%llu\n", c.kind.c_str(), static_cast<unsigned long long>(c.count));
    // Said apart from the counts (which stay one line a kind), so that an
    // empty answer is not taken for a tool that failed silently.
    if (counts.empty())
        fprintf(stderr, "ipmimain-ctl: no notice refused on %s\n", queue.c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (sp::platform::helpAsked(argc, argv)) {
        return sp::platform::printHelp(kUsage);
    }
    if (argc >= 2 && argc <= 3 && strcmp(argv[1], "refused") == 0)
        return printRefused(argc == 3 ? argv[2] : "/var/ZumraTaskQ");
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
