// Download, start and check of the SerDes micro-controllers (SPICO) of the
// PCIe ring over JTAG: the ring's SBus master, or all its SerDes by
// broadcast. The board controller scans the stored image in itself; the
// generation data's SBus register lists go through the IOC's mailbox.

#include "hap/cpuioc/cpuioc.h"

#include "dataload/IocHardInfo.h"
#include "platform/Clock.h"

#include <memory>

namespace {

// Loads SPICO firmware and starts it in one pass. run() reads the flags and the ring's hard info,
// then takes master() or serdes() by is_sbus. Both apply a register list, prepare the processor
// for loading, let download() scan the image in, and then enable it; master() goes on to question
// the running firmware by interrupts, while serdes() applies a second list and runs a status
// entry. A negative result from a step ends the sequence, so later writes never follow a failed
// one.
constexpr unsigned kPollReads = 17;

enum PollResult { Done, RanOut, Failed };

class Start {
public:
    Start(HCEInfo* info, Component* ring, Component* cpu, Component* node, const fw_setup_info_t& s)
        : f_(info, "CPUIOC_COM_SPICO_START.cpp"), ring_(ring), cpu_(cpu), node_(node), s_(s)
    {
    }

    int run()
    {
        f_.fetchFlags();
        goOn_ = f_.flagBit(28, 30);
        unlimited_ = f_.flagBit(31, 0);
        hard_ = std::make_unique<current_ioc_hard_info_t>();
        // master() and serdes() read their lists from this record without testing it, so it is
        // fetched before either runs, and a failed fetch ends the start here.
        f_.api->hapi_get_currenthard_data(f_.info, f_.file, __LINE__, ring_,
                                          reinterpret_cast<unsigned char*>(hard_.get()), sizeof *hard_);
        if (f_.failed())
            return -1;
        const gen_ioc_info_t& g = hard_->gendata;
        f_.print(__LINE__, "sd_reg_setting_num %08x", g.sd_reg_setting_num);
        f_.print(__LINE__, "sd_reg_set_aft_num %08x", g.sd_reg_set_aft_num);
        f_.print(__LINE__, "sm_reg_setting_num %08x", g.sm_reg_setting_num);
        return s_.is_sbus ? master() : serdes();
    }

private:
    // Only the low nine bits of the ring code are passed. d[0] is the word to write or, after
    // READ_JTAG, the word read. A nonzero result and a failed frame both count as failure.
    int sbus(const char* mode, uint8_t rcv, uint8_t da, unsigned int* d)
    {
        const unsigned int para[6] = {rcv, da, static_cast<unsigned int>(s_.ring_code & 0x1FFu), 0, 1, 0};
        return CPUIOC_COM_SBUS_CMD(f_.info, cpu_, mode, para, d) != 0 || f_.failed() ? -1 : 0;
    }
    int write(uint8_t rcv, uint8_t da, uint32_t v, const char* text = nullptr)
    {
        if (text)
            f_.print(__LINE__, "%s", text);
        unsigned int d[4] = {v};
        return sbus("WRITE_JTAG", rcv, da, d);
    }
    // A generation-data list of SBus writes through the mailbox; its
    // failures stop the start only through automatic return.
    int list(uint32_t count, const uint32_t* addr, const uint32_t* data, unsigned slots)
    {
        // The count comes from the generation data, so it goes through ioc::bounded with the
        // array's slot count before it limits the index.
        for (unsigned i = 0; i < ioc::bounded(count, slots); ++i) {
            const uint32_t a = addr[i] & 0xFFFFu;
            f_.print(__LINE__, "addr32[0] wdt32[0] =  %08x %08x", a, data[i]);
            const unsigned int in[2] = {a, 1};
            unsigned int d[1] = {data[i]};
            LOCAL_IOC_SBUS_RW(f_.info, ring_, in, d);
            if (f_.failed())
                return -1;
            f_.print(__LINE__, "addr32[0] wdt32[0] =  %08x %08x", a, d[0]);
        }
        return 0;
    }

    // Reads until the masked bits equal want, with no pause between reads. On return v holds the
    // last word read and reads the number of attempts, which callers put into the failure detail.
    PollResult poll(uint8_t da, uint32_t mask, uint32_t want, uint32_t& v, unsigned& reads)
    {
        const uint64_t start = sp::platform::clock::nowMs();
        for (reads = 1;; ++reads) {
            unsigned int d[4] = {0};
            if (sbus("READ_JTAG", s_.rcv_adr, da, d) < 0)
                return Failed;
            v = d[0];
            f_.print(__LINE__, " read_data 0x%x @ rcv_adr=%x data_addr=%x", v, s_.rcv_adr, da);
            if ((v & mask) == want)
                return Done;
            // The limit is tested after the comparison, so a match on the 17th read still counts
            // as Done. With unlimited_ the elapsed time bounds the loop instead of the count.
            if (!unlimited_ && reads >= kPollReads)
                return RanOut;
            if (unlimited_ && sp::platform::clock::nowMs() - start >= ioc::kUnlimitedPollMs)
                return RanOut;
        }
    }

