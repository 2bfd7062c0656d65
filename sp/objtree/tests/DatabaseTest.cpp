// Text-keyed databases and versioned configuration records.
#include "objtree/Configuration.h"
#include "objtree/Database.h"
#include "objtree/SysobjException.h"
#include "testsupport/TempRoot.h"

#include "StorageTestSupport.h"

#include <gtest/gtest.h>

#include <istream>
#include <ostream>
#include <string>

using namespace sp::sysobj;
using sp::sysobj::testing::MapDatabase;
using sp::sysobj::testing::traced;
using sp::sysobj::testing::traceMark;

namespace {

class DatabaseTest : public sp::test::RootedTest {};

TEST_F(DatabaseTest, KeyTexts)
{
    EXPECT_EQ(Database::toKey(8, 258), "sysobj8.258");
    EXPECT_EQ(Database::toKey(4, 0), "sysobj4");
}

TEST_F(DatabaseTest, WritePastEndPadsWithZeros)
{
    MapDatabase db;
    const size_t mark = traceMark();
    EXPECT_EQ(db.writeMethod(4, 7, 10, "abcd", 4), 4);
    EXPECT_EQ(db.values.at("sysobj4.7"), std::string(10, '\0') + "abcd");
    const auto recs = traced(0x30104, mark);
    ASSERT_EQ(recs.size(), 1u);
    const auto w = recs[0].words();
    ASSERT_GE(w.size(), 6u);
    EXPECT_EQ(w[4], 0u);
    EXPECT_EQ(w[5], 14u);
}

TEST_F(DatabaseTest, EqualBytesAreNotStoredAgain)
{
    MapDatabase db;
    db.writeMethod(4, 0, 0, "abcdef", 6);
    EXPECT_EQ(db.sets, 1);
    EXPECT_EQ(db.writeMethod(4, 0, 2, "cd", 2), 2);
    EXPECT_EQ(db.sets, 1);
    EXPECT_EQ(db.writeMethod(4, 0, 4, "efg", 3), 3);  // grows
    EXPECT_EQ(db.values.at("sysobj4"), "abcdefg");
    EXPECT_EQ(db.sets, 2);
}

TEST_F(DatabaseTest, ReadRanges)
{
    MapDatabase db;
    db.values["sysobj4"] = std::string(16, 'r');
    char buf[100];
    EXPECT_EQ(db.readMethod(4, 0, 0, buf, 100), 16);
    EXPECT_EQ(db.readMethod(4, 0, 16, buf, 100), 0);
    const size_t mark = traceMark();
    EXPECT_EQ(db.readMethod(4, 0, 17, buf, 100), 0);
    EXPECT_EQ(traced(0x30101, mark).size(), 1u);
    EXPECT_THROW(db.readMethod(4, 0, -1, buf, 100), SysobjException);
    EXPECT_THROW(db.writeMethod(4, 0, -1, buf, 1), SysobjException);
    EXPECT_EQ(db.readMethod(5, 0, 0, buf, 100), 0);
}

// A configuration holding one text.
class TextConfig : public Configuration {
public:
    std::string text;
    int reads = 0;
    std::istream& read(std::istream& in) override
    {
        ++reads;
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return in;
    }
    std::ostream& write(std::ostream& out) override { return out << text; }
};

struct CountingListener : EventListener {
    int events = 0;
    void update(void*, int event) override
    {
        if (event == 0)
            ++events;
    }
};

std::string frame(int revision, const std::string& payload)
{
    std::string r(8, '\0');
    const uint32_t rv = static_cast<uint32_t>(revision), n = static_cast<uint32_t>(payload.size());
    for (int i = 0; i < 4; ++i) {
        r[i] = static_cast<char>(rv >> (24 - 8 * i));
        r[4 + i] = static_cast<char>(n >> (24 - 8 * i));
    }
    return r + payload;
}

TEST_F(DatabaseTest, ConfigurationLoadsOnlyChangedRevisions)
{
    MapDatabase db;
    TextConfig c;
    CountingListener l;
    c.assign(&db, 4);
    c.addListener(&l);
    EXPECT_EQ(c.load(), 0u);  // nothing stored
    db.values["sysobj4"] = frame(7, "");
    EXPECT_EQ(c.load(), 8u);
    EXPECT_EQ(c.getRevision(), 7);
    EXPECT_EQ(l.events, 1);
    EXPECT_EQ(c.load(), 0u);
    EXPECT_EQ(l.events, 1);
    EXPECT_EQ(db.locks, db.unlocks);
}

TEST_F(DatabaseTest, ConfigurationReadsLongRecordAgainOnlyFirstTime)
{
    MapDatabase db;
    TextConfig c;
    c.assign(&db, 4);
    db.values["sysobj4"] = frame(1, std::string(100, 'p'));
    struct CountingDb : MapDatabase {
    };
    EXPECT_EQ(c.load(), 108u);
    EXPECT_EQ(c.text, std::string(100, 'p'));
    EXPECT_GE(c.getBufferSize(), 108u);
    db.values["sysobj4"] = frame(2, std::string(90, 'q'));
    EXPECT_EQ(c.load(), 98u);
    EXPECT_EQ(c.text, std::string(90, 'q'));
}

TEST_F(DatabaseTest, ConfigurationSaveFramesAndWrapsRevision)
{
    MapDatabase db;
    TextConfig c, other;
    c.assign(&db, 4);
    other.assign(&db, 4);
    EXPECT_EQ(c.save(), 0u);  // not modified: nothing written
    EXPECT_TRUE(db.values.empty());
    c.text = "hello";
    c.setModified(true);
    EXPECT_EQ(c.save(), 13u);
    EXPECT_EQ(db.values.at("sysobj4"), frame(0, "hello"));
    EXPECT_FALSE(c.isModified());
    EXPECT_EQ(c.load(), 0u);  // own revision
    EXPECT_EQ(other.load(), 13u);
    EXPECT_EQ(other.text, "hello");
    // The revision wraps to 0, never negative.
    db.values["sysobj4"] = frame(2147483647, "x");
    c.load();
    c.setModified(true);
    c.save();
    EXPECT_EQ(c.getRevision(), 0);
}

TEST_F(DatabaseTest, DamagedFrameLengthIsRefused)
{
    MapDatabase db;
    TextConfig c;
    c.assign(&db, 4);
    std::string bad = frame(3, "abc");
    bad[4] = '\x7f';  // length 0x7f000003
    db.values["sysobj4"] = bad;
    EXPECT_EQ(c.load(), 0u);
    EXPECT_EQ(c.reads, 0);
}

} // namespace
