/*
 * Exercises the event log's C calls and its file parser by storing records and reading them back.
 * Most tests add records through one helper, walk the log by id through another, and compare ids,
 * sensor numbers and data bytes with what was put in. Several fork, because the log of an instance
 * is shared by processes through its file under the test root; a child can report only through its
 * exit status. Tests use separate instance numbers or roots, so ids can be checked as exact
 * values. The last test needs no root, as it serializes and parses an image in memory.
 */
#include "ipmistack/IpmiStack.h"
#include "ipmistack/Sel.h"

#include "testsupport/TempRoot.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

class Sel : public sp::test::RootedTest {
protected:
    // Builds a 16-byte record whose ID stays 0, since the log assigns the id and returns it in
    // RecID. The call must answer 3 bytes, the completion code and the two-byte id, even when it
    // refuses the record; so callers have to check CompletionCode themselves.
    static AddSELRes_T add(int inst, uint8_t sensor, uint8_t data1 = 0)
    {
        SELEventRecord_T r{};
        r.Type = 2;
        r.TimeStamp = GetSelTimeStamp(inst);
        r.GenID[0] = 0x20;
        r.EvMRev = 4;
        r.SensorNum = sensor;
        r.EvtData1 = data1;
        AddSELRes_T res{};
        EXPECT_EQ(AddSELEntry(reinterpret_cast<uint8_t*>(&r), 16, reinterpret_cast<uint8_t*>(&res), inst), 3);
        return res;
    }
    static std::vector<SELEventRecord_T> list(int inst)
    {
        std::vector<SELEventRecord_T> out;
        // Id 0 asks for the first record, and each read supplies the id to ask for next, with
        // 0xFFFF marking the end. An empty log fails the first read and gives an empty vector. A
        // read failing midway also just ends the walk, which is why callers check the size.
        uint16_t id = 0, next = 0;
        SELEventRecord_T r;
        while (id != 0xFFFF && ipmistack_sel_get(inst, id, &r, &next) == 0) {
            out.push_back(r);
            id = next;
        }
        return out;
    }
};

TEST_F(Sel, RecordAddedByAnotherProcessIsListedAndPersisted)
{
    const pid_t pid = fork();
    // _exit keeps the child from running on into the rest of the test and the parent's exit
    // handlers. Failed expectations in the child do not reach the parent, so the id is turned into
    // the exit status.
    if (pid == 0)
        _exit(add(5, 0x42, 7).RecID == 1 ? 0 : 1);
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    // The + 0 yields a temporary int, so EXPECT_EQ binds its reference to that and not to the
    // field inside the response struct; the unary + on ID below does the same.
    EXPECT_EQ(add(5, 0x43).RecID + 0, 2);
    const auto recs = list(5);
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(+recs[0].ID, 1);
    EXPECT_EQ(recs[0].SensorNum, 0x42);
    EXPECT_EQ(recs[0].EvtData1, 7);
    EXPECT_EQ(+recs[1].ID, 2);
    EXPECT_TRUE(list(6).empty()); // each instance its own SEL
    struct stat st2;
    ASSERT_EQ(stat(root_.path("/conf/BMC5/SEL.dat").c_str(), &st2), 0);
    EXPECT_EQ(st2.st_mode & 0777, 0600u);
}

TEST_F(Sel, ConcurrentWritersGetDistinctIds)
{
    std::vector<pid_t> kids;
    for (int k = 0; k < 4; ++k) {
        const pid_t pid = fork();
        if (pid == 0) {
            for (int i = 0; i < 25; ++i)
                if (add(17, static_cast<uint8_t>(k)).CompletionCode != 0)
                    _exit(1);
            _exit(0);
        }
        kids.push_back(pid);
    }
    for (pid_t p : kids) {
        int st = 0;
        ASSERT_EQ(waitpid(p, &st, 0), p);
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    }
    // Four children with 25 adds each must leave ids 1 to 100 without a gap or repeat; a lost
    // update between processes would show as a short list or a wrong id.
    const auto recs = list(17);
    ASSERT_EQ(recs.size(), 100u);
    for (size_t i = 0; i < recs.size(); ++i)
        EXPECT_EQ(+recs[i].ID, i + 1);
}

