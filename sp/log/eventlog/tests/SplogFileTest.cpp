/*
 * Tests the splog file functions against real head and data files under a temporary root. The
 * fixture creates the node's semaphore and empty head files; tests then save through save(), which
 * fetches the type's descriptor and calls splog_save_fsbx_log, and check the raw bytes on disk.
 * Indexed and numbered types keep 16-byte entries after a 32-byte header and their data in
 * separate files, while ring types keep the records themselves after the header. A search needs
 * the head file opened and mapped first, then unmapped and closed.
 */
#include "log/eventlog/SplogFile.h"

#include "LogTestSupport.h"
#include "platform/RootPath.h"
#include "testsupport/TempRoot.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

// Instances count from 1 and node folders from 0, so instance 17 belongs to Node16. Instances 0
// and 18 are used below as values out of range.
constexpr int kInst = 1; // node 0

class SplogFiles : public sp::test::RootedTest {
protected:
    void SetUp() override
    {
        // The descriptors fetched later carry this semaphore's id, so it has to exist before a
        // test calls info(). If creation fails, the test body is skipped but TearDown still runs,
        // with sem_ at -1.
        ASSERT_EQ(splog_semaphore_create(SPLOG_SEMKEY_NODE, &sem_, 1), 0);
        sp::test::installFreshHeads(root_);
    }
    // A System V semaphore stays in the kernel after the process ends, so without this it would
    // still be there for the next test.
    void TearDown() override { splog_semaphore_remove(sem_); }

