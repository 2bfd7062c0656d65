// Download, start and check of one SerDes micro-controller (SPICO) target:
// a ring's SBus master or all SerDes of a ring by broadcast, over JTAG
// (the board controller scans its stored image into the ring), TWI (one
// SBus write per image word) or CSR (one burst through the mailbox, with
// the interconnect controller's free-run clock on).

#include "hap/cpuicc/cpuicc.h"

#include "platform/Clock.h"
#include "platform/RootPath.h"

#include <vector>

namespace {

// Brings one SerDes micro-controller target from reset to running and then asks it by interrupts
// whether its image is good. run() reads the debug flags and calls sequence(), which picks the
// unit and the mode names for the access method and goes on to ring() or serdes(). Both halt or
// reset the target, load the image, enable it and check it. Their register accesses go through
// sbus(), which depends on what sequence() has set. Where run() finds that the clock was switched
// on for this run, it switches it off again, after an error too.
const uint8_t kIccSerdes[20] = {0x27, 0x28, 0x25, 0x26, 0x23, 0x24, 0x21, 0x22, 0x1B, 0x1C,
                                0x19, 0x1A, 0x17, 0x18, 0x15, 0x16, 0x1F, 0x20, 0x1D, 0x1E};
// Also goes into the error data when a poll runs out.
constexpr unsigned kPollReads = 17;
// Polls without a limit still end: after this long on the system clock.
constexpr uint64_t kUnlimitedPollMs = 60000;
constexpr uint8_t kClkStatus = 0x8A, kRstCtl = 0x88, kClkCtl = 0x89;

// RanOut means that the target did not reach the wanted state, which check() may let pass. Failed
// is an access error and always ends the run.
enum PollResult { Done, RanOut, Failed };

// One object serves one run: it keeps its own copy of the setup and the access choice made for it.
class Start {
public:
    Start(HCEInfo* info, Component* access, Component* cpu, Component* node, Component* errUnit,
          const fw_setup_info_t& s)
        : f_(info, "CPUICC_COM_SPICO_START.cpp"), info_(info), access_(access), cpu_(cpu), node_(node),
          errUnit_(errUnit), s_(s)
    {
    }

    int run()
    {
        // Fetched before the first flagBit() call. The two flags kept in members hold for the
        // whole run; the others are looked up at the step they control.
        f_.fetchFlags();
        goOn_ = f_.flagBit(28, 30);
        unlimited_ = f_.flagBit(31, 0);
        const int rc = sequence();
        // Also false when the clock was already running, in which case it is left on.
        if (!clockSwitched_)
            return rc;
        if (rc != 0) {
            // Switched off on the way out too; the first error stands.
            f_.keepError();
            // Its register accesses can record errors of their own, so the first error is put
            // aside around the call.
            clockOff();
            f_.restoreError();
            return -1;
        }
        // After a good sequence, a failed switch-off still makes the run fail.
        return clockOff();
    }

private:
    int sequence()
    {
        // The images built into the plug-in are placeholders (no vendor image
        // exists here) that only the simulated chassis accepts: a build for
        // the chassis refuses the methods that would send one, before the
        // micro-controller is touched. JTAG scans the board's stored image.
        if (s_.is_icc == 1 && (s_.access_method == 1 || s_.access_method == 2) && !sp::platform::simulatorBuild()) {
            f_.print(__LINE__, "no vendor SerDes micro-controller image (%s) in this build: the built-in image is a "
                               "placeholder; use the JTAG method",
                     s_.is_sbus ? "SBus master" : "SerDes");
            return f_.fail(__LINE__, HAP_ARG_DATA_CEI, {s_.access_method, s_.is_sbus}, errUnit_);
        }
        if (s_.is_icc == 1 && s_.access_method == 2) {
            // The clock must run before the first CSR access, so this comes ahead of all SBus
            // traffic.
            if (clockOn() < 0)
                return -1;
            unit_ = access_;
            writeMode_ = "WRITE";
            readMode_ = "READ";
        } else if (s_.access_method == 0) {
            // JTAG goes through the CPU instead of the access unit, and it alone passes the ring
            // code in p2_; for the other methods that stays 0.
            unit_ = cpu_;
            writeMode_ = "WRITE_JTAG";
            readMode_ = "READ_JTAG";
            p2_ = s_.ring_code;
        } else {
            // Method 2 also ends up here when is_icc is not 1, since CSR access is only for the
            // interconnect controller.
            unit_ = access_;
            writeMode_ = "WRITE_TWI";
            readMode_ = "READ_TWI";
        }
        return s_.is_sbus ? ring() : serdes();
    }

