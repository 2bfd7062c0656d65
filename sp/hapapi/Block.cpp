// I2C blocks: queued I2C accesses and waits of one channel run as one
// transfer of the board controller's I2C block engine.

#include "hapapi/HAPAPIImpl.h"

#include "devlayer/DevLayer.h"
#include "hapapi/Internal.h"
#include "kernel/sbcdrv/mbc_ioctl.h"
#include "objtree/Component.h"

#include <cerrno>
#include <cstring>

namespace sp::hce::hapapi {

using namespace detail;

namespace {
constexpr uint32_t kBlkTimeoutMs = 60000;
// One byte short of 0x4000: a list filled to this limit still has room for the 0xFF byte added
// just before the transfer.
constexpr unsigned kListLimit = 0x3FFF;   // room kept for the end marker

// Builds a word from big-endian bytes and puts zeros in place of those beyond avail, so the last
// partial word of a buffer can be logged without reading past its end. Bytes 12 34 with avail 2
// give 0x12340000.
uint32_t beWord(const unsigned char* p, size_t avail)
{
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i)
        v = (v << 8) | (i < avail ? p[i] : 0);
    return v;
}
} // namespace

// The range is checked first, so the lookup never sees a channel outside the table.
bool HAPAPIImpl::blockOpen(int ch)
{
    return ch >= 0 && ch < kChannels && lhapi_blkaccess_info.open(ch);
}

// Empties the queue but leaves its open flag alone. That lets a block that is flushed because it
// is full stay open and go on collecting accesses.
void HAPAPIImpl::lhapi_blkaccess_init(int ch)
{
    if (ch < 0 || ch >= kChannels)
        return;
    BlkQueue& q = lhapi_blkaccess_info[ch];
    q.count = 0;
    q.listLen = 0;
    q.readLen = 0;
    q.lastHeader = 0xFFFF;
}

// Only marks the channel's queue as open; nothing reaches the hardware until hapi_i2c_block_end,
// or until the queue runs full.
int HAPAPIImpl::hapi_i2c_block_start(HCEInfo* info, const char* file, int line)
{
    countApi(I2C_BLOCK_START);
    lhapi_pa_current_single_i2c_wr_cont = 0;
    int ch = get_sbc_ch_value(info);
    if (info)
        info->setAPIRtnValue(0);
    std::string w = where(file, line);
    // With this debug bit set no block is opened. hapi_i2c_block_end tests the same bit before it
    // looks for an open block, so the pair still succeeds.
    if (debugWord2() & 0x1000) {
        lg().info(ch, 0x7000, w.c_str());
        return 0;
    }
    if (ch < 0 || ch >= 24) {
        lg().error(ch, 0x7001, w.c_str());
        return lhapi_set_error_arg_unit_cei(info, treeRoot(), chByte(ch));
    }
    if (lhapi_check_locked(info, ch, treeRoot(), true) != 0)
        return -1;
    BlkQueue& q = lhapi_blkaccess_info[ch];
    // Blocks do not nest. A second start is refused, and the block already open keeps its queued
    // accesses.
    if (q.open) {
        lg().error(ch, 0x7002, w.c_str());
        return lhapi_set_error_pgcond_cei(info, treeRoot(), chByte(ch));
    }
    q.open = 1;
    return 0;
}

// Runs what has been queued as one transfer and returns its result, so an error of a queued access
// surfaces here and not where it was queued.
int HAPAPIImpl::hapi_i2c_block_end(HCEInfo* info, const char* file, int line)
{
    countApi(I2C_BLOCK_END);
    if (info)
        info->setAPIRtnValue(0);
    if (debugWord2() & 0x1000)
        return 0;
    int ch = get_sbc_ch_value(info);
    std::string w = where(file, line);
    // A HAP without a channel has no block to close.
    if (ch < 0 || ch >= kChannels || !lhapi_blkaccess_info.open(ch)) {
        lg().error(ch, 0x8000, w.c_str());
        return lhapi_set_error_pgcond_cei(info, treeRoot(), chByte(ch));
    }
    BlkQueue& q = lhapi_blkaccess_info[ch];
    // An empty block is refused before the open flag is touched, so the channel still counts as
    // open after this error.
    if (q.count == 0) {
        lg().error(ch, 0x8001, w.c_str());
        return lhapi_set_error_pgcond_cei(info, treeRoot(), chByte(ch));
    }
    // Cleared before the transfer, so the block is closed even when the transfer fails.
    q.open = 0;
    return lhapi_exec_blkaccess_hwtrans(info, ch);
}

