// The queue settings reader on arbitrary scheduler files, and the daemon
// side's readings of a request header and of a peer's size.

#include <string.h>

#include <string>

#include "GatewayFuzzRoot.h"
#include "remote/gateway/ZugGateway.h"

using namespace sp::remote::zug::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzRoot();
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string head = text.substr(0, strnlen(text.c_str(), text.size()));
    uint32_t id;
    char devid[41];
    if (ZUG_ParseRequestHeader(head.c_str(), &id, devid) == 0 && strlen(devid) != 40)
        abort();
    const long n = ZUG_PeerSize(head.c_str());
    if (n != -1 && (n < 1 || n > ZUG_MAX_BLOCK))
        abort();
    const std::string sched = "[Component]\nDataDir=/opt/QZKPrlib/etc/\nTempDir=/var/tmp/\n" + text;
    writeInput(ZUG_SCHEDULER_DEF, reinterpret_cast<const uint8_t*>(sched.data()), sched.size());
    MsgCmnInfo cmn;
    ChldProcInfo chld;
    get_DataFromDefFile(0, &cmn, nullptr);
    get_DataFromDefFile(1, nullptr, &chld);
    MsgDefInfo def;
    GetMsgDefInfo(&def);
    return 0;
}
