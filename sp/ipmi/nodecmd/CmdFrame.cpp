// What every entry shares: the per-node command and watch locks, the record
// of the last lock call, the trace records and the core-dump messages.

#include "ipmi/nodecmd/NodeCmd.h"
#include "platform/Clock.h"
#include "sptrace/sptrace.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

pthread_mutex_t cmd_mutex_lock[NODECMD_NODES];
pthread_mutex_t cmddLock[NODECMD_NODES];
cmd_error_info_t cmd_error_info;
node_res_data_t resData[NODECMD_NODES];

namespace {

constexpr uint32_t CALL_START = 20;
constexpr uint32_t CALL_END = 24;

void failCall(int result, int error)
{
    cmd_error_info.flags |= 0x20;
    cmd_error_info.result = result;
    cmd_error_info.error = error;
}

bool levelWritten(unsigned level)
{
    return level == NODECMD_TL_INFO || level == NODECMD_TL_ERROR || level == NODECMD_TL_DEBUG ||
           level == NODECMD_TL_DETAIL;
}

} // namespace

extern "C" int cmd_start(unsigned int node)
{
    nodecmd::beginCall(CALL_START);
    if (node >= NODECMD_NODES) {
        errno = EINVAL;
        failCall(-5, EINVAL);
        return -5;
    }
    // Ten seconds on the system clock, as a real-time deadline for the
    // lock call.
    sp::platform::clock::recordWait(10000000);
    const timespec deadline = sp::platform::clock::realtimeDeadline(10000);
    const int rc = pthread_mutex_timedlock(&cmd_mutex_lock[node], &deadline);
    if (rc != 0) {
        errno = rc;
        failCall(-6, rc);
        return -6;
    }
    errno = 0;
    return 0;
}

extern "C" void cmd_end(unsigned int node)
{
    nodecmd::beginCall(CALL_END);
    if (node >= NODECMD_NODES) {
        errno = EINVAL;
        failCall(-5, EINVAL);
        return;
    }
    const int rc = pthread_mutex_unlock(&cmd_mutex_lock[node]);
    if (rc != 0)
        failCall(-6, rc);
    errno = rc;
}

extern "C" void outputTrace(int handle, int level, unsigned int event, traceData* data)
{
    if (!data || !levelWritten(static_cast<unsigned>(level)))
        return;
    traceData copy = *data;
    sp_trace_write(handle, static_cast<unsigned>(level), NODECMD_TRACE_REGION, event, &copy, sizeof copy);
}

extern "C" void outputTraceChar(int handle, int level, unsigned int event, unsigned char* text)
{
    if (!text || !levelWritten(static_cast<unsigned>(level)))
        return;
    const char* t = reinterpret_cast<const char*>(text);
    sp_trace_write(handle, static_cast<unsigned>(level), NODECMD_TRACE_REGION, event, t,
                   static_cast<int>(strlen(t) + 1));
}

namespace nodecmd {

void beginCall(uint32_t call)
{
    memset(&cmd_error_info, 0, sizeof cmd_error_info);
    cmd_error_info.pid = static_cast<uint32_t>(getpid());
    cmd_error_info.call = call;
}

namespace {
// Each node's records under its own handle; a node number out of range
// (which the entries refuse) still traces under the first handle.
int handle(unsigned node)
{
    return static_cast<int>((node < NODECMD_NODES ? node : 0) + 48);
}
} // namespace

void trace(unsigned node, unsigned level, uint32_t event, uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    traceData t{};
    t.data[0] = a;
    t.data[1] = b;
    t.data[2] = c;
    t.data[3] = d;
    outputTrace(handle(node), static_cast<int>(level), event, &t);
}

void traceText(unsigned node, unsigned level, uint32_t event, const char* text)
{
    outputTraceChar(handle(node), static_cast<int>(level), event,
                    reinterpret_cast<unsigned char*>(const_cast<char*>(text)));
}

uint32_t threadId()
{
    return static_cast<uint32_t>(syscall(SYS_gettid));
}

bool refuseNode(unsigned char* cc, unsigned node)
{
    if (node < NODECMD_NODES)
        return false;
    trace(node, NODECMD_TL_ERROR, 0x2000008C, node);
    *cc = NODECMD_CC_INVALID;
    return true;
}

} // namespace nodecmd
