/*
 * Checks what zqlib_logmsg_get_data writes for each tested item, and how it fails, against small
 * message catalogs. The fixture writes the catalog files under a temporary root, reloads the
 * shared ErrCodeConvTable from them and fills an error record whose code selects one catalog row.
 * Tests pick another row by changing that code, or pass a RAS code or SEL bytes as the source
 * instead. Output buffers are prefilled with a marker byte, so a write past an item's end or
 * during a failed call shows up. The last test loads the installed catalogs instead and follows
 * each RAS code to its fault code, message, names and SEL data.
 */
#include "LogTestSupport.h"
#include "log/eventlog/SplogApi.h"
#include "testsupport/TempRoot.h"

#include <gtest/gtest.h>

#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

using sp::test::LogRec;

// The four log rows share detect module 0x30 and module 0x03 and differ in the fault code, 0x0102
// to 0x0105, so a test selects a row by that number alone.
class LogMsg : public sp::test::RootedTest {
protected:
    void SetUp() override
    {
        LogRec r;
        r.ras = "RAS_FULL";
        r.dm = 0x30, r.mid = 0x03, r.fault = 0x0102;
        r.sel = {0xC2, 0x6F, 0x07, 0x11};
        errMsgData& d = r.data;
        d.code1 = UPID_MEM, d.code2 = UPID_NODE, d.fru1 = UPID_CPU, d.fru2 = UPID_NODE;
        strcpy(d.quiet_ras_code, "-");
        // Bits are set in both 32-bit halves, so a mask cut to 32 bits would not compare equal.
        d.log_mask = 0x8000000100000003ull;
        d.quiet_count = 8, d.quiet_period = 24, d.quiet_flag = 1;
        d.severity = 0x80, d.err_level = 0x4000;
        d.bob_esc = 0x0004, d.node_esc = 0x0080, d.port1_esc = 0x0010, d.port2_esc = 0x0020, d.fru_esc = 0x0200;
        d.fru_led = 3, d.bob_led = 2, d.trouble_flag = 1, d.report_flag = 1;
        strcpy(d.message, "Uncorrectable memory error");
        LogRec zero;
        zero.ras = "RAS_ZERO";
        zero.dm = 0x30, zero.mid = 0x03, zero.fault = 0x0103;
        zero.data.code1 = zero.data.fru1 = UPID_NODE;
        zero.data.code2 = zero.data.fru2 = UPID_NODE;
        strcpy(zero.data.quiet_ras_code, "RAS_ZERO");
        // Copied only after zero is complete: this row and the next inherit its units and zero
        // values and change just what their tests need.
        LogRec noName = zero;
        noName.ras = "RAS_NONAME";
        noName.fault = 0x0104;
        noName.data.fru1 = UPID_FANC; // no name format
        LogRec hostile = zero;
        hostile.ras = "RAS_HOSTILE";
        hostile.fault = 0x0105;
        hostile.data.code1 = hostile.data.fru1 = UPID_GIOU;
        root_.writeFile(SPLOG_MSGLOG_FILE,
                        sp::test::joinRecords({r.bytes(), zero.bytes(), noName.bytes(), hostile.bytes()}));
        // Each record holds a unit kind, the short format used for FRU names and the long format
        // used for part names. UPID_FANC is left out on purpose for the RAS_NONAME row.
        root_.writeFile(SPLOG_MSGNPR_FILE,
                        sp::test::joinRecords({sp::test::nprRecord(UPID_CPU, "CMU#%d", "CMU#%d/CPU#%d"),
                                               sp::test::nprRecord(UPID_MEM, "CMU#%d", "MEM#%d-%d-%d|%d|%d|%d"),
                                               sp::test::nprRecord(UPID_NODE, "Node#%02d", "Node#%d(%x,%x)"),
                                               sp::test::nprRecord(UPID_GIOU, "%s%n%s%n", "%s%n%p%f%d%d%d%d%d%d%d")}));
        root_.writeFile(SPLOG_MSGSNS_FILE, "");
        // The table is one object for the whole process, so it has to be reloaded after the files
        // are written; otherwise lookups would not follow this test's catalogs.
        ASSERT_EQ(ErrCodeConvTable::getInstance().reload(), 0);
        memset(&rec_, 0, sizeof rec_);
        rec_.error_info.code = {0x30, 0x03, 0x0102};
        // The six values of the first position all differ, so a name built from the wrong position
        // or shifted by the wrong count reads differently.
        const uint8_t p1[6] = {3, 1, 5, 2, 4, 6}, p2[6] = {7, 0, 0, 0, 0, 0};
        memcpy(rec_.error_info.position.position1, p1, 6);
        memcpy(rec_.error_info.position.position2, p2, 6);
    }
    splog_error_log rec_;
};