TEST_F(Sel, ThreadsAddingAtOnceEachGetAStoredIdInOrder)
{
    // Threads of two processes add to one instance at once: adds that come
    // while another thread's write is under way are written together with
    // it. Each is answered only when the SEL on disk holds it, under an id
    // no other add got, in the order each thread made them.
    constexpr int kThreads = 4, kAdds = 12;
    // Returns the number of bad adds. The tags 0x10 and 0x40 plus t give the eight threads
    // distinct sensor numbers, so a record read back identifies its thread. Requiring a rising id
    // per thread holds because 96 adds from an empty log never reach the wrap.
    const auto run = [&](uint8_t processTag) {
        std::atomic<int> wrong{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                uint16_t last = 0;
                for (int i = 0; i < kAdds; ++i) {
                    const AddSELRes_T res = add(9, static_cast<uint8_t>(processTag + t), static_cast<uint8_t>(i));
                    SELEventRecord_T r{};
                    uint16_t next = 0;
                    if (res.CompletionCode != 0 || res.RecID <= last ||
                        ipmistack_sel_get(9, res.RecID, &r, &next) != 0 || r.SensorNum != processTag + t ||
                        r.EvtData1 != i)
                        ++wrong;
                    last = res.RecID;
                }
            });
        for (auto& th : threads)
            th.join();
        return wrong.load();
    };
    // The fork comes before this process starts its own threads, as a child inherits only the
    // thread that forks. The parent then does its run before waiting, so that both processes can
    // add at the same time.
    const pid_t pid = fork();
    if (pid == 0)
        _exit(run(0x40) == 0 ? 0 : 1);
    EXPECT_EQ(run(0x10), 0);
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    const auto recs = list(9);
    ASSERT_EQ(recs.size(), size_t(2 * kThreads * kAdds));
    std::map<uint8_t, int> seen; // each thread's adds in its own order
    for (size_t i = 0; i < recs.size(); ++i) {
        EXPECT_EQ(+recs[i].ID, i + 1);
        // A sensor's counter starts at 0 on first use, so its records must carry 0, 1, 2 and so on
        // up to 11 in log order.
        EXPECT_EQ(recs[i].EvtData1, seen[recs[i].SensorNum]++) << +recs[i].SensorNum;
    }
    EXPECT_EQ(seen.size(), size_t(2 * kThreads));
    EXPECT_FALSE(root_.exists("/conf/BMC9/SEL.dat.new"));
}

TEST_F(Sel, IdsWrapPastFFFEAndSkipIdsStillHeld)
{
    EXPECT_EQ(add(1, 1).RecID + 0, 1);
    EXPECT_EQ(add(1, 2).RecID + 0, 2);
    // From 0xFFFD the ids go 0xFFFD, 0xFFFE, then wrap to 1; with 1 and 2 still held, the next add
    // gets 3. Neither 0 nor 0xFFFF may be set as a next id.
    ASSERT_EQ(ipmistack_sel_set_next_id(1, 0xFFFD), 0);
    EXPECT_EQ(add(1, 3).RecID + 0, 0xFFFD);
    EXPECT_EQ(add(1, 4).RecID + 0, 0xFFFE);
    EXPECT_EQ(add(1, 5).RecID + 0, 3); // 1 and 2 are still held
    // Clear empties the SEL while ids go on; then the old ids come back.
    ASSERT_EQ(ipmistack_sel_clear(1), 0);
    EXPECT_TRUE(list(1).empty());
    EXPECT_EQ(add(1, 6).RecID + 0, 4);
    ASSERT_EQ(ipmistack_sel_set_next_id(1, 1), 0);
    EXPECT_EQ(add(1, 7).RecID + 0, 1);
    SELInfo_T info{};
    ASSERT_EQ(ipmistack_sel_info(1, &info), 0);
    EXPECT_EQ(info.Entries, 2);
    EXPECT_EQ(info.NextID, 2);
    EXPECT_NE(info.LastEraseTime, 0u);
    EXPECT_NE(ipmistack_sel_set_next_id(1, 0), 0);
    EXPECT_NE(ipmistack_sel_set_next_id(1, 0xFFFF), 0);
}

TEST_F(Sel, FullSelRefusesWithOutOfSpace)
{
    for (int i = 0; i < SEL_MAX_RECORDS; ++i)
        ASSERT_EQ(add(2, 1).CompletionCode, 0) << i;
    // The add beyond the limit is refused with id 0 and no old record is dropped to make room.
    const AddSELRes_T res = add(2, 1);
    EXPECT_EQ(res.CompletionCode, CC_OUT_OF_SPACE);
    EXPECT_EQ(res.RecID + 0, 0);
    EXPECT_EQ(list(2).size(), size_t(SEL_MAX_RECORDS));
}

TEST_F(Sel, BadRequestsGetACompletionCodeAndNoId)
{
    uint8_t rec[16] = {};
    AddSELRes_T res{};
    struct Case {
        uint8_t len;
        int inst;
        uint8_t cc;
    } cases[] = {{15, 1, CC_REQ_INV_LEN}, {17, 1, CC_REQ_INV_LEN}, {16, 0, CC_PARAM_OUT_OF_RANGE},
                 {16, 18, CC_PARAM_OUT_OF_RANGE}};
    for (const auto& c : cases) {
        // The id is preset to 0x1234 so that the check for 0 proves a refusal overwrites it.
        res = AddSELRes_T{0, 0x1234};
        AddSELEntry(rec, c.len, reinterpret_cast<uint8_t*>(&res), c.inst);
        EXPECT_EQ(res.CompletionCode, c.cc);
        EXPECT_EQ(res.RecID + 0, 0);
    }
}

