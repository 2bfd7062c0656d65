// Interrupt factors, enable masks and poll on /dev/sbc_as and /dev/sbc_env.

#include "TestChassis.h"
#include "model/sbc/SbcModel.h"
#include "testsupport/TestRoot.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

using namespace sp::sim;
using sp::sim::test::ChassisTest;

namespace {

class IntrTest : public ChassisTest {
protected:
    void SetUp() override
    {
        ChassisTest::SetUp();
        as_ = sp_dev_open(MBC_DEV_AS, O_RDWR);
        env_ = sp_dev_open(MBC_DEV_ENV, O_RDWR);
        ASSERT_GE(as_, 0);
        ASSERT_GE(env_, 0);
    }
    void TearDown() override
    {
        sp_dev_close(as_);
        sp_dev_close(env_);
        ChassisTest::TearDown();
    }
    static mbc_intr all(uint32_t w)
    {
        mbc_intr r{};
        r.fmt = MBC_BOARD_FMT;
        r.u.quorva.bobc = w;
        for (auto& x : r.u.quorva.cmuc) x = w;
        for (auto& x : r.u.quorva.node) x = w;
        return r;
    }
    int pollPri(int fd, int ms)
    {
        pollfd p{fd, POLLPRI, 0};
        int n = sp_dev_poll(&p, 1, ms);
        return n > 0 && (p.revents & POLLPRI) ? 1 : n < 0 ? -1 : 0;
    }
    int as_ = -1, env_ = -1;
};

} // namespace

TEST_F(IntrTest, AlarmOnNode3_IsLatchedClosedAndPolledOnce)
{
    mbc_intr open = all(MBC_INT_AS);
    ASSERT_EQ(sp_dev_ioctl(as_, MBC_IOCTL_ORSET_AS_MASK, &open), 0);
    for (int ch = 0; ch < 25; ++ch) {
        ASSERT_EQ(model().controller(ch).enable() & MBC_INT_AS, MBC_INT_AS) << ch;
    }
    EXPECT_EQ(pollPri(as_, 0), 0);

    model().raiseFactor(3, 0x0100);
    ASSERT_EQ(sp::sim::test::awaitPri(as_), 1);
    // The alarm closed the AS enables of every controller.
    for (int ch = 0; ch < 25; ++ch) {
        EXPECT_EQ(model().controller(ch).enable() & MBC_INT_AS, 0u) << ch;
    }
    EXPECT_EQ(mbc_as_int_data[3], 0x0100u);
    // Reported once: the next poll sees nothing.
    EXPECT_EQ(pollPri(as_, 50), 0);

    mbc_intr mask{}, fact{};
    ASSERT_EQ(sp_dev_ioctl(as_, MBC_IOCTL_READ_AS_MASK, &mask), 0);
    EXPECT_EQ(mask.fmt, MBC_BOARD_FMT);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(mask.u.quorva.node[i], MBC_INT_AS) << i;   // what was open before, per controller
    }
    EXPECT_EQ(mask.u.quorva.bobc, MBC_INT_AS);
    ASSERT_EQ(sp_dev_ioctl(as_, MBC_IOCTL_READ_AS_MASK, &mask), 0);
    EXPECT_EQ(mask.u.quorva.node[3], 0u);   // read and reset
    ASSERT_EQ(sp_dev_ioctl(as_, MBC_IOCTL_READ_FACT_AS, &fact), 0);
    EXPECT_EQ(fact.u.quorva.node[3], 0x0100u);
    EXPECT_EQ(fact.u.quorva.node[2], 0u);

    ASSERT_EQ(sp_dev_ioctl(as_, MBC_IOCTL_CLEAR_FACT_AS, nullptr), 0);
    EXPECT_EQ(mbc_as_int_data[3], 0u);
    EXPECT_EQ(mbc_as_interrupt & 1, 0);
    // The factor is cleared in the controller, then the enables reopen.
    model().clearFactor(3, 0x0100);
    ASSERT_EQ(sp_dev_ioctl(as_, MBC_IOCTL_ORSET_AS_MASK, &open), 0);
    EXPECT_EQ(model().controller(3).enable() & MBC_INT_AS, MBC_INT_AS);
    EXPECT_EQ(pollPri(as_, 50), 0);

    // Reopening before the factor is cleared interrupts again at once.
    model().raiseFactor(5, 0x0200);
    ASSERT_EQ(sp::sim::test::awaitPri(as_), 1);
    ASSERT_EQ(sp_dev_ioctl(as_, MBC_IOCTL_CLEAR_FACT_AS, nullptr), 0);
    ASSERT_EQ(sp_dev_ioctl(as_, MBC_IOCTL_ORSET_AS_MASK, &open), 0);
    ASSERT_EQ(sp::sim::test::awaitPri(as_), 1);
}

