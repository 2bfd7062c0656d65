// Execution context and error record, configuration, file names and
// plug-in loading.

#include "HceTestSupport.h"

#include "hce/FilePath.h"
#include "hce/GoOn.h"
#include "hce/HAPController.h"
#include "hce/HCEConfig.h"
#include "hce/TableController.h"
#include "hce/TblCtlInfo.h"
#include "common/SPTrace.h"

#include <filesystem>

#include <cstring>

using namespace sp::hce::hce;
using hcetest::HceTest;
using hcetest::hceCode;

// ------------------------------------------------------------ HCEInfo

TEST(HCEInfo, FlagsWithoutAHAPInProgress)
{
    // Trace records are read back from the current root, so a fresh root is what makes the exact
    // counts below possible.
    sp::test::TempRoot root;
    HCEInfo info;
    EXPECT_EQ(info.hceId, HCE::getHCEID());
    EXPECT_EQ(info.traceModule, 126u);
    EXPECT_EQ(info.getAPIAutoRtn(), 1);
    EXPECT_EQ(info.getAPIRtnValue(), 0);
    // The API return value belongs to the record of the HAP in progress. Without such a record
    // there is nowhere to keep it, so the -1 is dropped and 0 is still read.
    info.setAPIRtnValue(-1);
    EXPECT_EQ(info.getAPIRtnValue(), 0);
    EXPECT_FALSE(info.isErrDisables());
    EXPECT_EQ(info.popHAPCtlInfo(), nullptr);
    // A null pointer is refused with -1 and a pop from an empty list gives null. Neither throws.
    EXPECT_EQ(info.pushHAPCtlInfo(nullptr), -1);
    EXPECT_EQ(info.popTblCtlInfo(), nullptr);
    EXPECT_EQ(info.pushTblCtlInfo(nullptr), -1);
    // The refused calls are still traced, with one record under each of these ids.
    for (uint32_t id : {0x7000000u, 0x7001000u, 0x7002000u, 0x7003000u})
        EXPECT_EQ(hcetest::countId(id), 1u) << std::hex << id;
    HCEInfo given(0x12345678, 7);
    EXPECT_EQ(given.hceId, 0x12345678u);
    EXPECT_EQ(given.traceModule, 7u);
    EXPECT_EQ(given.popHAPCtlInfo(), nullptr);
    EXPECT_EQ(hcetest::wordsOf(0x7001000).size(), 4u);
}

// The flags live in the record of each HAP call, not in the context, so an inner HAP starts with
// its own defaults and cannot change those of its caller. The records are local variables here:
// the context only links them, and the test keeps them alive.
TEST(HCEInfo, NestedRecordsHaveTheirOwnFlags)
{
    sp::test::TempRoot root;
    HCEInfo info;
    std::vector<sp::sysobj::Component*> units(2, nullptr);
    std::string a = "A_X", b = "B_X", mode;
    HAPCtlInfo outer(units, a, mode, nullptr, nullptr, true);
    info.pushHAPCtlInfo(&outer);
    info.setAPIAutoRtn(0);
    info.setAPIRtnValue(-1);
    // `outer` was built with true as its last argument and `inner` with false, and the answer
    // changes when `inner` is pushed.
    EXPECT_TRUE(info.isErrDisables());
    std::vector<sp::sysobj::Component*> none;
    HAPCtlInfo inner(none, b, mode, nullptr, nullptr, false);
    info.pushHAPCtlInfo(&inner);
    EXPECT_EQ(info.getAPIAutoRtn(), 1);
    EXPECT_EQ(info.getAPIRtnValue(), 0);
    EXPECT_FALSE(info.isErrDisables()); // the innermost record counts
    // The list starts with five entries to prove that getHAPUnitList() replaces the content rather
    // than adding to it.
    std::vector<sp::sysobj::Component*> got(5, nullptr);
    info.getHAPUnitList(got);
    EXPECT_TRUE(got.empty());
    HAPCtlInfo again(none, a, mode, nullptr, nullptr, false);
    info.pushHAPCtlInfo(&again);
    // Both A_X records count although B_X lies between them, so a HAP that calls itself by way of
    // another is counted as well.
    EXPECT_EQ(info.getSameNameHAPNestCount("A_X"), 2);
    EXPECT_EQ(info.popHAPCtlInfo(), &again);
    EXPECT_EQ(info.popHAPCtlInfo(), &inner);
    // With `inner` gone the values set on `outer` are back: the nested calls did not touch them.
    EXPECT_EQ(info.getAPIAutoRtn(), 0);
    EXPECT_EQ(info.getAPIRtnValue(), -1);
    info.getHAPUnitList(got);
    EXPECT_EQ(got.size(), 2u);
    // `outer` is still in the list and lives on the stack, so releasing must unlink it without
    // deleting it.
    info.releaseHAPCtlInfo();
    EXPECT_TRUE(info.isHAPCtlInfoEmpty());
}

