// DMA and I2C-block transfers, their failures, READ_ERROR and the purge at
// close.

#include "TestChassis.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace sp::sim;
using sp::sim::test::ChassisTest;

namespace {

class TransferTest : public ChassisTest {
protected:
    static std::vector<uint8_t> pattern(size_t n, uint8_t seed)
    {
        std::vector<uint8_t> v(n);
        for (size_t i = 0; i < n; ++i) {
            v[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
        }
        return v;
    }
    static int tid() { return static_cast<int>(syscall(SYS_gettid)); }
};

// Command list of the I2C block: full-form access (MSB first fields).
std::vector<uint8_t> i2cWrite(unsigned bus, uint8_t addr7, std::vector<uint8_t> cmd, std::vector<uint8_t> data)
{
    std::vector<uint8_t> v{static_cast<uint8_t>(data.size() & 0x1F),
                           static_cast<uint8_t>((cmd.size() << 5) | (bus & 7)), static_cast<uint8_t>(addr7 << 1)};
    v.insert(v.end(), cmd.begin(), cmd.end());
    v.insert(v.end(), data.begin(), data.end());
    return v;
}
std::vector<uint8_t> i2cRead(unsigned bus, uint8_t addr7, std::vector<uint8_t> cmd, unsigned len)
{
    std::vector<uint8_t> v{static_cast<uint8_t>(0x20 | (len & 0x1F)),
                           static_cast<uint8_t>((cmd.size() << 5) | (bus & 7)), static_cast<uint8_t>(addr7 << 1)};
    v.insert(v.end(), cmd.begin(), cmd.end());
    return v;
}

mbc_i2cblk_req blkReq(int ch, std::vector<uint8_t>& list, void* rd, uint32_t rdLen, uint32_t timeoutMs = 3000)
{
    mbc_i2cblk_req r{};
    r.pid = static_cast<uint32_t>(getpid());
    r.tid = static_cast<uint32_t>(syscall(SYS_gettid));
    r.target.arg.fmt = MBC_BOARD_FMT;
    r.target.arg.target = 1u << ch;
    r.cmdlist = list.data();
    r.cmdlist_size = static_cast<uint32_t>(list.size());
    r.rdbuff = rd;
    r.rdbuff_size = rdLen;
    r.timeout = timeoutMs;
    return r;
}

} // namespace

TEST_F(TransferTest, DmaRead_OneMebibyteAndSixBytesFromSbcRam)
{
    auto data = pattern(0x100000 + 6, 0x11);
    model().controller(4).ramWrite(0x200000, data.data(), data.size());
    std::vector<uint8_t> got(0x100000 + 16, 0xEE);
    // The largest transfer is programmed with length 0 and moves 1 MiB.
    ASSERT_EQ(dmaRead(4, 0x200000, got.data(), 0x100000), 0);
    EXPECT_EQ(model().controller(4).plainRead(0x20, 4), 0x80000000u);
    // The last 6 bytes: the controller moves 8, the caller gets 6.
    ASSERT_EQ(dmaRead(4, 0x300000, got.data() + 0x100000, 6), 0);
    EXPECT_EQ(model().controller(4).plainRead(0x20, 4), 0x80000006u);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), got.begin()));
    EXPECT_EQ(got[0x100000 + 6], 0xEE);
    EXPECT_EQ(got[0x100000 + 7], 0xEE);
    std::vector<uint8_t> too(0x100001);
    errno = 0;
    EXPECT_EQ(dmaRead(4, 0, too.data(), 0x100001), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(mbc_dma_ch_use, 0u);
}

