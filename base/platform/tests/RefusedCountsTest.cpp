// The refused-notice count table: what another user, or a left-over, put
// under its name is never counted into nor read as the system's counts.
#include "platform/RefusedCounts.h"
#include "testsupport/TempRoot.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

using sp::platform::RefusedCounts;

class RefusedCountsTable : public sp::test::RootedTest {
protected:
    const std::string table_ = "/var/TestQ.refused";
    std::string real() const { return root_.path(table_); }
    // A whole table (made by this system) holding "error notice" counted 7.
    void makeTable(const std::string& at) const
    {
        sp::test::TempRoot other;
        ASSERT_TRUE(RefusedCounts::prepare(table_));
        for (int i = 0; i < 7; ++i)
            ASSERT_TRUE(RefusedCounts::count(table_, "error notice"));
        ASSERT_EQ(::rename(other.path(table_).c_str(), at.c_str()), 0) << at;
    }
    std::vector<RefusedCounts::Count> counts() const
    {
        std::vector<RefusedCounts::Count> out;
        EXPECT_TRUE(RefusedCounts::read(table_, out));
        return out;
    }
};

TEST_F(RefusedCountsTable, CountsByKindInTheOrderFirstCounted)
{
    EXPECT_TRUE(counts().empty()) << "a table not made yet reads as none";
    ASSERT_TRUE(RefusedCounts::count(table_, "parts-change notice"));
    ASSERT_TRUE(RefusedCounts::count(table_, "error notice"));
    ASSERT_TRUE(RefusedCounts::count(table_, "parts-change notice"));
    const auto got = counts();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].kind, "parts-change notice");
    EXPECT_EQ(got[0].count, 2u);
    EXPECT_EQ(got[1].kind, "error notice");
    EXPECT_EQ(got[1].count, 1u);
    struct stat st {};
    ASSERT_EQ(::lstat(real().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_size, static_cast<off_t>(RefusedCounts::kRows * 32));
}

// Under the table's name: a table another user made (counts of its own),
// a FIFO, a folder, a link to a table elsewhere. A reader refuses it and
// leaves it as it is; the first count removes it and makes the system's
// own table, counting from nothing (the link's target is left alone).
TEST_F(RefusedCountsTable, ForeignObjectUnderTheNameIsRefusedThenMadeAgain)
{
    const std::string target = root_.path("/tmp/elsewhere.refused");
    struct Plant {
        const char* kind;
        bool asRoot; // made another user's by a change of owner
        std::function<void()> make;
    } plants[] = {
        {"another user's table", true, [&] {
             makeTable(real());
             ASSERT_EQ(::chown(real().c_str(), sp::test::kOtherUser, sp::test::kOtherUser), 0);
         }},
        {"FIFO", false, [&] { ASSERT_EQ(::mkfifo(real().c_str(), 0600), 0); }},
        {"folder", false, [&] { ASSERT_EQ(::mkdir(real().c_str(), 0700), 0); }},
        {"link", false, [&] {
             makeTable(target);
             ASSERT_EQ(::symlink(target.c_str(), real().c_str()), 0);
         }},
    };
    for (const Plant& p : plants) {
        SCOPED_TRACE(p.kind);
        if (p.asRoot && ::geteuid() != 0) {
            std::printf("skipped %s: needs root to give a file to another user\n", p.kind);
            continue;
        }
        ::unlink(real().c_str());
        ::rmdir(real().c_str());
        ::unlink(target.c_str());
        p.make();
        if (HasFatalFailure())
            return;
        struct stat planted {};
        ASSERT_EQ(::lstat(real().c_str(), &planted), 0);

        std::vector<RefusedCounts::Count> out;
        EXPECT_FALSE(RefusedCounts::read(table_, out));
        EXPECT_TRUE(out.empty());
        struct stat st {};
        ASSERT_EQ(::lstat(real().c_str(), &st), 0);
        EXPECT_EQ(st.st_ino, planted.st_ino) << "a reader leaves it as it is";

        ASSERT_TRUE(RefusedCounts::count(table_, "parts-change notice"));
        ASSERT_EQ(::lstat(real().c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_uid, ::geteuid());
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        const auto got = counts();
        ASSERT_EQ(got.size(), 1u) << "nothing of the planted table";
        EXPECT_EQ(got[0].kind, "parts-change notice");
        EXPECT_EQ(got[0].count, 1u);
        if (std::string(p.kind) == "link") {
            struct stat t {};
            ASSERT_EQ(::stat(target.c_str(), &t), 0) << "the link's target is left alone";
            EXPECT_EQ(t.st_size, static_cast<off_t>(RefusedCounts::kRows * 32));
            std::vector<RefusedCounts::Count> kept;
            ASSERT_EQ(::rename(target.c_str(), real().c_str()), 0);
            ASSERT_TRUE(RefusedCounts::read(table_, kept));
            ASSERT_EQ(kept.size(), 1u);
            EXPECT_EQ(kept[0].kind, "error notice");
            EXPECT_EQ(kept[0].count, 7u) << "nothing counted into the target";
        }
    }
}

} // namespace
