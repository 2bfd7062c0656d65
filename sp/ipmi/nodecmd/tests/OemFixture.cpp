/*
 * Builds a chassis environment inside the test process for each test and takes it down again.
 * SetUp goes from configuration files under the test root to the object tree, then the simulated
 * chassis, the plug-in engine, the IPMI stack and the error log; each step has to succeed before
 * the next. The accessors reach the same state from the test's side: RAM helpers use the chassis
 * model under its mutex, node data goes through tree properties and sensor readings through the
 * instance's shared memory. The free functions read error logs back and make the blocks and
 * checksums that tests send.
 */
#include "OemFixture.h"

#include "../../../log/eventlog/tests/LogTestSupport.h"
#include "dataload/BiouHardInfo.h"
#include "devlayer/DevLayer.h"
#include "hceif/HceIf.h"
#include "ipmistack/Internal.h"
#include "ipmi/sensors/zqpdklib_sensor.h"
#include "log/errreg/Splogger.h"
#include "log/eventlog/ErrCodeConvTable.h"
#include "log/eventlog/SplogApi.h"
#include "log/eventlog/SplogFile.h"
#include "modelsysobj/ModelTypes.h"
#include "platform/Clock.h"
#include "platform/RootPath.h"
#include "sbcfd/SbcFd.h"
#include "spif/Spif.h"
#include "testtree/DefaultTree.h"

#include <fcntl.h>
#include <string.h>
#include <sys/sem.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace oem_test {

using sp::sysobj::Component;

