// The tree's trace records: region 13, module 37, the caller's process and
// thread first.

#include <gtest/gtest.h>

#include <unistd.h>

#include "objtree/Logger.h"
#include "objtree/TreeTrace.h"
#include "sptrace/sptrace.h"
#include "testsupport/TempRoot.h"

namespace sp::sysobj {
namespace {

// The cases write through the logger and read the result back, either as trace records from the
// trace file under the test's own root or as lines from captured standard output. Level words,
// ids, payloads and the text layout are therefore checked as a reader of the output sees them.
class LoggerTest : public sp::test::RootedTest {};

TEST_F(LoggerTest, Logger_RecordsCarryTheTreeRegionAndModule)
{
    sp_trace_end();  // the trace file of this test's root
    trace::error(0x40301, 5, 0);
    trace::debugText(0x10200, "/sp/etc/x.csv");
    trace::info8(0x2011a, 3, 11, 12);
    const auto records = sp::trace::readAllRecords();
    ASSERT_EQ(records.size(), 3u);
    const auto& e = records[0];
    EXPECT_EQ(e.region, 13);
    EXPECT_EQ(e.module, 37);
    EXPECT_EQ(e.level, 0x8002u);
    EXPECT_EQ(e.id, 0x40301u);
    EXPECT_EQ(e.words(), (std::vector<uint32_t>{uint32_t(getpid()), uint32_t(gettid()), 5, 0}));
    EXPECT_EQ(records[1].level, 0x0801u);
    EXPECT_EQ(records[1].text(), "/sp/etc/x.csv");
    EXPECT_EQ(records[2].payload.size(), 32u);
    EXPECT_EQ(records[2].level, 0x8001u);
    sp_trace_end();
}

TEST_F(LoggerTest, Logger_TextLinesNameTheirLevel)
{
    testing::internal::CaptureStdout();
    Logger::getLogger().warn("slow");
    Logger::getLogger().info(std::string("ready"));
    // Level names are padded to five characters inside the brackets, so "warn" and "info" carry a
    // trailing blank and the messages line up.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[warn ] slow\n[info ] ready\n");
}

} // namespace
} // namespace sp::sysobj