// The go-on rule: an error the HAP recorded itself is noted and the HAP
// goes on (the API return value back to 0); a failed API call ends it; the
// end restores the first error.
TEST_F(HceTest, GoOn_OwnErrorsGoOnFailedApiCallsEndTheFirstErrorStands)
{
    HCEInfo info;
    std::vector<sp::sysobj::Component*> none;
    const std::string name = "A_X", mode = "";
    HAPCtlInfo rec(none, name, mode, nullptr, nullptr, false);
    info.pushHAPCtlInfo(&rec);
    // Records an error as a HAP does that found it itself. The mark has to come last, because
    // setting the return value clears it.
    auto ownError = [&](unsigned int code) {
        info.error.setHAPError(code, nullptr, 0);
        info.setAPIRtnValue(-1);
        info.setAPIRtnOwnError();
    };
    GoOn g(&info);
    // Nothing has failed yet, so the HAP goes on, and finish() would report success.
    EXPECT_FALSE(g.ends());
    EXPECT_EQ(g.finish(), 0);
    ownError(0x4020005);
    EXPECT_TRUE(info.isAPIRtnOwnError());
    // ends() does more than answer. It notes the error and sets the return value back to 0, so the
    // same error does not end the HAP at a later check.
    EXPECT_FALSE(g.ends());
    EXPECT_EQ(info.getAPIRtnValue(), 0);
    EXPECT_TRUE(g.failed());
    // A second error is noted too, but it must not take the place of 0x4020005 in the final
    // result.
    ownError(0x4020006);
    EXPECT_FALSE(g.ends());
    // A failed API call: the own-error mark is gone with the new value.
    info.setAPIRtnValue(-1);
    EXPECT_FALSE(info.isAPIRtnOwnError());
    EXPECT_TRUE(g.ends());
    info.setAPIAutoRtn(0);
    // The return value is still -1 here. Only the switch for the automatic return has changed the
    // answer.
    EXPECT_FALSE(g.ends());   // automatic return off: the caller decides
    info.setAPIRtnValue(0);
    // The return value was just set to 0, yet finish() gives -1 because errors were noted before.
    // It also puts back the first code, 0x4020005, over the later 0x4020006.
    EXPECT_EQ(g.finish(), -1);
    EXPECT_EQ(info.error.getHAPErrorCode(), 0x4020005u);
    EXPECT_EQ(info.getAPIRtnValue(), -1);
    // `rec` is destroyed before `info`, as it was declared after it. Emptying the list here leaves
    // the context no pointer to a dead record.
    info.releaseHAPCtlInfo();
}

