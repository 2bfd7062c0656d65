// Communication log of the mail transport: one text file per process,
// "zusmtp<pid>.log", opened at the start of each send and closed at its end.
// The opening rotates the file when it has grown past 19979 bytes and keeps
// at most 20 files beginning with "zusmtp" in the directory.

#include "remote/mail/MailInternal.h"

#include "platform/RootPath.h"

#include <dirent.h>
#include <errno.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <openssl/err.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

const char kLogDir[] = "/var/opt/QZKPzumc/log";
const long kRotateAbove = 19979;
const int kGenerations = 20;

// Null means no log is open; every guarded write then does nothing, so the ZUM_comlog calls may be
// made before ZUM_log_init or after ZUM_log_finalize.
FILE* g_LogFile = nullptr;
int g_LogFile_Flag = 0;

// Date prefix "%Y/%m/%d %H:%M:%S " (local time); empty when it cannot be formed.
void writeDate()
{
    time_t now = time(nullptr);
    struct tm tmv;
    char buf[32];
    if (localtime_r(&now, &tmv) != nullptr && strftime(buf, sizeof(buf), "%Y/%m/%d %H:%M:%S ", &tmv) > 0) {
        fputs(buf, g_LogFile);
    }
}

// Runs `body` as one write when a log is open and no other write is in
// progress (a writer reached from inside another writes nothing).
template <class F>
int guardedWrite(int level, F body)
{
    // A skipped write returns the caller's level unchanged, while a real one returns the fflush
    // result, 0 or EOF. The flag stays set while body runs, so body must not leave early by an
    // exception, or later writes would be skipped.
    if (g_LogFile == nullptr || g_LogFile_Flag == 1) {
        return level;
    }
    g_LogFile_Flag = 1;
    body();
    int rc = fflush(g_LogFile);
    g_LogFile_Flag = 0;
    return rc;
}

struct TraceFileNode {
    time_t mtime;
    std::string path;
};

} // namespace

std::string ZUM_log_path(int pid)
{
    char name[64];
    snprintf(name, sizeof(name), "/zusmtp%d.log", pid);
    return sp::platform::rootPath(std::string(kLogDir) + name);
}

// Writes the date and text without a line end. It uses g_LogFile unchecked, so call it only with a
// log open, as the bodies passed to guardedWrite do.
int ZUM_comlog_common(int level, const char* text)
{
    (void)level;
    writeDate();
    fputs(text != nullptr ? text : "", g_LogFile);
    return 0;
}

int ZUM_comlog(int level, const char* text)
{
    return guardedWrite(level, [&] {
        ZUM_comlog_common(level, text);
        fputc('\n', g_LogFile);
    });
}

// Leaves the line open: whatever is written next, its date prefix included, continues on the same
// line.
int ZUM_comlog_r(int level, const char* text)
{
    return guardedWrite(level, [&] { ZUM_comlog_common(level, text); });
}

int ZUM_comlog_eno(int level, const char* text)
{
    // Taken before anything else runs, because the time and stdio calls behind the write may
    // change errno.
    int eno = errno;
    return guardedWrite(level, [&] {
        ZUM_comlog_common(level, text);
        char suffix[20];
        snprintf(suffix, sizeof(suffix), " errno=%d", eno);
        fputs(suffix, g_LogFile);
        fputc('\n', g_LogFile);
    });
}

int ZUM_comlog_auth(int level, const char* text)
{
    (void)text;   // never written: it carries credentials
    return guardedWrite(level, [&] {
        ZUM_comlog_common(level, "******");
        fputc('\n', g_LogFile);
    });
}

int ZUM_comlog_printf(int level, const char* format, ...)
{
    // Holds 128 characters and the terminator; longer messages are cut there.
    char buf[129];
    va_list ap;
    va_start(ap, format);
    vsnprintf(buf, sizeof(buf), format, ap);
    va_end(ap);
    return ZUM_comlog(level, buf);
}

int ZUM_comlog_printf_nolimit(int level, const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    va_list ap2;
    // The first vsnprintf only measures and uses up ap, so the second pass needs its own copy. A
    // result of 5 gives a 6-byte buffer; 0 or a negative result gives 1 byte, which logs an empty
    // message.
    va_copy(ap2, ap);
    int n = vsnprintf(nullptr, 0, format, ap);
    va_end(ap);
    std::string buf(n > 0 ? static_cast<size_t>(n) + 1 : 1, '\0');
    vsnprintf(&buf[0], buf.size(), format, ap2);
    va_end(ap2);
    return ZUM_comlog(level, buf.c_str());
}

int ZUM_comlog_nodate(int level, const char* text)
{
    return guardedWrite(level, [&] {
        fputs(text != nullptr ? text : "", g_LogFile);
        fputc('\n', g_LogFile);
    });
}

int ZUM_comlog_sslerror(int level)
{
    int rc = level;
    unsigned long e;
    // Each ERR_get_error call removes one entry, oldest first, so the queue is emptied even when
    // no log is open. The result is that of the last line written, or level if the queue was
    // empty.
    while ((e = ERR_get_error()) != 0) {
        char buf[257];
        ERR_error_string_n(e, buf, 256);
        rc = ZUM_comlog(level, buf);
    }
    ERR_clear_error();
    return rc;
}

