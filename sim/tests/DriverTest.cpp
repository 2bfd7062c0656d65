// The board controller driver in user space against the chassis model:
// dispatcher, register, watchdog, reset-factor and control requests.

#include "TestChassis.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

using namespace sp::sim;
using sp::sim::test::ChassisTest;

namespace {

// Adds nothing of its own: it gives these tests their own suite name, while members such as io_
// and chassis_ come from the fixture it derives from.
class DriverRegTest : public ChassisTest {};

// Records every bus access to a range of controller 0's slice (plain memory).
struct AccessLog {
    // Accesses are kept in the order they happen and compared as whole lists, so a test fixes the
    // sequence as well as the widths. Reads and writes are not told apart here.
    std::vector<std::pair<uint32_t, unsigned>> accesses;   // offset, width
    std::map<uint32_t, uint8_t> mem;
    // The two callbacks keep a pointer to this log, so it has to stay in place, neither copied nor
    // moved, for as long as the hook can be called.
    RegisterHook hook()
    {
        RegisterHook h;
        h.read = [this](uint32_t off, unsigned w) {
            accesses.push_back({off, w});
            uint32_t v = 0;
            for (unsigned i = 0; i < w; ++i) {
                // The lowest offset supplies the lowest byte: 44 33 22 11 read with width 4 gives
                // 0x11223344. A byte not written before reads as 0, because the map creates it on
                // lookup.
                v |= static_cast<uint32_t>(mem[off + i]) << (8 * i);
            }
            return v;
        };
        h.write = [this](uint32_t off, unsigned w, uint32_t v) {
            accesses.push_back({off, w});
            for (unsigned i = 0; i < w; ++i) {
                mem[off + i] = static_cast<uint8_t>(v >> (8 * i));
            }
        };
        return h;
    }
};

} // namespace

TEST_F(DriverRegTest, RequestTable_ServedNumbersAndModelMasks)
{
    const std::set<unsigned> served = {0, 1, 2, 3, 4, 10, 13, 14, 20, 21, 22, 29, 30, 33, 34, 45, 46, 47,
                                       48, 49, 50, 51, 52, 53, 73, 74, 75, 76, 77, 78, 102, 103, 131, 132, 133};
    // A set drops duplicates, so the size check catches a number listed twice by mistake in the
    // list above.
    ASSERT_EQ(served.size(), 35u);
    ASSERT_EQ(mbc_ioctl_nr_max_num, 134u);
    for (unsigned nr = 0; nr < 134; ++nr) {
        SCOPED_TRACE(nr);
        // Checked in both directions: a served number without a handler fails, and so does a
        // handler under a number missing from the list.
        EXPECT_EQ(mbc_ioctl_tbl[nr].func != nullptr, served.count(nr) == 1);
        if (served.count(nr)) {
            // Numbers 131 to 133 carry the mask 5 (bits 0 and 2), while the other served numbers
            // have every bit set.
            EXPECT_EQ(mbc_ioctl_tbl[nr].support_model, nr >= 131 ? 5u : 0xFFFFFFFFu);
        } else {
            // A number without a handler is answered with EOPNOTSUPP.
            errno = 0;
            // The command is built from the type 0x42 in bits 8 to 15 and the number in the low
            // byte, so number 5 is sent as 0x4205.
            EXPECT_EQ(sp_dev_ioctl(io_, (0x42u << 8) | nr, nullptr), -1);
            EXPECT_EQ(errno, EOPNOTSUPP);
        }
    }
}

TEST_F(DriverRegTest, Dispatcher_RefusesOtherTypesAndNumbers)
{
    // 134 is the first number past the table and 255 the largest the low byte can hold; both get
    // ENOTTY, as does a foreign type even with a served number. Number 5 lies within the table but
    // has no handler, hence the different error.
    struct Case {
        unsigned long cmd;
        int err;
    } cases[] = {
        {(0x42u << 8) | 134, ENOTTY},
        {(0x42u << 8) | 255, ENOTTY},
        {(0x41u << 8) | 103, ENOTTY},   // type 'A', a served number
        {(0x42u << 8) | 5, EOPNOTSUPP},
    };
    for (auto& c : cases) {
        errno = 0;
        EXPECT_EQ(sp_dev_ioctl(io_, c.cmd, nullptr), -1) << std::hex << c.cmd;
        EXPECT_EQ(errno, c.err) << std::hex << c.cmd;
    }
    // These two succeed with a null argument, so the null argument alone does not explain the
    // refusals above.
    EXPECT_EQ(sp_dev_ioctl(io_, MBC_IOCTL_LOCK, nullptr), 0);
    EXPECT_EQ(sp_dev_ioctl(io_, MBC_IOCTL_CHECK_LOCK, nullptr), 0);
}

