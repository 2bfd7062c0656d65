// Generation selection and the fill of the current-hardware records.

#include <gtest/gtest.h>

#include <set>

#include "dataload/GenDataLoader.h"
#include "dataload/HardInfo.h"
#include "dataload/tests/GenDataTestSupport.h"
#include "testsupport/TempRoot.h"

namespace sp::dataload {
namespace {

using test::elementKey;
using test::entryText;
using test::FakeUnit;
using test::hex;
using test::loaderRecords;

// Not zero, so a byte the loader left alone can be told from one it set to 0 for a missing key.
constexpr uint8_t kFillByte = 0xA5;

// A record of the kind filled with kFillByte, with a head for the unit.
std::vector<uint8_t> preparedRecord(const UnitKindDesc& d, int type, uint16_t genId)
{
    std::vector<uint8_t> rec(d.recordSize, kFillByte);
    // A negative typeOffset marks a kind whose record has no type byte; for those the type
    // argument is ignored.
    if (d.typeOffset >= 0)
        rec[static_cast<size_t>(d.typeOffset)] = static_cast<uint8_t>(type);
    // The generation id has to be in the record before the fill, because the loader selects the
    // entry by it.
    std::memcpy(rec.data() + d.genIdOffset, &genId, 2);
    return rec;
}

// Distinct per element and wider than any field, so truncation shows.
uint64_t elementValue(const FieldDesc& f, unsigned e)
{
    // A hash of the field name and element number with no other input. The same call therefore
    // serves twice: to write the value into the file text and to work out what the record should
    // hold.
    uint64_t h = 0x9E3779B97F4A7C15ull;
    for (const char* c = f.name; *c; ++c)
        h = (h ^ static_cast<uint8_t>(*c)) * 0x100000001B3ull;
    // One is added so that element 0 changes the hash too.
    h ^= (static_cast<uint64_t>(e) + 1) * 0xD6E8FEB86659FD93ull;
    // For an unbounded field maxValue + 1 would wrap to 0 and the remainder would divide by zero,
    // hence the test first. Bounded values have to stay in range, or the loader would store the
    // limit instead of the value expected.
    if (f.maxValue != ~0ull)
        h %= f.maxValue + 1;  // bounded fields: stay within their limit
    return h;
}

class LoaderTest : public sp::test::RootedTest {
protected:
    // The suffix is appended to the kind's file path; ".factory" gives the file that factory mode
    // reads.
    void writeFile(const UnitKindDesc& d, const std::string& body, const std::string& suffix = "")
    {
        root_.writeFile(std::string(d.path) + suffix, body);
    }
    // The unit is marked installed because fill leaves a unit alone when it is not, as the test of
    // not installed units shows. The record is still empty here; most callers put in a
    // preparedRecord to match an entry.
    FakeUnit unitOf(UnitKind kind, int id = 7)
    {
        FakeUnit u(unitKindDesc(kind).componentType, 1, id);
        u.setInstalled(true);
        return u;
    }
};

// ---- generation selection ----

struct SelectCase {
    const char* what;
    // A -1 leaves the key out of the file altogether, which is not the same as writing 0: it
    // exercises the default for a missing key.
    std::vector<std::pair<int, int>> entries;  // (cputype or -1 for none, genid or -1 for none)
    unsigned short type;
    unsigned short genId;
    // Index of the entry chosen, counted from 0 in file order, or -1 when none fits.
    int expect;
};

TEST_F(LoaderTest, GenerationSelectionTable)
{
    // Among the entries of the wanted type the greatest genid not above the wanted one is chosen,
    // the last one on a tie. In the AOC row, for type 0 and 0x101, 0x102 is too new, 0x101 belongs
    // to type 1, and 0x100 beats 0x0ff, giving entry 0. With 0x10020 the low 16 bits are 0x20,
    // which fits under 0x25, while 0x30 does not. A missing cputype reads as 0, yet type 0xffff
    // still accepts such entries, so 0xffff is not compared like an ordinary type.
    const SelectCase cases[] = {
        {"above every entry takes the greatest", {{-1, 0x10}, {-1, 0x20}, {-1, 0x20}}, 0xffff, 0x25, 2},
        {"equal ids: the last in file order", {{-1, 0x20}, {-1, 0x20}, {-1, 0x10}}, 0xffff, 0x20, 1},
        {"between entries", {{-1, 0x10}, {-1, 0x20}, {-1, 0x20}}, 0xffff, 0x1f, 0},
        {"equal to the first", {{-1, 0x10}, {-1, 0x20}}, 0xffff, 0x10, 0},
        {"below every entry", {{-1, 0x10}, {-1, 0x20}, {-1, 0x20}}, 0xffff, 0x0f, -1},
        {"type mismatch never chosen", {{1, 0x10}, {2, 0x20}}, 1, 0x30, 0},
        {"no entry of the type", {{1, 0x10}, {2, 0x20}}, 3, 0x30, -1},
        {"missing cputype reads as type 0", {{-1, 0x10}, {1, 0x20}}, 0, 0x30, 0},
        {"missing genid counts as 0", {{-1, -1}}, 0xffff, 0x05, 0},
        {"genid above 16 bits compares by its low bits", {{-1, 0x10020}, {-1, 0x30}}, 0xffff, 0x25, 0},
        {"AOC type 0 picks the greatest not above 0x101", {{0, 0x100}, {0, 0x102}, {1, 0x101}, {0, 0x0ff}}, 0,
         0x101, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // gen.num is read as decimal, so it is written with to_string; cputype and genid are
        // hexadecimal and go through hex.
        std::string text = "gen.num = " + std::to_string(c.entries.size()) + "\n";
        for (size_t i = 0; i < c.entries.size(); ++i) {
            if (c.entries[i].first >= 0)
                text += "x." + std::to_string(i) + ".cputype = " + hex(c.entries[i].first) + "\n";
            if (c.entries[i].second >= 0)
                text += "x." + std::to_string(i) + ".genid = " + hex(c.entries[i].second) + "\n";
        }
        auto f = GenDataFile::parse(text, "x.gendata");
        EXPECT_EQ(GenDataLoader::getDataNo(*f, "x", GenDataLoader::getGenNum(*f), c.type, c.genId), c.expect);
    }
}

TEST_F(LoaderTest, TypeMismatchLeavesItsGenidUnread)
{
    // Entry 0 has type 2 and the wanted type is 1, so it has to be dropped on its type before its
    // genid is looked up.
    auto f = GenDataFile::parse("gen.num = 2\nx.0.cputype = 2\nx.1.cputype = 1\nx.1.genid = 1\n", "x");
    EXPECT_EQ(GenDataLoader::getDataNo(*f, "x", 2, 1, 5), 1);
    // The genid of entry 0 is missing; reading it would leave a trace record.
    for (auto& r : loaderRecords(trace::kMissingKey))
        EXPECT_NE(r.text(), "x.0.genid");
}

// ---- the fill, per kind ----

TEST_F(LoaderTest, EveryFieldLandsAtItsOffsetWithItsWidthAndNothingElseChanges)
{
    // Runs over the field table of each kind, so a field added to a table is covered here without
    // a change to the test.
    for (UnitKind kind : allUnitKinds()) {
        const UnitKindDesc& d = unitKindDesc(kind);
        SCOPED_TRACE(d.name);
        // A type of -1 makes entryText leave out cputype for kinds without a type byte. In those
        // kinds both entries are eligible, and entry 1 wins as the newer one: 0x0200 is the
        // greatest genid not above the unit's 0x0250.
        const int type = d.typeOffset >= 0 ? 3 : -1;
        // Entry 0: another type (or an older generation); entry 1 the one to load.
        std::string text = "gen.num = 2\ngen.version = 0x10203\n";
        // Each value of entry 0 is 0x11, so loading from the wrong entry shows up as a wrong value
        // in the comparison below.
        text += entryText(d, 0, 0x0100, type >= 0 ? 4 : -1, [](const FieldDesc&, unsigned) { return 0x11u; });
        text += entryText(d, 1, 0x0200, type, elementValue);
        writeFile(d, text);

        FakeUnit u = unitOf(kind);
        u.record() = preparedRecord(d, type, 0x0250);
        // A copy and not a reference, since fill changes the unit's record and the bytes outside
        // the fields are compared with this state at the end.
        const std::vector<uint8_t> before = u.record();
        GenDataLoader loader(nullptr);
        loader.fill(kind, &u);

        const std::vector<uint8_t>& rec = u.record();
        ASSERT_EQ(rec.size(), d.recordSize);
        // One flag per byte of the record. It serves two checks: that no two fields share a byte,
        // and that bytes no field claims keep their old content.
        std::vector<bool> written(d.recordSize, false);
        uint16_t version = 0;
        std::memcpy(&version, rec.data() + d.versionOffset, 2);
        EXPECT_EQ(version, 0x0203);  // low 16 bits of gen.version
        written[d.versionOffset] = written[d.versionOffset + 1] = true;
        for (const FieldDesc& f : *d.fields) {
            for (unsigned e = 0; e < f.elements(); ++e) {
                uint32_t off = f.offset + e * f.width;
                // Starts at 0 because a field narrower than 8 bytes fills just the low bytes of
                // got; the rest has to be 0 for the comparison with want.
                uint64_t got = 0;
                std::memcpy(&got, rec.data() + off, f.width);
                uint64_t want = elementValue(f, e);
                // Cuts the expected value to the field's width, for example to the low 16 bits for
                // a 2-byte field. Width 8 is left out because a shift by 64 bits is undefined.
                if (f.width < 8)
                    want &= (1ull << (8 * f.width)) - 1;
                ASSERT_EQ(got, want) << elementKey(d, 1, f, e);
                for (unsigned b = 0; b < f.width; ++b) {
                    // A byte already flagged belongs to an earlier field or to the version, which
                    // means that two offsets in the tables collide.
                    ASSERT_FALSE(written[off + b]) << "overlap at " << off;
                    written[off + b] = true;
                }
            }
        }
        // For CPU the loader also copies opsr_c[5] into opsr_c5_save. That member is not in the
        // field table, so its four bytes are flagged by hand; without this they would count as
        // changed elsewhere.
        if (kind == UnitKind::CPU) {
            const auto* cpu = reinterpret_cast<const current_cpu_hard_info_t*>(rec.data());
            EXPECT_EQ(cpu->opsr_c5_save, cpu->gendata.opsr_c[5]);
            for (size_t b = 0; b < 4; ++b)
                written[offsetof(current_cpu_hard_info_t, opsr_c5_save) + b] = true;
        }
        size_t changedElsewhere = 0;
        for (size_t i = 0; i < rec.size(); ++i) {
            if (!written[i] && rec[i] != before[i])
                ++changedElsewhere;
        }
        EXPECT_EQ(changedElsewhere, 0u);
        // One lock spans the whole fill, with a single matching unlock, and the write happens
        // while it is held.
        EXPECT_EQ(u.locks, 1);
        EXPECT_EQ(u.unlocks, 1);
        EXPECT_TRUE(u.writtenUnderLock);
        EXPECT_TRUE(loaderRecords(trace::kMissingKey).empty()) << "no key is missing";
    }
}

TEST_F(LoaderTest, NamedFieldsReachTheirStructMembers)
{
    const UnitKindDesc& cpu = unitKindDesc(UnitKind::CPU);
    // The table-driven test takes its offsets from the descriptors; this one goes through the
    // struct members by name, so an offset that points at the wrong member is caught.
    writeFile(cpu, "gen.num = 1\ncpu.0.cputype = 1\ncpu.0.genid = 1\n"
                   "cpu.0.opsr_m.2.3 = 0x1234\n"
                   "cpu.0.hbm_tmrs_parameter.2.255 = 0xabcd\n"
                   "cpu.0.pw_cfr.16 = 0x123456789a\n"
                   "cpu.0.opsr.0 = 0x123456789a\n"
                   "cpu.0.rc_len.255 = 0x3fff\n"
                   "cpu.0.hbm_rescue_setting.0 = 0x7000\n"
                   "cpu.0.opsr.40 = 0x1\n");
    FakeUnit u = unitOf(UnitKind::CPU);
    u.record() = preparedRecord(cpu, 1, 1);
    GenDataLoader(nullptr).fill(UnitKind::CPU, &u);
    // The record is viewed as the struct after the fill, because the loader may replace the
    // contents of the vector.
    const auto* r = reinterpret_cast<const current_cpu_hard_info_t*>(u.record().data());
    EXPECT_EQ(r->gendata.opsr_m[2][3], 0x1234u);
    EXPECT_EQ(r->gendata.hbm_tmrs_parameter[2][255], 0xabcdu);
    EXPECT_EQ(r->gendata.pw_cfr[16], 0x123456789aull);  // 64-bit field: whole value
    EXPECT_EQ(r->gendata.opsr[0], 0x3456789au);         // 32-bit field: low bits
    EXPECT_EQ(r->gendata.rc_len[255], 0x3fffu);
    EXPECT_EQ(r->gendata.hbm_rescue_setting[0], 0x7000u);
    EXPECT_EQ(r->gendata.opsr_c[5], 0u);  // missing: 0
    EXPECT_EQ(r->opsr_c5_save, 0u);
    EXPECT_EQ(r->fru_intnl_use_area.cpuAvailableMAC, kFillByte);  // not the loader's
    EXPECT_EQ(r->opsr_c5_variant_enable, 0xA5A5A5A5u);

    const UnitKindDesc& cmu = unitKindDesc(UnitKind::CMU);
    writeFile(cmu, "gen.num = 1\ncmu.0.genid = 0\ncmu.0.pciesw_rx_eq_level.1.15 = 0x77\n"
                   "cmu.0.pciesw_t_reserved.0.1 = 0x1ff\ncmu.0.pciesw_p16_tx_swing.1 = 1\n");
    // The unit's generation 0 equals the entry's genid, so entry 0 fits.
    FakeUnit c = unitOf(UnitKind::CMU);
    c.record() = preparedRecord(cmu, 0, 0);
    GenDataLoader(nullptr).fill(UnitKind::CMU, &c);
    const auto* cr = reinterpret_cast<const current_cmu_hard_info_t*>(c.record().data());
    EXPECT_EQ(cr->gendata.pciesw_rx_eq_level[1][15], 0x77u);
    // The array starts at word 10, row 1 skips 16 words and column 15 adds the rest: 10 + 16 + 15
    // = 41.
    EXPECT_EQ(reinterpret_cast<const uint32_t*>(c.record().data())[10 + 16 + 15], 0x77u);  // word 41
    // The member is one byte wide, so 0x1ff keeps its low 8 bits.
    EXPECT_EQ(cr->gendata.pciesw_t_reserved[0][1], 0xffu);
    EXPECT_EQ(cr->gendata.pciesw_p16_tx_swing[1], 1u);
    // Not part of the loaded data, so both fill bytes are still there.
    EXPECT_EQ(cr->cmu_vout_setting, 0xA5A5u);

    const UnitKindDesc& aoc = unitKindDesc(UnitKind::AOC);
    writeFile(aoc, "gen.num = 1\naoc.0.genid = 0x100\naoc.0.bitrate = 0x125\naoc.0.rssi_threshold = 0x12345\n");
    FakeUnit a = unitOf(UnitKind::AOC);
    // The unit is at 0x101 and the file has 0x100; the entry is taken because the match is the
    // nearest one not above, not an exact one.
    a.record() = preparedRecord(aoc, 0, 0x101);
    GenDataLoader(nullptr).fill(UnitKind::AOC, &a);
    const auto* ar = reinterpret_cast<const current_aoc_hard_info_t*>(a.record().data());
    // One byte is kept of 0x125 and two bytes of 0x12345.
    EXPECT_EQ(ar->gendata.bitrate, 0x25u);
    EXPECT_EQ(ar->gendata.rssi_threshold, 0x2345u);

    const UnitKindDesc& ioc = unitKindDesc(UnitKind::IOC);
    writeFile(ioc, "gen.num = 1\nioc.0.cputype = 2\nioc.0.genid = 1\nioc.0.i2c_reg_setting_bef32_addr.0 = 0x1a2\n"
                   "ioc.0.pe_reg_setting_num = 3\nioc.0.pe_reg_setting_addr_low.19 = 0x55\n");
    FakeUnit i = unitOf(UnitKind::IOC);
    i.record() = preparedRecord(ioc, 2, 1);
    GenDataLoader(nullptr).fill(UnitKind::IOC, &i);
    const auto* ir = reinterpret_cast<const current_ioc_hard_info_t*>(i.record().data());
    EXPECT_EQ(ir->gendata.i2c_reg_setting_bef32_addr[0], 0xa2u);
    EXPECT_EQ(ir->gendata.pe_reg_setting_num, 3u);
    // The count is 3, yet slot 19 is loaded: the count does not limit which slots are read from
    // the file.
    EXPECT_EQ(ir->gendata.pe_reg_setting_addr_low[19], 0x55u);  // every slot is read
}

TEST_F(LoaderTest, MissingKeysAreTracedOnceEachAndLeftZero)
{
    const UnitKindDesc& rnr = unitKindDesc(UnitKind::RNR);
    std::string text = "gen.num = 1\ngen.version = 1\n";
    // Each element gets 0x5a, so a 0 in the record can come from a missing key but not from the
    // file.
    text += entryText(rnr, 0, 1, 1, [](const FieldDesc&, unsigned) { return 0x5au; });
    // Drop every td_opsr key.
    std::string kept;
    size_t pos = 0;
    // Copies the text line by line without the td_opsr lines. The text has to end in a newline:
    // with no newline found, nl + 1 would wrap to 0 and the loop would start over.
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        std::string line = text.substr(pos, nl - pos + 1);
        if (line.find(".td_opsr.") == std::string::npos)
            kept += line;
        pos = nl + 1;
    }
    writeFile(rnr, kept);
    FakeUnit u = unitOf(UnitKind::RNR);
    u.record() = preparedRecord(rnr, 1, 1);
    GenDataLoader(nullptr).fill(UnitKind::RNR, &u);

    const auto* r = reinterpret_cast<const current_rnr_hard_info_t*>(u.record().data());
    for (int k = 0; k < 112; ++k)
        ASSERT_EQ(r->gendata.td_opsr[k], 0u) << k;
    // The last element of another array still holds its value, so the missing keys did not stop
    // the fill.
    EXPECT_EQ(r->gendata.xb_opsr[79], 0x5au);
    auto missing = loaderRecords(trace::kMissingKey);
    // One record for each of the 112 elements of td_opsr. gen.version is in the file, so it adds
    // none.
    ASSERT_EQ(missing.size(), 112u);
    // The size of the set equals the number of records only when no key was traced twice.
    std::set<std::string> keys;
    for (auto& m : missing) {
        EXPECT_EQ(m.level, trace::kInfo);
        keys.insert(m.text());
    }
    EXPECT_EQ(keys.size(), 112u);  // once per key
    EXPECT_EQ(keys.count("rnr.0.td_opsr.0"), 1u);
    EXPECT_EQ(keys.count("rnr.0.td_opsr.111"), 1u);
}

TEST_F(LoaderTest, LongMissingKeysAreTracedCutTo31Characters)
{
    const UnitKindDesc& cmu = unitKindDesc(UnitKind::CMU);
    // Leaves out gen.version and all the fields, so the long switch-indexed names of the kind are
    // traced as missing.
    writeFile(cmu, "gen.num = 1\ncmu.0.genid = 0\n");
    FakeUnit u = unitOf(UnitKind::CMU);
    u.record() = preparedRecord(cmu, 0, 0);
    GenDataLoader(nullptr).fill(UnitKind::CMU, &u);
    bool sawVersion = false;
    for (auto& r : loaderRecords(trace::kMissingKey)) {
        EXPECT_LE(r.text().size(), 31u);
        // The extra byte is the terminating NUL, so a payload is at most 32 bytes long.
        EXPECT_EQ(r.payload.size(), r.text().size() + 1);
        sawVersion = sawVersion || r.text() == "gen.version";
    }
    EXPECT_TRUE(sawVersion);
    // Starts at 0xffff, and the record held fill bytes there, so a 0 shows that the loader wrote
    // the version for the missing key.
    uint16_t version = 0xffff;
    std::memcpy(&version, u.record().data() + 4, 2);
    EXPECT_EQ(version, 0u);
}

TEST_F(LoaderTest, NoMatchingEntryLeavesTheRecordAndTraces258)
{
    const UnitKindDesc& cpu = unitKindDesc(UnitKind::CPU);
    writeFile(cpu, "gen.num = 2\ncpu.0.cputype = 1\ncpu.0.genid = 0x10\ncpu.1.cputype = 2\ncpu.1.genid = 0x5\n");
    // Two ways to find nothing: type 1 exists but its entry, 0x10, is newer than the unit's 0x0f;
    // and type 3 has no entry at all.
    for (auto [type, gen] : {std::pair<int, int>{1, 0x0f}, {3, 0x20}}) {
        FakeUnit u = unitOf(UnitKind::CPU, 42);
        u.record() = preparedRecord(cpu, type, static_cast<uint16_t>(gen));
        const auto before = u.record();
        GenDataLoader(nullptr).fill(UnitKind::CPU, &u);
        // Without an entry the record is not zeroed or partly filled; it keeps each byte, and no
        // property write takes place.
        EXPECT_EQ(u.record(), before);
        EXPECT_EQ(u.writes, 0);
        // Compares the two counts with each other, so it holds whether the loader finds out before
        // or after taking the lock.
        EXPECT_EQ(u.locks, u.unlocks);
    }
    auto r = loaderRecords(trace::kNoEntry);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].level, trace::kError);
    // The wanted generation id comes first and the unit id second; the other two words are 0.
    EXPECT_EQ(r[0].words(), (std::vector<uint32_t>{0x0f, 42, 0, 0}));
    EXPECT_TRUE(loaderRecords(trace::kFillWritten).empty());
}

