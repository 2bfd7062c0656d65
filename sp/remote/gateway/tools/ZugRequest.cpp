// zug_request: sends one request through the gateway API and prints its
// result and what came back in the request record.
//
//   zug_request [-d DEVID] [-f FILE]... ID [TEXT]
//     ID    request id (0x... or decimal): 39 children count, 16 agent
//           status, 0x40000|DataID a communication event carrying TEXT,
//           0x2xxxx an API request without record fields
//     DEVID the 40-character device identifier (default: MachineID of
//           ZUG_MachineID.def in the data directory)
//     FILE  a file of a communication event that carries files (its list
//           of paths); TEXT is then the event's text

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "platform/Help.h"
#include "remote/gateway/ZugGateway.h"
#include "remote/service/ZuService.h"

namespace {

const char* const kUsage =
    "Usage: zug_request [-d DEVID] [-f FILE]... ID [TEXT]\n"
    "Sends one request through the gateway API and prints its result and the request record.\n"
    "  ID     request id (0x... or decimal): 39 children count, 16 agent status,\n"
    "         0x40000|DataID a communication event carrying TEXT, 0x2xxxx an API request\n"
    "  -d     the 40-character device identifier (default: MachineID of ZUG_MachineID.def)\n"
    "  -f     a file of a communication event that carries files (repeatable)\n";

int usage()
{
    fputs(kUsage, stderr);
    return 2;
}

std::string defaultDevid()
{
    char dir[256] = "/opt/QZKPrlib/etc/";
    char id[64] = {0};
    if (ZU_GetDirectory(1, sizeof dir, dir) != 0)
        snprintf(dir, sizeof dir, "%s", "/opt/QZKPrlib/etc/");
    if (GetDefFileData((std::string(dir) + "ZUG_MachineID.def").c_str(), "DevEnv", "MachineID", sizeof id, id) != 0)
        return {};
    return id;
}

} // namespace

int main(int argc, char** argv)
{
    if (sp::platform::helpAsked(argc, argv))
        return sp::platform::printHelp(kUsage);
    std::string devid;
    int i = 1;
    std::vector<char*> files;
    for (; i + 1 < argc; i += 2) {
        if (strcmp(argv[i], "-d") == 0)
            devid = argv[i + 1];
        else if (strcmp(argv[i], "-f") == 0)
            files.push_back(argv[i + 1]);
        else
            break;
    }
    if (i >= argc)
        return usage();
    char* end = nullptr;
    const uint32_t id = static_cast<uint32_t>(strtoul(argv[i], &end, 0));
    if (!end || *end)
        return usage();
    const char* text = i + 1 < argc ? argv[i + 1] : "";
    if (devid.empty())
        devid = defaultDevid();
    const char* dev = devid.empty() ? nullptr : devid.c_str();
    const uint32_t n = id & ~0x190000u;
    int rc;
    if (n & 0x40000) {
        uint32_t dataId = n & 0xFFFF;
        // No text and no file: an event without data (the configuration
        // items, the connection test), not an empty text where a request
        // reads a list or a record.
        const bool none = files.empty() && !*text;
        int32_t second = 0, count = none ? 0 : files.empty() ? 1 : static_cast<int32_t>(files.size());
        static char evt[ZUG_EVTTEXT_SIZE], errText[ZUG_EVTTEXT_SIZE], extText[1024];
        snprintf(evt, sizeof evt, "%s", text);
        int32_t pair[2];
        zu_extinfo2 ext;
        init_extinfo2(&ext, extText, sizeof extText, pair);
        int32_t extSize = sizeof extText;
        void* data = none ? nullptr
                     : files.empty() ? static_cast<void*>(const_cast<char*>(text)) : static_cast<void*>(files.data());
        void* rec[16] = {&dataId, &second, &count, data, nullptr, evt, &ext, &extSize, errText};
        rc = call_APICommunicate(dev, id, rec);
        printf("result=%d\n", rc);
        printf("event text: %s\n", evt);
        if (rc < 0)
            printf("error text: %s\nextension: %s pair=%d,%d\n", errText, extText, pair[0], pair[1]);
    } else if (n == 16) {
        uint32_t state = 0, detail = 0;
        void* rec[2] = {&state, &detail};
        rc = call_APICommunicate(dev, id, rec);
        printf("result=%d\nagent state=%u detail=%u\n", rc, state, detail);
    } else {
        rc = call_APICommunicate(dev, id, nullptr);
        printf("result=%d\n", rc);
        if (n == 39 && rc >= 0)
            printf("running children: %d\n", rc);
    }
    return rc < 0 ? 1 : 0;
}