TEST_F(DriverRegTest, RegisterAccess_WidthsFollowTheRemainingBytes)
{
    AccessLog log;
    model().addRegisterHook(0x1000, 0x1100, log.hook());
    uint8_t buf[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    struct Case {
        unsigned long cmd;
        uint32_t addr, size;
        std::vector<std::pair<uint32_t, unsigned>> expect;
    } cases[] = {
        {MBC_IOCTL_SP_BOARD_R, 0x1000, 7, {{0x1000, 4}, {0x1004, 2}, {0x1006, 1}}},
        {MBC_IOCTL_SP_BOARD_W, 0x1010, 3, {{0x1010, 2}, {0x1012, 1}}},
        {MBC_IOCTL_SP_BOARD_W, 0x1020, 8, {{0x1020, 4}, {0x1024, 4}}},
        {MBC_IOCTL_READ_REGISTER, 0x1030, 2, {{0x1030, 2}}},
        {MBC_IOCTL_WRITE_REGISTER, 0x1040, 1, {{0x1040, 1}}},
        {MBC_IOCTL_SP_BOARD_R, 0x1050, 0, {}},
    };
    for (auto& c : cases) {
        // One hook serves all the cases, so the log must be emptied or earlier accesses would show
        // up in the comparison.
        log.accesses.clear();
        EXPECT_EQ(reg(c.cmd, 0, c.addr, buf, c.size), 0);
        EXPECT_EQ(log.accesses, c.expect) << std::hex << c.cmd << " " << c.addr;
    }
    // Bytes move in native order.
    uint32_t v = 0x11223344;
    write32(0x1060, v);
    EXPECT_EQ(log.mem[0x1060], 0x44);
    EXPECT_EQ(read32(0x1060), v);
}

TEST_F(DriverRegTest, RegisterAccess_OnlyTheExactValuesReadOrWrite)
{
    AccessLog log;
    model().addRegisterHook(0x1000, 0x1100, log.hook());
    uint32_t v = 5;
    // Number 77 with the write encoding passes the dispatcher and touches nothing.
    EXPECT_EQ(reg(0x4010424D, 0, 0x1000, &v, 4), 0);
    // 0x4E is number 78, here with the read encoding in the top bits. The call returns 0 as well,
    // so only the empty log shows that nothing was transferred.
    EXPECT_EQ(reg(0x8010424E, 0, 0x1000, &v, 4), 0);
    EXPECT_TRUE(log.accesses.empty());
}

TEST_F(DriverRegTest, RegisterAccess_BoundsAreChecked)
{
    // One byte more than the largest accepted transfer of 0x8000, so the oversized case still has
    // a real buffer behind it.
    std::vector<uint8_t> buf(0x8001);
    struct Case {
        uint32_t cab, addr, size;
        int rc;
    } cases[] = {
        {0, 0, 0x8001, EINVAL},
        {0, 0x3FF8000, 0x8000, 0},          // ends exactly at the end of the window
        {0, 0x3FF8004, 0x8000, EINVAL},     // 4 bytes further
        {0, 0x4000000, 4, EINVAL},
        {0, 0x4040180, 4, EINVAL},
        {0, 0x6040180, 4, EINVAL},
        {1, 0xFF, 1, 0},
        {1, 0xFF, 2, EINVAL},
        {1, 0x100, 1, EINVAL},
        {2, 0, 4, EINVAL},
        {0, 0x3200000, 4, 0},               // inside the window, no controller
        {0, 0, 0, 0},
    };
    // For the first argument 0 the window ends at 0x4000000: 0x3FF8000 + 0x8000 just fits. For 1
    // it ends at 0x100, so 0xFF takes one byte but not two, and 2 is refused. The four commands
    // must agree on each row.
    for (auto& c : cases) {
        for (unsigned long cmd : {MBC_IOCTL_SP_BOARD_R, MBC_IOCTL_SP_BOARD_W, MBC_IOCTL_SP_BOARD_OW, MBC_IOCTL_SP_BOARD_AW}) {
            errno = 0;
            int rc = reg(cmd, c.cab, c.addr, buf.data(), c.size);
            // Folds the return value and errno into one number to compare: 0 for success,
            // otherwise the error. The data moved is not checked.
            EXPECT_EQ(rc == 0 ? 0 : errno, c.rc) << std::hex << cmd << " cab " << c.cab << " addr " << c.addr << " size " << c.size;
        }
    }
    // A bad data pointer is EFAULT.
    errno = 0;
    EXPECT_EQ(reg(MBC_IOCTL_SP_BOARD_R, 0, 0x1000, nullptr, 4), -1);
    EXPECT_EQ(errno, EFAULT);
}

TEST_F(DriverRegTest, RegisterAccess_LargeBufferThatCannotBeAllocatedIsBusy)
{
    std::vector<uint8_t> buf(512);
    // The failure is armed right before the request and disarmed after it. The same request then
    // succeeds, so a refused allocation does not block later transfers.
    sp::sim::kernel::failKmalloc(1, 512);
    errno = 0;
    EXPECT_EQ(reg(MBC_IOCTL_SP_BOARD_R, 0, 0x1000, buf.data(), 512), -1);
    EXPECT_EQ(errno, EBUSY);
    sp::sim::kernel::failKmalloc(0);
    EXPECT_EQ(reg(MBC_IOCTL_SP_BOARD_R, 0, 0x1000, buf.data(), 512), 0);
}

// OR and AND writes, including sizes of 3 mod 4, which need one element
// more than (size + 3) / 4 (two accesses for the last three bytes).
TEST_F(DriverRegTest, OrAndWrite_EveryElementIsApplied)
{
    AccessLog log;
    model().addRegisterHook(0x10000, 0x11000, log.hook());
    for (uint32_t size : {1u, 2u, 3u, 6u, 7u, 255u, 256u, 259u, 0x7FFu, 0x8000u - 1}) {
        SCOPED_TRACE(size);
        std::vector<uint8_t> init(size), ones(size, 0x0F), zeros(size, 0xF0);
        for (uint32_t i = 0; i < size; ++i) {
            // Start values run from 0x30 to 0x37, so no byte already has its low four bits set.
            // The OR turns each into 0x3F and the AND then into 0x30; a skipped byte keeps its
            // former value and fails the comparison.
            init[i] = static_cast<uint8_t>(0x30 + (i & 0x7));
        }
        uint32_t base = 0x10000;
        if (size > 0x1000) {
            continue;   // the hook range is 4 KiB
        }
        ASSERT_EQ(reg(MBC_IOCTL_SP_BOARD_W, 0, base, init.data(), size), 0);
        ASSERT_EQ(reg(MBC_IOCTL_SP_BOARD_OW, 0, base, ones.data(), size), 0);
        std::vector<uint8_t> got(size);
        ASSERT_EQ(reg(MBC_IOCTL_SP_BOARD_R, 0, base, got.data(), size), 0);
        for (uint32_t i = 0; i < size; ++i) {
            ASSERT_EQ(got[i], init[i] | 0x0F) << i;
        }
        ASSERT_EQ(reg(MBC_IOCTL_SP_BOARD_AW, 0, base, zeros.data(), size), 0);
        ASSERT_EQ(reg(MBC_IOCTL_SP_BOARD_R, 0, base, got.data(), size), 0);
        for (uint32_t i = 0; i < size; ++i) {
            ASSERT_EQ(got[i], (init[i] | 0x0F) & 0xF0) << i;
        }
    }
    // Whole groups of four count one element each; a remainder of 1 or 2 adds one and a remainder
    // of 3 adds two. 255 is 63 groups plus 3, giving 65, where (255 + 3) / 4 would give only 64.
    EXPECT_EQ(mbc_aow_elem_count(3), 2u);
    EXPECT_EQ(mbc_aow_elem_count(7), 3u);
    EXPECT_EQ(mbc_aow_elem_count(255), 65u);
    EXPECT_EQ(mbc_aow_elem_count(256), 64u);
    EXPECT_EQ(mbc_aow_elem_count(6), 2u);
}

TEST_F(DriverRegTest, OrWrite_SixBytesMakeA32AndA16BitAccess)
{
    AccessLog log;
    model().addRegisterHook(0x10000, 0x11000, log.hook());
    uint8_t d[6] = {0x01, 0, 0, 0, 0x02, 0};
    ASSERT_EQ(reg(MBC_IOCTL_SP_BOARD_OW, 0, 0x10000, d, 6), 0);
    // Each element appears twice because it is read, combined and written back before the next one
    // starts. Six bytes make one element of 4 and one of 2.
    std::vector<std::pair<uint32_t, unsigned>> expect = {{0x10000, 4}, {0x10000, 4}, {0x10004, 2}, {0x10004, 2}};
    EXPECT_EQ(log.accesses, expect);
    EXPECT_EQ(log.mem[0x10000], 0x01);
    EXPECT_EQ(log.mem[0x10004], 0x02);
    // Any value but the AND one ORs.
    uint8_t z[4] = {0, 0, 0, 0};
    // The OR changes only the size field, from 0x10 to 0x3F; the low byte stays 0x84, number 132.
    // Zeros tell the operations apart: ORed they leave 0x01 in place, ANDed they would clear it.
    ASSERT_EQ(reg(0xC0104284 | 0x3F0000, 0, 0x10000, z, 4), 0);
    EXPECT_EQ(log.mem[0x10000], 0x01);
}

TEST_F(DriverRegTest, Watchdog_ReadAndWriteConvertTheStep)
{
    struct Case {
        uint16_t enable;
        uint32_t timeout;
        int err;
        uint16_t reg;
    } cases[] = {
        {1, 320, 0, 0x008F}, {1, 339, 0, 0x008F}, {1, 340, EINVAL, 0}, {1, 0, 0, 0x0080},
        {1, 19, 0, 0x0080},  {0, 40, 0, 0x8001},  {1, 20, 0, 0x0080}, {1, 60, 0, 0x0082},
    };
    for (auto& c : cases) {
        mbc_wdt_arg w{c.enable, 0, c.timeout};
        // A marker value that no accepted case produces, so a refused request can be seen to leave
        // the register alone.
        model().writeReg(MBC_FPGA_WDT, 2, 0x1234);
        errno = 0;
        int rc = sp_dev_ioctl(io_, MBC_IOCTL_WRITE_WDT, &w);
        EXPECT_EQ(rc == 0 ? 0 : errno, c.err) << c.timeout;
        EXPECT_EQ(model().readReg(MBC_FPGA_WDT, 2), c.err ? 0x1234u : c.reg) << c.timeout;
    }
    model().writeReg(MBC_FPGA_WDT, 2, 0x0085);
    mbc_wdt_arg r{};
    ASSERT_EQ(sp_dev_ioctl(io_, MBC_IOCTL_READ_WDT, &r), 0);
    EXPECT_EQ(r.enable, 0x80);
    EXPECT_EQ(r.rsv, 0);
    // The reverse conversion: the low bits of 0x0085 hold 5, and (5 + 1) * 20 is 120. The enable
    // flag comes back as the register bit 0x80, not as 1.
    EXPECT_EQ(r.timeout, 120u);
    ASSERT_EQ(sp_dev_ioctl(io_, MBC_IOCTL_RETURN_WDT, nullptr), 0);
    EXPECT_EQ(model().readReg(MBC_FPGA_WDT, 2), 0x0080u);
    // The watchdog pointer of the reset module points at the register.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(fpga_watchdog_p), 0x20000000u + MBC_FPGA_WDT);
}

TEST_F(DriverRegTest, ResetFactorsAndVersion)
{
    // Starts with all bits set, so the comparison below also proves that the upper bytes are
    // written.
    uint32_t v = 0xFFFFFFFF;
    ASSERT_EQ(sp_dev_ioctl(io_, MBC_IOCTL_VERSION, &v), 0);
    EXPECT_EQ(v, 0x0102u);
    model().setResetFactor(0x40);
    ASSERT_EQ(sp_dev_ioctl(io_, MBC_IOCTL_READ_RESET_FACT, &v), 0);
    EXPECT_EQ(v, 0x40u);
    // Clearing hands back the value from before the clear, so 0x40 is still returned here although
    // the register then reads 0. The second clear returns 0.
    ASSERT_EQ(sp_dev_ioctl(io_, MBC_IOCTL_CLEAR_RESET_FACT, &v), 0);
    EXPECT_EQ(v, 0x40u);
    EXPECT_EQ(model().readReg(MBC_FPGA_RESET_FACT, 2), 0u);
    ASSERT_EQ(sp_dev_ioctl(io_, MBC_IOCTL_CLEAR_RESET_FACT, &v), 0);
    EXPECT_EQ(v, 0u);
}

TEST_F(DriverRegTest, StopRestartStepgo_FlagAndSemaphore)
{
    // Has to run before the first STOP, since it covers a RESTART with nothing to release.
    EXPECT_EQ(sp_dev_ioctl(io_, MBC_IOCTL_RESTART, nullptr), 0);   // without STOP: nothing
    EXPECT_EQ(sp_dev_ioctl(io_, MBC_IOCTL_STOP, nullptr), 0);
    EXPECT_EQ(mbc_dma_stop_flag, 1);
    EXPECT_EQ(sp_dev_ioctl(io_, MBC_IOCTL_STOP, nullptr), 0);      // second STOP returns at once
    EXPECT_EQ(sp_dev_ioctl(io_, MBC_IOCTL_STEPGO, nullptr), 0);
    EXPECT_EQ(sp_dev_ioctl(io_, MBC_IOCTL_RESTART, nullptr), 0);
    EXPECT_EQ(mbc_dma_stop_flag, 0);
}

TEST_F(DriverRegTest, Load_BringsTheControllersIntoAKnownState)
{
    // Nothing is loaded in this test; the values are what the fixture's driver load left behind.
    EXPECT_EQ(model().readReg(MBC_FPGA_INTR_MASK, 4), 0x80FFFFFFu);
    for (int ch = 0; ch < 25; ++ch) {
        SCOPED_TRACE(ch);
        auto& bc = model().controller(ch);
        EXPECT_EQ(bc.plainRead(0x32, 1), 0xA3u);
        EXPECT_EQ(bc.plainRead(0x800, 2), 0x3Fu);
        // Channels 0 to 23 have both low enable bits set, while the last one, 24, has only bit 0.
        EXPECT_EQ(bc.enable() & 0x3, ch < 24 ? 0x3u : 0x1u);
        if (ch < 24) {
            EXPECT_EQ(bc.plainRead(0x18012, 1), 0xC0u);
        }
    }
    EXPECT_EQ(mbc_irq_no, 40);
    EXPECT_TRUE(printed("SBC driver:SEDID=00000041"));
    EXPECT_EQ(model().gpio(4) & 0x40, 0);
}

TEST_F(DriverRegTest, Open_OnlyTheThreeMinorsOpen)
{
    for (unsigned minor : {3u, 7u, 15u, 16u, 255u}) {
        int err = 0;
        // Failure is reported in two ways that must agree: a null file and a negative error number
        // in err.
        auto f = chassis_->openMinor(minor, err);
        EXPECT_EQ(f, nullptr) << minor;
        EXPECT_EQ(err, -ENODEV) << minor;
    }
    for (unsigned minor : {0u, 1u, 2u}) {
        int err = 0;
        auto f = chassis_->openMinor(minor, err);
        EXPECT_NE(f, nullptr) << minor;
    }
    // A file already opened stays as it is on a second open.
    sp::sim::kernel::OpenFile of;
    ASSERT_EQ(sp::sim::kernel::fileOpen(of, MBC_MAJOR_NO, 0), 0);
    void* pd = of.f.private_data;
    // Calls the open handler directly on the file that is already open. The private_data pointer
    // must survive, or the state of the first open would be lost.
    ASSERT_EQ(of.f.f_op->open(&of.ino, &of.f), 0);
    EXPECT_EQ(of.f.private_data, pd);
    sp::sim::kernel::fileRelease(of);
}

TEST_F(DriverRegTest, DebugLog_PrintsEachAccessWithTheBytesLeft)
{
    // The switch is global, so it is turned on only around this one request.
    debug_log = 1;
    uint8_t buf[8];
    sp::sim::kernel::clearLogs();
    ASSERT_EQ(reg(MBC_IOCTL_SP_BOARD_R, 0, 0x1000, buf, 8), 0);
    debug_log = 0;
    std::vector<std::string> reads;
    for (auto& l : sp::sim::kernel::printkLines()) {
        if (l.find("mbc   read:") != std::string::npos) {
            reads.push_back(l);
        }
    }
    ASSERT_EQ(reads.size(), 2u);
    // The logged offset is the bus address, 0x20000000 plus the register address 0x1000. Eight
    // bytes take two 4-byte accesses, and size is what was left before each: 8, then 4.
    EXPECT_NE(reads[0].find("offset=20001000"), std::string::npos);
    EXPECT_NE(reads[0].find("size=8"), std::string::npos);
    EXPECT_NE(reads[1].find("size=4"), std::string::npos);
}

TEST_F(DriverRegTest, Trace_ErrorsAreWrittenTwiceAndUnsetBytesAreZero)
{
    sp::sim::kernel::clearLogs();
    uint8_t b[4];
    ASSERT_EQ(reg(MBC_IOCTL_SP_BOARD_R, 0, 0x4000000, b, 4), -1);
    std::vector<sp::sim::kernel::TraceRecord> errs;
    for (auto& r : sp::sim::kernel::traceRecords()) {
        uint16_t level;
        // Fields are copied out of the raw record by byte position: level at 2, length at 4,
        // thread id at 28, first argument at 32. memcpy avoids any alignment demands on the byte
        // array.
        memcpy(&level, r.rec + 2, 2);
        if (level == 0x8002) {
            errs.push_back(r);
        }
    }
    ASSERT_GE(errs.size(), 2u);
    EXPECT_EQ(errs[0].type, 0x13);
    EXPECT_EQ(errs[1].type, 0x18);
    // The comparison skips the first two bytes and covers the other 62 of the 64-byte record.
    EXPECT_EQ(memcmp(errs[0].rec + 2, errs[1].rec + 2, 62), 0);   // same record but the type
    uint32_t arg0;
    memcpy(&arg0, errs[0].rec + 32, 4);
    EXPECT_EQ(arg0, 0x4000000u);   // the refused address
    uint16_t len;
    memcpy(&len, errs[0].rec + 4, 2);
    EXPECT_EQ(len, 64);
    for (int i : {6, 7, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23}) {
        EXPECT_EQ(errs[0].rec[i], 0) << i;
    }
    uint32_t tid;
    memcpy(&tid, errs[0].rec + 28, 4);
    // The driver runs in user space on the calling thread, so the recorded id is the test's own.
    EXPECT_EQ(tid, static_cast<uint32_t>(syscall(SYS_gettid)));
}

TEST_F(DriverRegTest, Load_InterruptNumberFollowsTheSedid)
{
    // Reload the driver on a chassis whose SEDID names the older controller.
    sp_dev_close(io_);
    // Marks the descriptor as closed until the reopen below, so a failed load in between leaves no
    // stale number in it.
    io_ = -1;
    sbcdrv_module_exit();
    // Must be set before the load, because the interrupt number is chosen then: 16 for this value,
    // against 40 for the 0x41 the other load test sees.
    model().setSedid(0x00000031);
    sp::sim::kernel::clearLogs();
    ASSERT_EQ(sbcdrv_module_init(), 0);
    EXPECT_EQ(mbc_irq_no, 16);
    EXPECT_TRUE(printed("SBC driver:SEDID=00000031"));
    EXPECT_TRUE(printed("SBC driver:force GPIO IRQ no to pilot3 mode"));
    // Interrupts arrive on that line.
    io_ = sp_dev_open(MBC_DEV_IO, O_RDWR);
    ASSERT_GE(io_, 0);
    uint8_t b[4];
    mbc_dma_req r = dmaReq(1, 0x70000000, 0, b, 4);
    EXPECT_EQ(sp_dev_ioctl(io_, MBC_IOCTL_DMA_READ, &r), 0);
}