    int clockOn()
    {
        uint32_t v = 0;
        if (f_.read32(access_, kClkStatus, v) < 0)
            return -1;
        f_.print(__LINE__, "ICC_CLK_STATUS %x", v);
        // Bit 15 set means that the clock is already running: nothing is changed, and
        // clockSwitched_ stays false so that run() does not stop it.
        if (v & 0x8000u)
            return 0;
        f_.print(__LINE__, "Start ICC FreeRun CLK for CSR");
        f_.print(__LINE__, " Assert ICC FreeRun Reset");
        if (f_.read32(access_, kRstCtl, v) < 0)
            return -1;
        f_.print(__LINE__, "  ICC_RST_CTL %x", v);
        // Clears bit 31 only and keeps the rest: 0x80000001 becomes 0x00000001. The reset is held
        // while the clock is switched on and released after it.
        v &= ~0x80000000u;
        f_.print(__LINE__, "  Write ICC_RST_CTL %x", v);
        if (f_.write32(access_, kRstCtl, v) < 0)
            return -1;
        f_.print(__LINE__, " Assert ICC FreeRun CLK");
        if (f_.read32(access_, kClkCtl, v) < 0)
            return -1;
        f_.print(__LINE__, "  ICC_CLK_CTL %x", v);
        v |= 0x800000u;
        f_.print(__LINE__, "  Write ICC_CLKCTL %x", v);
        if (f_.write32(access_, kClkCtl, v) < 0)
            return -1;
        // Switched on from here: switched off again on the way out.
        clockSwitched_ = true;
        f_.print(__LINE__, " Deassert ICC FreeRun Reset");
        // Read again because v holds the clock control word by now.
        if (f_.read32(access_, kRstCtl, v) < 0)
            return -1;
        f_.print(__LINE__, "  ICC_RST_CTL %x", v);
        v |= 0x80000000u;
        f_.print(__LINE__, "  Write ICC_RST_CTL %x", v);
        return f_.write32(access_, kRstCtl, v);
    }

    // Takes back only the clock enable bit; the reset control register stays as clockOn() left it.
    int clockOff()
    {
        f_.print(__LINE__, "Stop ICC FreeRun CLK");
        f_.print(__LINE__, " Deassert ICC FreeRun CLK");
        uint32_t v = 0;
        if (f_.read32(access_, kClkCtl, v) < 0)
            return -1;
        f_.print(__LINE__, "  ICC_CLK_CTL %x", v);
        v &= ~0x800000u;
        f_.print(__LINE__, "  Write ICC_CLKCTL %x", v);
        return f_.write32(access_, kClkCtl, v);
    }

    int sbus(const char* mode, uint8_t rcv, uint8_t da, unsigned count, unsigned all, unsigned int* data)
    {
        // Receiver, data address, ring code for JTAG, a fixed 0, word count, and a last word that
        // is 1 only for the CSR burst.
        const unsigned int para[6] = {rcv, da, p2_, 0, count, all};
        // Both the return code and the recorded error are tested, so either one stops the caller's
        // chain of writes.
        return CPUICC_COM_SBUS_CMD(info_, unit_, mode, para, data) != 0 || f_.failed() ? -1 : 0;
    }
    int write(const char* text, uint8_t rcv, uint8_t da, uint32_t v)
    {
        if (text)
            f_.print(__LINE__, "%s", text);
        unsigned int d[4] = {v};
        return sbus(writeMode_, rcv, da, 1, 0, d);
    }
    // Short form for the target's own receiver address. The text comes last here, and without it
    // nothing is printed.
    int write(uint8_t da, uint32_t v, const char* text = nullptr) { return write(text, s_.rcv_adr, da, v); }

