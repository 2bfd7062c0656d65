/*
 * Checks HLogDataManager first as a store in memory and then as a writer of log files. The slot
 * tests fill a manager from a packet or from single words and read the same data back through its
 * getters. The log tests work in a fixed order: the log flag is set, dumps or histories are
 * registered, and only then is an error registered, whose id names the folder where the files are
 * looked for. The reading direction is tested with a second manager, or with a dump file written
 * by hand.
 */
#include "ras/hwerrlog/HLogDataManager.h"

#include "../../../log/errreg/tests/ErrRegTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace sp::hardlog;

using HLogDataManagerSlots = sp::test::RootedTest;

// Word i holds 0x100 * (i + 1) + unit, so unit 5 gives 0x105 in word 0 and 0x405 in word 3. As the
// six words differ, a word copied to a wrong slot cannot compare equal.
hlog_pkt_t packet(uint32_t unit)
{
    hlog_pkt_t p{};
    for (uint32_t i = 0; i < 6; ++i) {
        p.word[i] = 0x100u * (i + 1) + unit;
    }
    p.time = {1700000000, 250000};
    p.unit = unit;
    return p;
}

TEST_F(HLogDataManagerSlots, PacketWordsLandInTheirSlots)
{
    struct Case {
        unsigned char group;
        int unit;
        uint32_t size;
        // Group 2 takes its words in reverse: word 2 goes to factor slot 0 and word 0 to slot 2.
        // Group 3 has no slots at all, yet initData must still return 0 and leave both arrays
        // zero.
        std::vector<std::pair<int, int>> factor; // slot <- packet word
        std::vector<std::pair<int, int>> mask;
    } cases[] = {
        {0, 17, 144, {{0, 0}}, {{0, 3}}},
        {1, 5, 368, {{0, 0}, {4, 1}, {5, 2}}, {{0, 3}, {4, 4}, {5, 5}}},
        {2, 7, 176, {{0, 2}, {1, 1}, {2, 0}}, {{0, 5}, {1, 4}, {2, 3}}},
        {3, 1, 0, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.group));
        HLogDataManager dm(c.group, c.unit, 42);
        const hlog_pkt_t p = packet(c.unit);
        EXPECT_EQ(dm.initData(p), 0);
        analyze_log_t a;
        ASSERT_EQ(dm.getData(&a), 0);
        EXPECT_EQ(a.size, c.size);
        EXPECT_EQ(a.group, c.group);
        EXPECT_EQ(a.unit, uint32_t(c.unit));
        // Starts zeroed, because memcmp below covers the whole arrays: a slot that the case does
        // not list must read back as zero.
        analyze_log_t want{};
        for (auto [slot, word] : c.factor) {
            want.factor[slot] = p.word[word];
        }
        for (auto [slot, word] : c.mask) {
            want.mask[slot] = p.word[word];
        }
        EXPECT_EQ(memcmp(a.factor, want.factor, sizeof a.factor), 0);
        EXPECT_EQ(memcmp(a.mask, want.mask, sizeof a.mask), 0);
        splog_linkup_info link;
        ASSERT_EQ(dm.getLinkupInfo(&link), 0);
        EXPECT_EQ(link.time.time.tv_sec, 1700000000);
        EXPECT_EQ(link.BMCInst, c.unit);
        unsigned int job = 0;
        ASSERT_EQ(dm.getJobID(&job), 0);
        EXPECT_EQ(job, 42u);
    }
}

