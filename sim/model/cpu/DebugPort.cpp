/*
 * Plays a CPU's JTAG debug port in memory. A write on a channel that has a port is unpacked by
 * scan as a 35-bit request, carried out by execute on the registers and sparse memory, and
 * answered with five bytes written back to the controller; a read goes to scanOut. Results come
 * one scan late: a response carries what the last executed request left in previous_, so a further
 * scan is needed to collect read data. Channels without a port use the handler registered before.
 */
#include "model/cpu/DebugPort.h"

#include "model/Chassis.h"

#include <algorithm>

namespace sp::sim::cpu {

namespace {

uint8_t reverse8(uint8_t v)
{
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i)
        if (v & (1u << i))
            r = static_cast<uint8_t>(r | (0x80u >> i));
    return r;
}

// Scan bit 0 is the top bit of byte 0, so s = 9 is mask 0x40 of byte 1.
bool scanBit(const uint8_t* b, unsigned s)
{
    return (b[s / 8] >> (7 - s % 8)) & 1;
}

// Only sets bits, so the buffer has to start zeroed and long enough.
void setScanBit(std::vector<uint8_t>& b, unsigned s, bool v)
{
    if (v)
        b[s / 8] = static_cast<uint8_t>(b[s / 8] | (0x80u >> (s % 8)));
}

constexpr uint8_t kAbort = 0x10, kDpacc = 0x50, kApacc = 0xD0, kIdcodeField = 0x70, kBypass = 0x90;
constexpr unsigned kOk = 2, kWait = 1, kFault = 4;   // acknowledge, ACK[2:0]

} // namespace

uint32_t DebugPort::execute(bool ap, unsigned a32, bool read, uint32_t data)
{
    const unsigned reg = a32 * 4;
    if (!ap) {
        switch (reg) {
        case 0x4:   // CTRL/STAT: power-up requests acknowledged; sticky bits written 1 to clear
            if (read)
                return ctrl_;
            // Writing 0x50000000 stores 0xF0000000, since each request bit is copied one place up
            // as its acknowledge. A sticky bit survives only where the written bit is 0.
            ctrl_ = ((data & 0x50000000u) | ((data & 0x50000000u) << 1)) | (ctrl_ & 0x32u & ~data);
            return 0;
        case 0x8:
            if (!read)
                select_ = data;
            return 0;
        case 0xC:   // RDBUFF: the last result again
            return previous_;
        default:
            return 0;
        }
    }
    // Bits 7-4 of SELECT choose the bank; in a bank other than 0, reads give 0 and writes are
    // dropped.
    const unsigned apReg = (select_ & 0xF0) | reg;
    switch (apReg) {
    case 0x00:
        if (read)
            return csw_ | 0x40;   // device enabled
        csw_ = data & ~0x40u;
        return 0;
    case 0x04:
        if (read)
            return tar_;
        tar_ = data;
        return 0;
    case 0x08:
        if (read)
            return tarHigh_;
        tarHigh_ = data;
        return 0;
    case 0x0C: {
        const uint64_t addr = (static_cast<uint64_t>(tarHigh_ & 0xFF) << 32) | tar_;
        uint32_t v = 0;
        if (read)
            v = memory(addr);
        else
            memory_[addr] = data;
        // The increment wraps within 32 bits and does not carry into tarHigh_.
        if ((csw_ & 0x30) == 0x10)
            tar_ += 4;
        // With stickyAfter_ at 2, two accesses count it down; the third sets the bits and leaves
        // -1, which disarms it.
        if (stickyAfter_ >= 0 && stickyAfter_-- == 0)
            ctrl_ |= stickyBits_;
        return v;
    }
    default:
        return 0;
    }
}

std::vector<uint8_t> DebugPort::scan(uint8_t instruction, const uint8_t* bits, size_t bytes)
{
    std::vector<uint8_t> resp(5, 0);
    if (bytes < 5)
        return resp;
    ++scans_;
    const bool rnw = scanBit(bits, 0);
    const unsigned a32 = (scanBit(bits, 1) ? 1u : 0u) | (scanBit(bits, 2) ? 2u : 0u);
    uint32_t data = 0;
    for (unsigned i = 0; i < 32; ++i)
        if (scanBit(bits, 3 + i))
            data |= 1u << i;
    unsigned ack = kOk;
    // Taken before execute replaces previous_, or the response would carry this request's own
    // result.
    uint32_t out = previous_;
    if (instruction == kAbort) {
        ctrl_ &= ~0x32u;
    } else if (instruction == kDpacc || instruction == kApacc) {
        // Waits are used up before faults. Neither runs the request or touches previous_, so
        // repeating the scan loses nothing.
        if (wait_ > 0) {
            --wait_;
            ack = kWait;
        } else if (fault_ > 0) {
            --fault_;
            ack = kFault;
        } else {
            previous_ = execute(instruction == kApacc, a32, rnw, data);
        }
    }
    // Response: ACK[0..2] in scan bits 0..2, the data in bits 3..34.
    for (unsigned i = 0; i < 3; ++i)
        setScanBit(resp, i, (ack >> i) & 1);
    for (unsigned i = 0; i < 32; ++i)
        setScanBit(resp, 3 + i, (out >> i) & 1);
    return resp;
}

