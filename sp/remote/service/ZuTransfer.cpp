// Transfer-file writers; see ZuTransfer.h for the layout.

#include "ZuTransfer.h"

#include "Vsqt4.h"
#include "ZuCipher.h"
#include "ZuInternal.h"
#include "ZuProgress.h"
#include "ZuService.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

using namespace sp::remote::zu;

namespace {

constexpr uint32_t kBlock = VSQT4_BLOCK_MAX;

int failAt(uint32_t location, int code, int result)
{
    ZU_ErrorLocation = location;
    ZU_ErrorCode = static_cast<uint32_t>(code);
    return result;
}

void putBE(uint8_t* p, uint32_t v, int width)
{
    for (int i = width - 1; i >= 0; --i) {
        p[i] = static_cast<uint8_t>(v & 0xFF);
        v >>= 8;
    }
}

void removeWorkFile(int& fd, const std::string& sysPath)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
    if (!sysPath.empty())
        ::unlink(real(sysPath).c_str());
}

// Pads the file to a multiple of 8 after a section of `length` bytes.
bool pad(int fd, uint32_t length)
{
    static const uint8_t zeros[8] = {};
    const uint32_t r = length % 8;
    return r == 0 || writeAll(fd, zeros, 8 - r);
}

uint32_t padded(uint32_t length)
{
    return length % 8 ? length + 8 - length % 8 : length;
}

struct CodecArea {
    uint8_t in[kBlock];
    uint8_t out[kBlock + 4];
    vsqt4_work work;
};

// DelegateType of [Common] in the settings file: 1 or 0; a missing file or
// key reads 0. Negative: a read failure.
int delegationFlag()
{
    std::string path;
    if (settingsFilePath(nullptr, "zidurar.dft", path) != 0)
        path = "/opt/QZKPrlib/etc/zidurar.dft";
    struct stat st {};
    if (::stat(real(path).c_str(), &st) != 0)
        return 0;
    zu_def_key key[1] = {{"DelegateType", nullptr}};
    char* buffer = nullptr;
    int rc = ZU_ReadDefaultFile("Common", path.c_str(), 0, key, 1, &buffer);
    int flag = 0;
    if (rc == 0 && key[0].value && strcmp(key[0].value, "1") == 0)
        flag = 1;
    free(buffer);
    if (rc != 0 && rc != 5) {
        debug_print("error:ZU_MakeFileSection() ZU_ReadDefaultFile()=%d\n", rc);
        return rc;
    }
    return flag;
}

} // namespace

