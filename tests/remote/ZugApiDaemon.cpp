// Stand-in for the API daemon ZUG_APIDaemon in the queue protocol's tests
// and the gateway demo step: the daemon's own parent (queues, child table,
// BUSY, "chldkill", stop) with children that answer from a can instead of
// running the events:
//   16                      result 0, agent state 32 (one ulong)
//   communication events    "ACK <text>", or for ZUG_TEST_FAIL:<n> the
//                           result n with an error text and the extension
//                           record
//   other scheduler events  result 0
// Test hooks in an event's text: ZUG_TEST_SLOW:<ms> waits first,
// ZUG_TEST_CRASH kills the child, ZUG_TEST_HANG never answers.

#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/Clock.h"
#include "remote/daemons/ApiDaemon.h"

namespace apid = sp::remote::apid;

namespace {

int cannedEvent(uint32_t id, const char* data, int len, std::vector<char>& answer, apid::ChldWork&)
{
    const uint32_t n = id & ~0x10000u;
    if (n == 16) {
        apid::make_AckUlongData(id, 0, 32, 0, answer);
        return 0;
    }
    if (!(n & 0x40000)) {
        apid::make_AckStrData(id, 0, nullptr, nullptr, answer);
        return 0;
    }
    apid::ReqParams p;
    if (apid::get_ReqParam(id, data, len, p) != 0) {
        apid::make_AckStrData(id, -205, nullptr, nullptr, answer);
        return 0;
    }
    const char* text = (n >= 0x40201 && n <= 0x40208) ? static_cast<const char*>(p.f[3]) : nullptr;
    if (!text)
        text = static_cast<const char*>(p.f[5]);
    const std::string t = text ? text : "";
    if (t.find("ZUG_TEST_SLOW:") != std::string::npos)
        sp::platform::clock::sleepMs(static_cast<uint64_t>(atol(t.c_str() + t.find("ZUG_TEST_SLOW:") + 14)));
    if (t.find("ZUG_TEST_CRASH") != std::string::npos)
        raise(SIGKILL);
    if (t.find("ZUG_TEST_HANG") != std::string::npos)
        for (;;)
            pause();
    std::string ack = "ACK " + t;
    if (t.find("ZUG_TEST_FAIL:") == std::string::npos) {
        apid::make_AckCommData(id, 0, p, ack.data(), nullptr, nullptr, answer);
        return 0;
    }
    const int32_t rc = static_cast<int32_t>(atol(t.c_str() + t.find("ZUG_TEST_FAIL:") + 14));
    char agentText[] = "agent refused the event";
    int32_t pair[2] = {1, -5};
    zu_extinfo2 ext {};
    ext.num = 6;
    ext.para[0] = agentText;
    ext.para[2] = pair;
    std::string err = "error text of " + t;
    apid::make_AckCommData(id, rc, p, ack.data(), &ext, err.data(), answer);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    apid::apidState().exec = cannedEvent;
    return apid::runApiDaemonNamed(argc, argv);
}
