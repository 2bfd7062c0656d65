// Divided events: the division size, the mail entries of a file list, the
// transfer file of one mail, the progress file of the long reports.

#include "ZuTransfer.h"

#include "ZuInternal.h"
#include "ZuProgress.h"
#include "ZuService.h"
#include "ZuCenterMail.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

using namespace sp::remote::zu;

namespace {

// An unsigned decimal value of zusparam.dft; the default when the key is
// absent or the number does not fit 32 bits.
uint32_t paramValue(const char* text, uint32_t dflt)
{
    if (!text)
        return dflt;
    uint64_t v = 0;
    for (const char* p = text; *p >= '0' && *p <= '9'; ++p) {
        v = v * 10 + static_cast<uint64_t>(*p - '0');
        if (v > 0xFFFFFFFFull)
            return dflt;
    }
    return static_cast<uint32_t>(v);
}

} // namespace

extern "C" {

uint32_t ZU_GetFileSizeFromEventDivSize(const zu_sendmail_format* format)
{
    uint32_t k = format ? static_cast<uint32_t>(format->EventDivision < 64 ? 64 : format->EventDivision) : 512;
    if (k > 512)
        k = 512;
    const uint32_t s = k * 1024 - 1200;
    uint32_t w;
    if (!format || format->EncryptType != 1) {
        w = s - 2 * ((s + 69) / 70);
    } else {
        uint32_t over = 850, pkcs = 900;
        std::string path;
        if (settingsFilePath(nullptr, "zusparam.dft", path) != 0)
            path = "/opt/QZKPrlib/etc/zusparam.dft";
        zu_def_key keys[2] = {{"SmimeOverSize", nullptr}, {"SmimePKCSSize", nullptr}};
        char* buffer = nullptr;
        int rc = ZU_ReadDefaultFile(nullptr, path.c_str(), 0, keys, 2, &buffer);
        if (rc == 0) {
            over = paramValue(keys[0].value, 850);
            pkcs = paramValue(keys[1].value, 900);
        } else {
            debug_print("error: ZU_GetFileSizeFromEventDivSize() ZU_ReadDefaultFile(ret=%d)\n", rc);
        }
        free(buffer);
        // The size after the S/MIME overheads, or -1 when they leave
        // nothing (the unsigned arithmetic would wrap).
        auto room = [s, k](uint32_t o, uint32_t p) -> int64_t {
            const int64_t u0 = int64_t(s) - p - o - 18ll * k + 1152;
            if (u0 <= 0)
                return -1;
            const int64_t u = u0 & ~3ll;
            const int64_t a = (u + 65) / 66;
            const int64_t v0 = (u - 2 * a) * 3 / 4 - 32;
            if (v0 <= 0)
                return -1;
            const int64_t v = v0 & ~3ll;
            const int64_t wv = v - (v + 64) / 65;
            return wv * 3 / 4 - 588 > 0 ? wv : -1;
        };
        int64_t r = room(over, pkcs);
        if (r < 0) {
            debug_print("warning: SmimeOverSize %u SmimePKCSSize %u leave no room; the defaults are used\n", over,
                        pkcs);
            r = room(850, 900);
        }
        w = static_cast<uint32_t>(r);
    }
    return w * 3 / 4 - 588;
}

int ZU_MakeDivEventInfo(int mode, zu_file_attr* records, int count, uint32_t division, zu_div_entry* entries,
                        int* entry_count, int* mail_count)
{
    if (!records || count < 1) {
        ZU_ErrorLocation = 0x8101FF;
        debug_print("error: parameter error E%08x, Files=%08X,Num=%d\n", ZU_ErrorLocation,
                    static_cast<unsigned>(reinterpret_cast<uintptr_t>(records)), count);
        return -19;
    }
    if (mode == 0) {
        uint64_t points = 0;
        for (int i = 0; i < count; ++i)
            points += records[i].points;
        return static_cast<int>((2 * static_cast<uint64_t>(count) + points) * sizeof(zu_div_entry));
    }
    if (!entries || !entry_count || !mail_count)
        return -19;
    uint32_t m = 0, u = 0;
    int n = 0;
    uint8_t f = 1;
    for (int i = 0; i < count; ++i, ++f) {
        zu_file_attr& r = records[i];
        const uint32_t L = r.compressed ? r.stored_length : r.full_length;
        if (r.points == 0) {
            if (division != 0 && u + L > division) {
                ++m;
                u = L;
            } else {
                u += L;
            }
            entries[n++] = {m, 0, 0, &r, 0, L, f};
            continue;
        }
        const uint32_t parts = r.points + 1;
        if (r.point[0] + u > division)
            ++m;
        uint32_t previous = 0;
        for (uint32_t k = 1; k <= r.points; ++k) {
            entries[n++] = {m, k, parts, &r, previous, r.point[k - 1] - previous, f};
            previous = r.point[k - 1];
            ++m;
        }
        entries[n++] = {m, parts, parts, &r, previous, L - previous, f};
        u = L - previous;
    }
    *entry_count = n;
    *mail_count = n > 0 ? static_cast<int>(entries[n - 1].mail) + 1 : 0;
    return 0;
}

int ZU_MakeDivEventFile(int16_t machine_char, const uint8_t* message, uint32_t message_length,
                        const zu_div_entry* entries, int entry_count, int mail_count, int* next, char* out_path)
{
    if (!entries || !next || *next < 0 || *next >= entry_count || !out_path)
        return -19;
    const uint32_t mail = entries[*next].mail;
    int end = *next;
    while (end < entry_count && entries[end].mail == mail)
        ++end;
    char dataPath[260] = {};
    int dataFd = -1;
    uint8_t* index = nullptr;
    uint32_t indexLength = 0;
    int rc = ZU_MakeArchiveSection(nullptr, end - *next, entries + *next, dataPath, &dataFd, &index, &indexLength);
    if (rc != 0) {
        debug_print("error:ZU_MakeArchiveSection %d\n", rc);
        return rc;
    }
    progressStep("ZUMRAFileDataSection");
    if (::lseek(dataFd, 0, SEEK_SET) != 0) {
        ZU_ErrorLocation = 0x820102;
        ZU_ErrorCode = static_cast<uint32_t>(errno);
        debug_print("error:lseek(%d) E%06x\n", errno, ZU_ErrorLocation);
        rc = -28;
    } else {
        const uint32_t pieces[4] = {0, 0, 0, mail_count == 1 ? 0u : static_cast<uint32_t>(mail_count)};
        rc = ZU_MakeFileSection(machine_char, message, message_length, index, indexLength, dataFd, pieces, out_path);
        if (rc != 0)
            debug_print("error:ZU_MakeFileSection %d\n", rc);
        else
            progressStep("ZUMRAFileCreate");
    }
    ::close(dataFd);
    ::unlink(real(dataPath).c_str());
    free(index);
    if (rc == 0)
        *next = end;
    return rc;
}

int ZU_ReleaseFileAttrInfo(zu_file_attr* records, int count)
{
    for (int i = 0; records && i < count; ++i) {
        if (records[i].compressed)
            ::unlink(real(records[i].compressed).c_str());
        free(records[i].point);
        records[i].point = nullptr;
        records[i].points = 0;
    }
    return 0;
}

int ZU_OutputProgress(uint32_t dataid, int done, int total, const char* directory)
{
    if (dataid != 274 && dataid != 275) {
        debug_print("info: don't output ProgressFile.(ID=0x%08x)\n", dataid);
        return 0;
    }
    const char* name = dataid == 274 ? "zus_evtprog0993i" : "zus_evtprog0994i";
    std::string path = directory ? directory : "";
    if (path.size() + strlen(name) + 2 >= 521) {
        ZU_ErrorLocation = 0x8601FF;
        ZU_ErrorCode = static_cast<uint32_t>(path.size() + strlen(name) + 2);
        debug_print("info: too long Progress file name. E%08x, len=%d\n", ZU_ErrorLocation,
                    static_cast<int>(ZU_ErrorCode));
        return -27;
    }
    if (path.empty() || path.back() != '/')
        path += '/';
    path += name;
    // Read by the processes that show how far the report is.
    Fd fd(::open(real(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (fd.get() < 0) {
        ZU_ErrorLocation = 0x860202;
        ZU_ErrorCode = static_cast<uint32_t>(errno);
        debug_print("info: creat(%d) - Progress file create error. E%08x\n", errno, ZU_ErrorLocation);
        return -27;
    }
    const std::string text = std::to_string(done) + "/" + std::to_string(total);
    if (::write(fd.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        ZU_ErrorLocation = 0x860302;
        ZU_ErrorCode = static_cast<uint32_t>(errno);
        debug_print("info: write(%d) - Progress file write error. E%08x\n", errno, ZU_ErrorLocation);
        return -27;
    }
    return 0;
}

} // extern "C"

namespace {

// Division points of a stored (not coded) file of `size` bytes: the first
// where the room ends, then one every d bytes while d bytes remain.
void storedPoints(zu_file_attr& r, uint32_t size, zu_div_context& ctx)
{
    if (ctx.size == 0)
        return;
    if (size < ctx.room) {
        ctx.room -= size;
        return;
    }
    uint32_t at = ctx.room;
    r.point[r.points++] = at;
    while (size - at >= ctx.size) {
        at += ctx.size;
        r.point[r.points++] = at;
    }
    ctx.room = ctx.size - (size - at);
}

} // namespace

namespace sp::remote::zu {

void removeReportInputs(uint32_t dataid, int count, const void* files, uint32_t location)
{
    for (int i = 0; i < count; ++i) {
        const char* p = dataid == 280 ? static_cast<const zu_kind_path*>(files)[i].path
                                      : static_cast<const char* const*>(files)[i];
        if (p && ::unlink(real(p).c_str()) != 0 && errno != ENOENT)
            debug_print("warning: remove() E%08x, errno=%d, file=%.64s\n", location, errno, p);
    }
}

} // namespace sp::remote::zu

extern "C" {

int ZU_CommDivEvent(uint32_t dataid, const zu_env_site2* site, uint32_t opt, int count, const void* files,
                    zu_file_attr* records, const char* dev_id, const char* host, const char* text,
                    const uint8_t* extra, uint32_t extra_length, const zu_env_email2* mail,
                    const zu_sendmail_format* format, zu_comm_log* log, const zu_extinfo2* ext,
                    const zu_env_extend* partition)
{
    if (dataid == 264 && !records) {
        ZU_ErrorLocation = 0x8301FF;
        debug_print("error(%08X):ZU_CommDivEvent() - Parameter Error DataID&Regattr\n", ZU_ErrorLocation);
        return -19;
    }
    if (count < 1 || !files || !mail) {
        ZU_ErrorLocation = 0x8309FF;
        debug_print("error: parameter error E%08X, Size=%d\n", ZU_ErrorLocation, count);
        return -19;
    }
    const int16_t machineChar = site ? site->machine_char : ZU_SiteInfo.machine_char;
    std::vector<zu_file_attr> own;
    zu_file_attr* attrs = records;
    int rc = 0;
    if (!attrs) {
        own.resize(static_cast<size_t>(count));
        attrs = own.data();
        rc = ZU_MakeFileAttributeInfo(dataid, opt, count, files, machineChar, attrs);
        if (rc != 0) {
            debug_print("error:ZU_MakeFileAttribute %d\n", rc);
            return rc;
        }
    }
    std::vector<std::string> copies(static_cast<size_t>(count));
    std::vector<zu_div_entry> entries;
    uint8_t* message = nullptr;
    uint32_t messageLength = 0;
    char workDir[1024] = {};
    do {
        rc = ZU_MakeTempDirectory(sizeof workDir, workDir, "zcm_%d/", static_cast<int>(getpid()));
        if (rc != 0) {
            debug_print("error:ZU_MakeTempDirectory %d\n", rc);
            break;
        }
        zu_div_context ctx {};
        if (dataid != 1)
            ctx.size = ctx.room = ZU_GetFileSizeFromEventDivSize(format);
        for (int i = 0; i < count && rc == 0; ++i) {
            zu_file_attr& r = attrs[i];
            Fd in(r.path ? ::open(real(r.path).c_str(), O_RDONLY | O_CLOEXEC) : -1);
            struct stat st {};
            if (in.get() < 0) {
                ZU_ErrorLocation = 0x830302;
                ZU_ErrorCode = static_cast<uint32_t>(errno);
                debug_print("error:open(%d) E%06x\n", errno, ZU_ErrorLocation);
                debug_print("error:ZU_CommDivEvent\n");
                debug_print("error:name %.256s\n", r.path ? r.path : "(null)");
                rc = -27;
                break;
            }
            if (::fstat(in.get(), &st) != 0) {
                ZU_ErrorLocation = 0x830402;
                ZU_ErrorCode = static_cast<uint32_t>(errno);
                rc = -27;
                break;
            }
            const uint32_t size = static_cast<uint32_t>(st.st_size);
            free(r.point);
            r.point = nullptr;
            r.points = 0;
            if (ctx.size) {
                const size_t slots = (size / (ctx.size > 1023 ? ctx.size - 1023 : 1) + 10) * 2;
                r.point = static_cast<uint32_t*>(calloc(slots, sizeof(uint32_t)));
                if (!r.point) {
                    ZU_ErrorLocation = 0x830503;
                    ZU_ErrorCode = static_cast<uint32_t>(slots * sizeof(uint32_t));
                    debug_print("error:malloc() E%06x, size=%d\n", ZU_ErrorLocation, static_cast<int>(ZU_ErrorCode));
                    rc = -14;
                    break;
                }
            }
            r.full_length = size;
            if (!(r.flags & ZU_XFER_COMPRESS)) {
                storedPoints(r, size, ctx);
                continue;
            }
            std::string copy;
            int out = newWorkFile("ZUFXXXXXX", 0, copy, rc, 0x830602);
            if (out < 0)
                break;
            copies[static_cast<size_t>(i)] = copy;
            r.compressed = copies[static_cast<size_t>(i)].c_str();
            ctx.point = r.point;
            ctx.points = 0;
            uint32_t written = 0;
            rc = ZU_CompressFile(out, in.get(), nullptr, 0, &written, ctx.size ? &ctx : nullptr);
            ::close(out);
            if (rc != 0) {
                debug_print("error:ZU_CompressFile %d\n", rc);
                break;
            }
            r.stored_length = written;
            r.points = ctx.points;
            if ((opt & 0x0400) && ::unlink(real(r.path).c_str()) != 0)
                debug_print("warning: remove() E%08x, errno=%d, file=%.64s\n", 0x830702, errno, r.path);
        }
        if (rc != 0)
            break;
        const int need = ZU_MakeDivEventInfo(0, attrs, count, ctx.size, nullptr, nullptr, nullptr);
        if (need < 0) {
            rc = need;
            debug_print("error:ZU_MakeDivEventInfo %d\n", rc);
            break;
        }
        entries.resize(static_cast<size_t>(need) / sizeof(zu_div_entry) + 1);
        int entryCount = 0, mails = 0;
        rc = ZU_MakeDivEventInfo(1, attrs, count, ctx.size, entries.data(), &entryCount, &mails);
        if (rc != 0) {
            debug_print("error:ZU_MakeDivEventInfo %d\n", rc);
            break;
        }
        G_prog.pieces = static_cast<uint32_t>(mails);
        const char* timeText = ext ? static_cast<const char*>(ext->para[5]) : nullptr;
        rc = ZU_MakeMessageSection(dev_id, host, text, extra, extra_length, &message, &messageLength, timeText);
        if (rc != 0) {
            debug_print("error:ZU_MakeMessageSection %d\n", rc);
            break;
        }
        ZU_OutputProgress(dataid, 0, mails, workDir);
        zu_env_email2 oneMail = *mail;
        oneMail.mail_partial = 0;
        char subject[9] = {};
        if (text)
            strncpy(subject, text, 8);
        int next = 0;
        for (int n = 1; n <= mails && next < entryCount; ++n) {
            G_prog.piece = static_cast<uint32_t>(n);
            progressStep("Start");
            char path[260] = {};
            rc = ZU_MakeDivEventFile(machineChar, message, messageLength, entries.data(), entryCount, mails, &next,
                                     path);
            if (rc != 0) {
                debug_print("error:ZU_MakeDivEventFile %d\n", rc);
                break;
            }
            char* list[1] = {path};
            rc = ZU_SendEmail(2, &oneMail, dev_id, subject, 1, list, log, ext, partition);
            if (rc != 0) {
                debug_print("error:ZU_SendEmail %d\n", rc);
                break;
            }
            ZU_OutputProgress(dataid, n, mails, workDir);
        }
        if (rc == 0 && (opt & 0x0400))
            removeReportInputs(dataid, count, files, 0x830A02);
    } while (false);
    free(message);
    ZU_ReleaseFileAttrInfo(attrs, count);
    return rc;
}

} // extern "C"
