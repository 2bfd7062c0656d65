// The state check, the acknowledgement decision and the record checks of
// scheduler and communication events, as tables.

#include "GatewayTestSupport.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

using namespace sp::remote::zug::test;

namespace {

class RequestCheckTest : public sp::test::RootedTest {
protected:
    void SetUp() override { installGatewayData(root_); }
};

} // namespace

TEST_F(RequestCheckTest, ExecEventByState)
{
    Daemon status(peerProgram("ZUG_DevStatus"), "ZUG_DevStatus");
    struct Case {
        uint32_t state;
        uint32_t id;
        uint32_t setState;   // value of request 20's second field
        int rc;
    } cases[] = {
        {32, 0x40201, 0, 0},
        {8, 0x12, 0, 0},
        {8, 0x13, 0, -230},
        {16, 0x40001, 0, 0},
        {16, 0x40201, 0, -230},
        {0x10000, 0x40002, 0, 0},
        {0x10000, 0x40201, 0, -230},
        {0x10000, 0x40201 | 0x80000, 0, 0},        // the maintenance flag lets it pass
        {0x20000, 0x40201 | 0x80000, 0, -230},     // but not while stopped
        {0x30000, 0x40004, 0, 0},
        {0x20000, 0x40201, 0, -230},
        {64, 0x40201, 0, -230},
        {0x20000, 20, 0x80, -230},                 // maintenance on while stopped
        {0x10000, 20, 0x80, 0},                    // 0x40002 in the maintenance table
        {0x20000, 20, 0x20000, 0},                 // 0x40004 in the stop table
        {0x10000, 20, 0xFFFEFFFFu, 0},             // 0x40003
        {0x20000, 20, 0xFFFDFFFFu, 0},             // 0x40005
        {0x20000, 20, 5, 0},                       // stays 20: not state-checked
        {0x20000, 39, 0, 0},                       // outside the checked list
    };
    for (const Case& c : cases) {
        setDeviceState(root_, c.state);
        uint32_t value = c.setState;
        void* rec[5] = {nullptr, &value, nullptr, nullptr, nullptr};
        uint32_t state = 0;
        EXPECT_EQ(chk_ExecEvent(kDevId, c.id, c.id == 20 ? rec : nullptr, &state), c.rc)
            << std::hex << c.state << " " << c.id << " " << c.setState;
    }
    void* empty[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};
    EXPECT_EQ(chk_ExecEvent(kDevId, 20, empty, nullptr), -205);
    EXPECT_EQ(chk_ExecEvent(nullptr, 0x40201, nullptr, nullptr), -205);
    setDeviceState(root_, 77);                     // not a state the daemon may answer
    EXPECT_EQ(chk_ExecEvent(kDevId, 0x40201, nullptr, nullptr), -1);
}

TEST_F(RequestCheckTest, AckEventByEventCode)
{
    setDefValue(root_, kSchDef, "EventCode", "ZUEF_CONNECT", "1");
    setDefValue(root_, kSchDef, "EventCode", "ZUEF_CONFIG", "x");
    struct Case {
        uint32_t id;
        uint32_t state;
        int rc;
    } cases[] = {
        {0x20009, 32, 0},     // API requests never wait
        {0x40001, 32, 0},     // switch 1: nobody waits
        {0x40001, 16, 1},     // below 32 the caller waits
        {0x40102, 32, 1},     // not a number
        {0x40201, 32, 1},     // no row in the event table
        {0x11, 32, 1},        // switch 0
    };
    for (const Case& c : cases)
        EXPECT_EQ(chk_AckEvent(c.id, kDevId, c.state), c.rc) << std::hex << c.id;
    EXPECT_EQ(chk_AckEvent(0x40001, kDevId, 0), -200);     // no status daemon to ask
    char s[32], e[32], n[32];
    ASSERT_EQ(get_evtTbl_MsgID(0x40001, s, e, n), 0);
    EXPECT_STREQ(s, "ZUG_1829");
    EXPECT_STREQ(n, "ZUG_1831");
    EXPECT_EQ(get_evtTbl_MsgID(0x40201, s, e, n), -203);
}

