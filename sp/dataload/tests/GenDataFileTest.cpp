// The generation data file reader: the properties rules and number conversion.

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
    // The sample mixes the layouts the reader accepts: blanks at both ends of a line, no blanks
    // around '=', a trailing comment, an upper-case 0X prefix, a tab before the value and a CR LF
    // line end.
    auto f = GenDataFile::parse("# head comment\n"
                                "gen.num = 2\n"
                                "   gen.version=0x0102   \n"
                                "\n"
                                "cpu.0.genid = 10 # trailing comment\n"
                                "cpu.0.opsr.0 = 0XFFFFFFFFFFFFFFFF\n"
                                "cpu.0.empty =\n"
                                "cpu.1.genid = \tabc\r\n",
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
    // Six keys are assigned above, but cpu.0.empty has no value and is not counted, which leaves
    // five.
    EXPECT_EQ(f->size(), 5u);
    // getProperty gives the text of the value with the surrounding blanks removed and no number
    // conversion.
    EXPECT_EQ(f->getProperty("gen.version"), "0x0102");
}

TEST(GenDataFile, NegativeAndZeroCountsParseAndAreRefusedByTheLoader)
{
    // "x" has no digits and converts to 0, and 4294967296 is 2 to the power 32, whose low 32 bits
    // are 0, so both end up like the plain 0. Parsing accepts all four texts; the refusal comes
    // from getGenNum.
    for (const char* n : {"0", "-3", "x", "4294967296"}) {
        auto f = GenDataFile::parse(std::string("gen.num = ") + n + "\n", "x.gendata");
        try {
            GenDataLoader::getGenNum(*f);
            FAIL() << n;
        } catch (const SPException& e) {
            // The error code tells the cause; the text is the bare class name and quotes nothing
            // from the file.
            EXPECT_EQ(e.getErrCode(), kErrGenNum);
            EXPECT_STREQ(e.what(), "SPException");
        }
    }
    // 256 comes back unchanged, so the bound kMaxGenEntries is at least 256.
    auto ok = GenDataFile::parse("gen.num = 256\n", "x.gendata");
    EXPECT_EQ(GenDataLoader::getGenNum(*ok), 256);
    // Conversion stops at the first character that is not a decimal digit, here after the 2.
    auto prefix = GenDataFile::parse("gen.num = 2x\n", "x.gendata");
    EXPECT_EQ(GenDataLoader::getGenNum(*prefix), 2);
    auto wide = GenDataFile::parse("gen.num = 4294967298\n", "x.gendata");  // low 32 bits: 2
    EXPECT_EQ(GenDataLoader::getGenNum(*wide), 2);
}

// The test below reads trace records back, so it runs on the fixture that supplies a root
// directory.
class GenNumBound : public sp::test::RootedTest {};

TEST_F(GenNumBound, ACountAboveTheBoundIsTracedAndBounded)
{
    auto big = GenDataFile::parse("gen.num = 100000\n", "x.gendata");
    EXPECT_EQ(GenDataLoader::getGenNum(*big), kMaxGenEntries);
    // One bounded count gives two records: the out-of-bounds record names the key, the rejection
    // record gives the reason.
    auto r = loaderRecords(trace::kValueOutOfBounds);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].level, trace::kError);
    EXPECT_EQ(r[0].text(), "gen.num");
    auto why = loaderRecords(trace::kFileRejected);
    ASSERT_EQ(why.size(), 1u);
    EXPECT_EQ(why[0].text().find("100000"), std::string::npos) << "no value from the file in a trace record";
}

// What a line of a file gives for one key: its value after conversion, or
// missing (the line was ignored, the value was empty or a later line won).
struct LineCase {
    const char* what;
    // A std::string and not a char pointer, because one row holds a NUL inside its text and
    // another is built at run time.
    std::string text;
    const char* key;
    bool present;
    // Compared when present is true; rows with a missing key carry 0 here as filler.
    uint64_t value;
};

