// The generation data file reader: accepted forms and malformed files.

#include <gtest/gtest.h>

#include "dataload/GenDataFile.h"
#include "dataload/GenDataLoader.h"
#include "dataload/GenDataStore.h"
#include "dataload/tests/GenDataTestSupport.h"
#include "testsupport/TempRoot.h"

namespace sp::dataload {
namespace {

using sp::dataload::test::loaderRecords;

TEST(GenDataFile, ReadsKeysValuesCommentsAndBlanks)
{
    auto f = GenDataFile::parse("# head comment\n"
                                "gen.num = 2\n"
                                "   gen.version=0x0102   \n"
                                "\n"
                                "cpu.0.genid = 10 # trailing comment\n"
                                "cpu.0.opsr.0 = 0XFFFFFFFFFFFFFFFF\n"
                                "cpu.0.empty =\n"
                                "cpu.1.genid\t=\tabc\r\n",
                                "cpu.gendata");
    uint64_t v = 0;
    ASSERT_TRUE(f->getNumber("gen.num", v));
    EXPECT_EQ(v, 2u);
    ASSERT_TRUE(f->getNumber("gen.version", v));
    EXPECT_EQ(v, 0x102u);
    ASSERT_TRUE(f->getNumber("cpu.0.genid", v));
    EXPECT_EQ(v, 0x10u);  // every value but gen.num is hexadecimal
    ASSERT_TRUE(f->getNumber("cpu.0.opsr.0", v));
    EXPECT_EQ(v, 0xFFFFFFFFFFFFFFFFull);
    ASSERT_TRUE(f->getNumber("cpu.1.genid", v));
    EXPECT_EQ(v, 0xabcu);
    EXPECT_FALSE(f->exist("cpu.0.empty"));  // an empty value counts as missing
    EXPECT_FALSE(f->getNumber("cpu.0.empty", v));
    EXPECT_FALSE(f->exist("cpu.0.none"));
    EXPECT_EQ(f->size(), 5u);
    EXPECT_EQ(f->getProperty("gen.version"), "0x0102");
}

TEST(GenDataFile, NegativeAndZeroCountsParseAndAreRefusedByTheLoader)
{
    for (const char* n : {"0", "-3"}) {
        auto f = GenDataFile::parse(std::string("gen.num = ") + n + "\n", "x.gendata");
        try {
            GenDataLoader::getGenNum(*f);
            FAIL() << n;
        } catch (const SPException& e) {
            EXPECT_EQ(e.getErrCode(), kErrGenNum);
            EXPECT_STREQ(e.what(), "SPException");
        }
    }
    auto big = GenDataFile::parse("gen.num = 100000\n", "x.gendata");
    EXPECT_THROW(GenDataLoader::getGenNum(*big), SPException);
    auto ok = GenDataFile::parse("gen.num = 256\n", "x.gendata");
    EXPECT_EQ(GenDataLoader::getGenNum(*ok), 256);
}

struct Malformed {
    const char* what;
    std::string text;
    const char* expect;  // part of the error text
};

TEST(GenDataFile, MalformedFilesAreRefusedWithTheLineAndProblem)
{
    std::string longLine = "cpu.0.opsr.0 = 0x1" + std::string(2000, ' ') + "\n";
    std::string longKey = std::string(200, 'k') + " = 1\n";
    const Malformed cases[] = {
        {"no '='", "gen.num = 1\ncpu.0.genid 10\n", "line 2: no '='"},
        {"bad hexadecimal", "gen.num = 1\ncpu.0.genid = zz\n", "line 2: value of key cpu.0.genid is not a hexadecimal"},
        {"hex prefix alone", "cpu.0.genid = 0x\n", "not a hexadecimal"},
        {"text after the number", "cpu.0.genid = 1f more\n", "not a hexadecimal"},
        {"more than 64 bits", "cpu.0.genid = 0x10000000000000000\n", "at most 16 digits"},
        {"bad decimal count", "gen.num = 2x\n", "gen.num is not a decimal number"},
        {"hexadecimal count", "gen.num = 0x2\n", "gen.num is not a decimal number"},
        {"duplicate key", "gen.num = 1\ncpu.0.genid = 1\ncpu.0.genid = 2\n", "line 3: key cpu.0.genid repeats line 2"},
        {"over-long line", "gen.num = 1\n" + longLine, "line 2: longer than 1024"},
        {"over-long key", longKey, "key longer than 127"},
        {"empty key", " = 5\n", "empty key"},
        {"blank inside key", "cpu.0 .genid = 5\n", "key with a character"},
        {"truncated file", "gen.num = 1\ncpu.0.genid = 1", "no end of line"},
        {"truncated mid-key", "gen.num = 1\ncpu.0.ge", "no end of line"},
        {"NUL byte", std::string("gen.num = 1\n\0\n", 14), "NUL byte"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            GenDataFile::parse(c.text, "cpu.gendata");
            ADD_FAILURE() << "accepted";
        } catch (const GenDataFileError& e) {
            EXPECT_EQ(e.getErrCode(), kErrFileFormat);
            EXPECT_NE(std::string(e.what()).find("cpu.gendata"), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.expect), std::string::npos) << e.what();
        }
    }
}

TEST(GenDataFile, ErrorTextsNeverShowValues)
{
    // The value is the module password of an optical module.
    for (const char* line : {"aoc.0.password = 5ecre7zz\n", "aoc.0.password = 0x5ec7e7 0x5ec7e7\n"}) {
        try {
            GenDataFile::parse(std::string("gen.num = 1\n") + line, "aoc.gendata");
            ADD_FAILURE();
        } catch (const GenDataFileError& e) {
            EXPECT_EQ(std::string(e.what()).find("5ec"), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("aoc.0.password"), std::string::npos);
        }
    }
}

TEST(GenDataFile, LimitsAreConfigurable)
{
    GenDataFileLimits small;
    small.maxKeys = 2;
    EXPECT_THROW(GenDataFile::parse("a = 1\nb = 2\nc = 3\n", "x", small), GenDataFileError);
    small.maxFileBytes = 4;
    EXPECT_THROW(GenDataFile::parse("a = 1\n", "x", small), GenDataFileError);
}

class GenDataFileOnDisk : public sp::test::RootedTest {};

TEST_F(GenDataFileOnDisk, MissingFileAndDirectoryAreOpenOrReadErrors)
{
    try {
        GenDataFile::load(root_.path("/sp/gendata/none.gendata"));
        FAIL();
    } catch (const GenDataFileError& e) {
        EXPECT_EQ(e.getErrCode(), kErrFileOpen);
    }
    root_.writeFile("/sp/gendata/dir/x", "");
    try {
        GenDataFile::load(root_.path("/sp/gendata/dir"));
        FAIL();
    } catch (const GenDataFileError& e) {
        EXPECT_EQ(e.getErrCode(), kErrFileRead);
    }
}

TEST_F(GenDataFileOnDisk, StoreTracesTheBaseNameAndReasonAndKeepsNothing)
{
    root_.writeFile("/sp/gendata/CPU/cpu.gendata", "gen.num = 1\ncpu.0.genid 3\n");
    GenDataStore store;
    EXPECT_THROW(store.getProperties("/sp/gendata/CPU/cpu.gendata"), GenDataFileError);
    EXPECT_EQ(store.size(), 0u);
    auto r256 = loaderRecords(256);
    ASSERT_EQ(r256.size(), 1u);
    EXPECT_EQ(r256[0].level, 0x8002u);
    EXPECT_EQ(r256[0].text(), "cpu.gendata");
    auto r261 = loaderRecords(261);
    ASSERT_EQ(r261.size(), 1u);
    EXPECT_NE(r261[0].text().find("line 2: no '='"), std::string::npos) << r261[0].text();

    // Mended on disk: the next request reads it again.
    root_.writeFile("/sp/gendata/CPU/cpu.gendata", "gen.num = 1\ncpu.0.genid = 3\n");
    GenDataFile* f = store.getProperties("/sp/gendata/CPU/cpu.gendata");
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->exist("cpu.0.genid"));
    EXPECT_EQ(store.size(), 1u);
}

