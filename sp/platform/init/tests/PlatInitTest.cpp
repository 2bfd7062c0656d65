// The start-up state, the start-up error buffer and its registration, the
// process-ready wait and the service processor's ready step, on a test root
// with the real log store, sensors and SEL.

#include "PlatInitTestSupport.h"
#include "platform/init/CpuCheck.h"
#include "platform/init/PlatInitInternal.h"
#include "platform/init/PsuReg.h"

#include "../../../log/eventlog/tests/LogTestSupport.h"

#include "baseutil/basefile.h"
#include "ipmi/sensors/zqpdklib_sensor.h"
#include "platform/Clock.h"
#include "modelsysobj/ModelTypes.h"
#include "objtree/Component.h"
#include "platform/RootPath.h"
#include "prochelp/SystemRecords.h"

#include <gtest/gtest.h>

#include "testsupport/TestRoot.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace platinit_test;

namespace {

// The cases fit one rule: take word 8, add bit 1 of word 0, and if bit 1 is then set, add
// 0xfffff0. So 0x2 in either word gives 0x2 | 0xfffff0 = 0xfffff2, while 0xfffffffd in word 0 adds
// nothing because its bit 1 is clear.
TEST(PlatInitState, DebugWordFoldsWordsZeroAndEight)
{
    struct Case {
        uint32_t word0, word8, want;
    } cases[] = {
        {0, 0, 0},
        {0x1, 0, 0},                   // only bit 1 of word 0 counts
        {0x2, 0, 0xfffff2},            // bit 1 switches on bits 4 to 23
        {0, 0x2, 0xfffff2},            // from word 8 as well
        {0xfffffffd, 0x10, 0x10},      // the other bits of word 0 stay out
        {0, 0x81000001, 0x81000001},   // word 8 as it stands
    };
    for (const Case& c : cases)
        EXPECT_EQ(zqpdklib_init_debug_word(c.word0, c.word8), c.want) << std::hex << c.word0 << " " << c.word8;
}

// Needs nothing but a file root, so it does without the error buffer handling of Fixture.
class StartupState : public sp::test::RootedTest {};

// Both functions answer 0 for yes and -1 for no. The boot fact follows .acon alone; the start-up
// state also counts as AC-on when the marker on the permanent disk is missing, which is why the
// first case differs between them.
TEST_F(StartupState, AcOnWhenTheMarkerIsMissingOrThisBootFollowedAcOn)
{
    struct Case {
        bool marker, acon;
        int initState, bootFact;
    } cases[] = {
        {false, false, 0, -1},
        {false, true, 0, 0},
        {true, true, 0, 0},
        {true, false, -1, -1},
    };
    for (const Case& c : cases) {
        // The cases share one root, so the files of the case before have to go first. On the first
        // round there is nothing to remove and the failure is ignored.
        unlink(root_.path("/var/nvrdisk/.bmcinit_acon_ready").c_str());
        unlink(root_.path("/tmp/.boot/.acon").c_str());
        if (c.marker)
            root_.writeFile("/var/nvrdisk/.bmcinit_acon_ready", "");
        if (c.acon)
            root_.writeFile("/tmp/.boot/.acon", "");
        EXPECT_EQ(is_init_state_acon(), c.initState) << c.marker << c.acon;
        EXPECT_EQ(is_boot_fact_acon(), c.bootFact) << c.marker << c.acon;
    }
}

using ErrorBuffer = Fixture;

// The buffer has 100 entries. Error 100 finds it full, and the last entry, until then TST_E99, is
// turned into an overflow record; TST_E99 and TST_E100 are both lost, and entries 0 to 98 stay as
// they were.
TEST_F(ErrorBuffer, HundredAndFirstErrorLeavesTheOverflowRecordInTheLastEntry)
{
    unsigned char link[BMC_INIT_LINK_DATA_SIZE] = {1, 2, 3};
    for (int i = 0; i < 101; ++i) {
        const std::string ras = "TST_E" + std::to_string(i);
        // Just error 99 carries link data: it is the one whose entry gets overwritten, so its copy
        // must be released with it.
        zqpdklib_Set_Error_Buffer_nopos(ras.c_str(), 5, nullptr, i == 99 ? link : nullptr);
    }
    const auto got = buffered();
    // Stops here on a wrong size, since the checks below index up to entry 99.
    ASSERT_EQ(got.size(), 100u);
    for (int i = 0; i < 99; ++i)
        EXPECT_EQ(got[i], "TST_E" + std::to_string(i));
    EXPECT_EQ(got[99], "BFW_INTERNAL");
    EXPECT_EQ(bmc_init_error_buffer[99].BMCInst, 17);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bmc_init_error_buffer[99].detail)), "ErrBuf Overflow");
    EXPECT_EQ(bmc_init_error_link_data[99], nullptr) << "the lost error's link data is freed";
    // Further errors keep it so.
    splog_info hap{};
    std::strcpy(hap.ras_code, "TST_HAP");
    // The HAP variant shares the buffer and its limit: TST_HAP is dropped and the overflow record
    // stays last.
    zqpdklib_Set_Error_Buffer_Hap(&hap, nullptr);
    EXPECT_EQ(buffered().back(), "BFW_INTERNAL");
}