// initialize() prepares a context for another table. It drops what the last run left (position,
// expand data, flags, message and error code) and keeps what describes the context: table name,
// units, trace object and the name of the failed HAP. Each value is set to something other than
// its default first, so that a reset can be seen.
TEST(HCEInfo, InitializeKeepsNameUnitsAndTrace)
{
    sp::test::TempRoot root;
    HCEInfo info;
    std::vector<sp::sysobj::Component*> units(1, nullptr);
    info.setTableName("T");
    info.setTableUnitList(units);
    info.pushTblCtlInfo(new TblCtlInfo("T", units));
    info.setHAPAPIExpandData(new sp::hce::hapapi::HAPAPIExpandData);
    info.setTblCmdErrStack();
    info.setTblErrEnd();
    info.setTblRtnMsg("M");
    info.errDisables = true;
    info.error.setErrHAPName("H");
    info.error.setErrCode(5);
    SPTrace* t = info.getProductHAPAPITrace();
    EXPECT_EQ(t->getRegion(), 8); // no API yet
    // The trace object is made once and then handed out again, and even initialize() below does
    // not replace it.
    EXPECT_EQ(info.getProductHAPAPITrace(), t);
    info.initialize();
    EXPECT_TRUE(info.isTblCtlInfoEmpty());
    EXPECT_EQ(info.getHAPAPIExpandData(), nullptr);
    EXPECT_FALSE(info.isTblCmdErrStack());
    EXPECT_FALSE(info.isTblErrEnd());
    EXPECT_EQ(info.getTblRtnMsg(), "");
    EXPECT_FALSE(info.errDisables);
    EXPECT_EQ(info.error.getErrCode(), 0u);
    EXPECT_EQ(info.error.getErrHAPName(), "H");
    EXPECT_EQ(info.getTableName(), "T");
    EXPECT_EQ(info.getTableUnitList().size(), 1u);
    EXPECT_EQ(info.getProductHAPAPITrace(), t);

    // Declared before `withApi`, so it outlives the context that points to it.
    hcetest::RecordingAPI api;
    HCEInfo withApi(1, 9);
    withApi.setAPI(&api);
    // With an API the region is the API's product module id, 130 for RecordingAPI, instead of 8.
    // The module is the second constructor argument.
    EXPECT_EQ(withApi.getProductHAPAPITrace()->getRegion(), 130);
    EXPECT_EQ(withApi.getProductHAPAPITrace()->getModule(), 9);
}

