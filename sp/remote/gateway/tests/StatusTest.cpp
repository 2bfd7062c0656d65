// The service status, schedule and connection requests against the
// ZUG_DevStatus and ZUG_Scheduler programs, as tables of cases.

#include <errno.h>
#include <stdlib.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "GatewayTestSupport.h"
#include "platform/Clock.h"
#include "platform/RootPath.h"

using namespace sp::remote::zug::test;
namespace pclock = sp::platform::clock;

namespace {

// The words of this file are decimal states: the first is for the whole device, and word p + 2 is
// for partition p, so "3" in a SetStatus case changes the fifth of seventeen words. A file with a
// single word also serves partition requests, as the reply cases show with partition 15.
const char* const kPeerState = "/var/opt/zumra/peers/devstatus.state";
const char* const kCntDef = "/opt/QZKPrlib/etc/ZUG_Cnt.def";

// A test judges a library call by up to three traces: its return value and outputs, the log
// records found through logWith, and the messages the peer program wrote to its own log under the
// root. Faults and states are passed to the peer through files, so they can be changed while it
// runs.
class StatusTest : public sp::test::RootedTest {
protected:
    void SetUp() override { installGatewayData(root_); }
    void TearDown() override
    {
        unsetenv("SP_TIME_SCALE");
        unsetenv("SP_PEER_TIME_SCALE");
        // This has to follow both unsetenv calls. The scale set by the time-out test would
        // otherwise still hold for later tests in the same process.
        pclock::reloadScale();
    }

    // The id of the daemon queue of an ftok id, or -1 when there is none.
    static int queueOf(int id)
    {
        // Flag 0 leaves out IPC_CREAT, so the look-up cannot itself create the queue whose absence
        // is being tested. The key is derived from the key file under the test's root and from the
        // id.
        return msgget(ftok(sp::platform::rootPath(ZUG_KEYFILE).c_str(), id), 0);
    }
    std::string peerLog(const std::string& name)
    {
        // A log that does not exist yet reads as empty, so callers can take its size before a call
        // and cut the new part out afterwards without a special case.
        const std::string f = "/var/opt/zumra/peers/" + name + ".log";
        return root_.exists(f) ? root_.readFile(f) : "";
    }
    void fault(const std::string& name, const std::string& word)
    {
        // Words used here are ng, wrong, silent and exit. A suffix such as ":2" moves the fault to
        // the second message of a SetStatus exchange, which is why silent gives ZUG_1110 but
        // silent:2 gives ZUG_1112.
        root_.writeFile("/var/opt/zumra/peers/" + name + ".fault", word + "\n");
    }
    // The parameter text of the last record with this key ("" when none).
    static std::string lastText(const std::string& key)
    {
        // A missing record yields a marker word in angle brackets, not an empty text. That keeps
        // it apart from a record without parameters: the SetStatus cases compare ZUG_1114 with ""
        // and so also prove that the record was written.
        const std::vector<LogLine> l = logWith(key);
        return l.empty() ? "<none>" : l.back().text;
    }
};

} // namespace

TEST_F(StatusTest, StateWithoutIdentifierIsOneWithoutTheDaemon)
{
    // No daemon runs: the state comes from the library alone.
    for (const char* devid : {static_cast<const char*>(nullptr), "", "SHORT", "ABSERIES000001FACT00000001IASERIAL0000012"}) {
        // The identifiers are null, empty, too short and, with 41 characters, one too long. The
        // output starts at 0, so a state of 1 must have been written by the call.
        uint32_t state = 0;
        EXPECT_EQ(ZUG_GetStatus(devid, &state), 0);
        EXPECT_EQ(state, 1u);
        int32_t part = 3;
        state = 0;
        EXPECT_EQ(ZUG_GetStatusPart(devid, &part, &state), 0);
        EXPECT_EQ(state, 1u);
    }
    // The failure table further down expects ZUG_1101 with -203 when a well-formed identifier
    // meets no daemon. Its absence here shows that these calls answered before that step.
    EXPECT_TRUE(logWith("ZUG_1101").empty());
    EXPECT_EQ(lastText("ZUG_1100"), "ABSERIES000001FACT00000001IASERIAL0000012");
}