    // Reads until (value & mask) == want: 17 reads at most, or (debug word
    // 31 bit 0) until the long guard on the system clock runs out.
    PollResult poll(uint8_t rcv, uint8_t da, uint32_t mask, uint32_t want, uint32_t& v)
    {
        // The guard time is counted from before the first read, and there is no wait between
        // reads.
        const uint64_t start = sp::platform::clock::nowMs();
        for (unsigned n = 1;; ++n) {
            unsigned int d[4] = {0};
            if (sbus(readMode_, rcv, da, 1, 0, d) < 0)
                return Failed;
            v = d[0];
            f_.print(__LINE__, " read_data 0x%x @ rcv_adr=%x data_addr=%x", v, rcv, da);
            // Tested before either limit, so a match on the 17th read still counts as Done. v
            // keeps the last value read even when the poll runs out, and callers use it.
            if ((v & mask) == want)
                return Done;
            if (!unlimited_ && n >= kPollReads)
                return RanOut;
            if (unlimited_ && sp::platform::clock::nowMs() - start >= kUnlimitedPollMs)
                return RanOut;
        }
    }

    // The check rule: an error unless debug word 28 bit 30 says go on.
    int check(bool ok, unsigned int code, uint32_t d0, uint32_t d1, uint32_t d2)
    {
        // With the go-on flag a failed check records nothing and the sequence continues. Access
        // errors do not pass through here and still stop it.
        if (ok || goOn_)
            return 0;
        return f_.fail(__LINE__, code, {d0, d1, d2}, errUnit_);
    }

    int download(uint8_t burst, const unsigned int* image, unsigned words)
    {
        f_.print(__LINE__, "FW PTR  \t\t0x%x", s_.fw_ptr);
        f_.print(__LINE__, "FW LEN\t\t%d", s_.fw_len);
        f_.print(__LINE__, "Build ID\t\t%d", s_.build_id);
        f_.print(__LINE__, "Revision ID\t%d", s_.revision_id);
        f_.print(__LINE__, "1.5.5.3/4 3(SBUS) 1.5.5.4. 9(Serdes) Firmware Download");
        if (s_.access_method == 0) {
            // Only the low nine bits of the ring code make up the instruction: 0x2A5 is cut to
            // 0x0A5 before the swap. The image arguments are not used on this path; fw_ptr and
            // fw_len choose the stored image.
            const unsigned short ir = SUB_CPUICC_SWAP_IR_FOR_JTAG_SCAN(static_cast<unsigned short>(s_.ring_code & 0x1FFu));
            if (f_.api->hapi_jtag_sbus_scan_in(info_, f_.file, __LINE__, cpu_, ir, s_.fw_ptr, s_.fw_len) < 0 ||
                f_.failed())
                return -1;
            return 0;
        }
        // Counts as success, so the caller goes on with the enable steps without having sent
        // anything.
        if (s_.is_icc != 1 || s_.access_method > 2)
            return 0;   // no built-in image for this target
        if (s_.access_method == 2) {
            f_.print(__LINE__, "Use CSR");
            // Copied because sbus() takes a pointer to writable words and the image is const.
            std::vector<unsigned int> words_(image, image + words);
            return sbus(writeMode_, s_.rcv_adr, burst, words, 1, words_.data());
        }
        f_.print(__LINE__, "Use TWI");
        // Every word goes to the same burst register with no image address, so the words must be
        // sent in order and none may be repeated.
        for (unsigned i = 0; i < words; ++i) {
            unsigned int d[4] = {image[i]};
            if (sbus(writeMode_, s_.rcv_adr, burst, 1, 0, d) < 0)
                return -1;
        }
        return 0;
    }

    int waitOption()
    {
        // An optional pause between the download and the enable steps, off unless its debug bit is
        // set.
        if (!f_.flagBit(29, 19))
            return 0;
        f_.print(__LINE__, "Wait 1sec");
        return f_.api->hapi_wait(info_, f_.file, __LINE__, 1000) < 0 || f_.failed() ? -1 : 0;
    }