std::vector<uint8_t> DebugPort::scanOut(uint8_t instruction, size_t bytes) const
{
    std::vector<uint8_t> out(bytes, 0);
    // The lowest byte goes first with its bits reversed: 0x77 leaves as 0xEE. Bytes past the
    // fourth stay 0.
    if (instruction == kIdcodeField)
        for (size_t k = 0; k < 4 && k < bytes; ++k)
            out[k] = reverse8(static_cast<uint8_t>(kIdcode >> (8 * k)));
    (void)kBypass;   // the bypass register captures 0
    return out;
}

uint32_t DebugPort::memory(uint64_t addr) const
{
    auto it = memory_.find(addr);
    return it == memory_.end() ? 0 : it->second;
}

void DebugPort::setMemory(uint64_t addr, uint32_t v)
{
    memory_[addr] = v;
}

namespace {

// Scans of code 0x42 on a node's channel go to its CPU's debug port;
// every other scan to the plain chain store it replaces.
class DebugScanCommand : public IoCommand {
public:
    DebugScanCommand(std::shared_ptr<IoCommand> plain, std::vector<std::shared_ptr<DebugPort>> ports)
        : plain_(std::move(plain)), ports_(std::move(ports))
    {
    }
    uint32_t dataLength(uint32_t cmd, uint32_t addr, uint32_t ctrlLen, bool write) override
    {
        return plain_ ? plain_->dataLength(cmd, addr, ctrlLen, write) : ctrlLen;
    }
    uint16_t read(BoardController& bc, uint32_t cmd, uint32_t addr, uint8_t* out, size_t n) override
    {
        DebugPort* p = port(bc);
        if (!p)
            return plain_ ? plain_->read(bc, cmd, addr, out, n) : 0;
        // addr counts bits, 8 of them not data: 40 gives 4 bytes. The test keeps the unsigned
        // subtraction from wrapping.
        const size_t bytes = addr >= 8 ? (addr - 8 + 7) / 8 : 0;
        std::vector<uint8_t> v = p->scanOut(static_cast<uint8_t>(cmd >> 8), bytes);
        for (size_t i = 0; i < n; ++i)
            out[i] = i < v.size() ? v[i] : 0;
        return 0;
    }
    uint16_t write(BoardController& bc, uint32_t cmd, uint32_t addr, const uint8_t* in, size_t n) override
    {
        DebugPort* p = port(bc);
        if (!p)
            return plain_ ? plain_->write(bc, cmd, addr, in, n) : 0;
        // The length counts the leading 0x15 byte, so scan gets one byte less. A refused write
        // leaves the response area as it was.
        const size_t len = bc.plainRead(0x20, 4) & 0xFFFFF;
        if (len == 0 || in[0] != 0x15)
            return 0x0004;
        std::vector<uint8_t> r = p->scan(static_cast<uint8_t>(cmd >> 8), in + 1, std::min<size_t>(len - 1, n - 1));
        for (size_t i = 0; i < r.size(); ++i)
            bc.plainWrite(kResponseOffset + static_cast<uint32_t>(i), 1, r[i]);
        return 0;
    }

private:
    DebugPort* port(BoardController& bc)
    {
        const int ch = bc.channel();
        return ch >= 0 && static_cast<size_t>(ch) < ports_.size() ? ports_[static_cast<size_t>(ch)].get() : nullptr;
    }
    std::shared_ptr<IoCommand> plain_;
    std::vector<std::shared_ptr<DebugPort>> ports_;
};

} // namespace

// The old handler is fetched before the new one takes its place. The list of ports is copied, but
// the ports themselves stay shared with the caller.
void installDebugPorts(Chassis& c, std::vector<std::shared_ptr<DebugPort>>& ports)
{
    c.registerIoCommand(0xC2, std::make_shared<DebugScanCommand>(c.ioCommand(0xC2), ports));
}

} // namespace sp::sim::cpu