// Returns 0 when the access is queued, -1 on an error, and 1 when the queue had to be run first
// and requeue is false; in that last case the access was not queued and the caller has to deal
// with it. dest must stay valid until the transfer, since read data is copied there only then.
int HAPAPIImpl::lhapi_set_blkaccess_cmd(HCEInfo* info, int ch, Component* unit, unsigned char cmdLen,
                                        unsigned short readLen, unsigned char* cmd, unsigned char* dest,
                                        unsigned char swap, bool requeue)
{
    if (ch < 0 || ch >= kChannels)
        return lhapi_set_error_arg_unit_cei(info, unit, chByte(ch));
    BlkQueue& q = lhapi_blkaccess_info[ch];
    // Any of three limits forces the queue out: list bytes, read bytes or number of entries. With
    // 0x3FF0 bytes listed, a command of 15 bytes still fits exactly, while one of 16 makes 0x4000
    // and triggers the transfer first.
    if (q.listLen + cmdLen > kListLimit || q.readLen + readLen > kBlkRead || q.count >= kBlkEntries) {
        ++lhapi_pa[9];
        lg().info(ch, 0x1a000, static_cast<unsigned long>(q.listLen + cmdLen), static_cast<unsigned long>(kListLimit),
                  0ul, 0ul);
        lg().info(ch, 0x1a001, static_cast<unsigned long>(q.readLen + readLen), static_cast<unsigned long>(kBlkRead),
                  0ul, 0ul);
        int rc = lhapi_exec_blkaccess_hwtrans(info, ch);
        if (rc < 0) {
            // The queued accesses failed: the caller learns it now (the error
            // is recorded), and the access that asked for room is not queued.
            lg().error(ch, 0x1a004, static_cast<unsigned long>(rc), 0ul, 0ul, 0ul);
            return -1;
        }
        if (!requeue) {
            lg().info(ch, 0x1a002, 0ul, 0ul, 0ul, 0ul);
            return 1;
        }
        lg().info(ch, 0x1a003, 0ul, 0ul, 0ul, 0ul);
    }
    // The entry is the record needed later to hand out read data and to name the failing access;
    // the command bytes themselves go into the shared list. Entries and list must grow in the same
    // order, since the error path uses the command number as an index into the entries.
    BlkEntry& e = q.entries[q.count];
    e.unit = unit;
    e.dest = dest;
    e.swap = swap;
    e.readLen = readLen;
    e.firstWord = msbWord(cmd, cmdLen);
    // Keeps the header value current at queuing time, which is 0xFFFF after the queue has been
    // emptied.
    e.tag = q.lastHeader;
    memcpy(q.list + q.listLen, cmd, cmdLen);
    q.listLen = static_cast<uint16_t>(q.listLen + cmdLen);
    q.readLen = static_cast<uint16_t>(q.readLen + readLen);
    ++q.count;
    return 0;
}