TEST_F(HLogDataManagerSlots, WordAccessAndNullArguments)
{
    HLogDataManager dm(1, 3, 1);
    dm.initData(packet(3));
    // The writes and the reads below all carry the same last number, 9, so they meet in the same
    // slot.
    register_data_t w{0xF0F0, REG_FACTOR, 9};
    dm.setData(&w);
    w = {0x3C3C, REG_MASK, 9};
    dm.setData(&w);
    w = {0xFFFF, REG_FACTOR_AND_MASK, 9}; // read only
    dm.setData(&w);
    struct Case {
        uint8_t kind;
        int rc;
        // The combined kind yields factor AND mask: 0xF0F0 & 0x3C3C is 0x3030. Had the write of
        // 0xFFFF been taken, one of these values would differ.
        uint32_t value;
    } cases[] = {{REG_FACTOR, 0, 0xF0F0}, {REG_MASK, 0, 0x3C3C}, {REG_FACTOR_AND_MASK, 0, 0x3030}, {3, -5, 7}};
    for (const Case& c : cases) {
        // The value is preset to 7, so the rejected kind 3 also shows that a failed read leaves
        // the caller's value alone.
        register_data_t r{7, c.kind, 9};
        EXPECT_EQ(dm.getData(&r), c.rc) << int(c.kind);
        EXPECT_EQ(r.value, c.value) << int(c.kind);
    }
    // The casts pick the overload; a bare nullptr would be ambiguous between the two pointer
    // types.
    EXPECT_EQ(dm.getData(static_cast<analyze_log_t*>(nullptr)), -5);
    EXPECT_EQ(dm.getData(static_cast<register_data_t*>(nullptr)), -5);
    EXPECT_EQ(dm.getLinkupInfo(nullptr), -5);
    EXPECT_EQ(dm.getGroup(nullptr), -5);
    EXPECT_EQ(dm.getBMCInst(nullptr), -5);
    EXPECT_EQ(dm.getJobID(nullptr), -5);
    dm.setData(static_cast<const analyze_log_t*>(nullptr));
    dm.setData(static_cast<const register_data_t*>(nullptr));

    // Link clearing: mode 1 keeps the time and the instance.
    splog_linkup_info l{};
    l.time.time = {5, 6};
    l.log_id = 0x12, l.num = 3, l.BMCInst = 3, l.link_type = 8;
    dm.setLinkupInfo(&l);
    dm.clearLinkupInfo(1);
    ASSERT_EQ(dm.getLinkupInfo(&l), 0);
    EXPECT_EQ(l.log_id, 0u);
    EXPECT_EQ(l.num, 0);
    EXPECT_EQ(l.time.time.tv_sec, 5);
    EXPECT_EQ(l.BMCInst, 3);
    dm.clearLinkupInfo(7); // ignored
    EXPECT_EQ(dm.getLinkupInfo(&l), 0);
    EXPECT_EQ(l.BMCInst, 3);
    // Mode 0 drops the instance too, which mode 1 had kept at 3.
    dm.clearLinkupInfo(0);
    ASSERT_EQ(dm.getLinkupInfo(&l), 0);
    EXPECT_EQ(l.BMCInst, 0);
}

TEST_F(HLogDataManagerSlots, PowerMonitorCodesMoveTheSecondNodesPosition)
{
    struct Case {
        const char* ras;
        // The instance counts as well as the code: SBC_DVS_AC_CEQ moves the position for instance
        // 4 but not for 3. SBC_PMON_AC_UEX shows that a longer code with the same beginning is
        // matched too.
        uint8_t inst;
        uint8_t want;
    } cases[] = {
        {"SBC_DVS_AC_CEQ", 4, 10}, {"SBC_DVS_AC_CEQ", 3, 0}, {"SBC_PMON_AC_UE", 2, 10},
        {"SBC_PMON_AC_UEX", 2, 10}, {"SBC_OTHER", 2, 0},
    };
    HLogDataManager dm(1, 1, 0);
    for (const Case& c : cases) {
        splog_info info{};
        snprintf(info.ras_code, sizeof info.ras_code, "%s", c.ras);
        info.BMCInst = c.inst;
        EXPECT_EQ(dm.setPOLPSWRASCode(&info), 0);
        EXPECT_EQ(info.part1_pos[1], c.want) << c.ras << " " << int(c.inst);
    }
}

// Registrations go through the real error registration on the test root.
class HLogDataManagerLogs : public errreg_test::Fixture {
protected:
    // Register dump blocks: each record is its length word and filler.
    static std::vector<unsigned int> blocks(const std::vector<uint32_t>& lengths)
    {
        // The block size is in bytes and the vector holds 4-byte words, hence the division. Blocks
        // without a given length stay zero. There must be no more than kRcbBlocks lengths, each at
        // most kRcbBlockBytes.
        std::vector<unsigned int> b(kRcbBlocks * kRcbBlockBytes / 4, 0);
        for (size_t i = 0; i < lengths.size(); ++i) {
            unsigned int* blk = &b[i * kRcbBlockBytes / 4];
            blk[0] = lengths[i];
            for (uint32_t w = 1; w < lengths[i] / 4; ++w) {
                // The filler names its block and word: word 2 of block 1 is 0xA0010002. A dump
                // found in the file can so be tied to one block.
                blk[w] = 0xA0000000u | static_cast<uint32_t>(i << 16) | w;
            }
        }
        return b;
    }

    // Gives back the error's id only after idle() has been checked, so callers look into the
    // folder afterwards.
    unsigned registNodeError(HLogDataManager& dm)
    {
        splog_info info{};
        snprintf(info.ras_code, sizeof info.ras_code, "%s", "TST_NODE_ERR");
        unsigned id = 0;
        EXPECT_EQ(dm.registErrorLog(&info, &id), 0);
        EXPECT_TRUE(idle());
        return id;
    }
};

