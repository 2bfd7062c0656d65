// The gateway log (binary record heads, parameter text, level filter,
// rotation) and the event log (20 lines per machine, several writers).

#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "GatewayTestSupport.h"
#include "remote/gateway/ZugLogFormat.h"
#include "remote/service/ZuService.h"

using namespace sp::remote::zug::test;
namespace lf = sp::remote::zug::logfmt;

namespace {

// Writes records through the gateway's two log writers and reads the files back. ZUG_WriteLog
// appends binary records, which lf::decode turns back into fields, while ZUG_WriteEvtLog keeps
// tab-separated text lines grouped by machine. Both take their settings from this definition file,
// and tests rewrite it between calls: the next write follows the new level, size or file name
// without a reload. Expected sizes are worked out from a 16-byte file head and 16-byte record
// heads, each followed by its text and a terminating zero byte if it has text.
const char* const kLogInfo = "/opt/zumra/zumra_def/deffile/def/ZUG_LogInfo.def";
const char* const kLogDir = "/var/opt/zumra/log/";
const char* const kEvtLog = "/var/opt/zumra/log/ZUG_Evt.log";

class LogTest : public sp::test::RootedTest {
protected:
    void SetUp() override
    {
        installGatewayData(root_);
        // This replaces the installed module file, so it has to come after installGatewayData. The
        // names are matched with a record's function: "tst" gives module 7 and "other" gives 300,
        // a number that needs both bytes of the field.
        root_.writeFile("/opt/zumra/zumra_def/deffile/def/ZUG_Module.def", "[ModuleID]\ntst=7\nother=300\n");
        // The environment belongs to the process, so an address set by an earlier test would
        // otherwise appear in the second field of event lines.
        unsetenv("REMOTE_ADDR");
    }

    // Static, so that the forked writers can use it without the fixture object. A pid of 0 leaves
    // it to the writer to fill in its own process id.
    static ZugLogRecord record(const char* key, char level = 'I', const char* component = "SCHLIB",
                               const char* function = "tst", int32_t pid = 0)
    {
        ZugLogRecord r {};
        // Only the pointer is kept, so the key string must outlive the record; component and
        // function are copied and cut to their fields.
        r.key = key;
        r.level = level;
        snprintf(r.component, sizeof r.component, "%s", component);
        snprintf(r.function, sizeof r.function, "%s", function);
        r.pid = pid;
        return r;
    }
    std::string image(const std::string& file = kGatewayLog) const
    {
        // A missing file reads as empty, which lets tests compare sizes before the first write.
        return root_.exists(file) ? root_.readFile(file) : "";
    }
    std::vector<lf::Record> records(const std::string& file = kGatewayLog) const
    {
        int v = 0;
        std::string magic;
        std::vector<lf::Record> out;
        // A damaged log fails the test here but does not end it, and the records decoded up to
        // that point are still returned.
        EXPECT_TRUE(lf::decode(image(file), v, magic, out)) << file;
        return out;
    }
    std::vector<std::string> evtLines() const
    {
        std::vector<std::string> out;
        std::istringstream in(root_.exists(kEvtLog) ? root_.readFile(kEvtLog) : "");
        for (std::string l; std::getline(in, l);)
            out.push_back(l);
        return out;
    }
    // Empty fields are kept, so a line with seven tabs gives eight fields.
    static std::vector<std::string> fields(const std::string& line)
    {
        std::vector<std::string> out;
        size_t pos = 0, tab;
        while ((tab = line.find('\t', pos)) != std::string::npos) {
            out.push_back(line.substr(pos, tab - pos));
            pos = tab + 1;
        }
        out.push_back(line.substr(pos));
        return out;
    }
};

std::string hex(const std::string& bytes)
{
    std::string out;
    char b[4];
    // The unsigned type matters: a plain char above 7F could be negative and print as FFFFFFxx.
    // The buffer holds two digits, a space and the terminator.
    for (unsigned char c : bytes) {
        snprintf(b, sizeof b, "%02X ", c);
        out += b;
    }
    if (!out.empty())
        out.pop_back();
    return out;
}

} // namespace