TEST(HCEError, RecordOperations)
{
    sp::test::TempRoot root;
    HCEError e;
    e.setHAPError(0x4020001, nullptr, 0);
    EXPECT_EQ(e.getErrCode(), 0x4020001u);
    EXPECT_EQ(e.getHAPErrorCode(), 0x4020001u);
    EXPECT_EQ(e.getHAPErrorDetailSize(), 0u);
    EXPECT_EQ(hcetest::countId(0x6002000), 1u);
    unsigned int out[31];
    // The buffer is filled with ones first, so the zeros below must have been written by the call:
    // 124 bytes are the 31 words of `out`.
    std::memset(out, 0xff, sizeof out);
    e.getHAPErrorDetail(out, 124);
    for (unsigned int w : out)
        EXPECT_EQ(w, 0u);

    unsigned int detail[4] = {1, 2, 3, 4};
    e.setHAPError(7, detail, 16);
    unsigned int small[2] = {};
    // The detail has 16 bytes, or four words. A smaller buffer gets only its first part, here 8
    // bytes with the words 1 and 2.
    e.getHAPErrorDetail(small, 8);
    EXPECT_EQ(small[1], 2u);
    unsigned int big[8];
    std::memset(big, 0xff, sizeof big);
    // A buffer larger than the detail gets all of it and zeros after it: big[3] is the last word,
    // 4, and big[4] no longer holds its fill.
    e.getHAPErrorDetail(big, 32);
    EXPECT_EQ(big[3], 4u);
    EXPECT_EQ(big[4], 0u);
    // A null buffer and a size of 0 are both refused and traced, which gives the two records
    // counted below.
    e.getHAPErrorDetail(nullptr, 4);
    e.getHAPErrorDetail(big, 0);
    EXPECT_EQ(hcetest::countId(0x6004000), 2u);
    // Each of these three takes a null pointer without failing and leaves one trace record under
    // its own id.
    e.setHAPError(nullptr);
    e.getHAPError(nullptr);
    e.addErrUnit(nullptr);
    EXPECT_EQ(hcetest::countId(0x6001000), 1u);
    EXPECT_EQ(hcetest::countId(0x6003000), 1u);
    EXPECT_EQ(hcetest::countId(0x6005000), 1u);

    unsigned char rec[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    e.setAPIError(rec, 8);
    // A size of 0, a negative size and a null pointer are each refused with a trace record. The
    // record stored before them stays whole, as its size of 8 and its last byte prove.
    e.setAPIError(rec, 0);
    e.setAPIError(rec, -3);
    e.setAPIError(nullptr, 8);
    EXPECT_EQ(e.getAPIErrorSize(), 8u);
    EXPECT_EQ(static_cast<unsigned char*>(e.getAPIError())[7], 8);
    EXPECT_EQ(hcetest::countId(0x6000000), 3u);

    e.setErrHAPName("KEEP");
    e.errTableName = "T";
    e.errTableNumber = 3;
    // clear() resets everything checked here except the name of the failed HAP, which stays
    // readable after the context is initialized.
    e.clear();
    EXPECT_EQ(e.getErrHAPName(), "KEEP");
    EXPECT_EQ(e.getAPIError(), nullptr);
    EXPECT_EQ(e.getAPIErrorSize(), 0u);
    EXPECT_EQ(e.errTableName, "");
    EXPECT_EQ(e.errTableNumber, 0u);
    EXPECT_EQ(e.getHAPErrorCode(), 0u);
}

// ------------------------------------------------------------ FilePath

TEST(FilePath, Operations)
{
    FilePath p("dir/libzq_hap_BOB.so");
    // The steps build on each other: "libzq_hap_BOB.so" after the path, "BOB.so" after the prefix,
    // "BOB" after the extension. The prefix only stands at the front once the directory is gone.
    p.erasePath();
    p.erasePrefix("libzq_hap_");
    p.eraseFileExtension();
    p.toUpper();
    EXPECT_EQ(p.str(), "BOB");

    // A dot counts as the start of an extension only inside the last path part and not as its
    // first character, so ".hidden" and "a.b/c" have none. Where there is none, both operations
    // leave the name as it is. "T." loses its dot in one direction but is kept whole in the other,
    // as nothing follows the dot.
    struct Ext {
        const char* in;
        const char* noExt;
        const char* onlyExt;
    } exts[] = {
        {".hidden", ".hidden", ".hidden"}, {"dir/.hidden", "dir/.hidden", "dir/.hidden"},
        {"a.b/c", "a.b/c", "a.b/c"},       {"a.b/c.d", "a.b/c", "d"},
        {"dir/T.CSV", "dir/T", "CSV"},     {"T.", "T", "T."},
        {"T", "T", "T"},
    };
    for (const Ext& e : exts) {
        FilePath a(e.in), b(e.in);
        a.eraseFileExtension();
        b.eraseNotExtension();
        EXPECT_EQ(a.str(), e.noExt) << e.in;
        EXPECT_EQ(b.str(), e.onlyExt) << e.in;
    }
    FilePath s("CPU_E_READ");
    // Cuts at the first separator, not the last: "CPU_E_READ" becomes "CPU", not "CPU_E". A second
    // call finds no separator and changes nothing.
    s.eraseSeparatorBackFirstOf('_');
    EXPECT_EQ(s.str(), "CPU");
    s.eraseSeparatorBackFirstOf('_');
    EXPECT_EQ(s.str(), "CPU");
    s.eraseSeparatorBackFirstOf(static_cast<const char*>(nullptr));
    // A null pointer gives an empty name instead of undefined behaviour in a string constructor.
    FilePath n(static_cast<const char*>(nullptr));
    EXPECT_EQ(n.str(), "");

    // The pairs are inclusive ranges, and each character must lie in one of them. An empty name
    // passes, as it has no character that could fail, while without any range even "A" fails. The
    // byte 0xc3 is negative where char is signed and must still be outside.
    std::vector<std::pair<char, char> > r = {{'0', '9'}, {'A', 'Z'}};
    EXPECT_TRUE(FilePath("AB12").isUsedValidChars(r));
    EXPECT_TRUE(FilePath("").isUsedValidChars(r));
    EXPECT_FALSE(FilePath("ab").isUsedValidChars(r));
    EXPECT_FALSE(FilePath("A").isUsedValidChars({}));
    EXPECT_FALSE(FilePath("\xc3").isUsedValidChars(r));

    using V = std::vector<std::string>;
    // Each separator gives one more field, and empty fields are kept, also at the end: "a," gives
    // two and "," gives two empty ones. Only the empty string gives no field at all.
    EXPECT_EQ(FilePath("a,b").getSpecificStringSplitValue(','), (V{"a", "b"}));
    EXPECT_EQ(FilePath("a,,b").getSpecificStringSplitValue(','), (V{"a", "", "b"}));
    EXPECT_EQ(FilePath("a,").getSpecificStringSplitValue(','), (V{"a", ""}));
    EXPECT_EQ(FilePath(",").getSpecificStringSplitValue(','), (V{"", ""}));
    EXPECT_EQ(FilePath("").getSpecificStringSplitValue(','), V{});
}

// A module name is the file name without path, prefix and last extension, in upper case. Only ".8"
// is cut from "CPU.so.8", so "CPU.SO" remains. The prefix is compared by exact case. By FilePath's
// rules, "libzq_hap_.so" gives an empty name only if the extension goes before the prefix, since a
// name ".so" would have no extension. Table names, in contrast, keep their case.
TEST(HAPController, ModuleNamesOfPluginFiles)
{
    EXPECT_EQ(HAPController::moduleNameOf("usr/local/lib/libzq_hap_CPU.so"), "CPU");
    EXPECT_EQ(HAPController::moduleNameOf("libzq_hap_CPU.so.8"), "CPU.SO");
    EXPECT_EQ(HAPController::moduleNameOf("libzq_hap_cpu.so"), "CPU");
    EXPECT_EQ(HAPController::moduleNameOf("libzq_hap_.so"), "");
    EXPECT_EQ(HAPController::moduleNameOf("LIBZQ_HAP_X.so"), "LIBZQ_HAP_X");
    EXPECT_EQ(TableController::tableNameOf("a/b/Node_Pon.csv"), "Node_Pon");
}

// ------------------------------------------------------------ configuration

class Config : public sp::test::RootedTest {
protected:
    // Writes both files, since the engine's configuration is found through the path configuration.
    // Returns 0 when loading succeeded, otherwise the code of the exception.
    uint32_t loadWith(const std::string& conf)
    {
        root_.writeFile("/sp/etc/sppath.conf", "path.hce.conf=/sp/etc/hce.conf\n");
        root_.writeFile("/sp/etc/hce.conf", conf);
        return hceCode([] { HCEConfig::getInstance().load(); });
    }
};

// Both counts are given because a missing one is an error. All other keys have defaults: both
// error modes stop at the first failure, nesting is limited to 10, HAPs do not exclude each other,
// and the engine itself does the waiting.
TEST_F(Config, MinimalConfigurationGivesTheDefaults)
{
    ASSERT_EQ(loadWith("hapmodule.number=0\nhaptable.number=0\n"), 0u);
    HCEConfig& c = HCEConfig::getInstance();
    EXPECT_TRUE(c.hapFiles.empty());
    EXPECT_TRUE(c.tblFiles.empty());
    EXPECT_TRUE(c.hapLoadErrMode);
    EXPECT_TRUE(c.tblLoadErrMode);
    EXPECT_EQ(c.hapNestLimit, 10u);
    EXPECT_EQ(c.tblNestLimit, 10u);
    EXPECT_FALSE(c.execExclusion);
    EXPECT_TRUE(c.waitHandlerEngine);
}

TEST_F(Config, KeysByCase)
{
    // The configuration is a single object, so this reference shows the result of whichever load
    // ran last.
    HCEConfig& c = HCEConfig::getInstance();
    // Entries are numbered from 0. A count of 2 asks for file.0 and file.1, and in the default
    // mode the missing file.0 ends the load. The trace names the missing key.
    EXPECT_EQ(loadWith("hapmodule.number=2\nhapmodule.file.1=b.so\nhaptable.number=0\n"), EXP_E_CONF_FILE);
    EXPECT_EQ(hcetest::textsOf(0x5003003), std::vector<std::string>{"hapmodule.file.0"});
    EXPECT_EQ(loadWith("hapmodule.loading.err.mode=continue\nhapmodule.number=2\nhapmodule.file.1=b.so\n"
                       "haptable.number=0\n"),
              0u);
    // In continue mode the gap is skipped and the entry after it is still taken.
    EXPECT_EQ(c.hapFiles, std::vector<std::string>{"b.so"});
    EXPECT_FALSE(c.hapLoadErrMode);
    // The value is compared with its case, so "Requester" is not "requester" and the engine keeps
    // the waiting.
    EXPECT_EQ(loadWith("hapmodule.number=0\nhaptable.number=0\nhaptable.tblcmd.wait.handler=Requester\n"), 0u);
    EXPECT_TRUE(c.waitHandlerEngine);
    EXPECT_EQ(loadWith("hapmodule.number=0\nhaptable.number=0\nhaptable.tblcmd.wait.handler=requester\n"), 0u);
    EXPECT_FALSE(c.waitHandlerEngine);
    for (const char* v : {"on", "yes"}) {
        EXPECT_EQ(loadWith(std::string("hapmodule.number=0\nhaptable.number=0\nhapmodule.exec.exclusion.control=") +
                           v + "\n"),
                  0u);
        EXPECT_TRUE(c.execExclusion) << v;
    }
    for (const char* v : {"off", ""}) {
        EXPECT_EQ(loadWith(std::string("hapmodule.number=0\nhaptable.number=0\nhapmodule.exec.exclusion.control=") +
                           v + "\n"),
                  0u);
        EXPECT_FALSE(c.execExclusion) << v;
    }
    // A limit that is no number is read as 0 and is no error, unlike the counts tested below. With
    // 0, no nested call is allowed.
    EXPECT_EQ(loadWith("hapmodule.number=0\nhaptable.number=0\nhapmodule.nest.exec.limit=abc\n"), 0u);
    EXPECT_EQ(c.hapNestLimit, 0u);
    // Unlike the limits, a count has no default: leaving it out ends the load.
    EXPECT_EQ(loadWith("haptable.number=0\n"), EXP_E_CONF_FILE);
    EXPECT_GE(hcetest::countId(0x5003000), 1u);
    // A negative count is a number, so it is accepted and means an empty list.
    EXPECT_EQ(loadWith("hapmodule.number=-3\nhaptable.number=0\n"), 0u);
    EXPECT_TRUE(c.hapFiles.empty());
    // A count that is no number is an error, not an empty list.
    for (const char* v : {"abc", "2x", "0x2", " "}) {
        EXPECT_EQ(loadWith(std::string("hapmodule.number=") + v + "\nhapmodule.file.0=a.so\nhaptable.number=0\n"),
                  EXP_E_CONF_FILE)
            << v;
    }
}

// A nesting limit is bounded: a damaged value would let a HAP or table that
// calls itself run until the thread's stack overflows.
TEST_F(Config, NestingLimitOutOfRange_IsAnErrorNamingFileAndKey)
{
    struct Case {
        const char* key;
        const char* value;
        bool accepted;
    };
    // The values stand on both sides of the bound: 100 passes and 101 does not. The others would
    // turn into something plausible in 32 bits if they were stored unchecked: 4294967296 wraps to
    // 0, and -1 becomes the largest value.
    const Case cases[] = {
        {"hapmodule.nest.exec.limit", "0", true},
        {"hapmodule.nest.exec.limit", "100", true},
        {"hapmodule.nest.exec.limit", "101", false},
        {"hapmodule.nest.exec.limit", "-1", false},
        {"hapmodule.nest.exec.limit", "99999999999", false},
        {"haptable.nest.exec.limit", "100", true},
        {"haptable.nest.exec.limit", "4294967296", false},
    };
    for (const Case& c : cases) {
        root_.writeFile("/sp/etc/sppath.conf", "path.hce.conf=/sp/etc/hce.conf\n");
        root_.writeFile("/sp/etc/hce.conf",
                        std::string("hapmodule.number=0\nhaptable.number=0\n") + c.key + "=" + c.value + "\n");
        std::string error;
        // Caught here rather than by hceCode(), because the message is needed as well as the code.
        try {
            HCEConfig::getInstance().load();
        } catch (const HCEException& e) {
            EXPECT_EQ(e.getErrCode(), EXP_E_CONF_FILE) << c.key << "=" << c.value;
            error = e.what();
        }
        if (c.accepted) {
            // The text stays empty only if nothing was thrown, so this also checks that the load
            // succeeded.
            EXPECT_EQ(error, "") << c.key << "=" << c.value;
            const HCEConfig& conf = HCEConfig::getInstance();
            EXPECT_EQ(std::string(c.key) == "haptable.nest.exec.limit" ? conf.tblNestLimit : conf.hapNestLimit,
                      static_cast<uint32_t>(std::stoul(c.value)));
        } else {
            // The message must lead to the place to correct, so it has to hold both the file's
            // path and the key with its value.
            EXPECT_NE(error.find("/sp/etc/hce.conf"), std::string::npos) << error;
            EXPECT_NE(error.find(std::string(c.key) + "=" + c.value), std::string::npos) << error;
        }
    }
}

// Takes the search for the configuration one step further each time: no path configuration, then
// one without the needed key, then one that names a file that does not exist. The code is the same
// each time, and only the trace tells the steps apart.
TEST_F(Config, MissingFilesAndKeys)
{
    EXPECT_EQ(hceCode([] { HCEConfig::getInstance().load(); }), EXP_E_CONF_FILE);
    EXPECT_EQ(hcetest::countId(0x5000000), 1u);
    root_.writeFile("/sp/etc/sppath.conf", "path.other=/x\n");
    EXPECT_EQ(hceCode([] { HCEConfig::getInstance().load(); }), EXP_E_CONF_FILE);
    EXPECT_EQ(hcetest::countId(0x5000001), 1u);
    root_.writeFile("/sp/etc/sppath.conf", "path.hce.conf=/sp/etc/none.conf\n");
    EXPECT_EQ(hceCode([] { HCEConfig::getInstance().load(); }), EXP_E_CONF_FILE);
    // The trace gives the path as configured, without the directory of the temporary root in
    // front.
    EXPECT_EQ(hcetest::textsOf(0x5001000), std::vector<std::string>{"/sp/etc/none.conf"});
}

// ------------------------------------------------------------ plug-in loading

TEST_F(HceTest, PluginLoadingByErrorMode)
{
    // A plug-in with an unresolved symbol fails when it is opened.
    writeConf("", {"TST", "BAD", "DBGX"});
    EXPECT_EQ(hceCode([&] { hce->load(true); }), EXP_E_HAP_LOAD);
    EXPECT_EQ(hcetest::textsOf(0x1000006), std::vector<std::string>{"libzq_hap_BAD.so"});
    EXPECT_GE(hcetest::countId(0x2000001), 1u);
    EXPECT_GE(hcetest::countId(0x4001002), 1u);
    // What was loaded before the failure stays.
    EXPECT_TRUE(hce->getHAPController()->isLoaded());
    // DBGX is listed after BAD, so a load that stops at the first error never gets to it.
    EXPECT_EQ(hce->getHAPController()->modules.count("DBGX"), 0u);

    writeConf("hapmodule.loading.err.mode=continue\n", {"TST", "BAD", "DBGX", "MISSING"});
    hce->load(true);
    // TST and DBGX load. BAD cannot be opened and MISSING was never installed, which makes the two
    // failures counted next.
    EXPECT_EQ(hce->getHAPController()->modules.size(), 2u);
    EXPECT_GE(hcetest::countId(0x1000004), 2u);

    // Debug modules only with load(true).
    hce->load(false);
    // DBGX was loaded a moment ago, so a new load starts from an empty set instead of adding to
    // the old one.
    EXPECT_EQ(hce->getHAPController()->modules.count("DBGX"), 0u);
    HCEInfo info;
    std::vector<sp::sysobj::Component*> units;
    unsigned int data[1] = {};
    EXPECT_EQ(hceCode([&] { hce->execHAP(&info, units, "DBGX_HELLO", "", nullptr, data); }), EXP_E_HAP_EXEC);
    hce->load(true);
    // Uses the context of the failed call again: a HAP that could not be found does not block
    // later ones.
    hce->execHAP(&info, units, "DBGX_HELLO", "", nullptr, data);
    EXPECT_EQ(data[0], 0xdb9u);
}

TEST_F(HceTest, PluginEmptyModuleNameAndDuplicates)
{
    installPlugin("TST");
    // The link leads to a working plug-in, so only the file name, which leaves no module name
    // after the prefix, can make the load fail.
    std::string odd = root_.path("/usr/lib/libzq_hap_.so");
    std::filesystem::create_symlink(std::string(HCE_TEST_PLUGIN_DIR) + "/libzq_hap_TST.so", odd);
    root_.writeFile("/sp/etc/hce.conf",
                    "hapmodule.number=2\nhapmodule.file.0=usr/lib/libzq_hap_TST.so\n"
                    "hapmodule.file.1=usr/lib/libzq_hap_.so\nhaptable.number=0\n");
    EXPECT_EQ(hceCode([&] { hce->load(true); }), EXP_E_HAP_LOAD);
    EXPECT_EQ(hcetest::countId(0x1000002), 1u);
    root_.writeFile("/sp/etc/hce.conf",
                    "hapmodule.loading.err.mode=continue\nhapmodule.number=3\n"
                    "hapmodule.file.0=usr/lib/libzq_hap_TST.so\nhapmodule.file.1=usr/lib/libzq_hap_.so\n"
                    "hapmodule.file.2=usr/lib/libzq_hap_TST.so\nhaptable.number=0\n");
    // Entry 1 has no module name and entry 2 names TST a second time. Continue mode passes over
    // both, and one module remains.
    hce->load(true);
    EXPECT_EQ(hcetest::countId(0x1000000), 1u);
    EXPECT_EQ(hcetest::countId(0x1000003), 1u);
    EXPECT_EQ(hce->getHAPController()->modules.size(), 1u);
}

// Each file is complete apart from the one value, so the failure can only come from FFFFFFFF being
// taken as missing.
TEST_F(HceTest, TableWithFormatOrVersionFFFFFFFFIsNotLoaded)
{
    // FFFFFFFF reads as -1, the value of a missing definition: no format.
    root_.writeFile("/sp/etc/tables/VERFF.csv", "FORMAT,0\nVERSION,FFFFFFFF\n,1,START\n,2,END\n");
    root_.writeFile("/sp/etc/tables/FMTFF.csv", "FORMAT,FFFFFFFF\nVERSION,1\n,1,START\n,2,END\n");
    for (const char* t : {"VERFF.csv", "FMTFF.csv"}) {
        SCOPED_TRACE(t);
        // One table per load, because the default mode would stop at the first and never read the
        // second.
        writeConf("", {"TST"}, {t});
        EXPECT_EQ(hceCode([&] { hce->load(true); }), EXP_E_TBL_LOAD);
    }
    EXPECT_EQ(hcetest::countId(0x9000009), 2u);
    writeConf("haptable.loading.err.mode=continue\n", {"TST"}, {"VERFF.csv", "FMTFF.csv", "T_VER8.csv"});
    hce->load(true);
    EXPECT_EQ(hce->getTableController()->tables.size(), 1u);
    HCEInfo info;
    std::vector<sp::sysobj::Component*> none;
    // The file was passed over without an error at load time, so the loss first shows when the
    // table is called.
    EXPECT_NE(hceCode([&] { hce->execTable(&info, none, "VERFF"); }), 0u);
}

TEST_F(HceTest, TableLoadingByErrorMode)
{
    // The JUMP row names no target, so the fault is found while the table is read, not when it
    // runs. NOFMT lacks its FORMAT line.
    root_.writeFile("/sp/etc/tables/BAD.csv", "FORMAT,0\nVERSION,1\n,1,START\n,2,JUMP\n,3,END\n");
    root_.writeFile("/sp/etc/tables/NOFMT.csv", "VERSION,1\n,1,START\n,2,END\n");
    writeConf("", {"TST"}, {"T_SUB.csv", "BAD.csv"});
    EXPECT_EQ(hceCode([&] { hce->load(true); }), EXP_E_TBL_LOAD);
    EXPECT_EQ(hcetest::countId(0x900000c), 1u);
    EXPECT_EQ(hcetest::countId(0x4001003), 1u);
    // In the default mode a load ends at its first error, so each kind of fault gets a load of its
    // own.
    writeConf("", {"TST"}, {"NOFMT.csv"});
    EXPECT_EQ(hceCode([&] { hce->load(true); }), EXP_E_TBL_LOAD);
    EXPECT_EQ(hcetest::countId(0x9000009), 1u);
    writeConf("", {"TST"}, {"MISSING.csv"});
    EXPECT_EQ(hceCode([&] { hce->load(true); }), EXP_E_TBL_LOAD);
    EXPECT_EQ(hcetest::countId(0x9000005), 1u);
    // Four of the five entries are faulty in different ways, and T_SUB stands behind three of
    // them. It must still be loaded, as the only table.
    writeConf("haptable.loading.err.mode=continue\n", {"TST"},
              {"BAD.csv", "NOFMT.csv", "MISSING.csv", "T_SUB.csv", ""});
    hce->load(true);
    EXPECT_EQ(hce->getTableController()->tables.size(), 1u);
    EXPECT_EQ(hcetest::countId(0x900000a), 1u);
    EXPECT_EQ(hcetest::countId(0x9000007), 1u);
    EXPECT_EQ(hcetest::countId(0x9000003), 1u);
    EXPECT_EQ(hcetest::countId(0x9000000), 1u); // "sp/etc/tables/" names no table
}