    // Takes the path from the table itself and not from splog_file_get_file_info, so the raw reads
    // do not depend on a function under test. The type must be in the table and its path must
    // contain %d.
    static std::string headPath(uint32_t type)
    {
        splog_file f;
        for (const auto& row : splog_file_info)
            if (row.type == type)
                f = row;
        std::string p = f.head_path;
        return p.replace(p.find("%d"), 2, "0");
    }
    // Replaces the whole file, so a shorter vector also shortens it; the head check test relies on
    // that to cut off one byte.
    void writeBytes(const std::string& sys, const std::vector<uint8_t>& b) const
    {
        const int fd = open(root_.path(sys).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0) << sys;
        ASSERT_EQ(write(fd, b.data(), b.size()), ssize_t(b.size()));
        close(fd);
    }
    // A file that does not exist reads as an empty vector, not as an error.
    std::vector<uint8_t> readBytes(const std::string& sys) const
    {
        std::ifstream in(root_.path(sys), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    splog_head header(uint32_t type) const
    {
        splog_head h{};
        const auto b = readBytes(headPath(type));
        memcpy(&h, b.data(), sizeof h);
        return h;
    }
    // Works for types whose head file holds 16-byte entries: slot 2 starts at 32 + 16 * 2 = 64. In
    // a ring type such as psu_environment the same offset would fall inside a record.
    splog_index entry(uint32_t type, unsigned slot) const
    {
        splog_index e{};
        const auto b = readBytes(headPath(type));
        memcpy(&e, b.data() + 32 + 16 * slot, sizeof e);
        return e;
    }
    // Writes a header and entries into a head file directly.
    void setHead(uint32_t type, const splog_head& h, const std::vector<std::pair<unsigned, splog_index>>& entries)
    {
        // The file is read first and written back whole, so slots not listed in entries keep their
        // bytes and the size stays the same.
        auto b = readBytes(headPath(type));
        memcpy(b.data(), &h, sizeof h);
        for (const auto& [slot, e] : entries)
            memcpy(b.data() + 32 + 16 * slot, &e, sizeof e);
        writeBytes(headPath(type), b);
    }
    static splog_file info(uint32_t type)
    {
        splog_file f;
        EXPECT_EQ(splog_file_get_file_info(type, kInst, &f), 0);
        return f;
    }
    // Fields not set here stay zero, link_type among them; the rewrite tests must set it
    // themselves. num is the suffix of a temporary folder, where 0 means no suffix.
    static splog_linkup_info link(uint32_t logId, int32_t sec, int32_t num = 0)
    {
        splog_linkup_info l{};
        l.time.time.tv_sec = sec;
        l.log_id = logId;
        l.num = num;
        l.BMCInst = kInst;
        return l;
    }
    int save(uint32_t type, std::vector<uint8_t> data, splog_linkup_info l)
    {
        splog_file f = info(type);
        // A record size of 0 marks a type with data of variable length, such as scan_history_bmc,
        // so the length given by the caller is used.
        if (f.record_size == 0)
            f.record_size = static_cast<uint32_t>(data.size());
        // Data for a type of fixed size is padded with zeros or cut to the record size, so the
        // save never reads past the vector. The vector is a copy, so the caller's data keeps its
        // length.
        data.resize(f.record_size);
        return splog_save_fsbx_log(&f, data.data(), &l);
    }
    static mode_t mode(const std::string& real)
    {
        struct stat st;
        // 01000 lies outside the 0777 mask, so a failed stat cannot be taken for a real permission
        // value.
        return stat(real.c_str(), &st) == 0 ? st.st_mode & 0777 : 01000;
    }
    int sem_ = -1;
};

TEST_F(SplogFiles, FirstSaveOfAnIndexedTypeWritesDataEntryAndHeader)
{
    splog_error_log rec{};
    rec.log_id = 0x2a;
    std::vector<uint8_t> data(128);
    memcpy(data.data(), &rec, 128);
    // save() does not go through splog_check_linkup_info, so the test makes the ID folder itself.
    // Its name is the log id in four hex digits: 0x2a gives ID002a.
    ASSERT_EQ(mkdir(root_.path("/logs/Node0/ID002a").c_str(), 0700), 0);
    ASSERT_EQ(save(SPLOG_TYPE_ERROR, data, link(0x2a, 1000)), 0);
    const splog_head h = header(SPLOG_TYPE_ERROR);
    // One save moves next_slot from 0 to 1 while the oldest entry stays in slot 0.
    EXPECT_EQ(h.next_slot, 1u);
    EXPECT_EQ(h.oldest_slot, 0u);
    EXPECT_EQ(h.state, 1u);
    EXPECT_EQ(entry(SPLOG_TYPE_ERROR, 0).log_id, 0x2a);
    EXPECT_EQ(entry(SPLOG_TYPE_ERROR, 0).tv_sec, 1000u);
    EXPECT_EQ(readBytes("/logs/Node0/ID002a/error"), data);
    EXPECT_EQ(mode(root_.path("/logs/Node0/ID002a/error")), 0600u);
}

TEST_F(SplogFiles, PerErrorTypeWrapsAndFreesTheOldestSlot)
{
    const uint32_t T = 0x00060000; // sensorlist: 10 slots of 130 bytes
    for (uint32_t id = 1; id <= 10; ++id) {
        // The index picks one hex digit, so id 10 gives ID000a; this works up to id 10, the last
        // one in the loop.
        ASSERT_EQ(mkdir(root_.path("/logs/Node0/ID000" + std::string(1, "0123456789a"[id])).c_str(), 0700), 0);
        ASSERT_EQ(save(T, std::vector<uint8_t>(130, uint8_t(id)), link(id, 100 + id)), 0);
    }
    splog_head h = header(T);
    // The tenth save fills slot 9 and next_slot wraps to 0. Both pointers are 0 again as in an
    // empty file, so state 3 is what tells a full ring from an empty one.
    EXPECT_EQ(h.state, 3u);
    EXPECT_EQ(h.next_slot, 0u);
    EXPECT_EQ(h.oldest_slot, 0u);
    ASSERT_TRUE(root_.exists("/logs/Node0/ID0001/sensorlist.zip"));
    ASSERT_EQ(mkdir(root_.path("/logs/Node0/ID000b").c_str(), 0700), 0);
    // The eleventh save reuses slot 0. It deletes the data file of id 1, which that slot named,
    // and moves the oldest slot on to 1, where id 2 is.
    ASSERT_EQ(save(T, std::vector<uint8_t>(130, 11), link(11, 111)), 0);
    EXPECT_FALSE(root_.exists("/logs/Node0/ID0001/sensorlist.zip"));
    h = header(T);
    EXPECT_EQ(h.next_slot, 1u);
    EXPECT_EQ(h.oldest_slot, 1u);
    EXPECT_EQ(entry(T, 0).log_id, 11);
}

// Freeing an error slot removes the ID folder only when its error record is
// the entry's: a newer error may have reused the SEL id.
TEST_F(SplogFiles, FreedErrorSlotRemovesOnlyItsOwnFolder)
{
    struct Case {
        const char* what;
        int32_t recordTime;
        uint16_t recordId;
        bool writeRecord;
        bool removed;
    } cases[] = {
        {"record of the freed entry", 500, 5, true, true},
        {"newer error with the same id", 900, 5, true, false},
        {"record of another id", 500, 6, true, false},
        {"no record at all", 0, 0, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The entry about to be freed has time 500 and id 5. The folder may go only if the error
        // record in it has both values: time 900 or id 6 keeps it, and so does a missing record.
        splog_index old{500, 0, 5, 0, 0};
        // A full ring with both pointers at 0, so the next save has to free slot 0. The head size
        // is 32 + 16 * 256 = 4128.
        setHead(SPLOG_TYPE_ERROR, {4128, 128, 256, 0, 0, 0, 3, 0}, {{0, old}});
        // The cases share one folder name, and a folder kept by the case before would make mkdir
        // fail.
        sp::test::removeTree(root_.path("/logs/Node0/ID0005"));
        ASSERT_EQ(mkdir(root_.path("/logs/Node0/ID0005").c_str(), 0700), 0);
        root_.writeFile("/logs/Node0/ID0005/detail", "keep?");
        if (c.writeRecord) {
            splog_error_log rec{};
            rec.time.time.tv_sec = c.recordTime;
            rec.log_id = c.recordId;
            writeBytes("/logs/Node0/ID0005/error",
                       std::vector<uint8_t>(reinterpret_cast<uint8_t*>(&rec), reinterpret_cast<uint8_t*>(&rec) + 128));
        }
        ASSERT_EQ(mkdir(root_.path("/logs/Node0/ID0007").c_str(), 0700), 0);
        ASSERT_EQ(save(SPLOG_TYPE_ERROR, std::vector<uint8_t>(128, 7), link(7, 1000)), 0);
        // The detail file stands for the rest of the folder: it must go with the folder or stay
        // with it, whatever happens to the slot.
        EXPECT_EQ(root_.exists("/logs/Node0/ID0005/detail"), !c.removed);
        // The slot is reused in each case, also when the folder of the old entry is kept.
        EXPECT_EQ(entry(SPLOG_TYPE_ERROR, 0).log_id, 7);
        sp::test::removeTree(root_.path("/logs/Node0/ID0007"));
    }
}

TEST_F(SplogFiles, ScanTypeAppendsPerLogIdAndComparesIdsIn16Bits)
{
    const uint32_t T = 0x00120000; // scan_history_bmc: 10 slots
    ASSERT_EQ(mkdir(root_.path("/logs/Node0/ID0009").c_str(), 0700), 0);
    ASSERT_EQ(save(T, std::vector<uint8_t>(3, 'a'), link(9, 10)), 0);
    // A second save under the same log id adds to the data file, so 3 and then 4 bytes give 7.
    ASSERT_EQ(save(T, std::vector<uint8_t>(4, 'b'), link(9, 10)), 0);
    EXPECT_EQ(root_.readFile("/logs/Node0/ID0009/scan_history_bmc"), "aaabbbb");
    EXPECT_EQ(header(T).next_slot, 1u); // the second save left the file's header
    // The entry of the second save did go into slot 1, although next_slot still points there.
    EXPECT_EQ(entry(T, 1).log_id, 9);

    // Wrapped, oldest slot holds id 5; a save under the temporary id 0x10005
    // (16 bits: 5) must not remove the scan file of error 5.
    setHead(T, {192, 0, 10, 0, 0, 0, 3, 0}, {{0, {1, 0, 5, 0, 0}}});
    ASSERT_EQ(mkdir(root_.path("/logs/Node0/ID0005").c_str(), 0700), 0);
    root_.writeFile("/logs/Node0/ID0005/scan_history_bmc", "error 5");
    // 0x10005 is 65541 in decimal, and temporary folders carry the decimal id, while ID folders
    // use hex.
    ASSERT_EQ(mkdir(root_.path("/logs/Node0/TMP65541").c_str(), 0700), 0);
    splog_file f = info(T);
    // info() returns the path for registered ID folders. Copying the temporary path over it sends
    // the save to the TMP folder, which splog_check_linkup_info does for the caller in other
    // tests.
    memcpy(f.data_path, f.tmp_data_path, sizeof f.data_path);
    // This type has record size 0, so a direct call must state the length of the two bytes itself.
    f.record_size = 2;
    splog_linkup_info l = link(0x10005, 20);
    ASSERT_EQ(splog_save_fsbx_log(&f, const_cast<char*>("zz"), &l), 0);
    EXPECT_EQ(root_.readFile("/logs/Node0/ID0005/scan_history_bmc"), "error 5");
    EXPECT_EQ(root_.readFile("/logs/Node0/TMP65541/scan_history_bmc"), "zz");
}

TEST_F(SplogFiles, TemporaryFoldersAndSuffixes)
{
    const uint32_t T = 0x00070000; // detail
    for (int num : {0, 2}) {
        splog_linkup_info l = link(1234, 5, num);
        splog_file f = info(T);
        // A link-up that already has an id must find its folder: the check reports it missing and
        // does not create it.
        EXPECT_EQ(splog_check_linkup_info(&l, kInst, &f), SPLOG_ERR_NOT_FOUND);
        const std::string folder = num ? "/logs/Node0/TMP01234_2" : "/logs/Node0/TMP01234";
        ASSERT_EQ(mkdir(root_.path(folder).c_str(), 0700), 0);
        // The descriptor is fetched again so that the second check starts from the table's values
        // and not from what the failed call left. After success it leads the save into the
        // temporary folder.
        f = info(T);
        ASSERT_EQ(splog_check_linkup_info(&l, kInst, &f), 0);
        std::vector<uint8_t> data(1024, 'd');
        ASSERT_EQ(splog_save_fsbx_log(&f, data.data(), &l), 0);
        EXPECT_TRUE(root_.exists(folder + "/detail"));
    }
    // A new link-up makes its folder owner-only; a taken name gets a suffix.
    splog_linkup_info fresh = link(0, 5);
    splog_file f = info(T);
    ASSERT_EQ(splog_check_linkup_info(&fresh, kInst, &f), 0);
    const std::string made = root_.path(sp::splog::format("/logs/Node0/TMP%05u", fresh.log_id));
    EXPECT_EQ(mode(made), 0700u);
    EXPECT_EQ(fresh.num, 0);
    splog_linkup_info second = link(0, 5);
    ASSERT_EQ(splog_check_linkup_info(&second, kInst, &f), 0);
    // The second request gets the same id, so num alone tells the two folders apart: 0 gives the
    // plain name and 1 gives _1.
    EXPECT_EQ(second.log_id, fresh.log_id);
    EXPECT_EQ(second.num, 1);
    EXPECT_EQ(mode(made + "_1"), 0700u);
}

TEST_F(SplogFiles, NumberedTypeShiftsItsFilesAndSearchesEverySlot)
{
    for (int i = 1; i <= 4; ++i) {
        // The first byte names the save, '1' to '4', so it shows which save a file holds after the
        // shift; save() fills the rest up to the record size.
        std::vector<uint8_t> data(16, uint8_t('0' + i));
        ASSERT_EQ(save(SPLOG_TYPE_OSDUMP, data, link(0x100 + i, 100 * i)), 0) << i;
    }
    // Saves 1-3 wrote osdump00-02; the fourth shifted them down and wrote 02.
    splog_file f = info(SPLOG_TYPE_OSDUMP);
    EXPECT_EQ(readBytes("/logs/Node0/osdump00").at(0), '2');
    EXPECT_EQ(readBytes("/logs/Node0/osdump01").at(0), '3');
    EXPECT_EQ(readBytes("/logs/Node0/osdump02").at(0), '4');
    // The entries move together with the files: slot 0 now has the time of save 2, and save 1 is
    // gone.
    EXPECT_EQ(entry(SPLOG_TYPE_OSDUMP, 0).tv_sec, 200u);
    EXPECT_EQ(entry(SPLOG_TYPE_OSDUMP, 2).tv_sec, 400u);
    const splog_head h = header(SPLOG_TYPE_OSDUMP);
    // With all three files in use next_slot stays at the last slot and does not wrap to 0, because
    // here the files shift and the newest is written at the end.
    EXPECT_EQ(h.next_slot, 2u);
    EXPECT_EQ(h.state, 7u);

    splog_time_stamp ts[3];
    ASSERT_EQ(splog_get_fsbfr_timestamp(kInst, SPLOG_TYPE_OSDUMP, 3, ts), 0);
    EXPECT_EQ(ts[0].time.tv_sec, 200);
    EXPECT_EQ(ts[2].time.tv_sec, 400);
    // The type has three files, so a count of 4 is refused, as are a null array and instance 18.
    EXPECT_EQ(splog_get_fsbfr_timestamp(kInst, SPLOG_TYPE_OSDUMP, 4, ts), SPLOG_ERR_BAD_ARG);
    EXPECT_EQ(splog_get_fsbfr_timestamp(kInst, SPLOG_TYPE_OSDUMP, 3, nullptr), SPLOG_ERR_BAD_ARG);
    EXPECT_EQ(splog_get_fsbfr_timestamp(18, SPLOG_TYPE_OSDUMP, 3, ts), SPLOG_ERR_BAD_ARG);

    // The search walks all three slots, newest (slot 2) included.
    const int fd = splog_file_open(&f);
    ASSERT_GE(fd, 0);
    void* map = splog_file_map(fd, &f);
    ASSERT_NE(map, nullptr);
    std::vector<uint8_t> buf(f.record_size * 4);
    // The range runs from 0 to the largest 32-bit time, and log id 0 sets no id filter, so the
    // three entries match whatever their ids.
    splog_search_time range{{0, 0}, {0x7fffffff, 0}, 0, 0, {}};
    for (unsigned long dir : {1ul, 0ul}) {
        unsigned long found = 0;
        // Both positions start as SPLOG_SEARCH_NEW, which begins a new search; the second
        // direction must not go on from where the first one ended.
        splog_search_info pos{SPLOG_SEARCH_NEW, SPLOG_SEARCH_NEW};
        ASSERT_EQ(splog_file_search_data(kInst, map, &f, buf.data(), range, &pos, dir, 3, &found), 0);
        EXPECT_EQ(found, 3u);
        // Direction 1 goes from oldest to newest and direction 0 the other way, so the first
        // record is save 2 or save 4.
        EXPECT_EQ(buf[0], dir == 1 ? '2' : '4');
        EXPECT_EQ(buf[2 * f.record_size], dir == 1 ? '4' : '2');
    }
    splog_file_unmap(map, &f);
    splog_file_close(fd, &f);
}

TEST_F(SplogFiles, DiscardingFile00LetsTheNextSaveWriteItAgain)
{
    const uint32_t T = SPLOG_TYPE_CONSDUMP_PANIC; // 4 numbered files
    ASSERT_EQ(save(T, std::vector<uint8_t>(8192, 'a'), link(1, 10)), 0);
    ASSERT_EQ(save(T, std::vector<uint8_t>(8192, 'b'), link(2, 20)), 0);
    EXPECT_EQ(header(T).state & SPLOG_STATE_FILE00, unsigned(SPLOG_STATE_FILE00));
    // Discarding removes file 00, clears its state flag and zeroes the time in entry 0. The file
    // with 'b' is not touched by these checks.
    ASSERT_EQ(splog_delete_fsbfr_save(T, kInst), 0);
    EXPECT_FALSE(root_.exists("/logs/Node0/consdump-panic00.txt"));
    EXPECT_EQ(header(T).state & SPLOG_STATE_FILE00, 0u);
    EXPECT_EQ(entry(T, 0).tv_sec, 0u);
    // Read after the discard, so the comparison below shows what the third save alone does to the
    // pointer.
    const uint32_t next = header(T).next_slot;
    ASSERT_EQ(save(T, std::vector<uint8_t>(8192, 'c'), link(3, 30)), 0);
    EXPECT_EQ(readBytes("/logs/Node0/consdump-panic00.txt").at(0), 'c');
    EXPECT_EQ(header(T).next_slot, next); // slot 0 written again, pointer kept
    // The discard is for numbered dump types, so the error type is refused, and so is instance 0.
    EXPECT_EQ(splog_delete_fsbfr_save(SPLOG_TYPE_ERROR, kInst), SPLOG_ERR_BAD_ARG);
    EXPECT_EQ(splog_delete_fsbfr_save(T, 0), SPLOG_ERR_BAD_ARG);
}

TEST_F(SplogFiles, RingSearchWithPositionsDirectionsAndFilters)
{
    const uint32_t T = 0x04010000; // psu_environment: 144 records of 64 bytes
    for (int i = 1; i <= 5; ++i) {
        std::vector<uint8_t> rec(64, 0);
        const int32_t sec = 1000 + i;
        // A ring record carries its own time in the first four bytes, which is why the link passed
        // to save() can have time 0. Byte 20 holds the record number and is there for the test to
        // read back.
        memcpy(rec.data(), &sec, 4);
        // The values run 1, 2, 1, 2, 1, so a search for id 1 must return records 1, 3 and 5.
        rec[8] = uint8_t(i % 2 ? 1 : 2); // filter value
        rec[20] = uint8_t(i);
        ASSERT_EQ(save(T, rec, link(0, 0)), 0);
    }
    splog_file f = info(T);
    const int fd = splog_file_open(&f);
    void* map = splog_file_map(fd, &f);
    ASSERT_NE(map, nullptr);
    std::vector<uint8_t> buf(64 * 144);
    struct Case {
        unsigned long dir;
        uint16_t id;
        int32_t from, to;
        std::vector<int> expect; // record numbers, one call each with maximum 1
    } cases[] = {
        {1, 0, 0, 0x7fffffff, {1, 2, 3, 4, 5}},
        {0, 0, 0, 0x7fffffff, {5, 4, 3, 2, 1}},
        {1, 1, 0, 0x7fffffff, {1, 3, 5}},
        {1, 0, 1002, 1004, {2, 3, 4}},
    };
    for (const auto& c : cases) {
        splog_search_info pos{SPLOG_SEARCH_NEW, SPLOG_SEARCH_NEW};
        splog_search_time range{{c.from, 0}, {c.to, 0}, 0, c.id, {}};
        std::vector<int> got;
        // The limit is above the 144 slots of the ring, so a search that does not reach its end
        // fails the comparison and does not hang.
        for (int call = 0; call < 200; ++call) {
            unsigned long found = 0;
            ASSERT_EQ(splog_file_search_data(kInst, map, &f, buf.data(), range, &pos, c.dir, 1, &found), 0);
            // An empty call alone does not end the search, since a record may have been passed
            // over by the filter; the position must also have reached end_slot.
            if (found == 0 && pos.position == pos.end_slot)
                break;
            if (found)
                got.push_back(buf[20]);
        }
        EXPECT_EQ(got, c.expect);
    }
    std::vector<uint8_t> two(64 * 2);
    // Starts at slot 1 and copies two records. Slots count from 0 and record numbers from 1, so
    // these are records 2 and 3.
    EXPECT_EQ(splog_file_read_data(kInst, map, &f, two.data(), 1, 1, 2), 0); // first = stop still copies
    EXPECT_EQ(two[20], 2);
    EXPECT_EQ(two[64 + 20], 3);
    // Slots run from 0 to 143, so 144 is the first one out of range.
    EXPECT_EQ(splog_file_read_data(kInst, map, &f, two.data(), 144, 0, 1), SPLOG_ERR_BAD_ARG);
    splog_file_unmap(map, &f);
    splog_file_close(fd, &f);
}

TEST_F(SplogFiles, IndexedSearchEndsWithAZeroMarkAndFailsOnMissingData)
{
    const uint32_t T = 0x00070000; // detail
    ASSERT_EQ(mkdir(root_.path("/logs/Node0/ID0003").c_str(), 0700), 0);
    ASSERT_EQ(save(T, std::vector<uint8_t>(1024, 'x'), link(3, 50)), 0);
    splog_file f = info(T);
    const int fd = splog_file_open(&f);
    void* map = splog_file_map(fd, &f);
    // The fill value 0xEE shows which bytes the search wrote. The buffer has one record more than
    // the maximum of 2, to catch a write beyond it.
    std::vector<uint8_t> buf(1024 * 3, 0xEE);
    unsigned long found = 0;
    // The entry has time 50, outside the range 0 to 0, and is still found: a search by log id does
    // not apply the time range.
    splog_search_time byId{{0, 0}, {0, 0}, 0, 3, {}};
    ASSERT_EQ(splog_file_search_data(kInst, map, &f, buf.data(), byId, nullptr, 1, 2, &found), 0);
    EXPECT_EQ(found, 1u);
    EXPECT_EQ(buf[0], 'x');
    // The mark is a whole zero record after the last result, bytes 1024 to 2047; the record behind
    // it keeps its fill.
    EXPECT_EQ(buf[1024], 0); // end mark
    EXPECT_EQ(buf[2047], 0);
    EXPECT_EQ(buf[2048], 0xEE);
    splog_file_unmap(map, &f);
    splog_file_close(fd, &f);
    // Log id 0 takes never-written slots (an empty head file), whose data
    // file does not exist.
    splog_file e = info(0x03030000);
    const int efd = splog_file_open(&e);
    void* emap = splog_file_map(efd, &e);
    ASSERT_NE(emap, nullptr);
    std::vector<uint8_t> ebuf(8192 * 2);
    // A slot that was not written has time 0, which lies within 0 to 10, so it matches and the
    // search then fails on its data file.
    splog_search_time any{{0, 0}, {10, 0}, 0, 0, {}};
    EXPECT_EQ(splog_file_search_data(kInst, emap, &e, ebuf.data(), any, nullptr, 1, 2, &found), SPLOG_ERR_FILE_IO);
    splog_file_unmap(emap, &e);
    splog_file_close(efd, &e);
}

TEST_F(SplogFiles, RewriteTakesTheNewestEntryOfItsOwnLinkUp)
{
    const uint32_t T = 0x00070000; // detail, linked
    // Error A (time 100) and then error B (time 200) saved details into
    // their temporary folders; A is registered first, as id 0x20.
    for (auto [tmp, sec] : {std::pair<uint32_t, int>{111, 100}, {222, 200}}) {
        ASSERT_EQ(mkdir(root_.path(sp::splog::format("/logs/Node0/TMP%05u", tmp)).c_str(), 0700), 0);
        splog_file f = info(T);
        splog_linkup_info l = link(tmp, sec);
        ASSERT_EQ(splog_check_linkup_info(&l, kInst, &f), 0);
        std::vector<uint8_t> d(1024, 'd');
        ASSERT_EQ(splog_save_fsbx_log(&f, d.data(), &l), 0);
    }
    // The folder gets its final name before the entry is rewritten, so the new id and the folder
    // agree.
    ASSERT_EQ(rename(root_.path("/logs/Node0/TMP00111").c_str(), root_.path("/logs/Node0/ID0020").c_str()), 0);
    splog_linkup_info a = link(0x20, 100);
    // link_type selects the log types whose entries are rewritten; link() leaves it zero.
    a.link_type = splog_conv_logtype_to_linktype(T);
    // B's entry is newer, so taking simply the newest entry would give B the id of A. Time 100
    // leads to slot 0.
    ASSERT_EQ(splog_rewrite_log_id("/logs/Node0", &a), 0);
    EXPECT_EQ(entry(T, 0).log_id, 0x20);
    EXPECT_EQ(entry(T, 1).log_id, 222); // B's entry untouched
    // A link-up no entry was saved with rewrites nothing.
    splog_linkup_info c = link(0x30, 300);
    c.link_type = a.link_type;
    ASSERT_EQ(splog_rewrite_log_id("/logs/Node0", &c), 0);
    EXPECT_EQ(entry(T, 0).log_id, 0x20);
    EXPECT_EQ(entry(T, 1).log_id, 222);
    EXPECT_EQ(splog_rewrite_log_id("/logs/Node9", &a), SPLOG_ERR_NOT_FOUND);
    // B is registered with a time other than the one it was saved with:
    // its entry is found by the temporary id it was born with.
    ASSERT_EQ(rename(root_.path("/logs/Node0/TMP00222").c_str(), root_.path("/logs/Node0/ID0021").c_str()), 0);
    splog_linkup_info b = link(0x21, 250);
    b.link_type = a.link_type;
    // Time 250 matches no entry, as B was saved with 200, so the last argument 222 is what finds
    // it. The entry then takes both the new id and the new time.
    ASSERT_EQ(splog_rewrite_log_id("/logs/Node0", &b, 222), 0);
    EXPECT_EQ(entry(T, 1).log_id, 0x21);
    EXPECT_EQ(entry(T, 1).tv_sec, 250u);
    EXPECT_EQ(entry(T, 0).log_id, 0x20);   // A's entry untouched
}

TEST_F(SplogFiles, OsdumpRewriteStampsTheDataFileToo)
{
    std::vector<uint8_t> dump(64, 0xAB);
    ASSERT_EQ(save(SPLOG_TYPE_OSDUMP, dump, link(0x1234, 500)), 0);
    splog_linkup_info fin = link(0x42, 500);
    // The final link-up keeps the time of the save, 500, by which the entry is found; the id
    // changes from 0x1234 to 0x42.
    fin.link_type = splog_conv_logtype_to_linktype(SPLOG_TYPE_OSDUMP);
    ASSERT_EQ(splog_rewrite_log_id("/logs/Node0", &fin), 0);
    EXPECT_EQ(entry(SPLOG_TYPE_OSDUMP, 0).log_id, 0x42);
    const auto data = readBytes("/logs/Node0/osdump00");
    ASSERT_GE(data.size(), 48u);
    splog_index stamped;
    // The stamp is a 16-byte index entry at offset 32 of the data file, so it covers bytes 32 to
    // 47. The dump has 64 bytes, so byte 48 is still dump data and not padding.
    memcpy(&stamped, data.data() + 32, sizeof stamped);
    EXPECT_EQ(stamped.log_id, 0x42);
    EXPECT_EQ(stamped.tv_sec, 500u);
    EXPECT_EQ(data[0], 0xAB); // the dump itself is untouched
    EXPECT_EQ(data[48], 0xAB);
}

TEST_F(SplogFiles, ConsdumpSnapNeverWritesItsEntry)
{
    ASSERT_EQ(save(SPLOG_TYPE_CONSDUMP_SNAP, std::vector<uint8_t>(8192, 's'), link(4, 77)), 0);
    // The save was given time 77, yet the entry keeps 0: callers cannot learn the time of a snap
    // from it.
    EXPECT_EQ(entry(SPLOG_TYPE_CONSDUMP_SNAP, 0).tv_sec, 0u);
    // A single save already gives state 3, where the error type stands at 1 after its first.
    EXPECT_EQ(header(SPLOG_TYPE_CONSDUMP_SNAP).state, 3u);
    EXPECT_EQ(readBytes("/logs/Node0/consdump-snap.txt").size(), 8192u);
}

TEST_F(SplogFiles, NamesHeadChecksAndDescriptors)
{
    struct Case {
        const char* name;
        int rc;
        uint32_t type;
    } cases[] = {{"error", 0, 0x10000},          {"consdump-snap.txt", 0, 0x1020000},
                 {"consdump-panic00.txt", 0, 0x1030000}, {"consdump-panic_header", 0, 0x1030000},
                 {"osdump", 0, 0x2070000},        {"osdump02", 0, 0x2070000},
                 {"scan_history_bmc", 0, 0x120000}, {"thermal", 0, 0x40000},
                 {"inlet_thermal", 0, 0x4000000}, {"nothing-like-it", SPLOG_ERR_SYSTEM, 0}};
    // A file number, an extension or a suffix leads to the base type, so osdump02 and osdump
    // agree. inlet_thermal must not be taken for thermal, although it ends with that name.
    for (const auto& c : cases) {
        splog_type t = 0;
        EXPECT_EQ(splog_filename_to_logtype(c.name, &t), c.rc) << c.name;
        if (c.rc == 0) {
            EXPECT_EQ(t, c.type) << c.name;
        }
    }
    EXPECT_EQ(splog_check_head_file(kInst), 0);
    auto b = readBytes("/logs/Node0/cmu_electrical");
    b.pop_back();
    writeBytes("/logs/Node0/cmu_electrical", b);
    // One byte less than the expected size is enough to be reported, with 1 and not with an error
    // code.
    EXPECT_EQ(splog_check_head_file(kInst), 1);

    splog_file f;
    ASSERT_EQ(splog_file_get_file_info(SPLOG_TYPE_ERROR, 1, &f), 0);
    EXPECT_STREQ(f.head_path, "/logs/Node0/error");
    // The key grows with the node: 8000000 for Node0 and 8000016 for Node16.
    EXPECT_EQ(f.sem_key, 8000000);
    EXPECT_EQ(f.sem_id, sem_);
    // SetUp made a semaphore for Node0 alone, so the lookup for Node16 fails, but path and key are
    // filled in before it does. Instance 18 is refused as an argument.
    EXPECT_EQ(splog_file_get_file_info(SPLOG_TYPE_ERROR, 17, &f), SPLOG_ERR_SYSTEM);
    EXPECT_STREQ(f.head_path, "/logs/Node16/error");
    EXPECT_EQ(f.sem_key, 8000016);
    EXPECT_EQ(splog_file_get_file_info(SPLOG_TYPE_ERROR, 18, &f), SPLOG_ERR_BAD_ARG);
    EXPECT_EQ(splog_file_get_file_info(0x12345678, 1, &f), SPLOG_ERR_BAD_ARG);

    struct {
        uint8_t kind;
        int layers;
    } upid[] = {{18 /* CPU */, 2}, {22 /* MEM */, 3}, {1 /* SHELF */, 1}, {208 /* PANEL */, 1},
                {0, 0}, {80 /* not assigned */, 0}, {255, 0}};
    for (const auto& u : upid)
        EXPECT_EQ(splog_get_upid_count(u.kind), u.layers) << int(u.kind);

    struct timeval tv {0, 4242};
    ASSERT_EQ(splog_get_localtime(&tv), 0);
    // The call replaces the seconds and leaves the microseconds as given.
    EXPECT_EQ(tv.tv_usec, 4242);
    EXPECT_NE(tv.tv_sec, 0);
}

TEST_F(SplogFiles, FolderCheckMakesOwnerOnlyFoldersOnlyWhenAsked)
{
    root_.writeFile("/logs/Node0/plainfile", "x");
    struct Case {
        const char* path;
        int mode;
        int result;
    } cases[] = {
        {"/logs/Node0", 0, 1},                 // exists
        {"/logs/Node0/TMP00001", 1, SPLOG_ERR_NOT_FOUND}, // check only
        {"/logs/Node0/TMP00001", 0, 0},         // made
        {"/logs/Node0/TMP00001", 0, 1},
        {"/logs/Node0/a/b", 0, SPLOG_ERR_FILE_IO}, // parents are not made
        {"/logs/Node0/plainfile", 0, SPLOG_ERR_FILE_IO},
    };
    for (const auto& c : cases)
        EXPECT_EQ(splog_check_directory(c.path, c.mode), c.result) << c.path << " " << c.mode;
    EXPECT_EQ(mode(root_.path("/logs/Node0/TMP00001")), 0700u);
    int k = 0;
    ASSERT_EQ(mkdir(root_.path("/logs/Node0/TMP00001_1").c_str(), 0700), 0);
    EXPECT_EQ(splog_scanning_tmp_directory("/logs/Node0/TMP00001", k), 0);
    // The plain name and _1 are both taken, so 2 is the first free suffix.
    EXPECT_EQ(k, 2);
    std::vector<std::string> names;
    ASSERT_EQ(splog_scanning_directory("/logs/Node0", "TMP", 4, names), 0);
    // The order in which a directory lists its names is not defined, so they are sorted before the
    // comparison.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"TMP00001", "TMP00001_1"}));
    EXPECT_EQ(splog_scanning_directory("/logs/Node7", "", 15, names), SPLOG_ERR_NOT_FOUND);
}

TEST_F(SplogFiles, ProcessesSavingToOneNodeLeaveConsistentFiles)
{
    const uint32_t T = 0x04010000; // psu_environment, 144 slots
    std::vector<pid_t> kids;
    // Two writers with 40 records each make 80, below the 144 slots, so the ring does not wrap and
    // every record can be checked.
    for (int k = 0; k < 2; ++k) {
        const pid_t pid = fork();
        if (pid == 0) {
            for (int i = 0; i < 40; ++i) {
                std::vector<uint8_t> rec(64, 0);
                rec[20] = uint8_t(k);
                rec[21] = uint8_t(i);
                if (save(T, rec, link(0, 0)) != 0)
                    _exit(1);
            }
            // A child must not return from the test body, or it would run TearDown and remove the
            // semaphore that its sibling still uses. Its exit code tells the parent whether the
            // saves worked.
            _exit(0);
        }
        kids.push_back(pid);
    }
    for (pid_t p : kids) {
        int st = 0;
        ASSERT_EQ(waitpid(p, &st, 0), p);
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    }
    EXPECT_EQ(header(T).next_slot, 80u);
    const auto b = readBytes(headPath(T));
    int seen[2] = {0, 0};
    for (int s = 0; s < 80; ++s) {
        const uint8_t k = b[32 + 64 * s + 20];
        ASSERT_LT(k, 2);
        // The writers may mix in any order, but the numbers of one writer must rise without a gap.
        // A lost or overwritten record would break the sequence or the totals of 40.
        EXPECT_EQ(b[32 + 64 * s + 21], seen[k]++); // each writer's records in its order
    }
    EXPECT_EQ(seen[0], 40);
    EXPECT_EQ(seen[1], 40);
}

} // namespace