TEST_F(HLogDataManagerLogs, AnalysisAndRegisterDumpsLandInTheErrorsFolder)
{
    HLogDataManager dm(1, 4, 7);
    dm.initData(packet(4));
    // Before the collector set the flag nothing is saved.
    auto b = blocks({64, 128});
    EXPECT_EQ(dm.registAnalyzeLog(), 0);
    EXPECT_EQ(dm.registRCBLog(b.data()), 0);
    splog_linkup_info l;
    dm.getLinkupInfo(&l);
    // The two calls above returned 0 without doing anything, so the zero link_type is what tells a
    // skipped registration from a real one.
    EXPECT_EQ(l.link_type, 0u);

    dm.setLogFlag(true);
    EXPECT_EQ(dm.registRCBLog(nullptr), -5);
    EXPECT_EQ(dm.registAnalyzeLog(), 0);
    EXPECT_EQ(dm.registRCBLog(b.data()), 0);
    const unsigned id = registNodeError(dm);
    ASSERT_NE(id, 0u);
    const std::string folder = this->folder(4, id);
    const std::string analysis = root_.readFile(folder + "/scan_analyze");
    ASSERT_GE(analysis.size(), 368u);
    uint32_t head[4];
    // Only the last 368 bytes are examined, as the file may hold more in front of them. They start
    // with the size, the group and the unit.
    memcpy(head, analysis.data() + analysis.size() - 368, sizeof head);
    EXPECT_EQ(head[0], 368u);
    EXPECT_EQ(head[1], 1u);
    EXPECT_EQ(head[2], 4u);
    const std::string dumps = root_.readFile(folder + "/scan_rc_rt");
    EXPECT_NE(dumps.find(std::string(reinterpret_cast<const char*>(&b[0]), 64)), std::string::npos);
    // The second block begins kRcbBlockBytes into the buffer, however short the first record is;
    // each search covers the record with its length word.
    EXPECT_NE(dumps.find(std::string(reinterpret_cast<const char*>(&b[kRcbBlockBytes / 4]), 128)), std::string::npos);

    // The analyzer's accessory log reads that file back, record by record.
    HLogDataManager again(1, 4, 8);
    again.initData(packet(4));
    again.setLogFlag(true);
    EXPECT_EQ(again.registAccesoryLog(id), 0);
    // This manager registered nothing else, so a link_type other than zero can only come from the
    // records read back.
    again.getLinkupInfo(&l);
    EXPECT_NE(l.link_type, 0u);
    EXPECT_EQ(again.registAccesoryLog(id + 1), -6) << "no such error folder";
}

TEST_F(HLogDataManagerLogs, DamagedDumpFileStopsAfterTheGoodRecords)
{
    struct Case {
        const char* what;
        std::vector<uint32_t> lengths; // record lengths as written
        long cut;                      // bytes taken off the end; -2: two stray bytes added
        // Damage after a good record gives 1, while a file without any record gives -6. With 4
        // bytes cut, 44 of 48 remain: the second record announces 32 bytes but has 28.
        int rc;
    } cases[] = {
        {"whole", {16, 32}, 0, 0},
        {"last record cut", {16, 32}, 4, 1},
        {"length zero", {16, 0}, 0, 1},
        {"length below its word", {16, 3}, 0, 1},
        {"stray bytes", {16}, -2 /* two extra */, 1},
        {"empty file", {}, 0, -6},
    };
    unsigned n = 0x300;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string file;
        for (uint32_t len : c.lengths) {
            // A record takes at least the 4 bytes of its length word, even when that word says 0
            // or 3.
            std::string rec(len < 4 ? 4 : len, '\x5a');
            memcpy(&rec[0], &len, 4);
            file += rec;
        }
        if (c.cut == -2) {
            file += "xy";
        } else {
            file.resize(file.size() - static_cast<size_t>(c.cut));
        }
        // A new id per case, from 0x301 on, gives each one a folder of its own.
        const unsigned id = ++n;
        root_.writeFile(folder(6, id) + "/scan_rc_rt", file);
        HLogDataManager dm(1, 6, 1);
        dm.initData(packet(6));
        dm.setLogFlag(true);
        EXPECT_EQ(dm.registAccesoryLog(id), c.rc);
        splog_linkup_info l;
        dm.getLinkupInfo(&l);
        // The first record, whole in every damaged case, was saved.
        if (!c.lengths.empty()) {
            EXPECT_NE(l.link_type & (1ull << 31), 0u);
        }
    }
}

TEST_F(HLogDataManagerLogs, HistoriesByKind)
{
    HLogDataManager dm(1, 2, 1);
    dm.initData(packet(2));
    std::vector<unsigned int> data(64, 0);
    data[0] = 256;
    // Kinds 0 to 6 are the whole valid range; 7 is the first one refused.
    for (unsigned char kind = 0; kind < 7; ++kind) {
        EXPECT_EQ(dm.registHistory(kind, data.data()), 0) << int(kind);
    }
    EXPECT_EQ(dm.registHistory(7, data.data()), -5);
    EXPECT_EQ(dm.registHistory(0, nullptr), -5);
    const unsigned id = registNodeError(dm);
    for (const char* name : {"scan_history_cpu_core", "scan_history_cpu_ioc", "scan_history_cpu_mac",
                             "scan_history_aoc", "scan_history_cpu_rnr", "scan_history_cpu_rni",
                             "scan_history_sbc"}) {
        // Only the presence of the seven files is checked, not which kind wrote which file.
        EXPECT_TRUE(root_.exists(folder(2, id) + "/" + name)) << name;
    }
}

} // namespace
