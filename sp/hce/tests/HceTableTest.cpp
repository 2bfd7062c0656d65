// Table execution: every command, every ERROR column value, WAIT requests
// and their resumption, nesting, and the data array of HAP rows.

#include "HceTestSupport.h"

#include "hce/HAPTable.h"
#include "hce/TableController.h"
#include "hce/TblCtlInfo.h"
#include "platform/Clock.h"

#include <algorithm>
#include <stdexcept>
#include <thread>

using namespace sp::hce::hce;
using hcetest::HceTest;
using hcetest::hceCode;

namespace {
std::vector<sp::sysobj::Component*> noUnits;
}

// T_ALL calls the table T_SUB between two rows of its own, so the mode SUB must stand between
// FIRST and LAST: a nested table runs to its end before the calling table goes on.
TEST_F(HceTest, Table_EveryCommandRunsInOrder)
{
    load();
    HCEInfo info;
    std::vector<sp::sysobj::Component*> units(3, nullptr);
    hce->execTable(&info, units, "T_ALL");
    EXPECT_EQ(hcetest::callModes("TST_OK"), (std::vector<std::string>{"FIRST", "SUB", "LAST"}));
    auto c = hcetest::calls();
    ASSERT_FALSE(c.empty());
    // The test hook records 0xffffffff when a HAP gets no parameter array, so 0x1f also proves
    // that the row's parameters reached the HAP.
    EXPECT_EQ(c[0].para0, 0x1fu);
    // A table that ends normally takes its position off the context. A position left here would be
    // taken for a table waiting to be resumed.
    EXPECT_TRUE(info.isTblCtlInfoEmpty());
    EXPECT_EQ(info.getTableName(), "T_ALL");
    EXPECT_EQ(hce->liveCount(), 0u);
    // Every HAP row is an outermost call: its own locks, none between rows.
    EXPECT_EQ(hcetest::lockLog(),
              (std::vector<std::string>{"lock", "unlock", "lock", "unlock", "lock", "unlock"}));
    EXPECT_EQ(hcetest::textsOf(0xb000000), (std::vector<std::string>{"T_ALL"}));
    EXPECT_EQ(hcetest::textsOf(0x11000001), (std::vector<std::string>{"T_SUB"}));
    // Only presence is checked for these ids, because T_ALL and the nested T_SUB write to the same
    // trace file and an id may occur once for each of them.
    for (uint32_t id : {0x10000000u, 0xf000000u, 0x11000000u, 0x12000000u, 0xd000000u, 0xe000001u})
        EXPECT_GE(hcetest::countId(id), 1u) << std::hex << id;
    // The WAIT row of 0 ms asks for no wait.
    auto w = hcetest::wordsOf(0x12000000);
    // wordsOf() returns an empty vector when no record has the id, so the size has to be asserted
    // before the words are indexed.
    ASSERT_GE(w.size(), 3u);
    EXPECT_EQ(w[1], 0x13u);
    EXPECT_EQ(w[2], 0u);
}

// T_VER8 runs no HAP at all. Other tests rely on this: an error from T_VER8 can only come from the
// context or from loading, not from one of its rows.
TEST_F(HceTest, Table_StartAndEndOnly)
{
    load();
    HCEInfo info;
    hce->execTable(&info, noUnits, "T_VER8");
    EXPECT_EQ(hcetest::countId(0x10000000), 1u);
    EXPECT_EQ(hcetest::countId(0xe000001), 1u);
    EXPECT_TRUE(hcetest::calls().empty());
}