TEST_F(StatusTest, RepliesAreReducedAndChecked)
{
    Daemon status(peerProgram("ZUG_DevStatus"), "ZUG_DevStatus");
    struct Case {
        const char* reply;
        int rc;
        uint32_t state;
    } cases[] = {
        {"32", 0, 32},
        {"65568", 0, 32},            // 0x10020: low bits kept
        {"196608", 0, 0x30000},      // zero low bits: kept whole
        {"65536", 0, 0x10000},
        {"8", 0, 8},
        {"64", 0, 64},
        {"3", -1, 3},                // not a state: left in the output
        {"128", -1, 128},
        {"0", -1, 0},
    };
    // One daemon serves the whole table and picks up each new state file. Reply 65568 is 0x10020,
    // whose low 16 bits are 0x20, so 32 comes out; 196608 is 0x30000 with zero low bits and passes
    // whole. Reply 3 has two low bits set and is refused, as are 128 and 0.
    for (const Case& c : cases) {
        root_.writeFile(kPeerState, std::string(c.reply) + "\n");
        // The preset 12345 is none of the expected states, so the comparison also shows that a
        // refused value is still stored in the output.
        uint32_t state = 12345;
        EXPECT_EQ(ZUG_GetStatus(kDevId, &state), c.rc) << c.reply;
        EXPECT_EQ(state, c.state) << c.reply;
        int32_t part = 15;
        state = 12345;
        EXPECT_EQ(ZUG_GetStatusPart(kDevId, &part, &state), c.rc) << c.reply;
        EXPECT_EQ(state, c.state) << c.reply;
        if (c.rc != 0) {
            // The refused value, as eight hexadecimal digits.
            char hex[16];
            snprintf(hex, sizeof hex, "%08x", c.state);
            // The two calls log a refusal under different keys, ZUG_1106 for the whole device and
            // ZUG_1129 for a partition. Reply 128 gives 00000080 in both.
            EXPECT_EQ(lastText("ZUG_1106"), hex);
            EXPECT_EQ(lastText("ZUG_1129"), hex);
        }
    }
    EXPECT_NE(peerLog("ZUG_DevStatus").find(std::string("GetStatusPart:") + kDevId + ":15\n"), std::string::npos);

    // Flag bit 0: the quiet request word and no start or end records.
    root_.writeFile(kPeerState, "32\n");
    // Earlier cases have already left such records, so the counts before and after the quiet call
    // are compared instead of expecting none.
    const size_t starts = logWith("ZUG_1100").size(), ends = logWith("ZUG_1107").size();
    uint32_t state = 0;
    EXPECT_EQ(ZUG_GetStatusEx(kDevId, &state, 1), 0);
    EXPECT_EQ(state, 32u);
    EXPECT_EQ(logWith("ZUG_1100").size(), starts);
    EXPECT_EQ(logWith("ZUG_1107").size(), ends);
    const std::string log = peerLog("ZUG_DevStatus");
    // The log ends with a newline. Searching back from size - 2 skips it and finds the one before
    // the last line; if there is just one line, npos + 1 wraps to 0 and the whole log is taken.
    EXPECT_EQ(log.substr(log.rfind('\n', log.size() - 2) + 1), std::string("GetStatus_Nolog:") + kDevId + "\n");

    // Partition numbers outside -2..15 never reach the daemon.
    for (int32_t part : {-3, 16}) {
        EXPECT_EQ(ZUG_GetStatusPart(kDevId, &part, &state), -1) << part;
    }
    EXPECT_EQ(ZUG_GetStatusPart(kDevId, nullptr, &state), -1);
    EXPECT_EQ(lastText("ZUG_1131"), std::string(kDevId) + ",NULL");
}

