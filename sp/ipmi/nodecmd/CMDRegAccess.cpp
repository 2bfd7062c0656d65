// A node controller's registers, the interrupts to the node firmware, the
// console transmit ring, the checksum of node data and SBC RAM through the
// SBC RAM HAPs.

#include "devlayer/DevLayer.h"
#include "hceif/HceIf.h"
#include "ipmi/nodecmd/NodeCmd.h"
#include "kernel/sbcdrv/mbc_ioctl.h"
#include "sbcfd/SbcFd.h"

#include <stdio.h>
#include <string.h>

#include <new>
#include <vector>

using nodecmd::trace;

namespace {

constexpr unsigned long PANIC_REQUEST = 0xA0044;
constexpr unsigned long POFF_REQUEST = 0xA0084;
constexpr unsigned long TX_RING_INDEX = 0xD8000;
constexpr unsigned long TX_RING = 0xDA000;
constexpr unsigned TX_RING_SIZE = 0x2000;
constexpr unsigned TX_RING_PIECE = 256;
constexpr uint32_t CALL_TX_RING = 84;
constexpr uint32_t NODE_RAM_MAX = 0x1000000;
constexpr uint32_t BOBC_RAM_MAX = 0x10000000;
constexpr uint32_t READ_MIN_BUFFER = 0x10000;

int regAccess(int fd, unsigned long request, unsigned char node, unsigned long offset, unsigned char* buf,
              unsigned int size)
{
    mbc_reg_rw r{};
    r.cabinet = 0;
    r.address = static_cast<mbc_u32>((static_cast<unsigned long>(node) << 21) + offset);
    r.size = size;
    r.data = reinterpret_cast<decltype(r.data)>(buf);
    return sp_dev_ioctl(fd, request, &r);
}

// Sets bit 31 of an interrupt request register.
int raiseRequest(unsigned char node, unsigned long offset)
{
    uint32_t word = 0;
    auto* bytes = reinterpret_cast<unsigned char*>(&word);
    if (cmd_reg_read(global_sbcfd_io, node, offset, bytes, 4) != 0)
        return -1;
    word |= 0x80000000u;
    return cmd_reg_write(global_sbcfd_io, node, offset, bytes, 4) != 0 ? -1 : 0;
}

} // namespace

extern "C" int cmd_reg_read(int fd, unsigned char node, unsigned long offset, unsigned char* buf, unsigned int size)
{
    if (buf)
        memset(buf, 0, size);
    return regAccess(fd, MBC_IOCTL_SP_BOARD_R, node, offset, buf, size);
}

extern "C" int cmd_reg_write(int fd, unsigned char node, unsigned long offset, unsigned char* buf, unsigned int size)
{
    return regAccess(fd, MBC_IOCTL_SP_BOARD_W, node, offset, buf, size);
}

extern "C" int cmd_panic_interrupt(unsigned char node)
{
    if (node >= NODECMD_NODES)
        return -1;
    return raiseRequest(node, PANIC_REQUEST);
}

int CMDRegAccess::panicInterrupt()
{
    trace(node_, NODECMD_TL_DEBUG, 0x4D, node_);
    int rc = 0;
    if (cmd_panic_interrupt(node_) != 0) {
        CMDError().noticeHardError(node_, 76);
        trace(node_, NODECMD_TL_ERROR, 0x1000004D, node_, 12);
        rc = 12;
    }
    trace(node_, NODECMD_TL_DEBUG, 0xFF00004D, node_, static_cast<uint32_t>(rc));
    return rc;
}

int CMDRegAccess::poffInterrupt()
{
    if (node_ >= NODECMD_NODES)
        return -1;
    return raiseRequest(node_, POFF_REQUEST);
}

extern "C" int read_tx_log_buffer(unsigned char node, unsigned char* out)
{
    memset(out, 0, TX_RING_SIZE);
    unsigned char ring[TX_RING_SIZE] = {};
    nodecmd::beginCall(CALL_TX_RING);
    uint32_t index = 0;
    int rc = cmd_reg_read(global_sbcfd_io, node, TX_RING_INDEX, reinterpret_cast<unsigned char*>(&index), 2);
    if (rc != 0)
        return rc;
    for (unsigned at = 0; at < TX_RING_SIZE; at += TX_RING_PIECE) {
        rc = cmd_reg_read(global_sbcfd_io, node, TX_RING + at, ring + at, TX_RING_PIECE);
        if (rc != 0)
            return rc;
    }
    // The index is where the controller writes next: the oldest byte.
    if (index >= TX_RING_SIZE)
        return 0;
    memcpy(out, ring + index, TX_RING_SIZE - index);
    memcpy(out + (TX_RING_SIZE - index), ring, index);
    return 0;
}

