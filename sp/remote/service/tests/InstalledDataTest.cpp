// The installed data of the default chassis: the service library starts on
// it as shipped.

#include <stdlib.h>

#include <filesystem>

#include "ServiceTestSupport.h"

namespace fs = std::filesystem;
using namespace sp::remote::zu::test;

namespace {

class InstalledDataTest : public ServiceTest {
protected:
    void SetUp() override
    {
        ServiceTest::SetUp();
        fs::remove_all(root_.path("/opt"));
        fs::copy(sp::test::sourceDir() + "/data/opt", root_.path("/opt"),
                 fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        G_schdef.loaded = 0;
    }
};

} // namespace

TEST_F(InstalledDataTest, LibraryStartsOnTheShippedSettings)
{
    char mnt[] = "SPMNT0001";
    zu_env_site2 site {nullptr, mnt, 16, 19, nullptr};
    ASSERT_EQ(ZU_SetEnv3(&site, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(ZU_CheckDevID(ZU_SiteInfo.machine_id), 0);
    EXPECT_EQ(ZU_OpeInfo.model, 257);
    EXPECT_EQ(ZU_OpeInfo.schedule.hours, 3);
    EXPECT_EQ(ZU_OpeInfo.schedule.minutes, 30);
    EXPECT_EQ(ZU_SendMailFormat.PartialMode, 2);

    uint32_t stored = 0, computed = 0;
    ASSERT_EQ(ZU_GetChecksumFromTextFile(kSettings, &stored), 0);
    std::string text = read(kSettings);
    text.resize(text.rfind("Chksum="));
    for (unsigned char c : text)
        computed = (computed + c) & 0xFFFFFF;
    EXPECT_EQ(stored, computed);

    char cat[64];
    ASSERT_EQ(ZU_GetCategoryFromLang("Cus", cat), 0);
    EXPECT_STREQ(cat, "Cus_JP");
    zu_def_key k[1] = {{"MachineID", nullptr}};
    char* buf = nullptr;
    ASSERT_EQ(ZU_ReadDefaultFile("DevEnv", "/opt/QZKPrlib/etc/ZUG_MachineID.def", 0, k, 1, &buf), 0);
    EXPECT_STREQ(k[0].value, ZU_SiteInfo.machine_id);
    free(buf);
    char dir[256];
    ASSERT_EQ(ZU_GetDirectory(4, sizeof dir, dir), 0);
    EXPECT_STREQ(dir, "/opt/zumra/gui/file/");
}
