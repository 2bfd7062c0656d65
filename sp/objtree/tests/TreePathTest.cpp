// Tree paths: parsing, printing and the binary forms; malformed texts give
// an empty path and error records, never an exception.

#include <gtest/gtest.h>

#include <string.h>

#include <sstream>
#include <string>
#include <vector>

#include "objtree/Component.h"
#include "objtree/NameResolver.h"
#include "objtree/SysobjException.h"
#include "objtree/TreePath.h"
#include "testsupport/TempRoot.h"

namespace sp::sysobj {
namespace {

class TreePathTest : public sp::test::RootedTest {
protected:
    void SetUp() override
    {
        resolver_.setComponentType("SYSTEM", 257);
        resolver_.setComponentType("NODE", 270);
        resolver_.setComponentType("CPU", 271);
        old_ = Component::getNameResolver();
        Component::setNameResolver(&resolver_);
    }
    void TearDown() override
    {
        // the handles made by resolution go; the resolver is this test's
        Component::setNameResolver(nullptr);
        Component::deleteAll();
        Component::setNameResolver(old_);
    }

    NameResolver resolver_;
    NameResolver* old_ = nullptr;
};

struct ParseCase {
    const char* text;
    std::vector<std::pair<const char*, int>> levels;  // type name, number
};

TEST_F(TreePathTest, TreePath_ParsesTextForms)
{
    const ParseCase cases[] = {
        {"", {}},
        {"SYSTEM#0", {}},
        {"/SYSTEM#0/NODE#3", {{"SYSTEM", 0}, {"NODE", 3}}},
        {"/SYSTEM#0/NODE#3/CPU#0", {{"SYSTEM", 0}, {"NODE", 3}, {"CPU", 0}}},
        {"/SYSTEM#0,/SYSTEM#1", {{"SYSTEM", 0}, {"SYSTEM", 1}}},
        {"/A/B#1", {{"A/B", 1}}},
        {"/SYSTEM#2147483647", {{"SYSTEM", 2147483647}}},
        {"/SYSTEM#0/NODE#007", {{"SYSTEM", 0}, {"NODE", 7}}},
        {"junk/SYSTEM#2", {{"SYSTEM", 2}}},
        // malformed: a level without '#': the whole path is dropped
        {"/SYSTEM", {}},
        {"/SYSTEM#0/NODE", {}},
        {"/", {}},
        {"/SYSTEM#0/", {}},
        // a unit number that is not a plain decimal in range: dropped too,
        // never taken for unit 0 (or the largest unit)
        {"/SYSTEM#0/NODE#-1", {}},
        {"/SYSTEM#0/NODE#0x1", {}},
        {"/SYSTEM#0/NODE#", {}},
        {"/SYSTEM#0/NODE##0", {}},
        {"/NODE#-1", {}},
        {"/NODE#0x1", {}},
        {"/NODE#", {}},
        {"/NODE##0", {}},
        {"/SYSTEM#/NODE#x", {}},
        {"/SYSTEM#0abc/NODE#1", {}},
        {"/SYSTEM#0/NODE#1 ", {}},
        {"/SYSTEM#0,junk", {}},
        {"/SYSTEM#2147483648", {}},
        {"/SYSTEM#99999999999", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        TreePath p(c.text);
        ASSERT_EQ(p.getPathCount(), int(c.levels.size()));
        for (size_t i = 0; i < c.levels.size(); ++i) {
            EXPECT_EQ(p.getTypeAt(unsigned(i)), resolver_.getComponentType(c.levels[i].first));
            EXPECT_EQ(p.getNumberAt(unsigned(i)), c.levels[i].second);
        }
        EXPECT_EQ(p.getComponent(), nullptr);
    }
}

TEST_F(TreePathTest, TreePath_PrintsWhatItParsed)
{
    for (const char* text : {"/SYSTEM#0/NODE#3", "/SYSTEM#0/NODE#15/CPU#0", ""}) {
        TreePath p(text);
        EXPECT_EQ(p.toString(), text);
    }
    TreePath q;
    q.add(257, -1);
    EXPECT_EQ(q.toString(), "/SYSTEM#-1");
    EXPECT_EQ(q.getTypeAt(1), 0);
    EXPECT_EQ(q.getNumberAt(1), -1);
    q.clear();
    EXPECT_EQ(q.getPathCount(), 0);
    EXPECT_THROW(q.add(static_cast<Component*>(nullptr)), SysobjException);
    EXPECT_EQ(q.getPathCount(), 0);
}

TEST_F(TreePathTest, TreePath_BufferForm)
{
    TreePath p("/SYSTEM#0/NODE#3");
    unsigned char buf[64];
    EXPECT_EQ(p.write(buf, 19), 0u);
    EXPECT_EQ(p.write(buf, 20), 20u);
    TreePath q;
    EXPECT_EQ(q.read(buf, 20), 20);
    EXPECT_EQ(q.toString(), "/SYSTEM#0/NODE#3");

    // count 1, type 257, number 0
    unsigned char one[12];
    int32_t w[3] = {1, 257, 0};
    memcpy(one, w, 12);
    TreePath r;
    EXPECT_EQ(r.read(one, 12), 12);
    EXPECT_EQ(r.getTypeAt(0), 257);
    // an empty path's 4 bytes are refused
    int32_t zero = 0;
    EXPECT_EQ(r.read(&zero, 4), -1);
    EXPECT_EQ(r.getPathCount(), 1);

    struct Bad {
        const char* name;
        std::vector<int32_t> words;
    };
    const Bad bads[] = {
        {"negative count", {-1, 1, 1}},
        {"count beyond the buffer", {2, 257, 0}},
        {"huge count", {0x7fffffff, 257, 0}},
        {"negative type", {1, -5, 0}},
        {"negative number", {1, 257, -2}},
    };
    for (const auto& b : bads) {
        SCOPED_TRACE(b.name);
        TreePath t("/SYSTEM#0");
        EXPECT_EQ(t.read(b.words.data(), unsigned(b.words.size() * 4)), -1);
    }
}

TEST_F(TreePathTest, TreePath_StreamForm)
{
    TreePath p("/SYSTEM#0/NODE#7/CPU#0");
    std::stringstream ss;
    p.write(ss);
    EXPECT_EQ(ss.str().size(), 28u);
    TreePath q;
    q.read(ss);
    EXPECT_EQ(q.toString(), p.toString());

    std::stringstream shortStream(std::string("\x02\x00\x00\x00\x01\x01\x00\x00", 8));
    TreePath r("/SYSTEM#0");
    r.read(shortStream);
    EXPECT_EQ(r.getPathCount(), 0);
}

} // namespace
} // namespace sp::sysobj