// An entry takes over what the caller passes, so the caller's position records, detail text and
// link data may change or go away after the call.
TEST_F(ErrorBuffer, EntriesKeepPositionsDetailAndACopyOfTheLinkData)
{
    unit_position_id_t p1{}, p2{};
    p1.nameID = 9;
    const uint8_t l1[6] = {1, 2, 3, 4, 5, 6}, l2[6] = {7, 8, 9, 10, 11, 12};
    std::memcpy(p1.partLayer, l1, 6);
    std::memcpy(p2.partLayer, l2, 6);
    const char detail[16] = "detail text";
    std::vector<unsigned char> link(BMC_INIT_LINK_DATA_SIZE, 0x5a);
    zqpdklib_Set_Error_Buffer("TST_POS_LONGER_THAN_15", 3, &p1, &p2, detail, link.data());
    link.assign(link.size(), 0); // the buffer holds its own copy
    const splog_info& e = bmc_init_error_buffer[0];
    EXPECT_EQ(std::string(e.ras_code), "TST_POS_LONGER_") << "cut to 15 characters";
    EXPECT_EQ(e.BMCInst, 3);
    // Six bytes of layer data are compared for each position. p1 and p2 differ in all of them, so
    // swapped positions would be noticed.
    EXPECT_EQ(std::memcmp(e.part1_pos, l1, 6), 0);
    EXPECT_EQ(std::memcmp(e.part2_pos, l2, 6), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(e.detail)), "detail text");
    ASSERT_NE(bmc_init_error_link_data[0], nullptr);
    // Looks deep into the block, so a copy cut short would show, and expects the old 0x5a although
    // the source was zeroed after the call.
    EXPECT_EQ(static_cast<unsigned char*>(bmc_init_error_link_data[0])[1023], 0x5a);
    // The time is set when the error is buffered, not when it is registered later.
    EXPECT_NE(bmc_init_error_link_buffer[0].time.time.tv_sec, 0);
}

// Registration does more than write one record per error: for these codes it also asserts sensors
// and adds a log of its own, and it leaves the buffer empty.
TEST_F(ErrorBuffer, RegistrationAssertsLeakSensorsAddsFanConfigurationAndEmptiesTheBuffer)
{
    // The event log may hold records already, so the difference is checked and not the total.
    const int before = selCount(17);
    zqpdklib_Set_Error_Buffer_nopos("BOB_COL0024", 17, nullptr, nullptr);
    zqpdklib_Set_Error_Buffer_nopos("BFW_INITBOBC_03", 17, nullptr, nullptr);
    Regist_Buffered_Error();
    EXPECT_TRUE(buffered().empty());
    for (auto [sensor, offset] : {std::pair<int, int>{38, 7}, {39, 7}, {77, 9}, {78, 9}}) {
        SensorInfo_T* s = GetSensorInfo(static_cast<uint8_t>(sensor), 0, 17);
        if (!s)
            continue; // a sensor the chassis table does not have
        // The reading has one bit per offset: offset 7 is tested with 0x80, offset 9 with 0x200.
        EXPECT_TRUE(s->SensorReading & (1u << offset)) << "sensor " << sensor;
    }
    // Three errors: the two buffered ones and the fan configuration log
    // after the fan units' error.
    EXPECT_EQ(selCount(17) - before, 3);
}

// The counterpart of the case above: one buffered error gives exactly one record, without an added
// log.
TEST_F(ErrorBuffer, AfterStartUpAnErrorIsRegisteredByItsCaller)
{
    const int before = selCount(17);
    zqpdklib_Set_Error_Buffer_nopos("BFW_FLOAD_02", 17, nullptr, nullptr);
    Regist_Buffered_Error();
    EXPECT_TRUE(buffered().empty());
    EXPECT_EQ(selCount(17) - before, 1);
}

using ProcessReady = Fixture;

// The notices wait in a message queue, so processes may report before anybody waits. With every
// name already there the wait returns at once and leaves the ready file behind.
TEST_F(ProcessReady, AllTenQueuedBeforeTheWaitSucceedWithoutSleeping)
{
    for (int i = 0; i < READY_MSG_LAST; ++i)
        zqlib_send_process_ready(i);
    EXPECT_EQ(wait_other_process(), 0);
    EXPECT_TRUE(root_.exists("/tmp/.boot/Process_Ready"));
    // The clock keeps a list of requested waits; an empty list proves that no sleep was asked for,
    // however fast the scaled clock runs.
    EXPECT_TRUE(sp::platform::clock::requestedWaitsUs().empty());
    EXPECT_TRUE(buffered().empty());
}

