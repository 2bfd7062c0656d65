// ipmistack-sdrgen: writes the SDR repository files of the instances
// ("/conf/BMC<n>/lyrant_base/SDR.dat" under the root) from their sensor
// tables, as IPMIMain does at start.

#include "ipmistack/IpmiStack.h"
#include "ipmistack/Sdr.h"
#include "platform/Help.h"
#include "platform/RootPath.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const char* const kUsage =
    "Usage: ipmistack-sdrgen [BMCInst]\n"
    "Writes the SDR repository file /conf/BMC<n>/lyrant_base/SDR.dat under the root of every\n"
    "instance (or of BMCInst, 1 to 17) from its sensor table, as IPMIMain does at start.\n";

int main(int argc, char** argv)
{
    if (sp::platform::helpAsked(argc, argv))
        return sp::platform::printHelp(kUsage);
    int first = 1, last = IPMI_MAX_BMC_INST;
    if (argc == 2) {
        char* end = nullptr;
        const long n = strtol(argv[1], &end, 10);
        if (*end || n < 1 || n > IPMI_MAX_BMC_INST) {
            fprintf(stderr, "ipmistack-sdrgen: instance must be 1 to 17: %s\n", argv[1]);
            return 2;
        }
        first = last = static_cast<int>(n);
    } else if (argc > 2) {
        fputs(kUsage, stderr);
        return 2;
    }
    if (!sp::platform::rootGiven()) {
        fprintf(stderr, "%s\n", sp::platform::missingRootMessage().c_str());
        return 2;
    }
    int rc = 0;
    for (int inst = first; inst <= last; ++inst) {
        char sys[64];
        snprintf(sys, sizeof sys, IPMISTACK_SDR_FILE, inst);
        if (ipmistack::writeSdrFile(inst) != 0) {
            fprintf(stderr, "ipmistack-sdrgen: %s: %s\n", sp::platform::rootPath(sys).c_str(), strerror(errno));
            rc = 1;
        }
    }
    return rc;
}