TEST_F(LoaderTest, BadGenNumThrowsBeforeTheUnitIsLocked)
{
    const UnitKindDesc& rni = unitKindDesc(UnitKind::RNI);
    // Zero, negative, absent and empty: the last two have no value to convert and end in the same
    // error code as the first two.
    for (const char* body : {"gen.num = 0\n", "gen.num = -1\n", "gen.version = 1\n", "gen.num =\n"}) {
        SCOPED_TRACE(body);
        writeFile(rni, body);
        FakeUnit u = unitOf(UnitKind::RNI);
        GenDataLoader loader(nullptr);
        // This error leaves fill, unlike an unreadable file, which fill traces and returns from.
        try {
            loader.fill(UnitKind::RNI, &u);
            ADD_FAILURE();
        } catch (const SPException& e) {
            EXPECT_EQ(e.getErrCode(), kErrGenNum);
        }
        // The count is checked before the lock is taken, so no unlock is needed on this path.
        EXPECT_EQ(u.locks, 0);
        EXPECT_EQ(u.writes, 0);
    }
}

TEST_F(LoaderTest, CountsAndLengthsAboveTheirLimitsTakeTheLimitAndTheRestIsWritten)
{
    // Values other than gen.num are hexadecimal, so "21" is 33, above the 20 slots that the end of
    // this test still accepts. For rc_len, 0xFF81 is one above the largest value accepted in the
    // next test.
    struct Case {
        UnitKind kind;
        const char* key;
        const char* value;
        size_t offset;  // of the bounded field's element
        unsigned width;
        uint64_t limit;
    } cases[] = {
        {UnitKind::IOC, "pe_reg_setting_num", "21", offsetof(current_ioc_hard_info_t, gendata.pe_reg_setting_num), 4,
         kIocPeRegSlots},
        // Cut to 32 bits first: 0x20, above the limit.
        {UnitKind::IOC, "sm_reg_setting_num", "0x100000020", offsetof(current_ioc_hard_info_t, gendata.sm_reg_setting_num),
         4, kIocSmRegSlots},
        {UnitKind::IOC, "i2c_reg_setting_aft64_num", "5",
         offsetof(current_ioc_hard_info_t, gendata.i2c_reg_setting_aft64_num), 4, kIocI2cRegSlots},
        {UnitKind::CPU, "rc_len.7", "0xFF81", offsetof(current_cpu_hard_info_t, gendata.rc_len[7]), 2,
         kMaxCaptureArrayBits},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const UnitKindDesc& d = unitKindDesc(c.kind);
        // The first field of the kind gets 0x5a as a witness that the entry is written in spite of
        // the value out of bounds.
        const FieldDesc& first = d.fields->front();
        // The entry has no genid, which counts as 0 and so fits the generation 0 put in the record
        // below.
        writeFile(d, std::string("gen.num = 1\ngen.version = 0x77\n") + d.prefix + ".0.cputype = 1\n" + d.prefix +
                         ".0." + c.key + " = " + c.value + "\n" + elementKey(d, 0, first, 0) + " = 0x5a\n");
        FakeUnit u = unitOf(c.kind);
        u.record() = preparedRecord(d, 1, 0);
        GenDataLoader(nullptr).fill(c.kind, &u);
        EXPECT_EQ(u.locks, u.unlocks);
        // The value is replaced by its limit before the record is written, so there is one write
        // and no later correction.
        ASSERT_EQ(u.writes, 1);
        uint64_t stored = 0;
        std::memcpy(&stored, u.record().data() + c.offset, c.width);
        EXPECT_EQ(stored, c.limit);
        // The rest of the entry is written.
        uint64_t firstValue = 0;
        std::memcpy(&firstValue, u.record().data() + first.offset, first.width);
        EXPECT_EQ(firstValue, 0x5au);
        uint16_t version = 0;
        std::memcpy(&version, u.record().data() + d.versionOffset, 2);
        EXPECT_EQ(version, 0x77u);
        auto r = loaderRecords(trace::kValueOutOfBounds);
        ASSERT_FALSE(r.empty());
        // Records pile up over the cases, so the last one belongs to this case. Key texts are cut
        // to 31 characters in a trace record, and the expected text is cut the same way.
        EXPECT_EQ(r.back().text(), (std::string(d.prefix) + ".0." + c.key).substr(0, 31));
        EXPECT_FALSE(loaderRecords(trace::kFillWritten).empty());
    }
    // At the limit is no event.
    const UnitKindDesc& ioc = unitKindDesc(UnitKind::IOC);
    // Earlier cases have already left such records, so the check compares the number before and
    // after instead of expecting none.
    const size_t events = loaderRecords(trace::kValueOutOfBounds).size();
    writeFile(ioc, "gen.num = 1\nioc.0.cputype = 1\nioc.0.pe_reg_setting_num = 0x14\n");
    FakeUnit u = unitOf(UnitKind::IOC);
    u.record() = preparedRecord(ioc, 1, 0);
    GenDataLoader(nullptr).fill(UnitKind::IOC, &u);
    // 0x14 is 20 and is stored as it is.
    EXPECT_EQ(reinterpret_cast<current_ioc_hard_info_t*>(u.record().data())->gendata.pe_reg_setting_num, 20u);
    EXPECT_EQ(loaderRecords(trace::kValueOutOfBounds).size(), events);
}