TEST_F(StatusTest, SetStatusChecksAndSendsTwoMessages)
{
    Daemon status(peerProgram("ZUG_DevStatus"), "ZUG_DevStatus");
    // A request goes out as two messages, the target and then the state as a signed decimal. The
    // complement of a flag clears it: ~0x20000 is sent as -131073 and brings the device's word
    // from 131072 back to 32. An empty partition text acts like null, the whole device.
    struct Case {
        const char* devid;
        const char* partition;
        uint32_t state;
        int rc;
        const char* first;       // first message after "SetStatus:<id>", or null
        const char* second;
        const char* after;       // the daemon's state file afterwards, or null
    } cases[] = {
        {kDevId, nullptr, 0x20000, 0, "", "131072", "131072 32 32 32 32 32 32 32 32 32 32 32 32 32 32 32 32\n"},
        {kDevId, "", ~0x20000u, 0, "", "-131073", "32 32 32 32 32 32 32 32 32 32 32 32 32 32 32 32 32\n"},
        {kDevId, "3", 0x10000, 0, ":3", "65536", "32 32 32 32 65536 32 32 32 32 32 32 32 32 32 32 32 32\n"},
        {kDevId, "3", ~0x10000u, 0, ":3", "-65537", "32 32 32 32 32 32 32 32 32 32 32 32 32 32 32 32 32\n"},
        {kDevId, "-2", 8, 0, ":-2", "8", nullptr},
        {kDevId, nullptr, 0x30000, -19, nullptr, nullptr, nullptr},     // reported, never asked for
        {kDevId, nullptr, 3, -19, nullptr, nullptr, nullptr},
        {kDevId, "16", 32, -19, nullptr, nullptr, nullptr},
        {kDevId, "-3", 32, -19, nullptr, nullptr, nullptr},
        {"SHORT", nullptr, 32, -19, nullptr, nullptr, nullptr},
        {nullptr, nullptr, 32, -19, nullptr, nullptr, nullptr},
    };
    // The rows build on each other from this one-word file: the first request expands it to
    // seventeen words, and each complement row undoes the flag set by the row before it.
    root_.writeFile(kPeerState, "32\n");
    for (const Case& c : cases) {
        // The size is the offset from which this call's messages are cut, so the messages of
        // earlier rows do not count.
        const size_t logged = peerLog("ZUG_DevStatus").size();
        const size_t started = logWith("ZUG_1108").size();
        EXPECT_EQ(ZUG_SetStatus(c.devid, c.partition, c.state), c.rc) << c.partition << " " << std::hex << c.state;
        const std::string sent = peerLog("ZUG_DevStatus").substr(logged);
        if (c.first) {
            EXPECT_EQ(sent, std::string("SetStatus:") + kDevId + c.first + "\n" + c.second + "\n");
            EXPECT_EQ(lastText("ZUG_1114"), "");
        } else {
            EXPECT_EQ(sent, "");
        }
        if (c.after) {
            EXPECT_EQ(root_.readFile(kPeerState), c.after);
        }
        // A bad identifier or partition is refused before the start record.
        const bool badArgs = !c.devid || strlen(c.devid) != 40 || (c.partition && (atoi(c.partition) > 15 || atoi(c.partition) < -2));
        // The state is checked after the start record, so a refused state still adds one: 0x30000
        // returns -19 and sends nothing, yet the count grows. With "16" as partition the count
        // stays.
        EXPECT_EQ(logWith("ZUG_1108").size(), started + (badArgs ? 0 : 1)) << c.partition;
    }
    // The table ends with two bad identifiers, and this reads the text left after them. A row
    // added behind them may leave a different one.
    EXPECT_EQ(lastText("ZUG_1124"), "MachineID");
}

