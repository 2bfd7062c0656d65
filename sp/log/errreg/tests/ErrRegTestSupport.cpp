/*
 * Builds a test installation below a temporary root and drives the error registration through it.
 * codes() is the common source: catalog() turns its rows into message records, sensorCatalog()
 * ties unit kinds and sensor types to sensor numbers, and the two sensor tables give those numbers
 * to the instances, so the four have to agree. SetUp writes the files before it attaches the IPMI
 * stack and starts the log service; TearDown waits for posted work before it removes the
 * semaphores. The other helpers register an error and look for its traces in sensor states, the
 * SEL and the log folders.
 */
#include "ErrRegTestSupport.h"

#include "ipmi/sensors/zqpdklib_sensor.h"
#include "log/eventlog/ErrCodeConvTable.h"
#include "log/eventlog/SplogApi.h"
#include "platform/Clock.h"
#include "platform/RootPath.h"

#include <sys/sem.h>

#include <cstring>
#include <fstream>
#include <iterator>

namespace errreg_test {

// Built once, at the first call, so the reference stays valid. The first SEL byte is the sensor
// type: TST_ORD_1 has 0xC1 on UPID_NODE, which sensorCatalog() ties to kOrdered. The 0x0A of
// TST_NO_SENSOR has no row there, and the 0xEF of TST_DEASSERT is 0x6F with the top bit set, which
// marks a deassertion in IPMI.
const std::vector<Code>& codes()
{
    static const std::vector<Code> c = {
        {"TST_NODE_ERR", 0x11, 0x01, 0x0001, {0x08, 0x6F, 0x01, 0x00}, UPID_NODE, 0},
        {"TST_ORD_1", 0x11, 0x02, 0x0001, {0xC1, 0x6F, 0x01, 0x00}, UPID_NODE, 0},
        {"TST_ORD_3", 0x11, 0x02, 0x0003, {0xC1, 0x6F, 0x03, 0x00}, UPID_NODE, 0},
        {"TST_ODD_ORD", 0x11, 0x03, 0x0001, {0xC2, 0x6F, 0x02, 0x00}, UPID_NODE, 0},
        {"TST_ODD_PLAIN", 0x11, 0x03, 0x0002, {0x09, 0x6F, 0x02, 0x00}, UPID_NODE, 0},
        {"TST_DEASSERT", 0x11, 0x04, 0x0001, {0x08, 0xEF, 0x01, 0x00}, UPID_NODE, 0},
        {"TST_NO_SENSOR", 0x11, 0x05, 0x0001, {0x0A, 0x6F, 0x01, 0x00}, UPID_NODE, 0},
        {"TST_PSU", 0x11, 0x06, 0x0001, {0x08, 0x6F, 0x04, 0x00}, UPID_PSU, 0},
        {"TST_CONSOLE", 0x11, 0x07, 0x0001, {0x08, 0x6F, 0x01, 0x00}, UPID_NODE, kConsFail},
        {"TST_ENV", 0x11, 0x08, 0x0001, {0x08, 0x6F, 0x01, 0x00}, UPID_NODE, 0x5},
        {"TST_W2", 0x11, 0x09, 0x0002, {0x08, 0x6F, 0x01, 0x00}, UPID_NODE, 0},
        {"TST_W3", 0x11, 0x09, 0x0003, {0x08, 0x6F, 0x01, 0x00}, UPID_NODE, 0},
        {"TST_W4", 0x11, 0x09, 0x0004, {0x08, 0x6F, 0x01, 0x00}, UPID_NODE, 0},
        {"TST_NEVER", 0x01, 0xA6, 0x0003, {0x08, 0x6F, 0x01, 0x00}, UPID_NODE, 0},
        {"TST_CMU_UNIT", 0x11, 0x0A, 0x0001, {0x08, 0x6F, 0x01, 0x00}, UPID_CMU, 0},
        // The substitutes of unknown RAS codes: no sensor for their unit.
        {"BFW_LOG_ERR_N", 0x10, 0x01, 0x0002, {0xC3, 0x6F, 0x05, 0x00}, UPID_NODE, 0},
        {"BFW_LOG_ERR_B", 0x10, 0x01, 0x0003, {0xC3, 0x6F, 0x05, 0x00}, UPID_BOB, 0},
    };
    return c;
}

namespace {

// code1 also serves as fru1 and err_level is the same throughout, so the records differ only in
// what codes() lists.
std::string catalog()
{
    std::vector<std::vector<uint8_t>> recs;
    for (const Code& c : codes()) {
        sp::test::LogRec r;
        r.ras = c.ras;
        r.dm = c.dm, r.mid = c.mid, r.fault = c.fault;
        r.sel = c.sel;
        r.data.code1 = c.code1;
        r.data.fru1 = c.code1;
        r.data.err_level = 0x0400;
        r.data.log_mask = c.mask;
        snprintf(r.data.message, sizeof r.data.message, "%s happened", c.ras);
        recs.push_back(r.bytes());
    }
    return sp::test::joinRecords(recs);
}

// The PSU has two rows for type 0x08, told apart by direction: 1 leads to kPsuOut, 0 to kPsuIn.
// CMU errors share kPlain with node errors.
std::string sensorCatalog()
{
    using sp::test::snsRecord;
    return sp::test::joinRecords({
        snsRecord(UPID_NODE, 0x08, 0, 1, kPlain, {}, 0, 0),
        snsRecord(UPID_NODE, 0xC1, 0, 1, kOrdered, {}, 0, 0),
        snsRecord(UPID_NODE, 0xC2, 0, 1, kOddOnly, {}, 0, 0),
        snsRecord(UPID_NODE, 0x09, 0, 1, kOddPlain, {}, 0, 0),
        snsRecord(UPID_PSU, 0x08, 1, 0, kPsuOut, {}, 0, 0),
        snsRecord(UPID_PSU, 0x08, 0, 0, kPsuIn, {}, 0, 0),
        snsRecord(UPID_CMU, 0x08, 0, 1, kPlain, {}, 0, 0),
    });
}

// The numbers 0x50 and 0x51 have to match kPsuOut and kPsuIn.
const char* kChassisSensors = "0x02 0 0xCE 0x6F 0x00 0 Log_Error        0 0 0 0 0 0x0000\n"
                              "0x50 0 0x08 0x6F 0x00 0 PSU_Out          0 0 0 0 0 0x0000\n"
                              "0x51 0 0x08 0x6F 0x00 0 PSU_In           0 0 0 0 0 0x0000\n"
                              "0x10 0 0x01 0x01 0x00 1 Inlet_Temp       1 1 0 0 0 30 0 5 10 40 45 50\n";
// Instances 1 to 16 get this same text. 0x40 to 0x43 have to match kPlain, kOrdered, kOddOnly and
// kOddPlain, by which sensorCatalog() refers to them.
const char* kNodeSensors = "0x90 0 0xCE 0x6F 0x03 0 Log_Error        0 0 0 0 0 0x0000\n"
                           "0x40 0 0x08 0x6F 0x03 0 Node_Status      0 0 0 0 0 0x0000\n"
                           "0x41 0 0xC1 0x6F 0x03 0 Node_FRU         0 0 0 0 0 0x0000\n"
                           "0x42 0 0xC2 0x6F 0x02 0 Pair_FRUE        0 0 0 0 0 0x0000\n"
                           "0x43 0 0x09 0x6F 0x02 0 Pair_Status      0 0 0 0 0 0x0000\n";

} // namespace

void Fixture::SetUp()
{
    sp::test::installDataCatalogs(root_);
    for (int i = 1; i <= 17; ++i) {
        char name[64];
        // Two digits, so the names run from sensors_inst01.txt to sensors_inst17.txt.
        snprintf(name, sizeof name, "/sp/etc/ipmistack/sensors_inst%02d.txt", i);
        if (shippedData()) {
            // A source file that cannot be opened gives an empty table, not an error at this
            // point.
            std::ifstream in(sp::test::sourceDir() + "/data" + name);
            root_.writeFile(name, std::string(std::istreambuf_iterator<char>(in), {}));
        } else {
            root_.writeFile(name, (i == 17 ? kChassisSensors : kNodeSensors) + extraSensors(i));
        }
    }
    // Written after installDataCatalogs, so that the test's own catalogues are the ones left in
    // place.
    if (!shippedData()) {
        root_.writeFile(SPLOG_MSGLOG_FILE, catalog());
        root_.writeFile(SPLOG_MSGSNS_FILE, sensorCatalog());
    }
    root_.writeFile("/tmp/frueinfo.txt", "CMU#0 present\n");
    // The first failing ASSERT leaves SetUp, so later services are not started on a broken base;
    // TearDown still runs.
    ASSERT_TRUE(sp::platform::makeDirs(root_.path("/logs"), 0700));
    ASSERT_EQ(ipmistack_attach(), 0);
    ASSERT_EQ(ZQAPI_MemSensorAreaInit(), 0);
    ASSERT_EQ(zqpdklib_log_start(), 0);
    ASSERT_EQ(ErrCodeConvTable::getInstance().reload(), 0);
    // The collection windows outlive a fixture. Without this, codes collected in one test would
    // still be there in the next.
    for (int k = 0; k < sp::splogipmi::kKinds; ++k) {
        auto& w = sp::splogipmi::collectionWindow(k);
        std::lock_guard<std::mutex> g(w.mutex);
        w.codes.clear();
        w.start = timeval{};
    }
}

void Fixture::TearDown()
{
    // Comes first, so that no log-save thread still needs a semaphore when it is removed. EXPECT
    // rather than ASSERT lets the removal go on after a timeout.
    EXPECT_TRUE(idle()) << "the log-save threads finish what the test posted";
    for (int key = SPLOG_SEMKEY_NODE; key < SPLOG_SEMKEY_NODE + 17; ++key) {
        // Without IPC_CREAT this only looks the set up; a key that was never used gives -1 and is
        // passed over. System V semaphores outlive the process, hence the explicit removal.
        int id = semget(key, 0, 0);
        if (id >= 0)
            semctl(id, 0, IPC_RMID);
    }
    for (int key : {SPLOG_SEMKEY_TRACE_SNAP, SPLOG_SEMKEY_CONFIGURATION, SPLOG_SEMKEY_SENSORLIST, SPLOG_SEMKEY_ARCHIVE}) {
        int id = semget(key, 0, 0);
        if (id >= 0)
            semctl(id, 0, IPC_RMID);
    }
}

// Unlike catalog(), sets a severity, lets fru1 differ from code1, and leaves err_level and
// log_mask as LogRec has them.
sp::test::LogRec Fixture::catalogEntry(const char* ras, uint8_t dm, uint8_t mid, uint16_t fault, uint8_t code1,
                                       uint8_t fru1)
{
    sp::test::LogRec r;
    r.ras = ras;
    r.dm = dm, r.mid = mid, r.fault = fault;
    r.sel = {0x08, 0x6F, 0x01, 0x00};
    r.data.code1 = code1;
    r.data.fru1 = fru1;
    r.data.severity = 0x80;
    snprintf(r.data.message, sizeof r.data.message, "%s happened", ras);
    return r;
}

// The catalogue must already exist and end in its zero record, since exactly one record's length
// is cut off before the new ones are added.
void Fixture::addCatalogEntries(const std::vector<std::vector<uint8_t>>& recs)
{
    std::string cat = root_.readFile(SPLOG_MSGLOG_FILE);
    // The zero record the file reader adds at the end stays last.
    cat.resize(cat.size() - SPLOG_MSGLOG_RECORD);
    root_.writeFile(SPLOG_MSGLOG_FILE, cat + sp::test::joinRecords(recs) + std::string(SPLOG_MSGLOG_RECORD, '\0'));
}

bool Fixture::idle()
{
    // The limit is multiplied by the clock's scale: at a scale of 10 it is 600000, which passes in
    // the same real time.
    return sp::splogipmi::linkExceptionsIdle(static_cast<uint64_t>(60000 * sp::platform::clock::timeScale()));
}

int Fixture::regist(const std::string& ras, int inst, splog_linkup_info* link, uint8_t direction)
{
    splog_info info;
    memset(&info, 0, sizeof info);
    // At most 16 bytes are taken. A shorter code is padded with zeros by the memset; one of 16 or
    // more fills them with no terminator.
    memcpy(info.ras_code, ras.data(), std::min<size_t>(ras.size(), 16));
    info.BMCInst = static_cast<uint8_t>(inst);
    info.direction = direction;
    splog_linkup_info own;
    memset(&own, 0, sizeof own);
    return zqpdklib_log_save_sel_error_log(&info, link ? link : &own);
}

uint16_t Fixture::state(uint8_t sensor, int inst)
{
    // The result is used unchecked, so the sensor has to be in that instance's table.
    return GetSensorInfo(sensor, 0, inst)->SensorReading;
}

// Overwrites the whole state word directly, without registering an error, to give a test its
// starting point.
void Fixture::setState(uint8_t sensor, int inst, uint16_t bits)
{
    GetSensorInfo(sensor, 0, inst)->SensorReading = bits;
}

int Fixture::selCount(int inst)
{
    SELInfo_T info{};
    ipmistack_sel_info(inst, &info);
    return info.Entries;
}

// Follows the chain of ids from 0 until the next id is 0xFFFF. An empty SEL gives a zeroed record.
SELEventRecord_T Fixture::lastSel(int inst)
{
    SELEventRecord_T rec{}, last{};
    uint16_t id = 0, next = 0;
    while (ipmistack_sel_get(inst, id, &rec, &next) == 0) {
        last = rec;
        if (next == 0xFFFF)
            break;
        id = next;
    }
    return last;
}

// False if the file is missing or short, if the search does not give exactly one hit, or if the
// two records differ; in the last case out has already been filled.
bool Fixture::readBack(int inst, uint16_t id, splog_error_log& out)
{
    std::vector<uint8_t> buf(128 * 4);
    // The time of the entry is found by the id alone: search over all time.
    splog_linkup_info l;
    memset(&l, 0, sizeof l);
    l.log_id = id;
    l.BMCInst = inst;
    uint32_t n = 0;
    // The reference search takes the error's time and id: the time comes
    // from the record in the error's folder, which must match what the
    // search returns byte for byte.
    std::string path = sp::platform::rootPath("/logs/Node" + std::to_string(inst - 1) + "/ID" + hex4(id) + "/error");
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        return false;
    splog_error_log file{};
    const bool ok = fread(&file, sizeof file, 1, f) == 1;
    fclose(f);
    if (!ok)
        return false;
    l.time = file.time;
    if (zqlib_log_link_search_ref(SPLOG_TYPE_ERROR, &l, 4, 1, buf.data(), nullptr, &n) != 0 || n != 1)
        return false;
    memcpy(&out, buf.data(), sizeof out);
    return memcmp(&out, &file, sizeof out) == 0;
}

// The path is relative to the test root, and node folders count from 0: instance 1 with id 0x1A
// gives /logs/Node0/ID001a.
std::string Fixture::folder(int inst, unsigned id) const
{
    return "/logs/Node" + std::to_string(inst - 1) + "/ID" + hex4(id);
}

// The mask keeps the result at four digits: 0x12345 gives "2345".
std::string hex4(unsigned v)
{
    char b[8];
    snprintf(b, sizeof b, "%04x", v & 0xFFFF);
    return b;
}

} // namespace errreg_test
