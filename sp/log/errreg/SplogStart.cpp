// The log service of the IPMI host process: start (semaphores, node
// folders, conversion tables), the three log-save threads with their
// queues, and the collection windows of the link exception logs.

#include "log/errreg/SplogInternal.h"
#include "log/errreg/Splogger.h"

#include "log/eventlog/ErrCodeConvTable.h"
#include "log/eventlog/SplogTrace.h"
#include "platform/Clock.h"

#include <errno.h>
#include <pthread.h>
#include <semaphore.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

using sp::splog::format;
using sp::splog::real;
using sp::splogipmi::detail::tr;
using sp::splogipmi::detail::validInst;
namespace fs = std::filesystem;

namespace {

struct thread_save_ctrl_t {
    pthread_t thread{};
    sem_t sem{};
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    std::deque<splog_linkup_info> queue;
    bool started = false;
};

thread_save_ctrl_t thread_trace_ctrl;
thread_save_ctrl_t thread_config_ctrl;
thread_save_ctrl_t thread_sensor_ctrl;
thread_save_ctrl_t* const kCtrl[sp::splogipmi::kKinds] = {&thread_trace_ctrl, &thread_config_ctrl,
                                                            &thread_sensor_ctrl};

// Requests posted and not yet saved, over all kinds. Never destroyed: the
// save threads run until the process ends, also through its exit handlers.
std::mutex* g_busyMutexP = new std::mutex;
std::condition_variable* g_busyIdleP = new std::condition_variable;
int g_busy = 0;

// The process whose start made the threads (0: none yet). A forked child
// inherits the control records but none of the threads.
pid_t g_threadsOf = 0;

// In a forked child: the threads, their requests and every lock or count
// they shared belong to the parent. The child forgets them (a lock held
// by a parent's thread at the fork would never be released here) and its
// start makes its own.
void forgetParentThreads()
{
    for (thread_save_ctrl_t* ctrl : kCtrl) {
        new (&ctrl->queue) std::deque<splog_linkup_info>();  // the parent's copy may be mid-change
        ctrl->mutex = PTHREAD_MUTEX_INITIALIZER;
        ctrl->started = false;
    }
    g_busyMutexP = new std::mutex;
    g_busyIdleP = new std::condition_variable;
    g_busy = 0;
}

void requestDone()
{
    std::lock_guard<std::mutex> g(*g_busyMutexP);
    if (--g_busy == 0)
        g_busyIdleP->notify_all();
}

// Runs the loop of one kind: K is 0xc000, 0xc001 or 0xc002.
void* workerLoop(thread_save_ctrl_t* ctrl, int kind)
{
    const unsigned long K = 0xc000ul + static_cast<unsigned long>(kind);
    const splog_type type = sp::splogipmi::kKindType[kind];
    int last = SPLOG_ERR_SYSTEM;
    for (;;) {
        try {
            if (sem_wait(&ctrl->sem) != 0) {
                const int err = errno;
                if (err == EINTR) {
                    if (kind == 2)
                        tr().error(K << 16 | 0, last, err, 0, 0);
                    else
                        tr().info(K << 16 | 0, err, 0, 0, 0);
                    continue;
                }
                tr().error(K << 16 | 1, kind == 2 ? last : err, err, 0, 0);
            }
            tr().debug(K << 16 | 4, 0, 0, 0, 0);
            splog_linkup_info request;
            {
                pthread_mutex_lock(&ctrl->mutex);
                if (ctrl->queue.empty()) {
                    pthread_mutex_unlock(&ctrl->mutex);
                    tr().error(K << 16 | 5, 0, 0, 0, 0);
                    continue;
                }
                request = ctrl->queue.front();
                ctrl->queue.pop_front();
                pthread_mutex_unlock(&ctrl->mutex);
            }
            tr().debug(K << 16 | 2, request.log_id, request.BMCInst, 0, 0);
            try {
                last = splog_save_link_exception_log(type, &request);
            } catch (...) {
                last = SPLOG_ERR_SYSTEM;
            }
            if (last != 0) {
                tr().error(K << 16 | 3, last, request.log_id, 0, 0);
                // The archive will not come: the folder says so, and the
                // error-log check does not wait for it for ever.
                sp::splogipmi::markLinkedLogSkipped(kind, request);
            }
            // Last: a waiter for the saves may end the process's root now.
            requestDone();
        } catch (...) {
            // A failed save drops its request; the thread goes on.
            tr().error(K << 16 | 3, SPLOG_ERR_SYSTEM, 0, 0, 0);
        }
    }
    return nullptr;
}

void* thread_log_save_trace(void* ctrl)
{
    prctl(PR_SET_NAME, "thread_log_save_trace", 0, 0, 0);
    return workerLoop(static_cast<thread_save_ctrl_t*>(ctrl), 0);
}

void* thread_log_save_config(void* ctrl)
{
    prctl(PR_SET_NAME, "thread_log_save_config", 0, 0, 0);
    return workerLoop(static_cast<thread_save_ctrl_t*>(ctrl), 1);
}

void* thread_log_save_sensor(void* ctrl)
{
    prctl(PR_SET_NAME, "thread_log_save_sensor", 0, 0, 0);
    return workerLoop(static_cast<thread_save_ctrl_t*>(ctrl), 2);
}

using ThreadFn = void* (*)(void*);
constexpr ThreadFn kThreadFn[sp::splogipmi::kKinds] = {thread_log_save_trace, thread_log_save_config,
                                                        thread_log_save_sensor};

} // namespace