    // A ring master interrupt: number, trigger, poll of the status.
    int masterInterrupt(uint32_t number, uint32_t& result, PollResult& pr)
    {
        // The number has to be in place before register 0x07 triggers the interrupt.
        if (write(0x02, number) < 0 || write(0x07, 1) < 0)
            return -1;
        uint32_t v = 0;
        // Bit 15 clear marks the end of the interrupt, and the answer is in the upper half of the
        // same word: 0x00010000 gives result 1. If the poll runs out, 0 is still returned and pr
        // tells the caller.
        pr = poll(s_.rcv_adr, 0x08, 0x8000u, 0, v);
        if (pr == Failed)
            return -1;
        result = v >> 16;
        f_.print(__LINE__, " INTERRUPT_DATA_OUT %x", result);
        return 0;
    }

    int ring()
    {
        f_.print(__LINE__, "1.Setup Sbus Clock");
        // The clock setting goes to receiver 0xFE, not to the target's own address, hence the long
        // form of write().
        if (write(nullptr, 0xFE, 0x0A, s_.sbus_clk) < 0)
            return -1;
        f_.print(__LINE__, "1.5.5.3/4. 2  Perform Spico Firmware User Guide Ver2.3(April 21, 2017) 2.2.2");
        // The || chain stops at the first failing write. IMEM_CNTL_EN has to be on and the start
        // address set before the download, because the burst writes carry no address of their own.
        if (write(0x05, 1, " Halt Processor") < 0 || write(0x01, 0xC0, " Place SPICO into Reset and Enable off") < 0 ||
            write(0x01, 0x240, " Remove Reset, Enable off, IMEM_CNTL_EN on") < 0 ||
            write(0x05, 0, " Remove halt") < 0 || write(0x03, 0x80000000u, " Set starting IMEM address for burst") < 0)
            return -1;
        if (download(0x14, cpuicc_spico_sbus_image, cpuicc_spico_sbus_image_words) < 0 || waitOption() < 0)
            return -1;
        f_.print(__LINE__, "1.5.5.3/4 4. Set IMEM_CNTL_EN Off ~ Set SPICO_ENABLE on");
        // The control word goes from 0x240 to 0x40 to 0x140: the image memory is closed to the
        // download first, and only then is the processor enabled.
        if (write(0x01, 0x40, " Set IMEM_CNTL_EN off") < 0 || write(0x16, 0xC0000, " Turn ECC on") < 0 ||
            write(0x01, 0x140, " Set SPICO_ENABLE on") < 0)
            return -1;
        if (f_.flagBit(30, 3)) {
            f_.print(__LINE__, "5' .Check SPICO Start");
            f_.print(__LINE__, " Read SPICO_STATE Registe");
            uint32_t v = 0;
            // Only the low five bits count, so 0x52 passes as 0x12.
            const PollResult pr = poll(s_.rcv_adr, 0x0F, 0x1Fu, 0x12u, v);
            if (pr == Failed || check(pr == Done, HAP_HW_UNEXP_STATE_UE, 0, kPollReads, 0) < 0)
                return -1;
        }
        f_.print(__LINE__, "5. Check CRC(Issue Interrupt for CRC Check)");
        uint32_t result = 0;
        PollResult pr = Done;
        // The poll is judged before the result, since after a poll that ran out the result is just
        // the last status read. The ring master answers 1 for a good CRC.
        if (masterInterrupt(2, result, pr) < 0 || check(pr == Done, HAP_HW_UNEXP_STATE_UE, 1, kPollReads, 0) < 0 ||
            check(result == 1, HAP_HW_UNEXP_DATA_UE, 1, 0, 0) < 0)
            return -1;
        // The two ID checks are optional; without this flag a good CRC ends the run with success.
        if (!f_.flagBit(30, 4))
            return 0;
        const bool jtag = s_.access_method == 0;
        f_.print(__LINE__, "6.Check Revision ID(Issue Interrupt for Firmware Revision ID)");
        // The ID is read and printed for every method but compared with the setup only for JTAG,
        // where the board's stored image was loaded.
        if (masterInterrupt(0, result, pr) < 0 || check(pr == Done, HAP_HW_UNEXP_STATE_UE, 6, kPollReads, 0) < 0 ||
            check(!jtag || result == s_.revision_id, HAP_HW_UNEXP_DATA_UE, 2, s_.revision_id, result) < 0)
            return -1;
        f_.print(__LINE__, "7. Check BUILD ID(Issue Interrupt for BUILD ID)");
        if (masterInterrupt(1, result, pr) < 0 || check(pr == Done, HAP_HW_UNEXP_STATE_UE, 3, kPollReads, 0) < 0 ||
            check(!jtag || result == s_.build_id, HAP_HW_UNEXP_DATA_UE, 3, s_.build_id, result) < 0)
            return -1;
        return 0;
    }