int CMDRegAccess::readTxLogBuffer(splog_linkup_info* linkup, unsigned long long linkMask)
{
    trace(node_, NODECMD_TL_DEBUG, 0x16, node_);
    if (node_ == 255) {
        trace(node_, NODECMD_TL_ERROR, 0x2000008C, node_);
        cmdCoreDump(4, node_);
        return 12;
    }
    splog_type type = 0;
    if (linkMask == 0x0040000000000000ull)
        type = 0x1050000;
    else if (linkMask == 0x0080000000000000ull)
        type = 0x1030000;
    else if (linkMask == 0x0000800000000000ull)
        type = 0x3030000;
    if (type == 0) {
        trace(node_, NODECMD_TL_ERROR, 0x2000008C, static_cast<uint32_t>(linkMask));
        cmdCoreDump(4, node_);
        return 12;
    }
    std::vector<unsigned char> ring(TX_RING_SIZE);
    const int rc = read_tx_log_buffer(node_, ring.data());
    if (rc != 0) {
        CMDError().noticeHardError(node_, 76);
        trace(node_, NODECMD_TL_ERROR, 0x10000016, static_cast<uint32_t>(rc));
        return 12;
    }
    const int saved = zqpdklib_log_save_link_log(type, ring.data(), linkup, node_ + 1);
    if (saved != 0) {
        trace(node_, NODECMD_TL_ERROR, 0xB000008C, static_cast<uint32_t>(saved));
        cmdCoreDump(8, node_);
        return 12;
    }
    trace(node_, NODECMD_TL_DEBUG, 0xFF000016, 0);
    return 0;
}

int CMDRegAccess::TxBufCheckSum(unsigned int expected, const unsigned char* begin, const unsigned char* end)
{
    uint32_t sum = 0;
    // Whole words only; a trailing partial word counts with zero bytes
    // after it, so nothing past `end` is read.
    for (const unsigned char* p = begin; p && p < end; p += 4) {
        uint32_t w = 0;
        const size_t n = static_cast<size_t>(end - p) < 4 ? static_cast<size_t>(end - p) : 4;
        for (size_t i = 0; i < n; ++i)
            w |= static_cast<uint32_t>(p[i]) << (8 * i);
        sum += w;
    }
    sum += 0xAAAAAAAAu;
    trace(node_, NODECMD_TL_INFO, 0x41000024, expected, sum);
    return sum == expected ? 0 : 16;
}

int CMDRegAccess::accessSBCRAM(int node, const char* mode, unsigned int address, unsigned int size,
                               unsigned int* data)
{
    if (node < 0 || node > 16 || !mode || !data)
        return 9;
    const bool write = strcmp(mode, "WRITE") == 0;
    if (!write && strcmp(mode, "READ") != 0)
        return 9;
    if (size > (node == 16 ? BOBC_RAM_MAX : NODE_RAM_MAX))
        return 9;
    const uint32_t raised = (size + 3u) & ~3u;
    trace(node_, NODECMD_TL_INFO, 0x4100002A, address, raised);

    char path[32];
    const char* hap = "SBC_BOBC_SBCRAM";
    if (node == 16) {
        snprintf(path, sizeof path, "/SYSTEM#0/BOBC#0");
    } else {
        snprintf(path, sizeof path, "/SYSTEM#0/NODE#%d", node);
        hap = "SBC_NODE_SBCRAM";
    }
    uint32_t input[2] = {address, raised};
    int rc = 0;
    if (write) {
        if (raised == size) {
            rc = zqlib_hce_exechap(path, hap, mode, input, data);
        } else {
            // The HAP moves whole words: a size that is not one is written
            // from a copy padded with zeros, never from past the caller's
            // buffer.
            std::vector<uint32_t> padded;
            try {
                padded.assign(raised / 4, 0);
            } catch (const std::bad_alloc&) {
                return -1;
            }
            memcpy(padded.data(), data, size);
            rc = zqlib_hce_exechap(path, hap, mode, input, padded.data());
        }
    } else {
        std::vector<uint32_t> buffer;
        try {
            buffer.assign((raised < READ_MIN_BUFFER ? READ_MIN_BUFFER : raised) / 4, 0);
        } catch (const std::bad_alloc&) {
            return -1;
        }
        rc = zqlib_hce_exechap(path, hap, mode, input, buffer.data());
        if (rc == 0)
            memcpy(data, buffer.data(), size);
    }
    if (rc == 0)
        return 0;
    // Any failure of the engine is a failure of the access: a read that
    // failed hands back nothing.
    return rc == -2 ? 3 : 12;
}