TEST_F(TransferTest, DmaWrite_ReachesSbcRamAndReadsBack)
{
    for (uint32_t len : {1u, 4u, 7u, 2048u, 2052u, 5000u}) {
        SCOPED_TRACE(len);
        auto data = pattern(len, static_cast<uint8_t>(len));
        ASSERT_EQ(dmaWrite(20, 0x1000, data.data(), len), 0);
        std::vector<uint8_t> ram(len);
        model().controller(20).ramRead(0x1000, ram.data(), len);
        EXPECT_EQ(ram, data);
        std::vector<uint8_t> back(len);
        ASSERT_EQ(dmaRead(20, 0x1000, back.data(), len), 0);
        EXPECT_EQ(back, data);
    }
    // The record comes back with the selector of the channel used.
    uint8_t w[4];
    auto r = dmaReq(24, 0x70000000, 0, w, 4);
    memset(r.target.rsv, 0x5C, sizeof r.target.rsv);
    ASSERT_EQ(sp_dev_ioctl(io_, MBC_IOCTL_DMA_READ, &r), 0);
    EXPECT_EQ(r.target.arg.target, 1u << 24);
    EXPECT_EQ(r.target.rsv[19], 0x5C);   // the 20 bytes after the selector are left alone
}

TEST_F(TransferTest, DmaSelector_IsChecked)
{
    uint8_t b[4];
    struct Case {
        uint32_t fmt, target;
    } cases[] = {{6, 1}, {7, 0x3}, {7, 1u << 25}, {7, 0}};
    for (auto& c : cases) {
        auto r = dmaReq(0, 0x70000000, 0, b, 4);
        r.target.arg.fmt = c.fmt;
        r.target.arg.target = c.target;
        errno = 0;
        EXPECT_EQ(sp_dev_ioctl(io_, MBC_IOCTL_DMA_READ, &r), -1);
        EXPECT_EQ(errno, EINVAL);
    }
}

TEST_F(TransferTest, AbnormalEnd_GivesEioAndReadErrorReturnsTheRecord)
{
    model().controller(6).faults.abendNext = 1;
    model().controller(6).faults.abendStatus = 0x8001;
    model().controller(6).setI2cStatus(0x1234);
    uint8_t buf[16];
    errno = 0;
    ASSERT_EQ(dmaRead(6, 0x40, buf, 16), -1);
    EXPECT_EQ(errno, EIO);
    // The channel stays held with the error; this thread gets EIO until it reads it.
    EXPECT_EQ(mbc_dma_ch_info[6].state, MBC_ST_FAIL);
    errno = 0;
    EXPECT_EQ(dmaRead(6, 0x40, buf, 16), -1);
    EXPECT_EQ(errno, EIO);

    mbc_error_info e;
    ASSERT_EQ(readError(6, e), 0);
    EXPECT_EQ(e.channel, 6);
    EXPECT_EQ(e.io_err_status, 0x8001);
    EXPECT_EQ(e.dma_int_status, 0x20);
    EXPECT_EQ(e.i2c_status_hi, 0x12);
    EXPECT_EQ(e.i2c_status_lo, 0x34);
    EXPECT_EQ(e.timeout, 0);
    // Error status bits 15, 14, 13, 2, 1, 0: 0x8001 names the channel at 12 and 152.
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(e.err_target[i].arg.fmt, 7u);
        EXPECT_EQ(e.err_target[i].arg.target, (i == 0 || i == 5) ? (1u << 6) : 0u) << i;
    }
    // The channel is free again and the second READ_ERROR finds nothing.
    EXPECT_EQ(mbc_dma_ch_use & (1u << 6), 0u);
    errno = 0;
    EXPECT_EQ(readError(6, e), -1);
    EXPECT_EQ(errno, EPERM);
    ASSERT_EQ(dmaRead(6, 0x40, buf, 16), 0);
}

TEST_F(TransferTest, ReadError_ChannelAbove24IsInvalid)
{
    mbc_error_info e{};
    uint32_t w = 0x00000119;
    memcpy(&e, &w, 4);
    errno = 0;
    EXPECT_EQ(sp_dev_ioctl(io_, MBC_IOCTL_READ_ERROR, &e), -1);
    EXPECT_EQ(errno, EINVAL);
    w = 0x00000118;   // channel 24, which holds no error
    memcpy(&e, &w, 4);
    errno = 0;
    EXPECT_EQ(sp_dev_ioctl(io_, MBC_IOCTL_READ_ERROR, &e), -1);
    EXPECT_EQ(errno, EPERM);
}