// A value is first cut to its field's width, then bounded: what remains of
// it after the cut is what the field holds.
TEST_F(LoaderTest, ValuesAreCutToTheirFieldBeforeTheirBound)
{
    // With a 2-byte field 0x10010 becomes 0x10, and with a 4-byte field 0x100000010 becomes 0x10;
    // both are then within bounds. If the bound came first, they would be replaced by the limit
    // and traced. 0xFF80 is the largest rc_len accepted.
    struct Case {
        UnitKind kind;
        const char* key;
        const char* value;
        size_t offset;
        unsigned width;
        uint64_t stored;
    } const cases[] = {
        {UnitKind::CPU, "rc_len.8", "0x10010", offsetof(current_cpu_hard_info_t, gendata.rc_len[8]), 2, 0x10},
        {UnitKind::CPU, "rc_len.9", "0x5000", offsetof(current_cpu_hard_info_t, gendata.rc_len[9]), 2, 0x5000},
        {UnitKind::CPU, "rc_len.10", "0xFF80", offsetof(current_cpu_hard_info_t, gendata.rc_len[10]), 2, 0xFF80},
        {UnitKind::IOC, "sm_reg_setting_num", "0x100000010", offsetof(current_ioc_hard_info_t, gendata.sm_reg_setting_num),
         4, 0x10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const UnitKindDesc& d = unitKindDesc(c.kind);
        // Taken before the fill, so the comparison at the end shows that neither the cut nor a
        // value at the limit is traced.
        const size_t events = loaderRecords(trace::kValueOutOfBounds).size();
        writeFile(d, std::string("gen.num = 1\n") + d.prefix + ".0.cputype = 1\n" + d.prefix + ".0." + c.key + " = " +
                         c.value + "\n");
        FakeUnit u = unitOf(c.kind);
        u.record() = preparedRecord(d, 1, 0);
        GenDataLoader(nullptr).fill(c.kind, &u);
        ASSERT_EQ(u.writes, 1);
        uint64_t stored = 0;
        std::memcpy(&stored, u.record().data() + c.offset, c.width);
        EXPECT_EQ(stored, c.stored);
        EXPECT_EQ(loaderRecords(trace::kValueOutOfBounds).size(), events);
    }
}

TEST_F(LoaderTest, GenNumAboveTheBoundStillSelectsAmongTheFirstEntries)
{
    const UnitKindDesc& rni = unitKindDesc(UnitKind::RNI);
    // The file claims 300 entries but has one. The indices without keys read as type 0, which does
    // not match the unit's type 1, so entry 0 is the one selected.
    writeFile(rni, "gen.num = 300\nrni.0.cputype = 1\nrni.0.genid = 5\nrni.0.erasm_rni = 0x33\n");
    FakeUnit u = unitOf(UnitKind::RNI);
    u.record() = preparedRecord(rni, 1, 0x10);
    GenDataLoader(nullptr).fill(UnitKind::RNI, &u);
    ASSERT_EQ(u.writes, 1);
    EXPECT_EQ(reinterpret_cast<current_rni_hard_info_t*>(u.record().data())->gendata.erasm_rni, 0x33u);
    auto r = loaderRecords(trace::kValueOutOfBounds);
    // The count is reported once, and the unit is filled all the same.
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].text(), "gen.num");
}

