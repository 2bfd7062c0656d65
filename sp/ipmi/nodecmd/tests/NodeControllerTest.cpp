// What the node sees of its controller: the panic and power-off interrupt
// requests, the service processor's ready notice and the console transmit
// ring; the hard-error registration when the controller does not answer,
// the core-dump messages, the actions after a watch and the interrupt
// factor record.
#include "OemFixture.h"

#include "model/sbc/SbcModel.h"
#include "sbcfd/SbcFd.h"
#include "sptrace/sptrace.h"

#include "platform/Clock.h"

#include <pthread.h>
#include <stdlib.h>
#include <string.h>

#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace oem_test {
namespace {

namespace sbc = sp::sim::sbc;

class NodeController : public OemFixture {
protected:
    void failRegister(int node, uint32_t offset, bool write)
    {
        auto& bc = vc_->model().controller(node);
        std::lock_guard<std::recursive_mutex> g(vc_->model().mutex());
        const uint32_t at = (static_cast<uint32_t>(node) << 21) + offset;
        if (write) {
            bc.faults.regWriteFailNext = 1;
            bc.faults.regWriteFailOffset = at;
        } else {
            bc.faults.regReadFailNext = 1;
            bc.faults.regReadFailOffset = at;
        }
    }
    // The texts written under a trace handle since the test began.
    static std::vector<std::string> texts(int handle)
    {
        std::vector<std::string> out;
        for (const auto& r : sp::trace::readAllRecords())
            if (r.region == handle && r.id == 0xFFFFFF00u)
                out.push_back(r.text());
        return out;
    }
    std::string command(const std::vector<std::string>& args)
    {
        bool ok = false;
        const std::string out = sp::sim::runCommand(vc_->model(), args, ok);
        EXPECT_TRUE(ok) << out;
        return out;
    }
};

TEST_F(NodeController, InterruptRequestsReachTheNodeOnce)
{
    setState(0, kInst, 0);
    // Panic: bit 31 of 0xA0044, pending until the node takes it; a second
    // notice meanwhile raises nothing new.
    ASSERT_EQ(PanicInterruptNoticePU(kInst), 0);
    ASSERT_EQ(PanicInterruptNoticePU(kInst), 0);
    EXPECT_NE(command({"sbc", "node4", "requests"}).find("panic pending (1 raised) power-off none (0 raised)"),
              std::string::npos);
    sbc::NodeRequests r = sbc::takeNodeRequests(vc_->model(), kNode);
    EXPECT_TRUE(r.panic);
    EXPECT_FALSE(r.poff);
    // Power-off: bit 31 of 0xA0084, and the shutdown watch runs.
    ASSERT_EQ(ShutdownInterruptNoticePU(kInst), 0);
    r = sbc::takeNodeRequests(vc_->model(), kNode);
    EXPECT_FALSE(r.panic);
    EXPECT_TRUE(r.poff);
    unsigned ms = 0, kind = 0;
    CheckTimer(kInst, &ms, &kind);
    EXPECT_EQ(kind, 0x10u);
    // Taken: a new request is raised again; other nodes saw nothing.
    ASSERT_EQ(PanicInterruptNoticePU(kInst), 0);
    EXPECT_NE(command({"sbc", "node4", "take"}).find("panic pending (2 raised)"), std::string::npos);
    EXPECT_NE(command({"sbc", "node5", "requests"}).find("panic none (0 raised) power-off none (0 raised)"),
              std::string::npos);
}

TEST_F(NodeController, ReadyNoticeIsSeenByTheNode)
{
    uint16_t ready = 0xc000;
    ASSERT_EQ(cmd_reg_write(global_sbcfd_io, kNode, 0xA00C0, reinterpret_cast<unsigned char*>(&ready), 2), 0);
    EXPECT_EQ(sbc::takeNodeRequests(vc_->model(), kNode).ready, 0xc000);
    EXPECT_NE(command({"sbc", "node4", "requests"}).find("ready 0xc000 (1)"), std::string::npos);
}

TEST_F(NodeController, ControllerThatDoesNotAnswerIsAHardError)
{
    struct Case {
        uint32_t offset;
        bool write;
        bool panic;
    };
    const Case cases[] = {{0xA0044, false, true}, {0xA0044, true, true}, {0xA0084, false, false},
                          {0xA0084, true, false}};
    for (const Case& c : cases) {
        const int before = selCount(17);
        failRegister(kNode, c.offset, c.write);
        if (c.panic) {
            EXPECT_EQ(PanicInterruptNoticePU(kInst), -2);
            // The panic request registers the controller's failure.
            EXPECT_TRUE(idle());
            EXPECT_EQ(selCount(17) - before, 1);
        } else {
            EXPECT_EQ(ShutdownInterruptNoticePU(kInst), -2);
            unsigned ms = 0, kind = 0;
            CheckTimer(kInst, &ms, &kind);
            EXPECT_EQ(kind, 0u) << "no shutdown watch without the request";
        }
        EXPECT_FALSE(sbc::takeNodeRequests(vc_->model(), kNode).panic);
    }
}

TEST_F(NodeController, HardErrorOfNoNodeAndCoreDumpTexts)
{
    const int before = selCount(17);
    CMDError().noticeHardError(16, 3);
    EXPECT_TRUE(idle());
    EXPECT_EQ(selCount(17), before);
    EXPECT_EQ(texts(64), (std::vector<std::string>{"panic error.", "Command process inside error."}));

    struct Case {
        int code;
        const char* text;
    };
    for (const Case& c : {Case{14, "Internal error."}, Case{19, "Internal error."}, Case{-1, "Internal error."},
                          Case{3, "Drive lock access error."}, Case{18, "Reset release error."}}) {
        cmdCoreDump(c.code, 2);
        const auto t = texts(50);
        ASSERT_GE(t.size(), 2u);
        EXPECT_EQ(t[t.size() - 2], "panic error.");
        EXPECT_EQ(t.back(), c.text) << c.code;
    }
}

TEST_F(NodeController, ConsoleRingOldestByteFirst)
{
    // 0x2100 bytes sent: the ring wrapped, the index stands at 0x100.
    std::string sent;
    for (int i = 0; i < 0x2100; ++i)
        sent += static_cast<char>('a' + i % 26);
    sbc::nodeConsole(vc_->model(), kNode, sent);
    std::vector<unsigned char> ring(0x2000, 0x55);
    ASSERT_EQ(read_tx_log_buffer(kNode, ring.data()), 0);
    EXPECT_EQ(std::string(ring.begin(), ring.end()), sent.substr(0x100));

    // An index outside the ring: nothing, but no failure.
    uint16_t index = 0x2000;
    ASSERT_EQ(cmd_reg_write(global_sbcfd_io, kNode, 0xD8000, reinterpret_cast<unsigned char*>(&index), 2), 0);
    ASSERT_EQ(read_tx_log_buffer(kNode, ring.data()), 0);
    EXPECT_EQ(ring, std::vector<unsigned char>(0x2000, 0));
}

TEST_F(NodeController, ConsoleRingSavedAsLinkedLog)
{
    sbc::nodeConsole(vc_->model(), kNode, "console line\n");
    CMDRegAccess access(kNode);
    splog_linkup_info link{};
    for (unsigned long long mask : {0x0040000000000000ull, 0x0080000000000000ull, 0x0000800000000000ull})
        EXPECT_EQ(access.readTxLogBuffer(&link, mask), 0) << std::hex << mask;
    for (unsigned long long mask : {0ull, 0x00C0000000000000ull, 1ull})
        EXPECT_EQ(access.readTxLogBuffer(&link, mask), 12) << std::hex << mask;

    // A ring that cannot be read: 12 and the controller's failure registered.
    const int before = selCount(17);
    failRegister(kNode, 0xD8000, false);
    EXPECT_EQ(access.readTxLogBuffer(&link, 0x0040000000000000ull), 12);
    EXPECT_TRUE(idle());
    EXPECT_EQ(selCount(17) - before, 1);
}

TEST_F(NodeController, InterruptFactorRecordClearedByTheResetNotice)
{
    setIntrFactor(3, 0x02); // bit 0 not set: nothing
    EXPECT_EQ(std::vector<uint8_t>(intFactors[3], intFactors[3] + 32), std::vector<uint8_t>(32, 0));
    memset(intFactors[3], 0xEE, 32);
    setIntrFactor(3, 0x01);
    std::vector<uint8_t> want(32, 0xEE);
    memset(want.data(), 0, 4);
    want[4] = 0x81;
    want[5] = 4;
    want[6] = 0;
    memset(want.data() + 8, 0, 4);
    EXPECT_EQ(std::vector<uint8_t>(intFactors[3], intFactors[3] + 32), want);
    setIntrFactor(16, 0x01); // no such node: nothing written past the table

    setState(0, 4, 0);
    ASSERT_EQ(ResetNoticePU(4, 0), 0);
    EXPECT_EQ(std::vector<uint8_t>(intFactors[3], intFactors[3] + 32), std::vector<uint8_t>(32, 0));
}

// Another holder of the node's command lock past the lock's wait: the
// release answers 16 and writes nothing, the interrupt notices -1 and raise
// nothing; each leaves core-dump message 3.
TEST_F(NodeController, CommandLockNotObtained)
{
    setenv("SP_TIME_SCALE", "1000", 1); // the 10 s lock wait in 10 ms
    sp::platform::clock::reloadScale();
    setState(0, kInst, 0);
    putRam(kNode, 0x14400, std::vector<uint8_t>(16, 0xEE));
    std::promise<void> held, done;
    std::thread holder([&] {
        pthread_mutex_lock(&cmd_mutex_lock[kNode]);
        held.set_value();
        done.get_future().wait();
        pthread_mutex_unlock(&cmd_mutex_lock[kNode]);
    });
    held.get_future().wait();
    struct Case {
        const char* what;
        std::function<int()> call;
        int rc;
    };
    const Case cases[] = {
        {"release", [] { return ResetReleasePU(kInst, 0x80000000u); }, 16},
        {"panic", [] { return PanicInterruptNoticePU(kInst); }, -1},
        {"power-off", [] { return ShutdownInterruptNoticePU(kInst); }, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.call(), c.rc) << c.what;
        const auto t = texts(kNode + 48);
        ASSERT_FALSE(t.empty()) << c.what;
        EXPECT_EQ(t.back(), "Drive lock access error.") << c.what;
    }
    done.set_value();
    holder.join();
    unsetenv("SP_TIME_SCALE");
    sp::platform::clock::reloadScale();
    EXPECT_EQ(ram(kNode, 0x14400, 16), std::vector<uint8_t>(16, 0xEE));
    const sbc::NodeRequests r = sbc::takeNodeRequests(vc_->model(), kNode);
    EXPECT_FALSE(r.panic || r.poff);
    unsigned ms = 0, kind = 0;
    CheckTimer(kInst, &ms, &kind);
    EXPECT_EQ(kind, 0u);
}

TEST_F(NodeController, ActionsAfterAWatch)
{
    g_BMCInfo[kInst].PowerState = 1;
    ExecActionManager().execute(kNode, 2, 2); // no such action: no chassis call
    EXPECT_EQ(g_BMCInfo[kInst].PowerState, 1);
    ExecActionManager().execute(kNode, 1, 2);
    EXPECT_EQ(g_BMCInfo[kInst].PowerState, 0);
}

} // namespace
} // namespace oem_test