TEST_F(TransferTest, TimedOutTransfer_RecordsTheTimeOut)
{
    timeScale("50");   // the time-out passes in little real time
    model().controller(9).faults.timeoutNext = 1;
    model().controller(9).plainWrite(0x38, 2, 0x0004);
    uint8_t buf[8];
    auto r = dmaReq(9, 0x70000000, 0, buf, 8, 20);
    errno = 0;
    ASSERT_EQ(sp_dev_ioctl(io_, MBC_IOCTL_DMA_READ, &r), -1);
    EXPECT_EQ(errno, EIO);
    mbc_error_info e;
    ASSERT_EQ(readError(9, e), 0);
    EXPECT_EQ(e.timeout, 1);
    EXPECT_EQ(e.forced_ch, 9);
    EXPECT_EQ(e.channel, 9);
    EXPECT_EQ(e.io_err_status, 0x0004);
    EXPECT_EQ(e.err_target[3].arg.target, 1u << 9);
    EXPECT_EQ(mbc_dma_ch_use, 0u);
}

// The driver's time-outs run on the system clock alone: at scale 1000 a
// transfer that never ends times out after its time-out of clock time, not
// after some floor of real time (2 s of real time would be 2000 s here).
TEST_F(TransferTest, TimeOut_FollowsTheScaledClock)
{
    timeScale("1000");
    model().controller(10).faults.timeoutNext = 1;
    uint8_t buf[8];
    auto r = dmaReq(10, 0x70000000, 0, buf, 8, 3000);
    const uint64_t start = sp::platform::clock::nowMs();
    ASSERT_EQ(sp_dev_ioctl(io_, MBC_IOCTL_DMA_READ, &r), -1);
    const uint64_t spent = sp::platform::clock::nowMs() - start;
    EXPECT_GE(spent, 3000u);
    EXPECT_LT(spent, 1500000u) << "clock ms";
    mbc_error_info e;
    ASSERT_EQ(readError(10, e), 0);
    EXPECT_EQ(e.timeout, 1);
}

TEST_F(TransferTest, MissedInterrupt_IsRescuedByOneMoreWait)
{
    // Real time: the rescue must end within the second wait.
    auto data = pattern(64, 3);
    model().controller(11).ramWrite(0, data.data(), data.size());
    model().controller(11).faults.missDmaNext = 1;
    std::vector<uint8_t> got(64);
    auto r = dmaReq(11, 0x70000000, 0, got.data(), 64, 100);
    ASSERT_EQ(sp_dev_ioctl(io_, MBC_IOCTL_DMA_READ, &r), 0);
    EXPECT_EQ(got, data);
    EXPECT_TRUE(printed("0x51002111 err: dma timeout miss-detect error! ch=11"));
    EXPECT_TRUE(printed("0x51002212 err: dma timeout miss-detect retry done! ch=11"));
    EXPECT_TRUE(printed("0x5100211f err: dma timeout miss-detect retry rescue ok! ch=11"));
}

TEST_F(TransferTest, SecondThread_WaitsForTheFailedChannelAndThenRuns)
{
    model().controller(2).faults.abendNext = 1;
    uint8_t buf[8];
    ASSERT_EQ(dmaRead(2, 0, buf, 8), -1);
    ASSERT_EQ(errno, EIO);
    int waitsBefore = READ_ONCE(mbc_wait_list_cnt);
    std::atomic<int> rc{1};
    std::atomic<bool> done{false};
    auto data = pattern(32, 9);
    model().controller(2).ramWrite(0x80, data.data(), data.size());
    std::vector<uint8_t> got(32);
    std::thread t([&] {
        rc = dmaRead(2, 0x80, got.data(), 32);
        done = true;
    });
    ASSERT_TRUE(waitUntil([&] { return READ_ONCE(mbc_wait_list_cnt) > waitsBefore; }));
    EXPECT_FALSE(done.load());
    mbc_error_info e;
    ASSERT_EQ(readError(2, e), 0);
    t.join();
    EXPECT_EQ(rc.load(), 0);
    EXPECT_EQ(got, data);
    EXPECT_EQ(mbc_dma_ch_use, 0u);
}

