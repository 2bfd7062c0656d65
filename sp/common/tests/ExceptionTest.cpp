#include "common/File.h"
#include "common/SPException.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SPExceptionTest, CodeAloneHasTheDefaultText)
{
    SPException e(0x250000);
    EXPECT_EQ(e.getErrCode(), 0x250000u);
    EXPECT_STREQ(e.what(), "SPException");
    SPException copy(e);
    EXPECT_EQ(copy.getErrCode(), 0x250000u);
    EXPECT_STREQ(copy.what(), "SPException");
}

TEST(SPExceptionTest, FaultPointReplacesDefaultTextOrGoesInFront)
{
    struct Case {
        const char* text; // null: code alone
        const char* expected;
    } cases[] = {
        {nullptr, "FAULT at a.cpp(12): f()"},
        {"bad key", "FAULT at a.cpp(12): f() bad key"},
        {"", "FAULT at a.cpp(12): f() "},
    };
    for (const auto& c : cases) {
        SPException e = c.text ? SPException(5, std::string(c.text)) : SPException(5);
        e.setFaultPoint("a.cpp", "f", 12);
        EXPECT_STREQ(e.what(), c.expected);
        EXPECT_EQ(e.getErrCode(), 5u);
    }
}

TEST(SPExceptionTest, LongFaultPointIsCutTo511Characters)
{
    std::string file(600, 'x');
    SPException e(1);
    e.setFaultPoint(file.c_str(), "f", 1);
    EXPECT_EQ(std::string(e.what()).size(), 511u);
    SPException n(1);
    n.setFaultPoint(nullptr, nullptr, 0); // never crashes on null names
    EXPECT_STREQ(n.what(), "FAULT at (null)(0): (null)()");
}

TEST(SPExceptionTest, ModuleAndDetailForm)
{
    SPException e(0x1e, 2u);
    EXPECT_EQ(e.getErrCode(), 0x1e0002u);
    EXPECT_EQ(e.getModuleId(), 0x1eu);
    EXPECT_EQ(e.getErrDetail(), 2u);
    SPException neg(7, 0xffffu);
    EXPECT_EQ(neg.getErrDetailSigned(), -1);
}

TEST(SPExceptionTest, CaughtAsStdException)
{
    try {
        throw SPException(0x70001, "cancel");
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "cancel");
    }
    try {
        throw sp::util::FileException("rename failed");
    } catch (const SPException&) {
        FAIL() << "FileException is not an SPException";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "rename failed");
    }
}

} // namespace
