// Information cipher of transfer-file sections; see ZuCipher.h.

#include "ZuCipher.h"

#include "ZuInternal.h"
#include "ZuService.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

using namespace sp::remote::zu;

namespace {

// The data region of a file section starts behind its 80-byte header.
constexpr off_t kRegion = 80;
constexpr int32_t kUnit = 512;

// The constants of the vector scrambler (this program's own).
constexpr uint8_t kVec[8] = {0x5A, 0xC3, 0x1E, 0x97, 0x64, 0xB8, 0x2D, 0xF1};

uint8_t g_infoKey[8];
int32_t g_direction;
DES_CBC_CTX g_context;

int fail(uint32_t location, int code, const char* line, int arg, int result)
{
    ZU_ErrorLocation = location;
    ZU_ErrorCode = static_cast<uint32_t>(code);
    debug_print(line, arg, ZU_ErrorLocation);
    return result;
}

} // namespace

extern "C" {

void DES_CBCInit(DES_CBC_CTX*, const uint8_t*, const uint8_t*, int) {}

int DES_CBCUpdate(DES_CBC_CTX*, uint8_t*, const uint8_t*, uint32_t, int)
{
    return -1;   // no block primitive in this system
}

void DES_CBCRestart(DES_CBC_CTX*) {}

int ZU_ScrambleVector(int mode, const uint8_t* input, uint8_t* output[2])
{
    if (!input && !output)
        return -19;
    if (!output || !output[0])
        return -19;
    uint8_t* first = output[0];
    if (mode == 0) {
        if (!input || !output[1])
            return -19;
        for (int i = 0; i < 4; ++i) {
            first[i] = input[4 + i];
            first[4 + i] = static_cast<uint8_t>(input[i] ^ kVec[0]);
        }
        uint8_t* second = output[1];
        for (int i = 0; i < 4; ++i) {
            second[i] = first[4 + i];
            second[4 + i] = static_cast<uint8_t>(first[i] ^ kVec[1]);
        }
        return 0;
    }
    for (int i = 0; i < 8; ++i)
        first[i] = static_cast<uint8_t>(kVec[i] ^ kVec[(i + 3) % 8] ^ (i * 0x11));
    return 0;
}

int ZU_GenePseudoRand(uint16_t out[4])
{
    srand(static_cast<unsigned>(time(nullptr)) + static_cast<unsigned>(getpid()));
    int value = 0;
    for (int i = 0; i < 4; ++i) {
        value = rand();
        out[i] = static_cast<uint16_t>(value & 0xFFFF);
    }
    return value;
}

void ZU_SetInfoKey(const uint8_t key[8])
{
    memcpy(g_infoKey, key, sizeof g_infoKey);
}

void ZU_GetInfoKey(uint8_t key[8])
{
    memcpy(key, g_infoKey, sizeof g_infoKey);
}

int ZU_InfoCrypt(uint8_t flags, int fd, uint8_t* buffer, uint32_t offset, int32_t length)
{
    if (flags & ZU_CRYPT_NEW_CONTEXT) {
        auto* keys = static_cast<uint8_t*>(malloc(16));
        if (!keys)
            return fail(0x430103, ENOMEM, "error:malloc(%d) E%06x\n", 16, -14);
        uint8_t* areas[2] = {keys, nullptr};
        ZU_ScrambleVector(1, nullptr, areas);
        if (flags & ZU_CRYPT_STORED_KEY) {
            memcpy(keys + 8, g_infoKey, 8);
        } else {
            uint16_t words[4];
            ZU_GenePseudoRand(words);
            memcpy(keys + 8, words, 8);
            memcpy(g_infoKey, keys + 8, 8);
        }
        g_direction = flags & ZU_CRYPT_STORED_KEY;
        DES_CBCInit(&g_context, keys + 8, keys, g_direction);
        free(keys);
    } else {
        DES_CBCRestart(&g_context);
    }
    auto* units = static_cast<uint8_t*>(malloc(2 * kUnit));
    if (!units)
        return fail(0x430203, ENOMEM, "error: malloc(%d) E%06x\n", 2 * kUnit, -14);
    uint8_t* in = units;
    uint8_t* out = units + kUnit;
    const off_t start = kRegion + static_cast<off_t>(offset);
    int rc = 0;
    if (fd > 0) {
        if (::lseek(fd, start, SEEK_SET) < 0) {
            rc = fail(0x430302, errno, "error:lseek(%d) E%06x\n", errno, -27);
        } else {
            for (int32_t done = 0; length > 0 && done < length && rc == 0;) {
                const int32_t n = length - done >= kUnit ? kUnit : length - done;
                if (readFull(fd, in, static_cast<size_t>(n)) != n) {
                    rc = fail(0x430402, errno, "error:read(%d) E%06x\n", errno, -27);
                    break;
                }
                if (DES_CBCUpdate(&g_context, out, in, static_cast<uint32_t>(n), g_direction) != 0) {
                    debug_print("error:DES_CBCUpdate - ZU_InfoCrypt\n");
                    // The writer goes on writing behind the region.
                    ::lseek(fd, start + length, SEEK_SET);
                    rc = -28;
                    break;
                }
                if (::lseek(fd, start + done, SEEK_SET) < 0) {
                    rc = fail(0x430502, errno, "error:lseek(%d) E%06x\n", errno, -27);
                    break;
                }
                if (!writeAll(fd, out, static_cast<size_t>(n))) {
                    rc = fail(0x430602, errno, "error:write(%d) E%06x\n", errno, -27);
                    break;
                }
                done += n;
            }
        }
    } else if (buffer) {
        uint8_t* region = buffer + start;
        for (int32_t done = 0; length > 0 && done < length;) {
            const int32_t n = length - done >= kUnit ? kUnit : length - done;
            memcpy(in, region + done, static_cast<size_t>(n));
            if (DES_CBCUpdate(&g_context, out, in, static_cast<uint32_t>(n), g_direction) != 0) {
                debug_print("error:DES_CBCUpdate - ZU_InfoCrypt\n");
                rc = -28;
                break;
            }
            memcpy(region + done, out, static_cast<size_t>(n));
            done += n;
        }
    }
    free(units);
    return rc;
}

int ZU_KeyCrypt(uint8_t flags, int fd, uint8_t* header, uint32_t offset)
{
    if (::lseek(fd, kRegion, SEEK_SET) < 0)
        return fail(0x440102, errno, "error:lseek(%d) E%06x\n", errno, -27);
    uint8_t first[8];
    if (readFull(fd, first, sizeof first) != static_cast<ssize_t>(sizeof first))
        return fail(0x440102, errno, "error:read(%d) E%06x\n", errno, -27);
    uint8_t kek[8], vector[8];
    uint8_t* areas[2] = {kek, vector};
    ZU_ScrambleVector(0, first, areas);
    DES_CBC_CTX local{};
    uint8_t result[8];
    const int direction = flags & ZU_CRYPT_STORED_KEY;
    DES_CBCInit(&local, kek, vector, direction);
    int rc = 0;
    if (DES_CBCUpdate(&local, result, g_infoKey, 8, direction) != 0) {
        debug_print("error:DES_CBCUpdate - ZU_KeyCrypt\n");
        rc = -1;
    }
    if (!(flags & ZU_CRYPT_STORED_KEY) && ::lseek(fd, kRegion + static_cast<off_t>(offset), SEEK_SET) < 0)
        return fail(0x440202, errno, "error:lseek(%d) E%06x\n", errno, -27);
    if (rc == 0 && header)
        memcpy(header + 72, result, 8);
    memset(kek, 0, sizeof kek);
    memset(vector, 0, sizeof vector);
    return rc;
}

} // extern "C"
