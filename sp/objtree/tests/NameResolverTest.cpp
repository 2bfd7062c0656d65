// The name resolver's dictionaries, save format and dump.
#include "objtree/NameResolver.h"
#include "testsupport/TempRoot.h"

#include "StorageTestSupport.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace sp::sysobj;
using sp::sysobj::testing::traced;
using sp::sysobj::testing::traceMark;

namespace {

// Exercises the two-way maps between names and integers that the resolver keeps in numbered
// dictionaries, and the text form that carries them through streams and files. Trace checks take a
// mark first, so that records left by earlier steps don't count.
class NameResolverTest : public sp::test::RootedTest {};

TEST_F(NameResolverTest, BuiltInNamesAndAddedTypes)
{
    NameResolver r;
    EXPECT_EQ(r.getComponentType("NullComponent"), 0);
    EXPECT_EQ(r.getComponentType("Exclusive"), 1);
    EXPECT_EQ(r.getActionId("NoOperation"), 0);
    const size_t mark = traceMark();
    // An unknown property key yields -1 and one trace record, whereas an unknown component type is
    // added under a new number.
    EXPECT_EQ(r.getPropertyKey("PROP_X"), -1);
    EXPECT_EQ(traced(0x10300, mark).size(), 1u);
    EXPECT_EQ(r.getComponentType("A"), 2);
    EXPECT_EQ(r.getComponentType("B"), 3);
    r.setComponentType("C", 300);
    // Numbering goes on from the explicit 300, not from B's 3, so D becomes 301.
    EXPECT_EQ(r.getComponentType("D"), 301);
    EXPECT_EQ(r.getComponentName(301), "D");
    EXPECT_EQ(r.getComponentName(999), "");
}

TEST_F(NameResolverTest, FirstValueOfANameStays)
{
    NameResolver r;
    r.setPropertyKey("K", 5);
    const size_t mark = traceMark();
    r.setPropertyKey("K", 6);
    EXPECT_EQ(r.getPropertyKey("K"), 5);
    const auto t = traced(0x10303, mark);
    ASSERT_EQ(t.size(), 1u);
    EXPECT_NE(t[0].text().find("K:5 (not 6)"), std::string::npos) << t[0].text();
}

TEST_F(NameResolverTest, NewestNameOfSharedValue)
{
    NameResolver r;
    r.setPropertyKey("zeta", 7);
    r.setPropertyKey("alpha", 7);
    EXPECT_EQ(r.getPropertyName(7), "alpha");
    EXPECT_EQ(r.getName(9, 1), "");
    EXPECT_EQ(r.getValue(9, "x"), -1);
    std::ostringstream before;
    r.write(before);
    EXPECT_EQ(before.str().substr(0, 2), "3\n");  // dictionary 9 not created
    r.setDictionaryEntry(9, "nine", 9);
    std::ostringstream after;
    r.write(after);
    EXPECT_EQ(after.str().substr(0, 2), "4\n");
    // The section holds the dictionary number 9, the entry count 1, then the name and its value 9.
    EXPECT_NE(after.str().find("9\n1\nnine\n9\n"), std::string::npos);
}

TEST_F(NameResolverTest, SaveFormatRoundTrip)
{
    NameResolver r;
    r.setComponentType("SYSTEM", 257);
    r.setActionId("INIT", 7);
    r.setPropertyKey("PROP_SETUP_INFO", 258);
    // ALIAS shares 258 with the name before it, so the round trip must also keep which of the two
    // is newer.
    r.setPropertyKey("ALIAS", 258);
    std::stringstream s;
    r.write(s);
    NameResolver back;
    back.read(s);
    std::ostringstream a, b;
    r.write(a);
    back.write(b);
    EXPECT_EQ(a.str(), b.str());
    EXPECT_EQ(back.getPropertyName(258), "ALIAS");
    EXPECT_EQ(back.toString(), r.toString());
    EXPECT_EQ(r.toString().substr(0, 38), "Component\nNullComponent:0\nExclusive:1\n");
}

TEST_F(NameResolverTest, SaveAndLoadFiles)
{
    NameResolver r;
    // An empty file name is no error and gives 0; a file that can't be opened gives -1.
    EXPECT_EQ(r.save(""), 0);
    EXPECT_EQ(r.load(""), 0);
    EXPECT_EQ(r.load(root_.path("/nope/names.txt")), -1);
    r.setComponentType("NODE", 301);
    const long n = r.save(root_.path("/names.txt"));
    EXPECT_GT(n, 0);
    NameResolver back;
    EXPECT_GT(back.load(root_.path("/names.txt")), 0);
    EXPECT_EQ(back.getComponentType("NODE"), 301);
}

} // namespace
