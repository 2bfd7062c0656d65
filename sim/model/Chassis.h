#pragma once
// The hardware model of the simulated chassis as the board controller
// driver sees it: the 64 MiB board controller window (25 controller slices
// of 2 MiB and the FPGA registers), the service processor's GPIO block, the
// reset request page and the SEDID register, and the interrupt line.
//
// Each controller has a sparse register file (plain registers keep what is
// written, from reset values) and behaviour where the driver needs it:
//  - the DMA/I/O command engine (command 0x10, address 0x14, control 0x20,
//    status 0x30 write-1-to-clear, mask 0x32, error status 0x38, data
//    window 0x100) serving I/O commands by their top byte (SBC RAM 0x70,
//    cancel 0xFF; more through registerIoCommand);
//  - the I2C-block engine (command list window 0x20000, read data window
//    0x30000, control 0x18100, cancel 0x18102, status 0x18002) running
//    command lists against the controller's I2C buses;
//  - interrupt factor 0x40100 (bit 0 DMA and bit 1 I2C block follow the
//    engines; other bits are latched events, write 1 to clear) and enable
//    0x40180; an interrupt is raised on every newly enabled factor bit of a
//    controller whose FPGA source is unmasked.
// FPGA: version, interrupt summary, interrupt mask, reset factors (write 1
// to clear), watchdog.
//
// Time: a transfer takes time on the system clock (scaled in the
// simulator) that follows its length, and ends on the chassis' timeline
// thread, not inside the register write that started it: a DMA or I/O
// command 1 ms plus 1 ms per 8 KiB (a read's first block is ready, a
// write's end is posted, that long after the start or the last data word);
// an I2C-block list 1 ms plus 1 ms per 40 bytes on the bus (400 kHz), and
// its WAIT commands wait their time before the list goes on.
//
// Faults: abnormal end or time-out of a channel's next I/O command or
// I2C-block list, a missed interrupt (the next DMA / I2C-block completion
// closes its enable bit without raising the line), NAK / time-out of I2C
// devices (I2cBus).

#include "kernel/SimKernel.h"
#include "model/I2c.h"

#include <array>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace sp::sim {

constexpr uint64_t kPhysBase = 0x20000000;
constexpr uint64_t kPhysGpio = 0x40420000;
constexpr uint64_t kPhysRandom = 0x40426508;   // the service processor's random number register
constexpr uint64_t kPhysResetReq = 0xB5FFFF00;
constexpr uint64_t kPhysSedid = 0x40100150;
constexpr int kChannels = 25;
constexpr uint32_t kSbcRamSize = 0x10000000;   // address space of a controller's SBC RAM

class Chassis;
class BoardController;

// An I/O command of the DMA engine, chosen by the command word's top byte.
// read/write return 0, or the error status register value of an abnormal
// end. They run with the chassis lock held.
class IoCommand {
public:
    virtual ~IoCommand() = default;
    // Bytes the command moves for a control-register length field (0 means
    // 0x100000 unless the command moves no data).
    virtual uint32_t dataLength(uint32_t cmd, uint32_t addr, uint32_t ctrlLen, bool write);
    virtual uint16_t read(BoardController& bc, uint32_t cmd, uint32_t addr, uint8_t* out, size_t n) = 0;
    virtual uint16_t write(BoardController& bc, uint32_t cmd, uint32_t addr, const uint8_t* in, size_t n) = 0;
};

// A register with behaviour, added by other device models: offsets are
// cabinet-0 offsets; read/write run with the chassis lock held.
struct RegisterHook {
    std::function<uint32_t(uint32_t offset, unsigned width)> read;
    std::function<void(uint32_t offset, unsigned width, uint32_t value)> write;
    // A write that only stores (a memory window, a page register) changes
    // no controller's interrupt state: the interrupt lines need not be
    // looked at again after it.
    bool storeOnly = false;
};

struct ChannelFaults {
    int abendNext = 0;          // next I/O commands end abnormally
    int abendAfter = 0;         // I/O commands that still end normally before abendNext applies
    uint16_t abendStatus = 0x8001;
    int timeoutNext = 0;        // next I/O commands never end
    int missDmaNext = 0;        // next DMA completions lose their interrupt
    int missI2cNext = 0;        // next I2C-block completions lose their interrupt
    int i2cblkTimeoutNext = 0;  // next I2C-block lists never end
    int regReadFailNext = 0;    // next driver reads of regReadFailOffset fail
    uint32_t regReadFailOffset = 0;
    int regWriteFailNext = 0;   // next driver writes of regWriteFailOffset fail
    uint32_t regWriteFailOffset = 0;
};