TEST_F(StatusTest, FailedExchangesLogTheirStepAndRemoveTheQueue)
{
    // Three kinds of failure are covered: no daemon, a wrong answer, and no answer in time (-216).
    // The queue is expected to go only after a time-out, since a late reply left in it could be
    // taken for the answer to the next request.
    struct Case {
        const char* daemon;      // program started, or null for none
        const char* fault;
        int call;                // 0 GetStatus, 1 GetStatusPart, 2 SetStatus, 3 SetSchedule
        const char* key;
        const char* text;        // parameter text of the key's record, or null
        bool queueRemoved;
    } cases[] = {
        {nullptr, "", 0, "ZUG_1101", "-203", false},
        {nullptr, "", 2, "ZUG_1101", "-203", false},
        {nullptr, "", 3, "ZUG_1116", nullptr, false},
        {"ZUG_DevStatus", "ng", 0, "ZUG_1106", "00000000", false},
        {"ZUG_DevStatus", "wrong", 1, "ZUG_1129", "00000000", false},
        {"ZUG_DevStatus", "ng", 2, "ZUG_1113", "NG", false},
        {"ZUG_DevStatus", "ng:2", 2, "ZUG_1113", "NG", false},
        {"ZUG_DevStatus", "silent", 0, "ZUG_1106", "-216", true},
        {"ZUG_DevStatus", "silent", 2, "ZUG_1110", "-216", true},
        {"ZUG_DevStatus", "silent:2", 2, "ZUG_1112", "-216", true},
        {"ZUG_DevStatus", "exit", 1, "ZUG_1129", "-216", true},
        {"ZUG_Scheduler", "ng", 3, "ZUG_1119", "NG", false},
        {"ZUG_Scheduler", "silent", 3, "ZUG_1118", "-216", true},
        {"ZUG_Scheduler", "exit", 3, "ZUG_1118", "-216", true},
    };
    // 2 x 0.1 s: the time-out's floor of one second applies. Real time: a
    // daemon that answers must not be outrun by a scaled second.
    setDefValue(root_, kSchDef, "MsgCmn", "RetryCnt", "2");
    setDefValue(root_, kSchDef, "MsgCmn", "RetryTerm", "100000");
    for (const Case& c : cases) {
        const std::string daemon = c.daemon ? c.daemon : "";
        // The fault word is in place before the program starts, so it already holds for the first
        // exchange. Rows without a daemon write to an unused name.
        root_.writeFile("/var/opt/zumra/peers/" + (daemon.empty() ? "none" : daemon) + ".fault", std::string(c.fault) + "\n");
        std::unique_ptr<Daemon> d;
        if (c.daemon)
            d = std::make_unique<Daemon>(peerProgram(daemon), daemon);
        // These are the ftok ids of the two daemons' queues, 20 for the scheduler and 10 for the
        // status daemon.
        const int id = daemon == "ZUG_Scheduler" ? 20 : 10;
        // Starting the program does not mean that its queue exists yet. The loop waits up to 2000
        // x 5 ms, ten seconds, and is skipped when no daemon is wanted.
        for (int i = 0; c.daemon && queueOf(id) < 0 && i < 2000; ++i)
            usleep(5000);
        const int before = queueOf(id);
        uint32_t state = 0;
        int32_t part = 2;
        const uint64_t start = pclock::nowMs();
        int rc = 0;
        switch (c.call) {
        case 0: rc = ZUG_GetStatus(kDevId, &state); break;
        case 1: rc = ZUG_GetStatusPart(kDevId, &part, &state); break;
        case 2: rc = ZUG_SetStatus(kDevId, nullptr, 16); break;
        default: rc = ZUG_SetSchedule(kDevId, "ChgSchedule"); break;
        }
        const uint64_t elapsed = pclock::nowMs() - start;
        EXPECT_EQ(rc, -1) << c.key << " " << c.fault;
        EXPECT_FALSE(logWith(c.key).empty()) << c.key << " " << c.fault;
        if (c.text) {
            EXPECT_EQ(lastText(c.key), c.text) << c.key << " " << c.fault;
        }
        // The configured 2 x 0.1 s would end after 200 ms; the measured second shows that the
        // floor was applied. Refusals such as NG carry no time limit here.
        if (c.text && strcmp(c.text, "-216") == 0) {
            EXPECT_GE(elapsed, 1000u) << c.key << " " << c.fault;
        }
        if (c.queueRemoved) {
            // Gone, or made afresh by the daemon: never the one that failed.
            EXPECT_GE(before, 0);
            // A queue made again under the same key gets a new identifier from the kernel.
            // Comparing identifiers therefore covers both outcomes, no queue (-1) and a new one.
            EXPECT_NE(queueOf(id), before) << c.key << " " << c.fault;
        }
        root_.writeFile("/var/opt/zumra/peers/" + (daemon.empty() ? "none" : daemon) + ".fault", "\n");
        // The daemon is stopped before the left-over queue is looked up and removed; while running
        // it could still create or use it, and the next row would start with that queue.
        d.reset();
        // Each case starts with the daemon's queue gone.
        const int left = queueOf(id);
        if (left >= 0)
            msgctl(left, IPC_RMID, nullptr);
    }
}