extern "C" {

void ZU_ReverseInteger(void* bytes, int width)
{
    auto* p = static_cast<uint8_t*>(bytes);
    for (int i = 0, j = width - 1; i < j; ++i, --j) {
        uint8_t t = p[i];
        p[i] = p[j];
        p[j] = t;
    }
}

int ZU_CompressDivisionFile(void* work, const uint8_t* input, uint32_t* input_length, uint8_t* output,
                            uint32_t* room)
{
    if (*room < 1026 || *input_length == 0) {
        *room = 0;
        *input_length = 0;
        return 0;
    }
    auto* buf = static_cast<uint8_t*>(malloc(32784));
    if (!buf) {
        ZU_ErrorLocation = 0x7B0103;
        ZU_ErrorCode = 32784;
        debug_print("error:malloc - E%08x, size=%d\n", ZU_ErrorLocation, 32784);
        return -14;
    }
    uint32_t piece = 16384;
    while (piece > *input_length)
        piece /= 2;
    uint32_t left = *room, consumed = 0, produced = 0;
    for (;;) {
        const uint32_t n = piece < *input_length - consumed ? piece : *input_length - consumed;
        uint16_t coded = 0;
        if (vsqt4_encode(input + consumed, buf, static_cast<uint16_t>(n), &coded,
                         static_cast<vsqt4_work*>(work)) != VSQT4_DONE) {
            ZU_ErrorLocation = 0x7B02FF;
            debug_print("error:vsqt4_encode() E%08x, %d - %08X,%08X,%d,%08X,%08X\n", ZU_ErrorLocation, -1, 0u, 0u,
                        static_cast<int>(n), 0u, 0u);
            free(buf);
            return -1;
        }
        if (coded <= left) {
            memcpy(output + produced, buf, coded);
            produced += coded;
            consumed += n;
            left -= coded;
            if (left < 101 || consumed == *input_length)
                break;
        } else {
            piece /= 2;
            if (piece < 1024)
                break;
        }
    }
    free(buf);
    *room = produced;
    *input_length = consumed;
    return 0;
}

int ZU_CompressFile(int dst, int src, const uint8_t* buffer, uint32_t length, uint32_t* written,
                    zu_div_context* division)
{
    std::unique_ptr<CodecArea> area(new (std::nothrow) CodecArea());
    if (!area) {
        ZU_ErrorLocation = 0x1E0103;
        ZU_ErrorCode = static_cast<uint32_t>(ENOMEM);
        debug_print("error: calloc(%d) - Inbuf E%06x\n", static_cast<int>(sizeof(CodecArea)), ZU_ErrorLocation);
        return -14;
    }
    vsqt4_init(&area->work);
    std::vector<uint8_t> pieceBuf;
    if (division && !buffer)
        pieceBuf.resize(division->size ? division->size : 1);
    uint32_t total = 0, offset = 0;
    for (;;) {
        const uint8_t* in = nullptr;
        uint32_t n = 0;
        if (buffer) {
            n = length - offset < kBlock ? length - offset : kBlock;
            if (n == 0)
                break;
            in = buffer + offset;
            offset += n;
        } else {
            ssize_t r = readFull(src, area->in, kBlock);
            if (r < 0) {
                failAt(0x1E0202, errno, 0);
                debug_print("error: read(%d) - Srcfd E%06x\n", errno, ZU_ErrorLocation);
                return -27;
            }
            if (r == 0)
                break;
            in = area->in;
            n = static_cast<uint32_t>(r);
        }
        uint16_t coded = 0;
        if (vsqt4_encode(in, area->out, static_cast<uint16_t>(n), &coded, &area->work) != VSQT4_DONE) {
            ZU_ErrorLocation = ZU_ErrorCode = 0x1E03FF;
            debug_print("error:vsqt4_encode\n");
            return -1;
        }
        const uint8_t* bytes = area->out;
        uint32_t count = coded;
        if (division && !buffer) {
            if (coded > division->room) {
                uint32_t consumed = n, produced = division->room;
                int rc = ZU_CompressDivisionFile(&area->work, in, &consumed, pieceBuf.data(), &produced);
                if (rc != 0) {
                    debug_print("error:ZU_CompressDivisionFile() %d\n", rc);
                    return rc;
                }
                if (n > consumed && ::lseek(src, -static_cast<off_t>(n - consumed), SEEK_CUR) < 0) {
                    failAt(0x1E0502, errno, 0);
                    debug_print("error:lseek(%d) - E%06x\n", errno, ZU_ErrorLocation);
                    return -27;
                }
                if (produced == 0) {
                    if (division->room == division->size) {
                        ZU_ErrorLocation = 0x1E06FF;
                        ZU_ErrorCode = division->room;
                        debug_print("error:too small divsize. E%06x,next=%d,div=%d\n", ZU_ErrorLocation,
                                    static_cast<int>(coded), static_cast<int>(division->size));
                        return -1;
                    }
                    division->room = division->size;
                    if (total != 0)
                        division->point[division->points++] = total;
                    continue;
                }
                division->room = division->size;
                division->point[division->points++] = total + produced;
                bytes = pieceBuf.data();
                count = produced;
            } else {
                division->room -= coded;
            }
        }
        if (!writeAll(dst, bytes, count)) {
            failAt(0x1E0402, errno, 0);
            debug_print("error:write(%d) - Dstfd E%06x\n", errno, ZU_ErrorLocation);
            return -27;
        }
        total += count;
    }
    if (written)
        *written = total;
    return 0;
}

int ZU_MakeMessageSection(const char* dev_id, const char* host, const char* text, const uint8_t* extra,
                          uint32_t extra_length, uint8_t** record, uint32_t* record_length, const char* time_text)
{
    const uint32_t textLength = text ? static_cast<uint32_t>(strlen(text)) + 1 : 1;
    auto* r = static_cast<uint8_t*>(calloc(1, ZU_XFER_MESSAGE_HEAD + textLength));
    if (!r)
        return failAt(0x230103, errno, -14);
    if (dev_id)
        memcpy(r, dev_id, strnlen(dev_id, 40));
    if (host)
        memcpy(r + 40, host, strnlen(host, 127));
    // Room for any int the formats could print; 19 and 5 characters are kept.
    char when[80] = {};
    char zone[32] = {};
    const size_t tl = time_text ? strlen(time_text) : 0;
    if (tl == 19 || tl == 24)
        memcpy(when, time_text, 19);
    if (tl == 24)
        memcpy(zone, time_text + 19, 5);
    if (!when[0] || !zone[0]) {
        zu_localtime lt {};
        const time_t now = time(nullptr);
        ZU_GetLocalTime(&lt, now);
        if (!when[0])
            snprintf(when, sizeof when, "%04d/%02d/%02d %02d:%02d:%02d", lt.tm_year + 1900, lt.tm_mon + 1,
                     lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec);
        if (!zone[0]) {
            // The offset of that local time itself: in summer time it is not
            // the zone's standard offset that the record's first word holds.
            struct tm tm {};
            const long gmtoff = localtime_r(&now, &tm) ? tm.tm_gmtoff : -static_cast<long>(lt.offset);
            const int east = static_cast<int>(gmtoff);
            const int a = east < 0 ? -east : east;
            snprintf(zone, sizeof zone, "%c%02d%02d", east >= 0 ? '+' : '-', a / 3600 % 100, a % 3600 / 60);
        }
    }
    memcpy(r + 168, when, 19);
    memcpy(r + 187, zone, 5);
    if (extra && extra_length) {
        const uint32_t n = extra_length > 40 ? 40 : extra_length;
        putBE(r + 192, n, 4);
        memcpy(r + 196, extra, n);
    }
    putBE(r + 236, textLength, 4);
    if (text)
        memcpy(r + ZU_XFER_MESSAGE_HEAD, text, textLength);
    *record = r;
    *record_length = ZU_XFER_MESSAGE_HEAD + textLength;
    return 0;
}

int ZU_MakeArchiveSection(const zu_file_attr* attrs, int count, const zu_div_entry* entries, char* data_path,
                          int* data_fd, uint8_t** index, uint32_t* index_length)
{
    if ((!attrs && !entries) || count < 0 || !data_path || !data_fd || !index || !index_length)
        return -19;
    const size_t indexBytes = ZU_XFER_INDEX_HEAD + static_cast<size_t>(ZU_XFER_INDEX_ENTRY) * count;
    auto* idx = static_cast<uint8_t*>(calloc(1, indexBytes));
    std::unique_ptr<uint8_t[]> copy(new (std::nothrow) uint8_t[kBlock]);
    if (!idx || !copy) {
        free(idx);
        failAt(0x240103, ENOMEM, 0);
        debug_print("error:calloc(%d) E%06x\n", static_cast<int>(indexBytes + kBlock), ZU_ErrorLocation);
        return -14;
    }
    putBE(idx, static_cast<uint32_t>(count), 2);
    idx[2] = 1;
    std::string dataPath;
    int rc = 0;
    int out = newWorkFile("ZUFXXXXXX.ZUS", 4, dataPath, rc, 0x240205);
    if (out < 0) {
        free(idx);
        return rc;
    }
    auto failure = [&](int result) {
        removeWorkFile(out, dataPath);
        free(idx);
        return result;
    };
    uint32_t dataOffset = 0;
    for (int i = 0; i < count; ++i) {
        const zu_div_entry* de = entries ? &entries[i] : nullptr;
        const zu_file_attr* a = de ? de->attr : &attrs[i];
        if (!a || !a->path)
            return failure(-19);
        const char* source = a->compressed ? a->compressed : a->path;
        Fd in(::open(real(source).c_str(), O_RDONLY | O_CLOEXEC));
        if (in.get() < 0) {
            failAt(0x240402, errno, 0);
            debug_print("error:open(%d) E%06x\n", errno, ZU_ErrorLocation);
            debug_print("error:ZU_MakeArchiveSection\n");
            debug_print("error:name %s,i %d,Divevt %08X\n", source, i,
                        static_cast<unsigned>(reinterpret_cast<uintptr_t>(de)));
            return failure(-27);
        }
        uint8_t* e = idx + ZU_XFER_INDEX_HEAD + static_cast<size_t>(ZU_XFER_INDEX_ENTRY) * i;
        e[0] = static_cast<uint8_t>(a->type);
        e[1] = static_cast<uint8_t>(a->attribute);
        e[2] = static_cast<uint8_t>(a->flags);
        e[3] = de ? de->file_no : 0;
        putBE(e + 4, a->code & 0xFFFF, 2);
        putBE(e + 6, de ? de->part & 0xFFFF : 0, 2);
        putBE(e + 8, de ? de->parts & 0xFFFF : 0, 2);
        const char* slash = strrchr(a->path, '/');
        const char* base = slash ? slash + 1 : a->path;
        memcpy(e + 12, base, strnlen(base, 31));
        uint32_t len = 0, full = 0;
        if (a->compressed) {
            len = de ? de->length : a->stored_length;
            full = a->full_length;
        } else {
            struct stat st {};
            if (::fstat(in.get(), &st) != 0) {
                failAt(0x240502, errno, 0);
                debug_print("error:fstat(%d) E%06x\n", errno, ZU_ErrorLocation);
                return failure(-27);
            }
            len = full = static_cast<uint32_t>(st.st_size);
            if (de)
                len = de->length;
        }
        if (!(a->flags & ZU_XFER_COMPRESS) || a->compressed) {
            if (de && de->offset != 0 && ::lseek(in.get(), de->offset, SEEK_SET) < 0) {
                failAt(0x240902, errno, 0);
                debug_print("error:lseek(%d) E%06x, pos=%d\n", errno, ZU_ErrorLocation, static_cast<int>(de->offset));
                return failure(-27);
            }
            uint32_t left = len;
            while (left > 0) {
                const uint32_t want = left < kBlock ? left : kBlock;
                ssize_t r = readFull(in.get(), copy.get(), want);
                if (r <= 0) {
                    failAt(0x240602, r < 0 ? errno : EIO, 0);
                    debug_print("error:read(%d) E%06x\n", static_cast<int>(ZU_ErrorCode), ZU_ErrorLocation);
                    return failure(-27);
                }
                if (!writeAll(out, copy.get(), static_cast<size_t>(r))) {
                    failAt(0x240702, errno, 0);
                    debug_print("error:write(%d) E%06x\n", errno, ZU_ErrorLocation);
                    return failure(-27);
                }
                left -= static_cast<uint32_t>(r);
            }
        } else {
            uint32_t w = 0;
            rc = ZU_CompressFile(out, in.get(), nullptr, 0, &w, nullptr);
            if (rc != 0) {
                debug_print("error:ZU_CompressFile %d\n", rc);
                return failure(rc);
            }
            len = w;
        }
        putBE(e + 44, dataOffset, 4);
        putBE(e + 48, len, 4);
        putBE(e + 52, full, 4);
        dataOffset += len;
    }
    if (dataPath.size() >= 260)
        return failure(-19);
    memcpy(data_path, dataPath.c_str(), dataPath.size() + 1);
    *data_fd = out;
    *index = idx;
    *index_length = static_cast<uint32_t>(indexBytes);
    return 0;
}

int ZU_MakeFileSection(int16_t machine_char, const uint8_t* message, uint32_t message_length, const uint8_t* index,
                       uint32_t index_length, int data_fd, const uint32_t* piece_info, char* out_path)
{
    uint8_t header[ZU_XFER_HEADER] = {};
    std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[kBlock]);
    if (!block) {
        failAt(0x220103, ENOMEM, 0);
        debug_print("error:calloc in ZU_MakeTransferFile\n");
        return -14;
    }
    std::string path;
    int rc = 0;
    int fd = newWorkFile("ZUFXXXXXX.ZUS", 4, path, rc, 0x220205);
    if (fd < 0)
        return rc;
    auto failure = [&](int result) {
        removeWorkFile(fd, path);
        return result;
    };
    auto fileFail = [&](uint32_t location, int result) {
        failAt(location, errno, 0);
        debug_print("error:write(%d) E%06x\n", errno, ZU_ErrorLocation);
        return failure(result);
    };
    if (!writeAll(fd, header, sizeof header))
        return fileFail(0x220405, -28);
    putBE(header + 4, ZU_XFER_VERSION, 2);
    putBE(header + 6, static_cast<uint16_t>(machine_char), 2);
    const bool encipher = ZU_SendMailFormat.EncryptType != 1;

    // Message section.
    uint32_t msgCoded = 0;
    rc = ZU_CompressFile(fd, -1, message, message_length, &msgCoded, nullptr);
    if (rc != 0) {
        debug_print("error:ZU_CompressFile - Msg %d\n", rc);
        return failure(rc);
    }
    if (!pad(fd, msgCoded))
        return fileFail(0x220502, -27);
    const uint32_t msgPadded = padded(msgCoded);
    // The marks tell what the cipher really did: without a working block
    // primitive the data stays plain and is marked plain.
    bool enciphered = false;
    if (encipher) {
        enciphered = ZU_InfoCrypt(ZU_CRYPT_NEW_CONTEXT, fd, nullptr, 0, static_cast<int32_t>(msgPadded)) == 0;
        const bool keyed = ZU_KeyCrypt(ZU_CRYPT_NEW_CONTEXT, fd, header, msgPadded) == 0;
        if (!enciphered || !keyed) {
            enciphered = false;
            debug_print("warning:transfer file sent unenciphered: no cipher primitive\n");
        }
        ::lseek(fd, ZU_XFER_HEADER + static_cast<off_t>(msgPadded), SEEK_SET);
    }
    if (!enciphered) {
        srand(static_cast<unsigned>(time(nullptr)));
        for (int i = 0; i < 8; ++i)
            header[72 + i] = static_cast<uint8_t>(rand());
    }
    header[8] = 1;
    header[9] = static_cast<uint8_t>(ZU_XFER_COMPRESS | (enciphered ? ZU_XFER_ENCIPHERED : 0));
    const int delegation = delegationFlag();
    if (delegation < 0)
        return failure(delegation);
    header[10] = static_cast<uint8_t>(delegation);
    putBE(header + 12, 0, 4);
    putBE(header + 16, msgPadded, 4);
    putBE(header + 20, message_length, 4);
    putBE(header + 24, msgCoded, 4);

    if (index && data_fd >= 0) {
        const uint32_t indexOffset = msgPadded;
        uint32_t idxCoded = 0;
        rc = ZU_CompressFile(fd, -1, index, index_length, &idxCoded, nullptr);
        if (rc != 0) {
            debug_print("error:ZU_CompressFile - Index %d\n", rc);
            return failure(rc);
        }
        if (!pad(fd, idxCoded))
            return fileFail(0x220605, -28);
        const uint32_t idxPadded = padded(idxCoded);
        bool idxEnc = false;
        if (enciphered) {
            idxEnc = ZU_InfoCrypt(0, fd, nullptr, indexOffset, static_cast<int32_t>(idxPadded)) == 0;
            ::lseek(fd, ZU_XFER_HEADER + static_cast<off_t>(indexOffset + idxPadded), SEEK_SET);
        }
        header[28] = 1;
        header[29] = static_cast<uint8_t>(ZU_XFER_COMPRESS | (idxEnc ? ZU_XFER_ENCIPHERED : 0));
        if (piece_info && piece_info[3] >= 2)
            putBE(header + 30, piece_info[3] & 0xFFFF, 2);
        putBE(header + 32, indexOffset, 4);
        putBE(header + 36, idxPadded, 4);
        putBE(header + 40, index_length, 4);
        putBE(header + 44, idxCoded, 4);

        const uint32_t dataOffset = indexOffset + idxPadded;
        struct stat st {};
        if (::fstat(data_fd, &st) != 0)
            return fileFail(0x220702, -28);
        const uint32_t dataLength = static_cast<uint32_t>(st.st_size);
        header[48] = 1;
        uint32_t left = dataLength;
        while (left > 0) {
            ssize_t r = readFull(data_fd, block.get(), left < kBlock ? left : kBlock);
            if (r <= 0)
                return fileFail(0x220805, -28);
            if (!writeAll(fd, block.get(), static_cast<size_t>(r)))
                return fileFail(0x220902, -28);
            left -= static_cast<uint32_t>(r);
        }
        if (!pad(fd, dataLength))
            return fileFail(0x220A05, -28);
        const uint32_t dataPadded = padded(dataLength);
        bool dataEnc = false;
        if (enciphered) {
            dataEnc = ZU_InfoCrypt(0, fd, nullptr, dataOffset, static_cast<int32_t>(dataPadded)) == 0;
            ::lseek(fd, ZU_XFER_HEADER + static_cast<off_t>(dataOffset + dataPadded), SEEK_SET);
        }
        header[49] = dataEnc ? ZU_XFER_ENCIPHERED : 0;
        putBE(header + 52, dataOffset, 4);
        putBE(header + 56, dataPadded, 4);
        putBE(header + 60, dataLength, 4);
        putBE(header + 64, dataLength, 4);
    }

    static const uint8_t zeros[4] = {};
    if (!writeAll(fd, zeros, sizeof zeros))
        return fileFail(0x220B05, -28);
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return fileFail(0x220C05, -28);
    putBE(header, static_cast<uint32_t>(st.st_size) + 4, 4);
    if (::lseek(fd, 0, SEEK_SET) != 0)
        return fileFail(0x220D05, -28);
    if (!writeAll(fd, header, sizeof header))
        return fileFail(0x220E05, -28);
    if (::lseek(fd, 0, SEEK_SET) != 0)
        return fileFail(0x220F05, -28);
    uint32_t sum = 0;
    rc = ZU_CompChecksum(fd, &sum);
    if (rc != 0) {
        debug_print("error:ZU_CompChecksum %d\n", rc);
        return failure(rc);
    }
    uint8_t be[4];
    putBE(be, sum & 0xFFFFFF, 4);
    if (::lseek(fd, 0, SEEK_END) < 0 || !writeAll(fd, be, sizeof be))
        return fileFail(0x221005, -28);
    if (path.size() >= 260)
        return failure(-19);
    ::close(fd);
    memcpy(out_path, path.c_str(), path.size() + 1);
    return 0;
}

} // extern "C"