// The board controller's alarm-status pulse: the line rises and the handler
// latches the factor, but the factor reads clear afterwards; reopening
// raises nothing more. A pulse raised while the enables are closed comes
// when they open.
TEST_F(IntrTest, AlarmPulse_InterruptsButLeavesNoFactor)
{
    mbc_intr open = all(MBC_INT_AS);
    for (bool closedFirst : {false, true}) {
        SCOPED_TRACE(closedFirst ? "raised while closed" : "raised while open");
        if (closedFirst) {
            sp::sim::sbc::alarmPulse(model(), 24);
            EXPECT_EQ(pollPri(as_, 50), 0);
        }
        ASSERT_EQ(sp_dev_ioctl(as_, MBC_IOCTL_ORSET_AS_MASK, &open), 0);
        if (!closedFirst) {
            sp::sim::sbc::alarmPulse(model(), 24);
        }
        ASSERT_EQ(sp::sim::test::awaitPri(as_), 1);
        EXPECT_EQ(mbc_as_int_data[MBC_CH_BOBC], 0x0200u) << "the handler latched it";
        mbc_intr fact{};
        ASSERT_EQ(sp_dev_ioctl(as_, MBC_IOCTL_READ_FACT_AS, &fact), 0);
        EXPECT_EQ(fact.u.quorva.bobc, 0u);
        for (int i = 0; i < 16; ++i) {
            EXPECT_EQ(fact.u.quorva.node[i], 0u) << i;
        }
        ASSERT_EQ(sp_dev_ioctl(as_, MBC_IOCTL_CLEAR_FACT_AS, nullptr), 0);
        ASSERT_EQ(sp_dev_ioctl(as_, MBC_IOCTL_ORSET_AS_MASK, &open), 0);
        EXPECT_EQ(pollPri(as_, 50), 0);
        EXPECT_EQ(model().controller(24).factor() & MBC_INT_AS, 0u);
        mbc_intr closed = all(0);
        ASSERT_EQ(sp_dev_ioctl(as_, MBC_IOCTL_ANDSET_AS_MASK, &closed), 0);
    }
}

TEST_F(IntrTest, EnvInterrupt_WakesOnlyTheEnvNode)
{
    mbc_intr open = all(MBC_INT_ENV);
    ASSERT_EQ(sp_dev_ioctl(env_, MBC_IOCTL_ORSET_ENV_MASK, &open), 0);
    model().raiseFactor(24, 0x0800);
    ASSERT_EQ(sp::sim::test::awaitPri(env_), 1);
    EXPECT_EQ(pollPri(as_, 50), 0);
    mbc_intr fact{};
    ASSERT_EQ(sp_dev_ioctl(env_, MBC_IOCTL_READ_FACT_ENV, &fact), 0);
    EXPECT_EQ(fact.u.quorva.bobc, 0x0800u);
    EXPECT_EQ(model().controller(24).enable() & MBC_INT_ENV, 0u);
}