TEST_F(StatusTest, TimeOutIsRetryCountTimesTerm)
{
    Daemon status(peerProgram("ZUG_DevStatus"), "ZUG_DevStatus");
    fault("ZUG_DevStatus", "silent");
    // The queue's time-outs are real time (the status daemon answers in
    // real time): the peer scale shortens them for this test.
    setenv("SP_TIME_SCALE", "1000", 1);
    setenv("SP_PEER_TIME_SCALE", "1000", 1);
    pclock::reloadScale();
    // RetryTerm is in microseconds. 1 x 1000 is one millisecond and is raised to the floor of 1000
    // ms, while 30 x 100000 is 3000 ms and is used as it stands. Only a lower bound is checked,
    // because a loaded machine can take longer.
    struct Case {
        const char* cnt;
        const char* term;
        uint64_t atLeastMs;
    } cases[] = {{"1", "1000", 1000}, {"30", "100000", 3000}};
    for (const Case& c : cases) {
        setDefValue(root_, kSchDef, "MsgCmn", "RetryCnt", c.cnt);
        setDefValue(root_, kSchDef, "MsgCmn", "RetryTerm", c.term);
        uint32_t state = 0;
        const uint64_t start = pclock::nowMs();
        EXPECT_EQ(ZUG_GetStatus(kDevId, &state), -1);
        EXPECT_GE(pclock::nowMs() - start, c.atLeastMs) << c.cnt << " x " << c.term;
    }
}

TEST_F(StatusTest, CallerHoldingTheSemaphoreIsRefused)
{
    Daemon status(peerProgram("ZUG_DevStatus"), "ZUG_DevStatus");
    int semid = -1;
    // The test takes the semaphore with id 10 in its own process, so the request below meets a
    // lock held by its caller. It has to fail with -226 instead of waiting for itself.
    ASSERT_EQ(set_SemLock(&semid, 10, ZUG_KEYFILE), 0);
    uint32_t state = 0;
    EXPECT_EQ(ZUG_GetStatus(kDevId, &state), -1);
    EXPECT_EQ(lastText("ZUG_1102"), "-226");
    EXPECT_EQ(Unlock_Sem(semid), 0);
    // The same request succeeds once the lock is given back, so the refusal has left neither the
    // semaphore nor the queue unusable.
    EXPECT_EQ(ZUG_GetStatus(kDevId, &state), 0);
}

TEST_F(StatusTest, ProcessesAtOnceGetTheirOwnReplies)
{
    Daemon status(peerProgram("ZUG_DevStatus"), "ZUG_DevStatus");
    const uint32_t states[10] = {1, 2, 4, 8, 16, 32, 64, 0x10000, 0x20000, 0x30000};
    std::string line = "32";
    // Child p asks for partition p and expects states[p % 10], so partition 10 holds 1 again.
    // Neighbours differ, and a reply delivered to the wrong process would usually show as a wrong
    // state.
    for (int p = 0; p < 16; ++p)
        line += " " + std::to_string(states[p % 10]);
    root_.writeFile(kPeerState, line + "\n");
    // Sixteen processes make five requests each, 80 exchanges over one queue. A child reports
    // through its return value, since an expectation failing in a forked process would not reach
    // the parent's test result.
    EXPECT_EQ(failedChildren(16, [&states](int p) {
                  for (int round = 0; round < 5; ++round) {
                      uint32_t state = 0;
                      int32_t part = p;
                      if (ZUG_GetStatusPart(kDevId, &part, &state) != 0 || state != states[p % 10])
                          return 1;
                  }
                  return 0;
              }),
              0);
}