// Ten messages are queued, but they cover nine names: one name twice and eight consoles. A wait
// that merely counted messages would succeed here; it has to tick off each name, and provisioning
// is never reported.
TEST_F(ProcessReady, MissingNameTimesOutAfterSixtyPollsAndBuffersTheWaitError)
{
    zqlib_send_process_ready(READY_MSG_ZUMRA);
    zqlib_send_process_ready(READY_MSG_ZUMRA); // twice does not make up for another
    for (int i = READY_MSG_OSCONSOLED0; i <= READY_MSG_OSCONSOLED7; ++i)
        zqlib_send_process_ready(i);
    zqlib_send_process_ready(READY_MSG_LAST); // not a name: nothing sent
    EXPECT_EQ(wait_other_process(), -1);
    EXPECT_FALSE(root_.exists("/tmp/.boot/Process_Ready"));
    const auto waits = sp::platform::clock::requestedWaitsUs();
    // Sixty polls of 1,000,000 microseconds make a limit of 60 seconds. The waits are read from
    // the clock's record, so the scaled clock does not affect the numbers.
    EXPECT_EQ(waits.size(), 60u);
    for (uint64_t w : waits)
        EXPECT_EQ(w, 1000000u);
    EXPECT_EQ(buffered(), std::vector<std::string>{"BFW_WAIT_01"});
}

// Another user made the queue first, open to all: the first opener of the
// system replaces it, so that the other user can neither read the notices
// nor forge them.
TEST_F(ProcessReady, QueueMadeFirstByAnotherUserIsReplaced)
{
    if (!sp::test::canActAsOtherUser())
        GTEST_SKIP() << "needs root to act as another user";
    // ftok() derives the key from an existing file, so the file must be there before the key is
    // computed, and it must stay the same file for both users to get the same queue.
    root_.writeFile(PROCESS_READY_QUEUE_FILE, "");
    const key_t key = ftok(root_.path(PROCESS_READY_QUEUE_FILE).c_str(), 1);
    // IPC_EXCL makes the call fail if the queue exists, so success means that the other user
    // really is its owner. The lambda returns 0 for success.
    ASSERT_EQ(sp::test::asOtherUser([&] { return msgget(key, IPC_CREAT | IPC_EXCL | 0666) >= 0 ? 0 : 1; }), 0);
    const int foreign = msgget(key, 0);
    ASSERT_GE(foreign, 0);
    // The first of these calls meets the foreign queue; the later ones must find the replacement
    // and not replace it again, or notices would be lost.
    for (int i = 0; i < READY_MSG_LAST; ++i)
        zqlib_send_process_ready(i);
    const int q = msgget(key, 0);
    ASSERT_GE(q, 0);
    // The key is unchanged but the queue id is new: the old queue was removed and another made in
    // its place, not just given new permissions.
    EXPECT_NE(q, foreign);
    msqid_ds ds{};
    ASSERT_EQ(msgctl(q, IPC_STAT, &ds), 0);
    EXPECT_EQ(ds.msg_perm.uid, 0u);
    EXPECT_EQ(ds.msg_perm.mode & 0777, 0600);
    // All notices are in the new queue, which also rules out that some went to the foreign one.
    EXPECT_EQ(ds.msg_qnum, static_cast<msgqnum_t>(READY_MSG_LAST));
    // Without permission bits in its flags msgget() still returns the id to the other user; the
    // refusal has to come from msgsnd(), as EACCES. Any other outcome, a successful send included,
    // returns 1.
    EXPECT_EQ(sp::test::asOtherUser([&] {
                  bmc_init_msgbuf m{};
                  m.mtype = 1;
                  std::strcpy(m.mtext, "ZUMRA_Ready");
                  return msgsnd(msgget(key, 0), &m, std::strlen(m.mtext), IPC_NOWAIT) != 0 && errno == EACCES ? 0 : 1;
              }),
              0);
    // The refused text left no trace and the genuine notices are still complete.
    EXPECT_EQ(wait_other_process(), 0);
}

// Whoever sends first creates the queue, so its permissions must be right from a single notice on,
// before the waiting side has opened it.
TEST_F(ProcessReady, QueueIsOwnerOnlyAndForeignTextsAreDropped)
{
    zqlib_send_process_ready(READY_MSG_PROVISIONING);
    const key_t key = ftok(root_.path(PROCESS_READY_QUEUE_FILE).c_str(), 1);
    const int q = msgget(key, 0);
    ASSERT_GE(q, 0);
    msqid_ds ds{};
    ASSERT_EQ(msgctl(q, IPC_STAT, &ds), 0);
    EXPECT_EQ(ds.msg_perm.mode & 0777, 0600);
    bmc_init_msgbuf m{};
    m.mtype = 1;
    // The text begins like a genuine notice, so it would pass if just the beginning were compared.
    // It is sent without a terminator, and the receiver has to go by the message length.
    std::strcpy(m.mtext, "Provisioning_Ready_and_more");
    ASSERT_EQ(msgsnd(q, &m, std::strlen(m.mtext), IPC_NOWAIT), 0);
    // The nine names before provisioning, whose notice was sent at the start. The foreign text
    // lies between them and must neither count nor end the wait.
    for (int i = 0; i < READY_MSG_PROVISIONING; ++i)
        zqlib_send_process_ready(i);
    EXPECT_EQ(wait_other_process(), 0);
}

