// Association tables: link rules, payload, bounded reachability.
#include "objtree/Association.h"
#include "testsupport/TempRoot.h"

#include "StorageTestSupport.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace sp::sysobj;
using sp::sysobj::testing::MapDatabase;
using sp::sysobj::testing::traced;
using sp::sysobj::testing::traceMark;

namespace {

class AssociationTest : public sp::test::RootedTest {};

// Encodes the numbers with the writer the payload code itself is given here, so an expected
// payload is spelled as a plain list of ints.
std::string be(std::initializer_list<int> values)
{
    std::ostringstream out;
    for (int v : values)
        Configuration::writeValue(out, v);
    return out.str();
}

TEST_F(AssociationTest, LinkRules)
{
    Association a;
    // The second argument is the table's key; it comes back as a word of the trace record checked
    // below.
    a.assign(nullptr, 1);
    struct Case {
        int src, dst;
        uint32_t trace;
    } refused[] = {{3, 3, 0x20304}, {-1, 4, 0x20304}, {4, -2, 0x20304}};
    // A self link and a negative number at either end are each refused with one record, and the
    // mark is taken anew per case so that earlier records do not count.
    for (const auto& c : refused) {
        const size_t mark = traceMark();
        a.add(c.src, c.dst);
        EXPECT_EQ(traced(c.trace, mark).size(), 1u) << c.src << "->" << c.dst;
    }
    // A refused link must leave the table unmodified.
    EXPECT_FALSE(a.isModified());
    a.add(1, 2);
    a.add(2, 3);
    EXPECT_TRUE(a.isModified());
    size_t mark = traceMark();
    a.add(3, 1);  // would close a cycle
    EXPECT_EQ(traced(0x20305, mark).size(), 1u);
    mark = traceMark();
    a.add(1, 3);  // already reachable
    const auto r = traced(0x20306, mark);
    ASSERT_EQ(r.size(), 1u);
    // Eight words is the long record form: pid and tid come first, so index 2 holds the caller's
    // first value.
    EXPECT_EQ(r[0].words().size(), 8u);
    EXPECT_EQ(r[0].words()[2], 1u);  // the table's key
    EXPECT_TRUE(a.isDepend(1, 3));
    EXPECT_FALSE(a.isDepend(3, 1));
    std::vector<int> out;
    a.get(1, out);
    // Only direct destinations are listed. 3 is reachable through 2 but absent, which also shows
    // that the refused link 1->3 was not stored.
    EXPECT_EQ(out, (std::vector<int>{2}));
}

TEST_F(AssociationTest, SourcesAndRemoval)
{
    Association a;
    a.add(5, 9);
    a.add(4, 9);
    a.add(5, 8);
    // With several sources the one added first wins, not the lowest number: 5 was linked to 9
    // before 4 was.
    EXPECT_EQ(a.getSrc(9), 5);
    EXPECT_EQ(a.getSrc(7), -1);
    std::vector<int> srcs;
    a.getSrcs(9, srcs);
    EXPECT_EQ(srcs, (std::vector<int>{5, 4}));
    std::set<int> all;
    a.getAll(all);
    EXPECT_EQ(all, (std::set<int>{4, 5, 8, 9}));
    // The adds above set the flag, so it is cleared to see what each removal does to it.
    a.setModified(false);
    a.remove(7, 1);  // no entry: nothing
    EXPECT_FALSE(a.isModified());
    a.remove(5, 9);
    EXPECT_TRUE(a.isModified());
    EXPECT_EQ(a.getSrc(9), 4);
    a.removeAll(4);
    EXPECT_EQ(a.getSrc(9), -1);
    a.clear();
    all.clear();
    a.getAll(all);
    EXPECT_TRUE(all.empty());
}

TEST_F(AssociationTest, PayloadRoundTripAndEmptyLists)
{
    Association a;
    a.add(1, 2);
    a.add(1, 4);
    a.add(3, 5);
    a.remove(3, 5);
    std::ostringstream out;
    a.write(out);
    // The payload is the number of sources, then for each its id, its destination count and its
    // destinations. Here that is two sources: 1 with {2, 4}, and 3 with none, since removing its
    // last link still leaves it in the written form.
    EXPECT_EQ(out.str(), be({2, 1, 2, 2, 4, 3, 0}));
    Association b;
    std::istringstream in(out.str());
    b.read(in);
    std::vector<int> d;
    b.get(1, d);
    EXPECT_EQ(d, (std::vector<int>{2, 4}));
    std::set<int> all;
    b.getAll(all);
    EXPECT_EQ(all.count(3), 0u);  // a source with no destinations gets no entry
}

TEST_F(AssociationTest, TruncatedPayloadKeepsWhatWasWhole)
{
    Association a;
    // The count promises two sources, but the data ends two bytes into the second. The explicit
    // length is needed because a string built from the bare literal would stop at its first NUL
    // and add nothing.
    const std::string p = be({2, 1, 1, 7}) + std::string("\0\0", 2);
    std::istringstream in(p);
    a.read(in);
    EXPECT_EQ(a.getSrc(7), 1);
    std::set<int> all;
    a.getAll(all);
    EXPECT_EQ(all, (std::set<int>{1, 7}));
}

TEST_F(AssociationTest, StoredAndReloadedThroughResource)
{
    MapDatabase db;
    Association a, b;
    a.assign(&db, 2);
    b.assign(&db, 2);
    a.add(0, 1);
    EXPECT_GT(a.save(), 0u);
    EXPECT_GT(b.load(), 0u);
    EXPECT_EQ(b.getSrc(1), 0);
    // Taken after the first save and load, so the single record expected below belongs to the
    // second round.
    const size_t mark = traceMark();
    a.add(1, 2);
    a.save();
    b.load();
    EXPECT_EQ(traced(0x20307, mark).size(), 1u);
    EXPECT_EQ(b.getSrc(2), 1);
}

TEST_F(AssociationTest, ReachabilityOnWideSharedGraphIsBounded)
{
    // Layers of 30 nodes, every node linked to every node of the next layer:
    // 30^10 paths, 300 nodes. An unbounded walk would not end in time.
    Association a;
    std::istringstream in([] {
        std::ostringstream out;
        const int layers = 10, width = 30;
        // The last layer links to nothing and gets no entry, so the source count is 9 * 30 = 270.
        Configuration::writeValue(out, (layers - 1) * width);
        for (int l = 0; l + 1 < layers; ++l)
            for (int i = 0; i < width; ++i) {
                // Ids run layer by layer: layer 0 is 0 to 29 and layer 9 is 270 to 299, which
                // makes 299 reachable from 0 only across every layer.
                Configuration::writeValue(out, l * width + i);
                Configuration::writeValue(out, width);
                for (int j = 0; j < width; ++j)
                    Configuration::writeValue(out, (l + 1) * width + j);
            }
        return out.str();
    }());
    a.read(in);
    EXPECT_FALSE(a.isDepend(0, 5));  // same layer: not reachable, whole graph searched
    EXPECT_TRUE(a.isDepend(0, 299));
    a.add(0, 9999);
    a.add(299, 0);  // cycle refused
    EXPECT_FALSE(a.isDepend(299, 0));
}

} // namespace
