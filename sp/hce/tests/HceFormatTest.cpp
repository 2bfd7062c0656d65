// Table format 00: the format factory, the file check with its trace
// records, and compiling into command objects.

#include "HceTestSupport.h"

#include "hce/HAPTable.h"
#include "hce/TableData.h"
#include "hce/TblFmt.h"

#include <memory>
#include <sstream>

using namespace sp::hce::hce;

namespace {

TableData* dataOf(const std::string& text)
{
    auto* d = new TableData;
    std::istringstream in(text);
    d->loadFromStream(in);
    return d;
}

// The format object of a table text, or null (the data is freed then).
std::unique_ptr<TblFmt00> fmtOf(const std::string& text, const std::string& name = "T")
{
    TableData* d = dataOf(text);
    TblFmtFactory* f = TblFmtFactory::getTblFmt(name, d);
    if (!f) {
        delete d;
        return nullptr;
    }
    return std::unique_ptr<TblFmt00>(static_cast<TblFmt00*>(f));
}

const std::string kHead = "FORMAT,0\nVERSION,1\n";

// Trace ids (format records only) in the order written.
std::vector<uint32_t> formatIds()
{
    std::vector<uint32_t> ids;
    for (const auto& r : hcetest::traces())
        if (r.module == 7 && (r.id >> 24) >= 0x13 && (r.id >> 24) <= 0x14)
            ids.push_back(r.id);
    return ids;
}

class TableFormat : public sp::test::RootedTest {};

} // namespace