TEST_F(StatusTest, ConnectionKindOfTheConnectionFile)
{
    // Six words map to kinds 0 to 5. An unknown word is an error, -200, but a missing key, section
    // or file falls back to 1, the same as SMTP.
    struct Case {
        const char* file;        // content of ZUG_Cnt.def, or null for none
        int kind;
    } cases[] = {
        {"[DevEnv]\nCntStatus=INTERNET\n", 0}, {"[DevEnv]\nCntStatus=SMTP\n", 1},
        {"[DevEnv]\nCntStatus=PTOP\n", 2},     {"[DevEnv]\nCntStatus=PTOPBB\n", 3},
        {"[DevEnv]\nCntStatus=PTOPSMTP\n", 4}, {"[DevEnv]\nCntStatus=BBSMTP\n", 5},
        {"[DevEnv]\nCntStatus=FTP\n", -200},   {"[DevEnv]\nLang=JP\n", 1},
        {"[Other]\nCntStatus=PTOP\n", 1},      {nullptr, 1},
    };
    for (const Case& c : cases) {
        if (c.file)
            root_.writeFile(kCntDef, c.file);
        else
            ::unlink(root_.path(kCntDef).c_str());
        EXPECT_EQ(ZUG_GetConnect(kDevId), c.kind) << (c.file ? c.file : "(no file)");
    }
    root_.writeFile(kCntDef, "[DevEnv]\nCntStatus=SMTP\nLang=JP\n");
    // Kind 6 is one past the last valid kind. The file is compared whole afterwards, so a refused
    // call may not touch the Lang line either.
    EXPECT_EQ(ZUG_SetConnect(nullptr, 6), -205);
    EXPECT_EQ(root_.readFile(kCntDef), "[DevEnv]\nCntStatus=SMTP\nLang=JP\n");
    for (uint32_t kind = 0; kind <= 5; ++kind) {
        EXPECT_EQ(ZUG_SetConnect(nullptr, kind), 0);
        EXPECT_EQ(ZUG_GetConnect(nullptr), static_cast<int>(kind));
    }
    char name[256];
    EXPECT_EQ(ZUG_GetCustFileName(name), 0);
    EXPECT_STREQ(name, "/opt/QZKPrlib/etc/ZUG_Customer.def");
}

TEST_F(StatusTest, ChangeNoticeScheduleAndRegistrationMode)
{
    EXPECT_EQ(call_ZumraOrder(nullptr, nullptr, 0x2001E), -200);
    // A definition file that does not exist is no error for the caller: the result is 0, and the
    // two log checks below confirm that nothing followed from it.
    EXPECT_EQ(call_ZumraOrder(kDevId, "/opt/QZKPrlib/etc/missing.def", 0x2001E), 0);
    EXPECT_TRUE(logWith("ZUG_1126").empty());
    EXPECT_TRUE(logWith("ZUG_1204").empty());    // nothing handed on

    std::set<int> days;
    // The schedule varies from call to call, so the limits are checked over 300 draws.
    for (int i = 0; i < 300; ++i) {
        uint16_t s[4] = {0, 0, 0, 0};
        const int day = init_schedule(s);
        const int minutes = s[0] * 60 + s[1];
        EXPECT_GE(minutes, 600);
        EXPECT_LE(minutes, 900);
        // The sum alone would let a bad minute through: hour 9 with minute 70 is 610 and lies
        // within 600 to 900, that is 10:00 to 15:00.
        EXPECT_LT(s[1], 60);
        EXPECT_EQ(s[2], 3);
        EXPECT_GE(s[3], 1);
        EXPECT_LE(s[3], 5);
        EXPECT_EQ(day, s[3]);
        days.insert(day);
    }

    // A row belongs to a kind; its first code is for flag 1 and its second for other flags. Kind 2
    // with flag 2 gives 9, so a nonzero flag is not enough for the first code. The codes do not
    // rise with the kind: kind 1 gives 10, kind 2 gives 8.
    const uint32_t codes[6][2] = {{1, 2}, {10, 11}, {8, 9}, {12, 13}, {14, 15}, {16, 17}};
    for (uint32_t kind = 0; kind < 6; ++kind) {
        for (int32_t flag : {1, 0, 2}) {
            uint32_t mode = 0;
            EXPECT_EQ(set_registmode(flag, kind, &mode), 0);
            EXPECT_EQ(mode, codes[kind][flag == 1 ? 0 : 1]) << kind << " " << flag;
        }
    }
    uint32_t mode = 77;
    EXPECT_EQ(set_registmode(1, 6, &mode), -205);
    // The preset 77 shows that a refused kind leaves the output as it was.
    EXPECT_EQ(mode, 77u);
}