// The provisioning stand-in reports ready once started, and lives on until
// it is told to stop; with it and the nine others the wait succeeds.
TEST_F(ProcessReady, ProvisioningStandInReportsReadyAndLivesUntilStopped)
{
    // An unknown option ends the program with status 2, before the run that counts.
    EXPECT_EQ(sp::test::runProgram({PROVISIONINGD, "--bad"}), 2);
    std::string out;
    // With --once the program reports and ends, so its notice has to outlive it; a message queue
    // keeps it.
    ASSERT_EQ(sp::test::runProgram({PROVISIONINGD, "--once"}, &out), 0);
    EXPECT_EQ(out, "provisioningd: ready\n");
    for (int i = 0; i < READY_MSG_PROVISIONING; ++i)
        zqlib_send_process_ready(i);
    EXPECT_EQ(wait_other_process(), 0);

    // As a service: ready once its line is out, running until SIGTERM. A
    // program spawned from a test under the target's user-mode emulator
    // ends at once there; the target's kernel runs it.
    if (sp::test::underEmulator())
        GTEST_SKIP() << "a spawned service does not run under this emulator";
    // The pipe catches the service's standard output, which serves as the signal that its notice
    // is out.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    // The child has no use for the read end; the parent alone keeps it.
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    std::vector<std::string> cmd = sp::test::programCommand(PROVISIONINGD);
    // The pointers refer to the strings in cmd, so cmd must stay alive and unchanged until the
    // program has been spawned. The list ends with a null pointer, as posix_spawn() requires.
    std::vector<char*> argv;
    for (std::string& a : cmd)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    // Closed in the parent, so that the pipe reports its end if the child dies early; with this
    // copy open, poll() would sit out its whole minute.
    close(fds[1]);
    pollfd p{fds[0], POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 60000), 1) << "no ready line";
    char line[64] = {};
    // A closed pipe also wakes poll(), but then read() returns 0 and this check fails. One byte
    // less than the buffer is read, which keeps the line terminated.
    EXPECT_GT(read(fds[0], line, sizeof line - 1), 0);
    EXPECT_STREQ(line, "provisioningd: ready\n");
    // The first wait already took its notices, so the nine others have to be sent again to go with
    // the service's own.
    for (int i = 0; i < READY_MSG_PROVISIONING; ++i)
        zqlib_send_process_ready(i);
    EXPECT_EQ(wait_other_process(), 0);
    int st = 0;
    // With WNOHANG the result 0 means that the child exists and has not ended; its pid would mean
    // that it stopped after reporting.
    EXPECT_EQ(waitpid(pid, &st, WNOHANG), 0) << "still running";
    kill(pid, SIGTERM);
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    // A normal exit with status 0 shows that the service handles SIGTERM itself; a process killed
    // by the signal would fail WIFEXITED.
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
    close(fds[0]);
}

using Ready = Fixture;

// The count in the file comes from another program and may exceed the room behind it. Entries of
// 32 bytes from byte 88 allow 29, ending at 88 + 29 * 32 = 1016; a thirtieth would end at 1048,
// past the 1024 bytes.
TEST_F(Ready, BootLoaderErrorCountIsBoundedByWhatTheFileHolds)
{
    std::string file(UBOOT_IF_SIZE, '\0');
    const uint32_t count = 1000; // far beyond the 29 entries that fit
    std::memcpy(&file[UBOOT_IF_COUNT_OFFSET], &count, 4);
    // The code has exactly 15 characters and fills its field without a terminator. The time bytes
    // stay zero.
    for (int i = 0; i < UBOOT_IF_MAX_ENTRIES; ++i)
        std::memcpy(&file[UBOOT_IF_ENTRY_OFFSET + UBOOT_IF_ENTRY_SIZE * i], "BFW_IDIAG_01_01", 15);
    root_.writeFile(UBOOT_IF_FILE, file);
    const int before = selCount(17);
    EXPECT_EQ(zqpdklib_Regist_Init_Error(), 0);
    EXPECT_EQ(selCount(17) - before, UBOOT_IF_MAX_ENTRIES);
}

