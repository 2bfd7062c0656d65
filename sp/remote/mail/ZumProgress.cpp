// Progress record of the send in this process: a 40-byte record in
// "/var/opt/QZKPzumc/data/progress.<pid>", rewritten in place under a lockf
// lock on "progress.<pid>.lock", read by the progress display of other
// processes and weighted by the steps of "zum_progress.def".

#include "remote/mail/MailInternal.h"

#include "platform/RootPath.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <string>

namespace {

const char kDataDir[] = "/var/opt/QZKPzumc/data";
const char kDefFile[] = "/opt/QZKPzumc/def/zum_progress.def";
const int kSteps = 11;

struct StepRow {
    char name[24];
    uint32_t weight;
};

struct ProgressState {
    ZumProgressRecord rec;
    StepRow rows[kSteps];
    int defLoaded = 0;
    int recording = 0;
    int pid = 0;
    int fd = -1;               // the open progress file
    uint32_t lastBucket = ~0u; // share of the DATA phase last written
    unsigned long syncs = 0;
};

ProgressState zum_prog;

std::string progressPath(int pid)
{
    return sp::platform::rootPath(std::string(kDataDir) + "/progress." + std::to_string(pid));
}

std::string lockPath(int pid)
{
    return progressPath(pid) + ".lock";
}

// Lock held while the object lives: open lock file with a lockf lock; the
// lock goes with the descriptor.
class FileLock {
public:
    explicit FileLock(const std::string& path)
    {
        fd_ = open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd_ >= 0) {
            int rc;
            do {
                rc = lockf(fd_, F_LOCK, 0);
            } while (rc != 0 && errno == EINTR);
            if (rc != 0) {
                close(fd_);
                fd_ = -1;
            }
        }
    }
    ~FileLock()
    {
        if (fd_ >= 0) {
            lockf(fd_, F_ULOCK, 0);
            close(fd_);
        }
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool ok() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

int ZUM_fchmod(int fd, mode_t mode)
{
    return fchmod(fd, mode) == 0 ? 0 : -1;
}

void ZUM_delete_progress_info(int pid)
{
    ZUM_FileDelete(progressPath(pid).c_str());
    ZUM_FileDelete(lockPath(pid).c_str());
}

int ZUM_get_progress_def(StepRow rows[kSteps])
{
    FILE* f = fopen(sp::platform::rootPath(kDefFile).c_str(), "re");
    if (f == nullptr) {
        return -1;
    }
    memset(rows, 0, sizeof(StepRow) * kSteps);
    int row = 0;
    int rc = 0;
    char line[81];
    bool atLineStart = true;
    while (true) {
        if (fgets(line, sizeof(line), f) == nullptr) {
            rc = ferror(f) ? -1 : 0;
            break;
        }
        bool startsLine = atLineStart;
        size_t len = strlen(line);
        atLineStart = len > 0 && line[len - 1] == '\n';
        if (!startsLine || line[0] == '\'') {
            continue;   // the rest of a long line, or a comment
        }
        if (row >= kSteps) {
            // A twelfth step line: too many, unless it is the last line and
            // has no line end.
            rc = (!atLineStart && fgetc(f) == EOF) ? 0 : -1;
            break;
        }
        char name[81] = {0};
        int weight = 0;
        if (sscanf(line, "%80s = %d", name, &weight) == 2) {
            const int room = static_cast<int>(sizeof(rows[row].name) - 1);
            snprintf(rows[row].name, sizeof(rows[row].name), "%.*s", room, name);
            rows[row].weight = static_cast<uint32_t>(weight);
        }
        ++row;
    }
    fclose(f);
    return rc;
}

int ZUM_open_progress(int pid)
{
    std::string data = progressPath(pid);
    std::string lock = lockPath(pid);
    sp::platform::makeDirs(sp::platform::rootPath(kDataDir));
    int lfd = open(lock.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (lfd < 0) {
        return -1;
    }
    if (ZUM_fchmod(lfd, 0666) != 0) {
        close(lfd);
        ZUM_delete_progress_info(pid);
        return -1;
    }
    if (lockf(lfd, F_LOCK, 0) != 0) {
        close(lfd);
        ZUM_delete_progress_info(pid);
        return -1;
    }
    int fd = open(data.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0 || ZUM_fchmod(fd, 0666) != 0) {
        if (fd >= 0) {
            close(fd);
        }
        lockf(lfd, F_ULOCK, 0);
        close(lfd);
        ZUM_delete_progress_info(pid);
        return -1;
    }
    lockf(lfd, F_ULOCK, 0);
    close(lfd);
    return fd;
}

void ZUM_close_progress()
{
    if (zum_prog.fd >= 0) {
        FileLock lock(lockPath(zum_prog.pid));
        close(zum_prog.fd);
        zum_prog.fd = -1;
    }
}

} // namespace

ZumProgressRecord& ZUM_progress_record()
{
    return zum_prog.rec;
}

unsigned long ZUM_progress_sync_count()
{
    return zum_prog.syncs;
}

int ZUM_write_progress()
{
    if (!zum_prog.recording || zum_prog.fd < 0) {
        return 0;
    }
    FileLock lock(lockPath(zum_prog.pid));
    if (!lock.ok()) {
        return -1;
    }
    if (pwrite(zum_prog.fd, &zum_prog.rec, sizeof(zum_prog.rec), 0) != static_cast<ssize_t>(sizeof(zum_prog.rec))) {
        return -1;
    }
    ++zum_prog.syncs;
    return fdatasync(zum_prog.fd) == 0 ? 0 : -1;
}

// During the DATA phase the record would otherwise be rewritten and synced
// after every 54-byte line. The reader turns it into a whole percentage, so
// the record is written when the share sent has moved by 1/256 of the total
// (finer than any percentage the reader can show), and at the end.
int ZUM_write_progress_data()
{
    const ZumProgressRecord& r = zum_prog.rec;
    uint32_t bucket = r.total == 0 ? 256u : static_cast<uint32_t>(static_cast<uint64_t>(r.sent) * 256 / r.total);
    if (bucket == zum_prog.lastBucket && r.sent != r.total) {
        return 0;
    }
    zum_prog.lastBucket = bucket;
    return ZUM_write_progress();
}

void ZUM_progress_step(const char* step)
{
    snprintf(zum_prog.rec.step, sizeof(zum_prog.rec.step), "%s", step);
    zum_prog.lastBucket = ~0u;
    ZUM_write_progress();
}

int ZUM_read_progress(int pid, ZumProgressRecord* rec)
{
    FileLock lock(lockPath(pid));
    memset(rec, 0, sizeof(*rec));
    if (!lock.ok()) {
        // No lock file: no send has recorded anything for this process.
        return errno == ENOENT ? 0 : -1;
    }
    int fd = open(progressPath(pid).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return errno == ENOENT ? 0 : -1;
    }
    ssize_t n = read(fd, rec, sizeof(*rec));
    close(fd);
    if (n != static_cast<ssize_t>(sizeof(*rec))) {
        memset(rec, 0, sizeof(*rec));
        return -1;
    }
    rec->step[sizeof(rec->step) - 1] = '\0';
    return 0;
}

namespace {
int startProgress(int pid, int mode)
{
    if (mode == 0) {
        zum_prog.recording = 0;
        return 0;
    }
    if (mode != 1) {
        zum_prog.recording = 0;
        return -1;
    }
    if (zum_prog.fd >= 0) {
        close(zum_prog.fd);   // a send that was never ended
        zum_prog.fd = -1;
    }
    zum_prog.recording = 1;
    zum_prog.pid = pid;
    memset(&zum_prog.rec, 0, sizeof(zum_prog.rec));
    zum_prog.lastBucket = ~0u;
    if (!zum_prog.defLoaded) {
        if (ZUM_get_progress_def(zum_prog.rows) != 0) {
            zum_prog.recording = 0;
            return -1;
        }
        zum_prog.defLoaded = 1;
    }
    zum_prog.fd = ZUM_open_progress(pid);
    if (zum_prog.fd < 0 || ZUM_write_progress() != 0) {
        if (zum_prog.fd >= 0) {
            close(zum_prog.fd);
            zum_prog.fd = -1;
        }
        zum_prog.recording = 0;
        return -1;
    }
    return 0;
}
} // namespace

extern "C" int ZUM_start_progress(int pid, int mode)
{
    try {
        return startProgress(pid, mode);
    } catch (...) {
        return -1;
    }
}

extern "C" void ZUM_end_progress(int)
{
    try {
        if (zum_prog.recording) {
            ZUM_close_progress();
        }
    } catch (...) {
        if (zum_prog.fd >= 0) {
            close(zum_prog.fd);
            zum_prog.fd = -1;
        }
    }
    zum_prog.recording = 0;
}

namespace {
int getProgress(int pid)
{
    ZumProgressRecord rec;
    StepRow rows[kSteps];
    if (ZUM_read_progress(pid, &rec) != 0 || ZUM_get_progress_def(rows) != 0) {
        return -1;
    }
    uint32_t wCmd = 0;
    uint32_t wEnd = 0;
    int current = -1;
    for (int i = 0; i < kSteps; ++i) {
        if (strcmp(rows[i].name, "DataCmd") == 0) {
            wCmd = rows[i].weight;
        }
        if (strcmp(rows[i].name, "DataEnd") == 0) {
            wEnd = rows[i].weight;
        }
        if (rows[i].name[0] != '\0' && strncmp(rows[i].name, rec.step, sizeof(rec.step)) == 0) {
            current = i;
        }
    }
    // No known step, or a record that names no fragment yet (count or
    // number 0: nothing to divide by, nothing sent).
    if (current < 0 || rec.fragments == 0 || rec.current == 0) {
        return 0;
    }
    uint32_t p = rec.current * 100 + rows[current].weight - 100;
    if (strcmp(rec.step, "DataCmd") == 0 && rec.total != 0) {
        uint64_t sent = rec.sent > rec.total ? rec.total : rec.sent;
        p += static_cast<uint32_t>(static_cast<uint64_t>(wEnd - wCmd) * sent / rec.total);
    }
    return static_cast<int>(p / rec.fragments);
}
} // namespace

extern "C" int ZUM_get_progress(int pid)
{
    try {
        return getProgress(pid);
    } catch (...) {
        return -1;
    }
}

namespace {
int deleteProgress(int pid)
{
    int rc = 0;
    if (ZUM_FileDelete(progressPath(pid).c_str()) != 0 && errno != ENOENT) {
        rc = -1;
    }
    if (ZUM_FileDelete(lockPath(pid).c_str()) != 0 && errno != ENOENT) {
        rc = -1;
    }
    return rc;
}
} // namespace

extern "C" int ZUM_delete_progress(int pid)
{
    try {
        return deleteProgress(pid);
    } catch (...) {
        return -1;
    }
}