TEST_F(LoaderTest, NotInstalledUnitsAreLeftAloneWithTrace3)
{
    for (UnitKind kind : {UnitKind::CMU, UnitKind::AOC, UnitKind::BIOU, UnitKind::GIOU}) {
        const UnitKindDesc& d = unitKindDesc(kind);
        SCOPED_TRACE(d.name);
        // The constructor's second argument, 2, comes back as the second word of the trace record;
        // the id 9 does not appear there.
        FakeUnit u(d.componentType, 2, 9);
        u.setInstalled(false);
        GenDataLoader(nullptr).fill(kind, &u);
        // The installed state is tested before the lock is taken and before a file is opened.
        EXPECT_EQ(u.locks, 0);
        EXPECT_EQ(u.writes, 0);
        auto r = loaderRecords(trace::kNotInstalled);
        ASSERT_FALSE(r.empty());
        EXPECT_EQ(r.back().words(), (std::vector<uint32_t>{static_cast<uint32_t>(d.componentType), 2, 0, 0}));
    }
    // No file was needed for any of them.
    EXPECT_TRUE(loaderRecords(trace::kFileLoadFailed).empty());
}

TEST_F(LoaderTest, NullUnitIsTraced259AndNeverCrashes)
{
    // The null test comes ahead of anything that depends on the kind, so no data file is needed
    // for this loop.
    for (UnitKind kind : allUnitKinds())
        GenDataLoader(nullptr).fill(kind, nullptr);
    auto r = loaderRecords(trace::kNullComponent);
    EXPECT_EQ(r.size(), allUnitKinds().size());
    // With no unit to describe, the four words of the record are all 0.
    EXPECT_EQ(r[0].payload, std::vector<uint8_t>(16, 0));
}