class BoardController {
public:
    BoardController(Chassis& c, int ch);
    ~BoardController();
    BoardController(const BoardController&) = delete;
    BoardController& operator=(const BoardController&) = delete;
    int channel() const { return ch_; }
    Chassis& chassis() { return chassis_; }
    I2cBus& i2cBus(unsigned bus) { return buses_.at(bus & 7); }
    // SBC RAM (sparse).
    void ramRead(uint32_t addr, uint8_t* out, size_t n) const;
    void ramWrite(uint32_t addr, const uint8_t* in, size_t n);

    // Register file access inside the slice (chassis lock held).
    uint32_t read(uint32_t off, unsigned width);
    void write(uint32_t off, unsigned width, uint32_t v);
    uint32_t factor() const;
    uint32_t enable() const { return irqIn_.enable; }
    void raiseFactor(uint32_t bits);
    void clearFactor(uint32_t bits);
    ChannelFaults faults;
    uint32_t plainRead(uint32_t off, unsigned width) const;
    void plainWrite(uint32_t off, unsigned width, uint32_t v);
    // `n` bytes of the register file from `off` on.
    void plainCopy(uint32_t off, uint8_t* out, size_t n) const;
    void setI2cStatus(uint16_t v) { plainWrite(0x120000, 2, v); }

private:
    friend class Chassis;
    // The interrupt inputs (factor or enable) may have changed: the next
    // evaluation looks at this controller again.
    void irqInputsChanged();
    void dmaControl(uint32_t v);
    void dmaStartRead(uint32_t v);
    uint32_t dmaDataRead();
    void dmaDataWrite(uint32_t v);
    void dmaFinishWrite();
    void dmaAbend(uint16_t status);
    void i2cblkRun();
    void i2cblkStep(uint64_t gen);
    void i2cblkFail(unsigned cmdNo, unsigned listPos, unsigned rdPos, uint16_t status, const uint8_t* cmd, size_t n,
                    uint16_t i2cStatus);

    Chassis& chassis_;
    int ch_;
    // The register file in 4 KiB pages by page number, each made on its
    // first write; what was never written reads 0. (A list start copies
    // 16 KiB of it, the interrupt evaluation reads it on every access.)
    // The pages of the 2 MiB slice are found in a table of plain pointers
    // (every register access looks one up); a page past the slice, which
    // only a model's own bookkeeping writes, in a list beside it.
    static constexpr unsigned kRegPageBits = 12;
    static constexpr uint32_t kSlicePages = 0x200000u >> kRegPageBits;
    using RegPage = std::array<uint8_t, 1u << kRegPageBits>;
    const RegPage* regPage(uint32_t off) const;
    RegPage* slicePages_[kSlicePages] = {};   // owned
    std::vector<std::unique_ptr<RegPage>> farPages_;   // by page number less kSlicePages
    // Copies of the registers factor() and enable() read (DMA status 0x30
    // and mask 0x32, I2C-block status 0x18002 and mask 0x18012, enable
    // 0x40180), brought up to date by every plainWrite that touches them:
    // the interrupt state is evaluated for every controller on many
    // register accesses.
    struct IrqInputs {
        uint8_t dmaStatus = 0, dmaMask = 0, i2cStatus = 0, i2cMask = 0;
        uint32_t enable = 0;
    } irqIn_;
    uint32_t latched_ = 0;
    std::array<I2cBus, 8> buses_;
    std::map<uint32_t, std::vector<uint8_t>> ram_;   // 64 KiB pages
    // DMA engine
    enum class Dma { Idle, Running, ReadOut, WriteIn, Stuck } dma_ = Dma::Idle;
    std::vector<uint8_t> dmaData_;
    size_t dmaPos_ = 0;
    size_t dmaBlockLeft_ = 0;
    uint32_t dmaCmd_ = 0, dmaAddr_ = 0;
    std::shared_ptr<IoCommand> dmaHandler_;
    uint64_t dmaGen_ = 0;   // a halt or a new start drops what the timeline holds for the last one
    uint32_t dmaRunCtl_ = 0;   // the control word of the command whose event is on the timeline
    // I2C-block engine: the list being run and where it stands.
    std::vector<uint8_t> i2cList_;
    unsigned i2cPos_ = 0, i2cCmdNo_ = 0, i2cRd_ = 0;
    int i2cLastB1_ = -1, i2cLastB2_ = -1;
    uint64_t i2cGen_ = 0;
};