// Returns -1 both for a missing path and for one that is not a regular file; 0 means an existing
// empty file, so callers test >= 0 for existence.
long ZUM_FileSize_Name(const char* path)
{
    struct stat st;
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) {
        return -1;
    }
    return static_cast<long>(st.st_size);
}

int ZUM_RenameFile(const char* oldPath, const char* newPath)
{
    return rename(oldPath, newPath);
}

int ZUM_renamefiles(const char* path, int generations)
{
    if (strlen(path) >= 254) {
        ZUM_FileDelete(path);
        return 0;
    }
    // Runs from the highest number down so that each target has already moved on. With 20
    // generations, 18 becomes 19 first, replacing the old 19, and 1 becomes 2 last; then the
    // unnumbered file can take 1. A file that cannot be renamed is deleted instead.
    for (int n = generations - 2; n >= 1; --n) {
        std::string from = std::string(path) + std::to_string(n);
        std::string to = std::string(path) + std::to_string(n + 1);
        if (ZUM_FileSize_Name(from.c_str()) >= 0 && ZUM_RenameFile(from.c_str(), to.c_str()) != 0) {
            ZUM_FileDelete(from.c_str());
        }
    }
    std::string first = std::string(path) + "1";
    if (ZUM_RenameFile(path, first.c_str()) != 0) {
        ZUM_FileDelete(path);
    }
    return 0;
}

int ZUM_DeleteOldFiles_DIR(const char* directory, const char* prefix, const char* extension, int keep, int level)
{
    (void)extension;
    (void)level;
    DIR* dir = opendir(directory);
    if (dir == nullptr) {
        return -1;
    }
    std::vector<TraceFileNode> files;
    int rc = 0;
    size_t plen = strlen(prefix);
    struct dirent* de;
    for (;;) {
        // readdir returns null both at the end and on an error; only errno, cleared beforehand,
        // tells them apart. After an error the entries read so far are still pruned, and -1 is
        // returned.
        errno = 0;
        de = readdir(dir);
        if (de == nullptr) {
            if (errno != 0) {
                rc = -1;
            }
            break;
        }
        if (strncmp(de->d_name, prefix, plen) != 0) {
            continue;
        }
        std::string full = std::string(directory) + "/" + de->d_name;
        struct stat st;
        if (ZUM_stat(full.c_str(), &st, 2) != 0 || !S_ISREG(st.st_mode)) {
            continue;
        }
        files.push_back({st.st_mtime, full});
    }
    closedir(dir);
    // Newest first; equal times keep the order of the listing.
    std::stable_sort(files.begin(), files.end(),
                     [](const TraceFileNode& a, const TraceFileNode& b) { return a.mtime > b.mtime; });
    // Spares the newest keep - 1 files, leaving one place for a file about to be created: keep 20
    // spares 19. With keep at 1 or below, all matches go.
    for (size_t i = keep > 0 ? static_cast<size_t>(keep - 1) : 0; i < files.size(); ++i) {
        ZUM_FileDelete(files[i].path.c_str());
    }
    return rc;
}

int ZUM_log_init()
{
    int rc = 0;
    std::string dir = sp::platform::rootPath(kLogDir);
    sp::platform::makeDirs(dir);
    std::string path = ZUM_log_path(static_cast<int>(getpid()));
    long size = ZUM_FileSize_Name(path.c_str());
    int keep = kGenerations;
    const char* mode = "w";
    if (size > kRotateAbove) {
        ZUM_renamefiles(path.c_str(), kGenerations);
    } else if (size >= 0) {
        // The current file already exists and is counted in the listing, so one more is allowed:
        // 21 spares 20. A size of exactly 19979 still appends; 19980 rotates.
        keep = kGenerations + 1;
        mode = "a";
    }
    // Rotated files such as "zusmtp123.log1" share the prefix, so they count towards the limit
    // together with the logs of other processes. A failure here gives -1 but does not stop the log
    // from being opened.
    if (ZUM_DeleteOldFiles_DIR(dir.c_str(), "zusmtp", "log", keep, 2) != 0) {
        rc = -1;
    }
    // Closes a stream left from an earlier init that had no matching finalize, so it is not leaked
    // when the pointer is replaced.
    if (g_LogFile != nullptr) {
        fclose(g_LogFile);
        g_LogFile = nullptr;
    }
    g_LogFile = fopen(path.c_str(), mode);
    if (g_LogFile == nullptr) {
        rc = -1;
    }
    g_err_no = 0;
    return rc;
}

int ZUM_log_finalize()
{
    if (g_LogFile == nullptr) {
        return 0;
    }
    if (fclose(g_LogFile) != 0) {
        g_LogFile = nullptr;   // the stream is gone either way
        return -1;
    }
    g_LogFile = nullptr;
    return 0;
}

// These three discard their arguments; text passed to them does not reach the log.
void maillog_init(int) {}
void maillog(int, const char*) {}
void ZUM_LogMsg(const char*, long, long, long) {}