TEST_F(TransferTest, TwoThreadsAtOnce_SecondGetsBusy)
{
    // Real time: the first transfer stays in flight for its whole
    // time-out (400 ms), however slow the host.
    model().controller(1).faults.timeoutNext = 1;
    uint8_t a[4], b[4];
    std::atomic<int> rc{1};
    std::thread t([&] {
        auto r = dmaReq(1, 0x70000000, 0, a, 4, 400);
        rc = sp_dev_ioctl(io_, MBC_IOCTL_DMA_READ, &r);
    });
    const bool busy = waitUntil([&] { return (mbc_busy_bits() & (1u << 1)) != 0; });
    EXPECT_TRUE(busy);
    if (busy) {
        errno = 0;
        EXPECT_EQ(dmaRead(1, 0, b, 4), -1);
        EXPECT_EQ(errno, EIO);
    }
    t.join();
    EXPECT_EQ(rc.load(), -1);
}

// A long transfer is in flight for a while by itself (no fault): a second
// thread's transfer on that channel meanwhile finds it busy, and the first
// ends normally with its data.
TEST_F(TransferTest, LongTransferInFlight_SecondThreadFindsTheChannelBusy)
{
    auto data = pattern(0x100000, 5);
    model().controller(1).ramWrite(0, data.data(), data.size());
    std::vector<uint8_t> got(0x100000);
    std::atomic<int> rc{1};
    std::thread t([&] { rc = dmaRead(1, 0, got.data(), static_cast<uint32_t>(got.size())); });
    const bool busy = waitUntil([&] { return (mbc_busy_bits() & (1u << 1)) != 0; });
    EXPECT_TRUE(busy);
    if (busy) {
        uint8_t b[4];
        errno = 0;
        EXPECT_EQ(dmaRead(1, 0, b, 4), -1);
        EXPECT_EQ(errno, EIO);
    }
    t.join();
    EXPECT_EQ(rc.load(), 0);
    EXPECT_TRUE(got == data);
}

// A failed transfer belongs to the file that ran it: another file cannot
// take its error (nor return its element to the wrong pool).
TEST_F(TransferTest, ReadError_OnlyTheOwningFileTakesTheError)
{
    int other = sp_dev_open(MBC_DEV_IO, O_RDWR);
    ASSERT_GE(other, 0);
    model().controller(12).faults.abendNext = 1;
    uint8_t buf[4];
    ASSERT_EQ(dmaRead(12, 0, buf, 4, other), -1);
    mbc_error_info e;
    errno = 0;
    EXPECT_EQ(readError(12, e), -1);
    EXPECT_EQ(errno, EPERM);
    EXPECT_EQ(mbc_dma_ch_info[12].state, MBC_ST_FAIL);
    ASSERT_EQ(readError(12, e, other), 0);
    EXPECT_EQ(e.channel, 12);
    sp_dev_close(other);
}

// READ_ERROR of a file that does not own the failed channel runs while the
// owner closes (its purge releases the channel and frees the request): the
// table and the owner are read under the channel's lock, so the reader
// never sees a request being freed (the sanitizer build would report it).
TEST_F(TransferTest, ReadError_RacesTheOwnersCloseSafely)
{
    timeScale("50");   // each close polls the cancelled channel for a second of clock time
    std::atomic<bool> stop{false};
    std::atomic<int> taken{0}, calls{0};
    std::thread reader([&] {
        mbc_error_info e;
        while (!stop.load()) {
            if (readError(14, e) == 0) {
                ++taken;
            }
            ++calls;
        }
    });
    uint8_t buf[4];
    for (int i = 0; i < 20; ++i) {
        int other = sp_dev_open(MBC_DEV_IO, O_RDWR);
        ASSERT_GE(other, 0);
        model().controller(14).faults.abendNext = 1;
        EXPECT_EQ(dmaRead(14, 0, buf, 4, other), -1);
        ASSERT_EQ(sp_dev_close(other), 0);
    }
    stop = true;
    reader.join();
    EXPECT_EQ(taken.load(), 0);
    EXPECT_GT(calls.load(), 0);
    EXPECT_EQ(mbc_dma_ch_use & (1u << 14), 0u);
}

