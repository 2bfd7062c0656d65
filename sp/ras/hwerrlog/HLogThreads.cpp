// The hardware-log task thread and the analysis threads it starts.

#include "ras/hwerrlog/HLogThreads.h"

#include "ipmistack/IpmiStack.h"
#include "jobqueue/JobQueue.h"
#include "platform/Clock.h"
#include "ras/hwerrlog/HLogAnalyzer.h"
#include "ras/hwerrlog/HLogCollector.h"
#include "ras/hwerrlog/HLogDataManager.h"
#include "ras/hwerrlog/HLogERASTreeDB.h"
#include "ras/hwerrlog/HLogMaskOperator.h"
#include "ras/hwerrlog/HLogTrace.h"
#include "ras/hwerrlog/HLogUnitCheck.h"

#include "devlayer/DevLayer.h"
#include "sbcfd/SbcFd.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/time.h>

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <queue>

using sp::hardlog::hlogTrace;

namespace {

std::atomic<bool> g_stop{false};

// The analyses the task thread handed out and that have not ended: the task
// thread does not end before them, so nothing of the hardware log outlives
// its stop. An analysis thread that has ended its analysis waits for the
// next one instead of ending (errors come together: sixteen node
// controllers erring at once would otherwise make and unmake sixteen
// threads, their stacks, device connections and trace writers each time);
// the waiting threads end when the task thread stops.
std::mutex g_analysesMutex;
std::condition_variable g_analysesDone;
std::condition_variable g_analysisWork;
int g_analyses = 0;
int g_workers = 0;     // analysis threads alive
int g_idleWorkers = 0; // of them, waiting for an analysis
bool g_workersEnd = false;

struct AnalysisStart {
    void* (*body)(void*);
    void* job;
};
std::queue<AnalysisStart> g_pendingAnalyses;

void* runAnalysis(void* start)
{
    AnalysisStart next = *static_cast<AnalysisStart*>(start);
    delete static_cast<AnalysisStart*>(start);
    std::unique_lock<std::mutex> g(g_analysesMutex);
    for (;;) {
        g.unlock();
        next.body(next.job);
        g.lock();
        if (--g_analyses == 0) {
            g_analysesDone.notify_all();
        }
        ++g_idleWorkers;
        g_analysisWork.wait(g, [] { return g_workersEnd || !g_pendingAnalyses.empty(); });
        --g_idleWorkers;
        if (g_pendingAnalyses.empty()) {
            break;
        }
        next = g_pendingAnalyses.front();
        g_pendingAnalyses.pop();
    }
    if (--g_workers == 0) {
        g_analysesDone.notify_all();
    }
    return nullptr;
}

// An analysis handed to a waiting analysis thread; false when none waits
// (the caller starts one). Counted among the analyses either way.
bool handToWaitingThread(const AnalysisStart& a)
{
    std::lock_guard<std::mutex> g(g_analysesMutex);
    ++g_analyses;
    if (g_idleWorkers <= static_cast<int>(g_pendingAnalyses.size())) {
        return false;
    }
    g_pendingAnalyses.push(a);
    g_analysisWork.notify_one();
    return true;
}

// Every analysis ended, then the waiting analysis threads ended.
void waitForAnalyses()
{
    std::unique_lock<std::mutex> g(g_analysesMutex);
    g_analysesDone.wait(g, [] { return g_analyses == 0; });
    g_workersEnd = true;
    g_analysisWork.notify_all();
    g_analysesDone.wait(g, [] { return g_workers == 0; });
    g_workersEnd = false;
}

// Readable while a stop is requested: the interrupt thread waits on it
// beside the interrupt device, so it needs no periodic wake-up to see a
// stop (the task thread is woken by an empty packet on its queue).
int stopEvent()
{
    static const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return fd;
}
constexpr const char* kHLogTaskQueue = "/var/HLogTaskManagerQ";
constexpr uint32_t kCmucEnable = 0x200;
constexpr int kCmucs = 8, kNodes = 16;
constexpr uint32_t kBobcBit = 1u << 16;
uint32_t cmucBit(int c) { return 1u << (17 + c); }

// The job registrations of a CMU controller and its two nodes: a pair's
// jobs check each other's units, so one of them is refused while the
// other's analysis is queued or runs.
constexpr uint32_t kCheckFlags = 0x17400;
// The classes among them that are not analyses: power-on, reset, link and
// node-control jobs.
constexpr uint32_t kOtherJobFlags = kCheckFlags & ~JOB_FLAG_HLOG;
uint64_t pairUnits(int c)
{
    return JOB_UNIT_NODE(2 * c) | JOB_UNIT_NODE(2 * c + 1) | JOB_UNIT_ROUTER(2 * c) | JOB_UNIT_ROUTER(2 * c + 1) |
           JOB_UNIT_CMUC(c);
}
uint64_t nodeCheckUnits(int n) { return JOB_UNIT_NODE(n) | JOB_UNIT_ROUTER(n) | JOB_UNIT_CMUC(n >> 1); }
int registerCmucJob(int c, const hlog_pkt_t& p)
{
    return Job_CheckRegist(JOB_UNIT_CMUC(c), JOB_CODE_HLOG, 0, &p, kHLogTaskQueue, -1, pairUnits(c), kCheckFlags,
                           JOB_UNIT_CMUC(c), JOB_FLAG_EXCLUSIVE);
}
int registerNodeJob(int n, const hlog_pkt_t& p)
{
    return Job_CheckRegist(JOB_UNIT_NODE(n), JOB_CODE_HLOG, 0, &p, kHLogTaskQueue, -1, nodeCheckUnits(n), kCheckFlags,
                           0, 0);
}

// A refused job leaves its error latched behind closed enables, and no
// interrupt brings it again while they stay closed. A job refused because
// another analysis of the same pair stood in the way is kept and
// registered once an analysis of the pair has ended. A job refused for
// another job in the way (power, link, node control) gets its enables
// reopened by the job manager once no such job holds its units any more:
// the latched error then interrupts again. The choice is made under the
// lock the analyses' ends take, so an analysis ending meanwhile either
// finds the job kept or is no longer seen in the way.
struct Refused {
    bool kept = false;
    hlog_pkt_t pkt{};
};
std::mutex g_refusedMutex;
Refused g_refusedCmuc[kCmucs];
Refused g_refusedNode[kNodes];

bool analysisInTheWay(uint64_t units)
{
    uint32_t words[64] = {};
    if (Job_CurrentQueueCheck(units, words) != 0) {
        return false;
    }
    for (int b = 0; b < 64; ++b) {
        if (((units >> b) & 1u) != 0 && (words[b] & JOB_FLAG_HLOG) != 0) {
            return true;
        }
    }
    return false;
}

// The refused job of CMU controller `index` (cmu) or of node `index`, its
// packet carrying the closed enables in word 3 (under g_refusedMutex).
void holdRefusedLocked(Refused& r, const hlog_pkt_t& p, bool cmu, int index)
{
    using namespace sp::hardlog;
    const uint64_t units = cmu ? pairUnits(index) : nodeCheckUnits(index);
    if (analysisInTheWay(units)) {
        r.kept = true;
        r.pkt = p;
        return;
    }
    r.kept = false;
    const int rc = reopenOnceFree(cmu, index, p.word[3], units, kOtherJobFlags);
    hlogTrace().info(0x20018, p.unit, cmu ? 2 : 1, p.word[3], static_cast<unsigned>(rc));
    if (rc != 0) {
        hlogTrace().error(0x20019, p.unit, cmu ? 2 : 1, p.word[3], static_cast<unsigned>(rc));
    }
}

void keepRefused(Refused& r, const hlog_pkt_t& p, bool cmu, int index)
{
    std::lock_guard<std::mutex> g(g_refusedMutex);
    holdRefusedLocked(r, p, cmu, index);
}

// Registers the kept jobs of CMU pair `c` again (the CMU controller's
// first); one refused again is held as at its first refusal.
void registerRefused(int c)
{
    using namespace sp::hardlog;
    if (c < 0 || c >= kCmucs) {
        return;
    }
    std::lock_guard<std::mutex> g(g_refusedMutex);
    Refused& cr = g_refusedCmuc[c];
    if (cr.kept) {
        if (registerCmucJob(c, cr.pkt) == 0) {
            cr.kept = false;
            hlogTrace().info(7, cr.pkt.unit, c, 0, 0);
        } else {
            holdRefusedLocked(cr, cr.pkt, true, c);
        }
    }
    for (int n = 2 * c; n <= 2 * c + 1; ++n) {
        Refused& nr = g_refusedNode[n];
        if (!nr.kept) {
            continue;
        }
        if (registerNodeJob(n, nr.pkt) == 0) {
            nr.kept = false;
            hlogTrace().info(0x20010, nr.pkt.unit, n, 0, 0);
        } else {
            holdRefusedLocked(nr, nr.pkt, false, n);
        }
    }
}

void forgetRefused()
{
    std::lock_guard<std::mutex> g(g_refusedMutex);
    for (Refused& r : g_refusedCmuc) {
        r.kept = false;
    }
    for (Refused& r : g_refusedNode) {
        r.kept = false;
    }
}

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
        if (group != 0) {
            registerRefused(cmucOfUnit(unit));
        }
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
    if (group != 0) {
        registerRefused(c);
    }
}

