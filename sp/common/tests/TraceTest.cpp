/*
 * Checks that trace calls become binary records with the right region, level, module, id and
 * payload, and that string messages become labelled text lines. The record tests write through
 * SPTrace or a logger and then read everything back with records(), below a temporary root. The
 * text tests point a logger at a string stream, or capture standard output, and compare the exact
 * characters.
 */
#include "common/SPTrace.h"
#include "common/TraceLogger.h"

#include "testsupport/TempRoot.h"

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using sp::trace::Record;

// The three kinds of library Logger, as the libraries derive them.
class TreeLogger : public sp::util::TraceLogger {
public:
    TreeLogger() : TraceLogger(13, 37) {}
    void fatal(const std::string& m) { logging("fatal", m); }
    void warn(const std::string& m) { logging("warn ", m); }
    void trace(const std::string& m) { logging("trace", m); }
    // The logger keeps a bare pointer, so the stream must outlive its use by the logger.
    void useStream(std::ostream& s) { out = &s; }
};

class EngineLogger : public sp::util::RegionTraceLogger {
public:
    explicit EngineLogger(unsigned short module = 7) : RegionTraceLogger(102, module) {}
    void useStream(std::ostream& s) { out = &s; }
};

class SPTraceTest : public sp::test::RootedTest {
protected:
    // TearDown() runs before the fixture's members are destroyed, so tracing ends while root_
    // still exists.
    void TearDown() override { sp_trace_end(); }
    // Both rings, by time: the detailed-debug records are in the detail ring.
    std::vector<Record> records()
    {
        // Names the path when the trace file is missing, which a bare mismatch in the record count
        // would not tell.
        EXPECT_EQ(access(sp::trace::traceFilePath().c_str(), R_OK), 0) << sp::trace::traceFilePath();
        return sp::trace::readAllRecords();
    }
};

TEST_F(SPTraceTest, TreeErrorRecordCarriesPidTidWords)
{
    TreeLogger log;
    SPTraceUtil<int> who;
    EXPECT_EQ(who.pid, ::getpid());
    EXPECT_EQ(who.tid, static_cast<int>(::syscall(SYS_gettid)));
    EXPECT_EQ(log.error(0x40301, who.pid, who.tid, 5, 0), 0);
    auto rs = records();
    ASSERT_EQ(rs.size(), 1u);
    EXPECT_EQ(rs[0].region, 13);
    EXPECT_EQ(rs[0].level, 0x8002u);
    EXPECT_EQ(rs[0].module, 37);
    EXPECT_EQ(rs[0].id, 0x40301u);
    EXPECT_EQ(rs[0].words(), (std::vector<uint32_t> {static_cast<uint32_t>(who.pid),
                                                     static_cast<uint32_t>(who.tid), 5, 0}));
}

TEST_F(SPTraceTest, EveryOverloadWritesExactlyOneRecordOfItsShape)
{
    SPTrace t(50, 99);
    const unsigned char raw[3] = {1, 2, 3};
    int x = 0;
    const void* p = &x;
    // Payload words have 32 bits, so on a 64-bit platform just the lower half of a pointer is
    // recorded; pw makes the same cut.
    const uint32_t pw = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
    struct Case {
        std::function<int()> call;
        uint32_t level;
        std::vector<uint32_t> words; // expected words, or empty for other payloads
        // Payload size in bytes: four words give 16, eight give 32, the raw bytes their count of
        // 3, and "abc" gives 4 with its closing NUL.
        size_t length;
    };
    // The level identifies the call: error 0x8002, info 0x8001, debug 0x0801, debug2 0x0001. The
    // id is passed as unsigned long in each row, ahead of the payload.
    std::vector<Case> cases = {
        {[&] { return t.error(1ul, 1ul, 2ul, 3ul, 4ul); }, 0x8002, {1, 2, 3, 4}, 16},
        {[&] { return t.info(1ul, 1ul, 2ul, 3ul, 4ul, 0ul, 0ul, 0ul, 0ul); }, 0x8001, {1, 2, 3, 4, 0, 0, 0, 0}, 32},
        {[&] { return t.debug(1ul, -1, 2, 3, 4); }, 0x0801, {0xffffffffu, 2, 3, 4}, 16},
        {[&] { return t.debug2(1ul, 1, 2, 3, 4, 5, 6, 7, 8); }, 0x0001, {1, 2, 3, 4, 5, 6, 7, 8}, 32},
        {[&] { return t.error(1ul, raw, 3); }, 0x8002, {}, 3},
        {[&] { return t.info(1ul, "abc"); }, 0x8001, {}, 4},
        {[&] { return t.debug(1ul, p, 2ul, 3ul, 4ul); }, 0x0801, {pw, 2, 3, 4}, 16},
        {[&] { return t.debug2(1ul, p, p, 3ul, 4ul); }, 0x0001, {pw, pw, 3, 4}, 16},
        {[&] { return t.error(1ul, p, p, p, 4ul); }, 0x8002, {pw, pw, pw, 4}, 16},
        {[&] { return t.info(1ul, p, p, p, p); }, 0x8001, {pw, pw, pw, pw}, 16},
    };
    // All calls are made before anything is read back, so matching record i with case i also
    // checks that the order is kept.
    for (size_t i = 0; i < cases.size(); ++i) {
        ASSERT_EQ(cases[i].call(), 0) << i;
    }
    auto rs = records();
    ASSERT_EQ(rs.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(rs[i].region, 50) << i;
        EXPECT_EQ(rs[i].module, 99) << i;
        EXPECT_EQ(rs[i].level, cases[i].level) << i;
        EXPECT_EQ(rs[i].payload.size(), cases[i].length) << i;
        if (!cases[i].words.empty()) {
            EXPECT_EQ(rs[i].words(), cases[i].words) << i;
        }
    }
    // Indices 4 and 5 are the raw-byte and string rows, which have no expected words; they must
    // follow when rows are inserted above them.
    EXPECT_EQ(rs[4].payload, (std::vector<uint8_t> {1, 2, 3}));
    EXPECT_EQ(rs[5].text(), "abc");
}