TEST_F(RequestCheckTest, SchedulerEventRecords)
{
    root_.writeFile("/var/tmp/centre.lst", "x\n");
    int32_t part = 3, state = 0x20000, kind = 1, out = 5;
    std::string longName(200, 'n');
    char buf[128];
    struct Case {
        const char* what;
        uint32_t id;
        std::vector<void*> fields;
        int rc;
    } cases[] = {
        {"stop with partition 3", 20, {&part, &state, nullptr, nullptr, nullptr}, -205},
        {"16 needs both outputs", 16, {&out, nullptr}, -205},
        {"37 empty command", 37, {const_cast<char*>(""), const_cast<char*>("x")}, -205},
        {"45 missing file", 45, {const_cast<char*>("/var/tmp/none"), const_cast<char*>("c"), &kind}, -205},
        {"45 existing file", 45, {const_cast<char*>("/var/tmp/centre.lst"), const_cast<char*>("c"), &kind}, 0},
        {"outside 16-48", 50, {}, -205},
        {"39 sends nothing", 39, {}, 0},
    };
    for (Case& c : cases) {
        c.fields.resize(8, nullptr);
        int count = -1;
        ZugSizeFunc const* sizes;
        ZugSetFunc const* values;
        EXPECT_EQ(set_EvtFunc(c.id, c.fields.data(), &count, &sizes, &values, buf), c.rc) << c.what;
    }
    int32_t minus1 = -1;
    void* ok[5] = {&minus1, &state, nullptr, nullptr, nullptr};
    int count;
    ZugSizeFunc const* sizes;
    ZugSetFunc const* values;
    EXPECT_EQ(set_EvtFunc(20, ok, &count, &sizes, &values, buf), 0);
    // Maintenance of a partition: the name is cut to 127 characters in the copy.
    int32_t on = 128;
    void* named[5] = {&part, &on, nullptr, nullptr, longName.data()};
    ASSERT_EQ(set_EvtFunc(20, named, &count, &sizes, &values, buf), 0);
    EXPECT_EQ(strlen(buf), 127u);
    EXPECT_EQ(named[4], buf);
}

TEST_F(RequestCheckTest, CommunicationEventRecords)
{
    CommEvent ev(0x201, "text");
    EXPECT_EQ(prmChk_CommEvent(0x40201, ev.rec), 0);
    EXPECT_EQ(prmChk_CommEvent(0x40202, ev.rec), -205);               // DataID differs from the request
    CommEvent noData(0x102, "");
    noData.rec[3] = nullptr;
    EXPECT_EQ(prmChk_CommEvent(0x40102, noData.rec), 0);
    CommEvent files(0x101, "");
    files.rec[3] = nullptr;
    EXPECT_EQ(prmChk_CommEvent(0x40101, files.rec), -205);
    EXPECT_EQ(logWith("Parameter error.(libevtCode=0x101, data=NULL)").size(), 1u);
    CommEvent badTime(0x201, "t");
    char when[] = "2024/01/01";
    badTime.ext.para[5] = when;
    EXPECT_EQ(prmChk_CommEvent(0x40201, badTime.rec), -205);
    CommEvent noSize(0x201, "t");
    noSize.extSize = 0;
    EXPECT_EQ(prmChk_CommEvent(0x40201, noSize.rec), -205);
    // Registration kinds by request.
    int32_t kind = 2;
    char cus = 0, mail = 0, ext2 = 0;
    void* reg[6] = {&kind, &cus, &mail, &ext2, nullptr, nullptr};
    EXPECT_EQ(prmChk_OverSeaRegist2(18, reg), -205);
    EXPECT_EQ(prmChk_OverSeaRegist2(19, reg), 0);
}