// One interrupt's records: a job per controller with a hit (the CMU
// controller's job carries its nodes' words), the enables of the others
// reopened at once.
void dispatchInterrupt(const mbc_as_intr& f, mbc_as_intr& m, hlog_pkt_t pkt)
{
    using namespace sp::hardlog;
    const auto& fw = f.intr.u.quorva;
    const auto& mw = m.intr.u.quorva;
    uint32_t set = kBobcBit;
    bool noJob = true;
    if (fw.bobc != 0) {
        hlogTrace().info(0xc, fw.bobc, mw.bobc, 0, 0);
    }
    if ((fw.bobc & mw.bobc) != 0) {
        hlog_pkt_t p = pkt;
        p.word[0] = fw.bobc;
        p.word[3] = mw.bobc;
        p.unit = 17;
        const int rc = Job_Regist(JOB_UNIT_BOBC, JOB_CODE_HLOG, 0, &p, kHLogTaskQueue, -1);
        hlogTrace().info(6, static_cast<unsigned>(rc), 0, 0, 0);
        set = 0;
        noJob = false;
    }
    for (int c = 0; c < kCmucs; ++c) {
        const int a = 2 * c, b = 2 * c + 1;
        const unsigned unitA = static_cast<unsigned>(2 * c + 1), unitB = static_cast<unsigned>(2 * c + 2);
        hlog_pkt_t p = pkt;
        p.word[0] = fw.cmuc[c], p.word[1] = fw.node[b], p.word[2] = fw.node[a];
        p.word[3] = mw.cmuc[c], p.word[4] = mw.node[b], p.word[5] = mw.node[a];
        p.unit = unitA;
        if (fw.cmuc[c] != 0) {
            hlogTrace().info(0xd, unitA, c, fw.cmuc[c], mw.cmuc[c]);
            hlogTrace().info(0xe, unitA, a, fw.node[a], mw.node[a]);
            hlogTrace().info(0xf, unitB, unitA, fw.node[b], mw.node[b]);
        }
        const bool hitA = (fw.node[a] & mw.node[a]) != 0, hitB = (fw.node[b] & mw.node[b]) != 0;
        bool nodesToo = true;
        if ((fw.cmuc[c] & mw.cmuc[c]) != 0) {
            noJob = false;
            const int rc = registerCmucJob(c, p);
            if (rc == 0) {
                hlogTrace().info(7, unitA, c, 0, 0);
                set |= hitA ? 0 : 1u << a;
                set |= hitB ? 0 : 1u << b;
                nodesToo = false;
            } else {
                hlogTrace().info(0x2000b, unitA, 2, static_cast<unsigned>(rc), 0);
                // Kept without its nodes' words: the nodes go on with jobs
                // of their own below.
                hlog_pkt_t own = p;
                own.word[1] = own.word[2] = own.word[4] = own.word[5] = 0;
                keepRefused(g_refusedCmuc[c], own, true, c);
            }
        } else if (!hitA && !hitB) {
            set |= cmucBit(c);
        }
        if (!nodesToo) {
            continue;
        }
        const struct {
            int node;
            unsigned unit;
            bool hit;
        } nodes[2] = {{a, unitA, hitA}, {b, unitB, hitB}};
        for (const auto& nd : nodes) {
            hlogTrace().debug(0x20016, nd.unit, fw.node[nd.node], mw.node[nd.node], 0);
            if (!nd.hit) {
                set |= 1u << nd.node;
                continue;
            }
            noJob = false;
            hlog_pkt_t np = pkt;
            np.word[0] = fw.node[nd.node];
            np.word[3] = mw.node[nd.node];
            np.unit = nd.unit;
            const int rc = registerNodeJob(nd.node, np);
            if (rc == 0) {
                hlogTrace().info(0x20010, nd.unit, nd.node, 0, 0);
            } else {
                hlogTrace().info(0x2000f, nd.unit, 1, static_cast<unsigned>(rc), 0);
                keepRefused(g_refusedNode[nd.node], np, false, nd.node);
            }
        }
    }
    if (noJob) {
        hlogTrace().error(0x10, 0, 0, 0, 0);
        bool anyFactor = fw.bobc != 0;
        for (int k = 0; k < kCmucs; ++k) {
            anyFactor = anyFactor || fw.cmuc[k] != 0;
        }
        for (int k = 0; k < kNodes; ++k) {
            anyFactor = anyFactor || fw.node[k] != 0;
        }
        if (!anyFactor) {
            hlogTrace().error(0x19, 0, 0, 0, 0);
            registHLogError("BFW_HLOGSUI_B");
        }
    }
    const int rc = Job_CheckAllMaskOpen(&m, set);
    traceASRecords(nullptr, &m);
    hlogTrace().info(0xff, set & 0xffff, (set >> 16) & 1, set >> 17, static_cast<unsigned>(rc));
}

} // namespace

