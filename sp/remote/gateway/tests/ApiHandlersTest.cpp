// The API requests answered in the caller, each through ZUG_APICommunicate
// on the installed data: required fields, the lock-and-notice pattern (the
// notice reaching the hardware agent's test plug-in), the result mappings,
// the order tables, and the password mask in both directions.

#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "GatewayTestSupport.h"
#include "remote/gateway/ZugServices.h"
#include "remote/service/ZuService.h"
#include "remote/service/ZuStatus.h"

namespace fs = std::filesystem;

using namespace sp::remote::zug::test;

namespace {

// The tests build a request as an array of pointers, one slot per field with a null slot for a
// missing field, and hand it to ZUG_APICommunicate through call(). The fixture lays the installed
// data and the test plug-ins below root_ first, so the paths here are installed paths that root_
// resolves. plugin() routes a definition section to a function of the test library, and that
// function leaves its line in the plug-in log. A test clears the log just before a request and
// reads it just after, so what it finds belongs to that request. Stored results are checked in the
// files or through the library's own readers.
const char* kHardAP = "/opt/zumra/zumra_def/deffile/def/APILib_HardAP.plg";
const char* kVoltq = "/opt/zumra/zumra_def/deffile/def/APILib_VOLTQ.plg";
const char* kCustomer = "/opt/QZKPrlib/etc/ZUG_Customer.def";
const char* kSettings = "/opt/QZKPrlib/etc/zidurar.dft";
const char* kPluginLog = "/var/opt/zumra/peers/plugin.log";

class ApiHandlersTest : public sp::test::RootedTest {
protected:
    void SetUp() override
    {
        installGatewayData(root_);
        installTestPlugins(root_);
        // G_schdef is a global and outlives the root of one test, so its loaded flag is dropped
        // here to keep data of an earlier test from carrying over.
        G_schdef.loaded = 0;
    }
    // Points a plug-in section at a function of the test plug-in.
    void plugin(const char* file, const char* section, const char* api)
    {
        // The directory and the library name are joined without a separator, so kPluginDir has to
        // end in a slash.
        setDefValue(root_, file, section, "LibFile", std::string(kPluginDir) + "libzug_testplugin.so");
        setDefValue(root_, file, section, "API", api);
        setDefValue(root_, file, section, "ExecFlag", "1");
    }
    // A log that does not exist reads as empty, so a test can look for the absence of a line even
    // if no plug-in has run yet.
    std::string pluginLog() const { return root_.exists(kPluginLog) ? root_.readFile(kPluginLog) : ""; }
    // Writes an empty log rather than removing it; forgetting this before a request would let a
    // line of an earlier request satisfy or spoil the next check.
    void clearPluginLog() const { root_.writeFile(kPluginLog, ""); }
    // Turns the arguments round, since ZUG_APICommunicate takes the device identifier first, and
    // hands its result back unchanged. Requests that are to work without a device pass null
    // explicitly.
    int call(uint32_t id, void* record, const char* devid = kDevId) { return ZUG_APICommunicate(devid, id, record); }
};

} // namespace