    // With goOn_ a mismatch or a poll that ran out passes as success and the sequence continues.
    // Failed accesses don't come through here and still stop it.
    int check(bool ok, unsigned int code, std::initializer_list<uint32_t> detail)
    {
        if (ok || goOn_)
            return 0;
        return f_.fail(__LINE__, code, detail, ring_);
    }

    // An interrupt of the SBus master; its answer must equal `want`.
    int interrupt(uint32_t number, uint32_t stateCheck, uint32_t dataCheck, uint32_t want, bool withIds)
    {
        // The interrupt number has to be in register 0x02 before the 1 goes to register 0x07.
        if (write(s_.rcv_adr, 0x02, number) < 0 || write(s_.rcv_adr, 0x07, 1) < 0)
            return -1;
        uint32_t v = 0;
        unsigned reads = 0;
        // Bit 15 must read 0 before the upper half is taken as the answer.
        const PollResult pr = poll(0x08, 0x8000u, 0, v, reads);
        if (pr == Failed)
            return -1;
        if (pr == RanOut)
            return check(false, HAP_HW_UNEXP_STATE_UE, {stateCheck, reads});
        // A word of 0x00010000 has bit 15 clear and gives the answer 1.
        const uint32_t answer = v >> 16;
        f_.print(__LINE__, " INTERRUPT_DATA_OUT %x", answer);
        if (withIds)
            return check(answer == want, HAP_HW_UNEXP_DATA_UE, {dataCheck, want, answer});
        return check(answer == want, HAP_HW_UNEXP_DATA_UE, {dataCheck});
    }

    int download()
    {
        f_.print(__LINE__, "FW PTR  \t\t0x%x", s_.fw_ptr);
        f_.print(__LINE__, "FW LEN\t\t%d", s_.fw_len);
        f_.print(__LINE__, "Build ID\t\t%d", s_.build_id);
        f_.print(__LINE__, "Revision ID\t%d", s_.revision_id);
        f_.print(__LINE__, "1.5.5.3/4 3(SBUS) 1.5.5.4. 9(Serdes) Firmware Download");
        // The scan takes the same nine ring bits as sbus(), but in the swapped form.
        const unsigned short ir = SUB_CPUIOC_SWAP_IR_FOR_JTAG_SCAN(static_cast<unsigned short>(s_.ring_code & 0x1FFu));
        if (f_.api->hapi_jtag_sbus_scan_in(f_.info, f_.file, __LINE__, cpu_, ir, s_.fw_ptr, s_.fw_len) < 0 ||
            f_.failed())
            return -1;
        if (f_.flagBit(29, 19)) {
            f_.print(__LINE__, "Wait 1sec");
            f_.api->hapi_wait(f_.info, f_.file, __LINE__, 1000);
            if (f_.failed())
                return -1;
        }
        return 0;
    }