TEST_F(TransferTest, Close_FreesTheChannelsTheFileHolds)
{
    int other = sp_dev_open(MBC_DEV_AS, O_RDWR);
    ASSERT_GE(other, 0);
    model().controller(13).faults.abendNext = 1;
    uint8_t buf[4];
    ASSERT_EQ(dmaRead(13, 0, buf, 4, other), -1);
    EXPECT_NE(mbc_dma_ch_use & (1u << 13), 0u);
    ASSERT_EQ(sp_dev_close(other), 0);
    EXPECT_EQ(mbc_dma_ch_use & (1u << 13), 0u);
    EXPECT_EQ(mbc_dma_ch_info[13].req, nullptr);
    ASSERT_EQ(dmaRead(13, 0, buf, 4), 0);
}

// An error other than EIO (here a signal while STOP holds the transfer)
// frees the channel together with the element.
TEST_F(TransferTest, InterruptedAtStopGate_ReleasesTheChannel)
{
    ASSERT_EQ(sp_dev_ioctl(io_, MBC_IOCTL_STOP, nullptr), 0);
    std::atomic<int> worker{0};
    std::atomic<int> rc{1};
    std::atomic<int> err{0};
    uint8_t buf[4];
    std::thread t([&] {
        worker = tid();
        rc = dmaRead(15, 0, buf, 4);
        err = errno;
    });
    ASSERT_TRUE(waitUntil([&] { return mbc_dma_intr_state(15) == 1; }));
    ASSERT_TRUE(waitUntil([&] { return sp::sim::kernel::setSignalPending(worker.load(), true) > 0; }));
    t.join();
    EXPECT_EQ(rc.load(), -1);
    EXPECT_EQ(err.load(), EINTR);
    EXPECT_EQ(mbc_dma_ch_use & (1u << 15), 0u);
    EXPECT_EQ(mbc_dma_ch_info[15].req, nullptr);
    ASSERT_EQ(sp_dev_ioctl(io_, MBC_IOCTL_RESTART, nullptr), 0);
    ASSERT_EQ(dmaRead(15, 0, buf, 4), 0);
}

TEST_F(TransferTest, Counters_WrapAfterTheLargestValue)
{
    uint8_t b[4];
    mbc_dma_req_cnt = 0x7FFFFFFF;
    ASSERT_EQ(dmaRead(0, 0, b, 4), 0);
    EXPECT_EQ(mbc_dma_req_cnt, 0);
}

TEST_F(TransferTest, I2cBlock_ListRunsAgainstADeviceAndReturnsItsData)
{
    auto dev = std::make_shared<RegisterFileDevice>(256, 1);
    dev->setReset(0x20, 0x5A);
    dev->setReset(0x21, 0xA5);
    model().controller(2).i2cBus(1).attach(0x50, dev);
    std::vector<uint8_t> list = i2cWrite(1, 0x50, {0x10}, {0xAA, 0xBB});
    auto r1 = i2cRead(1, 0x50, {0x10}, 2);
    auto r2 = i2cRead(1, 0x50, {0x20}, 2);
    list.insert(list.end(), r1.begin(), r1.end());
    list.push_back(0xA0);   // wait 5 ms
    list.push_back(0x05);
    list.insert(list.end(), r2.begin(), r2.end());
    list.push_back(0xFF);
    uint8_t rd[8];
    memset(rd, 0xEE, sizeof rd);
    auto req = blkReq(2, list, rd, 3);   // read 3: one word moves, 3 bytes copied
    ASSERT_EQ(sp_dev_ioctl(io_, MBC_IOCTL_I2CBLK_ACCESS, &req), 0);
    EXPECT_EQ(rd[0], 0xAA);
    EXPECT_EQ(rd[1], 0xBB);
    EXPECT_EQ(rd[2], 0x5A);
    EXPECT_EQ(rd[3], 0xEE);
    EXPECT_EQ(dev->peek(0x10), 0xAA);
    EXPECT_EQ(mbc_dma_ch_use, 0u);
}