TEST_F(LoaderTest, MissingOrMalformedFileLeavesTheRecordAndReturns)
{
    FakeUnit u = unitOf(UnitKind::BIOU);
    const UnitKindDesc& d = unitKindDesc(UnitKind::BIOU);
    u.record() = preparedRecord(d, 0, 0);
    // Kept for the comparison after both failed fills; the record has to come through them
    // unchanged.
    const auto before = u.record();
    GenDataLoader loader(nullptr);
    loader.fill(UnitKind::BIOU, &u);  // no file
    // Creating x below the data file's path turns that path into a directory, so the second fill
    // fails on a different cause than the first.
    root_.writeFile(std::string(d.path) + "/x", "");
    loader.fill(UnitKind::BIOU, &u);  // unreadable (a directory): not cached, read again
    EXPECT_EQ(u.record(), before);
    // The file is read before the unit is locked, so a failed read has no lock to release.
    EXPECT_EQ(u.locks, 0);
    auto r257 = loaderRecords(trace::kMissingKey);
    // The record id is the one used for missing keys, but here the level is error and the text is
    // the path of the file. Two records for two fills show that the failure was not remembered.
    ASSERT_EQ(r257.size(), 2u);
    EXPECT_EQ(r257[0].level, trace::kError);
    EXPECT_EQ(r257[0].text(), "/sp/gendata/BIOU/biou.gendata");
    EXPECT_EQ(loaderRecords(trace::kFileLoadFailed).size(), 2u);
}