    // One interrupt of every listed SerDes: the request by broadcast, then
    // each receiver's result in list order, up to the first failing one.
    // `check` gets the position code, the poll result and the value.
    template <class Check>
    int serdesInterrupt(uint32_t request, uint32_t mask, uint32_t want, bool printEach, Check chk)
    {
        // The upper half of the request is the interrupt number: 0x40270000 issues 0x4027. One
        // write reaches all SerDes, but the results must be polled one receiver at a time.
        if (write(0x03, request) < 0)
            return -1;
        uint32_t v = 0;
        for (unsigned i = 0; i < 20; ++i) {
            // Puts the pair number and the place in the pair into separate hex digits: index 3
            // gives 0x11, index 19 gives 0x91. Callers add a step digit below, so 16 * p + 4 reads
            // as 0x114 for index 3.
            const uint32_t p = 16 * (i / 2) + (i % 2);
            const PollResult pr = poll(kIccSerdes[i], 0x04, mask, want, v);
            if (pr == Failed)
                return -1;
            if (printEach)
                f_.print(__LINE__, " INTERRUPT_DATA_OUT %x", v & 0xFFFFu);
            // The first negative answer ends the loop, and the receivers after it are not polled.
            if (chk(p, pr, v & 0xFFFFu) < 0)
                return -1;
        }
        // Without printEach only the last receiver's value is logged.
        if (!printEach)
            f_.print(__LINE__, " INTERRUPT_DATA_OUT %x", v & 0xFFFFu);
        return 0;
    }