// Every row must end in -205; the overlong paths after the table must give -204 instead, so a
// caller can tell a missing or out-of-range field from one that does not fit.
TEST_F(ApiHandlersTest, RequiredFieldsAndRangesGive205)
{
    // The variables are named after their values so that the rows read as the numbers sent. They
    // have to be variables because a record carries addresses, not values.
    int32_t i0 = 0, i4 = 4, i6 = 6, i60 = 60, i61 = 61, i2 = 2, i16 = 16, i7 = 7;
    // Serves as the output field where a row needs one that is present, so that the refusal comes
    // from the field under test and not from this slot.
    uint32_t out[8] = {};
    char text[] = "/var/tmp/x";
    struct Case {
        const char* what;
        uint32_t id;
        // The position in the list is the meaning of the field, and data() of the vector is the
        // record itself. A row therefore has to keep its nulls in place: {&i2, nullptr} is a kind
        // of 2 with the second field missing.
        std::vector<void*> fields;
    } cases[] = {
        {"registration info without mode", 0x20005, {text, out, nullptr}},
        {"SMTP settings without kind record", 0x20006, {&i2, nullptr, out, nullptr}},
        {"export with an extension", 0x20007, {text, &i0, &i0, out, nullptr}},
        {"export without mode", 0x20007, {text, &i0, nullptr, nullptr, nullptr}},
        {"status without output", 0x20009, {nullptr, nullptr}},
        {"entry check without key", 0x2000b, {&i0, nullptr, out}},
        {"customer import without flags", 0x2000d, {text, text, nullptr}},
        {"SMTP set without kind", 0x2000e, {nullptr, out, nullptr}},
        {"SMTP set kind 2 without record", 0x2000e, {&i2, nullptr, nullptr}},
        {"import with an extension", 0x2000f, {text, &i0, &i0, out, nullptr}},
        {"status block kind 6", 0x20016, {&i6, out, nullptr}},
        {"status block without record", 0x20016, {&i4, nullptr, nullptr}},
        {"status block read kind 6", 0x20017, {&i6, out, nullptr}},
        {"partition 16", 0x2001d, {nullptr, &i16, out}},
        {"order without path", 0x2001e, {&i2, nullptr}},
        {"session end without id", 0x20020, {nullptr}},
        {"dual role mode 7", 0x20022, {&i7}},
        {"dual info kind 61", 0x20023, {&i61, out}},
        {"dual info without output", 0x20023, {&i60, nullptr}},
        {"GUI session with four fields", 0x20024, {text, &i0, text, text, nullptr}},
        {"force session with 2", 0x20029, {text, &i2}},
        {"language 2", 0x2002b, {&i2}},
        {"customer language of another file", 0x2002f, {text}},
        {"hardware report without list", 0x20033, {text, nullptr}},
        {"customer file name without buffer", 0x20034, {nullptr}},
    };
    // The loop takes the rows by non-const reference because the record is passed as a plain void
    // pointer.
    for (auto& c : cases)
        EXPECT_EQ(call(c.id, c.fields.data()), -205) << c.what;
    // A registration of the customer data needs the customer file.
    zu_customer2 cus {};
    // regist_file is still null here, which is what the first registration is refused for.
    zu_rc_ext2 rc {};
    strcpy(rc.dev_id, kDevId);
    int32_t kind = 7;
    // reg[3] points at rc, so setting rc.regist_file below changes what the second call sees
    // without building the record again.
    void* reg[6] = {&kind, &cus, nullptr, &rc, nullptr, nullptr};
    EXPECT_EQ(call(0x20004, reg), -205);
    // At 1100 characters the path is present but too long, which moves the result from -205 to
    // -204.
    std::string longPath(1100, 'a');
    rc.regist_file = &longPath[0];
    EXPECT_EQ(call(0x20004, reg), -204);
    // The same long path as the target of a customer import. Source and flags are both given, so
    // the length is the one thing left to refuse.
    void* imp[3] = {text, &longPath[0], &i0};
    EXPECT_EQ(call(0x2000d, imp), -204);
}

