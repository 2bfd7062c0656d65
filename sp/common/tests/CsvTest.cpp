#include "common/CommaSeparatedValues.h"

#include "testsupport/TempRoot.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using sp::util::config::CommaSeparatedValues;
using Rows = std::vector<std::vector<std::string>>;

Rows rowsOf(const CommaSeparatedValues& t)
{
    Rows r;
    for (int i = 0; i < t.rowCount(); ++i) {
        r.emplace_back(t[i]->begin(), t[i]->end());
        EXPECT_EQ(t.columnCount(i), static_cast<int>(t[i]->size()));
    }
    return r;
}

Rows parse(const std::string& text)
{
    CommaSeparatedValues t;
    std::istringstream in(text);
    t.load(in);
    EXPECT_EQ(t.size(), t.rowCount());
    return rowsOf(t);
}

TEST(CommaSeparatedValuesTest, CellAndRowRules)
{
    struct Case {
        std::string input;
        Rows expected;
    } cases[] = {
        {"a,,b", {{"a", "", "b"}}},
        {"a,b,", {{"a", "b"}}},
        {"a,b,,", {{"a", "b", ""}}},
        {" a , b", {{" a ", " b"}}},
        {"a,b\nc\n", {{"a", "b"}, {"c"}, {}}},
        {"a,b\nc", {{"a", "b"}, {"c"}}},
        {"#x,y\n\n1,2", {{}, {"1", "2"}}},
        {"a,b\r\n", {{"a", "b"}, {}}},
        {"\r", {{}}},
        {"a\rb,c", {{"a", "c"}}},          // the cell ends at CR
        {"x,#y\n #z", {{"x", "#y"}, {" #z"}}}, // '#' counts only as the first character
        {"\"a,b\"", {{"\"a", "b\""}}},     // no quoting
        {"", {{}}},                       // one read that finds nothing
        {std::string("a\0b,c", 5), {{std::string("a\0b", 3), "c"}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse(c.input), c.expected) << c.input;
    }
}

TEST(CommaSeparatedValuesTest, LinesOf1023CharactersAndLongerAreReadWhole)
{
    std::string cell1023(1023, 'c');
    EXPECT_EQ(parse(cell1023), (Rows {{cell1023}}));
    std::string line1023 = std::string(511, 'a') + "," + std::string(511, 'b');
    ASSERT_EQ(line1023.size(), 1023u);
    EXPECT_EQ(parse(line1023 + "\nz"), (Rows {{std::string(511, 'a'), std::string(511, 'b')}, {"z"}}));

    CommaSeparatedValues t;
    std::istringstream in(std::string(5000, 'x') + ",y\nnext\n");
    t.load(in);
    EXPECT_EQ(t.overlongLines(), 1);
    EXPECT_EQ(rowsOf(t), (Rows {{std::string(5000, 'x'), "y"}, {"next"}, {}}));
}

TEST(CommaSeparatedValuesTest, ReloadReplacesRowsAndIndexesAreChecked)
{
    CommaSeparatedValues t;
    std::istringstream a("1,2\n3");
    t.load(a);
    std::istringstream b("x");
    t.load(b);
    EXPECT_EQ(rowsOf(t), (Rows {{"x"}}));
    EXPECT_EQ(t[1], nullptr);
    EXPECT_EQ(t[-1], nullptr);
    EXPECT_EQ(t.columnCount(7), 0);
}

class CommaSeparatedValuesFile : public sp::test::RootedTest {};

TEST_F(CommaSeparatedValuesFile, UnreadableFileKeepsOldRows)
{
    root_.writeFile("/sp/etc/t.csv", "START,NODE_PON\nHAP,CPU_INIT,,\n");
    CommaSeparatedValues t;
    ASSERT_TRUE(t.load(root_.path("/sp/etc/t.csv")));
    EXPECT_EQ(rowsOf(t), (Rows {{"START", "NODE_PON"}, {"HAP", "CPU_INIT", ""}, {}}));
    EXPECT_EQ(t.lastError(), "");
    for (const std::string& bad : {root_.path("/sp/etc/none.csv"), root_.path("/sp/etc")}) {
        EXPECT_FALSE(t.load(bad));
        EXPECT_EQ(t.rowCount(), 3);
        EXPECT_NE(t.lastError().find(bad), std::string::npos) << t.lastError();
    }
    root_.writeFile("/empty.csv", "");
    ASSERT_TRUE(t.load(root_.path("/empty.csv")));
    EXPECT_EQ(rowsOf(t), (Rows {{}}));
}

} // namespace