TEST_F(RequestCheckTest, ResultReadersStayWithinTheCallersBuffers)
{
    // A result of a failed communication event with an over-long event text,
    // error text and extension text.
    std::string big(5000, 'e');
    char agent[600];
    memset(agent, 'a', sizeof agent - 1);
    agent[sizeof agent - 1] = '\0';
    int32_t pair[2] = {2, 41};
    zu_extinfo2 ext {};
    ext.num = 6;
    ext.para[0] = agent;
    ext.para[2] = pair;
    ZugSizeFunc s[3] = {get_str_Size, get_zu_extinfo2_Size, get_str_Size};
    ZugSetFunc v[3] = {set_str_Value, set_zu_extinfo2_Value, set_str_Value};
    void* f[3] = {big.data(), &ext, big.data()};
    const uint32_t id = 0x40201 | 0x10000;
    std::vector<char> block(16 + static_cast<size_t>(get_DataSize(s, f, 3, id)), '\0');
    memcpy(block.data(), &id, 4);
    int32_t result = -20;
    memcpy(block.data() + 8, &result, 4);
    set_Data(v, f, 3, block.data() + 16, id);

    CommEvent ev(0x201, "t");
    ev.extSize = 16;
    char guard = 'G';
    EXPECT_EQ(prm_CommEvent(id, block.data(), static_cast<int>(block.size()), ev.rec), -202);
    EXPECT_EQ(strlen(ev.evt), ZUG_EVTTEXT_SIZE - 1u);
    EXPECT_EQ(strlen(ev.err), ZUG_EVTTEXT_SIZE - 1u);
    EXPECT_EQ(strlen(ev.extText), 15u);
    EXPECT_EQ(ev.pair[0], 2);
    EXPECT_EQ(ev.pair[1], 41);
    EXPECT_EQ(guard, 'G');
    // A cut block is read without going past it: what it still holds whole
    // is taken (the event text of the half block), nothing else.
    for (size_t len : {size_t(12), size_t(40)})
        EXPECT_EQ(prm_CommEvent(id, block.data(), static_cast<int>(len), ev.rec), -20);
    CommEvent half(0x201, "t");
    EXPECT_EQ(prm_CommEvent(id, block.data(), static_cast<int>(block.size() / 2), half.rec), -202);
    EXPECT_EQ(strlen(half.evt), ZUG_EVTTEXT_SIZE - 1u);
    EXPECT_STREQ(half.err, "");
}

namespace {

void putSlot(std::string& b, int32_t v)
{
    b.append(reinterpret_cast<const char*>(&v), 4);
    b.append(4, '\0');
}

void put32(std::string& b, uint32_t v) { b.append(reinterpret_cast<const char*>(&v), 4); }

// A firmware list as the API daemon's child sends it: count, entries with two
// placeholder words and two values, then the texts.
std::string wireList(const std::vector<std::pair<std::string, std::string>>& texts)
{
    std::string w;
    put32(w, static_cast<uint32_t>(texts.size()));
    for (size_t k = 0; k < texts.size(); ++k) {
        put32(w, 0);
        put32(w, 0);
        put32(w, 0x100 + static_cast<uint32_t>(k));
        put32(w, 0x200 + static_cast<uint32_t>(k));
    }
    for (const auto& t : texts) {
        w += t.first;
        w += '\0';
        w += t.second;
        w += '\0';
    }
    return w;
}

// The result block of a firmware-list request: head, event text, data block.
std::string listResult(const std::string& list, int32_t result, int32_t present = 1)
{
    std::string b;
    const uint32_t id = 0x40302 | 0x10000;
    put32(b, id);
    put32(b, 0);
    putSlot(b, result);
    const std::string text = "list";
    putSlot(b, 1);
    putSlot(b, static_cast<int32_t>(text.size() + 1));
    b += text;
    b.append(8 - text.size(), '\0');
    putSlot(b, present);
    putSlot(b, static_cast<int32_t>(list.size()));
    b += list;
    b.append((8 - list.size() % 8) % 8, '\0');
    return b;
}

} // namespace