// Follows two requests that change the customer file, the import and the user name, and checks
// both the stored change and whether the agent hears of it.
TEST_F(ApiHandlersTest, FileChangesTakeTheLockAndNoticeTheAgent)
{
    // tp_Order logs a line of the form "order <device> <number> <text>", which the searches below
    // rely on.
    plugin(kHardAP, "ZUMRAOrder", "tp_Order");
    clearPluginLog();
    // A customer import into the customer file: changed, then noticed.
    root_.writeFile("/var/tmp/import.def", std::string("[") + kDevId + "]\nUni=IMPORTED\nCom=Imported Co.\n");
    int32_t flags = 0;
    char source[] = "/var/tmp/import.def";
    // The target is a std::string so that the record can carry a writable char pointer; it has to
    // outlive the call.
    std::string target = kCustomer;
    void* rec[3] = {source, &target[0], &flags};
    ASSERT_EQ(call(0x2000d, rec), 0);
    // The notice is order 50 with the path of the changed file as its text.
    EXPECT_NE(pluginLog().find(std::string("order ") + kDevId + " 50 " + kCustomer), std::string::npos)
        << pluginLog();
    // The backup copy imports without lock and notice.
    clearPluginLog();
    std::string backup = "/var/tmp/zu_bkcus.def";
    root_.writeFile(backup, "Cod=EUC\nUni=OLD\n");
    void* rec2[3] = {source, &backup[0], &flags};
    // The result is not looked at here; the point of this step is the missing notice.
    call(0x2000d, rec2);
    EXPECT_EQ(pluginLog().find("order "), std::string::npos) << pluginLog();

    // The user name: too long, a blank, then one that is stored.
    clearPluginLog();
    // With 26 letters and 7 digits this is one character over 32, and it is refused with -205 just
    // as the blank is.
    char tooLong[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456";   // 33
    char blank[] = "AB C";
    char good[] = "ABC";
    void* u1[1] = {tooLong};
    void* u2[1] = {blank};
    void* u3[1] = {good};
    EXPECT_EQ(call(0x2002e, u1), -205);
    EXPECT_EQ(call(0x2002e, u2), -205);
    ASSERT_EQ(call(0x2002e, u3), 0);
    // The name is stored in the customer file under the key UNm.
    EXPECT_NE(root_.readFile(kCustomer).find("UNm=ABC\n"), std::string::npos);
    EXPECT_NE(pluginLog().find(std::string("order ") + kDevId + " 50 " + kCustomer), std::string::npos)
        << pluginLog();

    // While the lock cannot be had (this process holds it already) the
    // change is made, without notice.
    clearPluginLog();
    int semid = -1;
    // This has to succeed, or the request below would get the lock itself and send the notice that
    // must not appear.
    ASSERT_EQ(set_SemLock(&semid, 108, ZUG_KEYFILE), 0);
    char other[] = "XYZ";
    void* u4[1] = {other};
    // The result is still 0, so the caller cannot tell from it that no notice went out; the log
    // below is what shows it.
    EXPECT_EQ(call(0x2002e, u4), 0);
    EXPECT_NE(root_.readFile(kCustomer).find("UNm=XYZ\n"), std::string::npos);
    EXPECT_EQ(pluginLog().find("order "), std::string::npos) << pluginLog();
    // Given back only after the checks, by the id that set_SemLock filled in.
    Unlock_Sem(semid);
}

// Covers requests whose result is not simply passed on: a plug-in's success, a language switch,
// the state of the daemon and the code of a customer file are each turned into numbers of their
// own.
TEST_F(ApiHandlersTest, ResultMappings)
{
    // The destination: a plug-in result of 0 is 3.
    plugin(kHardAP, "GetDestination", "tp_Common");
    EXPECT_EQ(call(0x2001f, nullptr), 3);
    plugin(kHardAP, "GetDestination", "tp_Fail");
    // A failure of the plug-in is not mapped: its -7 comes through as it is.
    EXPECT_EQ(call(0x2001f, nullptr), -7);
    // The language: switched (10) and already set (11) are both 0.
    int32_t english = 1;
    void* lang[1] = {&english};
    // The order of these three calls matters. The first one switches, the second reads the
    // language back as 1, and the third asks for the language already set; Set_LangData tells 10
    // from 11, but the request gives 0 for both.
    EXPECT_EQ(call(0x2002b, lang), 0);
    EXPECT_EQ(call(0x2002c, nullptr, nullptr), 1);
    EXPECT_EQ(call(0x2002b, lang), 0);
    // The gateway daemon.
    EXPECT_EQ(call(0x20026, nullptr, nullptr), 2);
    {
        // The daemon object lives for this block only, so the request before it sees no daemon and
        // gives 2, while the one inside gives 1.
        Daemon d(peerProgram("ZUG_Daemon"), "ZUG_Daemon");
        bool up = false;
        // Starting the process takes time, so its id is polled up to 500 times, 10 ms apart, about
        // five seconds in all. If it never shows up, the loop just ends and the check below fails.
        for (int i = 0; i < 500 && !up; ++i, usleep(10000))
            up = GetProcID("ZUG_Daemon", nullptr) > 0;
        EXPECT_EQ(call(0x20026, nullptr, nullptr), 1);
    }
    // The customer language of a backup copy.
    struct Cod {
        const char* value;
        // ASCII means 1, both Japanese codes mean 0, and a code outside these, here UTF8, gives
        // -200.
        int want;
    } cods[] = {{"ASCII", 1}, {"EUC", 0}, {"SJIS", 0}, {"UTF8", -200}};
    // The path string is never changed after rec has taken its address, so one record serves every
    // pass while the file behind it is rewritten.
    std::string path = "/var/tmp/zu_bkcus.def";
    void* rec[1] = {&path[0]};
    for (const Cod& c : cods) {
        root_.writeFile(path, std::string("Cod=") + c.value + "\nUni=U1\n");
        EXPECT_EQ(call(0x2002f, rec, nullptr), c.want) << c.value;
    }
    ::unlink(root_.path(path).c_str());
    // A backup path whose file is gone gives -205, the same result as a path that is not the
    // backup copy.
    EXPECT_EQ(call(0x2002f, rec, nullptr), -205);
}

// Sends each order number to both agents. An order that an agent does not take must give -1 and
// leave no line in the log.
TEST_F(ApiHandlersTest, OrderTablesOfBothAgents)
{
    // Nine sections for the hardware agent, as many as there are rows with hard set below.
    for (const char* s : {"SendOrder_RCVFW", "SendOrder_INIT", "SendOrder_NOTIFY", "SendOrder_OPERATE", "SendOrder_Lang",
                          "SendOrder_HREPORT", "SendOrder_MAINTE", "SendOrder_STOP", "SendOrder_MSTOP"})
        plugin(kHardAP, s, "tp_Order");
    std::string voltq;
    // The other agent gets seven sections, without RCVFW and HREPORT, matching the seven rows with
    // server set. The file is written whole rather than through plugin(), so it holds nothing but
    // these sections.
    for (const char* s : {"SendSOrder_INIT", "SendSOrder_NOTIFY", "SendSOrder_OPERATE", "SendSOrder_Lang",
                          "SendSOrder_MAINTE", "SendSOrder_STOP", "SendSOrder_MSTOP"})
        voltq += std::string("[") + s + "]\nLibFile=" + kPluginDir + "libzug_testplugin.so\nAPI=tp_Order\nWaitTime=10\n"
                 "LoopCnt=1\nLoopTerm=0\nExecFlag=1\n";
    root_.writeFile(kVoltq, voltq);
    struct Order {
        int32_t order;
        // hard is the expectation for request 0x2001a, server the one for 0x2001b.
        bool hard, server;
    } orders[] = {{4, true, false},        {10, true, true},      {20, true, true},      {32, true, true},
                  {40, true, true},        {70, true, false},     {0x10000, true, true}, {0x20000, true, true},
                  {0x30000, true, true},   {5, false, false},     {0, false, false}};
    char text[] = "note";
    for (const Order& o : orders) {
        // Copied because the record needs a pointer to non-const data and the rows are const.
        int32_t order = o.order;
        void* rec[2] = {&order, text};
        clearPluginLog();
        EXPECT_EQ(call(0x2001a, rec), o.hard ? 0 : -1) << std::hex << o.order;
        // The whole log is compared, so exactly one line may appear. The number is logged in
        // decimal: 0x10000 is expected as "order <device> 65536 note". std::hex affects only the
        // failure text.
        EXPECT_EQ(pluginLog(), o.hard ? std::string("order ") + kDevId + " " + std::to_string(o.order) + " note\n" : "")
            << std::hex << o.order;
        clearPluginLog();
        EXPECT_EQ(call(0x2001b, rec), o.server ? 0 : -1) << std::hex << o.order;
        // For this agent the check is just whether a line was left, not what it says.
        EXPECT_EQ(pluginLog().empty(), !o.server) << std::hex << o.order;
    }
}

// A password goes in as text, comes back through the requests as ZU_PASSWORD_MASK, and sending
// that mask in again must keep the stored one. The library readers, which do not mask, show what
// is really stored.
TEST_F(ApiHandlersTest, StoredPasswordsLeaveOnlyAsTheMask)
{
    // SMTP AUTH settings with a password, read back masked.
    zu_auth_cert auth {};
    auth.type = 1;
    strcpy(auth.user, "agent");
    strcpy(auth.passwd, "s3cret");
    int32_t kind = 3;
    void* set[3] = {&kind, &auth, nullptr};
    ASSERT_EQ(call(0x2000e, set), 0);
    zu_auth_cert back {};
    int32_t part = 3, gotKind = 0;
    void* get[4] = {&part, &back, &gotKind, nullptr};
    ASSERT_EQ(call(0x20006, get), 0);
    EXPECT_STREQ(back.passwd, ZU_PASSWORD_MASK);
    EXPECT_STREQ(back.user, "agent");
    // Set again with the mask: the stored password stays.
    strcpy(back.user, "agent2");
    void* again[3] = {&kind, &back, nullptr};
    ASSERT_EQ(call(0x2000e, again), 0);
    zu_auth_cert lib {};
    ASSERT_EQ(ZU_GetSMTPCert(kDevId, 3, &lib, &gotKind, nullptr), 0);
    EXPECT_STREQ(lib.passwd, "s3cret") << "the library still decodes for the senders";
    EXPECT_STREQ(lib.user, "agent2");
    // The settings file must not hold the password as plain text, although the library just
    // returned it so.
    EXPECT_EQ(root_.readFile(kSettings).find("s3cret"), std::string::npos);

    // The proxy password of the user-interface settings.
    char pw[] = "proxy-pw";
    zu_env_ghttp http {};
    // The current settings are read first, so the write below changes the password and gives the
    // other fields back as they were.
    ASSERT_EQ(ZU_GuiGetEnv4(kDevId, nullptr, nullptr, &http, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    // http_passwd is a pointer, so pw has to stay alive until the write has returned.
    http.http_passwd = pw;
    ASSERT_EQ(ZU_GuiSetEnv4(kDevId, nullptr, nullptr, &http, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    ZU_GuiFree();
    zu_env_ghttp shown {};
    // The slots follow the arguments of ZU_GuiGetEnv4 after the device identifier, which puts the
    // proxy settings third.
    void* env[8] = {nullptr, nullptr, &shown, nullptr, nullptr, nullptr, nullptr, nullptr};
    ASSERT_EQ(call(0x20003, env), 0);
    ASSERT_NE(shown.http_passwd, nullptr);
    EXPECT_STREQ(shown.http_passwd, ZU_PASSWORD_MASK);
    // The settings event stores the mask as "keep".
    ASSERT_EQ(ZU_GuiSetEnv4(kDevId, nullptr, nullptr, &shown, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    ZU_GuiFree();
    zu_env_ghttp lib2 {};
    ASSERT_EQ(ZU_GuiGetEnv4(kDevId, nullptr, nullptr, &lib2, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_STREQ(lib2.http_passwd, "proxy-pw");
    ZU_GuiFree();
    // Nothing stored: nothing to mask.
    zu_auth_cert none {};
    part = 2;
    zu_pop_cert pop {};
    void* getPop[4] = {&part, &pop, &gotKind, nullptr};
    (void)none;
    // Without stored settings the read may also fail; if it succeeds, the password must be empty
    // and not the mask, which would suggest that one is stored.
    if (call(0x20006, getPop) == 0) {
        EXPECT_STREQ(pop.passwd, "");
    }
}

// One call for each of several requests, enough to show that the number leads to the right
// operation.
TEST_F(ApiHandlersTest, ForwardersReachTheirOperations)
{
    // The version is unsigned but travels through an int result, so it is cast back before the
    // comparison.
    EXPECT_EQ(static_cast<uint32_t>(call(0x20001, nullptr)), ZU_GetVersion());
    EXPECT_EQ(call(0x20002, nullptr), 0);
    int32_t kind = 0;
    void* connect[1] = {&kind};
    EXPECT_EQ(call(0x2001c, connect), 0);
    EXPECT_EQ(call(0x2000c, nullptr, nullptr), 0);
    zu_mailformat format {};
    // Status block 9 is one that is accepted, unlike kind 6 in the table of refused requests, and
    // it fills a zu_mailformat.
    int32_t block = 9;
    void* status[3] = {&block, &format, nullptr};
    EXPECT_EQ(call(0x20017, status), 0);
    EXPECT_EQ(format.EventDivision, 512);
    // The customer file name through the common plug-in file.
    plugin("/opt/zumra/zumra_def/deffile/def/APILib_common.plg", "GetCustFileName", "tp_GetCustFileName");
    char name[256] = "";
    void* cust[1] = {name};
    EXPECT_EQ(call(0x20034, cust, nullptr), 0);
}

// A language switch tells the hardware agent with the machine identifier of
// the data folder's "ZUG_MachineID.def" as shipped, never with one of the
// working directory; a missing or damaged file is logged with its path and
// the agent is told without an identifier.
TEST_F(ApiHandlersTest, LanguageSwitchTellsTheAgentTheMachineIdOfTheDataFolder)
{
    // Both languages' plug-in files: the switch moves the definition link.
    for (const char* lang : {"JP", "ENG"})
        plugin(("/opt/zumra/zumra_def/deffile_" + std::string(lang) + "/def/APILib_HardAP.plg").c_str(),
               "SendOrder_Lang", "tp_Order");
    const std::string idFile = "/opt/QZKPrlib/etc/ZUG_MachineID.def";
    const std::string shipped = root_.readFile(idFile);
    const std::string shippedId = "SPARMCHASSIS01FACT00000001CBSN0000000001";
    // The cases rest on the shipped file holding this 40-character identifier, so the test stops
    // here if it does not.
    ASSERT_NE(shipped.find("MachineID=" + shippedId), std::string::npos) << shipped;
    // A file of the same name where the process happens to run is not read.
    const std::string cwd = fs::current_path().string();
    fs::create_directories(root_.path("/tmp/work"));
    // The working directory belongs to the whole process, so it is saved above and put back at the
    // end. The decoy written there carries kDevId, which would show up in the agent's line if it
    // were read.
    fs::current_path(root_.path("/tmp/work"));
    root_.writeFile("/tmp/work/ZUG_MachineID.def", std::string("[DevEnv]\nMachineID=") + kDevId + "\n");
    struct Case {
        const char* what;
        // Runs after the shipped file has been put back, so a case describes only its own damage.
        std::function<void()> damage;
        std::string told;       // the identifier the agent is told ("-": none)
        std::string logged;     // the log record, "" for none
    } cases[] = {
        {"as shipped", [] {}, shippedId, ""},
        {"missing", [&] { fs::remove(root_.path(idFile)); }, "-",
         "MachineID not read from " + idFile + " (result -201)"},
        {"a value of 39 characters", [&] { root_.writeFile(idFile, "[DevEnv]\nMachineID=" + shippedId.substr(1) + "\n"); },
         "-", "MachineID of " + idFile + " is not a machine identifier of 40 characters"},
        {"no such key", [&] { root_.writeFile(idFile, "[DevEnv]\nOther=1\n"); }, "-",
         "MachineID not read from " + idFile + " (result -203)"},
        {"a folder in its place", [&] {
             // The path exists but cannot be read as a file. The expected text leaves out the
             // result number, so the case does not depend on which one is given.
             fs::remove(root_.path(idFile));
             fs::create_directories(root_.path(idFile));
         }, "-",
         "MachineID not read from " + idFile},
    };
    // Begins with the language not in force. Otherwise the first Set_LangData would give 11 and no
    // agent would be told.
    int lang = CheckLang(ZUG_DEFLINK) == 0 ? 1 : 0;
    for (const Case& c : cases) {
        // remove_all copes with a folder as well as a file at this path, so a case can follow any
        // other.
        fs::remove_all(root_.path(idFile));
        root_.writeFile(idFile, shipped);
        c.damage();
        clearPluginLog();
        // The gateway log grows over the cases; remembering its size limits the search below to
        // records of this one.
        const size_t before = gatewayLog().size();
        EXPECT_EQ(Set_LangData(lang), 10) << c.what;
        // Flips between 1 and 0, so that every case is a real switch with result 10.
        lang = 1 - lang;
        // Compares the whole log: one order, number 40, with the identifier or "-" in the place of
        // the device.
        EXPECT_EQ(pluginLog(), "order " + c.told + " 40 -\n") << c.what;
        std::string logged;
        const std::vector<LogLine> all = gatewayLog();
        // Other records of the switch are passed over, so only complaints about the identifier
        // count.
        for (size_t i = before; i < all.size(); ++i)
            if (all[i].key.find("MachineID") != std::string::npos)
                logged += all[i].key + "\n";
        if (c.logged.empty())
            EXPECT_EQ(logged, "") << c.what;
        else
            EXPECT_NE(logged.find(c.logged), std::string::npos) << c.what << ": " << logged;
    }
    // Failed EXPECT checks in the loop do not leave the test, so the directory is restored after
    // them too.
    fs::current_path(cwd);
}