TEST_F(LoaderTest, UnitWithoutARecordStartsFromZeros)
{
    const UnitKindDesc& d = unitKindDesc(UnitKind::GIOU);
    writeFile(d, "gen.num = 1\ngiou.0.genid = 0\ngiou.0.pciesw_ups_hot_reset_control = 1\n");
    FakeUnit u = unitOf(UnitKind::GIOU);
    GenDataLoader(nullptr).fill(UnitKind::GIOU, &u);
    // The unit had no record before; the loader builds one of full size from zeros and writes it
    // back whole.
    ASSERT_EQ(u.record().size(), 9216u);
    const auto* r = reinterpret_cast<const current_giou_hard_info_t*>(u.record().data());
    EXPECT_EQ(r->gendata.pciesw_ups_hot_reset_control, 1u);
    EXPECT_EQ(r->reserve[0], 0u);
}

TEST_F(LoaderTest, FactoryModeReadsTheFactoryFile)
{
    const UnitKindDesc& d = unitKindDesc(UnitKind::CPU);
    // The two files differ in opsr.0 alone, so the value loaded tells which one was read.
    writeFile(d, "gen.num = 1\ncpu.0.cputype = 1\ncpu.0.opsr.0 = 0x1\n");
    writeFile(d, "gen.num = 1\ncpu.0.cputype = 1\ncpu.0.opsr.0 = 0xf\n", ".factory");
    struct Case {
        uint32_t flag0;
        bool haveSetup;
        uint32_t expect;
    } cases[] = {{0x1, true, 0xf}, {0x3, true, 0xf}, {0x2, true, 0x1}, {0x0, true, 0x1}, {0, false, 0x1}};
    // The lowest bit of the first setup word decides: 0x1 and 0x3 select factory mode, 0x2 and 0x0
    // do not. A root without setup data means normal mode.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flag0);
        FakeUnit root(kCompoSystem, 0, 0);
        if (c.haveSetup) {
            // The setup data is 768 bytes long with the flag word in its first four bytes.
            std::vector<uint8_t> setup(768, 0);
            std::memcpy(setup.data(), &c.flag0, 4);
            root.props[kPropSetupInfo] = setup;
        }
        // The mode is settled in the constructor; the root's properties are cleared below to show
        // that fill does not look at them again.
        GenDataLoader loader(&root);
        EXPECT_EQ(loader.isFactoryMode(), c.expect == 0xf);
        // Later changes of the setup data do not affect the loader.
        root.props.clear();
        FakeUnit u = unitOf(UnitKind::CPU);
        u.record() = preparedRecord(d, 1, 0);
        loader.fill(UnitKind::CPU, &u);
        EXPECT_EQ(reinterpret_cast<current_cpu_hard_info_t*>(u.record().data())->gendata.opsr[0], c.expect);
        auto start = loaderRecords(trace::kFillStart);
        // The first word of the start record is the mode, 1 for factory. The last record is used
        // because each case adds its own.
        EXPECT_EQ(start.back().words()[0], c.expect == 0xf ? 1u : 0u);
    }
}