TEST_F(LogTest, ExampleRecordByteForByte)
{
    const std::vector<uint8_t> head = lf::encodeHead({2024, 3, 5, 7, 8, 9}, false, 'I', "SCHLIB", 300, 7, 1100);
    // The time is packed BCD, two decimal digits to a byte, so 24 03 05 is 2024-03-05. After the
    // text flag 00 and the kind byte 20 come the numbers, high byte first: process 00 00 01 2C is
    // 300, module 00 07 is 7 and message 04 4C is 1100.
    EXPECT_EQ(hex(std::string(head.begin(), head.end())), "24 03 05 07 08 09 00 20 00 00 01 2C 00 07 04 4C");

    // The same record through the writer: file head, then the record head
    // alone; the time is the writer's local time. WritePerm=1 would open
    // the log to every user: it stays owner-only.
    setDefValue(root_, kSchDef, "Component", "WritePerm", "1");
    // The changed setting is loaded and read back first; without proof that it took effect, the
    // mode check at the end would say nothing.
    ASSERT_EQ(ZU_ReadSchDefFile(), 0);
    uint32_t writePerm = 0;
    ASSERT_EQ(ZU_GetSchDefData(4, &writePerm), 0);
    ASSERT_EQ(writePerm, 1u);
    ZugLogRecord r = record("ZUG_1100", 'I', "SCHLIB", "tst", 300);
    // The record holds whole seconds of the writer's clock, so its time is checked against
    // readings taken just before and just after the write.
    const time_t before = time(nullptr);
    ASSERT_EQ(ZUG_WriteLog(&r, nullptr), 0);
    const time_t after = time(nullptr);
    const std::string img = image();
    // 16 bytes of file head and 16 of record head, with nothing after them because there is no
    // text.
    ASSERT_EQ(img.size(), 32u);
    EXPECT_EQ(hex(img.substr(0, 16)), "01 5A 55 47 4C 00 00 00 00 00 00 00 00 00 00 00");   // version 1, "ZUGL"
    // Offset 22 is the 16-byte file head plus the six time bytes, which change from run to run.
    EXPECT_EQ(hex(img.substr(22)), "00 20 00 00 01 2C 00 07 04 4C");
    struct tm tm {};
    const std::vector<lf::Record> recs = records();
    ASSERT_EQ(recs.size(), 1u);
    // struct tm counts years from 1900 and months from 0.
    tm.tm_year = recs[0].time.year - 1900;
    tm.tm_mon = recs[0].time.month - 1;
    tm.tm_mday = recs[0].time.day;
    tm.tm_hour = recs[0].time.hour;
    tm.tm_min = recs[0].time.minute;
    tm.tm_sec = recs[0].time.second;
    // -1 lets mktime work out whether daylight saving time applied; a fixed 0 would be an hour off
    // in summer.
    tm.tm_isdst = -1;
    const time_t written = mktime(&tm);
    EXPECT_GE(written, before);
    EXPECT_LE(written, after);
    struct stat st {};
    ASSERT_EQ(stat(root_.path(kGatewayLog).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A reader takes only record heads that are ones: a time of six packed-BCD
// bytes of a date and time and a text flag of 0 or 1. Anything else (a
// damaged stretch, a file of another kind) ends the read as damaged, the
// records before it kept, instead of giving dates like 2002/165/00.
TEST_F(LogTest, DecodingStopsAtAHeadThatIsNoRecord)
{
    const std::vector<uint8_t> fileHead = lf::encodeFileHead(1, "ZUGL");
    const std::vector<uint8_t> good = lf::encodeHead({2024, 3, 5, 7, 8, 9}, false, 'I', "SCHLIB", 300, 7, 1100);
    struct Case {
        const char* what;
        // Counted from the start of the record: 1 is the month, 2 the day, 3 the hour and 6 the
        // text flag.
        size_t at;     // byte of the second record's head changed
        uint8_t value;
    } const cases[] = {
        {"a time byte that is not BCD", 1, 0xFF},
        {"month 0", 1, 0x00},
        {"month 13", 1, 0x13},
        {"day 32", 2, 0x32},
        {"hour 24", 3, 0x24},
        {"a text flag of 2", 6, 0x02},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = good;
        bad[c.at] = c.value;
        // The image is a file head, a sound record and then the damaged one, so decoding has
        // something to keep before it stops.
        std::string image(fileHead.begin(), fileHead.end());
        image.append(good.begin(), good.end());
        image.append(bad.begin(), bad.end());
        int v = 0;
        std::string magic;
        std::vector<lf::Record> out;
        EXPECT_FALSE(lf::decode(image, v, magic, out)) << c.what;
        // This has to be an assertion, because the next check reads the first element.
        ASSERT_EQ(out.size(), 1u) << c.what;
        EXPECT_EQ(out[0].time.month, 3) << c.what;
    }
    // A text file (the event log's line) read as a gateway log.
    int v = 0;
    std::string magic;
    std::vector<lf::Record> out;
    EXPECT_FALSE(lf::decode("2024/03/05 07:08:09\t-\t[300]\troot\tI\tSCHLIB\tf\tZUG_1100\n", v, magic, out));
    EXPECT_TRUE(out.empty());
}

TEST_F(LogTest, RecordFieldsAndParameterText)
{
    const std::string longText(300, 'x');
    // Carriage returns are expected to vanish from the stored text, whether at the end of a
    // parameter or inside it.
    char p1[] = "first\r";
    char p2[] = "se\rcond";
    char* two[] = {p1, p2, nullptr};
    // A list that ends at once must give the same result as no list at all: no text and a text
    // flag of 0.
    char* none[] = {nullptr};
    char* lng[] = {const_cast<char*>(longText.c_str()), nullptr};
    struct Case {
        const char* key;
        char level;
        const char* component;
        const char* function;
        char** params;
        // The upper half is the level (E 0, W 1, I 2) and the lower half the component, from
        // SCHLIB 0 to CMD 6. A warning from CMD is therefore 0x16, and the unknown pair X and
        // OTHER gives 0xFF.
        uint8_t kind;           // byte 7
        uint16_t module, message;
        bool hasText;
        // Parameters are joined with commas, and 300 characters are cut to 255. A key that is free
        // text becomes the text itself with message number 0, and its parameters are left out, as
        // the "SID is" case shows.
        std::string text;
    } cases[] = {
        {"ZUG_1100", 'I', "SCHLIB", "tst", nullptr, 0x20, 7, 1100, false, ""},
        {"ZUG_1102", 'E', "SCHDMN", "other", two, 0x01, 300, 1102, true, "first,second"},
        {"ZUG_1126", 'W', "CMD", "unlisted", none, 0x16, 0, 1126, false, ""},
        {"ZUG_1102", 'E', "APICHILD", "tst", lng, 0x04, 7, 1102, true, longText.substr(0, 255)},
        {"MMB-SendSession-Error", 'E', "ZUSGUI", "tst", nullptr, 0x02, 7, 0, true, "MMB-SendSession-Error"},
        {"SID is\r exclude.", 'X', "OTHER", "tst", two, 0xFF, 7, 0, true, "SID is exclude."},
        {"ZUG_1102", 'E', "CHKDMN", "tst", nullptr, 0x05, 7, 1102, false, ""},
        {"ZUG_1102", 'E', "APIDMN", "tst", nullptr, 0x03, 7, 1102, false, ""},
    };
    for (const Case& c : cases) {
        ZugLogRecord r = record(c.key, c.level, c.component, c.function, 4242);
        EXPECT_EQ(ZUG_WriteLog(&r, c.params), 0) << c.key;
    }
    const std::string img = image();
    const std::vector<lf::Record> recs = records();
    ASSERT_EQ(recs.size(), sizeof cases / sizeof cases[0]);
    // The first record starts right after the file head.
    size_t pos = 16;
    for (size_t i = 0; i < recs.size(); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(static_cast<uint8_t>(img[pos + 7]), c.kind) << c.key;
        EXPECT_EQ(recs[i].pid, 4242);
        EXPECT_EQ(recs[i].module, c.module) << c.key;
        EXPECT_EQ(recs[i].message, c.message) << c.key;
        EXPECT_EQ(recs[i].hasText, c.hasText) << c.key;
        EXPECT_EQ(recs[i].text, c.text) << c.key;
        // A record with text takes 16 bytes plus the text and its zero byte: "first,second" makes
        // 16 + 12 + 1 = 29. A record without text takes 16.
        pos += 16 + (c.hasText ? c.text.size() + 1 : 0);
    }
    // Own process id when the record leaves it 0.
    ZugLogRecord own = record("ZUG_1100");
    ASSERT_EQ(ZUG_WriteLog(&own, nullptr), 0);
    EXPECT_EQ(records().back().pid, getpid());
}

TEST_F(LogTest, LevelFilterAndFailures)
{
    // Messages numbered above this level are left out. record() gives every case the letter I, so
    // the level that counts comes with the key and not from the letter.
    setDefValue(root_, kLogInfo, "LogParam", "LogLevel", "1");
    struct Case {
        const char* key;
        bool written;
    } cases[] = {
        {"ZUG_1100", false},     // level 2
        {"ZUG_1126", true},      // level 1
        {"ZUG_1102", true},      // level 0
        {"free text", true},
    };
    for (const Case& c : cases) {
        const size_t before = image().size();
        ZugLogRecord r = record(c.key);
        // A record that is filtered out still returns 0, so only the file size tells whether it
        // was written.
        EXPECT_EQ(ZUG_WriteLog(&r, nullptr), 0) << c.key;
        EXPECT_EQ(image().size() > before, c.written) << c.key;
    }
    ZugLogRecord r = record(nullptr);
    // A missing record and a record without a key are refused with the same code by both writers.
    EXPECT_EQ(ZUG_WriteLog(nullptr, nullptr), -205);
    EXPECT_EQ(ZUG_WriteLog(&r, nullptr), -205);
    EXPECT_EQ(ZUG_WriteEvtLog("M", nullptr, nullptr), -205);
    EXPECT_EQ(ZUG_WriteEvtLog("M", &r, nullptr), -205);

    // Settings the writer needs: all four keys, and a readable message file.
    root_.writeFile(kLogInfo, "[LogParam]\nDir=/var/opt/zumra/log/\nLogFileName=ZUG_Gw.log\nLogLevel=2\n");
    r = record("ZUG_1102");
    // LogSize is the key left out of the file just written; adding it below makes the same call
    // succeed.
    EXPECT_EQ(ZUG_WriteLog(&r, nullptr), -1);
    root_.writeFile(kLogInfo, "[LogParam]\nDir=/var/opt/zumra/log/\nLogFileName=ZUG_Gw.log\nLogSize=10\nLogLevel=2\n");
    EXPECT_EQ(ZUG_WriteLog(&r, nullptr), 0);
    // File names with a folder part are refused: the logs stay in Dir.
    for (const char* name : {"../../../ZUG_Gw.log", "sub/ZUG_Gw.log", ".."}) {
        SCOPED_TRACE(name);
        root_.writeFile(kLogInfo, std::string("[LogParam]\nDir=/var/opt/zumra/log/\nLogFileName=") + name +
                                      "\nLogSize=10\nLogLevel=2\nEvtLogFileName=" + name + "\n");
        EXPECT_EQ(ZUG_WriteLog(&r, nullptr), -1);
        EXPECT_EQ(ZUG_WriteEvtLog("M", &r, nullptr), -1);
        // From /var/opt/zumra/log/ three steps up lead to /var, which is where the first name
        // would have put the file.
        EXPECT_FALSE(root_.exists("/var/ZUG_Gw.log"));
    }
    // Valid settings are restored so that the last failure can come only from the missing message
    // file.
    root_.writeFile(kLogInfo, "[LogParam]\nDir=/var/opt/zumra/log/\nLogFileName=ZUG_Gw.log\nLogSize=10\nLogLevel=2\n");
    ::unlink(root_.path("/opt/zumra/zumra_def/deffile/def/ZUG_Msg.def").c_str());
    EXPECT_EQ(ZUG_WriteLog(&r, nullptr), -1);
}

TEST_F(LogTest, RotationKeepsOneOlderGeneration)
{
    const std::string older = std::string(kLogDir) + "ZUG_Gw1.log";
    const std::string backup = std::string(kLogDir) + "backup_log";
    setDefValue(root_, kLogInfo, "LogParam", "LogSize", "1");     // 1024 bytes
    // The folder has contents of its own, so removing it during rotation takes a recursive delete.
    root_.writeFile(backup + "/inner/file", "old");
    ZugLogRecord r = record("ZUG_1102", 'E');
    // 40 characters make each record 16 + 40 + 1 = 57 bytes.
    char p[] = "0123456789012345678901234567890123456789";
    char* params[] = {p, nullptr};
    int written = 0;
    // The cap of 100 ends the loop should rotation never happen; the assertion after it then
    // fails.
    while (!root_.exists(older) && written < 100) {
        ASSERT_EQ(ZUG_WriteLog(&r, params), 0);
        ++written;
    }
    ASSERT_TRUE(root_.exists(older));
    // 16 + n x 57 reaches 1024 at the 18th record; the 19th starts afresh.
    EXPECT_EQ(written, 19);
    // The size is checked before a write and not after it. With 17 records the file has 985 bytes,
    // so the 18th still goes in and brings it to 1042, past 1024.
    EXPECT_EQ(image(older).size(), 16u + 18 * 57);
    EXPECT_EQ(records().size(), 1u);
    EXPECT_FALSE(root_.exists(backup));

    // A limit of 0: every record starts a new file.
    setDefValue(root_, kLogInfo, "LogParam", "LogSize", "0");
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(ZUG_WriteLog(&r, params), 0);
    EXPECT_EQ(records().size(), 1u);
    // Three files were started, yet the older one holds a single record: each rotation replaces
    // the previous older file.
    EXPECT_EQ(records(older).size(), 1u);

    // A limit past any file's size: no rotation (and no overflow of the
    // product in KiB).
    setDefValue(root_, kLogInfo, "LogParam", "LogSize", "99999999999999999999");
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(ZUG_WriteLog(&r, params), 0);
    // One record was there from the loop before, and the three new ones are appended to it.
    EXPECT_EQ(records().size(), 4u);

    // An empty file gets its head first.
    setDefValue(root_, kLogInfo, "LogParam", "LogSize", "1024");
    root_.writeFile(kGatewayLog, "");
    ASSERT_EQ(ZUG_WriteLog(&r, nullptr), 0);
    // A file that exists but is empty gets its head just like a new one: 16 + 16 bytes.
    EXPECT_EQ(image().size(), 32u);
    EXPECT_EQ(ZUG_WriteLogHeader("/var/opt/zumra/missing/dir/x.log"), -200);
}

TEST_F(LogTest, EventLogKeepsTwentyLinesPerMachine)
{
    const char* a = "MACHINE-A";
    const char* b = "MACHINE-B";
    ZugLogRecord r = record("free event", 'E', "APIDMN", "tst");
    // The second machine writes first, so the order checked below comes from grouping by the
    // latest writer and not from the time of writing.
    for (int i = 1; i <= 3; ++i) {
        char n[8];
        snprintf(n, sizeof n, "b%d", i);
        char* p[] = {n, nullptr};
        ASSERT_EQ(ZUG_WriteEvtLog(b, &r, p), 0);
    }
    for (int i = 1; i <= 21; ++i) {
        char n[8];
        snprintf(n, sizeof n, "a%d", i);
        char* p[] = {n, nullptr};
        ASSERT_EQ(ZUG_WriteEvtLog(a, &r, p), 0);
    }
    const std::vector<std::string> lines = evtLines();
    // Machine A wrote 21 lines and keeps 20, losing a1. The limit counts per machine, so the three
    // lines of B stay.
    ASSERT_EQ(lines.size(), 23u);
    // a2..a21 first, oldest first, then the other machine in its order.
    for (int i = 0; i < 20; ++i)
        EXPECT_NE(lines[static_cast<size_t>(i)].find("free event(a" + std::to_string(i + 2) + ")(MID: MACHINE-A)"),
                  std::string::npos)
            << lines[static_cast<size_t>(i)];
    for (int i = 0; i < 3; ++i)
        EXPECT_NE(lines[20 + static_cast<size_t>(i)].find("(b" + std::to_string(i + 1) + ")(MID: MACHINE-B)"),
                  std::string::npos);
    const std::vector<std::string> f = fields(lines[0]);
    ASSERT_EQ(f.size(), 8u);
    EXPECT_EQ(f[0].size(), 19u);     // yyyy/mm/dd hh:mm:ss
    EXPECT_EQ(f[1], "-");
    EXPECT_EQ(f[2], "[" + std::to_string(getpid()) + "]");
    EXPECT_FALSE(f[3].empty());
    EXPECT_EQ(f[4], "E");
    EXPECT_EQ(f[5], "APIDMN");
    EXPECT_EQ(f[6], "tst");
    struct stat st {};
    ASSERT_EQ(stat(root_.path(kEvtLog).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // No file with the .wk suffix may remain beside the log once the writes are done.
    EXPECT_FALSE(root_.exists(std::string(kEvtLog) + ".wk"));
}

TEST_F(LogTest, EventLogFieldsAndFilter)
{
    struct Case {
        const char* machine;
        const char* key;
        const char* addr;       // REMOTE_ADDR, or null
        // Without parameters the key stands alone, with no empty parentheses after it. An empty
        // machine name likewise leaves out the MID part.
        bool params;
        const char* last;       // expected last field, or null when not written
    } cases[] = {
        {"M1", "ZUG_1102", nullptr, true, "ZUG_1102(p,-216)(MID: M1)"},
        {"M1", "ZUG_1100", nullptr, true, nullptr},          // level 2
        {"M1", "ZUG_1126", nullptr, false, nullptr},         // level 1
        {"M2", "free", "192.0.2.7", false, "free(MID: M2)"},
        {"", "no machine", nullptr, false, "no machine"},
        // Shell text in the identifier is data: stored, never run.
        {"$(touch /tmp/evt_pwned); `touch /tmp/evt_pwned2` | rm -rf x > y", "free", nullptr, false,
         "free(MID: $(touch /tmp/evt_pwned); `touch /tmp/evt_pwned2` | rm -rf x > y)"},
    };
    char p[] = "p";
    char n[] = "-216";
    char* params[] = {p, n, nullptr};
    for (const Case& c : cases) {
        if (c.addr)
            setenv("REMOTE_ADDR", c.addr, 1);
        else
            unsetenv("REMOTE_ADDR");
        // Counting before and after each write shows whether the case added a line, since the log
        // keeps the lines of the cases before it.
        const size_t before = evtLines().size();
        ZugLogRecord r = record(c.key, 'E');
        EXPECT_EQ(ZUG_WriteEvtLog(c.machine, &r, c.params ? params : nullptr), 0) << c.key;
        const std::vector<std::string> lines = evtLines();
        if (!c.last) {
            EXPECT_EQ(lines.size(), before) << c.key;
            continue;
        }
        ASSERT_EQ(lines.size(), before + 1) << c.key;
        // The writing machine's lines come first: find the new one.
        bool found = false;
        for (const std::string& l : lines) {
            const std::vector<std::string> f = fields(l);
            // The expected last fields differ between the cases that are written, so the text is
            // enough to pick out the new line.
            if (f.size() == 8 && f[7] == c.last) {
                found = true;
                EXPECT_EQ(f[1], c.addr ? c.addr : "-");
            }
        }
        EXPECT_TRUE(found) << c.last;
    }
    // A command run by a shell would write to the real /tmp and not below the root, so both places
    // are checked.
    EXPECT_NE(access("/tmp/evt_pwned", F_OK), 0);
    EXPECT_NE(access("/tmp/evt_pwned2", F_OK), 0);
    EXPECT_FALSE(root_.exists("/tmp/evt_pwned"));

    char out[2048];
    char zero[] = "0";
    char* withKeys[] = {n, zero, p, nullptr};
    // With 1 the text for a known error number is added after it, so -216 becomes "-216:
    // time-out", while "0" and "p" stay as they are.
    EXPECT_EQ(CreateReplaceStr(withKeys, out, 1), 0);
    EXPECT_STREQ(out, "(-216: time-out,0,p)");
    EXPECT_EQ(CreateReplaceStr(withKeys, out, 0), 0);
    EXPECT_STREQ(out, "(-216,0,p)");
    // A null list is an error here, although both log writers accept one.
    EXPECT_EQ(CreateReplaceStr(nullptr, out, 0), -200);
}

TEST_F(LogTest, WritersInSeveralProcessesLoseNothing)
{
    // Each child writes under its own machine name, so kEach must not exceed the 20 lines kept per
    // machine, or the counts below would fall short without any line being lost to a race.
    constexpr int kProcs = 6, kEach = 15;
    EXPECT_EQ(failedChildren(kProcs, [](int k) {
                  char machine[16];
                  snprintf(machine, sizeof machine, "MACH%02d", k);
                  for (int i = 0; i < kEach; ++i) {
                      char n[16];
                      snprintf(n, sizeof n, "%d", i);
                      char* p[] = {n, nullptr};
                      ZugLogRecord r = record("ZUG_1102", 'E');
                      // A child stops at its first failed write and returns 1, which
                      // failedChildren counts.
                      if (ZUG_WriteEvtLog(machine, &r, p) != 0 || ZUG_WriteLog(&r, p) != 0)
                          return 1;
                  }
                  return 0;
              }),
              0);
    EXPECT_EQ(evtLines().size(), static_cast<size_t>(kProcs * kEach));
    // The 90 records have at most two digits of text, so 16 + 90 x 19 = 1726 bytes is the most the
    // log can reach; a size limit below that would rotate records away and break this count.
    EXPECT_EQ(records().size(), static_cast<size_t>(kProcs * kEach));
    for (int k = 0; k < kProcs; ++k) {
        char machine[32];
        snprintf(machine, sizeof machine, "(MID: MACH%02d)", k);
        int seen = 0, next = 0;
        for (const std::string& l : evtLines())
            if (l.find(machine) != std::string::npos) {
                // The parameter is the running number, so looking for (0), (1) and so on in turn
                // shows that each writer's lines kept their order, whatever the other processes
                // wrote in between.
                EXPECT_NE(l.find("(" + std::to_string(next) + ")"), std::string::npos) << l;
                ++next;
                ++seen;
            }
        EXPECT_EQ(seen, kEach);
    }
}
