/*
 * Pins down data that other code relies on by position: byte offsets in the stored records, the
 * rules between columns of the log type table, and the text printed by the trace objects. The
 * tests share no fixture and need no files.
 */
#include "log/eventlog/SplogFile.h"
#include "log/eventlog/SplogTrace.h"

#include <gtest/gtest.h>

#include <string.h>

#include <bitset>
#include <set>
#include <string>

namespace {

TEST(SplogRecords, ErrorRecordKeepsItsStoredLayout)
{
    // link_type at 20 (not 8-aligned): a natural 64-bit alignment would move
    // every later field.
    splog_error_log rec;
    memset(&rec, 0, sizeof rec);
    rec.log_id = 0x1234;
    rec.link_type = 0x8000000000000001ULL;
    rec.BMCInst = 17;
    rec.latch_code[7].latch_code = 0xA1B2C3D4;
    const auto* b = reinterpret_cast<const uint8_t*>(&rec);
    // The offsets assume little-endian storage: the low byte comes first, so link_type shows 0x01
    // at 20 and its top byte 0x80 at 27.
    EXPECT_EQ(b[16], 0x34);
    EXPECT_EQ(b[20], 0x01);
    EXPECT_EQ(b[27], 0x80);
    EXPECT_EQ(b[67], 17);
    EXPECT_EQ(b[124], 0xD4);

    splog_info info;
    memset(&info, 0, sizeof info);
    const char* code = "BOB_PSU0101-012"; // 15 characters: the NUL still fits
    ASSERT_EQ(strlen(code), size_t(SPLOG_RAS_CODE_MAX));
    memcpy(info.ras_code, code, strlen(code) + 1);
    info.direction = 1;
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(&info)[17], 1);
    EXPECT_STREQ(info.ras_code, code);
}

TEST(SplogRecords, LogTypeTableFollowsItsRules)
{
    std::set<uint64_t> bits;
    int linked = 0;
    for (const auto& row : splog_file_info) {
        SCOPED_TRACE(row.head_path);
        // The low byte of flags is the form. Form 3 keeps 16 bytes per entry in the head file,
        // form 1 the records themselves: 144 records of 64 bytes need 32 + 9216 = 9248 bytes.
        const uint32_t form = row.flags & 0xFF;
        ASSERT_TRUE(form == 1 || form == 3);
        if (form == 3) {
            EXPECT_EQ(row.head_size, 32 + 16 * row.max_entry);
            EXPECT_TRUE(row.id_rewrite & 0x10);
        } else {
            EXPECT_EQ(row.head_size, 32 + row.record_size * row.max_entry);
            EXPECT_EQ(row.id_rewrite, 0u);
            EXPECT_EQ(row.link_type, 0u);
        }
        if (row.link_type) {
            EXPECT_EQ(std::bitset<64>(row.link_type).count(), 1u);
            // insert reports false for a value already present, so two log types cannot share a
            // link bit.
            EXPECT_TRUE(bits.insert(row.link_type).second);
            ++linked;
        }
        EXPECT_EQ(row.sem_id, -1);
        EXPECT_EQ(strncmp(row.head_path, "/logs/Node%d/", 13), 0);
    }
    // Adding or removing a linked log type means changing this number as well.
    EXPECT_EQ(linked, 21);
    EXPECT_EQ(splog_file_info[0].type, SPLOG_TYPE_ERROR);
    EXPECT_EQ(splog_file_info[0].id_rewrite, 0x11u);
    EXPECT_EQ(splog_file_info[16].type, SPLOG_TYPE_OSDUMP);
    EXPECT_EQ(splog_file_info[16].id_rewrite, 0x11u);
    for (int n = 0; n < SPLOG_NODE_NUM; ++n)
        EXPECT_EQ(splog_semaphore_info_bmc[n].key, 8000000 + n);
}

TEST(SplogTraceObjects, OneObjectPerLibraryWithLabelledLines)
{
    auto& a = sp::splog::SplogTrace::getSplogTrace();
    EXPECT_EQ(&a, &sp::splog::SplogTrace::getSplogTrace());
    EXPECT_EQ(a.getRegion(), 35);
    EXPECT_EQ(a.getModule(), 140);
    EXPECT_EQ(sp::splogipmi::SplogTrace::getSplogTrace().getModule(), 141);

    testing::internal::CaptureStdout();
    a.error(std::string("e"));
    a.info(std::string("i"));
    a.debug(std::string("d"));
    a.debug2(std::string("t"));
    a.log("%s-%d", "x", 5);
    a.log("%s", "");
    a.log("%s", std::string(600, 'z').c_str());
    const std::string out = testing::internal::GetCapturedStdout();
    // The empty text leaves no line at all, and the 600 characters are cut to 510. Lines from
    // log() carry a space after the label where the others have a colon.
    const std::string expect = "[error]:e\n[info ]:i\n[debug]:d\n[trace]:t\n[trace] x-5\n[trace] " +
                               std::string(510, 'z') + "\n";
    EXPECT_EQ(out, expect);
}

} // namespace