TEST_F(LoaderTest, OneLoaderReadsEachFileOncePerPass)
{
    const UnitKindDesc& d = unitKindDesc(UnitKind::RNI);
    writeFile(d, "gen.num = 1\nrni.0.cputype = 1\nrni.0.erasm_rni = 0x1\n");
    GenDataLoader loader(nullptr);
    FakeUnit a = unitOf(UnitKind::RNI, 1), b = unitOf(UnitKind::RNI, 2), c = unitOf(UnitKind::RNI, 3);
    // Takes the units by pointer: a loop over copies would leave the three originals without a
    // record.
    for (auto* u : {&a, &b, &c})
        u->record() = preparedRecord(d, 1, 0);
    loader.fill(UnitKind::RNI, &a);
    // The second fill still stores 1, because the loader works from the file it has already read.
    writeFile(d, "gen.num = 1\nrni.0.cputype = 1\nrni.0.erasm_rni = 0x2\n");
    loader.fill(UnitKind::RNI, &b);
    // Ends the pass: the loader lets go of the files it has read, so the next fill reads the disk
    // again and stores 2.
    loader.finishSettingGenData();
    loader.fill(UnitKind::RNI, &c);
    auto val = [](FakeUnit& u) { return reinterpret_cast<current_rni_hard_info_t*>(u.record().data())->gendata.erasm_rni; };
    EXPECT_EQ(val(a), 1u);
    EXPECT_EQ(val(b), 1u);
    EXPECT_EQ(val(c), 2u);
}

TEST_F(LoaderTest, TraceRecordsOfOneFill)
{
    const UnitKindDesc& d = unitKindDesc(UnitKind::RNI);
    // The text has each key the loader looks up, so no missing-key record gets in among the three
    // expected.
    std::string text = "gen.num = 2\ngen.version = 0x0007\n";
    text += entryText(d, 0, 0x10, 1, [](const FieldDesc&, unsigned) { return 1u; });
    text += entryText(d, 1, 0x20, 1, [](const FieldDesc&, unsigned) { return 2u; });
    writeFile(d, text);
    FakeUnit u = unitOf(UnitKind::RNI, 77);
    // 0x21 lies above both entries, so the newer one, 0x20 at index 1, is selected.
    u.record() = preparedRecord(d, 1, 0x21);
    GenDataLoader(nullptr).fill(UnitKind::RNI, &u);
    // Without an id the records of the loader come back unfiltered, in the order they were
    // written: start, selection, write.
    auto all = loaderRecords();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].id, trace::kFillStart);
    EXPECT_EQ(all[0].words(), (std::vector<uint32_t>{0, 77, 0, 0}));
    EXPECT_EQ(all[1].id, trace::kEntrySelected);
    // Wanted generation id, index of the entry chosen, unit id, and 0.
    EXPECT_EQ(all[1].words(), (std::vector<uint32_t>{0x21, 1, 77, 0}));
    EXPECT_EQ(all[2].id, trace::kFillWritten);
    for (auto& r : all) {
        EXPECT_EQ(r.level, trace::kInfo);
        // Four 32-bit words.
        EXPECT_EQ(r.payload.size(), 16u);
    }
}

TEST_F(LoaderTest, AocPasswordReachesTheRecordButNoTraceOrDump)
{
    const UnitKindDesc& d = unitKindDesc(UnitKind::AOC);
    // The password value comes from the file like any setting; no literal in the loader.
    const uint32_t password = 0x6d2f91c4;
    writeFile(d, "gen.num = 1\ngen.version = 1\naoc.0.genid = 0\naoc.0.chk_genid = 0x101\naoc.0.password = " +
                     hex(password) + "\n");
    FakeUnit u = unitOf(UnitKind::AOC);
    u.record() = preparedRecord(d, 0, 0x101);
    GenDataLoader(nullptr).fill(UnitKind::AOC, &u);
    const auto* r = reinterpret_cast<const current_aoc_hard_info_t*>(u.record().data());
    // The record has to hold the real value; hiding it is left to the dump and the trace.
    EXPECT_EQ(r->gendata.password, password);

    std::string dump = describeRecord(UnitKind::AOC, u.record().data(), u.record().size());
    EXPECT_NE(dump.find("password = ********"), std::string::npos) << dump;
    EXPECT_EQ(dump.find("6d2f91c4"), std::string::npos) << dump;
    // A neighbouring field is printed in clear, so the mask applies to the password field and not
    // to the whole dump.
    EXPECT_NE(dump.find("chk_genid = 0x00000101"), std::string::npos) << dump;

    // The password as it lies in memory on a little-endian machine, lowest byte first; a raw copy
    // in a payload would have this form, which a search for the hexadecimal text would miss.
    const uint8_t pw[4] = {0xc4, 0x91, 0x2f, 0x6d};
    for (auto& rec : sp::trace::readAllRecords()) {
        const auto& p = rec.payload;
        // Written as i + 4 <= size because size - 4 would wrap around for a payload shorter than
        // four bytes.
        for (size_t i = 0; i + 4 <= p.size(); ++i)
            ASSERT_NE(std::memcmp(p.data() + i, pw, 4), 0) << "trace record " << rec.id;
        EXPECT_EQ(rec.text().find("6d2f91c4"), std::string::npos);
    }
}

