#include "PlatInitTestSupport.h"
#include "PlatInitTestIpc.h"

#include "ipmi/sensors/zqpdklib_sensor.h"
#include "log/errreg/Splogger.h"
#include "objtree/Component.h"
#include "log/eventlog/ErrCodeConvTable.h"
#include "log/eventlog/SplogFile.h"
#include "platform/Clock.h"
#include "platform/RootPath.h"

#include <stdlib.h>

#include <cstring>
#include <filesystem>

namespace platinit_test {

void Fixture::SetUp()
{
    namespace fs = std::filesystem;
    setenv("SP_TIME_SCALE", "1000", 1);
    sp::platform::clock::reloadScale();
    sp::test::installDataCatalogs(root_);
    const fs::path tables = fs::path(sp::test::sourceDir()) / "data/sp/etc/ipmistack";
    fs::create_directories(root_.path("/sp/etc/ipmistack"));
    fs::copy(tables, root_.path("/sp/etc/ipmistack"), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    root_.writeFile("/tmp/frueinfo.txt", "CMU#0 present\n");
    ASSERT_TRUE(sp::platform::makeDirs(root_.path("/logs"), 0700));
    ASSERT_TRUE(sp::platform::makeDirs(root_.path("/tmp/.boot"), 0700));
    ASSERT_TRUE(sp::platform::makeDirs(root_.path("/var/nvrdisk/current/bootlog"), 0700));
    ASSERT_EQ(ipmistack_attach(), 0);
    ASSERT_EQ(ZQAPI_MemSensorAreaInit(), 0);
    ASSERT_EQ(zqpdklib_log_start(), 0);
    ASSERT_EQ(ErrCodeConvTable::getInstance().reload(), 0);
    for (int k = 0; k < sp::splogipmi::kKinds; ++k) {
        auto& w = sp::splogipmi::collectionWindow(k);
        std::lock_guard<std::mutex> g(w.mutex);
        w.codes.clear();
        w.start = timeval{};
    }
    dropBuffer();
    bmc_init_comp_flag = 0;
    bmc_init_debug_flag = 0;
    sp::platform::clock::clearRequestedWaits();
}

void Fixture::TearDown()
{
    EXPECT_TRUE(idle()) << "the log-save threads finish what the test registered";
    dropBuffer();
    removeStartupIpc();
    // Components the registration looked up without a tree.
    sp::sysobj::Component::deleteAll();
    unsetenv("SP_TIME_SCALE");
    sp::platform::clock::reloadScale();
}

// The saves a test registered can take minutes on a loaded machine (each
// registration archives its trace, configuration and sensor list), so the
// bound is on progress: the threads are taken as stuck only when a whole
// minute passes without one queued request being taken. (The root must
// outlive every save: a thread still saving when the test's root goes
// finds no root.)
bool Fixture::idle()
{
    const auto queued = [] {
        size_t n = 0;
        for (int k = 0; k < sp::splogipmi::kKinds; ++k)
            n += sp::splogipmi::pendingLinkExceptions(k);
        return n;
    };
    const auto step = static_cast<uint64_t>(60000 * sp::platform::clock::timeScale());
    size_t left = queued();
    while (!sp::splogipmi::linkExceptionsIdle(step)) {
        const size_t now = queued();
        if (now >= left)
            return false;
        left = now;
    }
    return true;
}

int Fixture::selCount(int inst)
{
    SELInfo_T info{};
    ipmistack_sel_info(inst, &info);
    return info.Entries;
}

std::vector<SELEventRecord_T> Fixture::sel(int inst)
{
    return selRecords(inst);
}

void Fixture::dropBuffer()
{
    pthread_mutex_lock(&Regist_Buffered_Error_mutex);
    for (int i = 0; i < BMC_INIT_ERROR_BUFFER_MAX; ++i) {
        free(bmc_init_error_link_data[i]);
        bmc_init_error_link_data[i] = nullptr;
        std::memset(&bmc_init_error_buffer[i], 0, sizeof bmc_init_error_buffer[i]);
        std::memset(&bmc_init_error_link_buffer[i], 0, sizeof bmc_init_error_link_buffer[i]);
    }
    pthread_mutex_unlock(&Regist_Buffered_Error_mutex);
}

std::vector<std::string> Fixture::buffered()
{
    std::vector<std::string> out;
    pthread_mutex_lock(&Regist_Buffered_Error_mutex);
    for (int i = 0; i < BMC_INIT_ERROR_BUFFER_MAX && bmc_init_error_buffer[i].ras_code[0]; ++i)
        out.emplace_back(bmc_init_error_buffer[i].ras_code);
    pthread_mutex_unlock(&Regist_Buffered_Error_mutex);
    return out;
}

} // namespace platinit_test
