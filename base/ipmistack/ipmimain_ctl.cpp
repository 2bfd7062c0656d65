// ipmimain-ctl: asks the running IPMIMain of this root to call an exported
// entry, register a RAS code or stop.

#include "ipmistack/IpmiMainCtlClient.h"

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 2 || (strcmp(argv[1], "call") && strcmp(argv[1], "ras") && strcmp(argv[1], "stop"))) {
        fprintf(stderr, "Usage: ipmimain-ctl call NAME [ARG]...\n"
                        "       ipmimain-ctl ras CODE BMCInst\n"
                        "       ipmimain-ctl stop\n");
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
