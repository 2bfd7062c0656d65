/*
 * Simulates the chassis hardware behind the driver's register accesses. An access by physical
 * address goes to a register hook, the FPGA block or one of the per-channel controllers, and a DMA
 * command or I2C list started that way puts its end on a timeline through after(). The timeline
 * thread, or a task sleeping for the completion, later runs that event, which sets status bits,
 * and evaluateIrq() turns newly risen bits into one interrupt. mutex_ guards the model and
 * tlMutex_ the timeline; after() takes tlMutex_ while its caller may hold mutex_, so tlMutex_ is
 * released before an event takes mutex_. Generation counters make events of a cancelled operation
 * do nothing.
 */
#include "model/Chassis.h"

#include "devlayer/DevLayer.h"
#include "model/Extension.h"
#include "platform/Clock.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <sstream>

namespace sp::sim {
namespace {

// Bytes that pass through the DMA data window before status register 0x30 reports a block again
// (0x01 for a read, 0x02 for a write).
constexpr uint32_t kBlock = 2048;

namespace clk = sp::platform::clock;

// Time a DMA transfer or I/O command of n bytes takes (system ms).
uint64_t dmaMs(size_t n) { return 1 + n / 8192; }
// Time n bytes take on an I2C bus at 400 kHz (system ms).
uint64_t i2cMs(size_t n) { return 1 + n / 40; }

// SBC RAM read/write (command 0x70000000, address word = RAM address).
class SbcRamCommand : public IoCommand {
public:
    uint16_t read(BoardController& bc, uint32_t, uint32_t addr, uint8_t* out, size_t n) override
    {
        // The sum is taken in 64 bits, so address 0xFFFFFFFC with 8 bytes gives 0x100000004 and
        // not a wrapped 4. The nonzero result becomes the abend status in register 0x38.
        if (static_cast<uint64_t>(addr) + n > kSbcRamSize) {
            return 0x0004;
        }
        bc.ramRead(addr, out, n);
        return 0;
    }
    uint16_t write(BoardController& bc, uint32_t, uint32_t addr, const uint8_t* in, size_t n) override
    {
        if (static_cast<uint64_t>(addr) + n > kSbcRamSize) {
            return 0x0004;
        }
        bc.ramWrite(addr, in, n);
        return 0;
    }
};

// Cancel of a failed operation: moves no data and always ends normally.
class CancelCommand : public IoCommand {
public:
    // Length 0 keeps a cancel out of the WriteIn state even when the write bit is set; it would
    // otherwise wait for data words that do not come.
    uint32_t dataLength(uint32_t, uint32_t, uint32_t, bool) override { return 0; }
    uint16_t read(BoardController&, uint32_t, uint32_t, uint8_t*, size_t) override { return 0; }
    uint16_t write(BoardController&, uint32_t, uint32_t, const uint8_t*, size_t) override { return 0; }
};

// Rounds up to whole words, since the data window moves 4 bytes at a time: 5 becomes 8, 8 stays 8.
uint32_t round4(uint32_t n) { return (n + 3) & ~3u; }

} // namespace

// The length field of the control word has 20 bits and cannot hold 0x100000, so a zero there
// stands for that full megabyte. Commands with a length of their own override this.
uint32_t IoCommand::dataLength(uint32_t, uint32_t, uint32_t ctrlLen, bool)
{
    return ctrlLen == 0 ? 0x100000u : ctrlLen;
}

// ---- board controller ---------------------------------------------------

BoardController::BoardController(Chassis& c, int ch) : chassis_(c), ch_(ch) {}

// The slice pages are held by raw pointers that plainWrite() allocates on first use, so they are
// freed here; entries still null are harmless to delete.
BoardController::~BoardController()
{
    for (RegPage* page : slicePages_) {
        delete page;
    }
}

// The RAM is kept as sparse 64 KiB pages, and a page that was not written reads as zeros without
// being created. The range is not checked here; SbcRamCommand does that before it calls.
void BoardController::ramRead(uint32_t addr, uint8_t* out, size_t n) const
{
    for (size_t i = 0; i < n;) {
        uint32_t a = addr + static_cast<uint32_t>(i);
        uint32_t page = a >> 16, off = a & 0xFFFF;
        // Stops at the page end: for address 0x1FFF0 and 0x20 bytes the first round copies 0x10
        // bytes from page 1, the second 0x10 from page 2.
        size_t k = std::min<size_t>(n - i, 0x10000 - off);
        auto it = ram_.find(page);
        if (it == ram_.end()) {
            memset(out + i, 0, k);
        } else {
            memcpy(out + i, it->second.data() + off, k);
        }
        i += k;
    }
}

void BoardController::ramWrite(uint32_t addr, const uint8_t* in, size_t n)
{
    for (size_t i = 0; i < n;) {
        uint32_t a = addr + static_cast<uint32_t>(i);
        uint32_t page = a >> 16, off = a & 0xFFFF;
        size_t k = std::min<size_t>(n - i, 0x10000 - off);
        auto& p = ram_[page];
        // The lookup above inserts an empty vector for a new page. It gets its full zeroed size
        // before the copy, so the rest of the page reads as zeros and ramRead() can index all of
        // it.
        if (p.empty()) {
            p.assign(0x10000, 0);
        }
        memcpy(p.data() + off, in + i, k);
        i += k;
    }
}

// Finds the storage of a register page: the first kSlicePages sit in a fixed pointer table for a
// quick lookup, higher ones in a vector that grows on demand. Null means nothing was written
// there, and callers must read that as zeros.
const BoardController::RegPage* BoardController::regPage(uint32_t off) const
{
    const uint32_t n = off >> kRegPageBits;
    if (n < kSlicePages) {
        return slicePages_[n];
    }
    const size_t far = n - kSlicePages;
    return far < farPages_.size() ? farPages_[far].get() : nullptr;
}

// Copies raw register contents with no side effects, page by page. i2cblkRun() takes its command
// list through this.
void BoardController::plainCopy(uint32_t off, uint8_t* out, size_t n) const
{
    constexpr uint32_t kMask = (1u << kRegPageBits) - 1;
    while (n > 0) {
        const size_t in = std::min<size_t>(n, (kMask + 1) - (off & kMask));
        if (const RegPage* page = regPage(off)) {
            std::memcpy(out, page->data() + (off & kMask), in);
        } else {
            std::memset(out, 0, in);
        }
        out += in;
        off += static_cast<uint32_t>(in);
        n -= in;
    }
}

// Reads stored bytes, lowest address in the lowest bits, without the side effects that read() has
// at 0x100 and 0x40100.
uint32_t BoardController::plainRead(uint32_t off, unsigned width) const
{
    constexpr uint32_t kMask = (1u << kRegPageBits) - 1;
    width = std::min(width, 4u);
    // The interrupt evaluation reads a few registers on every access: a
    // value inside one page is taken straight from it.
    if ((off & kMask) + width <= kMask + 1) {
        const RegPage* page = regPage(off);
        if (page == nullptr) {
            return 0;
        }
        const uint8_t* b = page->data() + (off & kMask);
        uint32_t v = 0;
        for (unsigned i = 0; i < width; ++i) {
            v |= static_cast<uint32_t>(b[i]) << (8 * i);
        }
        return v;
    }
    // The value straddles two pages, which may be missing independently of each other; plainCopy()
    // handles each part.
    uint8_t bytes[4] = {};
    plainCopy(off, bytes, width);
    uint32_t v = 0;
    for (unsigned i = 0; i < width; ++i) {
        v |= static_cast<uint32_t>(bytes[i]) << (8 * i);
    }
    return v;
}

// Stores bytes in the register file, creating pages as needed, without starting commands or
// applying write-1-to-clear. Internal code sets status bits this way. It also keeps irqIn_ in
// step, so a change to those registers that went round this method would be missed by factor().
void BoardController::plainWrite(uint32_t off, unsigned width, uint32_t v)
{
    constexpr uint32_t kMask = (1u << kRegPageBits) - 1;
    RegPage* page = nullptr;
    uint32_t pageNo = 0;
    for (unsigned i = 0; i < width; ++i) {
        const uint32_t at = off + i;
        const uint32_t n = at >> kRegPageBits;
        // The page is looked up again only when the write crosses into another one.
        if (page == nullptr || n != pageNo) {
            pageNo = n;
            if (n < kSlicePages) {
                page = slicePages_[n];
                if (page == nullptr) {
                    page = slicePages_[n] = new RegPage();
                }
            } else {
                const size_t far = n - kSlicePages;
                if (far >= farPages_.size()) {
                    farPages_.resize(far + 1);
                }
                if (!farPages_[far]) {
                    farPages_[far] = std::make_unique<RegPage>();
                }
                page = farPages_[far].get();
            }
        }
        page->data()[at & kMask] = static_cast<uint8_t>(v >> (8 * i));
    }
    // The registers the interrupt state follows, kept beside the file.
    const auto hits = [off, width](uint32_t reg, unsigned n) { return off < reg + n && reg < off + width; };
    // (They lie in three pages, and most writes touch none of those.)
    const uint32_t first = off >> kRegPageBits, last = (off + width - 1) >> kRegPageBits;
    const auto spans = [first, last](uint32_t reg) {
        return first <= (reg >> kRegPageBits) && (reg >> kRegPageBits) <= last;
    };
    if ((spans(0x30) || spans(0x18002) || spans(0x40180)) &&
        (hits(0x30, 1) || hits(0x32, 1) || hits(0x18002, 1) || hits(0x18012, 1) || hits(0x40180, 4))) {
        // Read back from the file rather than taken from v, because the write may cover just a
        // part of a register or several of them at once.
        irqIn_.dmaStatus = static_cast<uint8_t>(plainRead(0x30, 1));
        irqIn_.dmaMask = static_cast<uint8_t>(plainRead(0x32, 1));
        irqIn_.i2cStatus = static_cast<uint8_t>(plainRead(0x18002, 1));
        irqIn_.i2cMask = static_cast<uint8_t>(plainRead(0x18012, 1));
        irqIn_.enable = plainRead(0x40180, 4);
        irqInputsChanged();
    }
}

// Marks this channel for the next evaluateIrq(), which looks at marked channels alone. It raises
// nothing itself, so whoever changes an input must see that an evaluation follows.
void BoardController::irqInputsChanged() { chassis_.irqDirty_ |= 1u << ch_; }

// Bits 0 and 1 are masked out because factor() derives them live from the DMA and I2C status
// registers; raiseFactor(0x7) latches just 0x4.
void BoardController::raiseFactor(uint32_t bits)
{
    latched_ |= bits & ~3u;
    irqInputsChanged();
}

// Bits 0 and 1 cannot be cleared here. They fall when the status bits at 0x30 or 0x18002 are
// cleared or masked.
void BoardController::clearFactor(uint32_t bits)
{
    latched_ &= ~(bits & ~3u);
    irqInputsChanged();
}

// Joins the latched causes with the two live ones: bit 0 while an unmasked DMA status bit is set,
// bit 1 likewise for I2C.
uint32_t BoardController::factor() const
{
    uint32_t f = latched_;
    if (irqIn_.dmaStatus & irqIn_.dmaMask) {
        f |= 1;
    }
    if (irqIn_.i2cStatus & irqIn_.i2cMask) {
        f |= 2;
    }
    return f;
}

uint32_t BoardController::read(uint32_t off, unsigned width)
{
    // A full-width read here takes the next word out of the DMA window; narrower reads see the
    // plain register file and consume nothing.
    if (off == 0x100 && width == 4) {
        return dmaDataRead();
    }
    if (off == 0x40100) {
        // The 4-byte case is separate because shifting a 32-bit one by 32 is undefined. Width 2
        // gives the mask 0xFFFF.
        return factor() & (width == 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1);
    }
    return plainRead(off, width);
}

// Side effects are chosen by the exact start offset. An access that starts elsewhere is stored as
// plain bytes, even when it overlaps one of these registers.
void BoardController::write(uint32_t off, unsigned width, uint32_t v)
{
    switch (off) {
    case 0x20:
        plainWrite(off, width, v);
        if (width == 4) {
            dmaControl(v);
        }
        return;
    case 0x30:
    case 0x18002:
        // Status 0x81 written with 0x01 leaves 0x80. Just this one byte is touched, so a wider
        // write at 0x30 does not reach the mask at 0x32.
        plainWrite(off, 1, plainRead(off, 1) & ~v);   // write 1 to clear
        return;
    case 0x100:
        if (width == 4) {
            dmaDataWrite(v);
        }
        return;
    case 0x18100:
        plainWrite(off, width, v);
        if ((v & 0xFFFF) == 0x8083) {
            i2cblkRun();
        }
        return;
    case 0x18102:
        if (v & 0x02) {
            // Cancel: whatever the block was doing ends (what the timeline
            // holds for it is dropped); the engine reports the end of the
            // cancel.
            ++i2cGen_;
            plainWrite(0x18002, 1, plainRead(0x18002, 1) | 0x80);
        }
        return;
    case 0x40100:
        clearFactor(v);
        return;
    default:
        plainWrite(off, width, v);
    }
}

// Ends the running command with an error: the status goes to 0x38 and bit 0x20 is set in 0x30.
// With the state Idle and the buffer empty, further window reads return 0 and window writes are
// ignored.
void BoardController::dmaAbend(uint16_t status)
{
    plainWrite(0x38, 2, status);
    plainWrite(0x30, 1, plainRead(0x30, 1) | 0x20);
    dma_ = Dma::Idle;
    dmaData_.clear();
}

// Acts on the control word: 0x80000000 starts, 0x40000000 selects a write, 0x10000000 halts and
// wins over a start, the low 20 bits are the length. A started command goes through WriteIn or
// Running and ends in dmaStartRead(), dmaFinishWrite() or dmaAbend().
void BoardController::dmaControl(uint32_t v)
{
    if (v & 0x10000000) {   // halt
        // Events already queued compare their captured generation with this one and do nothing
        // when it has moved on.
        ++dmaGen_;
        dma_ = Dma::Idle;
        dmaData_.clear();
        return;
    }
    if (!(v & 0x80000000)) {
        return;
    }
    ++dmaGen_;
    // Command and address are latched at the start, so later writes to 0x10 and 0x14 do not
    // disturb the command under way.
    dmaCmd_ = plainRead(0x10, 4);
    dmaAddr_ = plainRead(0x14, 4);
    bool wr = (v & 0x40000000) != 0;
    // The opcode is the top byte of the command word: 0x70000000 selects handler 0x70.
    auto handler = chassis_.ioCommand(static_cast<uint8_t>(dmaCmd_ >> 24));
    // An injected time-out queues no event and sets no status bit, so the command hangs until a
    // halt or a new start. It is used up before the handler is even looked at.
    if (faults.timeoutNext > 0) {
        --faults.timeoutNext;
        dma_ = Dma::Stuck;
        return;
    }
    const uint64_t gen = dmaGen_;
    // Opcode 0xFF is exempt, so the cancel that follows an injected failure still ends normally
    // and does not use up the next fault.
    bool abend = handler && faults.abendNext > 0 && (dmaCmd_ >> 24) != 0xFF;
    if (abend && faults.abendAfter > 0) {
        // Lets that many commands pass first: with abendAfter 2 and abendNext 1, two commands run
        // normally and the third fails.
        --faults.abendAfter;
        abend = false;
    }
    if (!handler || abend) {
        // Reported for an opcode without a handler; an injected failure replaces it with its own
        // status.
        uint16_t st = 0x0002;
        if (handler) {
            --faults.abendNext;
            st = faults.abendStatus;
        }
        // The controller reports the error when the command has run.
        dma_ = Dma::Running;
        chassis_.after(dmaMs(0), [this, gen, st] {
            if (gen == dmaGen_) {
                dmaAbend(st);
            }
        });
        return;
    }
    // Rounding to whole words lets the window reach the end exactly, as each access advances
    // dmaPos_ by 4.
    uint32_t len = round4(handler->dataLength(dmaCmd_, dmaAddr_, v & 0xFFFFF, wr));
    dmaData_.assign(len, 0);
    dmaPos_ = 0;
    // A transfer of 5000 bytes goes in blocks of 2048, 2048 and 904.
    dmaBlockLeft_ = std::min(kBlock, len);
    dmaHandler_ = handler;
    if (wr && len > 0) {
        // The data comes through the window now; the command runs when the
        // last word is in.
        dma_ = Dma::WriteIn;
        return;
    }
    dma_ = Dma::Running;   // no data moves through the window yet
    // The event runs only for this command (its generation), so it finds
    // the command's control word kept here; capturing no more than the
    // generation keeps the event within the function object's own storage.
    dmaRunCtl_ = v;
    chassis_.after(dmaMs(len), [this, gen] {
        if (gen == dmaGen_) {
            dmaStartRead(dmaRunCtl_);
        }
    });
}

// The command has run: a read's data is ready (first block), a command
// without data has ended.
void BoardController::dmaStartRead(uint32_t v)
{
    if (v & 0x40000000) {   // a write without data
        dmaFinishWrite();
        return;
    }
    uint32_t len = static_cast<uint32_t>(dmaData_.size());
    uint16_t st = dmaHandler_->read(*this, dmaCmd_, dmaAddr_, dmaData_.data(), len);
    if (st != 0) {
        dmaAbend(st);
        return;
    }
    if (len == 0) {
        // A read without data has nothing to fetch through the window, so it reports its end
        // (0x80) at once.
        plainWrite(0x30, 1, plainRead(0x30, 1) | 0x80);
        dma_ = Dma::Idle;
    } else {
        dma_ = Dma::ReadOut;
        // Announces the first block. The end bit 0x80 follows from dmaDataRead() when the last
        // word has been taken.
        plainWrite(0x30, 1, plainRead(0x30, 1) | 0x01);
    }
}

// Hands out the next word and moves the transfer on. For 5000 bytes, 0x01 is set again after 512
// words and after 1024, and 0x80 after word 1250.
uint32_t BoardController::dmaDataRead()
{
    if (dma_ != Dma::ReadOut || dmaPos_ + 4 > dmaData_.size()) {
        return 0;
    }
    uint32_t v;
    memcpy(&v, dmaData_.data() + dmaPos_, 4);
    dmaPos_ += 4;
    dmaBlockLeft_ -= 4;
    // Tested before the block count, because a transfer of exactly 2048 bytes uses up both
    // together and must report the end and not another block.
    if (dmaPos_ >= dmaData_.size()) {
        dma_ = Dma::Idle;
        plainWrite(0x30, 1, plainRead(0x30, 1) | 0x80);
    } else if (dmaBlockLeft_ == 0) {
        dmaBlockLeft_ = std::min<size_t>(kBlock, dmaData_.size() - dmaPos_);
        plainWrite(0x30, 1, plainRead(0x30, 1) | 0x01);
    }
    return v;
}

// Counterpart of dmaDataRead() for writes. Words that arrive outside WriteIn are dropped; this
// includes words after the last one, which switches the state to Running.
void BoardController::dmaDataWrite(uint32_t v)
{
    if (dma_ != Dma::WriteIn || dmaPos_ + 4 > dmaData_.size()) {
        return;
    }
    memcpy(dmaData_.data() + dmaPos_, &v, 4);
    dmaPos_ += 4;
    dmaBlockLeft_ -= 4;
    if (dmaPos_ >= dmaData_.size()) {
        // The command runs on the data now: its end comes after its time.
        dma_ = Dma::Running;
        const uint64_t gen = dmaGen_;
        chassis_.after(dmaMs(dmaData_.size()), [this, gen] {
            if (gen == dmaGen_) {
                dmaFinishWrite();
            }
        });
    } else if (dmaBlockLeft_ == 0) {
        // Bit 0x02 asks for the next block. The first block is not asked for: dmaControl() enters
        // WriteIn without setting a status bit.
        dmaBlockLeft_ = std::min<size_t>(kBlock, dmaData_.size() - dmaPos_);
        plainWrite(0x30, 1, plainRead(0x30, 1) | 0x02);
    }
}

// Runs the handler on the collected data. It is reached after the last word has had its time, or
// from dmaStartRead() for a write without data, where the size is 0.
void BoardController::dmaFinishWrite()
{
    uint16_t st = dmaHandler_ ? dmaHandler_->write(*this, dmaCmd_, dmaAddr_, dmaData_.data(), dmaData_.size()) : 0x0002;
    dma_ = Dma::Idle;
    // Emptied only after the handler has returned, since the handler was given a pointer into this
    // buffer.
    dmaData_.clear();
    if (st != 0) {
        dmaAbend(st);
        return;
    }
    plainWrite(0x30, 1, plainRead(0x30, 1) | 0x80);
}

void BoardController::i2cblkFail(unsigned cmdNo, unsigned listPos, unsigned rdPos, uint16_t status, const uint8_t* cmd,
                                 size_t n, uint16_t i2cStatus)
{
    // Padded with zeros, because a command cut off by the end of the list can have fewer than 8
    // bytes.
    uint8_t b[8] = {};
    memcpy(b, cmd, std::min<size_t>(n, 8));
    uint32_t w[16] = {};
    // Position in the upper half, command number in the lower: command 3 at list offset 0x12 gives
    // 0x00120003.
    w[0] = (cmdNo & 0xFFFF) | (listPos << 16);
    w[1] = (rdPos & 0xFFFF) | (static_cast<uint32_t>(status) << 16);
    w[2] = (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
    w[3] = (uint32_t(b[4]) << 24) | (uint32_t(b[5]) << 16) | (uint32_t(b[6]) << 8) | b[7];
    w[4] = i2cStatus;
    for (int i = 0; i < 16; ++i) {
        plainWrite(0x18200 + 4 * i, 4, w[i]);
    }
    plainWrite(0x18108, 4, (cmdNo << 16) | 0x0002);
    setI2cStatus(i2cStatus);
    plainWrite(0x18002, 1, plainRead(0x18002, 1) | 0x40);
}

// Runs the command list in the window (format of the hardware access API's
// I2C block: full and short I2C accesses with an optional repeat suffix,
// waits, end marker 0xFF; multi-byte fields most significant first). The
// list runs on the timeline: the accesses up to a WAIT, the wait's time,
// the rest; the end (or the failure) is posted when the bytes of the
// accesses have had their time on the bus.
void BoardController::i2cblkRun()
{
    // Makes the queued events of an earlier list stale. This comes before the fault test, so an
    // injected time-out also silences whatever ran before.
    ++i2cGen_;
    if (faults.i2cblkTimeoutNext > 0) {
        --faults.i2cblkTimeoutNext;
        return;   // never ends
    }
    constexpr unsigned kList = 0x4000;
    i2cList_.resize(kList);
    // The list is copied, so writes to the window at 0x20000 during a WAIT do not change the run
    // in progress.
    plainCopy(0x20000, i2cList_.data(), kList);
    i2cPos_ = 0;
    i2cCmdNo_ = 0;
    i2cRd_ = 0;
    // Negative means no full access has been seen in this list, and a short access that would
    // reuse its bytes then fails.
    i2cLastB1_ = -1;
    i2cLastB2_ = -1;
    for (int i = 0; i < 16; ++i) {
        plainWrite(0x18200 + 4 * i, 4, 0);
    }
    plainWrite(0x18200, 4, 0x2000);
    i2cblkStep(i2cGen_);
}

// Works through the list from i2cPos_ until a WAIT, the end or a failure. The position, counters
// and last bus and address bytes live in members, so the event after a WAIT can call this again
// and go on. Devices see their accesses at once; just the reporting is delayed by the bus time.
void BoardController::i2cblkStep(uint64_t gen)
{
    constexpr unsigned kList = 0x4000, kRead = 0x8000;
    const std::vector<uint8_t>& list = i2cList_;
    size_t busBytes = 0;
    // The end or a failure, posted after the bus time of what ran.
    auto post = [this, gen, &busBytes](std::function<void()> fn) {
        // busBytes is read here, while the step still runs. The event itself holds copies alone,
        // since the step's local variables are gone by the time it fires.
        chassis_.after(i2cMs(busBytes), [this, gen, fn] {
            if (gen == i2cGen_) {
                fn();
            }
        });
    };
    auto fail = [&](unsigned start, uint16_t st, uint16_t i2cst, size_t n) {
        std::vector<uint8_t> cmd(list.begin() + start, list.begin() + start + std::min<size_t>(n, kList - start));
        // Copied now, because a new list may reset the members before the event runs.
        unsigned cmdNo = i2cCmdNo_, rd = i2cRd_;
        post([this, cmdNo, start, rd, st, cmd, i2cst] { i2cblkFail(cmdNo, start, rd, st, cmd.data(), cmd.size(), i2cst); });
    };
    unsigned& pos = i2cPos_;
    while (pos < kList) {
        unsigned start = pos;
        uint8_t b0 = list[pos];
        // The end marker closes the list; a list that fills the whole window without one ends
        // normally too.
        if (b0 == 0xFF) {
            break;
        }
        if ((b0 & 0xE0) == 0xA0) {   // wait: milliseconds in bits 12-0 of the two bytes
            // Bytes 0xA1 0x2C give (1 << 8) | 0x2C, a wait of 300 ms. When the second byte would
            // lie past the window the wait is 0.
            const uint64_t ms = pos + 1 < kList ? ((static_cast<uint64_t>(b0 & 0x1F) << 8) | list[pos + 1]) : 0;
            pos += 2;
            ++i2cCmdNo_;
            // The bus time of the accesses before the wait is added to it. The next step starts
            // counting at zero, so those bytes are not charged twice.
            chassis_.after(i2cMs(busBytes) + ms, [this, gen] {
                if (gen == i2cGen_) {
                    i2cblkStep(gen);
                }
            });
            return;
        }
        // Example of a full access: 0x22 0x2A 0xA0 0x10 is a read of 2 bytes (0x22) on bus 2 with
        // 1 command byte (0x2A), from device 0x50 (0xA0 >> 1), with 0x10 as the command byte.
        bool isRead = (b0 & 0x20) != 0;
        unsigned dlen = b0 & 0x1F;
        int b1, b2;
        if ((b0 & 0xC0) == 0x00) {
            if (pos + 3 > kList) {
                fail(start, 0x0080, 0, kList - start);
                return;
            }
            b1 = list[pos + 1];
            b2 = list[pos + 2];
            pos += 3;
            i2cLastB1_ = b1;
            i2cLastB2_ = b2;
        } else if ((b0 & 0xC0) == 0x40 && i2cLastB1_ >= 0) {
            // A short access reuses both bytes of the last full one, so bus, device and number of
            // command bytes stay the same. 0x62 reads 2 more bytes from that device, and its own
            // command bytes follow directly.
            b1 = i2cLastB1_;
            b2 = i2cLastB2_;
            pos += 1;
        } else {
            // Reached by a short access with nothing to reuse, by a repeat suffix that follows no
            // access and by the unassigned prefixes. The failure ends the list.
            fail(start, 0x0080, 0, 8);
            return;
        }
        unsigned clen = static_cast<unsigned>(b1) >> 5;
        unsigned bus = static_cast<unsigned>(b1) & 7;
        uint8_t addr7 = static_cast<uint8_t>(b2 >> 1);
        unsigned wlen = isRead ? 0 : dlen;
        // Checked before any byte is taken, so the command and data copies below stay inside the
        // list.
        if (pos + clen + wlen > kList) {
            fail(start, 0x0080, 0, 8);
            return;
        }
        const uint8_t* cmd = &list[pos];
        pos += clen;
        // Command bytes (at most 7) and data bytes (at most 31) as one write.
        uint8_t wbuf[7 + 31];
        const size_t wn = clen + wlen;
        memcpy(wbuf, cmd, clen);
        memcpy(wbuf + clen, list.data() + pos, wlen);
        pos += wlen;
        unsigned count = 1;
        if (pos + 1 < kList && (list[pos] & 0xE0) == 0x80) {
            // The 13-bit field counts from two: suffix 0x80 0x00 runs the access twice, 0x80 0x03
            // five times. Without a suffix it runs once.
            count = ((static_cast<unsigned>(list[pos] & 0x1F) << 8) | list[pos + 1]) + 2;
            pos += 2;
        }
        for (unsigned k = 0; k < count; ++k) {
            I2cResult r;
            // Address byte, command and data bytes on the bus.
            busBytes += 1 + clen + dlen + (isRead && clen ? 1 : 0);
            if (isRead) {
                // Read data is appended from 0x30000 on, one access after the other and repeats
                // included, so the check is made on each round.
                if (i2cRd_ + dlen > kRead) {
                    fail(start, 0x0080, 0, 8);
                    return;
                }
                uint8_t out[32] = {};
                r = i2cBus(bus).read(addr7, cmd, clen, out, dlen);
                if (r == I2cResult::Ok) {
                    // Stored only after a good read, so i2cRd_ counts valid bytes, and
                    // i2cblkFail() reports how far the list got.
                    for (unsigned j = 0; j < dlen; ++j) {
                        plainWrite(0x30000 + i2cRd_ + j, 1, out[j]);
                    }
                    i2cRd_ += dlen;
                }
            } else {
                r = i2cBus(bus).write(addr7, wbuf, wn);
            }
            if (r != I2cResult::Ok) {
                // Status bit 0: the device did not acknowledge; bit 1: the
                // bus timed out. The I2C status register says the same.
                uint16_t st = r == I2cResult::Nak ? 0x0001 : 0x0002;
                uint16_t i2cst = r == I2cResult::Nak ? 0x0020 : 0x0040;
                fail(start, st, i2cst, 8);
                return;
            }
        }
        // Counts finished entries, waits included and a repeated access as one. On a failure it is
        // therefore the zero-based number of the entry that failed.
        ++i2cCmdNo_;
    }
    const unsigned cmdNo = i2cCmdNo_;
    post([this, cmdNo] {
        // Number of entries in the upper half and 0x0001 for a good end; i2cblkFail() puts 0x0002
        // there.
        plainWrite(0x18108, 4, (cmdNo << 16) | 0x0001);
        plainWrite(0x18002, 1, plainRead(0x18002, 1) | 0x80);
    });
}

// ---- chassis --------------------------------------------------------------

Chassis::Chassis()
{
    for (int ch = 0; ch < kChannels; ++ch) {
        controllers_.push_back(std::make_unique<BoardController>(*this, ch));
        // A plain pointer beside the owning one, for quick access by channel. It stays valid while
        // controllers_ grows, as the controller itself does not move.
        bc_[ch] = controllers_.back().get();
    }
    registerIoCommand(0x70, std::make_shared<SbcRamCommand>());
    registerIoCommand(0xFF, std::make_shared<CancelCommand>());
    // GPDI bit 4 reads 1 while no event is pending on the line.
    gpio_[9] = 0x10;
    // Each extension after the one it names (registration order follows the
    // order of static initialisation, which nothing fixes).
    std::vector<ModelExtension> pending = modelExtensions();
    // Goes over the list until a pass installs nothing. Extensions that wait for each other in a
    // circle end the loop and stay uninstalled.
    for (bool progress = true; progress && !pending.empty();) {
        progress = false;
        for (auto it = pending.begin(); it != pending.end();) {
            const std::string after = modelExtensionAfter(it->name);
            // Ready when it names no predecessor, when that one is installed, or when it is not
            // pending at all, so a name nobody registered does not hold an extension back.
            const bool ready = after.empty() || extensions_.count(after) != 0 ||
                               std::none_of(pending.begin(), pending.end(),
                                            [&](const ModelExtension& o) { return o.name == after; });
            if (!ready) {
                ++it;
                continue;
            }
            if (it->install)
                extensions_[it->name] = it->install(*this);
            it = pending.erase(it);
            progress = true;
        }
    }
}

std::shared_ptr<void> Chassis::extension(const std::string& name) const
{
    auto it = extensions_.find(name);
    return it == extensions_.end() ? nullptr : it->second;
}

Chassis::~Chassis()
{
    stopTimeline();
}

// Forgets a timeline thread started before a fork; the caller holds tlMutex_. In the child the
// std::thread object still counts as joinable though its thread does not run there. Joining it
// could not work, and destroying or assigning over it would call std::terminate, so a fresh object
// is constructed in its place.
void Chassis::forgetParentTimelineLocked()
{
    if (tlThread_.joinable() && tlPid_ != sp::dev::callerPid()) {
        new (&tlThread_) std::thread();
    }
}

// Stops the timeline for good: queued events are dropped and after() ignores new ones. The caller
// must not hold mutex_, since an event still running may need it to finish.
void Chassis::stopTimeline()
{
    std::thread t;
    {
        std::lock_guard<std::mutex> lk(tlMutex_);
        forgetParentTimelineLocked();
        tlStop_ = true;
        timeline_.clear();
        tlSpare_.clear();
        // Moved out so that the join happens without tlMutex_, which the loop needs in order to
        // see tlStop_ and leave.
        t = std::move(tlThread_);
    }
    tlCv_.notify_all();
    if (t.joinable()) {
        t.join();
    }
    // An event a sleeping task runs ends before the chassis goes.
    std::unique_lock<std::mutex> lk(tlMutex_);
    tlCv_.wait(lk, [this] { return !tlRunning_; });
}

// Runs fn at once when mutex_ is free or already held by this thread. Otherwise it queues fn with
// no delay rather than block, so a caller that holds another lock does not wait for the model
// here.
void Chassis::nowOrOnTimeline(std::function<void()> fn)
{
    std::unique_lock<std::recursive_mutex> lk(mutex_, std::try_to_lock);
    if (lk.owns_lock()) {
        fn();
        return;
    }
    after(0, std::move(fn));
}

// Queues fn to run ms system milliseconds from now, under mutex_ and followed by evaluateIrq().
// Callers with an operation that can be cancelled compare a generation inside fn, because a queued
// event is not removed singly.
void Chassis::after(uint64_t ms, std::function<void()> fn)
{
    bool help = false;
    bool putOff = false;
    {
        std::lock_guard<std::mutex> lk(tlMutex_);
        if (tlStop_) {
            return;
        }
        const uint64_t due = clk::nowMs() + ms;
        // Reuses a map node left by runFirstEvent() when there is one, which saves an allocation
        // for the node.
        if (tlSpare_.empty()) {
            timeline_.emplace(due, std::move(fn));
        } else {
            auto node = std::move(tlSpare_.back());
            tlSpare_.pop_back();
            node.key() = due;
            node.mapped() = std::move(fn);
            timeline_.insert(std::move(node));
        }
        // Started with the first event: a daemon forks after it builds its
        // chassis, and a thread does not cross a fork.
        forgetParentTimelineLocked();
        if (!tlThread_.joinable()) {
            tlThread_ = std::thread([this] { timelineLoop(); });
            tlPid_ = sp::dev::callerPid();
        }
        // A task sleeping for a completion runs it (and is woken for it)
        // instead of the timeline thread; the last one to leave wakes the
        // thread (handBack). A request in the driver puts the wake-up off
        // until it sleeps or returns.
        help = sp::sim::kernel::helpersSleeping();
        putOff = !help && sp::sim::kernel::putOffHardwareWake();
    }
    // Exactly one of three things happens: a sleeping task is woken, the wake-up is put off, or
    // the timeline thread is notified. It is done after tlMutex_ is released, so the woken thread
    // does not block on it straight away.
    if (help) {
        sp::sim::kernel::wakeHelpers();
    } else if (!putOff) {
        tlCv_.notify_all();
    }
}

// Body of the timeline thread. After each wait it starts over from the conditions, because an
// earlier event, a stop or a helper may have changed what comes first.
void Chassis::timelineLoop()
{
    std::unique_lock<std::mutex> lk(tlMutex_);
    while (!tlStop_) {
        // One event at a time: a task sleeping for a completion may run one.
        if (timeline_.empty() || tlRunning_) {
            tlCv_.wait(lk);
            continue;
        }
        const uint64_t now = clk::nowMs();
        auto first = timeline_.begin();
        if (first->first > now) {
            // A task sleeping for a completion runs it when it is due; the
            // last one to leave wakes this thread (handBack).
            if (sp::sim::kernel::helpersSleeping()) {
                tlCv_.wait(lk);
            } else {
                // Due times are in system milliseconds, so the wait is converted to real time. An
                // earlier event that arrives meanwhile ends it through the notification in
                // after().
                tlCv_.wait_for(lk, clk::realDuration(first->first - now));
            }
            continue;
        }
        runFirstEvent(lk);
    }
}

// Runs the first event. The caller holds tlMutex_ through lk, the timeline is not empty and
// tlRunning_ is false. On return lk is held again, but the timeline may have changed.
void Chassis::runFirstEvent(std::unique_lock<std::mutex>& lk)
{
    auto node = timeline_.extract(timeline_.begin());
    std::function<void()> fn = std::move(node.mapped());
    // A moved-from function has an unspecified value; clearing it makes sure a spare node holds on
    // to no captured objects.
    node.mapped() = nullptr;
    if (tlSpare_.size() < kTimelineSpares) {
        tlSpare_.push_back(std::move(node));
    }
    tlRunning_ = true;
    // Released before mutex_ is taken: register writes hold mutex_ when they call after(), and the
    // opposite order here could deadlock. tlRunning_, set just before, keeps a second event from
    // starting meanwhile.
    lk.unlock();
    {
        std::lock_guard<std::recursive_mutex> ck(mutex_);
        fn();
        // Done before tlRunning_ falls, so inFlight() shows no gap between the event and the
        // interrupt it causes.
        evaluateIrq();
    }
    lk.lock();
    tlRunning_ = false;
    ++tlSteps_;
}

// Lets a sleeping task do the work of the timeline thread, one event per call. The UINT64_MAX set
// first stays when nothing is queued, an event already runs or the timeline has stopped.
bool Chassis::runDueEvent(uint64_t& dueInNs)
{
    dueInNs = UINT64_MAX;
    std::unique_lock<std::mutex> lk(tlMutex_);
    if (tlStop_ || tlRunning_ || timeline_.empty()) {
        return false;
    }
    const uint64_t now = clk::nowMs();
    auto first = timeline_.begin();
    if (first->first > now) {
        dueInNs = static_cast<uint64_t>(clk::realDuration(first->first - now).count());
        return false;
    }
    runFirstEvent(lk);
    // The timeline thread waits while an event runs; with no task left to
    // run the next ones it is woken by handBack, at a stop here.
    if (tlStop_) {
        // Also releases stopTimeline(), whose last wait is for tlRunning_ to fall.
        tlCv_.notify_all();
    }
    return true;
}

void Chassis::handBack()
{
    std::lock_guard<std::mutex> lk(tlMutex_);
    if (!timeline_.empty()) {
        tlCv_.notify_all();
    }
}

// Queued events count as in flight even when their due time is still ahead; steps counts finished
// events, so a caller can tell progress from a stall.
bool Chassis::inFlight(uint64_t& steps, bool& running)
{
    std::lock_guard<std::mutex> lk(tlMutex_);
    steps = tlSteps_;
    running = tlRunning_;
    return !timeline_.empty() || tlRunning_;
}

I2cBus& Chassis::spI2cBus(unsigned n)
{
    std::lock_guard<std::recursive_mutex> lk(mutex_);
    // Created on first use. The bus is held by pointer, so the returned reference stays good when
    // other buses are added.
    auto& b = spBuses_[n];
    if (!b) {
        b = std::make_unique<I2cBus>();
    }
    return *b;
}

unsigned Chassis::irqLine() const
{
    return (sedid_ & 0xF0) == 0x40 ? 40u : 16u;
}

void Chassis::registerIoCommand(uint8_t opcode, std::shared_ptr<IoCommand> cmd)
{
    std::lock_guard<std::recursive_mutex> lk(mutex_);
    // Replaces an earlier handler of the same opcode. A command already running keeps the old one
    // alive through its own shared pointer.
    ioCommands_[opcode] = std::move(cmd);
}

std::shared_ptr<IoCommand> Chassis::ioCommand(uint8_t opcode)
{
    std::lock_guard<std::recursive_mutex> lk(mutex_);
    auto it = ioCommands_.find(opcode);
    return it == ioCommands_.end() ? nullptr : it->second;
}

// Registers a hook for offsets from up to, but not including, to. It is entered in two indexes: a
// list per 2 MiB slice and one bit per block, with which hookFor() dismisses offsets that have no
// hook near them.
void Chassis::addRegisterHook(uint32_t from, uint32_t to, RegisterHook hook)
{
    std::lock_guard<std::recursive_mutex> lk(mutex_);
    if (to <= from) {
        return;   // an empty range is never looked up
    }
    const size_t index = hooks_.size();
    hooks_.push_back({{from, to}, std::move(hook)});
    // A range from 0x1FFFF0 to 0x200010 is entered in slices 0 and 1. Offsets beyond the last
    // slice or block fold into it, and hookFor() must clamp in the same way to find them.
    const unsigned first = std::min<uint32_t>(from >> 21, kHookSlices - 1);
    const unsigned last = std::min<uint32_t>((to - 1) >> 21, kHookSlices - 1);
    for (unsigned s = first; s <= last; ++s) {
        hookSlices_[s].push_back(index);
    }
    const uint32_t firstBlock = std::min<uint32_t>(from >> kHookBlockBits, kHookBlocks - 1);
    const uint32_t lastBlock = std::min<uint32_t>((to - 1) >> kHookBlockBits, kHookBlocks - 1);
    for (uint32_t b = firstBlock; b <= lastBlock; ++b) {
        hookBlocks_[b / 64] |= uint64_t{1} << (b % 64);
    }
}

// A set bit only says that some hook touches the block, so the exact range is still compared.
// Indexes are appended in order of registration, so of overlapping hooks the first registered
// wins.
const RegisterHook* Chassis::hookFor(uint32_t off) const
{
    const uint32_t block = std::min<uint32_t>(off >> kHookBlockBits, kHookBlocks - 1);
    if ((hookBlocks_[block / 64] & (uint64_t{1} << (block % 64))) == 0) {
        return nullptr;
    }
    for (size_t i : hookSlices_[std::min<uint32_t>(off >> 21, kHookSlices - 1)]) {
        const auto& h = hooks_[i];
        if (off >= h.first.first && off < h.first.second) {
            return &h.second;
        }
    }
    return nullptr;
}

// Sets a value in one controller, or in all of them when ch is negative. It goes through
// plainWrite(), so a value for 0x20 starts no command.
void Chassis::setResetValue(uint32_t sliceOff, unsigned width, uint32_t v, int ch)
{
    std::lock_guard<std::recursive_mutex> lk(mutex_);
    for (int c = 0; c < kChannels; ++c) {
        if (ch < 0 || ch == c) {
            controllers_[static_cast<size_t>(c)]->plainWrite(sliceOff, width, v);
        }
    }
}

// Reads lines of the form channel, offset, width, value, such as "all,0x32,1,0x81"; text after #
// is ignored. Rows are collected first and applied after the whole file has parsed, so a bad line
// leaves the registers untouched.
bool Chassis::loadResetValues(const std::string& path, std::string& error)
{
    std::ifstream in(path);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    struct Row {
        int ch;
        uint32_t off;
        unsigned width;
        uint32_t value;
    };
    std::vector<Row> rows;
    std::string line;
    int n = 0;
    auto num = [](const std::string& t, unsigned long long& v) {
        char* end = nullptr;
        // strtoull() sets errno on overflow but does not reset it on success, so an old value
        // would make a good number look bad.
        errno = 0;
        v = strtoull(t.c_str(), &end, 0);
        return !t.empty() && errno == 0 && end != nullptr && *end == '\0';
    };
    while (std::getline(in, line)) {
        ++n;
        auto hash = line.find('#');
        if (hash != std::string::npos) {
            line.erase(hash);
        }
        line.erase(std::remove_if(line.begin(), line.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r'; }),
                   line.end());
        if (line.empty()) {
            continue;
        }
        std::vector<std::string> f;
        std::stringstream ss(line);
        for (std::string cell; std::getline(ss, cell, ',');) {
            f.push_back(cell);
        }
        unsigned long long ch = 0, off = 0, w = 0, v = 0;
        bool all = f.size() == 4 && f[0] == "all";
        // The offset is checked alone before it is added to the width, which keeps the sum from
        // overflowing. 0x1FFFFE with width 4 fails at the last test, as it would run past the
        // controller's 2 MiB.
        if (f.size() != 4 || (!all && (!num(f[0], ch) || ch >= kChannels)) || !num(f[1], off) || off >= 0x200000 ||
            !num(f[2], w) || (w != 1 && w != 2 && w != 4) || !num(f[3], v) || v > 0xFFFFFFFFull ||
            off + w > 0x200000) {
            error = path + ":" + std::to_string(n) + ": bad line";
            return false;
        }
        rows.push_back({all ? -1 : static_cast<int>(ch), static_cast<uint32_t>(off), static_cast<unsigned>(w),
                        static_cast<uint32_t>(v)});
    }
    for (auto& r : rows) {
        setResetValue(r.off, r.width, r.value, r.ch);
    }
    return true;
}

bool Chassis::expireWatchdog()
{
    std::lock_guard<std::recursive_mutex> lk(mutex_);
    // Bit 0x80 enables the watchdog; without it nothing expires. The reset factor set below stays
    // until 1 is written to it at 0x3180600.
    if (!(wdt_ & 0x80)) {
        return false;
    }
    resetFact_ = static_cast<uint16_t>(resetFact_ | 0x80);
    return true;
}

uint32_t Chassis::fpgaRead(uint32_t off, unsigned width)
{
    switch (off) {
    case 0x3100000:
        return fpgaVersion_;
    case 0x3180000: {
        uint32_t v = 0;
        for (int ch = 0; ch < kChannels; ++ch) {
            const BoardController& bc = *bc_[ch];
            // Computed from the controllers at each read, without fpgaMask_; the mask affects just
            // the raising of interrupts. Channel 24 is shown in bit 31, the others in the bit of
            // their number.
            if (bc.factor() & bc.irqIn_.enable) {
                v |= ch == 24 ? (1u << 31) : (1u << ch);
            }
        }
        return v;
    }
    case 0x3180080:
        return fpgaMask_;
    case 0x3180600:
        return resetFact_;
    case 0x3180610:
        return wdt_;
    default:
        // The FPGA block is the upper half of slice 24, so its remaining registers live in that
        // controller's file: 0x3100010 maps to 0x100010.
        return bc_[24]->plainRead(off - 0x3000000, width);
    }
}

void Chassis::fpgaWrite(uint32_t off, unsigned width, uint32_t v)
{
    switch (off) {
    case 0x3100000:
    case 0x3180000:
        return;   // read-only
    case 0x3180080:
        fpgaMask_ = v;
        // The mask applies to all channels, so each one must be looked at again by the evaluation
        // that follows in writeRegLocked().
        irqDirty_ = (1u << kChannels) - 1;
        return;
    case 0x3180600:
        resetFact_ = static_cast<uint16_t>(resetFact_ & ~(v & 0xC0));
        return;
    case 0x3180610:
        wdt_ = static_cast<uint16_t>(v);
        return;
    default:
        bc_[24]->plainWrite(off - 0x3000000, width, v);
    }
}

uint32_t Chassis::readReg(uint32_t off, unsigned width)
{
    std::lock_guard<std::recursive_mutex> lk(mutex_);
    return readRegLocked(off, width);
}

// The caller holds mutex_. A hook comes before the model's own registers, but one without a read
// function lets the read through.
uint32_t Chassis::readRegLocked(uint32_t off, unsigned width)
{
    if (const RegisterHook* h = hookFor(off); h != nullptr && h->read) {
        return h->read(off, width);
    }
    if (off >= 0x3100000 && off < 0x3200000) {
        return fpgaRead(off, width);
    }
    if (off >= 0x3200000) {
        return 0;   // inside the window, no controller
    }
    // Each controller has 2 MiB: 0x240100 is register 0x40100 of controller 1. The tests above
    // leave at most index 24.
    return bc_[off >> 21]->read(off & 0x1FFFFF, width);
}

void Chassis::writeReg(uint32_t off, unsigned width, uint32_t v)
{
    std::lock_guard<std::recursive_mutex> lk(mutex_);
    writeRegLocked(off, width, v);
}

void Chassis::writeRegLocked(uint32_t off, unsigned width, uint32_t v)
{
    // A hooked write does not reach the controller, so the hook does the storing. Unless it is
    // storeOnly, all marked channels are evaluated afterwards, as it may have changed any of them.
    if (const RegisterHook* h = hookFor(off); h != nullptr && h->write) {
        h->write(off, width, v);
        if (h->storeOnly) {
            return;
        }
    } else if (off >= 0x3100000 && off < 0x3200000) {
        fpgaWrite(off, width, v);
    } else if (off < 0x3200000) {
        // A controller's own register changes no other controller's
        // interrupt state (the data window takes a word at a time, so this
        // is the common case).
        bc_[off >> 21]->write(off & 0x1FFFFF, width, v);
        evaluateIrq(static_cast<int>(off >> 21));
        return;
    }
    evaluateIrq();
}

uint8_t Chassis::gpio(unsigned off)
{
    std::lock_guard<std::recursive_mutex> lk(mutex_);
    return gpio_[off & 0xFF];
}

void Chassis::setGpio(unsigned off, uint8_t v)
{
    std::lock_guard<std::recursive_mutex> lk(mutex_);
    gpio_[off & 0xFF] = v;
}

void Chassis::raiseFactor(int ch, uint32_t bits)
{
    std::lock_guard<std::recursive_mutex> lk(mutex_);
    // at() throws std::out_of_range for a bad channel, including a negative one, which the cast
    // turns into a huge index.
    controllers_.at(static_cast<size_t>(ch))->raiseFactor(bits);
    evaluateIrq();
}

void Chassis::clearFactor(int ch, uint32_t bits)
{
    std::lock_guard<std::recursive_mutex> lk(mutex_);
    controllers_.at(static_cast<size_t>(ch))->clearFactor(bits);
    evaluateIrq();
}

// Lets several named sources share one factor bit. If "a" and "b" are both on, switching off "a"
// keeps the bit and switching off "b" clears it. Switching off a source that was not on changes
// nothing; switching one on again latches the bit anew if it had been cleared meanwhile.
void Chassis::setFactorSource(int ch, uint32_t bit, const std::string& source, bool on)
{
    std::lock_guard<std::recursive_mutex> lk(mutex_);
    std::set<std::string>& up = factorSources_[{ch, bit}];
    if (on) {
        up.insert(source);
        raiseFactor(ch, bit);
    } else if (up.erase(source) != 0 && up.empty()) {
        clearFactor(ch, bit);
    }
}

void Chassis::setResetFactor(uint8_t bits)
{
    std::lock_guard<std::recursive_mutex> lk(mutex_);
    resetFact_ = static_cast<uint16_t>(resetFact_ | (bits & 0xC0));
}

namespace {
// Uses up one injected fault when the access covers the chosen register. With channel 2 and offset
// 0x30 the register is at 0x400030, so an access of 0x20 bytes at 0x400020 hits it. A size of 0
// hits nothing.
bool takeRegisterFault(int& next, uint32_t offset, uint32_t ch, uint32_t address, uint32_t size)
{
    const uint32_t at = (ch << 21) | offset;
    if (next <= 0 || at < address || static_cast<uint64_t>(at) >= static_cast<uint64_t>(address) + size)
        return false;
    --next;
    return true;
}
} // namespace

bool Chassis::takeRegisterReadFault(uint32_t address, uint32_t size)
{
    std::lock_guard<std::recursive_mutex> lk(mutex_);
    // The channel follows from the start address, so a range that runs into the next channel is
    // checked against the faults of its first one.
    const uint32_t ch = address >> 21;
    if (ch >= static_cast<uint32_t>(kChannels))
        return false;
    ChannelFaults& f = bc_[ch]->faults;
    return takeRegisterFault(f.regReadFailNext, f.regReadFailOffset, ch, address, size);
}

bool Chassis::takeRegisterWriteFault(uint32_t address, uint32_t size)
{
    std::lock_guard<std::recursive_mutex> lk(mutex_);
    const uint32_t ch = address >> 21;
    if (ch >= static_cast<uint32_t>(kChannels))
        return false;
    ChannelFaults& f = bc_[ch]->faults;
    return takeRegisterFault(f.regWriteFailNext, f.regWriteFailOffset, ch, address, size);
}

// Raises the line when an enabled and unmasked factor bit goes from 0 to 1. A bit that stays up
// causes no second interrupt; closing and reopening its enable makes a new edge if the cause is
// still there.
void Chassis::evaluateIrq(int only)
{
    std::lock_guard<std::recursive_mutex> lk(mutex_);
    bool raise = false;
    // Only the controllers whose inputs changed since they were last
    // looked at.
    uint32_t todo = irqDirty_;
    if (only >= 0) {
        // Marks of other channels stay in irqDirty_ and are handled by a later call.
        todo &= only < kChannels ? 1u << only : 0;
    }
    irqDirty_ &= ~todo;
    while (todo != 0) {
        const int ch = __builtin_ctz(todo);
        todo &= todo - 1;
        const uint32_t src = ch == 24 ? (1u << 31) : (1u << ch);
        BoardController& bc = *bc_[ch];
        uint32_t eff = (fpgaMask_ & src) ? (bc.factor() & bc.irqIn_.enable) : 0;
        // With 0x1 seen before and 0x5 now, just 0x4 is rising.
        uint32_t rising = eff & ~prevEff_[ch];
        if ((rising & 1) && bc.faults.missDmaNext > 0) {
            // The completion is lost: its enable closes as if the handler
            // had run, but the line never rises.
            --bc.faults.missDmaNext;
            bc.plainWrite(0x40180, 4, bc.enable() & ~1u);
            eff &= ~1u;
            rising &= ~1u;
        }
        // Same as for DMA, with bit 1: the enable closes and no edge is left to raise the line.
        if ((rising & 2) && bc.faults.missI2cNext > 0) {
            --bc.faults.missI2cNext;
            bc.plainWrite(0x40180, 4, bc.enable() & ~2u);
            eff &= ~2u;
            rising &= ~2u;
        }
        prevEff_[ch] = eff;
        if (rising != 0) {
            raise = true;
        }
    }
    if (raise) {
        // One interrupt stands for all channels that rose in this pass; the status at 0x3180000
        // tells them apart.
        ++irqCount_;
        gpio_[11] |= 0x10;
        sp::sim::kernel::raiseIrq(irqLine());
    }
}

bool Chassis::mappable(uint64_t phys, uint64_t size)
{
    // The whole range must lie inside a single region; one that reaches over its end is refused.
    auto inside = [&](uint64_t base, uint64_t len) { return phys >= base && phys + size <= base + len; };
    return inside(kPhysBase, 0x4000000) || inside(kPhysGpio, 0x100) || inside(kPhysResetReq, 0x100) ||
           inside(kPhysSedid, 4) || inside(kPhysRandom, 4);
}

uint32_t Chassis::read(uint64_t phys, unsigned width)
{
    std::lock_guard<std::recursive_mutex> lk(mutex_);
    if (phys >= kPhysBase && phys < kPhysBase + 0x4000000) {
        return readRegLocked(static_cast<uint32_t>(phys - kPhysBase), width);
    }
    if (phys >= kPhysGpio && phys < kPhysGpio + 0x100) {
        uint32_t v = 0;
        // Put together byte by byte, lowest address in the lowest bits. The index wraps inside the
        // 256-byte page, so a wide read at its end stays within the array.
        for (unsigned i = 0; i < width; ++i) {
            v |= static_cast<uint32_t>(gpio_[(phys - kPhysGpio + i) & 0xFF]) << (8 * i);
        }
        return v;
    }
    if (phys >= kPhysResetReq && phys < kPhysResetReq + 0x100) {
        uint32_t v = 0;
        for (unsigned i = 0; i < width; ++i) {
            v |= static_cast<uint32_t>(resetPage_[(phys - kPhysResetReq + i) & 0xFF]) << (8 * i);
        }
        return v;
    }
    if (phys == kPhysSedid) {
        return sedid_;
    }
    if (phys == kPhysRandom) {
        // A fresh value each read (xorshift).
        static uint32_t x = 0x2545F491u;
        // Each step is reversible, so a nonzero state does not turn into zero and the sequence
        // does not get stuck. The state is static and changes under mutex_.
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    }
    // Addresses outside all regions read as all ones.
    return 0xFFFFFFFFu;
}

void Chassis::write(uint64_t phys, unsigned width, uint32_t value)
{
    std::lock_guard<std::recursive_mutex> lk(mutex_);
    if (phys >= kPhysBase && phys < kPhysBase + 0x4000000) {
        writeRegLocked(static_cast<uint32_t>(phys - kPhysBase), width, value);
        return;
    }
    if (phys >= kPhysGpio && phys < kPhysGpio + 0x100) {
        unsigned off = static_cast<unsigned>(phys - kPhysGpio);
        if (off == 11) {
            gpio_[11] = static_cast<uint8_t>(gpio_[11] & ~value);   // event status: write 1 to clear
            return;
        }
        for (unsigned i = 0; i < width; ++i) {
            gpio_[(off + i) & 0xFF] = static_cast<uint8_t>(value >> (8 * i));
        }
        return;
    }
    // The last region that takes writes; writes to any other address, kPhysSedid and kPhysRandom
    // among them, have no effect.
    if (phys >= kPhysResetReq && phys < kPhysResetReq + 0x100) {
        for (unsigned i = 0; i < width; ++i) {
            resetPage_[(phys - kPhysResetReq + i) & 0xFF] = static_cast<uint8_t>(value >> (8 * i));
        }
    }
}

} // namespace sp::sim
