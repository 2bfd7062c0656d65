// Machine information store zusmidif.dft: per machine and partition the mail
// number, event number, a time text, a machine value and the record number,
// shared between processes under a record lock on an exclusion file.

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/Clock.h"
#include "remote/service/ZuInternal.h"
#include "remote/service/ZuService.h"

using namespace sp::remote::zu;

namespace {

constexpr long kHeader = 16;
constexpr long kRecord = 96;
constexpr size_t kIdMax = 41;

struct Store {
    bool open = false;
    int fd = -1;
    int interval = 5000;
    int refs = 0;
    std::string path;
    std::string backup;
} g_store;

uint32_t rd32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void wr32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint16_t rd16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
void wr16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// Moves a damaged store aside as zusmidif.log in its directory.
void setAside(const std::string& path, long size)
{
    const size_t slash = path.rfind('/');
    const std::string log = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + "zusmidif.log";
    ::unlink(real(log).c_str());
    debug_print("warning:rename file %.64s(size=%d),%.64s\n", path.c_str(), static_cast<int>(size), log.c_str());
    if (::rename(real(path).c_str(), real(log).c_str()) != 0)
        ::unlink(real(path).c_str());
}

} // namespace

extern "C" {

uint32_t ZU_EventNo = 0;
uint32_t ZU_StepNo = 1;

int ZU_InitMachineInfo(const zu_env_site2* site, int interval_us, const char* directory)
{
    debug_print("start:ZU_InitMachineInfo(%d,%s)\n", interval_us, directory ? directory : "(null)");
    std::string data, tmp;
    int rc = directoryOr(1, "/opt/QZKPrlib/etc/", data);
    if (rc == 0)
        rc = directoryOr(2, "/var/tmp/", tmp);
    if (rc != 0) {
        debug_print("error:ZU_GetDirectory %d\n", rc);
        return -27;
    }
    if (g_store.open) {
        ++g_store.refs;
        return 0;
    }
    std::string dir = directory ? directory : data;
    if (dir.empty() || dir.back() != '/')
        dir += '/';
    if (!site || !site->mnt_id) {
        ZU_ErrorLocation = 0x260306;
        ZU_ErrorCode = 0;
        debug_print("error:ZU_Create/ExclusionFile() E%06x\n", ZU_ErrorLocation);
        return -1;
    }
    const std::string excl = tmp + "ZUS" + site->mnt_id + "_NamedMutex_MIDIF";
    int fd = -1;
    if (strchr(site->mnt_id, '/') || ZU_CreateExclusionFile(excl.c_str(), &fd) != 1) {
        ZU_ErrorLocation = 0x260306;
        ZU_ErrorCode = 0;
        debug_print("error:ZU_Create/ExclusionFile() E%06x\n", ZU_ErrorLocation);
        return -1;
    }
    debug_print("info :MIDIF(%d) created.\n", fd);
    g_store.path = dir + "zusmidif.dft";
    g_store.backup = dir + "zusmidif.bak";
    g_store.fd = fd;
    g_store.interval = interval_us;
    g_store.refs = 1;
    g_store.open = true;
    return 0;
}

int ZU_UninitMachineInfo(void)
{
    if (g_store.open && --g_store.refs <= 0) {
        ::close(g_store.fd);
        g_store = Store();
    }
    return 0;
}

int ZU_AMInfoReadFile(const char* path, uint8_t** image, long* size)
{
    Fd fd(::open(real(path).c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        ZU_ErrorLocation = 0x290102;
        ZU_ErrorCode = static_cast<uint32_t>(errno);
        debug_print("warning:open - ZU_AMInfoReadFile W%06x\n", ZU_ErrorLocation);
        return -27;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        ZU_ErrorLocation = 0x290202;
        ZU_ErrorCode = static_cast<uint32_t>(errno);
        debug_print("error:stat(%d) - ZU_AMInfoReadFile E%06x\n", errno, ZU_ErrorLocation);
        return -27;
    }
    const long total = static_cast<long>(st.st_size);
    const long rem = total < kHeader ? -1 : (total - kHeader) % kRecord;
    if (rem != 0 && rem != 4) {
        fd.reset();
        setAside(path, total);
        return -1;
    }
    const long want = total - rem;
    uint8_t* buf = static_cast<uint8_t*>(malloc(static_cast<size_t>(want)));
    if (!buf) {
        ZU_ErrorLocation = 0x290303;
        ZU_ErrorCode = static_cast<uint32_t>(errno);
        debug_print("error:malloc(%d) - ZU_AMInfoReadFile E%06x\n", static_cast<int>(want), ZU_ErrorLocation);
        return -14;
    }
    long got = 0;
    while (got < want) {
        ssize_t r = ::read(fd.get(), buf + got, static_cast<size_t>(want - got));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        got += r;
    }
    if (got != want) {
        free(buf);
        ZU_ErrorLocation = 0x290402;
        ZU_ErrorCode = static_cast<uint32_t>(errno);
        debug_print("error:read(%d) - ZU_AMInfoReadFile E%06x\n", errno, ZU_ErrorLocation);
        return -27;
    }
    // Every record's extra length must keep the walk inside the file.
    for (long off = kHeader; off < want;) {
        const long step = kRecord + rd16(buf + off + 92);
        if (off + step > want) {
            free(buf);
            fd.reset();
            setAside(path, total);
            return -1;
        }
        off += step;
    }
    *image = buf;
    *size = want;
    return 0;
}

int ZU_AMInfoWriteFile(const char* path, const char* backup, const uint8_t* const* parts, const long* sizes,
                       int count)
{
    SigtermBlock block;
    if (!block.ok()) {
        debug_print("error:ZU_AMInfoWriteFile() sigprocmask(%d)\n", errno);
        return -1;
    }
    struct stat st {};
    if (backup && ::stat(real(path).c_str(), &st) == 0) {
        ::unlink(real(backup).c_str());
        ZU_RenameFile(0, path, backup);   // a copy: the store stays in place until replaced
    }
    std::string data;
    for (int i = 0; i < count; ++i)
        if (parts[i] && sizes[i] > 0)
            data.append(reinterpret_cast<const char*>(parts[i]), static_cast<size_t>(sizes[i]));
    // The checksum goes into the same single rewrite.
    uint32_t withSum = 0;
    int rc = ZU_GetSchDefData(5, &withSum);
    if (rc != 0)
        return rc;
    if (withSum)
        appendBinChecksum(data);
    if (replaceFile(path, data, 0644) != 0) {
        ZU_ErrorLocation = 0x2A0202;
        ZU_ErrorCode = static_cast<uint32_t>(errno);
        debug_print("error:write(%d) - ZU_AMInfoWriteFile E%06x\n", errno, ZU_ErrorLocation);
        return -27;
    }
    return 0;
}

int ZU_AMInfoCreateRecord(int mode, const char* machine_id, void* value, uint32_t number, uint8_t** record,
                          long* size, int partition)
{
    (void)mode;
    (void)value;
    if (!machine_id || strlen(machine_id) > kIdMax)
        return -19;
    uint8_t* r = static_cast<uint8_t*>(calloc(kRecord, 1));
    if (!r) {
        ZU_ErrorLocation = 0x2B0103;
        ZU_ErrorCode = static_cast<uint32_t>(errno);
        debug_print("error:calloc(%d) E%06x\n", static_cast<int>(kRecord), ZU_ErrorLocation);
        return -14;
    }
    memcpy(r, machine_id, strlen(machine_id));
    wr16(r + 42, static_cast<uint16_t>(static_cast<int16_t>(partition)));
    memcpy(r + 44, "0000/00/00 00:00:00", 20);
    wr32(r + 64, 0);
    wr32(r + 68, ZU_EventNo);
    wr32(r + 72, 31);
    wr32(r + 76, number);
    wr16(r + 92, 0);
    *record = r;
    *size = kRecord;
    return 0;
}

int ZU_AccessMachineInfo(int mode, const char* machine_id, void* value, int partition)
{
    if (!g_store.open) {
        ZU_ErrorLocation = ZU_ErrorCode = 0x2801FF;
        return -3;
    }
    if (!machine_id || strlen(machine_id) > kIdMax)
        return -19;
    int lk = 1;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        lk = ZU_Getlock(g_store.fd, 1);
        // 2: refused, but released before its holder could be asked: try again.
        if (lk == 0)
            break;
        if (attempt + 1 < 1000)
            sp::platform::clock::sleepPeerUs(static_cast<uint64_t>(g_store.interval));
    }
    if (lk != 0) {
        ZU_ErrorLocation = 0x280206;
        ZU_ErrorCode = static_cast<uint32_t>(lk);
        return lk == 1 ? -7 : -1;
    }
    debug_print("info :MIDIF(%d) Locked.\n", g_store.fd);

    uint8_t* image = nullptr;
    long size = 0;
    int rc = ZU_AMInfoReadFile(g_store.path.c_str(), &image, &size);
    if (rc == -14) {
        debug_print("error:ZU_AMInfoReadFile %d\n", rc);
    } else {
        if (rc != 0) {
            image = nullptr;
            size = 0;
        }
        rc = 0;
        long found = -1;
        for (long off = kHeader; image && off + kRecord <= size; off += kRecord + rd16(image + off + 92)) {
            const uint8_t* r = image + off;
            if (strncmp(reinterpret_cast<const char*>(r), machine_id, 42) == 0
                && static_cast<int16_t>(rd16(r + 42)) == static_cast<int16_t>(partition)) {
                found = off;
                break;
            }
        }
        uint8_t header[kHeader] = {};
        uint8_t* created = nullptr;
        long createdSize = 0;
        bool changed = false;
        bool skip = false;
        if (found < 0) {
            if (mode == 16) {
                skip = true;
            } else {
                uint32_t number = 0;
                if (size >= kHeader) {
                    memcpy(header, image, kHeader);
                    number = rd32(header + 4) + 1;
                } else {
                    wr32(header, 1);
                }
                wr32(header + 4, number);
                rc = ZU_AMInfoCreateRecord(mode, machine_id, value, number, &created, &createdSize, partition);
                if (rc != 0)
                    debug_print("error:ZU_AMInfoCreateRecord %d\n", rc);
            }
        } else {
            memcpy(header, image, kHeader);
        }
        uint8_t* rec = found >= 0 ? image + found : created;
        long delFrom = -1, delLen = 0;
        if (!skip && rc == 0 && rec) {
            uint32_t* word = static_cast<uint32_t*>(value);
            switch (mode) {
            case 1: if (word) *word = rd32(rec + 64); break;
            case 2: if (value) memcpy(value, rec + 44, 20); break;
            case 3:
                if (value) {
                    memset(rec + 44, 0, 20);
                    memcpy(rec + 44, value, strnlen(static_cast<const char*>(value), 19));
                    changed = true;
                }
                break;
            case 4: if (word) *word = rd32(rec + 72); break;
            case 5:
                if (word) {
                    const uint32_t prev = rd32(rec + 72);
                    wr32(rec + 72, *word);
                    *word = prev;
                    changed = true;
                }
                break;
            case 6: if (word) *word = rd32(rec + 68); break;
            case 7: if (word) *word = rd32(rec + 76); break;
            case 16:
                if (found >= 0) {
                    delFrom = found;
                    delLen = kRecord + rd16(rec + 92);
                    changed = true;
                }
                break;
            case 257: {
                const uint32_t next = rd32(rec + 64) + 1;
                if (word) *word = next;
                wr32(rec + 64, next > 9998 ? 0 : next);
                changed = true;
                break;
            }
            case 262: {
                const uint32_t ev = rd32(rec + 68);
                if (word) *word = ev;
                const uint32_t next = ev + ZU_StepNo;
                wr32(rec + 68, next > 6999 ? ZU_EventNo : next);
                changed = true;
                break;
            }
            default: break;
            }
            if (changed || created) {
                const uint8_t* parts[4];
                long sizes[4];
                int n = 0;
                parts[n] = header;
                sizes[n++] = kHeader;
                if (size > kHeader) {
                    if (delFrom >= 0) {
                        parts[n] = image + kHeader;
                        sizes[n++] = delFrom - kHeader;
                        parts[n] = image + delFrom + delLen;
                        sizes[n++] = size - delFrom - delLen;
                    } else {
                        parts[n] = image + kHeader;
                        sizes[n++] = size - kHeader;
                    }
                }
                if (created) {
                    parts[n] = created;
                    sizes[n++] = createdSize;
                }
                rc = ZU_AMInfoWriteFile(g_store.path.c_str(), g_store.backup.c_str(), parts, sizes, n);
                if (rc != 0)
                    debug_print("error:ZU_AMInfoWriteFile(%d)\n", rc);
                else
                    ZU_ChgFileOwner(g_store.path.c_str(), nullptr);
            }
        }
        free(created);
    }
    free(image);
    if (ZU_Getlock(g_store.fd, 2) != 0)
        rc = -1;
    debug_print("info: MIDIF(%d) Unlocked.\n", g_store.fd);
    return rc;
}

} // extern "C"
