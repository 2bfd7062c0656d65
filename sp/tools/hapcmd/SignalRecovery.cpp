#include "tools/hapcmd/SignalRecovery.h"

#include "platform/RootPath.h"
#include "sptrace/sptrace.h"
#include "tools/hapcmd/Logger.h"
#include "tools/hapcmd/SemFunctions.h"

#include <errno.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace sp::ccmd_hce {

namespace {

// Filled by prepareSignalRecovery; read-only afterwards.
char g_semInfoPath[4096];

// ---- async-signal-safe output ----
struct Out {
    char buf[512];
    size_t n = 0;
    Out& s(const char* t)
    {
        while (t && *t && n < sizeof buf)
            buf[n++] = *t++;
        return *this;
    }
    Out& s(const char* t, size_t max)
    {
        for (size_t i = 0; t && i < max && t[i] && n < sizeof buf; ++i)
            buf[n++] = t[i];
        return *this;
    }
    Out& d(long v)
    {
        char tmp[24];
        size_t k = 0;
        unsigned long u = v < 0 ? 0ul - static_cast<unsigned long>(v) : static_cast<unsigned long>(v);
        do {
            tmp[k++] = static_cast<char>('0' + u % 10);
            u /= 10;
        } while (u && k < sizeof tmp);
        if (v < 0 && n < sizeof buf)
            buf[n++] = '-';
        while (k && n < sizeof buf)
            buf[n++] = tmp[--k];
        return *this;
    }
    void flush(int fd)
    {
        size_t off = 0;
        while (off < n) {
            ssize_t w = ::write(fd, buf + off, n - off);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                break;
            off += static_cast<size_t>(w);
        }
        n = 0;
    }
};

void fail(bool fromSignal)
{
    if (!fromSignal) {
        fflush(stdout);
        fflush(stderr);
    }
    _exit(1);
}

} // namespace

void prepareSignalRecovery()
{
    std::string p = sp::platform::rootPath(SEM_INFO_FILE);
    if (p.size() < sizeof g_semInfoPath)
        std::memcpy(g_semInfoPath, p.c_str(), p.size() + 1);
    // The first backtrace() loads the unwinder (it allocates); do it here.
    void* frames[4];
    (void)backtrace(frames, 4);
    // A line at a time: what was printed before a fatal signal is not left
    // in a buffer that _exit would drop.
    setvbuf(stdout, nullptr, _IOLBF, 0);
}

void safeTrace(unsigned level, unsigned long id, uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    // The trace ring is mapped by sp_trace_start, after which a record is
    // written without a lock, an allocation or a system call.
    const uint32_t w[4] = {a, b, c, d};
    sp_trace_write(LOGGER_REGION_BASE, level, LOGGER_MODULE, id, w, sizeof w);
}

bool validSemName(const char* name, size_t size)
{
    if (size < 2 || name[0] != '/')
        return false;
    size_t i = 1;
    for (; i < size && name[i] != '\0'; ++i) {
        unsigned char ch = static_cast<unsigned char>(name[i]);
        if (ch <= 0x20 || ch >= 0x7f || ch == '/')
            return false;
    }
    return i > 1 && i < size; // at least one character, NUL inside the field
}