// Ends the list, runs it, gives each access its share of the read data and empties the queue. It
// serves both the end of a block and a full queue, so it must not change the open flag.
int HAPAPIImpl::lhapi_exec_blkaccess_hwtrans(HCEInfo* info, int ch)
{
    BlkQueue& q = lhapi_blkaccess_info[ch];
    q.list[q.listLen] = 0xFF;
    q.listLen = static_cast<uint16_t>(q.listLen + 1);
    // The end marker gets an entry too, without being counted. A command number equal to q.count
    // therefore still finds a valid entry, with the tree root as its unit.
    q.entries[q.count] = BlkEntry{treeRoot(), nullptr, 0, 0, 0xFF000000u, q.lastHeader};
    ++lhapi_pa[10];
    lg().info(ch, 0x1b000, q.count, q.listLen, 0ul, 0ul);
    // Logs the list in rows of 32 bytes. For 34 bytes the second row has its first two bytes
    // filled and the rest zero.
    for (unsigned off = 0; off < q.listLen; off += 32) {
        unsigned long w[8];
        for (int k = 0; k < 8; ++k)
            w[k] = beWord(q.list + off + 4 * k, off + 4u * k < q.listLen ? q.listLen - off - 4u * k : 0);
        lg().info(ch, 0x1b001, w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]);
    }
    // A transfer that fails writes none or part of the read area: what it
    // leaves must read as zeros, never as the data of an earlier block.
    memset(q.readArea, 0, q.readLen);
    int rc = lhapi_sbc_io_blkaccess(info, ch, q.listLen, q.readLen, q.list, q.readArea);
    // Read data lies back to back in queue order, so the position advances by each entry's length,
    // even if it has no destination. This runs after a failed transfer as well, which is why the
    // area was zeroed.
    unsigned pos = 0;
    for (unsigned i = 0; i < q.count; ++i) {
        BlkEntry& e = q.entries[i];
        if (e.readLen == 0)
            continue;
        if (e.dest)
            memcpy(e.dest, q.readArea + pos, e.readLen);
        lhapi_readswap(ch, e.dest, e.readLen, e.swap);
        pos += e.readLen;
    }
    lg().info(ch, 0x1b003, static_cast<unsigned long>(rc), q.readLen, 0ul, 0ul);
    // Rounded up, so 33 bytes make two rows; the log stops after four rows, 128 bytes.
    unsigned lines = (q.readLen + 31u) / 32u;
    for (unsigned l = 0; l < lines && l < 4; ++l) {
        unsigned long w[8];
        for (int k = 0; k < 8; ++k) {
            unsigned off = l * 32 + 4u * k;
            w[k] = beWord(q.readArea + off, off < q.readLen ? q.readLen - off : 0);
        }
        lg().info(ch, 0x1b004, w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]);
    }
    // Done on success and failure alike: a failed list is not kept for another try.
    lhapi_blkaccess_init(ch);
    return rc;
}