TEST_F(RequestCheckTest, FirmwareListIsRebuiltIntoTheCallersBuffer)
{
    const std::string list = wireList({{"BIOS", "1.02"}, {"SP", "2.10.3"}});
    const int32_t r = static_cast<int32_t>(list.size());
    const size_t textBytes = list.size() - 4 - 2 * 16;
    const size_t needed = offsetof(zu_firmlist, entry) + 2 * sizeof(zu_firmentry) + textBytes;
    alignas(8) char buf[512];
    memset(buf, 'X', sizeof buf);
    CommEvent ev(0x302, "");
    int32_t capacity = static_cast<int32_t>(std::max<size_t>(needed, static_cast<size_t>(r)));
    ev.rec[2] = &capacity;
    ev.rec[3] = buf;
    const std::string block = listResult(list, r);
    EXPECT_EQ(prm_CommEvent(0x40302 | 0x10000, block.data(), static_cast<int>(block.size()), ev.rec), r);
    const zu_firmlist* out = reinterpret_cast<const zu_firmlist*>(buf);
    ASSERT_EQ(out->count, 2u);
    EXPECT_STREQ(out->entry[0].first, "BIOS");
    EXPECT_STREQ(out->entry[0].second, "1.02");
    EXPECT_STREQ(out->entry[1].first, "SP");
    EXPECT_STREQ(out->entry[1].second, "2.10.3");
    EXPECT_EQ(out->entry[1].value[0], 0x101u);
    EXPECT_EQ(out->entry[1].value[1], 0x201u);
    // The texts live in the caller's buffer, behind the entries.
    EXPECT_GE(out->entry[0].first, buf + offsetof(zu_firmlist, entry) + 2 * sizeof(zu_firmentry));
    EXPECT_LT(out->entry[1].second + 7, buf + needed + 1);
    EXPECT_EQ(buf[needed], 'X');
    EXPECT_STREQ(ev.evt, "list");

    // An empty list gives a count of 0.
    const std::string empty = wireList({});
    memset(buf, 'X', sizeof buf);
    const std::string emptyBlock = listResult(empty, 4);
    EXPECT_EQ(prm_CommEvent(0x40302, emptyBlock.data(), static_cast<int>(emptyBlock.size()), ev.rec), 4);
    EXPECT_EQ(out->count, 0u);
}

TEST_F(RequestCheckTest, DamagedOrOversizedFirmwareListLeavesTheBufferAlone)
{
    const std::string list = wireList({{"BIOS", "1.02"}, {"SP", "2.10.3"}});
    const int32_t r = static_cast<int32_t>(list.size());
    const size_t needed = offsetof(zu_firmlist, entry) + 2 * sizeof(zu_firmentry) + (list.size() - 36);
    std::string noNul = list;
    noNul.back() = 'z';
    std::string bigCount = list;
    bigCount[3] = 0x10;
    struct Case {
        const char* what;
        std::string block;
        int32_t capacity;
        uint32_t id;
    } cases[] = {
        {"buffer one byte short", listResult(list, r), static_cast<int32_t>(needed) - 1, 0x40302},
        {"capacity below the result", listResult(list, r), r - 1, 0x40302},
        {"last text without its end", listResult(noNul, r), 512, 0x40302},
        {"count beyond the data", listResult(bigCount, r), 512, 0x40302},
        {"length differs from the result", listResult(list, r - 8), 512, 0x40302},
        {"no data flag", listResult(list, r, 0), 512, 0x40302},
        {"block cut inside the list", listResult(list, r).substr(0, 70), 512, 0x40302},
        {"another request", listResult(list, r), 512, 0x40303},
        {"negative capacity", listResult(list, r), -1, 0x40302},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        alignas(8) char buf[512];
        memset(buf, 'X', sizeof buf);
        CommEvent ev(c.id & 0xFFF, "");
        int32_t capacity = c.capacity;
        ev.rec[2] = &capacity;
        ev.rec[3] = buf;
        int32_t result;
        memcpy(&result, c.block.data() + 8, 4);
        EXPECT_EQ(prm_CommEvent(c.id, c.block.data(), static_cast<int>(c.block.size()), ev.rec), result);
        EXPECT_EQ(std::string(buf, sizeof buf), std::string(sizeof buf, 'X'));
    }
    // A failed result carries no list.
    alignas(8) char buf[64];
    memset(buf, 'X', sizeof buf);
    CommEvent ev(0x302, "");
    int32_t capacity = sizeof buf;
    ev.rec[2] = &capacity;
    ev.rec[3] = buf;
    const std::string failed = listResult(list, -20);
    EXPECT_EQ(prm_CommEvent(0x40302, failed.data(), static_cast<int>(failed.size()), ev.rec), -20);
    EXPECT_EQ(std::string(buf, sizeof buf), std::string(sizeof buf, 'X'));
}