    int master()
    {
        const gen_ioc_info_t& g = hard_->gendata;
        const uint8_t r = s_.rcv_adr;
        f_.print(__LINE__, "1.Setup Sbus Clock");
        // The clock goes to receiver 0xFE, not to rcv_adr, and is set before the list is sent.
        if (write(0xFE, 0x0A, s_.sbus_clk) < 0 ||
            list(g.sm_reg_setting_num, g.sm_reg_setting_addr, g.sm_reg_setting_data, kIocSmRegSlots) < 0)
            return -1;
        f_.print(__LINE__, "1.5.5.3/4. 2  Perform Spico Firmware User Guide Ver2.3(April 21, 2017) 2.2.2");
        // The || chain keeps the writes in this order and stops at the first failure. In register
        // 0x01, going from 0xC0 to 0x240 drops the reset bit 0x80 and raises IMEM_CNTL_EN (0x200),
        // which has to be on, with the start address set, before the download.
        if (write(r, 0x05, 1, " Halt Processor") < 0 || write(r, 0x01, 0xC0, " Place SPICO into Reset and Enable off") < 0 ||
            write(r, 0x01, 0x240, " Remove Reset, Enable off, IMEM_CNTL_EN on") < 0 ||
            write(r, 0x05, 0, " Remove halt") < 0 || write(r, 0x03, 0x80000000u, " Set starting IMEM address for burst") < 0)
            return -1;
        if (download() < 0)
            return -1;
        f_.print(__LINE__, "1.5.5.3/4 4. Set IMEM_CNTL_EN Off ~ Set SPICO_ENABLE on");
        // 0x40 takes IMEM_CNTL_EN away again, and only then does 0x140 add SPICO_ENABLE (0x100),
        // so the processor starts after loading has been closed.
        if (write(r, 0x01, 0x40, " Set IMEM_CNTL_EN off") < 0 || write(r, 0x16, 0xC0000, " Turn ECC on") < 0 ||
            write(r, 0x01, 0x140, " Set SPICO_ENABLE on") < 0)
            return -1;
        if (f_.flagBit(30, 3)) {
            f_.print(__LINE__, "5' .Check SPICO Start");
            f_.print(__LINE__, " Read SPICO_STATE Registe");
            uint32_t v = 0;
            unsigned reads = 0;
            // Only the low five bits count: 0x32 would match as well as 0x12.
            const PollResult pr = poll(0x0F, 0x1Fu, 0x12u, v, reads);
            if (pr == Failed || check(pr == Done, HAP_HW_UNEXP_STATE_UE, {0, reads}) < 0)
                return -1;
        }
        f_.print(__LINE__, "5. Check CRC(Issue Interrupt for CRC Check)");
        // The CRC check depends on no flag bit, unlike the state check before it and the ID checks
        // after it. Interrupt 2 must answer 1.
        if (interrupt(2, 1, 1, 1, false) < 0)
            return -1;
        if (f_.flagBit(30, 4)) {
            f_.print(__LINE__, "6.Check Revision ID(Issue Interrupt for Firmware Revision ID)");
            if (interrupt(0, 6, 2, s_.revision_id, true) < 0)
                return -1;
            f_.print(__LINE__, "7. Check BUILD ID(Issue Interrupt for BUILD ID)");
            if (interrupt(1, 3, 3, s_.build_id, true) < 0)
                return -1;
        }
        return 0;
    }

    int serdes()
    {
        const gen_ioc_info_t& g = hard_->gendata;
        const uint8_t r = s_.rcv_adr;
        if (list(g.sd_reg_setting_num, g.sd_reg_setting_addr, g.sd_reg_setting_data, kIocSdRegSlots) < 0)
            return -1;
        f_.print(__LINE__, "1.5.5.4. 8(SERDES)  Perform Spico Firmware User Guide Ver2.3(April 21, 2017) 2.1.2");
        // 0x11 then 0x10 drops the reset bit 0 alone. The IMEM override must be on before
        // download() and is taken off right after it, ahead of the SPICO enable.
        if (write(r, 0x07, 0x11, " Place Serdes in Reset and Disable SPICO") < 0 ||
            write(r, 0x07, 0x10, " Remove Serdes Reset") < 0 ||
            write(r, 0x00, 0x40000000u, " Assert IMEM Override") < 0)
            return -1;
        if (download() < 0)
            return -1;
        f_.print(__LINE__, "1.5.5.4 10 Set IMEM Override off ~ Enable core and hardaware Interrupts");
        if (write(r, 0x00, 0, " IMEM Override off") < 0 || write(r, 0x0B, 0xC0000, " Turn ECC on") < 0 ||
            write(r, 0x07, 2, " Turn SPICO Enable On") < 0 ||
            write(r, 0x08, 0, " Enable core and hardaware Interrupts") < 0)
            return -1;
        // This second list has its own count and slot limit, and goes out only once the SPICO and
        // its interrupts are enabled.
        if (list(g.sd_reg_set_aft_num, g.sd_reg_set_aft_addr, g.sd_reg_set_aft_data, kIocSdAftRegSlots) < 0)
            return -1;
        f_.print(__LINE__, " PCIE SerDes Core_Status Read");
        unsigned int para[32] = {0}, data[32] = {0};
        // Its own result counts only through automatic return.
        f_.api->hapi_exec_hap(f_.info, node_, "CPUIOC_STS5_CHECK", "", para, data);
        if (f_.failed())
            return -1;
        f_.print(__LINE__, " PCIE SerDes Interrupt Skip");
        return 0;
    }

    icc::Frame f_;
    Component *ring_, *cpu_, *node_;
    fw_setup_info_t s_;
    std::unique_ptr<current_ioc_hard_info_t> hard_;
    // Both are set from the flags at the start of run(), before the first poll or check uses them.
    bool goOn_ = false, unlimited_ = false;
};

} // namespace

int CPUIOC_COM_SPICO_START(HCEInfo* info, Component* ring, Component* cpu, Component* node, fw_setup_info_t setup)
{
    return Start(info, ring, cpu, node, setup).run();
}