// Hands one list to the driver and, on failure, works out which unit to blame. The list may be a
// channel's queue or a buffer of the caller's own; only for the queue are there entries to look
// the failing command up in.
int HAPAPIImpl::lhapi_sbc_io_blkaccess(HCEInfo* info, int ch, unsigned short listLen, unsigned short readLen,
                                       unsigned char* list, unsigned char* readArea)
{
    if (ch < 0 || ch >= 24)
        return lhapi_set_error_arg_unit_cei(info, treeRoot(), chByte(ch));
    mbc_i2cblk_req req{};
    req.pid = processId();
    req.tid = gettidNow();
    req.target.arg.fmt = 7;
    // The target is a bit mask with one bit per channel: channel 5 gives 0x20.
    req.target.arg.target = 1u << ch;
    req.cmdlist = list;
    req.cmdlist_size = listLen;
    req.rdbuff = readArea;
    req.rdbuff_size = readLen;
    req.timeout = kBlkTimeoutMs;
    int rc = sp_dev_ioctl(sbcIoFd(), MBC_IOCTL_I2CBLK_ACCESS, &req);
    if (rc >= 0)
        return rc;
    // Saved at once because the logging and ioctl calls that follow can change errno; it is put
    // back before each error is recorded.
    int err = errno;
    lg().error(ch, 0x1f003, static_cast<unsigned long>(rc), static_cast<unsigned long>(err), 0ul, 0ul);
    const BlkQueue* qp = lhapi_blkaccess_info.find(ch);
    // Comparing the pointer tells the queue's own list from a caller's, whose command numbers have
    // nothing to do with the entries.
    bool queued = qp != nullptr && list == qp->list;
    // Other errors come without details of a failing command, so the first queued access stands in
    // for the block, or the tree root if there is none.
    if (err != EIO) {
        Component* u = (queued && qp->count > 0) ? qp->entries[0].unit : treeRoot();
        lhapi_traceUnit(ch, u);
        errno = err;
        return lhapi_set_error_hw_access_ue_sbcioblk_noeio_or_cmdnoerr(info, u, chByte(ch), listLen, list, readLen,
                                                                       readArea);
    }
    unsigned char e[sizeof(mbc_error_info)];
    // The result of the ioctl below is ignored, and this fill covers for it: if nothing is
    // written, the command number reads 0xFFFF and takes the "no command known" path.
    memset(e, 0xff, sizeof e);
    e[0] = static_cast<unsigned char>(ch);
    (void)sp_dev_ioctl(sbcIoFd(), MBC_IOCTL_READ_ERROR, e);
    // Copied bytewise because e has no alignment guarantee. These fields are in host byte order,
    // whereas the two words at 192 and 196 are read as big-endian.
    auto u16 = [&](size_t off) {
        uint16_t v;
        memcpy(&v, e + off, 2);
        return v;
    };
    uint32_t blockStatus;
    memcpy(&blockStatus, e + 180, 4);
    uint16_t cmdNo = u16(184), f186 = u16(186), f188 = u16(188), f190 = u16(190), f200 = u16(200);
    uint32_t lw1 = beWord(e + 192, 4), lw2 = beWord(e + 196, 4);
    unsigned long long words = (static_cast<unsigned long long>(lw1) << 32) | lw2;
    lg().info(ch, 0x1f004, e[0], 0ul, 0ul, 0ul);
    lg().info(ch, 0x1f005, cmdNo, 0ul, 0ul, 0ul);
    lg().info(ch, 0x1f006, e[10], 0ul, 0ul, 0ul);
    lg().info(ch, 0x1f007, e[7], 0ul, 0ul, 0ul);
    lg().info(ch, 0x1f008, blockStatus, 0ul, 0ul, 0ul);
    lg().info(ch, 0x1f009, f190, 0ul, 0ul, 0ul);
    lg().info(ch, 0x1f00a, (f190 >> 7) & 1u, 0ul, 0ul, 0ul);
    lg().info(ch, 0x1f00b, (f190 >> 1) & 1u, 0ul, 0ul, 0ul);
    lg().info(ch, 0x1f00c, f190 & 1u, 0ul, 0ul, 0ul);
    lg().info(ch, 0x1f00d, f200, 0ul, 0ul, 0ul);
    lg().info(ch, 0x1f00e, f186, 0ul, 0ul, 0ul);
    lg().info(ch, 0x1f00f, f188, 0ul, 0ul, 0ul);
    lg().info(ch, 0x1f010, lw1, lw2, 0ul, 0ul);
    Component* ctl = lhapi_controllerOf(ch);
    // The number is checked before it is used as an index. Equal to the count is allowed, as that
    // is the end marker's entry; anything not traceable to a queued command is charged to the
    // controller.
    if (cmdNo >= 0x2000 || !queued || cmdNo > qp->count) {
        lg().info(ch, 0x1f011, 0ul, 0ul, 0ul, 0ul);
        lhapi_traceUnit(ch, ctl);
        errno = err;
        return lhapi_set_error_hw_access_ue_sbcioblk_noeio_or_cmdnoerr(info, ctl, chByte(ch), listLen, list, readLen,
                                                                       readArea);
    }
    const BlkQueue& q = *qp;
    const BlkEntry& fe = q.entries[cmdNo];
    Component* blamed;
    // The addressed unit is blamed only if bit 0 of e[10] is clear and bit 0 of f190 is set; every
    // other combination points to the controller.
    if (!(e[10] & 1) && (f190 & 1)) {
        lg().info(ch, 0x1f012, 0ul, 0ul, 0ul, 0ul);
        blamed = fe.unit;
    } else {
        lg().info(ch, 0x1f013, 0ul, 0ul, 0ul, 0ul);
        blamed = ctl;
    }
    lhapi_traceUnit(ch, blamed);
    errno = err;
    int r = lhapi_set_error_hw_access_ue_sbcioblk(info, blamed, chByte(ch), cmdNo, fe.firstWord, listLen, list,
                                                  readLen, readArea, fe.tag, static_cast<unsigned char>(f200), e[10],
                                                  e[7], blockStatus, f190, f200, f186, f188, words);
    lg().info(ch, 0x1f014, q.count, listLen, readLen, 0ul);
    if (q.count > 1) {
        // Lists the commands up to and including the failing one, which gets its own message
        // number. A block of one command is skipped, since the error record already describes it.
        for (unsigned i = 0; i <= q.count && i <= cmdNo; ++i) {
            lg().info(ch, i == cmdNo ? 0x1f01a : 0x1f015, i, q.entries[i].firstWord, q.entries[i].readLen, 0ul);
        }
    }
    return r;
}