void semAutoUnlock(bool fromSignal)
{
    if (g_semInfoPath[0] == '\0' && !fromSignal) {
        // Not prepared (only possible outside a handler): resolve now.
        std::string p = sp::platform::rootPath(SEM_INFO_FILE);
        if (p.size() < sizeof g_semInfoPath)
            std::memcpy(g_semInfoPath, p.c_str(), p.size() + 1);
    }
    // Owner-only: the file steers which semaphores get released.
    int fd = ::open(g_semInfoPath, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0 && errno == ENOENT) {
        // No folder for the file: nothing was ever recorded, so nothing of
        // this process is held there. Go on (the backtrace still follows).
        safeTrace(SP_TRACE_LEVEL_ERROR, 0x1000006, static_cast<uint32_t>(fd), ENOENT, 0, 0);
        return;
    }
    if (fd < 0) {
        safeTrace(SP_TRACE_LEVEL_ERROR, 0x1000000, static_cast<uint32_t>(fd), static_cast<uint32_t>(errno), 0, 0);
        fail(fromSignal);
    }
    static SemInfoRecord recs[SEM_INFO_RECORDS]; // static: no large stack frame in a handler
    std::memset(recs, 0, sizeof recs);
    size_t got = 0;
    char* p = reinterpret_cast<char*>(recs);
    while (got < SEM_INFO_BYTES) {
        ssize_t r = ::read(fd, p + got, SEM_INFO_BYTES - got);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        got += static_cast<size_t>(r);
    }
    ::close(fd);
    const pid_t self = getpid();
    for (unsigned i = 0; i < SEM_INFO_RECORDS; ++i) {
        if ((i + 1) * sizeof(SemInfoRecord) > got)
            break; // beyond what was read: not in use
        SemInfoRecord& r = recs[i];
        if (r.inUse == 0 || r.pid != self)
            continue;
        if (!validSemName(r.name, sizeof r.name)) {
            safeTrace(SP_TRACE_LEVEL_ERROR, 0x1000005, i, static_cast<uint32_t>(self), 0, 0);
            Out o;
            o.s("semaphore auto unlock sem_entry=").d(i).s(" skipped: bad name (by pid=").d(self).s(")\n");
            o.flush(1);
            continue;
        }
        // In a signal handler no handle is made (opening one allocates, and
        // the signal may have come inside the allocator): the release by
        // name makes system calls only.
        zqlib_sem_t* handle = nullptr;
        int result = 0;
        if (fromSignal) {
            result = zqlib_sem_unlock_name(r.name);
        } else {
            handle = zqlib_sem_open(r.name);
            if (handle == nullptr) {
                safeTrace(SP_TRACE_LEVEL_ERROR, 0x1000001, 0, 0, 0, 0);
                fail(fromSignal);
            }
            result = zqlib_sem_unlock(handle, r.name);
        }
        Out o;
        o.s("semaphore auto unlock sem_entry=").d(i).s(" name=").s(r.name, sizeof r.name).s(" result=").d(result);
        o.s(" (by pid=").d(self).s(")\n");
        o.flush(1);
        safeTrace(SP_TRACE_LEVEL_INFO, 0x1000002, i, static_cast<uint32_t>(self), static_cast<uint32_t>(result), 0);
        if (result < 0)
            safeTrace(SP_TRACE_LEVEL_ERROR, 0x1000003,
                      static_cast<uint32_t>(reinterpret_cast<uintptr_t>(handle)), static_cast<uint32_t>(result), 0, 0);
        if (handle == nullptr)
            continue;
        int c = zqlib_sem_close(handle);
        if (c < 0) {
            safeTrace(SP_TRACE_LEVEL_ERROR, 0x1000004, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(handle)),
                      static_cast<uint32_t>(c), 0, 0);
            fail(fromSignal);
        }
    }
}

int installHandler(int sig, void (*handler)(int), bool restart)
{
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = handler;
    // No second signal runs a handler on top of this one.
    sigfillset(&sa.sa_mask);
    sa.sa_flags = restart ? SA_RESTART : 0;
    return sigaction(sig, &sa, nullptr) == 0 ? 0 : -1;
}

extern "C" void hapcmdIgnoreHandler(int sig)
{
    int saved = errno;
    Out o;
    o.s("received signal ").d(sig).s("! - ignore\n");
    o.flush(1);
    safeTrace(SP_TRACE_LEVEL_ERROR, 0, static_cast<uint32_t>(sig), 0, 0, 0);
    errno = saved;
}

extern "C" void hapcmdFatalHandler(int sig)
{
    Out o;
    o.s("received signal ").d(sig).s("!\n");
    o.flush(1);
    safeTrace(SP_TRACE_LEVEL_ERROR, 0x1000, static_cast<uint32_t>(sig), 0, 0, 0);
    semAutoUnlock(true);

    void* frames[32];
    int n = backtrace(frames, 32);
    o.s("zqccmd_hce - HCEExec - bt_size:").d(n).s(" pid:").d(getpid()).s(" tid:").d(syscall(SYS_gettid)).s("\n");
    o.flush(1);
    for (int i = 0; i < n; ++i) {
        o.s("bt[").d(i).s("]: ");
        o.flush(1);
        backtrace_symbols_fd(&frames[i], 1, 1); // writes the symbol and a line end
    }
    _exit(1);
}

} // namespace sp::ccmd_hce