TEST_F(TransferTest, I2cBlock_NakGivesTheErrorDetail)
{
    auto dev = std::make_shared<RegisterFileDevice>(16, 1);
    model().controller(17).i2cBus(3).attach(0x2C, dev);
    model().controller(17).i2cBus(3).injectNak(0x2C, 1);
    std::vector<uint8_t> list = i2cWrite(3, 0x2C, {0x01}, {0x77});
    auto rd1 = i2cRead(3, 0x2C, {0x01}, 1);
    list.insert(list.end(), rd1.begin(), rd1.end());
    list.push_back(0xFF);
    // The first command succeeds; the NAK hits the read (command 1).
    model().controller(17).i2cBus(3).injectNak(0x2C, 0);
    uint8_t rd[4];
    {
        // Arm: NAK once, after the write went through.
        struct NakSecond : I2cDevice {
            std::shared_ptr<RegisterFileDevice> d;
            I2cResult write(const uint8_t* p, size_t n) override { return d->write(p, n); }
            I2cResult read(const uint8_t*, size_t, uint8_t*, size_t) override { return I2cResult::Nak; }
        };
        auto nak = std::make_shared<NakSecond>();
        nak->d = dev;
        model().controller(17).i2cBus(3).attach(0x2C, nak);
    }
    auto req = blkReq(17, list, rd, 1);
    errno = 0;
    ASSERT_EQ(sp_dev_ioctl(io_, MBC_IOCTL_I2CBLK_ACCESS, &req), -1);
    EXPECT_EQ(errno, EIO);
    mbc_error_info e;
    ASSERT_EQ(readError(17, e), 0);
    EXPECT_EQ(e.channel, 17);
    EXPECT_EQ(e.i2cblk_int_status, 0x40);
    EXPECT_EQ(e.timeout, 0);
    uint16_t cmdNo, listPos, status, i2cst;
    memcpy(&cmdNo, reinterpret_cast<uint8_t*>(&e) + 184, 2);
    memcpy(&listPos, reinterpret_cast<uint8_t*>(&e) + 186, 2);
    memcpy(&status, reinterpret_cast<uint8_t*>(&e) + 190, 2);
    memcpy(&i2cst, reinterpret_cast<uint8_t*>(&e) + 200, 2);
    EXPECT_EQ(cmdNo, 1);
    EXPECT_EQ(listPos, 5);            // the read starts after the 5-byte write
    EXPECT_EQ(status & 0x0001, 1);    // the device did not acknowledge
    EXPECT_EQ(i2cst, 0x0020);
    uint32_t w2 = 0;
    memcpy(&w2, reinterpret_cast<uint8_t*>(&e) + 192, 4);
    EXPECT_EQ(w2, (uint32_t(rd1[0]) << 24) | (uint32_t(rd1[1]) << 16) | (uint32_t(rd1[2]) << 8) | rd1[3]);
    EXPECT_EQ(e.i2cblk_cmd_status >> 16, 1u);
    EXPECT_EQ(mbc_dma_ch_use, 0u);
}

TEST_F(TransferTest, I2cBlock_BusNakCountAndTimeOut)
{
    auto dev = std::make_shared<RegisterFileDevice>(16, 1);
    model().controller(3).i2cBus(0).attach(0x40, dev);
    model().controller(3).i2cBus(0).injectNak(0x40, 2);
    std::vector<uint8_t> list = i2cRead(0, 0x40, {0x00}, 1);
    list.push_back(0xFF);
    uint8_t rd[4];
    for (int i = 0; i < 2; ++i) {
        auto req = blkReq(3, list, rd, 1);
        ASSERT_EQ(sp_dev_ioctl(io_, MBC_IOCTL_I2CBLK_ACCESS, &req), -1);
        mbc_error_info e;
        ASSERT_EQ(readError(3, e), 0);
    }
    auto req = blkReq(3, list, rd, 1);
    ASSERT_EQ(sp_dev_ioctl(io_, MBC_IOCTL_I2CBLK_ACCESS, &req), 0);
    // A list that never ends times out and records it.
    timeScale("50");   // the time-out passes in little real time
    model().controller(3).faults.i2cblkTimeoutNext = 1;
    auto slow = blkReq(3, list, rd, 1, 20);
    ASSERT_EQ(sp_dev_ioctl(io_, MBC_IOCTL_I2CBLK_ACCESS, &slow), -1);
    mbc_error_info e;
    ASSERT_EQ(readError(3, e), 0);
    EXPECT_EQ(e.timeout, 1);
    EXPECT_EQ(e.forced_ch, 3);
}