int HAPAPIImpl::hapi_sbc_io_blkaccess(HCEInfo* info, const char*, int, unsigned short listLen,
                                      unsigned short readLen, unsigned char* list, unsigned char* readArea)
{
    int ch = get_sbc_ch_value(info);
    if (info)
        info->setAPIRtnValue(0);
    if (lhapi_check_locked(info, ch, treeRoot(), true) != 0)
        return -1;
    // A missing read buffer is accepted only if nothing is to be read.
    if (list == nullptr || (readLen > 0 && readArea == nullptr))
        return lhapi_set_error_arg_data_cei(info, treeRoot(), chByte(ch));
    return lhapi_sbc_io_blkaccess(info, ch, listLen, readLen, list, readArea);
}

int HAPAPIImpl::lhapi_set_error_hw_access_ue_sbcioblk(HCEInfo* info, Component* unit, unsigned char ch,
                                                      unsigned short cmdNo, unsigned int cmdWord,
                                                      unsigned int listLen, unsigned char* list,
                                                      unsigned int readLen, unsigned char* readArea,
                                                      unsigned short tag, unsigned char direction,
                                                      unsigned char timeout, unsigned char status,
                                                      unsigned int blockStatus, unsigned short s1, unsigned short s2,
                                                      unsigned short s3, unsigned short s4, unsigned long long words)
{
    // The logging and history calls may overwrite errno, so it is restored just before the error
    // is recorded.
    int savedErrno = errno;
    uint32_t lw = msbWord(list, listLen), rw = msbWord(readArea, readLen);
    lg().info(ch, 0x31000, lw, rw, tag, 0ul);
    lhapi_i2chistory_dump_rls_ifautortnmode(info, ch);
    errno = savedErrno;
    return lhapi_set_error_all(info, unit, HAPI_HW_ACCESS_UE, ch, 2, cmdNo, cmdWord, listLen, lw, readLen, rw, tag,
                               direction, timeout, status, blockStatus, s1, s2, s3, s4, words);
}

int HAPAPIImpl::lhapi_set_error_hw_access_ue_sbcioblk_noeio_or_cmdnoerr(HCEInfo* info, Component* unit,
                                                                        unsigned char ch, unsigned int listLen,
                                                                        unsigned char* list, unsigned int readLen,
                                                                        unsigned char* readArea)
{
    int savedErrno = errno;
    uint32_t lw = msbWord(list, listLen), rw = msbWord(readArea, readLen);
    lg().info(ch, 0x31000, lw, rw, 0xffffu, 0ul);
    lhapi_i2chistory_dump_rls_ifautortnmode(info, ch);
    errno = savedErrno;
    // All-ones values fill each field that depends on a known failing command, so both kinds of
    // error have the same layout.
    return lhapi_set_error_all(info, unit, HAPI_HW_ACCESS_UE, ch, 2, 0xffff, ~0u, listLen, lw, readLen, rw, 0xffff,
                               0xff, 0xff, 0xff, ~0u, 0xffff, 0xffff, 0xffff, 0xffff, ~0ull);
}

} // namespace sp::hce::hapapi
