#pragma once
// The memory side of a node's CPU as its JTAG port shows it: four memory
// controllers (MACs), each with the SBus master of its HBM PHY ring.
//
// JTAG instructions of MAC m (select word 0x0A000000 | 0x00800000 >> m):
//   0x9F  LOAD channel select (channel in bits 31-28): the channel whose
//         registers the following instructions reach
//   on the channel of the MAC's SBus master (7 for MACs 0 and 3, 1 for
//   MACs 1 and 2):
//   0xC0  LOAD SBus write data
//   0xC1  LOAD SBus command: bits 7-0 data address, 15-8 receiver, 23-16
//         code (0x21 write, 0x22 read), bit 30 execute (a load with the bit
//         set after one without starts the command)
//   0x41  SENSE status: bits 30-29 are 1 once the command is complete (2
//         while it runs), bits 26-24 the result code (1 write, 4 read)
//   0x42  SENSE read data
// A command completes after `busyReads` status reads or `busyMs` of the
// scaled clock, whichever comes first, so a batch that waits before it
// reads the status finds it complete.
// The ring: receiver 1 the HBM PHY, 0xFD the SBus master with its
// micro-controller (interrupt through registers 2, 7 and 8). The PHY
// firmware's operation 8 on one channel leaves that channel's stack
// identification in the master's registers 0x46 to 0x4B.
//
// The PHY's IEEE 1500 master (receiver 1): 0 wrapper reset control (bit
// 2 + w: wrapper w runs; clearing it resets the wrapper's WIRs), 2 the WIR
// word (instruction 7-0, channel 11-8, wrapper 12), 4 on the WDR write
// data, 15 WDR length (8-0) and segment flag (9), 16 start code (1 WIR, 2
// WDR in, 4 WDR out, 0 ends the step), 17 read channel (one-hot), 18 bit 0
// the acknowledge, 20 on the WDR read data. A written segment with the flag
// set is continued by the next; a read segment with the flag continues the
// last one. Wrapper 1 is the stack's (eight channels); its identification
// WDR (instruction 0x0E, 82 bits) answers the stack's identity: part 6-0,
// serial 51-18, date code 67-52, vendor 75-72, density 79-76. Other
// registers of the PHY keep what is written.

#include "model/cpu/CpuModel.h"
#include "model/cpu/MemorySideErrors.h"
#include "model/cpu/MemorySideMac.h"
#include "model/cpu/MemorySideStack.h"
#include "model/icc/SbusRing.h"

#include <array>
#include <map>
#include <vector>
#include <cstdint>
#include <mutex>
#include <string>

namespace sp::sim::cpu {

constexpr int kMacs = 4;

// The channel of MAC m's SBus master.
inline uint8_t sbusChannel(int mac)
{
    return mac == 1 || mac == 2 ? 1 : 7;
}

struct MacFaults {
    bool sbusBusy = false;   // SBus commands never complete
    int sbusResult = -1;     // result code reported instead of the right one
};

struct Identity {
    uint8_t vendor = 1;
    uint8_t part = 0x21;
    uint16_t dateCode = 0x2411;
    uint64_t serial = 0;   // 34 bits
    uint8_t density = 2;
};

struct PhyFaults {
    bool stepBusy = false;    // the acknowledge of a wrapper step never comes
    bool ackStuck = false;    // the acknowledge never clears
};

// The PHY on receiver 1 with its wrapper master and the stack's wrappers.
class Phy {
public:
    void write(uint8_t da, uint32_t v);
    uint32_t read(uint8_t da);
    // The WDR of wrapper w, channel and instruction, words of 32 bits from
    // bit 0.
    std::vector<uint32_t> wdr(int w, int channel, uint8_t instruction) const;
    void setWdr(int w, int channel, uint8_t instruction, std::vector<uint32_t> words);
    uint8_t wir(int w, int channel) const { return wir_[w & 1][channel & 15]; }
    unsigned resets(int w) const { return resets_[w & 1]; }

    Identity identity;
    PhyFaults faults;
    HbmStack stack;   // behind wrapper 1

private:
    void step(uint32_t code);
    static uint64_t key(int w, int channel, uint8_t instruction)
    {
        return (static_cast<uint64_t>(w & 1) << 16) | (static_cast<uint64_t>(channel & 15) << 8) | instruction;
    }

    std::map<uint8_t, uint32_t> regs_;
    std::map<uint64_t, std::vector<uint32_t>> wdrs_;
    uint8_t wir_[2][16] = {};
    int wrapper_ = 0, channel_ = 0;   // the last WIR loaded
    bool ack_ = false;
    unsigned writeAt_ = 0;            // bit offset of the next continued write
    bool writeContinues_ = false;
    unsigned readAt_ = 0, readEnd_ = 0;
    unsigned resets_[2] = {};
};

struct FirmwareFaults {
    bool opError = false;   // operations end with the error bit and result words
    bool opNever = false;   // operations never end
};

// The PHY firmware on the SBus master's micro-controller, reached by
// interrupts (code in bits 15-0 of the word, data in 31-16): 0x30 start an
// operation on all channels, 0x31 on the channels of data bits 15-8, 0x32
// read result word n (0 the status: bit 0 done, bit 1 running, bit 2
// error; 18 the BIST result of operations 0x13 and 0x14), 0x33 read parameter n, 0x34 select parameter n, 0x35 write the
// selected parameter. An operation runs for `busyReads` status reads or
// `busyMs` of the scaled clock.
class PhyFirmware {
public:
    bool interrupt(uint32_t word, uint32_t& answer);
    uint16_t param(unsigned n) const { return n < 128 ? params_[n] : 0; }
    void setParam(unsigned n, uint16_t v)
    {
        if (n < 128)
            params_[n] = v;
    }
    uint32_t lastStart() const { return lastStart_; }   // the data of the last 0x30/0x31
    unsigned started() const { return started_; }