// One pass gathers errors from flag files, script results, crash files and the buffer. A second
// pass then shows which of these sources are used up and which are still there to be reported
// again.
TEST_F(Ready, StartScriptAndCrashFilesAreRegisteredOnceAndRemoved)
{
    root_.writeFile("/tmp/.boot/.bmc_wdt", "");
    root_.writeFile("/logs/downlog/IPMIMain.1", "crash text");
    // The row holds the unit's path and the RAS code, separated by a comma. The next file has no
    // such second part: it yields no record but is removed all the same, so it does not come back
    // at each start.
    root_.writeFile("/data/initial_error/SYSFMEM_ERROR", "/SYSTEM#0/CMU#0,BFW_INTERNAL\n");
    root_.writeFile("/data/initial_error/SYSFMEM_RECOV", "damaged line without a code\n");
    root_.writeFile("/data/configcheck/conf_bkup_noserial", "");
    root_.writeFile("/data/configcheck/conf_bkup_mismatched", "differences");
    // A panic archive whose collection has ended; a link planted at the
    // fixed archive name is replaced, not written through.
    root_.writeFile("/tmp/.boot/.reboot_self_panic", "panic archive");
    root_.writeFile("/var/nvrdisk/current/bootlog/klogbuf.done", "");
    root_.writeFile("/tmp/victim", "untouched");
    // The link points at a file with known content: had the archive been written through it, the
    // text of /tmp/victim would have changed.
    ASSERT_EQ(symlink(root_.path("/tmp/victim").c_str(), root_.path("/tmp/panicdata.tar.gz").c_str()), 0);
    zqpdklib_Set_Error_Buffer_nopos("BFW_FLOAD_03", 17, nullptr, nullptr);
    const int before = selCount(17);
    EXPECT_EQ(zqpdklib_Regist_Init_Error(), 0);
    // Watchdog, crash file, memory error, mismatch, panic, serial,
    // buffered; the recovery file without a RAS code gives nothing.
    EXPECT_EQ(selCount(17) - before, 7);
    EXPECT_EQ(root_.readFile("/tmp/victim"), "untouched");
    EXPECT_TRUE(sp::platform::clock::requestedWaitsUs().empty()) << "the collection had ended: no wait";
    for (const char* gone : {"/logs/downlog/IPMIMain.1", "/data/initial_error/SYSFMEM_ERROR",
                             "/data/initial_error/SYSFMEM_RECOV", "/data/configcheck/conf_bkup_noserial"})
        EXPECT_FALSE(root_.exists(gone)) << gone;
    EXPECT_TRUE(root_.exists("/data/configcheck/conf_bkup_mismatched"));
    const int after = selCount(17);
    EXPECT_EQ(zqpdklib_Regist_Init_Error(), 0);
    // Four of the seven records came from sources that are gone by now: the crash file, the memory
    // error, the serial file and the buffered error.
    EXPECT_EQ(selCount(17) - after, 3) << "only the watchdog and panic flags and the mismatch stay";
}

// With the default chassis' component tree (last: the tree is built and
// removed once in this program).
class ReadyOnTheTree : public Fixture {
protected:
    // Same order as any fixture on this root: files first, then the tree, which is built on them.
    void SetUp() override
    {
        Fixture::SetUp();
        tree_ = std::make_unique<sp::test::ScopedDefaultTree>(root_);
    }
    void TearDown() override
    {
        Fixture::TearDown();
        tree_.reset();
    }
    // Reports false for a missing root or unit, so a broken tree fails the check instead of
    // crashing on a null pointer.
    static bool biouInitComplete()
    {
        sp::sysobj::Component* root = sp::sysobj::Component::getRoot();
        sp::sysobj::Component* biou = root ? root->getComponent(COMPO_BIOU, 0) : nullptr;
        if (!biou)
            return false;
        current_common_info_t info{};
        biou->getProperty(PROP_CURRENT_COMMON_INFO, &info, sizeof info);
        return info.isInitializeComplete();
    }
    // Clears status bits of a component.
    static void updateStatusForTest(sp::sysobj::Component* c, uint32_t clear)
    {
        current_common_info_t info{};
        c->getProperty(PROP_CURRENT_COMMON_INFO, &info, sizeof info);
        // The record is read, changed and written back, so that the status bits outside `clear`
        // and the other fields stay.
        info.status &= ~clear;
        c->setProperty(PROP_CURRENT_COMMON_INFO, &info, sizeof info);
    }
    std::unique_ptr<sp::test::ScopedDefaultTree> tree_;
};

// The flag files in the boot folder select the cause codes. AC-on with the watchdog flag that
// belongs to it gives two events, 1 and 2; .fpga_wdt together with .bmc_wdt gives just 2, so the
// first hides the second; with no flag the code is 12.
TEST_F(ReadyOnTheTree, InitCompleteEventCarriesTheBootCauseAndMarksTheBiou)
{
    struct Case {
        std::vector<const char*> flags;
        std::vector<int> codes;
    } cases[] = {
        {{".acon"}, {1}},
        {{".acon", ".fpga_wdt_in_acon"}, {1, 2}},
        {{".fpga_wdt", ".bmc_wdt"}, {2}},
        {{".bmc_wdt"}, {3}},
        {{".reboot_operator"}, {4}},
        {{".reboot_self"}, {5}},
        {{".reboot_firmup_1st"}, {6}},
        {{".reboot_firmup_2nd"}, {7}},
        {{".reboot_setdefault_all"}, {8}},
        {{".reboot_setdefault_bkup"}, {9}},
        {{".reboot_setdefault_bmc"}, {10}},
        {{".reboot_setdefault_factory"}, {11}},
        {{}, {12}},
    };
    for (const Case& c : cases) {
        // Removes the whole folder, as a flag left from the case before would change the cause. In
        // the last case no file is written, so the folder itself is missing when the step starts.
        std::filesystem::remove_all(root_.path("/tmp/.boot"));
        for (const char* f : c.flags)
            root_.writeFile(std::string("/tmp/.boot/") + f, "");
        const size_t before = sel(17).size();
        EXPECT_EQ(zqpdklib_BMC_Ready(), 0);
        const auto recs = sel(17);
        // Stops on a wrong number of records, because the loop below indexes the new ones. They
        // are expected in the order of c.codes.
        ASSERT_EQ(recs.size(), before + c.codes.size()) << (c.flags.empty() ? "none" : c.flags[0]);
        for (size_t i = 0; i < c.codes.size(); ++i) {
            EXPECT_EQ(recs[before + i].SensorNum, 1);
            EXPECT_EQ(recs[before + i].EvtData3, c.codes[i]) << (c.flags.empty() ? "none" : c.flags[0]);
        }
    }
    EXPECT_TRUE(root_.exists("/tmp/BMC_Ready"));
    EXPECT_TRUE(root_.exists("/var/nvrdisk/.bmcinit_acon_ready"));
    EXPECT_TRUE(biouInitComplete());
}