TEST_F(Sel, DamagedFileIsKeptAsideWithItsWholeRecordsCarriedOn)
{
    // Three records stored, then the file spoilt in the ways a cut-short
    // write, a cut-short clear or a bad block leave it.
    for (uint8_t k = 1; k <= 3; ++k)
        ASSERT_EQ(add(3, k).RecID + 0, k);
    const std::string good = root_.readFile("/conf/BMC3/SEL.dat");
    // A 32-byte head is followed by 16-byte records at offsets 32, 48 and 64. The cases patch the
    // next id at offset 8 and the record count at offset 10, both low byte first.
    ASSERT_EQ(good.size(), 32u + 3 * 16);
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<uint8_t> sensorsKept;
        // The id the following add must get: the head's next id if usable, else one past the
        // highest id kept. With the next id zeroed and records 1 to 3 whole, that is 4; with
        // nothing kept it is 1.
        uint16_t nextId;
    } cases[] = {
        {"head counts one record more than the file holds", good.substr(0, 8) + std::string("\x05\x00\x04\x00", 4) +
                                                               good.substr(12),
         {1, 2, 3}, 5},
        {"last record torn", good.substr(0, good.size() - 5), {1, 2}, 4},
        {"stale records after a clear", good.substr(0, 10) + std::string("\x01\x00", 2) + good.substr(12), {1}, 4},
        {"second record's id spoilt", good.substr(0, 48) + std::string(2, '\0') + good.substr(50), {1, 3}, 4},
        {"next id spoilt", good.substr(0, 8) + std::string(2, '\0') + good.substr(10), {1, 2, 3}, 4},
        {"not a SEL at all", "SEL1 garbage that is not a sel", {}, 1},
    };
    // Names the file set aside: 0 gives SEL.dat.bad, 1 gives SEL.dat.bad.2, and the sixth case
    // ends at SEL.dat.bad.6.
    int asideCount = 0;
    for (const auto& c : cases) {
        root_.writeFile("/conf/BMC3/SEL.dat", c.bytes);
        // The file was replaced under a running process, so this add has to work from the bytes
        // now on disk, not from what the add before left in memory.
        const AddSELRes_T res = add(3, 0x77);
        ASSERT_EQ(res.CompletionCode, 0) << c.what;
        EXPECT_EQ(res.RecID + 0, c.nextId) << c.what;
        const auto recs = list(3);
        ASSERT_EQ(recs.size(), c.sensorsKept.size() + 1) << c.what;
        for (size_t i = 0; i < c.sensorsKept.size(); ++i)
            EXPECT_EQ(recs[i].SensorNum, c.sensorsKept[i]) << c.what;
        EXPECT_EQ(recs.back().SensorNum, 0x77) << c.what;
        // The damaged file is kept as it was, each under its own name.
        const std::string aside =
            std::string("/conf/BMC3/SEL.dat.bad") + (asideCount ? "." + std::to_string(asideCount + 1) : "");
        ++asideCount;
        ASSERT_TRUE(root_.exists(aside)) << c.what;
        EXPECT_EQ(root_.readFile(aside), c.bytes) << c.what;
        const std::string log = root_.readFile(IPMISTACK_DEBUG_LOG);
        EXPECT_NE(log.find("BMC3/SEL.dat: not a SEL file; moved to " + root_.path(aside) + ", " +
                           std::to_string(c.sensorsKept.size()) + " whole records of it kept"),
                  std::string::npos)
            << c.what << log;
    }
}

TEST(SelImage, LoaderRefusesInconsistentFiles)
{
    ipmistack::SelImage img;
    img.nextId = 9;
    img.records.push_back({1, 0, 2});
    img.records.push_back({2, 0, 2});
    const std::vector<uint8_t> good = ipmistack::serializeSel(img);
    ipmistack::SelImage back;
    ASSERT_TRUE(ipmistack::parseSel(good.data(), good.size(), back));
    EXPECT_EQ(back.records.size(), 2u);
    EXPECT_EQ(back.nextId, 9);
    struct Case {
        size_t at;
        uint8_t value;
    } cases[] = {{0, 'X'}, {8, 0}, {10, 1}, {10, 3}, {32, 0}, {48, 1} /* duplicate id */};
    // Each case spoils one byte of a fresh copy, so the refusal can come only from that byte: for
    // instance a count of 1 or 3 where two records follow, or a second record whose id becomes 1
    // like the first. The parser itself salvages nothing.
    for (const auto& c : cases) {
        auto bad = good;
        bad[c.at] = c.value;
        EXPECT_FALSE(ipmistack::parseSel(bad.data(), bad.size(), back)) << c.at;
    }
    EXPECT_FALSE(ipmistack::parseSel(good.data(), good.size() - 1, back));
}

} // namespace