TEST_F(TransferTest, I2cBlock_RecordChecks)
{
    std::vector<uint8_t> list{0xFF};
    uint8_t rd[4];
    struct Case {
        int ch;
        uint32_t listLen, rdLen;
    } cases[] = {{24, 1, 0}, {0, 0, 0}, {0, 0x4001, 0}, {0, 1, 0x8001}};
    std::vector<uint8_t> big(0x4001, 0xFF);
    for (auto& c : cases) {
        auto req = blkReq(c.ch, big, rd, c.rdLen);
        req.cmdlist_size = c.listLen;
        errno = 0;
        EXPECT_EQ(sp_dev_ioctl(io_, MBC_IOCTL_I2CBLK_ACCESS, &req), -1) << c.ch << " " << c.listLen;
        EXPECT_EQ(errno, EINVAL);
    }
    EXPECT_EQ(mbc_dma_ch_use, 0u);
    auto ok = blkReq(0, list, rd, 0);
    EXPECT_EQ(sp_dev_ioctl(io_, MBC_IOCTL_I2CBLK_ACCESS, &ok), 0);
}

TEST_F(TransferTest, I2cBlock_FiveByteListWritesTwoWords)
{
    std::vector<uint8_t> list{0xA0, 0x01, 0xA0, 0x01, 0xFF};
    for (uint32_t i = 0; i < 12; ++i) {
        model().controller(0).plainWrite(0x20000 + i, 1, 0xCC);
    }
    auto req = blkReq(0, list, nullptr, 0);
    ASSERT_EQ(sp_dev_ioctl(io_, MBC_IOCTL_I2CBLK_ACCESS, &req), 0);
    EXPECT_EQ(model().controller(0).plainRead(0x20004, 4), 0x000000FFu);
    EXPECT_EQ(model().controller(0).plainRead(0x20008, 1), 0xCCu);
}

TEST_F(TransferTest, Stop_HoldsTransfersUntilStepgo)
{
    ASSERT_EQ(sp_dev_ioctl(io_, MBC_IOCTL_STOP, nullptr), 0);
    std::atomic<int> rc{1};
    uint8_t buf[4];
    std::thread t([&] { rc = dmaRead(14, 0, buf, 4); });
    // The transfer ended in the controller but waits at the gate.
    ASSERT_TRUE(waitUntil([&] { return mbc_dma_intr_state(14) == 1; }));
    EXPECT_EQ(rc.load(), 1);
    ASSERT_EQ(sp_dev_ioctl(io_, MBC_IOCTL_STEPGO, nullptr), 0);
    t.join();
    EXPECT_EQ(rc.load(), 0);
    ASSERT_EQ(sp_dev_ioctl(io_, MBC_IOCTL_RESTART, nullptr), 0);
    // I2C-block transfers are not held by STOP.
    ASSERT_EQ(sp_dev_ioctl(io_, MBC_IOCTL_STOP, nullptr), 0);
    std::vector<uint8_t> list{0xFF};
    auto req = blkReq(14, list, nullptr, 0);
    EXPECT_EQ(sp_dev_ioctl(io_, MBC_IOCTL_I2CBLK_ACCESS, &req), 0);
    ASSERT_EQ(sp_dev_ioctl(io_, MBC_IOCTL_RESTART, nullptr), 0);
}