// A restart without AC-on reports the stored leak state again and keeps
// the CMUs off; the debug bit silences the report only.
TEST_F(ReadyOnTheTree, StoredLeakIsReportedAgainAtARestart)
{
    sp::sysobj::Component* root = sp::sysobj::Component::getRoot();
    ASSERT_NE(root, nullptr);
    // Sets the stored leak state and keeps the rest of the set-up record.
    auto setWater = [root](uint8_t w) {
        setup_system_info_t setup{};
        root->getProperty(PROP_SETUP_INFO, &setup, sizeof setup);
        setup.waterState = w;
        root->setProperty(PROP_SETUP_INFO, &setup, sizeof setup);
    };
    auto rootStatus = [root] {
        current_common_info_t info{};
        root->getProperty(PROP_CURRENT_COMMON_INFO, &info, sizeof info);
        return info.status;
    };
    // Bit 0 of the water state gives BFW_INITENV_01 and status 0x10, bit 1 gives BFW_INITENV_02
    // and status 0x8, and either adds 0x200: state 3 ends at 0x200 | 0x10 | 0x8 = 0x218. With
    // debug bit 0x400000 the code is missing while result and status stay.
    struct Case {
        uint8_t water;
        uint32_t debug;
        int result;
        std::vector<std::string> codes;
        uint32_t status;
    } cases[] = {
        {0, 0, 0, {}, 0},
        {1, 0, -1, {"BFW_INITENV_01"}, 0x210},
        {2, 0, -1, {"BFW_INITENV_02"}, 0x208},
        {3, 0, -1, {"BFW_INITENV_01", "BFW_INITENV_02"}, 0x218},
        {2, 0x400000, -1, {}, 0x208},
    };
    for (const Case& c : cases) {
        dropBuffer();
        setWater(c.water);
        // The status lives in the tree across the cases, so the three bits are cleared first;
        // otherwise the 0x210 of one case would show up in the next.
        updateStatusForTest(root, 0x218);
        bmc_init_debug_flag = c.debug;
        EXPECT_EQ(zqpdklib_check_leakage(), c.result) << int(c.water);
        EXPECT_EQ(buffered(), c.codes) << int(c.water);
        EXPECT_EQ(rootStatus() & 0x218, c.status) << int(c.water);
    }
    // The debug word is global to the program and has to be cleared for whatever runs afterwards.
    bmc_init_debug_flag = 0;
    dropBuffer();
}

} // namespace

namespace {

// PSU n's place in the controller registers: group, word-status bit,
// byte-organised bit and FRU status nibble (of the byte-swapped word).
TEST(PsuRegisters, PositionsOfEachPsuNumber)
{
    // The rows fit one pattern: the group is (n % 9) / 3, the byte bit is n % 3 plus 4 from PSU 9
    // on, the word bit is 8 * group + byte bit. PSU 14 gives group 1, byte bit 2 + 4 = 6 and word
    // bit 14.
    struct Case {
        int n, group, wordBit, byteBit, nibble;
    } cases[] = {
        {0, 0, 0, 0, 0},   {2, 0, 2, 2, 2},    {3, 1, 8, 0, 0},    {8, 2, 18, 2, 2},
        {9, 0, 4, 4, 4},   {10, 0, 5, 5, 5},   {14, 1, 14, 6, 6},  {17, 2, 22, 6, 6},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(psuGroup(c.n), c.group) << c.n;
        // Tested with just this bit set and then with just this bit clear, so reading a
        // neighbouring bit fails one of the two.
        EXPECT_EQ(getWordReg(1u << c.wordBit, c.n), 1) << c.n;
        EXPECT_EQ(getWordReg(~(1u << c.wordBit), c.n), 0) << c.n;
        uint32_t b = 0;
        setByteReg(&b, c.n);
        EXPECT_EQ(b, 1u << c.byteBit) << c.n;
        // The nibble is read from the big-endian word: written and read back,
        // and in place in the swapped word.
        uint32_t w = 0xffffffffu;
        setFruStatus(&w, c.n, 0x3);
        EXPECT_EQ(getFruStatus(w, c.n), 0x3u) << c.n;
        // Starting from all ones, writing 0x3 clears the upper two bits of one nibble and nothing
        // else. For PSU 2 the swapped word becomes ~(0xc << 8) = 0xfffff3ff.
        EXPECT_EQ(__builtin_bswap32(w), ~(0xcu << (4 * c.nibble))) << c.n;
        setFruStatus(&w, c.n, 0x1c); // only the low four bits are taken
        EXPECT_EQ(getFruStatus(w, c.n), 0xcu) << c.n;
    }
    // Out-of-range numbers read as 0 and write nothing.
    uint32_t w = 0;
    setByteReg(&w, -1);
    setFruStatus(&w, -1, 0xf);
    EXPECT_EQ(w, 0u);
    EXPECT_EQ(getWordReg(0xffffffffu, -1), 0);
    // The position lies beyond the 32 bits of the word, where a plain shift would be undefined in
    // C++; the expected answer is 0 although every bit is set.
    EXPECT_EQ(getWordReg(0xffffffffu, 71), 0) << "bit 46";
}

} // namespace

