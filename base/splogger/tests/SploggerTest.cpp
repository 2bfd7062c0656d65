/*
 * Calls both log-saving entries with zeroed, partly filled structures under the fixture's root,
 * then reads the record file back and looks for the expected text.
 */
#include "splogger/SplogTypes.h"

#include "testsupport/TempRoot.h"

#include <cstring>

#include <gtest/gtest.h>

class SploggerTest : public sp::test::RootedTest {};

TEST_F(SploggerTest, EntriesRecordWhatTheyAreGiven)
{
    unit_replace_serial_t rep;
    std::memset(&rep, 0, sizeof rep);
    // Seven characters are copied without a NUL; the zeroed rest of the field ends the text.
    std::memcpy(rep.serial_bmc, "OLD0001", 7);
    std::memcpy(rep.serial_aoc, "NEW0002", 7);
    splog_linkup_info link;
    std::memset(&link, 0, sizeof link);
    EXPECT_EQ(zqpdklib_log_save_link_log(0x70000, &rep, &link, 7), 0);
    splog_info info;
    std::memset(&info, 0, sizeof info);
    std::strcpy(info.ras_code, "BFW_FRU_CHG_05");
    info.BMCInst = 7;
    // Six bytes print as two hex digits each, so index 1 gives 000200000000.
    info.part1_pos[1] = 2;
    EXPECT_EQ(zqpdklib_log_save_sel_error_log(&info, &link), 0);
    EXPECT_EQ(zqpdklib_log_save_sel_error_log(nullptr, &link), -255);

    std::string log = root_.readFile(SPLOGGER_RECORD_FILE);
    EXPECT_NE(log.find("link_log type=0x00070000 bmcinst=7 serial_bmc=OLD0001 serial_aoc=NEW0002"), std::string::npos)
        << log;
    EXPECT_NE(log.find("sel_error_log bmcinst=7 ras=BFW_FRU_CHG_05 part1=000200000000"), std::string::npos) << log;
}
