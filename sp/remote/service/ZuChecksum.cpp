// Checksums of service files: a 24-bit byte sum, kept as the last line
// "Chksum=%08x" of text files and as four little-endian bytes at the end of
// binary record files.

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "remote/gateway/ZugServices.h"
#include "remote/service/ZuInternal.h"
#include "remote/service/ZuService.h"

using namespace sp::remote::zu;

namespace sp::remote::zu {

uint32_t addChecksum(uint32_t sum, const std::string& bytes)
{
    for (unsigned char c : bytes)
        sum = (sum + c) & 0xFFFFFF;
    return sum;
}

void appendBinChecksum(std::string& data)
{
    const uint32_t sum = addChecksum(0, data);
    for (int i = 0; i < 4; ++i)
        data += static_cast<char>((sum >> (8 * i)) & 0xFF);
}

} // namespace sp::remote::zu

namespace {

long remainderOf(const char* path, long size, int recordSize)
{
    if (strstr(path, "zusmidif.dft"))
        return size < 16 ? -1 : (size - 16) % 96;
    if (recordSize <= 0)
        return -1;
    return size % recordSize;
}

} // namespace

extern "C" {

int ZU_CompChecksum(int fd, uint32_t* checksum)
{
    uint32_t sum = 0;
    unsigned char buf[256];
    for (;;) {
        ssize_t r = ::read(fd, buf, sizeof buf);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0) {
            ZU_ErrorLocation = 0x1B0105;
            ZU_ErrorCode = static_cast<uint32_t>(errno);
            debug_print("error:read(%d) E%06x\n", errno, ZU_ErrorLocation);
            return -28;
        }
        if (r == 0)
            break;
        sum = addChecksum(sum, std::string(reinterpret_cast<const char*>(buf), static_cast<size_t>(r)));
    }
    if (checksum)
        *checksum = sum;
    return 0;
}

int ZU_CreateChecksum(const char* path, uint32_t* checksum)
{
    Fd fd(path ? ::open(real(path).c_str(), O_RDONLY | O_CLOEXEC) : -1);
    if (fd.get() < 0) {
        debug_print("error:ZU_CreateChecksum() open(%s, %d)\n", path ? path : "(null)", errno);
        return -1;
    }
    return ZU_CompChecksum(fd.get(), checksum) == 0 ? 0 : -1;
}

int ZU_GetChecksumFromTextFile(const char* path, uint32_t* checksum)
{
    struct stat st {};
    if (!path || ::stat(real(path).c_str(), &st) != 0)
        return 5;
    zu_def_key key[1] = {{"Chksum", nullptr}};
    char* buffer = nullptr;
    int rc = ZU_ReadDefaultFile(nullptr, path, 0, key, 1, &buffer);
    if (rc != 0) {
        if (rc != 5)
            debug_print("error:ZU_GetChecksumFromTextFile() ZU_ReadDefaultFile %d\n", rc);
        return rc;
    }
    if (!key[0].value) {
        free(buffer);
        return 5;
    }
    uint32_t v = 0;
    const char* s = key[0].value;
    for (int i = 0; i < 4 && s[0] && s[1]; ++i, s += 2) {
        const uint32_t byte = ((static_cast<uint32_t>(ChgCode(s[0])) * 16) & 0xFF) | static_cast<uint32_t>(ChgCode(s[1]));
        v |= (byte & 0xFF) << (24 - 8 * i);
    }
    free(buffer);
    if (checksum)
        *checksum = v;
    return 0;
}

int ZU_IsSetChecksumFromBinFile(const char* path, int record_size)
{
    struct stat st {};
    if (!path)
        return -1;
    if (::stat(real(path).c_str(), &st) != 0) {
        if (errno == ENOENT)
            return 5;
        debug_print("error:ZU_IsSetChecksumFromBinFile() stat(%d)\n", errno);
        return -1;
    }
    const long r = remainderOf(path, static_cast<long>(st.st_size), record_size);
    if (r == 0)
        return 5;
    if (r == 4)
        return 0;
    debug_print("error:ZU_IsSetChecksumFromBinFile() File Format Error\n");
    return -1;
}