namespace {

// Which working cores stay usable, by mode and rule (the working-core masks
// give bit 15 - j for core j of a group). The decision traces, so it runs
// under a test root.
class CpuCheck : public sp::test::RootedTest {};

// 0xfff8 is a group of 13 working cores, 0xfff0 one of 12, 0xffe0 one of 11. The assist core is
// core 12, bit 15 - 12 = 3, hence the 0x8 in the results. Three groups of 13 and one of 12 make
// the 51 cores named in the cases.
TEST_F(CpuCheck, CoreDecisionByModeAndRule)
{
    using sp::platinit::decideCores;
    struct Case {
        const char* what;
        // One mask per group. At 2600 MHz six cores stay: 0xfff8 without 0xfc00 leaves 0x03f8 as
        // unusable. At 2800 MHz the first four working cores stay, so 0xf0f0 gives 0x00f0.
        uint16_t masks[4];
        uint16_t mhz;
        // `fifty` selects the 50-core rule instead of the 48-core one. `ignore` drops the error
        // and its records, and may also change the masks: with a group of 5 at 2600 MHz the later
        // groups are reduced only when the error is ignored.
        bool fifty, ignore;
        uint16_t unuse[4];
        // The number of records can exceed the single error: the group of 5 at 2600 MHz gives
        // error 1 with three records.
        int error, records;
    } cases[] = {
        {"48-core rule: full groups lose their assist core", {0xfff8, 0xfff8, 0xfff8, 0xfff0}, 2200, false, false,
         {0x8, 0x8, 0x8, 0}, 0, 0},
        {"50-core rule, 51 cores, CMG 3 with 12: CMG 2 loses it", {0xfff8, 0xfff8, 0xfff8, 0xfff0}, 2200, true,
         false, {0, 0, 0x8, 0}, 0, 0},
        {"50-core rule, 51 cores, CMG 2 with 12: CMG 3 loses it", {0xfff8, 0xfff8, 0xfff0, 0xfff8}, 2200, true,
         false, {0, 0, 0, 0x8}, 0, 0},
        {"50-core rule, full: CMGs 2 and 3 lose it", {0xfff8, 0xfff8, 0xfff8, 0xfff8}, 2200, true, false,
         {0, 0, 0x8, 0x8}, 0, 0},
        {"50-core rule, 50 cores: nothing changes", {0xfff8, 0xfff0, 0xfff8, 0xfff0}, 2200, true, false, {}, 0, 0},
        {"50-core rule, 49 cores: error", {0xfff8, 0xfff0, 0xfff0, 0xfff0}, 2200, true, false, {}, 1, 1},
        {"50-core rule, 49 cores, ignored", {0xfff8, 0xfff0, 0xfff0, 0xfff0}, 2200, true, true, {}, 0, 0},
        {"group of 11: error, nothing unusable", {0xffe0, 0xfff8, 0xfff8, 0xfff8}, 2200, false, false, {}, 1, 1},
        {"group of 11, ignored: no error, no assist core", {0xffe0, 0xfff8, 0xfff8, 0xfff8}, 2200, false, true, {},
         0, 0},
        {"2600 MHz: a full group keeps cores 0-5", {0xfff8, 0xfff8, 0xfff8, 0xfff8}, 2600, false, false,
         {0x03f8, 0x03f8, 0x03f8, 0x03f8}, 0, 0},
        {"2800 MHz: four cores each", {0xfff8, 0xf0f0, 0xfff0, 0xfff8}, 2800, false, false,
         {0x0ff8, 0x00f0, 0x0ff0, 0x0ff8}, 0, 0},
        {"2600 MHz, CMG 1 with 5: later groups keep all", {0xfff8, 0xf800, 0xfff8, 0xfff8}, 2600, false, false,
         {0x03f8, 0, 0, 0}, 1, 3},
        {"2600 MHz, CMG 1 with 5, ignored: later groups reduced", {0xfff8, 0xf800, 0xfff8, 0xfff8}, 2600, false, true,
         {0x03f8, 0, 0x03f8, 0x03f8}, 0, 0},
    };
    for (const Case& c : cases) {
        const auto d = decideCores(c.masks, c.mhz, c.fifty, c.ignore);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(d.unuse[i], c.unuse[i]) << c.what << " CMG " << i;
        EXPECT_EQ(d.error, c.error) << c.what;
        EXPECT_EQ(d.records, c.records) << c.what;
    }
}

} // namespace