namespace sp::splogipmi {

CollectionWindow& collectionWindow(int kind)
{
    static CollectionWindow windows[kKinds];
    return windows[kind];
}

bool linkExceptionsIdle(uint64_t ms)
{
    std::unique_lock<std::mutex> g(*g_busyMutexP);
    return sp::platform::clock::waitFor(*g_busyIdleP, g, ms, [] { return g_busy == 0; });
}

int postLinkException(int kind, const splog_linkup_info& link)
{
    {
        std::lock_guard<std::mutex> g(*g_busyMutexP);
        ++g_busy;
    }
    thread_save_ctrl_t* ctrl = kCtrl[kind];
    pthread_mutex_lock(&ctrl->mutex);
    ctrl->queue.push_back(link);
    pthread_mutex_unlock(&ctrl->mutex);
    if (sem_post(&ctrl->sem) == 0)
        return 0;
    return errno;
}

size_t pendingLinkExceptions(int kind)
{
    thread_save_ctrl_t* ctrl = kCtrl[kind];
    pthread_mutex_lock(&ctrl->mutex);
    const size_t n = ctrl->queue.size();
    pthread_mutex_unlock(&ctrl->mutex);
    return n;
}

} // namespace sp::splogipmi

extern "C" int zqpdklib_log_start(void)
{
    try {
        tr().info(0x60000000, 0, 0, 0, 0);
        for (int n = 0; n < SPLOG_NODE_NUM; ++n) {
            int semid = -1;
            const int rc = splog_semaphore_create(splog_semaphore_info_bmc[n].key, &semid, 1);
            if (rc != 0) {
                tr().error(0x60000001, rc, n, 0, 0);
                return SPLOG_ERR_SYSTEM;
            }
        }
        const struct {
            int key;
            int count;
        } others[] = {{SPLOG_SEMKEY_TRACE_SNAP, 1}, {SPLOG_SEMKEY_CONFIGURATION, 1}, {SPLOG_SEMKEY_SENSORLIST, 1},
                      {SPLOG_SEMKEY_ARCHIVE, 2}};
        for (int i = 0; i < 4; ++i) {
            int semid = -1;
            const int rc = splog_semaphore_create(others[i].key, &semid, others[i].count);
            if (rc != 0) {
                tr().error(0x60000002, rc, i, 0, 0);
                return SPLOG_ERR_SYSTEM;
            }
        }
        if (g_threadsOf != 0 && g_threadsOf != getpid())
            forgetParentThreads();
        g_threadsOf = getpid();
        for (int k = 0; k < sp::splogipmi::kKinds; ++k) {
            thread_save_ctrl_t* ctrl = kCtrl[k];
            if (ctrl->started)
                continue; // a second start keeps the running threads
            if (sem_init(&ctrl->sem, 0, 0) != 0) {
                tr().error(0x60000003 + k, -1, errno, 0, 0);
                return SPLOG_ERR_SYSTEM;
            }
        }
        for (int k = 0; k < sp::splogipmi::kKinds; ++k) {
            thread_save_ctrl_t* ctrl = kCtrl[k];
            if (ctrl->started)
                continue;
            const int rc = pthread_create(&ctrl->thread, nullptr, kThreadFn[k], ctrl);
            if (rc != 0) {
                tr().error(0x60000006 + k, rc, 0, 0, 0);
                return SPLOG_ERR_SYSTEM;
            }
            ctrl->started = true;
        }
        const int made = splog_create_logfile();
        if (made != 0)
            tr().error(0x60000009, made, 0, 0, 0);
        const int rc = ErrCodeConvTable::getInstance().init_table();
        if (rc != 0) {
            tr().error(0x6000000a, rc, 0, 0, 0);
            return rc;
        }
        tr().info(0x6000000b, 0, 0, 0, 0);
        return 0;
    } catch (...) {
        return SPLOG_ERR_SYSTEM;
    }
}

int splog_create_logfile(void)
{
    tr().debug(0x60010000, 0, 0, 0, 0);
    const int rc = splog_check_directory("/logs", 1);
    if (rc != 1) {
        tr().error(0x60010001, rc, 0, 0, 0);
        return rc;
    }
    return splog_prepare_node_folders();
}

