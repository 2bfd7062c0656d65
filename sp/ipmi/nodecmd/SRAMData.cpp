// The boot data blocks of a node: layout records, boot parameters, the
// pseudo non-volatile area (the hardware description is in HWDData.cpp).

#include "ipmi/nodecmd/SRAMData.h"

#include "ipmi/nodecmd/NodeCmd.h"
#include "ipmi/nodecmd/NodeTree.h"
#include "modelsysobj/ModelTypes.h"
#include "platform/RootPath.h"
#include "prochelp/SystemRecords.h"

#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

using nodecmd::trace;
using sp::sysobj::Component;

// Builds the fixed-size boot data blocks of a node; a block's makeData returns 0 once its content
// is in place. The two layout records come from constant area tables through layout(), the boot
// script and the pseudo non-volatile area from files through readLimited(), and the other two
// parameter blocks from component properties. Numbers are stored byte by byte, lowest first, so
// the result does not depend on the host's byte order. Blocks start zeroed, so makeData writes
// only the bytes it uses, and the two file readers zero the block again after a failed read.
template <size_t N> void SRAMBlock<N>::put16(size_t off, uint16_t v)
{
    block_[off] = static_cast<uint8_t>(v);
    block_[off + 1] = static_cast<uint8_t>(v >> 8);
}
// 0x12345678 is stored as 78 56 34 12. The caller keeps off + 3 below N, since operator[] of
// std::array does not check the index.
template <size_t N> void SRAMBlock<N>::put32(size_t off, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        block_[off + i] = static_cast<uint8_t>(v >> (8 * i));
}
template <size_t N> void SRAMBlock<N>::put64(size_t off, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        block_[off + i] = static_cast<uint8_t>(v >> (8 * i));
}
// The put functions are defined in this source file, so other files can link to them only for the
// sizes instantiated here; a block of a new size needs its own line.
template class SRAMBlock<0x400>;
template class SRAMBlock<0x800>;
template class SRAMBlock<0x4000>;
template class SRAMBlock<0x30000>;

namespace {

struct Area {
    uint32_t offset, size;
};

// K is taken from the table, so the record grows with it: ten areas end at 0x10 + 10 * 8 = 0x60. p
// must be the start of the block; the caller passes it because block_ is protected.
template <size_t N, size_t K>
void layout(SRAMBlock<N>& b, unsigned char* p, const Area (&areas)[K])
{
    (void)b;
    p[0] = 2; // layout version
    // Entry 1 of the secure table, {0x4400, 0x800}, puts 00 44 00 00 at 0x18 and 00 08 00 00 at
    // 0x1C.
    for (size_t i = 0; i < K; ++i) {
        for (int j = 0; j < 4; ++j) {
            p[0x10 + 8 * i + j] = static_cast<uint8_t>(areas[i].offset >> (8 * j));
            p[0x14 + 8 * i + j] = static_cast<uint8_t>(areas[i].size >> (8 * j));
        }
    }
}

// Reads a whole regular file of at most `limit` bytes into `out`; the
// trace identifiers of the failures are base | 0x10000000 .. 0x40000000.
int readLimited(const std::string& systemPath, unsigned char* out, size_t limit, unsigned node, uint32_t fn)
{
    const std::string path = sp::platform::rootPath(systemPath);
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        trace(node, NODECMD_TL_INFO, 0x10000000u | fn, node);
        return -4;
    }
    // A file of exactly limit bytes passes. A shorter one leaves the rest of out untouched, which
    // is zero in a fresh block.
    if (static_cast<uint64_t>(st.st_size) > limit) {
        trace(node, NODECMD_TL_ERROR, 0x20000000u | fn, node, static_cast<uint32_t>(st.st_size));
        return -4;
    }
    // O_NONBLOCK keeps the open from waiting if the path names a FIFO; the fstat check then turns
    // it down.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        trace(node, NODECMD_TL_ERROR, 0x30000000u | fn, node, static_cast<uint32_t>(errno));
        return -4;
    }
    // The file as opened, not as named: it must still be a regular file
    // that fits.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) > limit) {
        close(fd);
        trace(node, NODECMD_TL_ERROR, 0x20000000u | fn, node, static_cast<uint32_t>(st.st_size));
        return -4;
    }
    size_t got = 0;
    const size_t want = static_cast<size_t>(st.st_size);
    // read may deliver less than asked, so the loop goes on until want bytes are in. A return of 0
    // means the file shrank after fstat, and it ends as a failure below.
    while (got < want) {
        const ssize_t n = read(fd, out + got, want - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    close(fd);
    if (got < want) {
        trace(node, NODECMD_TL_ERROR, 0x40000000u | fn, node, static_cast<uint32_t>(want), static_cast<uint32_t>(got));
        return -4;
    }
    return 0;
}

} // namespace