class Chassis : public sp::sim::kernel::IoBus {
public:
    Chassis();
    ~Chassis() override;

    std::recursive_mutex& mutex() { return mutex_; }
    BoardController& controller(int ch) { return *controllers_.at(static_cast<size_t>(ch)); }
    // True (and the fault used once) when a register read through the
    // driver of [address, address + size) covers an armed register-read
    // fault of its controller: the access ends with an error, as a
    // controller that does not answer.
    bool takeRegisterReadFault(uint32_t address, uint32_t size);
    bool takeRegisterWriteFault(uint32_t address, uint32_t size);
    I2cBus& spI2cBus(unsigned n);

    // Window access as the service processor sees it (cabinet 0 offsets).
    uint32_t readReg(uint32_t off, unsigned width);
    void writeReg(uint32_t off, unsigned width, uint32_t v);
    uint8_t gpio(unsigned off);
    void setGpio(unsigned off, uint8_t v);

    // Events and faults (the test and vchassis side).
    void raiseFactor(int ch, uint32_t bits);
    void clearFactor(int ch, uint32_t bits);
    // A factor bit that several sources drive as a level (a node's bit 8
    // is its CPU's error line: the router, the network interface and the
    // CPU's own errors): each source's rise raises it, and it falls only
    // once every source has fallen.
    void setFactorSource(int ch, uint32_t bit, const std::string& source, bool on);
    void setResetFactor(uint8_t bits);
    void setSedid(uint32_t v) { sedid_ = v; }
    uint32_t sedid() const { return sedid_; }
    unsigned irqLine() const;

    void registerIoCommand(uint8_t opcode, std::shared_ptr<IoCommand> cmd);
    std::shared_ptr<IoCommand> ioCommand(uint8_t opcode);
    // Hooks for cabinet-0 ranges [from, to) (later device models).
    void addRegisterHook(uint32_t from, uint32_t to, RegisterHook hook);
    // Sets the reset value of a plain register of every controller (or one).
    void setResetValue(uint32_t sliceOff, unsigned width, uint32_t v, int ch = -1);
    // Reset values from a text table, one register a line:
    //   <channel|all>,<slice offset>,<width 1|2|4>,<value>   ('#' comments)
    // Returns false with the first bad line in `error`; nothing is applied then.
    bool loadResetValues(const std::string& path, std::string& error);
    // The watchdog expires: with the watchdog enabled (bit 7 of its
    // register), the reset factor 0x80 is set. Returns whether it fired.
    bool expireWatchdog();

    // State of a device model extension (model/Extension.h), null when
    // no extension of that name is installed.
    std::shared_ptr<void> extension(const std::string& name) const;

    // Runs fn with the chassis lock held `ms` system milliseconds from now
    // on the timeline thread, then evaluates the interrupt line.
    void after(uint64_t ms, std::function<void()> fn);
    // Runs fn now when the chassis lock can be taken at once (device
    // accesses and commands reach the models with it held), else leaves it
    // to the timeline: a model's hook called from another thread (a test's
    // own) must not wait for the lock against the lock order. fn reads the
    // state it acts on anew, as the timeline runs it later.
    void nowOrOnTimeline(std::function<void()> fn);
    // Ends the timeline: what it still holds is dropped, later events are
    // not taken (the kernel around the chassis is going away).
    void stopTimeline();

    // Interrupts raised so far, and the edge evaluation after a change.
    uint64_t irqCount() const { return irqCount_; }
    // Raises the interrupt line on a rising unmasked factor; `only` limits
    // the look to one controller (a write that changed no other).
    void evaluateIrq(int only = -1);

    // IoBus
    bool mappable(uint64_t phys, uint64_t size) override;
    uint32_t read(uint64_t phys, unsigned width) override;
    void write(uint64_t phys, unsigned width, uint32_t value) override;
    // A completion is in flight while the timeline holds an event or runs
    // one (running); steps counts the events run.
    bool inFlight(uint64_t& steps, bool& running) override;
    // The timeline's first event, run on a task that sleeps for a
    // completion, when it is due and no other event runs.
    bool runDueEvent(uint64_t& dueInNs) override;
    void handBack() override;

private:
    friend class BoardController;
    uint32_t fpgaRead(uint32_t off, unsigned width);
    void fpgaWrite(uint32_t off, unsigned width, uint32_t v);
    const RegisterHook* hookFor(uint32_t off) const;