namespace {

// A file that cannot be opened gives an empty string, not an error, so a missing catalog shows up
// later as an empty file under the test root.
std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

void OemFixture::SetUp()
{
    sp::test::installDataCatalogs(root_);
    // Instances count from 1, giving sensors_inst01.txt to sensors_inst17.txt. The name starts
    // with a slash, so the same string serves below the source's data folder and below the test
    // root.
    for (int i = 1; i <= 17; ++i) {
        char name[64];
        snprintf(name, sizeof name, "/sp/etc/ipmistack/sensors_inst%02d.txt", i);
        root_.writeFile(name, slurp(sp::test::sourceDir() + "/data" + name));
    }
    ASSERT_TRUE(sp::platform::makeDirs(root_.path("/logs"), 0700));
    sp::test::installTreeConfiguration(root_.dir());
    // Stores are dropped before the tree starts and again in TearDown, so a run that ended halfway
    // does not pass its stores on to this tree.
    sp::test::removeTreeStores();
    sp::test::startDefaultTree();
    // The process's view of the tree, as the host process has it before
    // any request arrives.
    ASSERT_NE(Component::getRoot(), nullptr);
    vc_ = std::make_unique<sp::sim::VChassis>();
    vc_->installInProcess();
    global_sbcfd_io = sp_dev_open("/dev/sbc_io", O_RDWR);
    ASSERT_GE(global_sbcfd_io, 0);
    std::filesystem::create_directories(root_.path("/sp/lib"));
    std::filesystem::create_symlink(SBC_PLUGIN_PATH, root_.path("/sp/lib/libzq_hap_SBC.so"));
    // The engine loads its plug-ins once in the process: every test's
    // configuration names all three.
    std::filesystem::create_symlink(PCIESW_PLUGIN_PATH, root_.path("/sp/lib/libzq_hap_PCIESW.so"));
    std::filesystem::create_symlink(CPUIOC_PLUGIN_PATH, root_.path("/sp/lib/libzq_hap_CPUIOC.so"));
    // The first file names the second, and the second lists the modules, so both must be written
    // before zqlib_hce_init. hapmodule.number has to match the file entries: 3 for file.0 to
    // file.2.
    root_.writeFile("/sp/etc/sppath.conf", "path.hce.conf = /sp/etc/hce.conf\n");
    root_.writeFile("/sp/etc/hce.conf", "hapmodule.number=3\nhapmodule.file.0=sp/lib/libzq_hap_SBC.so\n"
                                        "hapmodule.file.1=sp/lib/libzq_hap_PCIESW.so\n"
                                        "hapmodule.file.2=sp/lib/libzq_hap_CPUIOC.so\n"
                                        "haptable.number=0\nhapmodule.exec.exclusion.control=off\n");
    ASSERT_EQ(zqlib_hce_init(), 0);
    ASSERT_EQ(ipmistack_attach(), 0);
    ASSERT_EQ(ZQAPI_MemSensorAreaInit(), 0);
    ASSERT_EQ(zqpdklib_log_start(), 0);
    ASSERT_EQ(ErrCodeConvTable::getInstance().reload(), 0);
    // The watch lengths of the BIOU's generation data (seconds).
    Component* biou = Component::getRoot()->getComponent(COMPO_BIOU, 0);
    ASSERT_NE(biou, nullptr);
    // The lock is held over the read, the change and the write back. The whole block is read
    // first, so that only the three watch lengths differ afterwards.
    Component::WriteLock lock(biou);
    current_biou_hard_info_t hard{};
    biou->getProperty(PROP_CURRENT_HARD_INFO, &hard, sizeof hard);
    hard.gendata.watchTime[2] = 600; // panic
    hard.gendata.watchTime[3] = 300; // reset
    hard.gendata.watchTime[4] = 120; // shutdown
    ASSERT_EQ(biou->setProperty(PROP_CURRENT_HARD_INFO, &hard, sizeof hard), sizeof hard);
}

// gtest runs this even when an assertion in SetUp failed, skipping only the test body, so the
// steps have to cope with a chassis that was only partly built.
void OemFixture::TearDown()
{
    for (int inst = 1; inst <= 16; ++inst)
        SPIFStopWDTTimer(inst);
    // The timers' threads (an expiry's work included) end before the tree
    // and the chassis they work on go.
    EXPECT_EQ(SPIFWaitWDTThreads(static_cast<uint32_t>(60000 * sp::platform::clock::timeScale())), 0)
        << "a node watch thread still runs";
    EXPECT_TRUE(idle());
    if (global_sbcfd_io >= 0)
        sp_dev_close(global_sbcfd_io);
    global_sbcfd_io = -1;
    vc_.reset();
    Component::deleteAll();
    sp::test::removeTreeStores();
    sp::test::removeTreeIpc();
    // System V semaphores outlive the process and have to be removed by hand. Without IPC_CREAT,
    // semget only looks a key up, so a key that was never used gives -1 and is passed over.
    for (int key = SPLOG_SEMKEY_NODE; key < SPLOG_SEMKEY_NODE + 17; ++key) {
        const int id = semget(key, 0, 0);
        if (id >= 0)
            semctl(id, 0, IPC_RMID);
    }
    for (int key : {SPLOG_SEMKEY_TRACE_SNAP, SPLOG_SEMKEY_CONFIGURATION, SPLOG_SEMKEY_SENSORLIST, SPLOG_SEMKEY_ARCHIVE}) {
        const int id = semget(key, 0, 0);
        if (id >= 0)
            semctl(id, 0, IPC_RMID);
    }
}

bool OemFixture::idle()
{
    return sp::splogipmi::linkExceptionsIdle(static_cast<uint64_t>(60000 * sp::platform::clock::timeScale()));
}

// Reads the model directly instead of going through accessSBCRAM, which gives tests a second route
// for checking what a transfer did.
std::vector<uint8_t> OemFixture::ram(int node, uint32_t address, size_t size)
{
    std::vector<uint8_t> out(size, 0);
    std::lock_guard<std::recursive_mutex> g(vc_->model().mutex());
    vc_->model().controller(node).ramRead(address, out.data(), size);
    return out;
}

void OemFixture::putRam(int node, uint32_t address, const std::vector<uint8_t>& bytes)
{
    std::lock_guard<std::recursive_mutex> g(vc_->model().mutex());
    vc_->model().controller(node).ramWrite(address, bytes.data(), bytes.size());
}

// Sets the counters, it does not add to them: a count of 0 disarms failures that are still
// pending.
void OemFixture::failRam(int node, int count, int after)
{
    std::lock_guard<std::recursive_mutex> g(vc_->model().mutex());
    vc_->model().controller(node).faults.abendNext = count;
    vc_->model().controller(node).faults.abendAfter = after;
}

// `change` runs with the component's write lock held and gets the current values, so it need only
// touch the fields it wants different. A failed assertion leaves this helper only; the calling
// test goes on.
void OemFixture::setNodeInfo(int node, const std::function<void(current_node_info_t&)>& change)
{
    Component* c = Component::getRoot()->getComponent(COMPO_NODE, node);
    ASSERT_NE(c, nullptr);
    Component::WriteLock lock(c);
    current_node_info_t info;
    ASSERT_EQ(c->getProperty(PROP_CURRENT_INFO, &info, sizeof info), sizeof info);
    change(info);
    ASSERT_EQ(c->setProperty(PROP_CURRENT_INFO, &info, sizeof info), sizeof info);
}

// gtest's fatal assertions need a void function, hence EXPECT here. A missing node fails the test
// and hands back a zeroed record.
current_node_info_t OemFixture::nodeInfo(int node)
{
    current_node_info_t info{};
    Component* c = Component::getRoot()->getComponent(COMPO_NODE, node);
    EXPECT_NE(c, nullptr);
    if (c) {
        EXPECT_EQ(c->getProperty(PROP_CURRENT_INFO, &info, sizeof info), sizeof info);
    }
    return info;
}

// Under the instance's sensor mutex, as the stack reads and writes the
// readings (the node commands' timer threads read them meanwhile).
void OemFixture::setState(uint8_t sensor, int inst, uint16_t bits)
{
    ipmistack::SharedLock lock(&g_BMCInfo[inst].SensorSharedMemMutex);
    GetSensorInfo(sensor, 0, inst)->SensorReading = bits;
}

uint16_t OemFixture::state(uint8_t sensor, int inst)
{
    ipmistack::SharedLock lock(&g_BMCInfo[inst].SensorSharedMemMutex);
    return GetSensorInfo(sensor, 0, inst)->SensorReading;
}

int OemFixture::selCount(int inst)
{
    SELInfo_T info{};
    ipmistack_sel_info(inst, &info);
    return info.Entries;
}

// The time range runs from 0 to the largest signed 32-bit second, so no log is left out by its
// date. A failed query returns an empty list, which a caller cannot tell from an instance without
// logs.
std::vector<splog_error_log> errorLogs(int inst)
{
    std::vector<splog_error_log> logs(64);
    uint32_t n = 0;
    const struct timeval from{0, 0}, to{0x7FFFFFFF, 0};
    if (zqlib_log_specified_time_ref(SPLOG_TYPE_ERROR, inst, from, to, 64, 1, logs.data(), nullptr, &n) != 0)
        return {};
    logs.resize(std::min<size_t>(n, logs.size()));
    return logs;
}

// Bytes 0 to 15 take the RAS code, cut at 16 or followed by zeros; 16 to 79 stay zero; from 80 on
// the pattern is i * 7 modulo 256, so byte 80 is 560 - 512 = 48.
std::vector<uint8_t> errorBlock(const std::string& ras, size_t size)
{
    std::vector<uint8_t> b(size, 0);
    for (size_t i = 80; i < size; ++i)
        b[i] = static_cast<uint8_t>(i * 7);
    memcpy(b.data(), ras.data(), std::min<size_t>(ras.size(), 16));
    return b;
}

// Starts from 0xAAAAAAAA and adds little-endian words modulo 2^32; bytes missing from the last
// word count as zero. {1, 0, 0, 0, 2} gives 0xAAAAAAAA + 1 + 2 = 0xAAAAAAAD. `size` must not
// exceed the vector, as the loop is bounded by `size` alone.
uint32_t checksum(const std::vector<uint8_t>& bytes, size_t size)
{
    uint32_t sum = 0xAAAAAAAAu;
    for (size_t i = 0; i < size; i += 4) {
        uint32_t w = 0;
        for (size_t k = 0; k < 4 && i + k < size; ++k)
            w |= static_cast<uint32_t>(bytes[i + k]) << (8 * k);
        sum += w;
    }
    return sum;
}

} // namespace oem_test