// In each case one TST_FAIL row fails with the same HAP error, and only the ERROR column differs.
// T_NOP records no failing row and goes on. T_STACK runs its later row BETWEEN and still ends with
// an error. T_STACK_JUMP reaches RECOVER and ends well although the stack flag stays set. T_JUMP
// goes on elsewhere without that flag. T_STOP ends at once, and the record names the nested table
// T_STOP_SUB, where the row failed, not its caller.
TEST_F(HceTest, Table_ErrorColumnDecidesWhatAFailedHAPDoes)
{
    load();
    struct Case {
        const char* table;
        uint32_t code;                       // thrown by execTable (0: none)
        std::vector<std::string> okModes;    // TST_OK rows that ran
        const char* errTable;                // recorded failing row
        uint32_t errNumber;
        bool errStack;
    } cases[] = {
        {"T_NOP", 0, {"AFTER"}, "", 0, false},
        {"T_STACK", EXP_E_TBL_EXEC, {"BETWEEN"}, "T_STACK", 2, true},
        {"T_STACK_JUMP", 0, {"RECOVER"}, "T_STACK_JUMP", 2, true},
        {"T_JUMP", 0, {"AFTER"}, "T_JUMP", 2, false},
        {"T_STOP", EXP_E_TBL_EXEC, {}, "T_STOP_SUB", 0xA2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        // The call record is global and would otherwise still hold the rows of the case before.
        // The trace file is not cleared, which is why the ids are checked once after the loop,
        // over all cases together.
        hcetest::clearCalls();
        HCEInfo info;
        EXPECT_EQ(hceCode([&] { hce->execTable(&info, noUnits, c.table); }), c.code);
        EXPECT_EQ(hcetest::callModes("TST_OK"), c.okModes);
        EXPECT_EQ(hcetest::callModes("TST_FAIL").size(), 1u);
        // The HAP's own record and name are kept whatever the column says.
        EXPECT_EQ(info.error.getHAPErrorCode(), 0x4020006u);
        EXPECT_EQ(info.error.getErrHAPName(), "TST_FAIL");
        EXPECT_EQ(info.error.errTableName, c.errTable);
        EXPECT_EQ(info.error.errTableNumber, c.errNumber);
        EXPECT_EQ(info.isTblCmdErrStack(), c.errStack);
        EXPECT_TRUE(info.isTblCtlInfoEmpty());
        // The error-end flag goes with the thrown code: it is set for T_STACK and T_STOP and clear
        // for the three tables that return normally.
        EXPECT_EQ(info.isTblErrEnd(), c.code != 0);
    }
    EXPECT_GE(hcetest::countId(0xf000002), 1u); // STACK
    EXPECT_GE(hcetest::countId(0xf000003), 1u); // jump
    EXPECT_GE(hcetest::countId(0xf000004), 1u); // stop
    EXPECT_GE(hcetest::countId(0xd000001), 1u); // CHECK jumps
    EXPECT_GE(hcetest::countId(0xd000002), 1u); // CHECK ends
    EXPECT_GE(hcetest::countId(0xb000004), 1u);
    EXPECT_GE(hcetest::countId(0xb001001), 1u); // caller unwound
}

// T_VER8 holds no row that could fail, so its error in the second call comes from the flag that
// T_STACK left on the context. A context that is used again after a failed table therefore needs
// initialize() first. That call resets the error code but keeps the name of the failed HAP.
TEST_F(HceTest, Table_ErrorEndStaysOnTheContextUntilInitialize)
{
    load();
    HCEInfo info;
    EXPECT_EQ(hceCode([&] { hce->execTable(&info, noUnits, "T_STACK"); }), EXP_E_TBL_EXEC);
    // The same context ends the next table with an error too.
    EXPECT_EQ(hceCode([&] { hce->execTable(&info, noUnits, "T_VER8"); }), EXP_E_TBL_EXEC);
    info.initialize();
    EXPECT_EQ(info.error.getErrCode(), 0u);
    EXPECT_EQ(info.error.getErrHAPName(), "TST_FAIL");
    EXPECT_EQ(hceCode([&] { hce->execTable(&info, noUnits, "T_VER8"); }), 0u);
}

// An END row with a message ends the table through the same exception code as a failed row. A
// caller tells the two apart by the message kept on the context, not by the code.
TEST_F(HceTest, Table_EndWithMessage)
{
    load();
    HCEInfo info;
    EXPECT_EQ(hceCode([&] { hce->execTable(&info, noUnits, "T_ENDMSG"); }), EXP_E_TBL_EXEC);
    EXPECT_EQ(info.getTblRtnMsg(), "DONE_MSG");
    EXPECT_EQ(hcetest::callModes("TST_OK"), std::vector<std::string>{"BEFORE"});
    EXPECT_EQ(hcetest::countId(0xe000000), 1u);
}

// With this handler the engine does not sleep. It leaves the table by an exception that carries
// the wait time, and the context keeps the position. The caller must pass the same context again
// to go on.
TEST_F(HceTest, Table_WaitWithRequesterHandlerResumes)
{
    load("haptable.tblcmd.wait.handler=requester\n");
    HCEInfo info;
    uint32_t wait = 0;
    // The wait time travels inside the exception, and hceCode() copies it to `wait` before it
    // returns the code.
    EXPECT_EQ(hceCode([&] { hce->execTable(&info, noUnits, "T_WAIT"); }, &wait), EXP_TBL_WAIT);
    EXPECT_EQ(wait, 1500u);
    EXPECT_EQ(hcetest::callModes("TST_OK"), std::vector<std::string>{"BEFORE"});
    EXPECT_FALSE(info.isTblCtlInfoEmpty()); // the position stays for the resume
    EXPECT_EQ(hce->liveCount(), 0u);
    // The caller waits (through the clock) and calls again.
    sp::platform::clock::sleepMs(wait);
    // Without a table name, execTable() goes on from the position kept on the context. BEFORE is
    // in the list only once, so the rows ahead of the WAIT are not run again.
    hce->execTable(&info);
    EXPECT_EQ(hcetest::callModes("TST_OK"), (std::vector<std::string>{"BEFORE", "AFTER"}));
    EXPECT_TRUE(info.isTblCtlInfoEmpty());
    EXPECT_EQ(hcetest::countId(0xb000001), 1u);
}

TEST_F(HceTest, Table_WaitWithEngineHandlerSleepsThroughTheClock)
{
    load("haptable.tblcmd.wait.handler=Requester\n"); // exact comparison: the engine waits
    // The clock keeps a list of the waits asked of it. Emptying it first makes sure that the entry
    // found below belongs to this table.
    sp::platform::clock::clearRequestedWaits();
    HCEInfo info;
    hce->execTable(&info, noUnits, "T_WAIT");
    EXPECT_EQ(hcetest::callModes("TST_OK"), (std::vector<std::string>{"BEFORE", "AFTER"}));
    auto waits = sp::platform::clock::requestedWaitsUs();
    // The list is in microseconds and holds the time asked for, not the scaled time really slept:
    // 1500 ms is 1500000. The entry is searched for because the list may hold other waits too.
    EXPECT_NE(std::find(waits.begin(), waits.end(), 1500000u), waits.end());
}

// The limit counts nested calls, not runs. With the default of 10 the outermost run and ten nested
// ones reach their TST_OK row, which makes 11. With a limit of 0 only the outermost does. The call
// beyond the limit fails, and this error ends all the tables above it.
TEST_F(HceTest, Table_SelfCallStopsAtTheNestingLimit)
{
    struct Case {
        const char* conf;
        size_t runs;
    } cases[] = {{"", 11}, {"haptable.nest.exec.limit=0\n", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.runs);
        // The limit is read from the configuration, so each case has to load the engine again.
        load(c.conf);
        hcetest::clearCalls();
        HCEInfo info;
        EXPECT_EQ(hceCode([&] { hce->execTable(&info, noUnits, "T_SELF"); }), EXP_E_TBL_EXEC);
        EXPECT_EQ(hcetest::callModes("TST_OK").size(), c.runs);
        EXPECT_TRUE(info.isTblCtlInfoEmpty());
    }
    EXPECT_GE(hcetest::countId(0xb001000), 2u);
}

// Both names must end in the same way: the table name error on the context, no TST_OK row run, and
// no position left that a later call could try to resume.
TEST_F(HceTest, Table_UnknownTablesEndWithTableNameError)
{
    load();
    for (const char* name : {"T_MISSING", "NO_SUCH_TABLE"}) {
        SCOPED_TRACE(name);
        hcetest::clearCalls();
        HCEInfo info;
        EXPECT_EQ(hceCode([&] { hce->execTable(&info, noUnits, name); }), EXP_E_TBL_EXEC);
        EXPECT_EQ(info.error.getErrCode(), HCE_ERR_TBLNAME);
        EXPECT_TRUE(hcetest::callModes("TST_OK").empty());
        EXPECT_TRUE(info.isTblCtlInfoEmpty());
    }
    EXPECT_GE(hcetest::countId(0xb000002), 2u);
}

// An undefined HAP is handled like a failed one, by the ERROR column of its row. An earlier row
// lets the table go on to AFTER, while row 4 ends it, so the context names the HAP of row 4.
TEST_F(HceTest, Table_UndefinedHAPsFollowTheirRows)
{
    load();
    HCEInfo info;
    EXPECT_EQ(hceCode([&] { hce->execTable(&info, noUnits, "T_UNDEF"); }), EXP_E_TBL_EXEC);
    EXPECT_EQ(hcetest::callModes("TST_OK"), std::vector<std::string>{"AFTER"});
    EXPECT_EQ(info.error.getErrCode(), HCE_ERR_HAPNAME);
    EXPECT_EQ(info.error.getErrHAPName(), "NOMODULE_X");
    EXPECT_EQ(info.error.errTableNumber, 4u);
    EXPECT_GE(hcetest::countId(0xf000001), 1u); // the NOP row saw 0x7000a
}

TEST_F(HceTest, Table_HAPRowsGetAFreshZeroedDataArray)
{
    load();
    HCEInfo info;
    // TST_WRITE_DATA fails unless the words of the largest HAP contract
    // come zeroed, then writes all of them (past the array the address
    // sanitizer stops the test); the second row must again get zeros.
    hce->execTable(&info, noUnits, "T_DATA");
    EXPECT_EQ(hcetest::callModes("TST_WRITE_DATA").size(), 2u);
    // The constant counts 4-byte words, so at least 479232 / 4 = 119808 of them are needed.
    EXPECT_GE(TBL_HAP_DATA_WORDS * 4u, 479232u);
}

// An exception of another type than HCEException passes through execTable() unchanged, so
// EXPECT_THROW is used here: hceCode() would not catch it. The engine must still clean up on the
// way out, with its live count back at 0 and each lock followed by its unlock.
TEST_F(HceTest, Table_ThrowingHAPKeepsThePositionForAResume)
{
    load();
    HCEInfo info;
    EXPECT_THROW(hce->execTable(&info, noUnits, "T_THROW"), std::runtime_error);
    EXPECT_EQ(hce->liveCount(), 0u);
    // The next line dereferences the current position, so the test must stop here if there is
    // none.
    ASSERT_FALSE(info.isTblCtlInfoEmpty());
    EXPECT_EQ(info.getCurTblCtlInfo()->nextIndex, 2);
    EXPECT_EQ(hcetest::countId(0xf000005), 1u);
    EXPECT_EQ(hcetest::countId(0x9001001), 1u);
    EXPECT_EQ(hcetest::countId(0x4004003), 1u);
    EXPECT_EQ(hcetest::lockLog(), (std::vector<std::string>{"lock", "unlock", "lock", "unlock"}));
}

// The two halves differ in when the stop comes. Between a WAIT and its resume the call is refused
// with EXP_REQ_CANCEL and the position stays. While a table runs it is broken off with
// EXP_PROC_BREAK and its position is dropped.
TEST_F(HceTest, Table_StopRequestEndsARunningTable)
{
    HCE_NEED_THREADS();
    load("haptable.tblcmd.wait.handler=requester\n");
    HCEInfo info;
    EXPECT_EQ(hceCode([&] { hce->execTable(&info, noUnits, "T_WAIT"); }), EXP_TBL_WAIT);
    hce->stop();
    EXPECT_EQ(hceCode([&] { hce->execTable(&info); }), EXP_REQ_CANCEL);
    EXPECT_FALSE(info.isTblCtlInfoEmpty());
    // The engine stays stopped until start() is called, and the second half needs it running
    // again.
    hce->start();
    hcetest::clearCalls();
    // Stopped while the table runs: before its next row.
    HCEInfo other;
    std::thread t([&] {
        EXPECT_EQ(hceCode([&] { hce->execTable(&other, noUnits, "T_BLOCK_TABLE"); }), EXP_PROC_BREAK);
    });
    // Waiting until the HAP is inside the gate makes sure the table has really started; otherwise
    // stop() could come before execTable() and test the first half again.
    ASSERT_TRUE(hcetest::waitBlocked(1));
    // stop() has to come before the gate opens. In the other order the table could reach its
    // TST_OK row before it sees the request.
    hce->stop();
    hcetest::releaseGate();
    t.join();
    hce->start();
    EXPECT_TRUE(other.isTblCtlInfoEmpty());
    EXPECT_TRUE(hcetest::callModes("TST_OK").empty());
    EXPECT_GE(hcetest::countId(0xb000003), 1u);
}

// A table is known by its file name without directory and extension, so both files define T_SUB.
// The later entry replaces the earlier one and the count stays at 1.
TEST_F(HceTest, Table_LoadReplacesTablesOfTheSameName)
{
    // The mode OTHER marks this copy, so the recorded call tells which of the two files was kept.
    root_.writeFile("/sp/etc/other/T_SUB.csv", "FORMAT,0\nVERSION,2\n,1,START\n,2,HAP,TST_OK,OTHER\n,3,END\n");
    writeConf("", {"TST"}, {"T_SUB.csv"});
    std::string conf = root_.readFile("/sp/etc/hce.conf");
    // writeConf() has already written haptable.number=1. The test counts on the line added later
    // taking its place, so that entry 1 is read after entry 0.
    conf += "haptable.number=2\nhaptable.file.1=sp/etc/other/T_SUB.csv\n";
    root_.writeFile("/sp/etc/hce.conf", conf);
    hce->load(true);
    EXPECT_EQ(hce->getTableController()->tables.size(), 1u);
    HCEInfo info;
    hce->execTable(&info, noUnits, "T_SUB");
    EXPECT_EQ(hcetest::callModes("TST_OK"), std::vector<std::string>{"OTHER"});
    EXPECT_EQ(hcetest::countId(0xc000001), 1u);
}