TEST_F(RequestCheckTest, TimerAndPeerTexts)
{
    PtrlTimer t {1, 0, 0};
    ASSERT_EQ(timeout_Ptrl(&t), 0);
    t.mode = 2;
    EXPECT_EQ(timeout_Ptrl(&t), -216);            // limit 0: over at once
    t.limit = 100;
    EXPECT_EQ(timeout_Ptrl(&t), 0);
    t.start -= 100;
    EXPECT_EQ(timeout_Ptrl(&t), -216);
    t.mode = 3;
    EXPECT_EQ(timeout_Ptrl(&t), -200);

    struct Size {
        const char* text;
        long want;
    } sizes[] = {{"1", 1}, {"65536", 65536}, {"0", -1}, {"-5", -1}, {"12x", -1}, {"", -1},
                 {"99999999999", -1}, {"16777216", 16777216}, {"16777217", -1}};
    for (const Size& s : sizes)
        EXPECT_EQ(ZUG_PeerSize(s.text), s.want) << s.text;

    uint32_t id = 0;
    char dev[41];
    EXPECT_EQ(ZUG_ParseRequestHeader((std::string("262657:") + kDevId).c_str(), &id, dev), 0);
    EXPECT_EQ(id, 0x40201u);
    EXPECT_STREQ(dev, kDevId);
    for (const std::string& bad : {std::string("262657:") + std::string(39, 'A'), std::string("262657:") + std::string(41, 'A'),
                                  std::string("x:") + kDevId, std::string("262657") + kDevId})
        EXPECT_EQ(ZUG_ParseRequestHeader(bad.c_str(), &id, dev), -222) << bad;
}

TEST_F(RequestCheckTest, ApiRequestsRunInTheCaller)
{
    char* list = nullptr;
    void* idRec[1] = {&list};
    // Not identifier-checked: runs with none (the shipped [GetID] is optional: 0 identifiers).
    EXPECT_EQ(ZUG_APICommunicate(nullptr, 0x20019, idRec), 0);
    uint32_t state = 0;
    void* statusRec[2] = {nullptr, &state};
    EXPECT_EQ(ZUG_APICommunicate(nullptr, 0x20009, statusRec), -205);
    for (uint32_t id : {0x20008u, 0x20010u, 0x20015u, 0x20025u, 0x20027u, 0x2002du, 0x20030u, 0x20031u})
        EXPECT_EQ(ZUG_APICommunicate(kDevId, id, nullptr), -205) << std::hex << id;
    EXPECT_EQ(ZUG_APICommunicate(nullptr, 0x2002c, nullptr), 0);       // the current language
    EXPECT_EQ(ZUG_APICommunicate(nullptr, 0x20026, nullptr), 2);       // no gateway daemon runs
    EXPECT_FALSE(logWith("ZUG_1202").empty());
    // Without the retry settings nothing is sent.
    root_.writeFile(std::string(kDefDir) + "ZUG_Retry.def", "[APICom]\nRetryCnt=1\n");
    EXPECT_EQ(call_APICommunicate(kDevId, 0x40201, nullptr), -200);
}