int ZU_GetChecksumFromBinFile(const char* path, int record_size, uint8_t* bytes)
{
    int rc = ZU_IsSetChecksumFromBinFile(path, record_size);
    if (rc != 0)
        return rc;
    FILE* f = fopen(real(path).c_str(), "rb");
    if (!f) {
        debug_print("error:ZU_GetChecksumFromBinFile() fopen(%s, %d)\n", path, errno);
        return -1;
    }
    if (fseek(f, -4, SEEK_END) != 0) {
        debug_print("error:ZU_GetChecksumFromBinFile() fseek(%s, %d)\n", path, errno);
        fclose(f);
        return -1;
    }
    uint8_t tmp[4];
    const bool ok = fread(tmp, 1, 4, f) == 4;
    fclose(f);
    if (!ok) {
        debug_print("error:ZU_GetChecksumFromBinFile() fread(%s, %d)\n", path, errno);
        return -1;
    }
    if (bytes)
        memcpy(bytes, tmp, 4);
    return 0;
}

int ZU_DeleteChecksum(const char* path, int mode)
{
    struct stat st {};
    if (!path || ::stat(real(path).c_str(), &st) != 0) {
        debug_print("error:ZU_DeleteChecksum() stat(%d)\n", errno);
        return -1;
    }
    std::string data;
    if (!readWhole(path, data)) {
        debug_print("error:ZU_DeleteChecksum() open(%s, %d)\n", path, errno);
        return -1;
    }
    std::string image;
    if (mode == 256) {
        const size_t at = data.find("\nChksum=");
        if (at != std::string::npos) {
            image = data.substr(0, at + 1);
        } else if (data.compare(0, 7, "Chksum=") == 0) {
            // The checksum as the first line: only that line goes.
            const size_t nl = data.find('\n');
            image = nl == std::string::npos ? std::string() : data.substr(nl + 1);
        } else {
            return 0;
        }
    } else {
        image = data.size() >= 4 ? data.substr(0, data.size() - 4) : std::string();
    }
    if (replaceFile(path, image) != 0) {
        debug_print("error:ZU_DeleteChecksum() write(%s, %d)\n", path, errno);
        return -1;
    }
    return 0;
}

int ZU_WriteChecksumFromTextFile(const char* path)
{
    uint32_t old = 0;
    int rc = ZU_GetChecksumFromTextFile(path, &old);
    if (rc != 0 && rc != 5)
        return rc;
    if (rc == 0 && (rc = ZU_DeleteChecksum(path, 256)) != 0)
        return rc;
    std::string data;
    if (!readWhole(path, data))
        return -1;
    if (!data.empty() && data.back() != '\n') {
        // The checksum line must start a line of its own.
        data += '\n';
        if (replaceFile(path, data) != 0)
            return -1;
    }
    const uint32_t sum = addChecksum(0, data);
    char text[16];
    snprintf(text, sizeof text, "%08x", sum);
    zu_def_key pair[1] = {{"Chksum", text}};
    return ZU_WriteDefaultFile2(nullptr, path, 1, pair, 1);
}

int ZU_WriteChecksumFromBinFile(const char* path, int record_size)
{
    int rc = ZU_IsSetChecksumFromBinFile(path, record_size);
    if (rc != 0 && rc != 5)
        return rc;
    if (rc == 0 && (rc = ZU_DeleteChecksum(path, 0)) != 0)
        return rc;
    std::string data;
    if (!readWhole(path, data)) {
        debug_print("error:ZU_WriteChecksumFromBinFile() fopen(%s,%d)\n", path, errno);
        return -1;
    }
    appendBinChecksum(data);
    if (replaceFile(path, data) != 0) {
        debug_print("error:ZU_WriteChecksumFromBinFile() fwrite(%s,%d)\n", path, errno);
        return -1;
    }
    return 0;
}

int ZU_WriteChecksum(const char* path, int mode, int record_size)
{
    uint32_t flag = 0;
    int rc = ZU_GetSchDefData(5, &flag);
    if (rc != 0)
        return rc;
    if (flag == 0)
        return 0;
    struct stat st {};
    if (!path || ::stat(real(path).c_str(), &st) != 0) {
        debug_print("error:ZU_WriteChecksum() Param Err.(filename = %s)\n", path ? path : "(null)");
        return -19;
    }
    if (mode != 0 && mode != 256) {
        debug_print("error:ZU_WriteChecksum() Param Err.(mode = %x)\n", mode);
        return -19;
    }
    SigtermBlock block;
    if (!block.ok()) {
        debug_print("error:ZU_WriteChecksum() sigprocmask(%d)\n", errno);
        return -1;
    }
    return mode == 256 ? ZU_WriteChecksumFromTextFile(path) : ZU_WriteChecksumFromBinFile(path, record_size);
}

} // extern "C"
