// Sectioned specification files: sections, entries, includes and cycles.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "objtree/Specification.h"
#include "objtree/SysobjException.h"
#include "testsupport/TempRoot.h"

namespace sp::sysobj {
namespace {

// Loads small sectioned files from the test root and checks which sections and rows can be found
// afterwards. A file is a series of sections with keyed entries, and it may include other files,
// which are searched after its own sections. A static counter per path stops files that include
// each other from loading without end, and it has to be back at rest after success and failure
// alike. The rows() helper flattens an entry so that a test can compare it in one step.
class SpecificationTest : public sp::test::RootedTest {
protected:
    // The values of every row of an entry, one string per row joined by '|'.
    static std::vector<std::string> rows(Specification& s, const std::string& section, const std::string& key)
    {
        std::vector<std::string> out;
        // The caller owns both the entry list and each row taken from it, hence the smart
        // pointers. A null list means that section or key wasn't found and gives an empty result;
        // a null row ends the loop.
        std::unique_ptr<Specification::Entries> e(s.getEntries(section, key));
        if (!e)
            return out;
        for (;;) {
            std::unique_ptr<Specification::Entry> r(e->getNextEntry());
            if (!r)
                break;
            std::string line;
            for (unsigned i = 0; i < r->size(); ++i)
                line += (i ? "|" : "") + (*r)[i];
            out.push_back(line);
        }
        return out;
    }
};

TEST_F(SpecificationTest, Specification_SectionsEntriesAndContinuations)
{
    // A row with an empty first field continues the entry above it, even across a comment. A
    // section header counts only at the start or after a blank line, so NOTHEADER, directly below
    // CMU, opens no section and the component row still belongs to CMU.
    root_.writeFile("/sp/etc/spec.csv",
                    "SYSTEM\n"
                    "component,BOBC,1\n"
                    ",CMU,8\n"
                    "# a comment inside the entry\n"
                    ",NODE,16\n"
                    "property,sysobj.db,PROP_SETUP_INFO,768\n"
                    "\n"
                    "# comment between blank and header\n"
                    "CMU\n"
                    "NOTHEADER\n"
                    "component,CMUC,1\n"
                    "\n"
                    "NODE\n"
                    "feature,A,B,C\n");
    Specification s;
    s.load("/sp/etc/spec.csv");
    std::vector<std::string> names;
    s.getSectionNames(names);
    EXPECT_EQ(names, (std::vector<std::string>{"SYSTEM", "CMU", "NODE"}));
    EXPECT_EQ(rows(s, "SYSTEM", "component"), (std::vector<std::string>{"BOBC|1", "CMU|8", "NODE|16"}));
    EXPECT_EQ(rows(s, "SYSTEM", "property"), (std::vector<std::string>{"sysobj.db|PROP_SETUP_INFO|768"}));
    EXPECT_EQ(rows(s, "CMU", "component"), (std::vector<std::string>{"CMUC|1"}));
    EXPECT_EQ(rows(s, "NODE", "feature"), (std::vector<std::string>{"A|B|C"}));
    // A missing key in a known section and a missing section look the same to the caller: null.
    EXPECT_EQ(s.getEntries("NODE", "component"), nullptr);
    EXPECT_EQ(s.getEntries("GONE", "component"), nullptr);
    EXPECT_FALSE(s.empty());
}

TEST_F(SpecificationTest, Specification_IncludesAreSearchedAfterTheFileAndCyclesStop)
{
    root_.writeFile("/sp/etc/a.csv",
                    "include,/sp/etc/b.csv\n"
                    "\n"
                    "A\n"
                    "component,X,1\n");
    root_.writeFile("/sp/etc/b.csv",
                    "include,/sp/etc/a.csv\n"
                    "\n"
                    "A\n"
                    "component,Y,1\n"
                    "\n"
                    "B\n"
                    "component,Z,2\n");
    Specification s;
    s.load("/sp/etc/a.csv");
    // Both files have a section A. The loaded file comes first, so its X is found and Y from the
    // included file stays hidden; B exists only in the include and is found there.
    EXPECT_EQ(rows(s, "A", "component"), (std::vector<std::string>{"X|1"}));
    EXPECT_EQ(rows(s, "B", "component"), (std::vector<std::string>{"Z|2"}));
    std::vector<std::string> names;
    s.getSectionNames(names);
    // Names are listed per file and not merged, so A appears twice.
    EXPECT_EQ(names, (std::vector<std::string>{"A", "A", "B"}));
    EXPECT_TRUE(Specification::loadcounter["/sp/etc/a.csv"] == 0);
}

TEST_F(SpecificationTest, Specification_MissingFileAnyDepthThrowsAndResetsCounters)
{
    root_.writeFile("/sp/etc/top.csv", "include,/sp/etc/missing.csv\n\nA\nk,v\n");
    Specification s;
    EXPECT_THROW(s.load("/sp/etc/top.csv"), SysobjException);
    // The exception comes from inside the include, when top.csv was already being loaded. A count
    // left behind would make a later load take that file for part of a cycle.
    EXPECT_TRUE(Specification::loadcounter.empty());
    Specification t;
    EXPECT_THROW(t.load("/sp/etc/nowhere.csv"), SysobjException);
    root_.writeFile("/sp/etc/missing.csv", "B\nk,w\n");
    Specification u;
    // Once the missing file exists, the same top file loads in full, so the earlier failure has
    // left nothing that blocks it.
    u.load("/sp/etc/top.csv");
    EXPECT_EQ(rows(u, "B", "k"), (std::vector<std::string>{"w"}));
}

TEST_F(SpecificationTest, Specification_DuplicateKeyKeepsTheFirst)
{
    root_.writeFile("/sp/etc/d.csv", "S\nk,first\nk,second\n");
    Specification s;
    s.load("/sp/etc/d.csv");
    // Unlike a continuation row, a second row that repeats the key adds nothing to the entry.
    EXPECT_EQ(rows(s, "S", "k"), (std::vector<std::string>{"first"}));
}

TEST_F(SpecificationTest, Specification_EmptyFileIsEmpty)
{
    // Comments and blank lines alone create no section, so the load succeeds and the result is
    // empty.
    root_.writeFile("/sp/etc/e.csv", "# nothing\n\n");
    Specification s;
    s.load("/sp/etc/e.csv");
    EXPECT_TRUE(s.empty());
}

} // namespace
} // namespace sp::sysobj