namespace {

// The power state that the stub below reports; each case sets it before its first step.
int g_powerOn = 0;
int powerGood(int)
{
    return g_powerOn;
}

// The power button's requests by press, hold and release, with the chassis
// on or off (hold times on the scaled clock).
using PowerButton = Fixture;

// With power on, a request of type 2 needs a hold of more than 4 seconds, noticed either at the
// release or at a wake-up while the button is still down; with power off the press leads to type
// 1. One press gives at most one request.
TEST_F(PowerButton, RequestsByHoldTimeAndPowerState)
{
    struct Step {
        char what; // 'p' press, 'r' release, 'w' wake-up with the button still down, 's' hold
        int ms;
    };
    struct Case {
        const char* name;
        int power;
        std::vector<Step> steps;
        std::vector<uint32_t> requests;
    } cases[] = {
        {"short press, power on", 1, {{'p', 0}, {'s', 2000}, {'r', 0}}, {}},
        {"5 s hold, power on", 1, {{'p', 0}, {'s', 5000}, {'r', 0}}, {2}},
        {"held past 4 s: the wake-up asks, the release is not accepted", 1,
         {{'p', 0}, {'s', 2000}, {'w', 0}, {'s', 3000}, {'w', 0}, {'r', 0}}, {2}},
        {"press with power off", 0, {{'p', 0}, {'s', 5000}, {'r', 0}}, {1}},
        {"release without press", 1, {{'r', 0}}, {}},
    };
    // A short press must stay short between the steps of the test: a
    // slower clock than the fixture's (real time under the emulator).
    setenv("SP_TIME_SCALE", sp::test::underEmulator() ? "1" : "10", 1);
    // The scale is read from the environment on demand, so the new value has no effect without
    // this call. At the fixture's scale of 1000, a delay of 4 ms between two steps would already
    // count as a 4 second hold.
    sp::platform::clock::reloadScale();
    void* saved = g_PDKHandle[PDK_GETPSGOOD];
    // The library asks for the power state through this table, so replacing one entry controls it.
    // The old entry is put back at the end, as the table is shared by the whole program.
    g_PDKHandle[PDK_GETPSGOOD] = reinterpret_cast<void*>(&powerGood);
    auto pkt = std::make_unique<MsgPkt_T>();
    // Discards requests left in the queue by earlier work; WAIT_NONE makes the call fail instead
    // of block once it is empty.
    while (GetMsg(pkt.get(), "/var/PowerManagerTaskQ", WAIT_NONE, 0) == 0) {
    }
    for (const Case& c : cases) {
        g_powerOn = c.power;
        // The press state is kept between calls, so without this a case could start with the
        // button still held.
        sp::platinit::Clear_Button_State();
        for (const Step& s : c.steps) {
            if (s.what == 'p')
                sp::platinit::Rise_Edge_Interrupt();
            else if (s.what == 'r')
                sp::platinit::Fall_Edge_Interrupt(1);
            else if (s.what == 'w' && sp::platinit::Rise_Time_Past_Check() == 1)
                sp::platinit::Fall_Edge_Interrupt(2);
            else if (s.what == 's')
                sp::platform::clock::sleepMs(static_cast<uint64_t>(s.ms));
        }
        std::vector<uint32_t> got;
        // Empties the queue, so the requests of this case cannot be counted in the next one.
        while (GetMsg(pkt.get(), "/var/PowerManagerTaskQ", WAIT_NONE, 0) == 0) {
            EXPECT_EQ(pkt->Size, 16u) << c.name;
            PowerManagerReq_t req;
            std::memcpy(&req, pkt->Data, sizeof req);
            EXPECT_EQ(req.source, 0) << c.name;
            EXPECT_EQ(req.job_unit, 0u) << c.name;
            got.push_back(req.job_type);
        }
        EXPECT_EQ(got, c.requests) << c.name;
    }
    g_PDKHandle[PDK_GETPSGOOD] = saved;
    // Back to the fixture's fast clock; later waits would otherwise take real seconds.
    setenv("SP_TIME_SCALE", "1000", 1);
    sp::platform::clock::reloadScale();
}

} // namespace

// The supervision's fan redundancy check as the host process would offer
// it: the calls the registration pass makes.
std::vector<int> g_fanChecks;
// C linkage and default visibility keep the plain name exported, so that it can be found by name
// in the running program. The stub notes each mode it is called with and reports level 0 and
// success.
extern "C" __attribute__((visibility("default"))) int zqpdklib_check_fan_redundancy(int mode, int* level)
{
    g_fanChecks.push_back(mode);
    *level = 0;
    return 0;
}

namespace {

using FanRedundancy = Fixture;

// The flag word carries the fan units found missing at AC-on; here it is either 0 or has bits 28
// and 29 set. A non-zero word leads to exactly one check, with mode 1, and zero to none.
TEST_F(FanRedundancy, CheckedOnceAfterReadinessOnlyWhenFanUnitsWereMissingAtAcOn)
{
    for (uint64_t flag : {uint64_t{0}, uint64_t{0x3} << 28}) {
        g_fanChecks.clear();
        acon_fan_error_flag = flag;
        EXPECT_EQ(zqpdklib_Regist_Init_Error(), 0);
        EXPECT_EQ(g_fanChecks, flag ? std::vector<int>{1} : std::vector<int>{}) << std::hex << flag;
    }
    // Global state again: a flag left set would add a fan check to any later registration pass.
    acon_fan_error_flag = 0;
}

} // namespace
