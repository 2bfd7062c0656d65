// Divided events: the division size by mail format, the mail entries of a
// file list, one mail's transfer file, the long reports' progress file.

#include "ServiceTestSupport.h"

#include "remote/service/ZuTransfer.h"
#include "remote/service/tools/ZusReader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace sp::remote::zu::test {
namespace {

namespace rd = sp::remote::zu::reader;

class DivEventTest : public ServiceTest {};

TEST_F(DivEventTest, DivisionSizeByMailFormat)
{
    struct Case {
        int32_t division, encrypt;
        uint32_t expected;
    } cases[] = {
        {512, 1, 275046}, {512, 0, 380518}, {64, 1, 32997}, {64, 0, 46284},
        {10, 1, 32997},   {1000, 0, 380518},
    };
    for (const auto& c : cases) {
        zu_sendmail_format f{2, c.division, c.encrypt};
        EXPECT_EQ(c.expected, ZU_GetFileSizeFromEventDivSize(&f)) << c.division << "/" << c.encrypt;
    }
    // S/MIME overheads from zusparam.dft; ones that would leave nothing (the
    // size wrapping to near 4 GB) keep the defaults.
    zu_sendmail_format smime{2, 512, 1};
    root_.writeFile(std::string(kDataDir) + "zusparam.dft", "SmimeOverSize=1850\nSmimePKCSSize=900\n");
    EXPECT_LT(ZU_GetFileSizeFromEventDivSize(&smime), 275046u);
    root_.writeFile(std::string(kDataDir) + "zusparam.dft", "SmimeOverSize=4000000000\nSmimePKCSSize=900\n");
    EXPECT_EQ(275046u, ZU_GetFileSizeFromEventDivSize(&smime));
    root_.writeFile(std::string(kDataDir) + "zusparam.dft", "SmimeOverSize=99999999999\n");
    EXPECT_EQ(275046u, ZU_GetFileSizeFromEventDivSize(&smime)) << "overflowing number keeps the default";
}

TEST_F(DivEventTest, EntriesOfAFileCutAtItsDivisionPoint)
{
    // A stored file of 500000 bytes with d = 380518: one point.
    uint32_t points[1] = {380518};
    zu_file_attr r[2] = {};
    r[0].path = "/var/tmp/big";
    r[0].full_length = 500000;
    r[0].points = 1;
    r[0].point = points;
    r[1].path = "/var/tmp/small";
    r[1].full_length = 1000;
    EXPECT_EQ(int((2 * 2 + 1) * sizeof(zu_div_entry)), ZU_MakeDivEventInfo(0, r, 2, 380518, nullptr, nullptr, nullptr));
    std::vector<zu_div_entry> e(5);
    int n = 0, mails = 0;
    ASSERT_EQ(0, ZU_MakeDivEventInfo(1, r, 2, 380518, e.data(), &n, &mails));
    ASSERT_EQ(3, n);
    EXPECT_EQ(2, mails);
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 2, 0, 380518}),
              (std::vector<uint32_t>{e[0].mail, e[0].part, e[0].parts, e[0].offset, e[0].length}));
    EXPECT_EQ((std::vector<uint32_t>{1, 2, 2, 380518, 119482}),
              (std::vector<uint32_t>{e[1].mail, e[1].part, e[1].parts, e[1].offset, e[1].length}));
    // The small file fits into the 261036 bytes left in mail 1.
    EXPECT_EQ(1u, e[2].mail);
    EXPECT_EQ(2, e[2].file_no);
    EXPECT_EQ(-19, ZU_MakeDivEventInfo(0, nullptr, 1, 0, nullptr, nullptr, nullptr));
}

TEST_F(DivEventTest, OneMailPerTransferFileWithItsPieceCount)
{
    root_.writeFile("/var/tmp/a.bin", std::string(3000, 'a'));
    root_.writeFile("/var/tmp/b.bin", std::string(2000, 'b'));
    zu_file_attr r[2] = {};
    r[0].path = "/var/tmp/a.bin";
    r[0].full_length = 3000;
    r[1].path = "/var/tmp/b.bin";
    r[1].full_length = 2000;
    std::vector<zu_div_entry> e(4);
    int n = 0, mails = 0;
    // 4000 bytes per mail: two mails.
    ASSERT_EQ(0, ZU_MakeDivEventInfo(1, r, 2, 4000, e.data(), &n, &mails));
    ASSERT_EQ(2, mails);
    uint8_t* rec = nullptr;
    uint32_t recLength = 0;
    ASSERT_EQ(0, ZU_MakeMessageSection(kDevId, "sp-host", "divided", nullptr, 0, &rec, &recLength, nullptr));
    const std::vector<uint8_t> record(rec, rec + recLength);
    free(rec);
    int next = 0;
    for (int m = 0; m < mails; ++m) {
        char out[260] = {};
        ASSERT_EQ(0, ZU_MakeDivEventFile(19, record.data(), static_cast<uint32_t>(record.size()), e.data(), n, mails,
                                         &next, out));
        rd::TransferFile t = rd::read(root_.path(out));
        EXPECT_EQ(2, t.pieces);
        ASSERT_EQ(1u, t.entries.size());
        EXPECT_EQ(std::vector<uint8_t>(m == 0 ? 3000 : 2000, m == 0 ? 'a' : 'b'), t.entries[0].data);
    }
    EXPECT_EQ(n, next);
    // Everything in one mail: the header says 0 pieces.
    ASSERT_EQ(0, ZU_MakeDivEventInfo(1, r, 2, 100000, e.data(), &n, &mails));
    ASSERT_EQ(1, mails);
    next = 0;
    char out[260] = {};
    ASSERT_EQ(0, ZU_MakeDivEventFile(19, record.data(), static_cast<uint32_t>(record.size()), e.data(), n, mails,
                                     &next, out));
    EXPECT_EQ(0, rd::read(root_.path(out)).pieces);
}

TEST_F(DivEventTest, ProgressFileOfTheLongReports)
{
    const std::string dir = "/var/tmp";
    for (int done = 0; done <= 3; ++done) {
        ASSERT_EQ(0, ZU_OutputProgress(274, done, 3, dir.c_str()));
        EXPECT_EQ(std::to_string(done) + "/3", read("/var/tmp/zus_evtprog0993i"));
    }
    struct stat st {};
    ASSERT_EQ(0, ::stat(root_.path("/var/tmp/zus_evtprog0993i").c_str(), &st));
    EXPECT_EQ(0644u, st.st_mode & 0777);
    EXPECT_EQ(0, ZU_OutputProgress(258, 1, 1, dir.c_str()));
    EXPECT_FALSE(root_.exists("/var/tmp/zus_evtprog0994i"));
    EXPECT_EQ(-27, ZU_OutputProgress(275, 1, 1, std::string(600, 'd').c_str()));
}

} // namespace
} // namespace sp::remote::zu::test