    FirmwareFaults faults;
    // The BIST result word an operation 0x13 or 0x14 ends with (0 passes).
    uint16_t bistResult = 0;
    int busyReads = 2;
    uint64_t busyMs = 1;

private:
    uint16_t status();

    uint16_t params_[128] = {};
    unsigned selected_ = 0xFFFF;
    uint32_t lastStart_ = 0;
    unsigned started_ = 0;
    bool running_ = false;
    int reads_ = 0;
    uint64_t startedMs_ = 0;
    uint16_t status_ = 1;
    uint16_t results_[19] = {};
};

struct Mac {
    uint8_t channel = 0;
    uint32_t writeData = 0;
    uint32_t command = 0;
    uint32_t readData = 0;
    uint32_t result = 0;
    bool running = false;
    int statusReads = 0;
    uint64_t startedMs = 0;
    unsigned commands = 0;   // SBus commands started
    MacFaults faults;
    icc::SbusRing ring{"hbm", {}};
    Phy phy;
    // The master's micro-controller runs from reset and answers at once;
    // the PHY firmware's operations take their time.
    PhyFirmware firmware;
    MacErrors errors;
    MacBringUp bringUp;
    Mac()
    {
        ring.markRunning();
        ring.busyReads = 0;
        ring.masterFirmware = [this](uint32_t word, uint32_t& answer) {
            const bool known = firmware.interrupt(word, answer);
            if (known && (word & 0xFFFF) == 0x31 && ((word >> 16) & 0xFF) == 8)
                deviceId((word >> 24) & 0xFF);
            if (known && ((word & 0xFFFF) == 0x30 || (word & 0xFFFF) == 0x31))
                stackOperation(word);
            return known;
        };
    }
    // Operation 8 on the channels of the mask: the identification of the
    // first of them in the master's registers 0x46 to 0x4B, 16 bits each.
    void deviceId(uint32_t channels);
    // Operations 0x15 (mode registers) and 0x24 (a test mode) reach the
    // stack on the channels of the start word.
    void stackOperation(uint32_t word);
    Mac(const Mac&) = delete;
    Mac& operator=(const Mac&) = delete;
};

class MemorySide : public JtagSide {
public:
    // Stacks as the CPU's FRU data describes them (serials 0x300000001 on).
    MemorySide();
    bool load(int mac, uint8_t instruction, uint32_t value) override;
    bool sense(int mac, uint8_t instruction, uint32_t& value) override;
    bool portWrite(int mac, uint8_t command, uint64_t value) override;
    bool portRead(int mac, uint8_t command, uint64_t& value) override;

    // Test and vchassis side; every access takes the lock.
    MacFaults faults(int mac);
    void setFaults(int mac, const MacFaults& f);
    uint8_t channel(int mac);
    unsigned commands(int mac);
    uint32_t ringReg(int mac, uint8_t rcv, uint8_t da);
    void setRingReg(int mac, uint8_t rcv, uint8_t da, uint32_t v);
    // The SBus master's micro-controller of MAC m keeps every interrupt busy.
    void setSpicoStuck(int mac, bool stuck);
    template <typename F>
    auto withFirmware(int mac, F fn)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return fn(macs_[static_cast<size_t>(mac & 3)].firmware);
    }
    // The PHY and stack of MAC m, under the lock for the call.
    template <typename F>
    auto withPhy(int mac, F fn)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return fn(macs_[static_cast<size_t>(mac & 3)].phy);
    }
    // The error registers and captures of MAC m, under the lock for the call.
    template <typename F>
    auto withErrors(int mac, F fn)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return fn(macs_[static_cast<size_t>(mac & 3)].errors);
    }
    // The bring-up state of MAC m, under the lock for the call.
    template <typename F>
    auto withBringUp(int mac, F fn)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return fn(macs_[static_cast<size_t>(mac & 3)].bringUp);
    }
    std::string describe();

    int busyReads = 2;
    uint64_t busyMs = 1;

private:
    void start(Mac& m);
    uint32_t status(Mac& m);

    std::mutex mutex_;
    std::array<Mac, kMacs> macs_;
};

// vchassis: cpu <node> mac <m> inject <bit> <address> <channel> [<half>:<pos> ...]
// and cpu <node> mac <m> errors; false when the words are not one of these.
bool macErrorCommand(MemorySide& mem, const std::vector<std::string>& a, std::string& out, bool& ok);
// vchassis: cpu <node> mac <m> pll [lock|nolock] and cpu <node> mac <m> state.
bool macBringUpCommand(MemorySide& mem, const std::vector<std::string>& a, std::string& out, bool& ok);

} // namespace sp::sim::cpu
