#pragma once
// Scans of the CPU's JTAG debug port through the node board controller's
// JTAG master (code 0x42): a 35-bit request shifted in, its response (the
// acknowledge of this request, the data of the previous one) read from
// the controller at 0x130020.

#include "hap/cpu/cpu_frame.h"

namespace cpu {

constexpr unsigned short kDpAbort = 0x10, kDpDpacc = 0x50, kDpApacc = 0xD0, kDpIdcode = 0x70, kDpBypass = 0x90;
constexpr uint32_t kReqRdbuff = 0xE0000000u, kReqCtrlStat = 0x60000000u, kReqSelect = 0x80000000u;
constexpr uint32_t kAckOk = 0x40000000u, kAckWait = 0x20000000u;

class DebugPortAccess {
public:
    DebugPortAccess(Frame& f, uint32_t tag) : f_(f), tag_(tag) {}
    // The node's one CPU (check 1) and one node board controller (check 6).
    int find(Component* node);
    Component* cpu() const { return cpu_; }
    Component* sbc() const { return sbc_; }
    // One scan of {data, request}; with `response` the response is read
    // back into it. -1 when the API return test fires.
    int scan(unsigned short field, uint32_t data, uint32_t request, uint32_t* response);
    // Scan with retry: up to ten scans, 1 ms after each WAIT; an error
    // acknowledge or the tenth WAIT fails with `check`.
    int retry(unsigned short field, uint32_t data, uint32_t request, uint32_t* response, uint32_t check);

    // The steps of a register access: RDBUFF check, SELECT = `selectData`,
    // the access scan (`field`, `request`, `writeData`), then the poll with
    // `pollRequest` whose OK response lands in `polled`. Check numbers
    // 0x101/0x201 for a read, 0x301/0x401 for a write.
    int access(bool read, uint32_t selectData, unsigned short field, uint32_t request, uint32_t writeData,
               uint32_t pollRequest, uint32_t* polled);

private:
    Frame& f_;
    uint32_t tag_;
    Component* cpu_ = nullptr;
    Component* sbc_ = nullptr;
};

} // namespace cpu