    // readReg/writeReg with the chassis lock held.
    uint32_t readRegLocked(uint32_t off, unsigned width);
    void writeRegLocked(uint32_t off, unsigned width, uint32_t v);

    std::recursive_mutex mutex_;
    std::vector<std::unique_ptr<BoardController>> controllers_;
    // The same controllers by channel, looked up on every register access.
    BoardController* bc_[kChannels] = {};
    std::map<unsigned, std::unique_ptr<I2cBus>> spBuses_;
    std::array<uint8_t, 256> gpio_{};
    std::array<uint8_t, 256> resetPage_{};
    uint32_t sedid_ = 0x00000041;
    uint16_t fpgaVersion_ = 0x0102;
    uint32_t fpgaMask_ = 0;
    uint16_t resetFact_ = 0;
    uint16_t wdt_ = 0;
    uint32_t prevEff_[kChannels] = {};
    // Controllers (bit = channel) whose interrupt inputs or FPGA mask bit
    // changed since their last evaluation; the others' effective factors
    // are as they were, and nothing of theirs can rise.
    uint32_t irqDirty_ = (1u << kChannels) - 1;
    uint64_t irqCount_ = 0;
    std::map<std::pair<int, uint32_t>, std::set<std::string>> factorSources_;
    std::map<uint8_t, std::shared_ptr<IoCommand>> ioCommands_;
    std::vector<std::pair<std::pair<uint32_t, uint32_t>, RegisterHook>> hooks_;
    // The hooks that reach into each controller's 2 MiB slice of the window
    // (indices into hooks_, in the order they were added; the last slice
    // also holds every hook past it): every register access looks here.
    static constexpr unsigned kHookSlices = 32;
    std::array<std::vector<size_t>, kHookSlices> hookSlices_;
    // Which 64-byte blocks of the window some hook reaches into (the last
    // bit stands for everything past the window): most accesses go to a
    // block no hook has, and need not look at the list of their slice. (A
    // hook's register may share its page with a busy one: the interrupt
    // enable with the factor.)
    static constexpr unsigned kHookBlockBits = 6;
    static constexpr uint32_t kHookBlocks = (0x4000000u >> kHookBlockBits) + 1;
    std::unique_ptr<uint64_t[]> hookBlocks_{new uint64_t[(kHookBlocks + 63) / 64]()};
    std::map<std::string, std::shared_ptr<void>> extensions_;
    // The timeline: events by due time (system ms), run in order.
    void timelineLoop();
    // Runs the first event (due, none running) with the chassis lock held,
    // then evaluates the interrupt line; lk holds tlMutex_ before and after.
    void runFirstEvent(std::unique_lock<std::mutex>& lk);
    std::mutex tlMutex_;
    std::condition_variable tlCv_;
    std::multimap<uint64_t, std::function<void()>> timeline_;
    // Nodes of events that ran, kept for the next ones: a transfer posts
    // an event or two on every access.
    static constexpr size_t kTimelineSpares = 16;
    std::vector<std::multimap<uint64_t, std::function<void()>>::node_type> tlSpare_;
    bool tlStop_ = false;
    bool tlRunning_ = false;   // an event is running, here or on a sleeping task (under tlMutex_)
    uint64_t tlSteps_ = 0;     // events run (under tlMutex_)
    std::thread tlThread_;
    int tlPid_ = 0;            // the process that runs tlThread_
    // Under tlMutex_: in a forked child, drops the parent's timeline thread
    // (it does not exist here) unjoined.
    void forgetParentTimelineLocked();
};

// The command language of vchassis, run against a chassis: returns the
// text to print; ok is false for a bad command (text says why).
std::string runCommand(Chassis& c, const std::vector<std::string>& args, bool& ok);
// The model's commands, one line each (what "help" answers); needs no chassis.
std::string commandUsage();
// The lines of a usage text that belong to one topic, the first word of a
// command ("psu", "cpu", "power"), with their continuation lines; empty when
// no command has that first word.
std::string usageOfTopic(const std::string& usage, const std::string& topic);

} // namespace sp::sim
