#include "ras/hwerrlog/HLogTrace.h"
#include "sptrace/sptrace.h"
#include "testsupport/TempRoot.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

using sp::hardlog::HLogTrace;

// The text lines of the trace object, caught in a temporary file.
class TraceOutput {
public:
    TraceOutput() : f_(tmpfile()) { HLogTrace::getHLogTrace().setOutput(f_); }
    ~TraceOutput()
    {
        HLogTrace::getHLogTrace().setOutput(stdout);
        fclose(f_);
    }
    std::string text()
    {
        fflush(f_);
        rewind(f_);
        std::string s;
        char buf[1024];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f_)) > 0) {
            s.append(buf, n);
        }
        return s;
    }

private:
    FILE* f_;
};

using HLogTraceTest = sp::test::RootedTest;

TEST_F(HLogTraceTest, TextLinesCarryTheirLevelWord)
{
    struct Case {
        void (HLogTrace::*fn)(const std::string&);
        const char* want;
    } cases[] = {
        {&HLogTrace::error, "[error]:abc\n"},
        {&HLogTrace::info, "[info ]:abc\n"},
        {&HLogTrace::debug, "[debug]:abc\n"},
        {&HLogTrace::debug2, "[trace]:abc\n"},
    };
    for (const Case& c : cases) {
        TraceOutput out;
        (HLogTrace::getHLogTrace().*c.fn)("abc");
        EXPECT_EQ(out.text(), c.want);
    }
}

TEST_F(HLogTraceTest, LogCutsAt510CharactersAndSkipsEmptyOutput)
{
    {
        TraceOutput out;
        const std::string longText(700, 'x');
        HLogTrace::getHLogTrace().log("%s", longText.c_str());
        EXPECT_EQ(out.text(), "[trace] " + std::string(510, 'x') + "\n");
    }
    {
        TraceOutput out;
        HLogTrace::getHLogTrace().log("%s", "");
        EXPECT_EQ(out.text(), "");
    }
    {
        TraceOutput out;
        HLogTrace::getHLogTrace().log("unit %d group %d", 3, 1);
        EXPECT_EQ(out.text(), "[trace] unit 3 group 1\n");
    }
}

TEST_F(HLogTraceTest, NumericRecordsCarryHandleAndRegion)
{
    HLogTrace::getHLogTrace().error(0x20010001, 1, 2, 3, 4);
    HLogTrace::getHLogTrace().debug2(0x20040004, "/SYSTEM#0/NODE#3");
    bool sawWords = false, sawText = false;
    for (const auto& r : sp::trace::readAllRecords()) {
        if (r.id == 0x20010001) {
            sawWords = true;
            EXPECT_EQ(r.region, HLogTrace::kHandle);
            EXPECT_EQ(r.module, HLogTrace::kRegion);
            EXPECT_EQ(r.level, SP_TRACE_LEVEL_ERROR);
            EXPECT_EQ(r.words(), (std::vector<uint32_t>{1, 2, 3, 4}));
        }
        if (r.id == 0x20040004) {
            sawText = true;
            EXPECT_EQ(r.level, SP_TRACE_LEVEL_DEBUG2);
            EXPECT_EQ(r.text(), "/SYSTEM#0/NODE#3");
        }
    }
    EXPECT_TRUE(sawWords);
    EXPECT_TRUE(sawText);
}

} // namespace