TEST_F(SPTraceTest, RegionOverloadsUseBasePlusOffset)
{
    EngineLogger engine;           // region 102 + r, module 7
    EngineLogger api(130);         // the hardware access API's module
    // The leading int is a signed region offset: -1 gives 102 - 1 = 101.
    engine.debug(-1, 0x4001000ul, 0x1234ul, 0ul, 0ul, 0ul);
    api.info(3, 0x12001ul, "abc");
    api.error(24, 0x3b000ul, 1, 2, 3, 4, 5, 6, 7, 8);
    api.info(0x55ul, 9, 9, 9, 9); // a plain overload keeps the last region
    engine.setRegion(5);
    engine.debug2(0x1ul, 0, 0, 0, 0);
    auto rs = records();
    ASSERT_EQ(rs.size(), 5u);
    EXPECT_EQ(rs[0].region, 101);
    EXPECT_EQ(rs[0].level, 0x0801u);
    EXPECT_EQ(rs[0].module, 7);
    EXPECT_EQ(rs[0].id, 0x4001000u);
    EXPECT_EQ(rs[0].payload.size(), 16u);
    EXPECT_EQ(rs[1].region, 105);
    EXPECT_EQ(rs[1].level, 0x8001u);
    EXPECT_EQ(rs[1].module, 130);
    EXPECT_EQ(rs[1].payload.size(), 4u);
    EXPECT_EQ(rs[2].region, 126);
    EXPECT_EQ(rs[2].payload.size(), 32u);
    // Still 102 + 24, set by the error() call before it.
    EXPECT_EQ(rs[3].region, 126);
    EXPECT_EQ(rs[4].region, 107);
    // setRegion() took the offset 5, while getRegion() returns the sum 102 + 5.
    EXPECT_EQ(engine.getRegion(), 107);
}

TEST_F(SPTraceTest, MixedArgumentTypesGiveTheSameWords)
{
    enum Step { kStep = 7 };
    EngineLogger log;
    size_t n = 3;
    int x = 0;
    int* p = &x;
    const uint32_t pw = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
    // An unsigned long in front is the id of a plain call; an int in front, as in debug(-1, ...)
    // below, is a region offset followed by the id.
    log.error(0x10ul, n, -1, p, kStep);
    log.info(0x11ul, n, 1u, 2, p, kStep, static_cast<uint16_t>(9), 0ll, 'c');
    log.debug(-1, 0x12ul, n, -2, p, kStep);
    log.debug2(2, 0x13ul, n, 1u, 2, p, kStep, 6, 7, 8ull);
    auto rs = records();
    ASSERT_EQ(rs.size(), 4u);
    // Each argument shrinks or widens to one 32-bit word whatever its type: -1 becomes 0xffffffff
    // and kStep becomes 7.
    EXPECT_EQ(rs[0].words(), (std::vector<uint32_t> {3, 0xffffffffu, pw, 7}));
    EXPECT_EQ(rs[0].level, 0x8002u);
    EXPECT_EQ(rs[1].words(), (std::vector<uint32_t> {3, 1, 2, pw, 7, 9, 0, 'c'}));
    EXPECT_EQ(rs[2].words(), (std::vector<uint32_t> {3, 0xfffffffeu, pw, 7}));
    EXPECT_EQ(rs[2].region, 101);
    EXPECT_EQ(rs[3].words(), (std::vector<uint32_t> {3, 1, 2, pw, 7, 6, 7, 8}));
    EXPECT_EQ(rs[3].region, 104);
    EXPECT_EQ(rs[3].level, 0x0001u);
}

TEST(TraceLoggerText, TextLinesAndLabels)
{
    std::ostringstream out;
    EngineLogger engine;
    engine.useStream(out);
    engine.info(std::string("ready"));
    engine.debug2(std::string("x"));
    TreeLogger tree;
    tree.useStream(out);
    tree.warn("w");
    tree.error(std::string("e"));
    // Shorter labels are padded to five characters, while the six of debug2 are kept in full.
    EXPECT_EQ(out.str(), "[info ] ready\n[debug2] x\n[warn ] w\n[error] e\n");

    std::ostringstream colon;
    class HLog : public sp::util::TraceLogger {
    public:
        // The four labels serve error, info, debug and debug2 in this order, so debug2() prints
        // "trace" here. The last argument replaces the space behind the bracket.
        HLog() : TraceLogger(34, 156, {"error", "info ", "debug", "trace"}, ":") {}
        // Inside the class, out means the inherited stream pointer and not the local string stream
        // of the same name.
        void useStream(std::ostream& s) { out = &s; }
    } hlog;
    hlog.useStream(colon);
    hlog.info("abc");
    hlog.debug2("t");
    EXPECT_EQ(colon.str(), "[info ]:abc\n[trace]:t\n");
}

TEST(TraceLoggerText, LogPrintsAtMost510Characters)
{
    TreeLogger log;
    std::string big(600, 'y');
    testing::internal::CaptureStdout();
    log.log("%s", big.c_str());
    // An empty message prints nothing, not even its label: the expected text goes straight from
    // the long line to n=7.
    log.log("%s", "");
    log.log("n=%d", 7);
    std::string printed = testing::internal::GetCapturedStdout();
    // The limit of 510 applies to the message alone; the label and the newline come on top.
    EXPECT_EQ(printed, "[trace] " + std::string(510, 'y') + "\n[trace] n=7\n");
}

} // namespace