TEST(GenDataFile, PropertiesRulesAndConversionTable)
{
    // Some rows worked out: a later empty line replaces the 1 and then counts as missing; 010 for
    // gen.num gives 10 and not octal 8; 0x2 for gen.num gives 0, as decimal conversion stops at
    // the x. In the NUL row the length 18 is passed because a plain literal would end at the NUL,
    // and the literal is split so that \0 and 5 are not read as one octal escape.
    const LineCase cases[] = {
        {"line without '=' is ignored", "gen.num = 1\ncpu.0.genid 10\ncpu.0.opsr.0 = 5\n", "cpu.0.opsr.0", true, 5},
        {"the ignored line gives nothing", "cpu.0.genid 10\n", "cpu.0.genid", false, 0},
        {"later line wins", "cpu.0.genid = 1\ncpu.0.genid = 2\n", "cpu.0.genid", true, 2},
        {"later empty line wins", "cpu.0.genid = 1\ncpu.0.genid =\n", "cpu.0.genid", false, 0},
        {"no hexadecimal digits", "cpu.0.genid = zz\n", "cpu.0.genid", true, 0},
        {"0x alone", "cpu.0.genid = 0x\n", "cpu.0.genid", true, 0},
        {"text after the number", "cpu.0.genid = 1f more\n", "cpu.0.genid", true, 0x1f},
        {"digits then letters", "cpu.0.genid = 1e x\n", "cpu.0.genid", true, 0x1e},
        {"upper-case prefix", "cpu.0.genid = 0XAb\n", "cpu.0.genid", true, 0xab},
        {"more than 64 bits saturate", "cpu.0.genid = 0x10000000000000000\n", "cpu.0.genid", true, ~0ull},
        {"minus wraps as strtoull", "cpu.0.genid = -1\n", "cpu.0.genid", true, ~0ull},
        {"comment after the value", "cpu.0.genid = 12 # x = 3\n", "cpu.0.genid", true, 0x12},
        {"comment cuts the '='", "cpu.0.genid # = 3\n", "cpu.0.genid", false, 0},
        {"last line without end of line", "gen.num = 1\ncpu.0.genid = 0x21", "cpu.0.genid", true, 0x21},
        {"cut in the middle of a key", "cpu.0.genid = 3\ncpu.0.ge", "cpu.0.genid", true, 3},
        {"NUL ends the number", std::string("cpu.0.genid = 4\0" "5\n", 18), "cpu.0.genid", true, 4},
        {"over-long line", "cpu.0.genid = 0x1" + std::string(2000, ' ') + "\n", "cpu.0.genid", true, 1},
        {"gen.num decimal", "gen.num = 010\n", "gen.num", true, 10},
        {"gen.num hexadecimal text", "gen.num = 0x2\n", "gen.num", true, 0},
        {"empty key line is harmless", " = 5\ncpu.0.genid = 6\n", "cpu.0.genid", true, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto f = GenDataFile::parse(c.text, "cpu.gendata");
        uint64_t v = 0;
        EXPECT_EQ(f->getNumber(c.key, v), c.present);
        if (c.present) {
            EXPECT_EQ(v, c.value);
        }
    }
}

TEST(GenDataFile, OnlyTheSizeLimitRefusesText)
{
    // The text is 6 bytes long against a limit of 4. The refusal shares its code with a failed
    // read, and the message names the file as given in the second argument of parse.
    GenDataFileLimits small;
    small.maxFileBytes = 4;
    try {
        GenDataFile::parse("a = 1\n", "x.gendata", small);
        FAIL();
    } catch (const GenDataFileError& e) {
        EXPECT_EQ(e.getErrCode(), kErrFileRead);
        EXPECT_NE(std::string(e.what()).find("x.gendata"), std::string::npos) << e.what();
    }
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
    // Writing x below it makes dir a directory. That gets past the open step and fails on the
    // read, so the code differs from the missing file's.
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
    // A directory where the file should be: it cannot be read.
    root_.writeFile("/sp/gendata/CPU/cpu.gendata/x", "");
    // The store takes the path as it stands inside the root, while load in the test above gets the
    // full path from root_.path.
    GenDataStore store;
    EXPECT_THROW(store.getProperties("/sp/gendata/CPU/cpu.gendata"), GenDataFileError);
    // A failed read leaves no entry behind; a remembered failure would hide the mended file from
    // the request further down.
    EXPECT_EQ(store.size(), 0u);
    // The first record holds the base name without its directories, the second the reason in
    // words.
    auto r256 = loaderRecords(256);
    ASSERT_EQ(r256.size(), 1u);
    EXPECT_EQ(r256[0].level, 0x8002u);
    EXPECT_EQ(r256[0].text(), "cpu.gendata");
    auto r261 = loaderRecords(261);
    ASSERT_EQ(r261.size(), 1u);
    EXPECT_NE(r261[0].text().find("not a regular file"), std::string::npos) << r261[0].text();

    // Mended on disk: the next request reads it again.
    sp::test::removeTree(root_.path("/sp/gendata/CPU/cpu.gendata"));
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
    // The result is not tested, but v starts at 0, so a failed lookup would show in the comparison
    // with 3.
    b->getNumber("rni.0.genid", v);
    EXPECT_EQ(v, 3u);
    store.readProperties("/sp/gendata/RNI/rni.gendata");  // an existing entry is kept
    EXPECT_EQ(store.getProperties("/sp/gendata/RNI/rni.gendata"), a);
    // Clearing empties the store, so a and b are not used past this point; the next request goes
    // to the disk and finds the 4.
    store.clearPropertires();
    EXPECT_EQ(store.size(), 0u);
    store.getProperties("/sp/gendata/RNI/rni.gendata")->getNumber("rni.0.genid", v);
    EXPECT_EQ(v, 4u);
}

TEST(GenDataLoaderKeys, MakeKeyFormsAndCut)
{
    // Each name or index becomes one dot-separated part in the order given; a two-dimensional
    // field takes two indices after its name.
    EXPECT_EQ(GenDataLoader::makeKey("gen", "num"), "gen.num");
    EXPECT_EQ(GenDataLoader::makeKey("a", "b", 3), "a.b.3");
    EXPECT_EQ(GenDataLoader::makeKey("cpu", 1, "opsr"), "cpu.1.opsr");
    EXPECT_EQ(GenDataLoader::makeKey("cpu", 1, "opsr", 2), "cpu.1.opsr.2");
    EXPECT_EQ(GenDataLoader::makeKey("cmu", 0, "pciesw_rx_eq_level", 1, 15), "cmu.0.pciesw_rx_eq_level.1.15");
    EXPECT_EQ(GenDataLoader::makeKey("a", 1, "b", 2, "c"), "a.1.b.2.c");
    EXPECT_EQ(GenDataLoader::makeKey("a", "b", 1, "c"), "a.b.1.c");
    // "cpu.0." adds 6 characters to the 300 of the name, and the key of 306 is cut to 127 without
    // an error.
    std::string longName(300, 'n');
    EXPECT_EQ(GenDataLoader::makeKey("cpu", 0, longName.c_str()).size(), 127u);
}

} // namespace
} // namespace sp::dataload