// Copies the leading bytes instead of casting the pointer, which avoids alignment and aliasing
// trouble. The vector must hold at least sizeof(T) bytes.
template <class T>
T value(const std::vector<uint8_t>& b)
{
    T v;
    memcpy(&v, b.data(), sizeof v);
    return v;
}

TEST_F(LogMsg, EveryItemInItsLayout)
{
    struct Case {
        uint32_t item;
        size_t size;
        uint64_t want; // for the number items
    };
    const Case numbers[] = {
        {LOGMSG_ITEM_SEVERITY, 1, 0x80},    {LOGMSG_ITEM_ERR_LEVEL, 2, 0x4000}, {LOGMSG_ITEM_NODE_ESC, 2, 0x0080},
        {LOGMSG_ITEM_BOB_ESC, 2, 0x0004},   {LOGMSG_ITEM_PORT1_ESC, 2, 0x0010}, {LOGMSG_ITEM_PORT2_ESC, 2, 0x0020},
        {LOGMSG_ITEM_FRU_ESC, 2, 0x0200},   {LOGMSG_ITEM_FRU_LED, 1, 3},        {LOGMSG_ITEM_BOB_LED, 1, 2},
        {LOGMSG_ITEM_TROUBLE, 1, 1},        {LOGMSG_ITEM_REPORT, 1, 1},
    };
    for (const auto& c : numbers) {
        std::vector<uint8_t> out(c.size + 4, 0xEE);
        ASSERT_EQ(zqlib_logmsg_get_data(c.item, &rec_, out.data()), 0) << std::hex << c.item;
        // Starts at zero because only c.size low bytes are copied in. On a little-endian host the
        // bytes 00 40 of the error level become 0x4000.
        uint64_t got = 0;
        memcpy(&got, out.data(), c.size);
        EXPECT_EQ(got, c.want) << std::hex << c.item;
        EXPECT_EQ(out[c.size], 0xEE) << "nothing past the item's size, item " << std::hex << c.item;
    }
    std::vector<uint8_t> out(600, 0xEE);
    ASSERT_EQ(zqlib_logmsg_get_data(LOGMSG_ITEM_MESSAGE, &rec_, out.data()), 0);
    EXPECT_STREQ(reinterpret_cast<char*>(out.data()), "Uncorrectable memory error");
    EXPECT_EQ(out[256], 0xEE);

    // Items 0x40 and 0x50 take the RAS code (a splog_info starts with it).
    splog_info info{};
    strcpy(info.ras_code, "RAS_FULL");
    out.assign(16, 0xEE);
    ASSERT_EQ(zqlib_logmsg_get_data(LOGMSG_ITEM_LOG_MASK, &info, out.data()), 0);
    EXPECT_EQ(value<uint64_t>(out), 0x8000000100000003ull);
    EXPECT_EQ(out[8], 0xEE);
    out.assign(32, 0xEE);
    ASSERT_EQ(zqlib_logmsg_get_data(LOGMSG_ITEM_QUIET, "RAS_FULL", out.data()), 0);
    EXPECT_STREQ(reinterpret_cast<char*>(out.data()), "-");
    // The quiet item is packed into 25 bytes: the RAS code in 0 to 15, the count at 16, the period
    // at 20 and the flag at 24. Byte 25 must keep the marker.
    uint32_t count, period;
    memcpy(&count, &out[16], 4);
    memcpy(&period, &out[20], 4);
    EXPECT_EQ(count, 8u);
    EXPECT_EQ(period, 24u);
    EXPECT_EQ(out[24], 1);
    EXPECT_EQ(out[25], 0xEE);
    // A mask of 0 still has to be written: an untouched buffer would read as 0xEE bytes, not as 0.
    out.assign(8, 0xEE);
    ASSERT_EQ(zqlib_logmsg_get_data(LOGMSG_ITEM_LOG_MASK, "RAS_ZERO", out.data()), 0);
    EXPECT_EQ(value<uint64_t>(out), 0u);

    // Item 1: the message of SEL data.
    out.assign(260, 0xEE);
    // The third byte 0x37 matches the catalog's 0x07, since only its low nibble, 7, takes part in
    // the comparison.
    const uint8_t sel[4] = {0xC2, 0x6F, 0x37, 0x11}; // upper nibble of data 1 ignored
    ASSERT_EQ(zqlib_logmsg_get_data(LOGMSG_ITEM_SELREC_MSG, sel, out.data()), 0);
    EXPECT_STREQ(reinterpret_cast<char*>(out.data()), "Uncorrectable memory error");
}