namespace nodecmd {

// 0x80 gives bootscr128.txt and 5 gives bootscr05.txt; 0xFF leaves the choice to the node type, 16
// giving bootscr00.txt and others bootscr01.txt.
std::string bootScriptPath(uint8_t no, uint8_t nodeType)
{
    char name[64];
    if (no == 0x80 || no == 0x81 || no == 0x82)
        snprintf(name, sizeof name, "/conf/sp/bootscr/bootscr%u.txt", no);
    else if (no == 0xFF)
        snprintf(name, sizeof name, "/conf/sp/bootscr/bootscr%02u.txt", nodeType == 16 ? 0u : 1u);
    else
        snprintf(name, sizeof name, "/conf/sp/bootscr/bootscr%02u.txt", no);
    return name;
}

std::string pnvPath(int node)
{
    char name[64];
    snprintf(name, sizeof name, "/conf/sp/pnvdata/pnvdata%02d.txt", node);
    return name;
}

} // namespace nodecmd

int SecureBufLayoutData::makeData()
{
    trace(node_, NODECMD_TL_INFO, 0x73, node_, nodecmd::threadId());
    // An area's position in the table is its slot in the record, and the offsets are not in rising
    // order, so sorting would move entries. Neighbours abut, as in 0x5800 + 0x4000 = 0x9800: a
    // larger size means moving what follows.
    static const Area areas[] = {{0x400, 0x4000},      {0x4400, 0x800},    {0x4C00, 0x400},     {0x5000, 0x400},
                                 {0x5400, 0x400},      {0x9800, 0x6800},   {0x6F0000, 0x100000}, {0x30000, 0x80000},
                                 {0xB0000, 0x640000}, {0x5800, 0x4000}};
    layout(*this, block_.data(), areas);
    trace(node_, NODECMD_TL_INFO, 0xFF000073, node_, nodecmd::threadId());
    return 0;
}

int NonSecureBufLayoutData::makeData()
{
    trace(node_, NODECMD_TL_INFO, 0x87, node_, nodecmd::threadId());
    static const Area areas[] = {
        {0x3400, 0x2000}, {0x4F0000, 0x300000}, {0x30000, 0x30000}, {0x60000, 0x490000}, {0x1400, 0x2000}};
    layout(*this, block_.data(), areas);
    trace(node_, NODECMD_TL_INFO, 0xFF000087, node_, nodecmd::threadId());
    return 0;
}

int OSBootParamData::makeData()
{
    trace(node_, NODECMD_TL_INFO, 0x81, node_, nodecmd::threadId());
    current_node_info_t info;
    const int rc = nodecmd::readNodeInfo(static_cast<unsigned>(node_), info);
    if (rc != 0)
        return rc;
    const std::string path = nodecmd::bootScriptPath(info.bootScriptNo, info.type);
    trace(node_, NODECMD_TL_INFO, 0x1000081, node_, info.bootScriptNo);
    // A read that fails midway may already have copied part of the script, hence the clearing.
    if (readLimited(path, block_.data(), block_.size(), static_cast<unsigned>(node_), 0x81) != 0) {
        block_.fill(0);
        return -4;
    }
    trace(node_, NODECMD_TL_INFO, 0xFF000081, node_);
    return 0;
}

int ASTBootParamData::makeData()
{
    trace(node_, NODECMD_TL_INFO, 0x83, node_, nodecmd::threadId());
    current_node_info_t info;
    const int rc = nodecmd::readNodeInfo(static_cast<unsigned>(node_), info);
    if (rc != 0)
        return rc;
    // Byte 0 tells the reader which fields count: 1 for the name at 0x100, 2 for the 64-bit values
    // at 0x08 and 0x10. With another boot mode the block stays zero and the call still succeeds.
    if (info.bootMode == 0x20) {
        put8(0, 1);
        // At most 256 characters; a name filling the field has no NUL.
        memcpy(block_.data() + 0x100, info.veskarFileName, strnlen(info.veskarFileName, 256));
    } else if (info.bootMode == 0x40) {
        put8(0, 2);
        put64(0x08, 0);
        put64(0x10, info.veskarFileSize);
    }
    trace(node_, NODECMD_TL_INFO, 0xFF000083, node_);
    return 0;
}

int CPUFWParamData::makeData()
{
    trace(node_, NODECMD_TL_INFO, 0x83, node_, nodecmd::threadId());
    setup_system_info_t setup;
    if (!nodecmd::readProperty(Component::getRoot(), PROP_SETUP_INFO, &setup, sizeof setup,
                               static_cast<unsigned>(node_)))
        return -4;
    // The length must stay equal to what getParamDataSize() reports.
    memcpy(block_.data(), &setup.debug_flag[48], 0x40);
    trace(node_, NODECMD_TL_INFO, 0xFF000083, node_);
    return 0;
}

int PseudoNVAreaData::makeData()
{
    trace(node_, NODECMD_TL_INFO, 0x89, node_, nodecmd::threadId());
    if (readLimited(nodecmd::pnvPath(node_), block_.data(), block_.size(), static_cast<unsigned>(node_), 0x89) != 0) {
        block_.fill(0);
        return -4;
    }
    trace(node_, NODECMD_TL_INFO, 0xFF000089, node_);
    return 0;
}