extern "C" {

int HLogIntManagerThread()
{
    using namespace sp::hardlog;
    HLogERASTreeDB* db = HLogERASTreeDB::getInstance();
    prctl(PR_SET_NAME, "HLogIntManagerThread");
    taskStartHook(106);
    const int loaded = db->InitDB();
    if (loaded != 0) {
        hlogTrace().error(9, static_cast<unsigned>(loaded), 0, 0, 0);
        return 0;
    }
    while (!checkHLogReady()) {
        if (g_stop) {
            return 0;
        }
        sp::platform::clock::sleepMs(1000);
    }
    hlogTrace().info(0, 0, 0, 0, 0);
    forgetRefused();
    struct pollfd pfds[2];
    pfds[0].fd = global_sbcfd_as;
    pfds[0].events = POLLPRI;
    pfds[1].fd = stopEvent();
    pfds[1].events = POLLIN;
    struct pollfd& pfd = pfds[0];
    while (!g_stop) {
        hlogTrace().info(2, 0, 0, 0, 0);
        pfds[0].revents = pfds[1].revents = 0;
        // Until an interrupt or a stop request.
        const int ready = sp_dev_poll(pfds, pfds[1].fd >= 0 ? 2 : 1, pfds[1].fd >= 0 ? -1 : 1000);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            hlogTrace().error(3, static_cast<unsigned>(ready), static_cast<unsigned>(errno), 0, 0);
            registHLogError("BFW_INTERNAL");
            return 0;
        }
        if (ready == 0 || g_stop || pfd.revents == 0) {
            continue;
        }
        if (checkDebugFlag(4, 1)) {
            hlogTrace().info(0x14, 0, 0, 0, 0);
            while (checkDebugFlag(4, 1) && !g_stop) {
                sp::platform::clock::sleepMs(1000);
            }
            HLogMaskOperator op;
            if (op.reOpenMask() != 0) {
                hlogTrace().error(0x15, 0, 0, 0, 0);
            }
            continue;
        }
        hlog_pkt_t pkt;
        memset(&pkt, 0, sizeof pkt);
        struct timeval tv;
        if (gettimeofday(&tv, nullptr) != 0) {
            hlogTrace().error(10, static_cast<unsigned>(errno), 0, 0, 0);
            registHLogError("BFW_INTERNAL");
            return 0;
        }
        pkt.time.tv_sec = static_cast<int32_t>(tv.tv_sec);
        pkt.time.tv_usec = static_cast<int32_t>(tv.tv_usec);
        hlogTrace().info(0xb, 0, 0, 0, 0);
        mbc_as_intr f, m;
        memset(&f, 0, sizeof f);
        memset(&m, 0, sizeof m);
        f.intr.fmt = m.intr.fmt = MBC_BOARD_FMT;
        if (sp_dev_ioctl(global_sbcfd_as, MBC_IOCTL_READ_FACT_AS, &f) != 0) {
            hlogTrace().error(4, static_cast<unsigned>(errno), 0, 0, 0);
            registHLogError("BFW_HLOGSUI_B");
            return 0;
        }
        if (sp_dev_ioctl(global_sbcfd_as, MBC_IOCTL_READ_AS_MASK, &m) != 0) {
            hlogTrace().error(5, static_cast<unsigned>(errno), 0, 0, 0);
            registHLogError("BFW_HLOGSUI_B");
            return 0;
        }
        const int cleared = sp_dev_ioctl(global_sbcfd_as, MBC_IOCTL_CLEAR_FACT_AS, nullptr);
        if (cleared != 0) {
            hlogTrace().info(0x30001, static_cast<unsigned>(cleared), static_cast<unsigned>(errno), 0, 0);
            return 0;
        }
        traceASRecords(&f, &m);
        dispatchInterrupt(f, m, pkt);
    }
    return 0;
}

