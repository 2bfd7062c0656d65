// Request records flattened into blocks and rebuilt: sizes agree with what
// is written, rebuilt values equal the sent ones, damaged blocks fail.

#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "remote/gateway/ZugMarshal.h"

namespace {

using Bytes = std::vector<char>;

// One marshalling table seen as parallel arrays: entry i of size, set and param serves fields[i].
// The arrays are pointed to, not copied, so a later ZUG_Set...Tables call shows through an
// existing Tables value. A null size entry means the position is not sent, even when its field is
// set.
struct Tables {
    const char* name;
    ZugSizeFunc* size;
    ZugSetFunc* set;
    ZugParamFunc* param;
    int n;
};

// Sizes the fields first, then writes them, and expects both steps to agree. The tables must
// already be chosen for reqid, since this helper does not choose them.
Bytes marshal(const Tables& t, void* const* fields, uint32_t reqid)
{
    const int size = get_DataSize(t.size, fields, t.n, reqid);
    // The 64 spare bytes keep a writer that runs a little past the computed size inside the
    // buffer, so it is reported as a wrong length. The 0x5a fill makes bytes the writer skipped
    // differ from the zeros it must write.
    Bytes block(static_cast<size_t>(size) + 64, '\x5a');
    const int written = set_Data(t.set, fields, t.n, block.data(), reqid);
    EXPECT_EQ(written, size) << t.name << " " << std::hex << reqid;
    // Cuts off the spare room, so callers can count offsets back from the end of the block.
    block.resize(static_cast<size_t>(size));
    return block;
}

// Reads the first four bytes of an 8-byte slot in the machine's byte order. The copy avoids an
// unaligned or wrongly typed read of char storage.
int32_t slotAt(const Bytes& b, size_t off)
{
    int32_t v;
    memcpy(&v, b.data() + off, 4);
    return v;
}

// Rebuilds a block held in a buffer of exactly its size (so reads past its
// end are caught) and marshals the rebuilt fields again: a faithful rebuild
// gives the same bytes.
void expectRoundTrip(const Tables& t, void* const* fields, uint32_t reqid)
{
    const Bytes block = marshal(t, fields, reqid);
    // A table with no positions gives an empty block, so at least one byte is allocated.
    std::unique_ptr<char[]> exact(new char[block.size() ? block.size() : 1]);
    memcpy(exact.get(), block.data(), block.size());
    // The rebuild is told of block.size() bytes only, which holds it to the rule that rebuilt
    // records need no more room than the block they came from.
    std::vector<char> dest(block.size() + 8);
    std::vector<void*> out(static_cast<size_t>(t.n));
    ASSERT_EQ(ZUG_RebuildFields(t.param, t.n, exact.get(), block.size(), dest.data(), block.size(), out.data()), 0)
        << t.name << " " << std::hex << reqid;
    // A field must come back exactly when it was given and its position is sent. Absent fields and
    // positions without a size function both come back null.
    for (int i = 0; i < t.n; ++i)
        EXPECT_EQ(out[static_cast<size_t>(i)] != nullptr, fields[i] != nullptr && t.size[i] != nullptr) << t.name << i;
    // Comparing bytes covers nested records without a comparison for each type. It cannot notice a
    // member that marshalling leaves out both times, which is why other tests check sizes and
    // values directly.
    const Bytes again = marshal(t, out.data(), reqid);
    EXPECT_EQ(again, block) << t.name << " " << std::hex << reqid;
}

// Values for every kind of field.
struct Sample {
    // The members point at each other (site at tz, ext at text, word, pair and fs, conn at ci and
    // ea), so a copied Sample would still point into the one it was copied from. The tests build
    // one locally and change it in place.
    int32_t num = 7, count = 2, state = 128;
    uint32_t dataNo = 0x101, word = 0x100005;
    uint32_t pair[2] = {1, 22};
    char text[16] = "a text";
    char dir[32] = "/opt/QZKPrlib/etc";
    // The null second entry checks that a gap inside a list survives. With count 2, "three" is the
    // extra entry that some requests also send.
    const char* list[4] = {"one", nullptr, "three", "four"};
    zu_timezone tz {2, nullptr, const_cast<char*>("+0900"), const_cast<char*>("+1000"), const_cast<char*>("rule")};
    zu_schedule sched {12, 0, 0, 1};
    zu_env_site2 site {const_cast<char*>("MID"), const_cast<char*>("MNT"), 16, 19, &tz};
    zu_env_sw sw {const_cast<char*>(""), 2959, 30, 1, 2, -5, 1105, 40, 3, 10, 1075};
    zu_env_gssvr gsw {nullptr, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    zu_env_sendfile ftp {nullptr, 21, const_cast<char*>("t2"), nullptr, nullptr, 10, 3, 5};
    zu_env_http http {const_cast<char*>("svr"), 80, nullptr, 8080, const_cast<char*>("u"), nullptr,
                      const_cast<char*>("/d"), const_cast<char*>("/w"), 35, 5, 5};
    zu_env_email2 mail {const_cast<char*>("smtp"), const_cast<char*>("to@x"), nullptr, 60, 5, 30, 64, 25};
    zu_env_operate ope {257, 31, {-1, 0, 3, 6}};
    zu_env_firm firm {1, 0};
    zu_env_gcmm gcmm {288};
    zu_env_gbsc gbsc {const_cast<char*>("MACHINE")};
    zu_firmsche fs {1, 2, 3, 1, 5};
    zu_extinfo2 ext {6, {text, &word, pair, &fs, nullptr, const_cast<char*>("2026/12/14 10:00:00+0900")}};
    zu_siteinfo si {const_cast<char*>("DEV"), nullptr, const_cast<char*>("conn"), &sched};
    zu_getfile gf {nullptr, const_cast<char*>("fw.bin"), const_cast<char*>("V1L2"), nullptr, 9};
    zu_errfile ef {0x1234, &gf};
    zu_customer2 cust {};
    zu_email em {nullptr, const_cast<char*>("reg@x"), const_cast<char*>("from@x")};
    zu_rc_ext2 rc {};
    zu_connectinfo ci {1, nullptr, const_cast<char*>("aml"), 0, const_cast<char*>("JP")};
    zu_extitem items[3] = {{const_cast<char*>("LogMonLvl"), 1, const_cast<char*>("2")},
                           {const_cast<char*>("DiskMonLvl"), 0, nullptr},
                           {const_cast<char*>("DiskThresholdErr"), 7, const_cast<char*>("90")}};
    zu_extagentinfo ea {3, items};
    void* conn[3] = {const_cast<char*>("agent"), &ci, &ea};
    void* agent[2] = {const_cast<char*>("apinfo"), &ea};

    Sample()
    {
        cust.uni = const_cast<char*>("U");
        cust.tel = const_cast<char*>("0123");
        cust.ssv = const_cast<char*>("\x01");
        cust.mal = const_cast<char*>("JP");
        // Forty characters, so 41 bytes with the terminator. The size examples further down depend
        // on this length.
        strcpy(rc.dev_id, "SPARMCHASSIS01FACT00000001CBSN0000000001");
        rc.mnt_id = const_cast<char*>("MNT");
        rc.char_code = 16;
        rc.machine_char = 19;
        rc.timezone = &tz;
        rc.flags = 0x300;
        rc.ext_number2 = -9;
    }
};

// The tables named here are shared and change with ZUG_SetCommEventTables, so that call must come
// before anything is marshalled or rebuilt with them.
Tables commTables() { return {"cmmevt", p_getcmmevtSize, p_setcmmevtVal, p_cmmevtParam, 16}; }

// Walks subsets of the present positions: all of them for up to 8
// positions, else a fixed sample.
template <class F> void forMasks(int n, F f)
{
    // Eight positions mean 256 masks at most, and n = 0 still gives one call with mask 0. Sixteen
    // positions would mean 65536 masks for each request, so larger tables get 302 calls: none, all
    // and 300 drawn ones.
    if (n <= 8) {
        for (uint32_t m = 0; m < (1u << n); ++m)
            f(m);
        return;
    }
    // The fixed seed draws the same masks in each run, so a failing mix can be repeated.
    std::mt19937 rng(12345);
    f(0);
    f((1u << n) - 1);
    for (int k = 0; k < 300; ++k)
        f(rng() & ((1u << n) - 1));
}

} // namespace

// Checks the smallest building blocks byte by byte. An int field takes 24 bytes: a presence slot
// holding 1, a length slot holding 4, then the value padded to 8 bytes.
TEST(MarshalTest, ElementForms)
{
    int32_t v = 0x01020304;
    void* one[1] = {&v};
    ZugSizeFunc si[1] = {get_int_Size};
    ZugSetFunc vi[1] = {set_int_Value};
    ZugParamFunc pi[1] = {set_int_Param};
    Bytes b = marshal({"int", si, vi, pi, 1}, one, 16);
    ASSERT_EQ(b.size(), 24u);
    EXPECT_EQ(slotAt(b, 0), 1);
    EXPECT_EQ(slotAt(b, 8), 4);
    EXPECT_EQ(slotAt(b, 16), v);
    EXPECT_EQ(slotAt(b, 20), 0);
    EXPECT_EQ(slotAt(b, 12), 0);

    // The slot holds the length with the terminator, and the text is padded to a multiple of 8.
    // "1234567" needs 8 bytes and gives 8 + 8 = 16, while "12345678" needs 9, padded to 16, and
    // gives 24.
    struct { const char* text; size_t total; int32_t slot; } texts[] = {
        {"abc", 16, 4}, {"", 16, 1}, {"1234567", 16, 8}, {"12345678", 24, 9}};
    for (const auto& t : texts) {
        char out[64];
        memset(out, 0x5a, sizeof out);
        ASSERT_EQ(set_str_Value(t.text, out, 0), static_cast<int>(t.total));
        int slots = 0;
        // The size functions return the padded data bytes and report the slots separately, so the
        // full length is the result plus 8 for each slot.
        EXPECT_EQ(get_str_Size(t.text, &slots, 0) + 8, static_cast<int>(t.total));
        EXPECT_EQ(slots, 1);
        int32_t s;
        memcpy(&s, out, 4);
        EXPECT_EQ(s, t.slot);
        EXPECT_EQ(memcmp(out + 8, t.text, strlen(t.text) + 1), 0);
        // Padding must be written as zeros: for "abc" these are bytes 12 to 15, which would still
        // hold 0x5a otherwise.
        for (size_t i = 8 + strlen(t.text) + 1; i < t.total; ++i)
            EXPECT_EQ(out[i], 0);
    }
    char out[16];
    // A null string still takes its slot but has length 0, whereas "" has length 1. That
    // difference lets a reader tell absent from empty.
    EXPECT_EQ(set_str_Value(nullptr, out, 0), 8);
    EXPECT_EQ(get_strSize(nullptr), 0);
    EXPECT_EQ(get_strSize("abc"), 4);
}

TEST(MarshalTest, AllAbsentFieldsArePresenceSlotsOnly)
{
    void* fields[16] = {};
    ZUG_SetCommEventTables(0x40101);
    Bytes b = marshal(commTables(), fields, 0x40101);
    // Sixteen positions of 8 bytes give 128. Each position keeps its slot when its field is
    // absent, so the positions after it do not shift.
    ASSERT_EQ(b.size(), 16u * 8);
    for (size_t i = 0; i < b.size(); ++i)
        ASSERT_EQ(b[i], 0);
    expectRoundTrip(commTables(), fields, 0x40101);
}

// The number of entries sent depends on the request as well as on the count field: with a count of
// 2, three of these requests send 3 entries and 0x40110 sends 2.
TEST(MarshalTest, ListsCarryTheirCountAndTheExtraEntry)
{
    Sample s;
    ZugSizeFunc sz[2] = {get_int_Size, get_pstr_Size};
    ZugSetFunc st[2] = {set_int_Value, set_pstr_Value};
    ZugParamFunc pa[2] = {set_int_Param, set_pstr_Param};
    Tables t{"list", sz, st, pa, 2};
    struct { uint32_t reqid; int32_t entries; } cases[] = {{0x40111, 3}, {0x50111, 3}, {0x40110, 2}, {0x40209, 3}};
    for (const auto& c : cases) {
        void* fields[2] = {&s.count, s.list};
        Bytes b = marshal(t, fields, c.reqid);
        // The count field fills the first 24 bytes and the list's presence slot the next 8, so the
        // entry count is at offset 32.
        EXPECT_EQ(slotAt(b, 24 + 8), c.entries) << std::hex << c.reqid;
        expectRoundTrip(t, fields, c.reqid);
    }
    int32_t zero = 0;
    void* fields[2] = {&zero, s.list};
    Bytes b = marshal(t, fields, 0x40110);
    // An empty list is still present: 24 bytes for the count field, 8 for the presence slot and 8
    // for an entry count of 0.
    ASSERT_EQ(b.size(), 24u + 8 + 8);
    std::vector<char> dest(64);
    void* out[2];
    ASSERT_EQ(ZUG_RebuildFields(pa, 2, b.data(), b.size(), dest.data(), dest.size(), out), 0);
    int used = -1;
    // Called at the entry count itself, behind the presence slot. An empty list consumes that one
    // slot and takes no room in dest.
    EXPECT_EQ(set_pstr_Param(b.data() + 32, dest.data(), &used), 8);
    EXPECT_EQ(used, 0);
}

TEST(MarshalTest, CommunicationEventPositionsByRequest)
{
    Sample s;
    // Fields stand in position order. Position 3 is replaced for each request below, because its
    // type depends on the request, and positions 7 and 8 stay null.
    void* fields[16] = {&s.dataNo, &s.num, &s.count, s.conn, &s.si, s.text, &s.ext, nullptr, nullptr,
                        &s.site, &s.sw, &s.ftp, &s.http, &s.mail, &s.ope, s.dir};
    struct { uint32_t reqid; void* data; bool textSent; } cases[] = {
        {0x40001, s.conn, false}, {0x4000b, &s.ef, false}, {0x4000c, &s.num, false}, {0x40017, s.text, false},
        {0x40205, s.text, false}, {0x40101, s.list, true}, {0x40109, s.agent, true}, {0x40111, s.list, false},
        {0x40301, &s.gf, false}, {0x40002, s.text, false}, {0x50101, s.list, true},
    };
    for (const auto& c : cases) {
        // Must come before the marshalling, as it picks the functions that read position 3. With
        // another request's functions the same pointer would be read as the wrong type.
        ZUG_SetCommEventTables(c.reqid);
        fields[3] = c.data;
        // The text field is set in each case, so only the table decides whether it is sent. Where
        // it is not, the round trip expects null at this position.
        EXPECT_EQ(p_getcmmevtSize[5] != nullptr, c.textSent) << std::hex << c.reqid;
        Bytes b = marshal(commTables(), fields, c.reqid);
        expectRoundTrip(commTables(), fields, c.reqid);
        // Every mix of absent and present fields.
        forMasks(16, [&](uint32_t mask) {
            void* mixed[16];
            for (int i = 0; i < 16; ++i)
                mixed[i] = (mask >> i) & 1 ? fields[i] : nullptr;
            if (mixed[3] && !mixed[2] && p_getcmmevtSize[3] == get_pstr_Size)
                mixed[3] = nullptr;   // a list needs its count
            expectRoundTrip(commTables(), mixed, c.reqid);
        });
    }
    // The tables outlive the test, so the last case's choice is not left in place for the tests
    // that follow.
    ZUG_SetCommEventTables(0);
}

TEST(MarshalTest, EveryRequestTableRoundTrips)
{
    // These tables have at most 8 positions, so forMasks tries each mix of absent and present
    // fields. The last has none and checks the empty block.
    Sample s;
    struct Case { Tables t; std::vector<void*> fields; uint32_t reqid; } cases[] = {
        {{"gsenv4", p_getgsenv4Size, p_setgsenv4Val, p_gsenv4Param, 8},
         {&s.gcmm, &s.gbsc, &s.http, &s.mail, &s.gsw, &s.sched, &s.firm, s.dir}, 17},
        {{"ovrrgst", p_getovrrgstSize, p_setovrrgstVal, p_ovrrgstParam, 6},
         {&s.num, &s.cust, &s.em, &s.rc, &s.ext, s.text}, 18},
        {{"auto", p_autoSize, p_autoVal, p_autoParam, 7}, {s.text, s.dir, s.text, &s.ext, s.text, s.conn, s.text}, 21},
        {{"chgcenter", p_chgcenterSize, p_chgcenterVal, p_chgcenterParam, 2}, {s.text, s.dir}, 37},
        {{"setcenter", p_setcenterSize, p_setcenterVal, p_setcenterParam, 3}, {s.text, s.dir, &s.num}, 45},
        {{"ssagnt", p_getssagntSize, p_setssagntVal, p_ssagntParam, 0}, {}, 16},
    };
    for (auto& c : cases) {
        forMasks(c.t.n, [&](uint32_t mask) {
            std::vector<void*> mixed(c.fields.size());
            for (size_t i = 0; i < mixed.size(); ++i)
                mixed[i] = (mask >> i) & 1 ? c.fields[i] : nullptr;
            expectRoundTrip(c.t, mixed.data(), c.reqid);
        });
    }
    // Nested variants: without time zone, without firmware schedule, short num.
    s.rc.timezone = nullptr;
    // The later para entries stay set here although num no longer covers them, so the writer has
    // to go by num and not by the pointers.
    s.ext.num = 2;
    // num stays 3 while the table is null, so the rebuilt record must cope with a count that has
    // no entries behind it.
    s.ea.table = nullptr;
    void* f18[6] = {&s.num, &s.cust, &s.em, &s.rc, &s.ext, nullptr};
    expectRoundTrip(cases[1].t, f18, 18);
    void* f21[7] = {s.text, nullptr, nullptr, &s.ext, nullptr, s.conn, nullptr};
    expectRoundTrip(cases[2].t, f21, 21);
}

TEST(MarshalTest, SetStateSendsThePartitionNameOnlyForItsStates)
{
    Sample s;
    Tables t{"setstatus", p_setstatusSize, p_setstatusVal, p_setstatusParam, 5};
    for (int32_t state : {128, 256, 1, 0}) {
        // The state decides whether the last position is sent, so the tables are set again for
        // each state before marshalling.
        ZUG_SetStatusTables(state);
        int32_t part = 3;
        void* fields[5] = {&part, &state, &s.ext, nullptr, s.text};
        Bytes b = marshal(t, fields, 20);
        const bool named = state == 128 || state == 256;
        // "a text" takes 7 bytes with its terminator, so a sent name ends the block with 8 + 8 + 8
        // = 24 bytes, starting with a presence slot of 1. When it is not sent, only an empty
        // 8-byte slot stands at the end.
        EXPECT_EQ(slotAt(b, b.size() - (named ? 24 : 8)), named ? 1 : 0) << state;
        expectRoundTrip(t, fields, 20);
    }
    ZUG_SetStatusTables(0);
}

TEST(MarshalTest, RecordByteExamples)
{
    Sample s;
    int slots = 0;
    // zu_ret_notify with a 40-character identifier: 56 + 16 + 264 bytes.
    zu_ret_notify rn {};
    strcpy(rn.dev_id, s.rc.dev_id);
    rn.notify = 1;
    rn.data[0] = 4;
    EXPECT_EQ(get_zu_ret_notify_Size(&rn, &slots, 0) + 8 * slots, 336);
    char out[512] = {};
    EXPECT_EQ(set_zu_ret_notify_Value(&rn, out, 0), 336);
    // The text starts behind its 8-byte slot, so the terminator of the 40 characters is at offset
    // 48.
    EXPECT_EQ(out[8 + 40], 0);
    int32_t first;
    memcpy(&first, out, 4);
    EXPECT_EQ(first, 41);

    // zu_extinfo2: num 6 and nothing else: 7 slots.
    zu_extinfo2 empty {6, {}};
    // The 8 bytes are the padded num. The 7 slots are one for num and one for each of the six
    // absent entries, giving 8 + 56 = 64 bytes in all.
    EXPECT_EQ(get_zu_extinfo2_Size(&empty, &slots, 0), 8);
    EXPECT_EQ(slots, 7);
    EXPECT_EQ(set_zu_extinfo2_Value(&empty, out, 0), 64);
    // With a firmware schedule only: 12 slots, 8 + 40 data bytes.
    zu_extinfo2 withFs {6, {nullptr, nullptr, nullptr, &s.fs, nullptr, nullptr}};
    EXPECT_EQ(get_zu_extinfo2_Size(&withFs, &slots, 0), 48);
    // The schedule's own five members add five slots to the seven above, and 5 x 8 = 40 data bytes
    // to the 8 of num.
    EXPECT_EQ(slots, 12);
    // num 2 sends para[0] and para[1] only; num above 6 counts as 6.
    zu_extinfo2 two = s.ext;
    two.num = 2;
    zu_extinfo2 twoOnly {2, {s.ext.para[0], s.ext.para[1], nullptr, nullptr, nullptr, nullptr}};
    // Both buffers start as zeros and are compared whole, so a stray write behind the returned
    // length also shows.
    char a[512] = {}, b[512] = {};
    ASSERT_EQ(set_zu_extinfo2_Value(&two, a, 0), set_zu_extinfo2_Value(&twoOnly, b, 0));
    EXPECT_EQ(memcmp(a, b, sizeof a), 0);
    zu_extinfo2 many = s.ext;
    // para has six entries, so a writer that trusted this num would read past the array.
    many.num = 40;
    memset(a, 0, sizeof a);
    memset(b, 0, sizeof b);
    ASSERT_EQ(set_zu_extinfo2_Value(&many, a, 0), set_zu_extinfo2_Value(&s.ext, b, 0));
    EXPECT_EQ(memcmp(a, b, sizeof a), 0);

    zu_customer2 nulls {};
    EXPECT_EQ(get_zu_customer2_Size(&nulls, &slots, 0) + 8 * slots, 232);
    zu_rc_ext2 rc = s.rc;
    rc.timezone = nullptr;
    // The fill proves that the zero read below was written for the missing time zone and was not
    // there before.
    memset(out, 0x5a, sizeof out);
    const int n = set_zu_rc_ext2_Value(&rc, out, 0);
    EXPECT_EQ(get_zu_rc_ext2_Size(&rc, &slots, 0) + 8 * slots, n);
    EXPECT_EQ(slots, 14);
    // The fifth element, after dev_id (48 + 8), mnt_id (16), two 16-bit values (2 x 16).
    memcpy(&first, out + 56 + 16 + 32, 4);
    EXPECT_EQ(first, 0);

    void* onlyAgent[3] = {const_cast<char*>("ag"), nullptr, nullptr};
    // The slot with the entry count takes 8 bytes, "ag" takes 8 + 8, and the two absent entries
    // take one slot each: 40 bytes.
    EXPECT_EQ(set_connect_Value(onlyAgent, out, 3), 8 + 16 + 8 + 8);
    memcpy(&first, out, 4);
    EXPECT_EQ(first, 3);
    EXPECT_EQ(get_connect_Size(onlyAgent, &slots, 3) + 8 * slots, 40);

    zu_schedule sch {12, 0, 0, 1};
    EXPECT_EQ(set_zu_schedule_Value(&sch, out, 0), 64);
    for (int i = 0; i < 4; ++i) {
        memcpy(&first, out + 16 * i, 4);
        // Each member is sent as a 2-byte value, padded to 8 behind its slot, so four members make
        // 4 x 16 = 64 bytes.
        EXPECT_EQ(first, 2);
    }
    zu_env_site2 site = s.site;
    site.timezone = nullptr;
    EXPECT_EQ(get_zu_env_site2_Size(&site, &slots, 0), 8 + 8 + 8 + 8);
    // The missing time zone adds no data but keeps its slot, so four values with data still make
    // five slots.
    EXPECT_EQ(slots, 5);
    // The same values give the same blocks through the UI twins.
    char m1[256] = {}, m2[256] = {};
    EXPECT_EQ(set_zu_env_email2_Value(&s.mail, m1, 0), set_zu_env_gmail2_Value(&s.mail, m2, 0));
    EXPECT_EQ(memcmp(m1, m2, sizeof m1), 0);
    EXPECT_EQ(get_zu_env_email2_Size(nullptr, &slots, 0), 0);
    // The size functions set the slot count and do not add to it: it is 0 here although an earlier
    // call left another value. A null record writes nothing at all, unlike a null string, which
    // writes its slot.
    EXPECT_EQ(slots, 0);
    EXPECT_EQ(set_zu_env_email2_Value(nullptr, m1, 0), 0);
}

// Rebuilding copies no text: structures are laid out in dest, while their strings point into the
// block. Both buffers must therefore outlive the rebuilt fields.
TEST(MarshalTest, RebuiltRecordsPointIntoTheBlock)
{
    Sample s;
    ZugSizeFunc sz[3] = {get_zu_siteinfo_Size, get_agentinfo_Size, get_zu_env_operate_Size};
    ZugSetFunc st[3] = {set_zu_siteinfo_Value, set_agentinfo_Value, set_zu_env_operate_Value};
    ZugParamFunc pa[3] = {set_zu_siteinfo_Param, set_agentinfo_Param, set_zu_env_operate_Param};
    Tables t{"records", sz, st, pa, 3};
    void* fields[3] = {&s.si, s.agent, &s.ope};
    Bytes b = marshal(t, fields, 0);
    std::vector<char> dest(b.size());
    void* out[3];
    ASSERT_EQ(ZUG_RebuildFields(pa, 3, b.data(), b.size(), dest.data(), dest.size(), out), 0);
    auto* si = static_cast<zu_siteinfo*>(out[0]);
    EXPECT_STREQ(si->dev_id, "DEV");
    EXPECT_EQ(si->host_name, nullptr);
    EXPECT_GE(si->dev_id, b.data());
    EXPECT_LT(si->dev_id, b.data() + b.size());
    ASSERT_NE(si->schedule, nullptr);
    // A nested record follows its parent in dest, at the parent's size rounded up to 8 so that it
    // stays aligned.
    EXPECT_EQ(reinterpret_cast<char*>(si->schedule), reinterpret_cast<char*>(si) + ((sizeof(zu_siteinfo) + 7) & ~7u));
    EXPECT_EQ(si->schedule->day, 1);
    void** agent = static_cast<void**>(out[1]);
    EXPECT_STREQ(static_cast<char*>(agent[0]), "apinfo");
    auto* ea = static_cast<zu_extagentinfo*>(agent[1]);
    ASSERT_EQ(ea->num, 3);
    EXPECT_STREQ(ea->table[0].key, "LogMonLvl");
    EXPECT_EQ(ea->table[1].value, nullptr);
    EXPECT_STREQ(ea->table[2].value, "90");
    EXPECT_EQ(ea->table[2].item_attr, 7);
    auto* ope = static_cast<zu_env_operate*>(out[2]);
    // A negative 2-byte value must keep its sign and not come back as 65535.
    EXPECT_EQ(ope->schedule.hours, -1);
    EXPECT_EQ(ope->schedule.day, 6);
}

TEST(MarshalTest, DamagedBlocksFailCleanly)
{
    Sample s;
    void* fields[16] = {&s.dataNo, &s.num, &s.count, s.conn, &s.si, nullptr, &s.ext, nullptr, nullptr,
                        &s.site, &s.sw, &s.ftp, &s.http, &s.mail, &s.ope, s.dir};
    ZUG_SetCommEventTables(0x40001);
    const Bytes block = marshal(commTables(), fields, 0x40001);
    std::vector<char> dest(block.size());
    void* out[16];
    // Every truncation either fails or rebuilds without reading past the end.
    for (size_t len = 0; len < block.size(); len += 8) {
        std::unique_ptr<char[]> cut(new char[len ? len : 1]);
        memcpy(cut.get(), block.data(), len);
        EXPECT_EQ(ZUG_RebuildFields(p_cmmevtParam, 16, cut.get(), len, dest.data(), dest.size(), out), -1) << len;
        // A failed rebuild must clear the whole result, so that a caller finds no pointer to a
        // half-built record or from an earlier call.
        for (void* f : out)
            EXPECT_EQ(f, nullptr);
    }
    // Announced lengths larger than what follows, or than the member.
    std::mt19937 rng(7);
    int failed = 0;
    for (int k = 0; k < 400; ++k) {
        Bytes bad = block;
        const size_t slot = (rng() % (bad.size() / 8)) * 8;
        // Half of the values lie just under the int32_t limit, where adding 16 in 32 bits would
        // already overflow. The rest, 0 to 599, look like believable lengths.
        const int32_t v = static_cast<int32_t>(rng() % 2 ? 0x7FFFFFF0 : (rng() % 600));
        memcpy(bad.data() + slot, &v, 4);
        std::unique_ptr<char[]> exact(new char[bad.size()]);
        memcpy(exact.get(), bad.data(), bad.size());
        if (ZUG_RebuildFields(p_cmmevtParam, 16, exact.get(), bad.size(), dest.data(), dest.size(), out) != 0)
            ++failed;
    }
    // Not each change has to fail: the slot hit may hold plain data, or the new length may still
    // fit. The fixed seed keeps the number of failures the same for the same code.
    EXPECT_GT(failed, 100);
    ZUG_SetCommEventTables(0);

    // A device identifier longer than its array, a connect count of 4.
    ZugParamFunc rn[1] = {set_zu_ret_notify_Param};
    // A presence slot, a length slot and 56 data bytes. The announced 50 bytes fit into the block,
    // so the refusal must come from the size of the device identifier's array.
    Bytes r(8 + 8 + 56, 0);
    const int32_t one = 1, len = 50;
    memcpy(r.data(), &one, 4);
    memcpy(r.data() + 8, &len, 4);
    void* o1[1];
    EXPECT_EQ(ZUG_RebuildFields(rn, 1, r.data(), r.size(), dest.data(), dest.size(), o1), -1);
    ZugParamFunc cp[1] = {set_connect_Param};
    // Behind the presence slot and the count there are 24 bytes, enough for three empty entries,
    // while the count announces four.
    Bytes c(40, 0);
    const int32_t four = 4;
    memcpy(c.data(), &one, 4);
    memcpy(c.data() + 8, &four, 4);
    EXPECT_EQ(ZUG_RebuildFields(cp, 1, c.data(), c.size(), dest.data(), dest.size(), o1), -1);
}

// A num that is too large is accepted and cut, unlike the connect count above, which is refused.
// This matches the writer, which also treats a larger num as 6.
TEST(MarshalTest, RebuiltNumIsCutToSix)
{
    ZugParamFunc pa[1] = {set_zu_extinfo2_Param};
    // The presence slot, num with its slot, and six absent entries: 8 + 16 + 48 = 72 bytes. The
    // block carries six entries although its num says 9.
    Bytes b(8 + 16 + 6 * 8, 0);
    const int32_t one = 1, four = 4, nine = 9;
    memcpy(b.data(), &one, 4);
    memcpy(b.data() + 8, &four, 4);
    memcpy(b.data() + 16, &nine, 4);
    std::vector<char> dest(b.size());
    void* out[1];
    ASSERT_EQ(ZUG_RebuildFields(pa, 1, b.data(), b.size(), dest.data(), dest.size(), out), 0);
    EXPECT_EQ(static_cast<zu_extinfo2*>(out[0])->num, 6);
}
