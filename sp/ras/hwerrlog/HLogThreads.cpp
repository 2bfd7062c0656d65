// The hardware-log task thread and the analysis threads it starts.

#include "ras/hwerrlog/HLogThreads.h"

#include "ipmistack/IpmiStack.h"
#include "jobqueue/JobQueue.h"
#include "platform/Clock.h"
#include "ras/hwerrlog/HLogAnalyzer.h"
#include "ras/hwerrlog/HLogCollector.h"
#include "ras/hwerrlog/HLogDataManager.h"
#include "ras/hwerrlog/HLogTrace.h"
#include "ras/hwerrlog/HLogUnitCheck.h"

#include <sys/prctl.h>

#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <queue>

using sp::hardlog::hlogTrace;

namespace {

std::atomic<bool> g_stop{false};
constexpr const char* kHLogTaskQueue = "/var/HLogTaskManagerQ";
constexpr uint32_t kCmucEnable = 0x200;
constexpr int kCmucs = 8, kNodes = 16;
constexpr uint32_t kBobcBit = 1u << 16;
uint32_t cmucBit(int c) { return 1u << (17 + c); }

// The hook the stack offers its tasks when they start.
void taskStartHook(int task)
{
    if (void* hook = g_PDKHandle[PDK_ONTASKSTARTUP]) {
        reinterpret_cast<int (*)(int, int)>(hook)(task, 0);
    }
}

// One analysis of a unit: the job's copy is taken and freed at once, the
// job always ends with code 0, and the enables are reopened as the unit's
// group asks (the unit's own only after a clean analysis).
void analyze(void* block, bool cmu)
{
    using namespace sp::hardlog;
    job_record_t job;
    memcpy(&job, block, sizeof job);
    free(block);
    hlog_pkt_t pkt;
    memcpy(&pkt, job.param, sizeof pkt);
    const int unit = static_cast<int>(pkt.unit);
    const uint32_t id = job.id;
    const unsigned char group = cmu ? 2 : unit == 17 ? 0 : 1;
    const unsigned long base = cmu ? 0x20000 : 0x10000;
    if (cmu) {
        hlogTrace().info(0x2000a, unit, 2, 0, 0);
    } else if (group == 0) {
        hlogTrace().info(0x1000a, 17, 0, 0, 0);
    } else {
        hlogTrace().info(0x1000b, unit, 1, 0, 0);
    }
    hlogSleepWait(group, unit);
    if (checkEmergencyOutage(group, unit) != 0) {
        Job_EndNotice(id, JOB_END_OK);
        return;
    }
    int result = 0;
    std::unique_ptr<HLogDataManager> dm;
    try {
        hlogTrace().info(cmu ? 0x20002 : 0x10001, unit, group, 0, 0);
        pkt.unit = static_cast<uint32_t>(unit);
        pkt.jobId = id;
        dm.reset(new HLogDataManager(group, unit, id));
        dm->initData(pkt);
        HLogCollector collector(dm.get());
        HLogAnalyzer analyzer(dm.get());
        std::queue<register_data_t> queue;
        result = collector.exeCollect(queue);
        if (result != 0) {
            if (cmu && result == 2) {
                throw 2;
            }
            hlogTrace().error(base + 4, unit, group, static_cast<unsigned>(result), 0);
        }
        int r = analyzer.exec(queue);
        if (r != 0) {
            hlogTrace().error(base + 5, unit, group, static_cast<unsigned>(r), 0);
            result = r;
        }
        r = collector.execRelease();
        if (r != 0) {
            hlogTrace().error(base + 6, unit, group, static_cast<unsigned>(r), 0);
            result = r;
        }
        hlogTrace().debug(base + 0xc, unit, group, static_cast<unsigned>(result), 0);
    } catch (int e) {
        if (!(cmu && e == 2)) {
            hlogTrace().error(base + 7, unit, group, static_cast<unsigned>(e), 0);
        }
        result = e;
    } catch (...) {
        hlogTrace().error(base + 8, unit, group, 0, 0);
        result = -1;
    }
    register_data_t closed{0, REG_MASK, static_cast<uint8_t>(cmu ? 2 : 0)};
    if (dm) {
        dm->getData(&closed);
    }
    mbc_as_intr rec;
    memset(&rec, 0, sizeof rec);
    rec.intr.fmt = MBC_BOARD_FMT;
    auto& words = rec.intr.u.quorva;
    uint32_t set = 0;
    Job_EndNotice(id, JOB_END_OK);
    const int n = nodeOfUnit(unit), c = cmucOfUnit(unit);
    if (group == 1) {
        // A packet naming no node has no word to reopen.
        const bool known = n >= 0 && n < kNodes;
        if (result == 0 && known) {
            words.node[n] = closed.value;
            set |= 1u << n;
        }
        if (known && checkCurrentJobOnGoing(2, unit) == 0) {
            words.cmuc[c] = kCmucEnable;
            set |= cmucBit(c);
        }
    } else if (group == 0) {
        // The chassis controller reopens its own enables after a clean
        // analysis like every other unit.
        if (result == 0) {
            words.bobc = closed.value;
            set |= kBobcBit;
        }
        for (int k = 0; k < kCmucs; ++k) {
            words.cmuc[k] = kCmucEnable;
            set |= cmucBit(k);
        }
    } else if (result == 0 && c >= 0 && c < kCmucs) {
        words.cmuc[c] = closed.value;
        set |= cmucBit(c);
    }
    const int reopened = set != 0 ? Job_CheckAllMaskOpen(&rec, set) : 0;
    if (group == 1) {
        hlogTrace().info(0x1000d, unit, group, n >= 0 && n < kNodes ? words.node[n] : 0, set, reopened, 0, 0, 0);
    } else if (group == 0) {
        traceASRecords(nullptr, &rec);
        hlogTrace().info(0x1000e, 17, 0, words.bobc, set, reopened, 0, 0, 0);
    } else {
        hlogTrace().info(0x20011, unit, 2, c >= 0 && c < kCmucs ? words.cmuc[c] : 0, set, reopened, 0, 0, 0);
    }
    hlogTrace().info(cmu ? 0x20009 : 0x10009, unit, group, static_cast<unsigned>(result), 0);
}

} // namespace