int afterInterrupt(int group, int unit, unsigned value)
{
    using namespace sp::hardlog;
    hlogTrace().debug2(0x30000, unit, group, 0, 0);
    mbc_as_intr a, b;
    memset(&a, 0, sizeof a);
    memset(&b, 0, sizeof b);
    a.intr.fmt = b.intr.fmt = MBC_BOARD_FMT;
    if (checkDebugFlag(4, 2)) {
        hlogTrace().info(0x30007, unit, group, 0, 0);
        return 0;
    }
    // Nodes and CMU controllers are named by units 1 to 16; any other has
    // no word in the records.
    if ((group == 1 || group == 2) && (unit < 1 || unit > 16)) {
        hlogTrace().error(0x30008, unit, group, 0, 0);
        return -5;
    }
    const int n = nodeOfUnit(unit), c = cmucOfUnit(unit);
    int rc;
    switch (group) {
    case 1:
        a.intr.u.quorva.node[n] = value;
        b.intr.u.quorva.node[n] = value & ~0x100u;
        hlogTrace().info(0x30004, unit, group, value, 0);
        rc = Job_CheckMaskOpen(&a, &b, JOB_UNIT_NODE(n) | JOB_UNIT_ROUTER(n), 0x7c00, 0, 0);
        break;
    case 2: {
        a.intr.u.quorva.cmuc[c] = value;
        const uint64_t units = pairUnits(c);
        hlogTrace().info(0x30003, unit, group, value, 0);
        rc = Job_CheckMaskOpen(&a, &b, units, 0x3c00, units, JOB_FLAG_EXCLUSIVE);
        break;
    }
    case 0:
        a.intr.u.quorva.bobc = b.intr.u.quorva.bobc = value;
        hlogTrace().info(0x30002, unit, group, value, 0);
        rc = Job_CheckMaskOpen(&a, &b, 0, 0, 0, 0);
        break;
    default:
        hlogTrace().error(0x30008, unit, group, 0, 0);
        return -5;
    }
    if (rc != 0) {
        hlogTrace().info(0x30005, unit, group, static_cast<unsigned>(rc), 0);
        return -1;
    }
    hlogTrace().debug(0x30009, unit, group, 0, 0);
    return 0;
}