// Transfers of a few blocks up to the largest one end normally at a fast
// clock: moving their words through the data window and handing each block
// from the interrupt thread to the tasklet takes real time that the scale
// does not shrink (far more than a 3000 ms time-out is at scale 1000), and
// the time-out must wait for that work while it is in flight.
TEST_F(TransferTest, FastClock_LongTransfersEndNormally)
{
    timeScale("1000");
    struct Case {
        uint32_t len;
        int rounds;
    } cases[] = {{0x8000, 5}, {0x100000, 1}};
    for (const Case& c : cases) {
        const uint32_t len = c.len;
        SCOPED_TRACE(len);
        for (int round = 0; round < c.rounds; ++round) {
            SCOPED_TRACE(round);
            auto data = pattern(len, static_cast<uint8_t>(round));
            errno = 0;
            ASSERT_EQ(dmaWrite(5, 0x40000, data.data(), len), 0) << "errno " << errno;
            std::vector<uint8_t> ram(len);
            model().controller(5).ramRead(0x40000, ram.data(), len);
            ASSERT_EQ(ram, data);
            std::vector<uint8_t> back(len);
            ASSERT_EQ(dmaRead(5, 0x40000, back.data(), len), 0) << "errno " << errno;
            ASSERT_EQ(back, data);
        }
    }
    EXPECT_EQ(mbc_dma_ch_use, 0u);
}

// The driver closes a controller's transfer-end enables while it takes a
// transfer's end and opens them again after, under the controller's lock.
// User space changes the alarm-status and environment enables of a
// controller that is running transfers with the mask requests, which take
// that lock: opened and closed over and over, as units are seated and
// pulled, while one I2C block after another runs on the same controller,
// no block loses its end (each ends at once, none waits out its time-out
// for the rescue), and the enables end as last asked with the transfer
// ends open.
TEST_F(TransferTest, MaskRequestsDuringBlocks_NoTransferEndIsLost)
{
    auto dev = std::make_shared<RegisterFileDevice>(256, 1);
    model().controller(2).i2cBus(1).attach(0x50, dev);
    std::vector<uint8_t> list = i2cWrite(1, 0x50, {0x10}, {0xAA});
    list.push_back(0xFF);
    auto masks = [](bool open) {
        mbc_intr m{};
        m.fmt = MBC_BOARD_FMT;
        const uint32_t rest = open ? 0u : ~0u;
        m.u.quorva.bobc = rest;
        for (auto& w : m.u.quorva.cmuc)
            w = rest;
        for (auto& w : m.u.quorva.node)
            w = rest;
        m.u.quorva.node[2] = open ? 0x8200u : ~0x8200u;
        return m;
    };
    std::atomic<bool> done{false};
    std::atomic<int> changes{0};
    std::thread seats([&] {
        for (bool open = true; !done; open = !open) {
            mbc_intr m = masks(open);
            ASSERT_EQ(sp_dev_ioctl(io_, open ? MBC_IOCTL_ORSET_ENV_MASK : MBC_IOCTL_ANDSET_ENV_MASK, &m), 0);
            ASSERT_EQ(sp_dev_ioctl(io_, open ? MBC_IOCTL_ORSET_AS_MASK : MBC_IOCTL_ANDSET_AS_MASK, &m), 0);
            ++changes;
        }
        mbc_intr m = masks(true);
        ASSERT_EQ(sp_dev_ioctl(io_, MBC_IOCTL_ORSET_ENV_MASK, &m), 0);
        ASSERT_EQ(sp_dev_ioctl(io_, MBC_IOCTL_ORSET_AS_MASK, &m), 0);
    });
    int failed = 0;
    for (int i = 0; i < 400 && failed == 0; ++i) {
        auto req = blkReq(2, list, nullptr, 0, 3000);
        failed += sp_dev_ioctl(io_, MBC_IOCTL_I2CBLK_ACCESS, &req) != 0;
    }
    done = true;
    seats.join();
    EXPECT_EQ(failed, 0);
    EXPECT_GT(changes.load(), 0) << "the enables changed while the blocks ran";
    EXPECT_FALSE(printed("miss-detect")) << "a block waited out its time-out for its end";
    EXPECT_EQ(read32((2u << 21) + MBC_REG_INT_ENABLE) & 0x8203u, 0x8203u);
}
