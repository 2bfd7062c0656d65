// Service debug log: one line per call, time and process prefixed, rotated
// to zuslog.bak past 512 KiB; and the integer-to-text routine.

#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "remote/service/ZuInternal.h"
#include "remote/service/ZuService.h"

using namespace sp::remote::zu;

extern "C" {

zu_log_status G_log_status_tbl[32];
const char* const cMonthb[12] = {"Jan", "Feb", "Mar", "Apl", "May", "Jun",
                                 "Jul", "Oug", "Sep", "Oct", "Nov", "Dec"};

int debug_print(const char* format, ...)
{
    const int32_t pid = static_cast<int32_t>(getpid());
    zu_log_status* entry = nullptr;
    for (auto& e : G_log_status_tbl) {
        if (e.pid == pid) {
            if (e.busy == 1)
                return 0;   // called from inside debug_print itself
            entry = &e;
            break;
        }
    }
    if (!entry) {
        for (auto& e : G_log_status_tbl) {
            if (e.pid == 0) { entry = &e; break; }
        }
    }
    if (!entry)
        return 0;
    entry->pid = pid;
    entry->busy = 1;

    try {
        char dir[256];
        std::string file, bak;
        int rc = ZU_GetDirectory(3, sizeof dir, dir);
        if (rc == 5) {
            file = std::string("/var/opt/QZKPrlib/log") + "/" + "zuslog.dft";
            bak = std::string("/var/opt/QZKPrlib/log") + "/" + "zuslog.bak";
        } else if (rc == 0) {
            file = std::string(dir) + "zuslog.dft";
            bak = std::string(dir) + "zuslog.bak";
        }
        if (!file.empty()) {
            const std::string rf = real(file);
            struct stat st {};
            if (::stat(rf.c_str(), &st) == 0 && st.st_size > 524288) {
                const std::string rb = real(bak);
                ::unlink(rb.c_str());
                ::rename(rf.c_str(), rb.c_str());
            }
            int fd = ::open(rf.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
            if (fd >= 0) {
                if (::lockf(fd, F_LOCK, 0) == 0) {
                    zu_localtime lt {};
                    ZU_GetLocalTime(&lt, ::time(nullptr));
                    char line[4096];
                    int n = snprintf(line, sizeof line, "%s %2d %02d:%02d:%02d [%d] ",
                                     cMonthb[(lt.tm_mon >= 0 && lt.tm_mon < 12) ? lt.tm_mon : 0],
                                     lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec, pid);
                    va_list ap;
                    va_start(ap, format);
                    char* text = nullptr;
                    int tn = vasprintf(&text, format, ap);
                    va_end(ap);
                    // One write per line: lines of different processes never mix.
                    std::string out(line, n > 0 ? static_cast<size_t>(n) : 0);
                    if (tn > 0)
                        out.append(text, static_cast<size_t>(tn));
                    free(text);
                    ssize_t w = ::write(fd, out.data(), out.size());
                    (void)w;
                }
                ::close(fd);
                ZU_ChgFileOwner(file.c_str(), nullptr);
            }
        }
    } catch (...) {
    }
    entry->pid = 0;
    entry->busy = 0;
    return 0;
}

char* _itoa(int value, char* buffer)
{
    static char area[21];
    if (!buffer)
        return nullptr;
    char* p = area + sizeof area - 1;
    *p = '\0';
    if (value >= 0) {
        do {
            *--p = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
    } else {
        do {
            *--p = static_cast<char>('0' - value % 10);
            value /= 10;
        } while (value != 0);
        *--p = '-';
    }
    memcpy(buffer, p, strlen(p) + 1);
    return buffer;
}

} // extern "C"