namespace {

uint32_t rowType(uint32_t dataid)
{
    const zu_dataid_row* row = ZU_GetDataIDRow(dataid);
    return row ? row->event_no : 0;
}

uint32_t optAttribute(uint32_t opt)
{
    return ((opt & 0x0100) ? 2u : 1u) + ((opt & 0x0200) ? 0x10u : 0u);
}

// The records by DataID; forTransfer: as the single transfer file takes
// them (DataID 264 allowed).
int fillAttributes(uint32_t dataid, uint32_t opt, int count, const void* files, int16_t machineChar,
                   zu_file_attr* r, bool forTransfer)
{
    if (count < 0 || (count > 0 && (!files || !r)))
        return -19;
    for (int i = 0; i < count; ++i) {
        r[i] = zu_file_attr{};
        r[i].path = dataid == 280 ? static_cast<const zu_kind_path*>(files)[i].path
                                  : static_cast<const char* const*>(files)[i];
        r[i].flags = ZU_XFER_COMPRESS;
        r[i].code = static_cast<uint16_t>(machineChar);
    }
    for (int i = 0; i < count; ++i) {
        zu_file_attr& a = r[i];
        if (dataid == 1) {
            a.type = i == 0 ? 34 : 97;
            a.attribute = i == 0 ? 1 : 0;
            if (i > 0)
                a.flags = 0;
        } else if (dataid >= 259 && dataid <= 263) {
            a.type = rowType(dataid);
        } else if (dataid == 258 || dataid == 521) {
            a.type = dataid == 258 ? rowType(dataid) : 2;
            a.attribute = optAttribute(opt);
        } else if (dataid == 264) {
            if (!forTransfer)
                return -19;
            if (i == count - 1) {
                a.type = 33;
                a.attribute = 1;
            } else if (i == 0) {
                a.type = 2;
                a.attribute = optAttribute(opt);
            } else {
                a.type = 3;
            }
        } else if (dataid == 265) {
            a.type = 33;
            a.attribute = 1;
        } else if (dataid == 266) {
            a.type = rowType(dataid);
            a.attribute = 17;
        } else if (dataid >= 267 && dataid <= 269) {
            a.type = rowType(dataid);
            a.attribute = 16;
        } else if (dataid >= 270 && dataid <= 276) {
            a.type = rowType(dataid);
            a.attribute = dataid <= 273 ? 145 : 146 + (dataid - 274);
        } else if (dataid == 277) {
            a.type = i == 0 ? 36 : 35;
            a.attribute = 1;
        } else if (dataid == 278) {
            a.type = 35;
            a.attribute = 1;
        } else if (dataid == 280) {
            const int kind = static_cast<const zu_kind_path*>(files)[i].kind;
            a.type = kind == 1 ? 2 : 4;
            a.attribute = kind == 1 ? 1 : 0;
        } else if (dataid == 281 || dataid == 282) {
            a.type = 38;
            a.attribute = dataid == 281 ? 1 : 2;
            a.code = 3;
            if (dataid == 281 && i == 0)
                a.flags = 0;
        } else {
            return -19;
        }
    }
    return 0;
}

} // namespace