TEST_F(IntrTest, MaskRequests_OrAndAndOnlyTouchTheirClass)
{
    for (int ch = 0; ch < 25; ++ch) {
        model().controller(ch).plainWrite(0x40180, 4, 0x0100 | 0x0800 | 0x3);
    }
    mbc_intr w = all(0x0100);
    // ANDSET with 0x0100: bit 9 cleared everywhere, bit 8 kept.
    model().controller(0).plainWrite(0x40180, 4, 0x0300 | 0x3);
    ASSERT_EQ(sp_dev_ioctl(as_, MBC_IOCTL_ANDSET_AS_MASK, &w), 0);
    EXPECT_EQ(model().controller(0).enable(), 0x0100u | 0x3);
    // ANDSET_MEM (50) with the write encoding ORs: only 0x4068422F ANDs.
    mbc_intr z = all(0x0200);
    ASSERT_EQ(sp_dev_ioctl(as_, MBC_IOCTL_ANDSET_MEM_MASK, &z), 0);
    EXPECT_EQ(model().controller(0).enable(), 0x0300u | 0x3);
    EXPECT_EQ(model().controller(7).enable(), 0x0300u | 0x0800 | 0x3);
    // ANDSET of the ENV class clears ENV bits and leaves the AS bits.
    mbc_intr e = all(0);
    ASSERT_EQ(sp_dev_ioctl(env_, MBC_IOCTL_ANDSET_ENV_MASK, &e), 0);
    EXPECT_EQ(model().controller(7).enable(), 0x0300u | 0x3);
    // A record of another format is refused and changes nothing.
    mbc_intr bad = all(0xFFFF);
    bad.fmt = 6;
    errno = 0;
    EXPECT_EQ(sp_dev_ioctl(as_, MBC_IOCTL_ORSET_AS_MASK, &bad), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(model().controller(7).enable(), 0x0300u | 0x3);
}

TEST_F(IntrTest, NeverClosedBits_RaiseNoTaskletAndCloseNothing)
{
    model().controller(17).plainWrite(0x40180, 4, 0x38 | 0x3);
    uint64_t before = READ_ONCE(mbc_irq_count);
    model().raiseFactor(17, 0x0038);
    ASSERT_TRUE(waitUntil([&] { return READ_ONCE(mbc_irq_count) > static_cast<int>(before); }));
    chassis_->settle();
    EXPECT_EQ(model().controller(17).enable(), 0x38u | 0x3);
    EXPECT_EQ(mbc_as_interrupt, 0);
    EXPECT_EQ(mbc_env_interrupt, 0);
}

TEST_F(IntrTest, Handler_OtherGpioInterruptIsNotOurs)
{
    model().writeReg(MBC_FPGA_INTR_MASK, 4, 0);
    model().raiseFactor(2, 0x0001 << 8);
    EXPECT_EQ(mbc_interrupt_handler(40, &mbc_major_no), IRQ_NONE);
    model().writeReg(MBC_FPGA_INTR_MASK, 4, 0x80FFFFFF);
}

TEST_F(IntrTest, RecordConversions)
{
    u32 words[25];
    for (int i = 0; i < 25; ++i) {
        words[i] = static_cast<u32>(i + 1);
    }
    mbc_intr r{};
    mbc_intr_to_arg(&r, words);
    EXPECT_EQ(r.fmt, 7);
    EXPECT_EQ(r.u.quorva.node[0], 1u);
    EXPECT_EQ(r.u.quorva.cmuc[0], 17u);
    EXPECT_EQ(r.u.quorva.bobc, 25u);
    u32 back[25] = {};
    ASSERT_EQ(mbc_intr_from_arg(back, &r, 0), 0);
    EXPECT_EQ(memcmp(back, words, sizeof words), 0);
    struct Case {
        uint32_t fmt, mask;
        int rc;
        uint32_t ch;
    } cases[] = {
        {7, 1u << 3, 0, 3}, {7, 1u << 24, 0, 24}, {6, 1u << 3, -EINVAL, 0}, {7, 0x9, -EINVAL, 0},
        {7, 1u << 25, -EINVAL, 0}, {7, 0, -EINVAL, 0}, {7, (1u << 24) | (1u << 30), -EINVAL, 0},
    };
    for (auto& c : cases) {
        mbc_board_arg a{c.fmt, c.mask};
        u32 ch = 99;
        EXPECT_EQ(mbc_board_from_arg(&ch, &a, 0), c.rc) << std::hex << c.mask;
        if (c.rc == 0) {
            EXPECT_EQ(ch, c.ch);
        }
    }
    mbc_board_arg a{};
    u32 ch = 33;
    mbc_board_to_arg(&a, &ch);
    EXPECT_EQ(a.target, 0u);
}

// A forked child does not own the chassis' threads (the kernel's interrupt
// and tasklet threads): it lets go of the parent's
// chassis without waiting for them, and a chassis it builds runs threads
// of its own, so its interrupts are delivered. The child is bounded by an
// alarm: a wait for a thread it does not have fails the test, never hangs.
TEST_F(IntrTest, ForkedChild_LetsGoOfTheParentsChassisAndRunsItsOwn)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the thread sanitizer does not run threads started after a fork";
#endif
    if (sp::test::underEmulator())
        GTEST_SKIP() << "qemu-user cannot start threads in the forked child of a process with threads";
    sp_dev_close(as_);
    sp_dev_close(env_);
    as_ = env_ = -1;
    fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        alarm(60);
        sp_dev_close(io_);
        io_ = -1;
        chassis_.reset();
        chassis_ = std::make_unique<VChassis>();
        chassis_->installInProcess();
        const int as = sp_dev_open(MBC_DEV_AS, O_RDWR);
        mbc_intr open = all(MBC_INT_AS);
        if (as < 0 || sp_dev_ioctl(as, MBC_IOCTL_ORSET_AS_MASK, &open) != 0)
            _exit(2);
        model().raiseFactor(3, 0x0100);
        const int got = sp::sim::test::awaitPri(as);
        sp_dev_close(as);
        chassis_.reset();
        _exit(got == 1 ? 0 : 3);
    }
    int st = 0;
    ASSERT_EQ(waitpid(child, &st, 0), child);
    ASSERT_TRUE(WIFEXITED(st)) << "the child was stopped by signal " << (WIFSIGNALED(st) ? WTERMSIG(st) : 0);
    EXPECT_EQ(WEXITSTATUS(st), 0) << "2 device or mask request failed, 3 no interrupt in the child";
    // The parent's chassis still serves the parent.
    as_ = sp_dev_open(MBC_DEV_AS, O_RDWR);
    env_ = sp_dev_open(MBC_DEV_ENV, O_RDWR);
    ASSERT_GE(as_, 0);
    mbc_intr open = all(MBC_INT_AS);
    ASSERT_EQ(sp_dev_ioctl(as_, MBC_IOCTL_ORSET_AS_MASK, &open), 0);
    model().raiseFactor(3, 0x0100);
    EXPECT_EQ(sp::sim::test::awaitPri(as_), 1);
}
