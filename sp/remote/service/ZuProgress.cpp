// Progress of a communication and the communication log; see ZuProgress.h.

#include "ZuProgress.h"

#include "ZuInternal.h"
#include "remote/mail/ZumMail.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <string>

using namespace sp::remote::zu;

zu_progress G_prog = {0, 0, 0, 0, {0}, {}, 0, 0, 0, -1};

namespace {

constexpr const char* kProgressName = "progress.";
constexpr const char* kDefName = "zusprogress.def";

void progressOff()
{
    if (G_prog.fd >= 0)
        ::close(G_prog.fd);
    G_prog.fd = -1;
    G_prog.active = 0;
}

std::string progressPath(int id)
{
    char path[1024];
    if (ZU_GetProgressFile(kProgressName, 2, id, sizeof path, path) != 0)
        return {};
    return path;
}

bool readRecord(const std::string& path, uint8_t* out, bool* missing)
{
    *missing = false;
    Fd f(::open(real(path).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (f.get() < 0) {
        *missing = errno == ENOENT;
        return false;
    }
    size_t done = 0;
    while (done < ZU_PROGRESS_FILE_BYTES) {
        ssize_t r = ::read(f.get(), out + done, ZU_PROGRESS_FILE_BYTES - done);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        done += static_cast<size_t>(r);
    }
    return true;
}

uint32_t weightOf(const char* step)
{
    for (const auto& d : G_prog.def) {
        if (d.name[0] && strncmp(d.name, step, ZU_PROGRESS_NAME) == 0)
            return d.weight;
    }
    return 0;
}

int fail(uint32_t location, int code, int result)
{
    ZU_ErrorLocation = location;
    ZU_ErrorCode = static_cast<uint32_t>(code);
    return result;
}

// "INET"/"PTOP" and the channel's suffix; false for an unknown model or channel.
bool connectionText(uint32_t kind, std::string& out)
{
    const uint32_t model = kind & 0xFFFF, channel = kind & 0xFFFF0000u;
    switch (model) {
    case 1:
    case 257:
        out = "INET";
        break;
    case 32:
    case 288:
    case 544:
    case 800:
        out = "PTOP";
        break;
    default:
        ZU_ErrorLocation = 0x5F01FF;
        debug_print("error:invalid connection model -%d\n", static_cast<int>(model));
        return false;
    }
    switch (channel) {
    case 0x10000:
        out += "_MAIL";
        break;
    case 0x20000:
        out += "_HTTP";
        break;
    case 0x30000:
        out += "_SW";
        break;
    case 0x40000:
        out += "_SWFT";
        break;
    default:
        ZU_ErrorLocation = 0x5F01FF;
        debug_print("error:invalid connection type - %d\n", static_cast<int>(channel >> 16));
        return false;
    }
    return true;
}

int digits(long v)
{
    char b[32];
    return snprintf(b, sizeof b, "%ld", v);
}

// The start of the kept part of a log of `size` bytes that must make room
// for `incoming` bytes under `limit`, or -1 (a line whose time does not
// parse) / -27 (a read failure).
long trimPoint(FILE* f, long size, long incoming, long limit, uint32_t days)
{
    time_t limitTime = 0;
    if (days != 0) {
        time_t now = time(nullptr);
        if (now == static_cast<time_t>(-1)) {
            debug_print("error:time(%d)\n", errno);
            return -1;
        }
        struct tm mid {};
        localtime_r(&now, &mid);
        mid.tm_hour = mid.tm_min = mid.tm_sec = 0;
        mid.tm_mday -= static_cast<int>(days - 1);
        mid.tm_isdst = -1;
        limitTime = mktime(&mid);
        if (limitTime == static_cast<time_t>(-1)) {
            debug_print("error:mktime(%d)\n", errno);
            return -1;
        }
    }
    if (fseek(f, 0, SEEK_SET) != 0) {
        fail(0x5F0202, errno, 0);
        debug_print("error:fseek(%d) E%06x\n", errno, ZU_ErrorLocation);
        return -27;
    }
    std::string line;
    long dropped = 0;
    char buf[4096];
    for (;;) {
        line.clear();
        bool got = false;
        while (fgets(buf, sizeof buf, f)) {
            got = true;
            line += buf;
            if (!line.empty() && line.back() == '\n')
                break;
        }
        if (!got) {
            if (ferror(f)) {
                fail(0x5F0203, errno, 0);
                debug_print("error:fgets(%d) E%06x\n", errno, ZU_ErrorLocation);
                return -27;
            }
            return dropped;   // the whole log goes
        }
        if (days != 0) {
            struct tm t {};
            if (!strptime(line.c_str(), "%Y.%m.%d %T", &t))
                return -1;
            t.tm_isdst = -1;
            if (mktime(&t) >= limitTime)
                return dropped;   // this line and everything after it stay
            dropped += static_cast<long>(line.size());
            if (size + incoming - dropped <= limit)
                return dropped;
        } else {
            dropped += static_cast<long>(line.size());
            if (size + incoming - dropped < limit)
                return dropped;
        }
    }
}

} // namespace

namespace sp::remote::zu {

void progressStep(const char* step)
{
    memset(G_prog.step, 0, sizeof G_prog.step);
    strncpy(G_prog.step, step, sizeof G_prog.step - 1);
    ZU_WriteProgress();
}

void progressPhase()
{
    ++G_prog.phase;
    G_prog.pieces = 1;
    G_prog.piece = 1;
    progressStep("Start");
}

} // namespace sp::remote::zu

extern "C" {

int ZU_GetProgressFile(const char* name, int kind, int id, int size, char* out)
{
    if (!name || !out || size <= 0)
        return -1;
    char dir[1024];
    int rc = ZU_GetDirectory(kind, sizeof dir, dir);
    std::string path;
    if (rc == 5) {
        path = kind == 2 ? "/var/tmp/" : "/opt/QZKPrlib/etc/";
    } else if (rc != 0) {
        return rc;
    } else {
        path = dir;
        if (path.empty() || path.back() != '/')
            path += '/';
    }
    path += name;
    if (strcmp(name, kProgressName) == 0)
        path += std::to_string(id);
    if (path.size() >= static_cast<size_t>(size))
        return -1;
    memcpy(out, path.c_str(), path.size() + 1);
    return 0;
}

int ZU_GetProgressDef(void)
{
    char path[1024];
    if (ZU_GetProgressFile(kDefName, 1, 0, sizeof path, path) != 0)
        return -1;
    FILE* f = fopen(real(path).c_str(), "re");
    if (!f)
        return -1;
    zu_progress_step def[ZU_PROGRESS_STEPS] = {};
    int n = 0, rc = 0;
    char line[81];
    bool atStart = true;
    while (fgets(line, sizeof line, f)) {
        const bool starts = atStart;
        const size_t len = strlen(line);
        atStart = len > 0 && line[len - 1] == '\n';
        if (!starts || line[0] == '\'')
            continue;
        char name[ZU_PROGRESS_NAME] = {};
        int weight = 0;
        if (sscanf(line, "%23s = %d", name, &weight) < 1)
            continue;
        if (n == ZU_PROGRESS_STEPS) {
            rc = -1;
            break;
        }
        memcpy(def[n].name, name, sizeof name);
        def[n].weight = static_cast<uint32_t>(weight);
        ++n;
    }
    if (ferror(f))
        rc = -1;
    fclose(f);
    if (rc == 0) {
        memcpy(G_prog.def, def, sizeof def);
        G_prog.def_loaded = 1;
    }
    return rc;
}

int ZU_WriteProgress(void)
{
    if (!G_prog.active || G_prog.fd < 0)
        return 0;
    const std::string path = progressPath(G_prog.id);
    int lock = -1;
    if (path.empty() || ZU_LockFile(path.c_str(), &lock) != 0)
        return -1;
    int rc = 0;
    const auto* bytes = reinterpret_cast<const uint8_t*>(&G_prog);
    if (::lseek(G_prog.fd, 0, SEEK_SET) != 0 ||
        ::pwrite(G_prog.fd, bytes, ZU_PROGRESS_FILE_BYTES, 0) != ZU_PROGRESS_FILE_BYTES ||
        ::fdatasync(G_prog.fd) != 0)
        rc = -1;
    if (rc == 0)
        ZU_ChgFileOwner(path.c_str(), nullptr);
    ZU_UnlockFile(&lock);
    return rc;
}

int ZU_StartProgress(int id, uint32_t phases, int mode)
{
    if (mode == 0) {
        progressOff();
        return 0;
    }
    if (mode != 1) {
        progressOff();
        return -1;
    }
    progressOff();
    G_prog.active = 1;
    G_prog.id = id;
    const std::string path = progressPath(id);
    if (path.empty()) {
        progressOff();
        return -1;
    }
    int lock = -1;
    if (ZU_LockFile(path.c_str(), &lock) != 0) {
        progressOff();
        return -1;
    }
    uint8_t record[ZU_PROGRESS_FILE_BYTES];
    bool missing = false;
    if (readRecord(path, record, &missing)) {
        memcpy(&G_prog, record, ZU_PROGRESS_FILE_BYTES);
        G_prog.pieces = G_prog.piece = 0;
        memset(G_prog.step, 0, sizeof G_prog.step);
    } else if (missing) {
        memset(&G_prog, 0, ZU_PROGRESS_FILE_BYTES);
        G_prog.phases = phases;
    } else {
        ZU_UnlockFile(&lock);
        progressOff();
        return -1;
    }
    // Readable by the processes that show the progress.
    G_prog.fd = ::open(real(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    ZU_UnlockFile(&lock);
    if (G_prog.fd < 0 || ZU_WriteProgress() != 0) {
        progressOff();
        return -1;
    }
    if (!G_prog.def_loaded && ZU_GetProgressDef() != 0) {
        progressOff();
        return -1;
    }
    return 0;
}

void ZU_EndProgress(void)
{
    if (G_prog.active) {
        const std::string path = progressPath(G_prog.id);
        int lock = -1;
        const bool locked = !path.empty() && ZU_LockFile(path.c_str(), &lock) == 0;
        progressOff();
        if (locked)
            ZU_UnlockFile(&lock);
    }
    G_prog.active = 0;
}

int ZU_GetProgress(int id)
{
    const std::string path = progressPath(id);
    if (path.empty())
        return -1;
    int lock = -1;
    if (ZU_LockFile(path.c_str(), &lock) != 0)
        return -1;
    uint8_t record[ZU_PROGRESS_FILE_BYTES];
    bool missing = false;
    const bool read = readRecord(path, record, &missing);
    ZU_UnlockFile(&lock);
    if (!read)
        return missing ? 0 : -1;
    memcpy(&G_prog, record, ZU_PROGRESS_FILE_BYTES);
    G_prog.step[ZU_PROGRESS_NAME - 1] = '\0';
    if (!G_prog.def_loaded && ZU_GetProgressDef() != 0)
        return -1;
    uint32_t p = weightOf(G_prog.step);
    if (strcmp(G_prog.step, "SendMailStart") == 0) {
        int m = ZUM_get_progress(id);
        if (m < 0)
            m = 0;
        p += (weightOf("SendMailEnd") - weightOf("SendMailStart")) * static_cast<uint32_t>(m) / 100;
    }
    if (G_prog.piece != 0)
        p = 100 * G_prog.piece + p - 100;
    if (G_prog.pieces != 0)
        p = p / G_prog.pieces;
    if (G_prog.phase != 0)
        p = 100 * G_prog.phase + p - 100;
    // A record started with no phases has made no progress to show.
    if (G_prog.phases == 0)
        return 0;
    return static_cast<int>(p / G_prog.phases);
}

int ZU_DeleteProgress(int id)
{
    int rc = ZUM_delete_progress(id) == 0 ? 0 : -1;
    const std::string path = progressPath(id);
    if (path.empty())
        return -1;
    if (::unlink(real(path).c_str()) != 0)
        rc = -1;
    const size_t slash = path.rfind('/');
    const std::string lock = path.substr(0, slash + 1) + "." + path.substr(slash + 1) + ".lock";
    if (::unlink(real(lock).c_str()) != 0)
        rc = -1;
    return rc;
}

int ZU_SetLogInfo(int phase, zu_comm_log* record, const char* path, zu_clock_stamp* clock)
{
    if (!record)
        return -19;
    struct timeval now {};
    gettimeofday(&now, nullptr);
    if (phase == 0) {
        record->start = static_cast<int32_t>(now.tv_sec);
        if (clock) {
            clock->time = now.tv_sec;
            clock->millitm = static_cast<uint16_t>(now.tv_usec / 1000);
        }
        if (path) {
            struct stat st {};
            if (::stat(real(path).c_str(), &st) != 0) {
                fail(0x600102, errno, 0);
                debug_print("error:stat(%d) - %.64s E%06x\n", errno, path, ZU_ErrorLocation);
                record->bytes = 0;
                return -27;
            }
            record->bytes = static_cast<int32_t>(st.st_size);
        } else {
            record->bytes = record->name ? static_cast<int32_t>(strlen(record->name)) : 0;
        }
        return 0;
    }
    if (!clock) {
        record->msec = 0;
        return 0;
    }
    const int64_t ms = (static_cast<int64_t>(now.tv_sec) - clock->time) * 1000 +
                       (now.tv_usec / 1000 - static_cast<int64_t>(clock->millitm));
    record->msec = ms < 0 ? 0 : static_cast<int32_t>(ms);
    return 0;
}

int ZU_CommLogPrint(const zu_env_etc* settings, const zu_comm_log* record)
{
    if (!record)
        return -19;
    const zu_env_etc* s = settings ? settings : (record->settings ? record->settings : &ZU_EtcInfo);
    char dir[1024];
    std::string path;
    int rc = ZU_GetDirectory(3, sizeof dir, dir);
    if (rc == 5) {
        if (!s->log_file || !*s->log_file)
            return 0;
        path = s->log_file;
    } else if (rc != 0) {
        return rc;
    } else {
        path = std::string(dir) + (dir[0] && dir[strlen(dir) - 1] == '/' ? "" : "/") + "zumracom.log";
    }
    int lock = -1;
    rc = ZU_LockFile(path.c_str(), &lock);
    if (rc != 0) {
        debug_print("error:Failure to lock dftfile.\n");
        return rc;
    }
    struct Unlock {
        int* fd;
        ~Unlock() { ZU_UnlockFile(fd); }
    } unlock{&lock};
    if (s->log_size == 0)
        return 0;
    std::string conn;
    if (!connectionText(record->kind, conn))
        return -19;
    const char* name = record->name ? record->name : "";
    const char* result = record->result == 0 ? "Success" : "Error";
    const long incoming = static_cast<long>(conn.size() + strlen(name)) + digits(record->bytes) +
                          digits(record->msec) + static_cast<long>(strlen(result)) + 33;
    const long limit = static_cast<long>(s->log_size) * 1024;
    const std::string realPath = real(path);
    FILE* f = fopen(realPath.c_str(), "a+e");
    if (!f) {
        fail(0x5F0102, errno, 0);
        debug_print("error:fopen(%d) E%06x\n", errno, ZU_ErrorLocation);
        return -27;
    }
    struct stat st {};
    if (fstat(fileno(f), &st) != 0) {
        fail(0x5F0202, errno, 0);
        debug_print("error:stat(%d) E%06x\n", errno, ZU_ErrorLocation);
        fclose(f);
        return -27;
    }
    const long size = static_cast<long>(st.st_size);
    if (size + incoming > limit) {
        long cut = trimPoint(f, size, incoming, limit, s->log_day);
        if (cut < 0) {
            fclose(f);
            return static_cast<int>(cut);
        }
        if (cut > 0) {
            std::string rest;
            if (fseek(f, cut, SEEK_SET) == 0) {
                char buf[8192];
                size_t r;
                while ((r = fread(buf, 1, sizeof buf, f)) > 0)
                    rest.append(buf, r);
            }
            if (static_cast<long>(rest.size()) != size - cut)
                debug_print("error:fread(%d) E%06x\n", errno, ZU_ErrorLocation);
            fclose(f);
            // The kept lines go to a work copy renamed over the log, so a
            // failed write leaves the old log whole.
            if (replaceFile(path, rest) != 0) {
                fail(0x5F0102, errno, 0);
                debug_print("error:fopen(%d) E%06x\n", errno, ZU_ErrorLocation);
                return -27;
            }
            f = fopen(realPath.c_str(), "ae");
            if (!f) {
                fail(0x5F0102, errno, 0);
                debug_print("error:fopen(%d) E%06x\n", errno, ZU_ErrorLocation);
                return -27;
            }
        }
    }
    time_t start = record->start;
    struct tm t {};
    localtime_r(&start, &t);
    fprintf(f, "%04d.%02d.%02d %02d:%02d:%02d,%s,%s,%dbyte,%dmsec,%s\n", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
            t.tm_hour, t.tm_min, t.tm_sec, conn.c_str(), name, record->bytes, record->msec, result);
    const bool ok = fclose(f) == 0;
    ZU_ChgFileOwner(path.c_str(), nullptr);
    if (!ok) {
        fail(0x5F0102, errno, 0);
        return -27;
    }
    return 0;
}

int ZU_GetStatusSSAgent(int* state, int* detail, int)
{
    if (!state || !detail) {
        ZU_ErrorLocation = 0x5901FF;
        debug_print("error:MpZu_GetStatusSSAgent E%08x\n", ZU_ErrorLocation);
        return -19;
    }
    int rc = MpZu_GetStatusSSAgent(state, detail);
    if (rc == 0) {
        *state &= 0x110000;
        return 0;
    }
    ZU_ErrorLocation = 0x590210;
    ZU_ErrorCode = static_cast<uint32_t>(rc);
    debug_print("error:MpZu_GetStatusSSAgent %d(%u)E%08x\n", rc, static_cast<unsigned>(rc), ZU_ErrorLocation);
    return rc == -3 ? -19 : rc == -2 ? -29 : -86;
}

int ZU_RestartServices(int n)
{
    debug_print("start: ZU_RestartServices %d\n", n);
    return 0;
}

} // extern "C"