int splog_prepare_node_folders(void)
{
    // Every existing node folder is checked: a head file of the wrong size
    // would make later saves map past its end.
    for (int inst = 1; inst <= 17; ++inst) {
        const std::string folder = format("/logs/Node%d", inst - 1);
        if (splog_check_directory(folder.c_str(), 1) == 1) {
            splog_rm_tmp_folder(folder.c_str());
            // Error folders whose archives a dead process was still building
            // (or never queued) are marked, so each is complete or says which
            // log it lacks.
            sp::splogipmi::foldPendingSelRecords(folder);
            sp::splogipmi::markUnfinishedErrorFolders(folder);
            if (splog_check_head_file(inst) == 0) {
                tr().info(0x60010005, inst, 0, 0, 0);
                continue;
            }
            const bool removed = sp::splogipmi::detail::removeTree(folder);
            tr().info(0x60010006, inst, removed ? 0 : -1, 0, 0);
        }
        const int rc = splog_file_create_log_data(inst);
        if (rc != 0) {
            tr().error(0x60010003, inst, rc, 0, 0);
            return rc;
        }
    }
    tr().debug(0x60010004, 0, 0, 0, 0);
    return 0;
}

void splog_rm_tmp_folder(const char* folder)
{
    if (!folder)
        return;
    const std::string text = format("remove %s/TMP*", folder);
    tr().debug(0x60020001, text.c_str());
    std::error_code ec;
    std::vector<fs::path> doomed;
    for (fs::directory_iterator it(real(folder), ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename().string().rfind("TMP", 0) == 0)
            doomed.push_back(it->path());
    int failed = ec ? ec.value() : 0;
    for (const auto& p : doomed) {
        fs::remove_all(p, ec);
        if (ec)
            failed = ec.value();
    }
    if (failed)
        tr().error(0x60020000, failed, 0, 0, 0);
}

int log_convert_code(unsigned char detect_module, unsigned char module_id, unsigned short fault_code)
{
    tr().debug(0xc0040000, 0, 0, 0, 0);
    const int code = static_cast<int>(fault_code + (static_cast<uint32_t>(module_id) << 16) +
                                      (static_cast<uint32_t>(detect_module) << 24));
    tr().debug(0xc0040001, code, 0, 0, 0);
    return code;
}

// The windows run on the system clock, in whole seconds.
int log_check_elapsed_time(struct timeval* start, unsigned int seconds)
{
    tr().debug(0xc0050000, 0, 0, 0, 0);
    if (!start) {
        tr().error(0xc0050001, 0, 0, 0, 0);
        return 1;
    }
    const int64_t now = static_cast<int64_t>(sp::platform::clock::nowMs() / 1000);
    const int32_t diff = static_cast<int32_t>(now - start->tv_sec);
    int result;
    if (diff >= static_cast<int64_t>(seconds)) {
        tr().info(0xc0050003, seconds, diff, 0, 0);
        result = 1;
    } else {
        tr().info(0xc0050004, seconds, diff, 0, 0);
        result = 0;
    }
    tr().debug(0xc0050005, result, 0, 0, 0);
    return result;
}

void log_check_regist_log(splog_error_log* record, unsigned int type, unsigned int* code, unsigned int& flags)
{
    if (!record || !code)
        return;
    const splog_error_code& c = record->error_info.code;
    *code = static_cast<unsigned int>(log_convert_code(c.detect_module, c.module_id, c.fault_code));
    int kind = -1;
    for (int k = 0; k < sp::splogipmi::kKinds; ++k)
        if (sp::splogipmi::kKindType[k] == type)
            kind = k;
    if (kind < 0 || *code == 0x01A60003u)
        return;
    // The caller holds the kind's window mutex.
    const auto& codes = sp::splogipmi::collectionWindow(kind).codes;
    if (codes.empty())
        flags |= SPLOG_ADMIT_COLLECT | SPLOG_ADMIT_OPEN | SPLOG_ADMIT_REMEMBER;
    else if (codes.size() >= 3 || codes.count(*code))
        return;
    else
        flags |= SPLOG_ADMIT_COLLECT | SPLOG_ADMIT_REMEMBER;
}

extern "C" int zqpdklib_getParentSensorNum(int sensor, int* parent, int BMCInst)
{
    try {
        if (!parent)
            return SPLOG_ERR_BAD_ARG;
        *parent = 0;
        int inst = BMCInst;
        const int rc = ErrCodeConvTable::getInstance().getParentSensorNum(sensor, parent, inst);
        if (rc != 0)
            tr().error(0xa0000000, rc, sensor, BMCInst, 0);
        return rc;
    } catch (...) {
        return SPLOG_ERR_SYSTEM;
    }
}

extern "C" void* bmclog_lt(void)
{
    try {
        ErrCodeConvTable::getInstance().init_table();
        printf("==== BMC-LOG LT(v3) START ====\n");
        for (;;)
            for (int inst = 1; inst <= 17; ++inst)
                printf("zqpdklib_log_init(%d)=%d\n", inst, zqpdklib_log_init(inst));
    } catch (...) {
    }
    return nullptr;
}