TEST_F(GenDataFileOnDisk, StoreReadsEachPathOnceUntilCleared)
{
    root_.writeFile("/sp/gendata/RNI/rni.gendata", "gen.num = 1\nrni.0.genid = 3\n");
    GenDataStore store;
    GenDataFile* a = store.getProperties("/sp/gendata/RNI/rni.gendata");
    root_.writeFile("/sp/gendata/RNI/rni.gendata", "gen.num = 1\nrni.0.genid = 4\n");
    GenDataFile* b = store.getProperties("/sp/gendata/RNI/rni.gendata");
    EXPECT_EQ(a, b);  // a changed file is not seen again within the pass
    uint64_t v = 0;
    b->getNumber("rni.0.genid", v);
    EXPECT_EQ(v, 3u);
    store.readProperties("/sp/gendata/RNI/rni.gendata");  // an existing entry is kept
    EXPECT_EQ(store.getProperties("/sp/gendata/RNI/rni.gendata"), a);
    store.clearPropertires();
    EXPECT_EQ(store.size(), 0u);
    store.getProperties("/sp/gendata/RNI/rni.gendata")->getNumber("rni.0.genid", v);
    EXPECT_EQ(v, 4u);
}

TEST(GenDataLoaderKeys, MakeKeyFormsAndCut)
{
    EXPECT_EQ(GenDataLoader::makeKey("gen", "num"), "gen.num");
    EXPECT_EQ(GenDataLoader::makeKey("a", "b", 3), "a.b.3");
    EXPECT_EQ(GenDataLoader::makeKey("cpu", 1, "opsr"), "cpu.1.opsr");
    EXPECT_EQ(GenDataLoader::makeKey("cpu", 1, "opsr", 2), "cpu.1.opsr.2");
    EXPECT_EQ(GenDataLoader::makeKey("cmu", 0, "pciesw_rx_eq_level", 1, 15), "cmu.0.pciesw_rx_eq_level.1.15");
    EXPECT_EQ(GenDataLoader::makeKey("a", 1, "b", 2, "c"), "a.1.b.2.c");
    EXPECT_EQ(GenDataLoader::makeKey("a", "b", 1, "c"), "a.b.1.c");
    std::string longName(300, 'n');
    EXPECT_EQ(GenDataLoader::makeKey("cpu", 0, longName.c_str()).size(), 127u);
}

} // namespace
} // namespace sp::dataload