TEST_F(LogMsg, UnitNames_ShortFromTheFrusLongShiftedByTheFruLayers)
{
    // The item is two fields of 32 bytes, one per FRU. Each takes its own position array: 3 comes
    // from position1 and 7 from position2.
    std::vector<char> out(128, 'x');
    ASSERT_EQ(zqlib_logmsg_get_data(LOGMSG_ITEM_FRU_NAME, &rec_, out.data()), 0);
    EXPECT_STREQ(out.data(), "CMU#3");
    EXPECT_STREQ(out.data() + 32, "Node#07");
    EXPECT_EQ(out[64], 'x');
    // The part (MEM) lies in a FRU (CPU) of two layers: its name gets
    // positions 2 to 5 and two zeros; the second part is its FRU: unchanged.
    out.assign(130, 'x');
    ASSERT_EQ(zqlib_logmsg_get_data(LOGMSG_ITEM_PART_NAME, &rec_, out.data()), 0);
    // Of the positions 3,1,5,2,4,6 the leading 3 and 1 belong to the FRU and drop out. That leaves
    // 5,2,4,6, filled up with 0,0.
    EXPECT_STREQ(out.data(), "MEM#5-2-4|6|0|0");
    EXPECT_STREQ(out.data() + 64, "Node#7(0,0)");
    EXPECT_EQ(out[128], 'x');
}

TEST_F(LogMsg, NameFormatsTakeOnlyIntegers)
{
    // Conversions that would read or write memory with printf take nothing.
    rec_.error_info.code = {0x30, 0x03, 0x0105};
    // "%s%n%s%n": no text to read and nowhere to write.
    std::vector<char> out(128, 'x');
    ASSERT_EQ(zqlib_logmsg_get_data(LOGMSG_ITEM_FRU_NAME, &rec_, out.data()), 0);
    EXPECT_STREQ(out.data(), "(null)(null)");
    // "%s%n%p%f%d..." with more conversions than positions: the name is cut
    // to its field, the extra conversions print 0.
    ASSERT_EQ(zqlib_logmsg_get_data(LOGMSG_ITEM_PART_NAME, &rec_, out.data()), 0);
    // Neither %s nor %n uses up a position, so %p still gets the first one, 3, and prints 0x3. Had
    // %s taken it, the text would go on with 0x1.
    EXPECT_EQ(std::string(out.data()).rfind("(null)0x3", 0), 0u) << out.data();
    EXPECT_LT(strlen(out.data()), 64u);
}

TEST_F(LogMsg, FailuresLeaveTheOutputAlone)
{
    struct Case {
        uint32_t item;
        const void* source;
        int rc;
    };
    splog_error_log unknown = rec_;
    unknown.error_info.code = {0x7F, 0, 1};
    splog_error_log noName = rec_;
    noName.error_info.code = {0x30, 0x03, 0x0104};
    const uint8_t sel[4] = {1, 2, 3, 4};
    // A bad item number or null pointer gives SPLOG_ERR_BAD_ARG; a well-formed request whose code,
    // SEL data or name format is not in the catalogs gives SPLOG_ERR_SYSTEM.
    const Case cases[] = {
        {3, &rec_, SPLOG_ERR_BAD_ARG},                         // not an item
        {0x40003, &rec_, SPLOG_ERR_BAD_ARG},
        {LOGMSG_ITEM_SEVERITY, nullptr, SPLOG_ERR_BAD_ARG},
        {LOGMSG_ITEM_SEVERITY, &unknown, SPLOG_ERR_SYSTEM},     // unknown error code
        {LOGMSG_ITEM_LOG_MASK, "NO_SUCH_CODE", SPLOG_ERR_SYSTEM},
        {LOGMSG_ITEM_SELREC_MSG, sel, SPLOG_ERR_SYSTEM},
        {LOGMSG_ITEM_FRU_NAME, &noName, SPLOG_ERR_SYSTEM},     // first FRU kind has no name format
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> out(600, 0xEE);
        EXPECT_EQ(zqlib_logmsg_get_data(c.item, c.source, out.data()), c.rc) << std::hex << c.item;
        // Counting the marker over the whole buffer also catches a partial write, such as one name
        // field filled before the lookup fails.
        EXPECT_EQ(std::count(out.begin(), out.end(), 0xEE), 600) << std::hex << c.item;
    }
    EXPECT_EQ(zqlib_logmsg_get_data(LOGMSG_ITEM_SEVERITY, &rec_, nullptr), SPLOG_ERR_BAD_ARG);
    EXPECT_EQ(logmsg_notarget_err(), -252);
    EXPECT_EQ(logmsg_param_err(), -255);
    EXPECT_EQ(logmsg_internal_err(), -253);
    // Catalogs that cannot be loaded.
    unlink(root_.path(SPLOG_MSGNPR_FILE).c_str());
    ErrCodeConvTable::getInstance().reload();
    uint8_t b = 0xEE;
    EXPECT_EQ(zqlib_logmsg_get_data(LOGMSG_ITEM_SEVERITY, &rec_, &b), SPLOG_ERR_FILE_IO);
    EXPECT_EQ(b, 0xEE);
}