    int serdes()
    {
        f_.print(__LINE__, "1.5.5.4. 8(SERDES)  Perform Spico Firmware User Guide Ver2.3(April 21, 2017) 2.1.2");
        // Reset first, then the IMEM override, which has to be on while the image is written; it
        // is taken off again after the download.
        if (write(0x07, 0x11, " Place Serdes in Reset and Disable SPICO") < 0 ||
            write(0x07, 0x10, " Remove Serdes Reset") < 0 || write(0x00, 0x40000000u, " Assert IMEM Override") < 0)
            return -1;
        if (download(0x0A, cpuicc_spico_serdes_image, cpuicc_spico_serdes_image_words) < 0 || waitOption() < 0)
            return -1;
        f_.print(__LINE__, "1.5.5.4 10 Set IMEM Override off ~ Enable core and hardaware Interrupts");
        // The override must be off before SPICO is enabled, and the interrupts are enabled last
        // because the checks below depend on them.
        if (write(0x00, 0, " IMEM Override off") < 0 || write(0x0B, 0xC0000, " Turn ECC on") < 0 ||
            write(0x07, 2, " Turn SPICO Enable On") < 0 || write(0x08, 0, " Enable core and hardaware Interrupts") < 0)
            return -1;
        // Other targets get no interrupt checks: a separate status routine runs instead and the
        // sequence ends here.
        if (s_.is_icc != 1) {
            f_.print(__LINE__, " PCIE SerDes Core_Status Read");
            unsigned int para[1] = {0}, data[1] = {0};
            // Its own result is not examined: it records its error itself.
            f_.api->hapi_exec_hap(info_, node_, "CPUIOC_STS5_CHECK", "", para, data);
            if (f_.failed())
                return -1;
            f_.print(__LINE__, " PCIE SerDes Interrupt Skip");
            return 0;
        }
        const bool jtag = s_.access_method == 0;
        if (f_.flagBit(30, 6)) {
            f_.print(__LINE__, "11'. Check SPIOC_START(O_CORE_STATUS[5])");
            f_.print(__LINE__, " Issue Interrupt Ox4027, O_CORE_STATUS");
            // Waits for bit 16 clear and bit 5 set together: 0x00000020 is done, 0x00010020 is
            // not. The value itself is not checked again, so the lambda ignores it.
            if (serdesInterrupt(0x40270000u, 0x10020u, 0x20u, false, [&](uint32_t p, PollResult pr, uint32_t) {
                    return check(pr == Done, HAP_HW_UNEXP_STATE_UE, 16 * p + 4, kPollReads, 0);
                }) < 0)
                return -1;
        }
        f_.print(__LINE__, "11. Check CRC");
        f_.print(__LINE__, " Issue Interrupt for CRC Check");
        // Bit 16 clear marks the answer as ready. A good CRC is 0 here, unlike the 1 that the ring
        // master gives.
        if (serdesInterrupt(0x3C0000u, 0x10000u, 0, true, [&](uint32_t p, PollResult pr, uint32_t r) {
                if (check(pr == Done, HAP_HW_UNEXP_STATE_UE, 16 * p + 5, kPollReads, 0) < 0)
                    return -1;
                return check(r == 0, HAP_HW_UNEXP_DATA_UE, 16 * p + 4, 0, 0);
            }) < 0)
            return -1;
        // As on the ring, the ID checks run only when asked for, here by a flag bit of their own.
        if (!f_.flagBit(30, 5))
            return 0;
        f_.print(__LINE__, "12. Check Revision ID");
        f_.print(__LINE__, " Issue Interrupt for Revision ID");
        if (serdesInterrupt(0, 0x10000u, 0, true, [&](uint32_t p, PollResult pr, uint32_t r) {
                if (check(pr == Done, HAP_HW_UNEXP_STATE_UE, 16 * p + 6, kPollReads, 0) < 0)
                    return -1;
                // The expected and the read ID both go into the error data; for TWI and CSR the
                // comparison is skipped.
                return check(!jtag || r == s_.revision_id, HAP_HW_UNEXP_DATA_UE, 16 * p + 5, s_.revision_id, r);
            }) < 0)
            return -1;
        f_.print(__LINE__, "13. Check Build ID");
        f_.print(__LINE__, " Issue Interrupt for Build ID");
        // The last step, so its result is the result of the whole SerDes sequence.
        return serdesInterrupt(0x3F0000u, 0x10000u, 0, true, [&](uint32_t p, PollResult pr, uint32_t r) {
            if (check(pr == Done, HAP_HW_UNEXP_STATE_UE, 0, 0, 0) < 0)
                return -1;
            return check(!jtag || r == s_.build_id, HAP_HW_UNEXP_DATA_UE, 16 * p + 6, s_.build_id, r);
        });
    }

    icc::Frame f_;
    HCEInfo* info_;
    Component *access_, *cpu_, *node_, *errUnit_;
    fw_setup_info_t s_;
    // This and the next three members are set by sequence() before the first SBus access; sbus()
    // must not run earlier, as unit_ is still null.
    Component* unit_ = nullptr;
    const char* writeMode_ = "WRITE_TWI";
    const char* readMode_ = "READ_TWI";
    unsigned int p2_ = 0;
    // clockSwitched_ is true only if this run itself turned the clock on, which makes run()
    // responsible for turning it off.
    bool goOn_ = false, unlimited_ = false, clockSwitched_ = false;
};

} // namespace

int CPUICC_COM_SPICO_START(HCEInfo* info, Component* access, Component* cpu, Component* node, Component* errUnit,
                           fw_setup_info_t setup)
{
    // The object lives only for this call, so no flags or clock state carry over to the next
    // target.
    return Start(info, access, cpu, node, errUnit, setup).run();
}