extern "C" {

void hlogRequestStop(bool stop) { g_stop = stop; }
bool hlogStopRequested() { return g_stop; }

void traceASRecords(const mbc_as_intr* factors, const mbc_as_intr* masks)
{
    const mbc_as_intr* recs[2] = {factors, masks};
    for (int i = 0; i < 2; ++i) {
        if (recs[i] == nullptr) {
            continue;
        }
        const auto& w = recs[i]->intr.u.quorva;
        const unsigned long id = i == 0 ? 0x90001 : 0x90005;
        hlogTrace().info(id, w.bobc, 0, 0, 0);
        hlogTrace().info(id + 1, w.cmuc[0], w.cmuc[1], w.cmuc[2], w.cmuc[3], w.cmuc[4], w.cmuc[5], w.cmuc[6],
                         w.cmuc[7]);
        for (int half = 0; half < 2; ++half) {
            const uint32_t* node = w.node + 8 * half;
            hlogTrace().info(id + 2 + half, node[0], node[1], node[2], node[3], node[4], node[5], node[6], node[7]);
        }
    }
}

int checkJobTarget(unsigned low, unsigned high)
{
    if (high == 0x8000000 && low == 0) {
        return 0;
    }
    for (int c = 0; c < kCmucs; ++c) {
        if (high == 1u << c && low == 0) {
            return 2;
        }
    }
    for (int n = 0; n < kNodes; ++n) {
        if (high == 0 && low == 1u << n) {
            return 1;
        }
    }
    return -2;
}

void* HLogNodeAnalyzeThread(void* job)
{
    analyze(job, false);
    return nullptr;
}

void* HLogCMUCAnalyzeThread(void* job)
{
    analyze(job, true);
    return nullptr;
}

int HLogTaskManagerThread(int arg)
{
    if (arg != 0) {
        hlogTrace().debug(0x40003, arg, 0, 0, 0);
    }
    prctl(PR_SET_NAME, "HLogTaskManagerThread");
    taskStartHook(107);
    while (!checkHLogReady()) {
        if (g_stop) {
            return 0;
        }
        sp::platform::clock::sleepMs(1000);
    }
    hlogTrace().info(0x40000, 0, 0, 0, 0);
    std::unique_ptr<MsgPkt_T> msg(new MsgPkt_T);
    bool failureTraced = false;
    while (!g_stop) {
        // A bounded wait, so that a stop request is seen between messages;
        // a queue that fails at once is waited out instead of spun on.
        const uint64_t asked = sp::platform::clock::nowMs();
        if (GetMsg(msg.get(), kHLogTaskQueue, 1, 0) != 0) {
            if (sp::platform::clock::nowMs() - asked < 1000) {
                if (!failureTraced) {
                    hlogTrace().error(0x40004, 0, 0, 0, 0);
                    failureTraced = true;
                }
                sp::platform::clock::sleepMs(1000);
            }
            continue;
        }
        job_record_t rec;
        memcpy(&rec, msg->Data, sizeof rec);
        void* block = malloc(sizeof rec);
        if (block == nullptr) {
            hlogTrace().error(0x40001, rec.id, 0, 0, 0);
            Job_EndNotice(rec.id, JOB_END_REFUSED);
            continue;
        }
        memcpy(block, &rec, sizeof rec);
        const unsigned low = static_cast<unsigned>(rec.target), high = static_cast<unsigned>(rec.target >> 32);
        void* (*body)(void*) = nullptr;
        int line = 0;
        switch (checkJobTarget(low, high)) {
        case 0:
            body = HLogNodeAnalyzeThread, line = 450;
            break;
        case 2:
            body = HLogCMUCAnalyzeThread, line = 453;
            break;
        case 1:
            body = HLogNodeAnalyzeThread, line = 456;
            break;
        default:
            hlogTrace().error(0x40002, rec.id, low, high, 0);
            Job_EndNotice(rec.id, JOB_END_REFUSED);
            free(block);
            continue;
        }
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
        pthread_t t;
        const int rc = pthread_create(&t, &attr, body, block);
        pthread_attr_destroy(&attr);
        if (rc != 0) {
            IDBG_LINUXAPP_DbgOut(130, "[%s:%d]Error creating thread\n", "HLogThread", line, "HLogThread", line);
            // The job would keep its units for ever: end it and drop the copy.
            Job_EndNotice(rec.id, JOB_END_REFUSED);
            free(block);
        }
    }
    return 0;
}

} // extern "C"