TEST_F(LogMsg, HostNamesOfAnErrorWithoutTheUnitSettingsFileAreEmpty)
{
    rec_.error_info.parts.code1 = UPID_NODE;
    rec_.error_info.parts.code2 = UPID_NODE;
    std::vector<char> out(512, 'x');
    ASSERT_EQ(zqlib_logmsg_get_data(LOGMSG_ITEM_HOSTNAME, &rec_, out.data()), 0);
    EXPECT_STREQ(out.data(), "");
    // With the settings file present but listing no unit, both 256-byte fields fall back to this
    // machine's own host name.
    root_.writeFile(SPLOG_UNIT_SETTINGS_FILE, "BoB-Setting\nEnd\n");
    ASSERT_EQ(zqlib_logmsg_get_data(LOGMSG_ITEM_HOSTNAME, &rec_, out.data()), 0);
    char self[256] = {};
    gethostname(self, sizeof self);
    EXPECT_STREQ(out.data(), self);
    EXPECT_STREQ(out.data() + 256, self);
}

// The catalogs installed with data/ know every RAS code the system registers.
TEST(DataCatalogs, EveryRegisteredRasCodeResolves)
{
    sp::test::TempRoot root;
    sp::test::installDataCatalogs(root);
    ASSERT_EQ(ErrCodeConvTable::getInstance().reload(), 0);
    // Pairs of RAS code and BMC instance. The instance matters only for the SEL lookup, which is
    // why BFW_HCE_EXEC is listed for both 17 and 2.
    const std::pair<const char*, int> codes[] = {
        {"BFW_LOG_ERR_B", 17},  {"BFW_LOG_ERR_N", 5},   {"BFW_HCE_EXEC", 17},   {"BFW_HCE_EXEC", 2},
        {"BFW_FRU_CHG_05", 3},  {"BFW_CFG_PSU_1", 17},  {"BFW_CFG_PSU_4", 17},  {"BFW_CFG_PSU_7", 17},
        {"BFW_CFG_PSU_8", 17},  {"BFW_CFG_FAN_H0", 17}, {"BFW_CFG_FAN_H1", 17}, {"BFW_CFG_FAN_H2", 17},
        {"BFW_FAN_CHK_H0", 17},
    };
    for (const auto& [ras, inst] : codes) {
        errCode c;
        ASSERT_EQ(zqlib_log_conv_ras_code_to_fault_code(ras, &c), 0) << ras;
        char msg[256];
        splog_error_log rec{};
        // The fault code found for the RAS code becomes the record's key, so both directions of
        // the catalog must agree for the message to be found.
        rec.error_info.code = {c.detect_module, c.module_id, c.fault_code};
        EXPECT_EQ(zqlib_logmsg_get_data(LOGMSG_ITEM_MESSAGE, &rec, msg), 0) << ras;
        EXPECT_GT(strlen(msg), 0u) << ras;
        char names[128];
        EXPECT_EQ(zqlib_logmsg_get_data(LOGMSG_ITEM_PART_NAME, &rec, names), 0) << ras;
        EXPECT_EQ(zqlib_logmsg_get_data(LOGMSG_ITEM_FRU_NAME, &rec, names), 0) << ras;
        uint8_t sel[4] = {};
        uint8_t type = 0;
        const uint8_t pos[6] = {};
        EXPECT_EQ(zqlib_log_get_sel_info(sel, &type, pos, ras, inst), 0) << ras;
    }
}

} // namespace