TEST_F(LoaderTest, AocReservedAreasAreKept)
{
    const UnitKindDesc& d = unitKindDesc(UnitKind::AOC);
    // The file names auto_padding as if it were a setting, but the loader does not look that key
    // up, so the bytes stay as they were.
    writeFile(d, "gen.num = 1\naoc.0.genid = 0\naoc.0.auto_padding = 0x1\naoc.0.bitrate = 0x10\n");
    FakeUnit u = unitOf(UnitKind::AOC);
    u.record() = preparedRecord(d, 0, 0);
    GenDataLoader(nullptr).fill(UnitKind::AOC, &u);
    const auto* r = reinterpret_cast<const current_aoc_hard_info_t*>(u.record().data());
    EXPECT_EQ(r->gendata.bitrate, 0x10u);
    for (uint8_t b : r->gendata.auto_padding)
        ASSERT_EQ(b, kFillByte);
    for (uint8_t b : r->reserve1)
        ASSERT_EQ(b, kFillByte);
    for (uint8_t b : r->reserve2)
        ASSERT_EQ(b, kFillByte);
}

TEST_F(LoaderTest, GiouIgnoresCmuStyleSwitchIndexedKeys)
{
    const UnitKindDesc& d = unitKindDesc(UnitKind::GIOU);
    // In this kind pciesw_18_mrgn is a single value and pciesw_p8_lane_eq_control has one index.
    // The keys here carry an extra switch index in front, so they match no key the loader asks
    // for.
    writeFile(d, "gen.num = 1\ngiou.0.genid = 0\ngiou.0.pciesw_18_mrgn.0 = 0x5\ngiou.0.pciesw_p8_lane_eq_control.0.1 = 1\n");
    FakeUnit u = unitOf(UnitKind::GIOU);
    u.record() = preparedRecord(d, 0, 0);
    GenDataLoader(nullptr).fill(UnitKind::GIOU, &u);
    const auto* r = reinterpret_cast<const current_giou_hard_info_t*>(u.record().data());
    EXPECT_EQ(r->gendata.pciesw_18_mrgn, 0u);
    EXPECT_EQ(r->gendata.pciesw_p8_lane_eq_control[1], 0u);
    // Neither key in the file is consumed, so each element of the field table is expected to be
    // traced as missing. Had one matched, the number of records would be lower.
    size_t elements = 0;
    for (const FieldDesc& f : *d.fields)
        elements += f.elements();
    // One record per element plus gen.version.
    EXPECT_EQ(loaderRecords(trace::kMissingKey).size(), elements + 1);
}

} // namespace
} // namespace sp::dataload

namespace sp::dataload {
namespace {

TEST_F(LoaderTest, UnitOfAnotherKindIsRefused)
{
    const UnitKindDesc& cpu = unitKindDesc(UnitKind::CPU);
    writeFile(cpu, "gen.num = 1\ncpu.0.cputype = 0\ncpu.0.genid = 0\n");
    FakeUnit aoc = unitOf(UnitKind::AOC, 5);
    // The whole record is fill bytes, so the smallest write would show in the comparison after the
    // fill.
    aoc.record() = std::vector<uint8_t>(9216, kFillByte);
    GenDataLoader(nullptr).fill(UnitKind::CPU, &aoc);
    EXPECT_EQ(aoc.record(), std::vector<uint8_t>(9216, kFillByte));
    // The kind is compared with the unit's component type before the lock is taken.
    EXPECT_EQ(aoc.locks, 0);
    auto r = loaderRecords(trace::kWrongKind);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].words(), (std::vector<uint32_t>{260, 278, 5, 0}));
}

// A unit whose property access fails the way the tree reports it: by throwing.
class ThrowingUnit : public FakeUnit {
public:
    using FakeUnit::FakeUnit;
    // Chooses the step that fails: false makes the read of the current record throw, true lets the
    // read pass and makes the write throw.
    bool throwOnSet = false;
    unsigned getProperty(int key, void* buffer, unsigned size) override
    {
        // Limited to the hardware record's key, so reads of other properties still reach FakeUnit
        // and fill gets as far as the record.
        if (key == kPropCurrentHardInfo && !throwOnSet)
            throw SPException(0x250000, "rev changed.");
        return FakeUnit::getProperty(key, buffer, size);
    }
    unsigned setProperty(int key, const void* buffer, unsigned size) override
    {
        if (throwOnSet)
            throw SPException(0x250000, "rev changed.");
        return FakeUnit::setProperty(key, buffer, size);
    }
};

TEST_F(LoaderTest, PropertyFailureReleasesTheLockAndPassesTheException)
{
    const UnitKindDesc& d = unitKindDesc(UnitKind::RNI);
    // Type 0 and genid 0 match the zeroed record below, so an entry is selected and the write is
    // reached when the read does not throw.
    writeFile(d, "gen.num = 1\nrni.0.cputype = 0\nrni.0.genid = 0\n");
    for (bool onSet : {false, true}) {
        ThrowingUnit u(d.componentType, 0, 3);
        u.throwOnSet = onSet;
        u.record() = std::vector<uint8_t>(9216, 0);
        GenDataLoader loader(nullptr);
        // The exception of the property access reaches the caller as SPException and is not
        // swallowed like a file that cannot be read.
        EXPECT_THROW(loader.fill(UnitKind::RNI, &u), SPException);
        // Both failures happen while the lock is held. The unlock has to run on the way out, and
        // once only, or the unit would stay locked for its next user.
        EXPECT_EQ(u.locks, 1);
        EXPECT_EQ(u.unlocks, 1);
        EXPECT_FALSE(u.locked);
    }
}

} // namespace
} // namespace sp::dataload