TEST_F(TableFormat, FactorySelectsFormat00ByItsDefinitionRows)
{
    struct Case {
        std::string head;
        bool ok;
    } cases[] = {
        {"FORMAT,0\nVERSION,1\n", true},
        {"FORMAT,00000000\nVERSION,1\n", true},
        {"FORMAT, 0\nVERSION,1\n", true},
        {"FORMAT,1\nVERSION,1\n", false},
        {"VERSION,1\n", false},
        {"FORMAT,0\nFORMAT,0\nVERSION,1\n", false},
        {"FORMAT,000000000\nVERSION,1\n", false}, // nine characters
        {"FORMAT,0\nVERSION,FFFFFFFF\n", false},  // reads as -1, the failure value
        {"FORMAT,FFFFFFFF\nVERSION,1\n", false},
        {"FORMAT,80000000\nVERSION,1\n", false},
        {"FORMAT,0\nVERSION,80000000\n", true},
        {"FORMAT,0\nVERSION,FFFFFFFE\n", true},
        {"FORMAT,0\nVERSION,1g\n", false},
        {"FORMAT,0\nVERSION,\n", false},
        {"FORMAT,0\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.head);
        auto f = fmtOf(c.head + ",1,START\n,2,END\n");
        EXPECT_EQ(f != nullptr, c.ok);
    }
    EXPECT_EQ(TblFmtFactory::getTblFmt("T", nullptr), nullptr);
}

TEST_F(TableFormat, DefinitionKeyFFFFFFFFReadsAsTheFailureValue)
{
    std::unique_ptr<TableData> d(
        dataOf("FORMAT,0\nVERSION,FFFFFFFF\nA,FFFFFFFFF\nB,1g\nC,1\nC,2\nD,80000000\nE,7fffffff\n"));
    EXPECT_EQ(d->getTblDefKey("VERSION"), -1);
    EXPECT_EQ(d->getTblDefKey("D"), INT32_MIN);
    EXPECT_EQ(d->getTblDefKey("E"), INT32_MAX);
    EXPECT_EQ(d->getTblDefKey("A"), -1);
    EXPECT_EQ(d->getTblDefKey("B"), -1);
    EXPECT_EQ(d->getTblDefKey("C"), -1);
    EXPECT_EQ(d->getTblDefKey("MISSING"), -1);
    EXPECT_EQ(d->getTblDefKey(""), -1);
    EXPECT_EQ(hcetest::countId(0xa005003), 1u);
    EXPECT_EQ(hcetest::countId(0xa005004), 1u);
    EXPECT_EQ(hcetest::countId(0xa005002), 2u);
    EXPECT_EQ(hcetest::countId(0xa005001), 1u);

    EXPECT_EQ(fmtOf("FORMAT,0\nVERSION,FFFFFFFF\n,1,START\n,2,END\n"), nullptr);
    auto f = fmtOf("FORMAT,0\nVERSION,80000000\n,1,START\n,2,END\n");
    ASSERT_TRUE(f);
    ASSERT_EQ(f->checkFormat(), 0);
    std::unique_ptr<HAPTable> t(f->createHAPTable());
    ASSERT_TRUE(t);
    EXPECT_EQ(t->getVersion(), 0x80000000u);
}

TEST_F(TableFormat, MalformedTablesAreRefusedWithTheirRecords)
{
    struct Case {
        const char* what;
        std::string body;                  // after the definition rows
        std::vector<uint32_t> ids;         // format records, in order
        std::vector<uint32_t> firstWords;  // words 1..3 of the first record (when given)
    } cases[] = {
        {"no START", ",1,HAP,TST_OK\n,2,END\n", {0x13001002, 0x13000000}, {}},
        {"no END", ",1,START\n,2,HAP,TST_OK\n", {0x13001003, 0x13000000}, {}},
        {"two STARTs", ",1,START\n,2,END\n,3,START\n", {0x13001002, 0x13000000}, {}},
        {"END before START", ",0,END\n,1,START\n,2,END\n", {0x13001005, 0x13000000}, {}},
        {"bad NUMBER", ",1,START\n,1G,HAP,TST_OK\n,3,END\n", {0x13002001, 0x13000001}, {1 + 2, 1, 0}},
        {"repeated NUMBER", ",1,START\n,,HAP,TST_OK\n,,END\n", {0x13002002, 0x13000001}, {4, 1, 0}},
        {"repeated label", "L1,1,START\nL1,2,END\n", {0x13003001, 0x13000002}, {3, 0, 0}},
        {"bad label", "L.1,1,START\n,2,END\n", {0x14000000, 0x13000002}, {2, 0, 0}},
        {"unknown command", ",1,START\n,2,JUMP\n,3,END\n", {0x13007000, 0x13000003}, {}},
        {"command with a blank", ",1,START\n,2,HAP ,TST_OK\n,3,END\n", {0x13007000, 0x13000003}, {}},
        {"empty line in the area", ",1,START\n\n,2,END\n", {0x13007000, 0x13000003}, {}},
        {"PARA word too long", ",1,START\n,2,HAP,TST_OK,,,123456789\n,3,END\n",
         {0x1300a001, 0x13000003}, {3, 6, 0}},
        {"PARA two blanks", ",1,START\n,2,HAP,TST_OK,,,1  2\n,3,END\n", {0x1300a001, 0x13000003}, {3, 6, 0}},
        {"PARA trailing blank", ",1,START\n,2,HAP,TST_OK,,,1 2 \n,3,END\n", {0x1300a001, 0x13000003}, {}},
        {"PARA 0x", ",1,START\n,2,HAP,TST_OK,,,0x10\n,3,END\n", {0x14000000, 0x13000003}, {3, 6, 0}},
        {"HAP jump to dash label", "S-1,1,START\n,2,HAP,TST_OK,,S-1\n,3,END\n", {0x14000000, 0x13000003},
         {3, 5, 0}},
        {"HAP jump to missing label", ",1,START\n,2,HAP,TST_OK,,NOWHERE\n,3,END\n", {0x1300a003, 0x13000003},
         {3, 5, 0}},
        {"CHECK to missing label", ",1,START\n,2,CHECK,,,NOWHERE\n,3,END\n", {0x1300c002, 0x13000003},
         {3, 5, 0}},
        {"WAIT with unit", ",1,START\n,2,WAIT,,100ms\n,3,END\n", {0x14000000, 0x13000003}, {3, 4, 0}},
        {"START with mode", ",1,START,,X\n,2,END\n", {0x14000000, 0x13000003}, {2, 4, 0}},
        {"RSV1 used", ",1,START\n,2,HAP,TST_OK,,,,X\n,3,END\n", {0x14000000, 0x13000003}, {3, 7, 0}},
        {"END message with blank", ",1,START\n,2,END,NOT OK\n", {0x14000000, 0x13000003}, {3, 3, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sp::test::TempRoot root; // a trace file of its own
        auto f = fmtOf(kHead + c.body);
        ASSERT_TRUE(f);
        EXPECT_EQ(f->checkFormat(), -1);
        EXPECT_EQ(formatIds(), c.ids);
        if (!c.firstWords.empty()) {
            auto w = hcetest::wordsOf(c.ids[0]);
            ASSERT_EQ(w.size(), 4u);
            EXPECT_EQ(w[0], HCE::getHCEID());
            EXPECT_EQ(std::vector<uint32_t>(w.begin() + 1, w.end()), c.firstWords);
        }
        // Never compiled: createHAPTable refuses an unchecked table.
        EXPECT_EQ(f->createHAPTable(), nullptr);
    }
}

TEST_F(TableFormat, UnknownCommandRecordCarriesItsText)
{
    auto f = fmtOf(kHead + ",1,START\n,2,GOTO\n,3,END\n");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->checkFormat(), -1);
    EXPECT_EQ(hcetest::textsOf(0x13007000), std::vector<std::string>{"GOTO"});
}

TEST_F(TableFormat, WellFormedEdgesPass)
{
    const char* bodies[] = {
        ",1,START\n,2,END\n",
        "L,1,START\n,2,END\n",                                    // START with a label
        ",1,START\n,2,HAP\n,3,END\n",                             // empty HAP name passes the check
        ",1,START\n,2,HAP,TST_OK,,,1 2\n,3,END\n",
        ",1,START\n,2,HAP,TST_OK,,,-1\n,3,END\n",
        "S-1,1,START\n,2,CHECK,,,S-1\n,3,END\n",                  // CHECK may jump to a dash label
        ",1,START\n,2,WAIT\n,3,END\n",                            // empty MODE
        ",1,START\n,0x1F,END\n",                                  // NUMBER 0x1F
        ",1,START\n,2,END\n\nnotes,here,BOGUS\n",                 // rows after the last END are free
        ",1,START\n,2,END,MSG\n,3,END\n",                         // END rows inside the area
        ",1,START,,,,,,,,ignored beyond RSV2\n,2,END\n",
    };
    for (const char* b : bodies) {
        SCOPED_TRACE(b);
        auto f = fmtOf(kHead + b);
        ASSERT_TRUE(f);
        EXPECT_EQ(f->checkFormat(), 0);
    }
}

TEST_F(TableFormat, DefinitionRowAfterStartIsRefused)
{
    auto f = fmtOf("FORMAT,0\n,1,START\nVERSION,1\n,2,END\n");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->checkFormat(), -1);
    EXPECT_EQ(formatIds(), (std::vector<uint32_t>{0x13001004, 0x13000000}));
    auto g = fmtOf("VERSION,1\nFORMAT,0,START\n,2,END\n");
    ASSERT_TRUE(g);
    EXPECT_EQ(g->checkFormat(), 0);
}

TEST_F(TableFormat, CompilingGivesIndexesJumpsWordsAndTimes)
{
    std::string text = kHead +
                       "title,row,,,,,\n"
                       "note\n"
                       "more\n"
                       "x\n"
                       "y\n"
                       ",1,START\n"               // row 7: index 0
                       ",2,HAP,TST_OK,READ,,FFFFFFFF 0 12\n"
                       ",3,HAP,TST_OK,,NOP\n"
                       ",4,HAP,TST_OK,,L\n"       // row 10: index 3
                       ",5,HAP,TST_OK,,STACK,12-3 -\n"
                       "NOP,6,WAIT,,99999999999\n" // row 12: index 5
                       "L,7,CHECK,,,NOP\n"
                       ",8,TABLE,T_SUB\n"
                       ",9,WAIT,,3600000\n"
                       ",,END\n"
                       ",A,END,BYE\n"
                       "after,the,notes\n";
    auto f = fmtOf(text, "T_COMPILE");
    ASSERT_TRUE(f);
    ASSERT_EQ(f->checkFormat(), 0);
    std::unique_ptr<HAPTable> t(f->createHAPTable());
    ASSERT_TRUE(t);
    EXPECT_EQ(t->getName(), "T_COMPILE");
    EXPECT_EQ(t->getVersion(), 1u);
    ASSERT_EQ(t->size(), 11u);
    EXPECT_EQ(t->getEntry(0)->getNextIndex(), 1);
    auto* h1 = dynamic_cast<TblCmdHAP*>(t->getEntry(1));
    ASSERT_TRUE(h1);
    EXPECT_EQ(h1->hapName, "TST_OK");
    EXPECT_EQ(h1->mode, "READ");
    ASSERT_EQ(h1->paraCount, 3u);
    EXPECT_EQ(h1->para[0], 0xFFFFFFFFu);
    EXPECT_EQ(h1->para[1], 0u);
    EXPECT_EQ(h1->para[2], 0x12u);
    EXPECT_EQ(h1->rtn, nullptr);
    EXPECT_TRUE(h1->isErrStop());
    EXPECT_EQ(h1->jumpIndex, -1);
    auto* h2 = dynamic_cast<TblCmdHAP*>(t->getEntry(2));
    EXPECT_EQ(h2->errMode, TBL_ERR_NOP);
    EXPECT_EQ(h2->para, nullptr);
    auto* h3 = dynamic_cast<TblCmdHAP*>(t->getEntry(3));
    EXPECT_EQ(h3->getNextIndex(), 4);
    EXPECT_EQ(h3->errMode, TBL_ERR_JUMP);
    EXPECT_EQ(h3->jumpIndex, 6);
    auto* h4 = dynamic_cast<TblCmdHAP*>(t->getEntry(4));
    EXPECT_EQ(h4->errMode, TBL_ERR_STACK);
    EXPECT_EQ(h4->para[0], 0x12u);
    EXPECT_EQ(h4->para[1], 0u);
    auto* w1 = dynamic_cast<TblCmdWait*>(t->getEntry(5));
    ASSERT_TRUE(w1);
    EXPECT_EQ(w1->waitTime, TBL_WAIT_MAX_MS);
    auto* chk = dynamic_cast<TblCmdCheck*>(t->getEntry(6));
    ASSERT_TRUE(chk);
    EXPECT_EQ(chk->errMode, TBL_ERR_JUMP); // "NOP" is a label on a CHECK row
    EXPECT_EQ(chk->jumpIndex, 5);
    auto* tb = dynamic_cast<TblCmdTable*>(t->getEntry(7));
    ASSERT_TRUE(tb);
    EXPECT_EQ(tb->tableName, "T_SUB");
    EXPECT_EQ(dynamic_cast<TblCmdWait*>(t->getEntry(8))->waitTime, 3600000u);
    auto* e1 = dynamic_cast<TblCmdEnd*>(t->getEntry(9));
    ASSERT_TRUE(e1);
    EXPECT_EQ(e1->getNumber(), 0u);
    EXPECT_EQ(e1->getNextIndex(), -1);
    EXPECT_EQ(e1->rtnMsg, "");
    auto* e2 = dynamic_cast<TblCmdEnd*>(t->getEntry(10));
    EXPECT_EQ(e2->rtnMsg, "BYE");
    EXPECT_EQ(e2->getNumber(), 0xAu);
    EXPECT_EQ(t->getEntry(11), nullptr);
    EXPECT_EQ(t->getEntry(-1), nullptr);
    EXPECT_EQ(hcetest::countId(0x3001000), 2u);
}

TEST_F(TableFormat, TableDataRefusesWhatItCannotRead)
{
    TableData d;
    EXPECT_EQ(d.load(""), -1);
    EXPECT_EQ(d.load("sp/etc/tbl.txt"), -1);
    EXPECT_EQ(hcetest::countId(0xa000001), 1u);
    EXPECT_EQ(d.load("sp/etc/missing.csv"), -1);
    EXPECT_EQ(hcetest::countId(0xa001000), 1u);
    root_.writeFile("/sp/etc/T.CSV", kHead + ",1,START\n,2,END\n");
    EXPECT_EQ(d.load("sp/etc/T.CSV"), 0);
    EXPECT_EQ(d.rowSize(), 5u); // the final line feed gives an empty last row
    EXPECT_EQ(d.getMember(2, 2), "START");
    EXPECT_EQ(d.getMember(2, 9), "");
    EXPECT_EQ(d.getMember(99, 0), "");
    TableData empty;
    EXPECT_EQ(empty.rowSize(), 0u);
    EXPECT_EQ(empty.getMember(0, 0), "");
}

TEST_F(TableFormat, OverlongLinesNeverCrashTheCheck)
{
    std::string longCell(5000, 'A');
    for (const std::string& body : {",1,START\n," + longCell + ",END\n", ",1,START\n,2,HAP," + longCell + "\n,3,END\n",
                                    std::string(3000, ',') + "\n,1,START\n,2,END\n"}) {
        auto f = fmtOf(kHead + body);
        if (!f)
            continue;
        if (f->checkFormat() == 0) {
            std::unique_ptr<HAPTable> t(f->createHAPTable());
            EXPECT_TRUE(t);
        }
    }
}