extern "C" {

int ZU_MakeFileAttributeInfo(uint32_t dataid, uint32_t opt, int count, const void* files, int16_t machine_char,
                             zu_file_attr* records)
{
    if (dataid == 264) {
        ZU_ErrorLocation = 0x8001FF;
        ZU_ErrorCode = dataid;
        debug_print("error:parameter error E%08x, DataID=%d\n", ZU_ErrorLocation, static_cast<int>(dataid));
        return -19;
    }
    return fillAttributes(dataid, opt, count, files, machine_char, records, false);
}

int ZU_MakeTransferFile2(uint32_t dataid, const zu_env_site2* site, uint32_t opt, int count, const void* files,
                         const char* dev_id, const char* host, const char* text, const uint8_t* extra,
                         uint32_t extra_length, char* out_path, const char* time_text)
{
    if (!out_path || count < 0)
        return -19;
    const int16_t machineChar = site ? site->machine_char : ZU_SiteInfo.machine_char;
    std::vector<zu_file_attr> records(static_cast<size_t>(count));
    int rc = fillAttributes(dataid, opt, count, files, machineChar, records.data(), true);
    if (rc != 0)
        return rc;
    char dataPath[260] = {};
    int dataFd = -1;
    uint8_t* index = nullptr;
    uint32_t indexLength = 0;
    if (count > 0) {
        rc = ZU_MakeArchiveSection(records.data(), count, nullptr, dataPath, &dataFd, &index, &indexLength);
        if (rc != 0) {
            debug_print("error:ZU_MakeArchiveSection %d\n", rc);
            return rc;
        }
        progressStep("ZUMRAFileDataSection");
        if (::lseek(dataFd, 0, SEEK_SET) != 0) {
            failAt(0x1D0202, errno, 0);
            debug_print("error:lseek(%d) E%06x\n", errno, ZU_ErrorLocation);
            rc = -27;
        }
    }
    uint8_t* message = nullptr;
    uint32_t messageLength = 0;
    if (rc == 0) {
        rc = ZU_MakeMessageSection(dev_id, host, text, extra, extra_length, &message, &messageLength, time_text);
        if (rc != 0)
            debug_print("error:ZU_MakeMessageSection %d\n", rc);
    }
    if (rc == 0) {
        rc = ZU_MakeFileSection(machineChar, message, messageLength, index, indexLength, dataFd, nullptr, out_path);
        if (rc != 0)
            debug_print("error:ZU_MakeFileSection %d\n", rc);
        else
            progressStep("ZUMRAFileCreate");
    }
    free(message);
    if (dataFd >= 0) {
        ::close(dataFd);
        ::unlink(real(dataPath).c_str());
    }
    free(index);
    return rc;
}

} // extern "C"