void hlogRequestStop(bool stop)
{
    g_stop = stop;
    const int fd = stopEvent();
    uint64_t v = 1;
    if (stop) {
        if (fd >= 0 && write(fd, &v, sizeof v) != static_cast<ssize_t>(sizeof v)) {
            hlogTrace().error(0x40005, static_cast<unsigned>(errno), 0, 0, 0);
        }
        MsgPkt_T wake;
        memset(&wake, 0, sizeof wake);
        PostMsg(&wake, kHLogTaskQueue, 0);
    } else if (fd >= 0) {
        // Readable no longer (nothing to read is fine).
        (void)!read(fd, &v, sizeof v);
    }
}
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
        // Until a message; a stop request posts an empty one. A queue that
        // fails is waited out instead of spun on.
        if (GetMsg(msg.get(), kHLogTaskQueue, WAIT_INFINITE, 0) != 0) {
            if (!failureTraced) {
                hlogTrace().error(0x40004, 0, 0, 0, 0);
                failureTraced = true;
            }
            sp::platform::clock::sleepMs(1000);
            continue;
        }
        if (msg->Size == 0) {
            continue; // a stop request's wake-up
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
        if (handToWaitingThread(AnalysisStart{body, block})) {
            continue;
        }
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
        pthread_t t;
        auto* start = new (std::nothrow) AnalysisStart{body, block};
        {
            std::lock_guard<std::mutex> g(g_analysesMutex);
            ++g_workers;
        }
        const int rc = start != nullptr ? pthread_create(&t, &attr, runAnalysis, start) : ENOMEM;
        pthread_attr_destroy(&attr);
        if (rc != 0) {
            delete start;
            {
                std::lock_guard<std::mutex> g(g_analysesMutex);
                --g_workers;
                if (--g_analyses == 0 || g_workers == 0) {
                    g_analysesDone.notify_all();
                }
            }
            IDBG_LINUXAPP_DbgOut(130, "[%s:%d]Error creating thread\n", "HLogThread", line, "HLogThread", line);
            // The job would keep its units for ever: end it and drop the copy.
            Job_EndNotice(rec.id, JOB_END_REFUSED);
            free(block);
        }
    }
    waitForAnalyses();
    return 0;
}

} // extern "C"
