// The host process against real ipmitool -I dummy and ipmimain-ctl.

#include "ipmistack/DummyIpmi.h"
#include "ipmistack/IpmiStack.h"
#include "ipmistack/Sel.h"

#include "ShippedData.h"

#include "platform/RootPath.h"
#include "testsupport/TempRoot.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string program(const char* name)
{
    return sp::test::binaryDir() + "/base/ipmistack/" + name;
}

class IpmiMain : public sp::test::RootedTest {
protected:
    void SetUp() override
    {
        root_.writeFile("/sp/etc/ipmistack/sensors_inst17.txt",
                        "0x10 0 0x01 0x01 0 1 Inlet_Temp 1 1 0 0 0 30 0 5 10 40 45 50\n"
                        "0x20 0 0x07 0x6F 0x80 0 CPU_Status 0 0 0 0 0 0x0001\n");
        const std::string registrar = sp::test::binaryDir() + "/base/ipmistack/libipmistack_test_registrar.so";
        root_.writeFile("/sp/etc/ipmimain/libraries.conf", "# loaded at start\n/usr/lib/libregistrar.so\n"
                                                           "/usr/lib/libmissing.so\n");
        ASSERT_TRUE(sp::platform::makeDirs(root_.path("/usr/lib")));
        ASSERT_EQ(symlink(registrar.c_str(), root_.path("/usr/lib/libregistrar.so").c_str()), 0);
        start();
        setenv("IPMI_DUMMY_SOCK", root_.path("/tmp/.ipmi_dummy").c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("IPMI_DUMMY_SOCK");
        stop();
    }
    void stop()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int st = 0;
            waitpid(pid_, &st, 0);
        }
        pid_ = -1;
    }
    void start()
    {
        int out[2], err[2];
        ASSERT_EQ(pipe(out), 0);
        ASSERT_EQ(pipe(err), 0);
        const auto cmd = sp::test::programCommand(program("IPMIMain"));
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], 1);
            dup2(err[1], 2);
            std::vector<char*> argv;
            for (const auto& a : cmd)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        close(out[1]);
        close(err[1]);
        errFd_ = err[0];
        // Wait (bounded) for the ready line.
        std::string got;
        pollfd p{out[0], POLLIN, 0};
        while (got.find("ready\n") == std::string::npos && poll(&p, 1, 30000) > 0) {
            char buf[128];
            const ssize_t n = read(out[0], buf, sizeof buf);
            if (n <= 0)
                break;
            got.append(buf, static_cast<size_t>(n));
        }
        close(out[0]);
        ASSERT_NE(got.find("IPMIMain: ready"), std::string::npos) << got;
    }
    std::string errors()
    {
        std::string s;
        char buf[512];
        pollfd p{errFd_, POLLIN, 0};
        while (poll(&p, 1, 0) > 0) {
            const ssize_t n = read(errFd_, buf, sizeof buf);
            if (n <= 0)
                break;
            s.append(buf, static_cast<size_t>(n));
        }
        return s;
    }
    static int ipmitool(const std::vector<std::string>& args, std::string* out)
    {
        std::vector<std::string> argv = {"/usr/bin/ipmitool", "-I", "dummy"};
        argv.insert(argv.end(), args.begin(), args.end());
        return sp::test::runProgram(argv, out);
    }
    pid_t pid_ = -1;
    int errFd_ = -1;
};

TEST_F(IpmiMain, IpmitoolReadsDeviceSensorsAndSel)
{
    if (sp::test::underEmulator())
        GTEST_SKIP() << "the host's ipmitool speaks the host's record layout";
    std::string out;
    ASSERT_EQ(ipmitool({"mc", "info"}, &out), 0) << out;
    EXPECT_NE(out.find("Device ID                 : 32"), std::string::npos) << out;
    EXPECT_NE(out.find("IPMI Version              : 2.0"), std::string::npos) << out;

    ASSERT_EQ(ipmitool({"sdr", "list"}, &out), 0) << out;
    EXPECT_NE(out.find("Inlet_Temp       | 30 degrees C      | ok"), std::string::npos) << out;
    EXPECT_NE(out.find("CPU_Status"), std::string::npos) << out;

    ASSERT_EQ(ipmitool({"sel", "list"}, &out), 0);
    EXPECT_EQ(out.find(" | "), std::string::npos) << out; // no entries
    // A record added by this process is listed by the host process.
    SELEventRecord_T r{};
    r.Type = 2;
    r.TimeStamp = GetSelTimeStamp(17);
    r.GenID[0] = 0x20;
    r.EvMRev = 4;
    r.SensorType = 0x07;
    r.SensorNum = 0x20;
    r.EvtDirType = 0x6F;
    r.EvtData1 = 0xA1;
    AddSELRes_T res{};
    AddSELEntry(reinterpret_cast<uint8_t*>(&r), 16, reinterpret_cast<uint8_t*>(&res), 17);
    ASSERT_EQ(res.CompletionCode, 0);
    ASSERT_EQ(ipmitool({"sel", "list"}, &out), 0);
    EXPECT_NE(out.find("   1 |"), std::string::npos) << out;
    EXPECT_NE(out.find("Processor"), std::string::npos) << out;
    ASSERT_EQ(ipmitool({"sel", "clear"}, &out), 0) << out;
    ASSERT_EQ(ipmitool({"sel", "list"}, &out), 0);
    EXPECT_EQ(out.find(" | "), std::string::npos) << out;
    // A platform event sent by ipmitool is stored, with the ids going on.
    ASSERT_EQ(ipmitool({"event", "1"}, &out), 0) << out;
    ASSERT_EQ(ipmitool({"sel", "list"}, &out), 0);
    EXPECT_NE(out.find("   2 |"), std::string::npos) << out;
    EXPECT_NE(out.find("Upper Critical going high"), std::string::npos) << out;
}

// The record ids the SEL of instance 17 lists: through ipmitool where the
// host's ipmitool can speak to this build, else through the stack itself.
std::vector<uint16_t> listedSelIds(bool viaIpmitool, std::string* shown)
{
    std::vector<uint16_t> ids;
    if (viaIpmitool) {
        if (sp::test::runProgram({"/usr/bin/ipmitool", "-I", "dummy", "sel", "list"}, shown) != 0)
            return {0};
        std::istringstream in(*shown);
        for (std::string line; std::getline(in, line);)
            if (line.find(" | ") != std::string::npos)
                ids.push_back(static_cast<uint16_t>(strtoul(line.c_str(), nullptr, 16)));
        return ids;
    }
    uint16_t id = 0, next = 0;
    SELEventRecord_T r;
    while (id != 0xFFFF && ipmistack_sel_get(17, id, &r, &next) == 0) {
        ids.push_back(r.ID);
        id = next;
    }
    return ids;
}

// A SEL writer killed at random moments while it adds entries, and the host
// process killed and started again each time: the SEL lists every entry that
// was acknowledged (plus at most the one being added) and the ids go on.
TEST_F(IpmiMain, SelWriterKilledAtRandomMomentsLosesNoAcknowledgedEntry)
{
    const bool viaIpmitool = !sp::test::underEmulator();
    srand(static_cast<unsigned>(getpid()));
    // A SEL well filled already, as on a chassis that has run a while: an
    // add then writes a file of many pages.
    std::vector<uint16_t> acked;
    {
        ipmistack::SelImage img;
        for (uint16_t id = 1; id <= 700; ++id) {
            std::array<uint8_t, 16> r{};
            r[0] = static_cast<uint8_t>(id);
            r[1] = static_cast<uint8_t>(id >> 8);
            r[2] = 2;
            img.records.push_back(r);
            acked.push_back(id);
        }
        img.nextId = 701;
        const std::vector<uint8_t> bytes = ipmistack::serializeSel(img);
        root_.writeFile("/conf/BMC17/SEL.dat", std::string(bytes.begin(), bytes.end()));
    }
    int kills = 0, inFlightKept = 0;
    for (; kills < 30; ++kills) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const pid_t writer = fork();
        if (writer == 0) {
            close(fds[0]);
            SELEventRecord_T r{};
            r.Type = 2;
            r.GenID[0] = 0x20;
            r.EvMRev = 4;
            r.SensorType = 0x07;
            r.SensorNum = 0x20;
            r.EvtDirType = 0x6F;
            for (;;) {
                r.TimeStamp = GetSelTimeStamp(17);
                AddSELRes_T res{};
                AddSELEntry(reinterpret_cast<uint8_t*>(&r), 16, reinterpret_cast<uint8_t*>(&res), 17);
                if (res.CompletionCode == CC_OUT_OF_SPACE)
                    pause(); // full: nothing more to add, the kill ends it
                if (res.CompletionCode != 0 || write(fds[1], &res.RecID, 2) != 2)
                    _exit(1);
            }
        }
        close(fds[1]);
        // A few acknowledgements first, then the kill at a random moment.
        uint16_t id;
        pollfd ready{fds[0], POLLIN, 0};
        for (int n = 0; n < 2 && poll(&ready, 1, 5000) == 1 && read(fds[0], &id, 2) == 2; ++n)
            acked.push_back(id);
        usleep(static_cast<useconds_t>(rand() % 4000));
        kill(writer, SIGKILL);
        kill(pid_, SIGKILL);
        int st = 0;
        ASSERT_EQ(waitpid(writer, &st, 0), writer);
        ASSERT_TRUE(WIFSIGNALED(st)) << "the writer failed on its own at kill " << kills;
        waitpid(pid_, &st, 0);
        pid_ = -1;
        while (read(fds[0], &id, 2) == 2)
            acked.push_back(id);
        close(fds[0]);
        start();
        ASSERT_FALSE(HasFatalFailure());

        std::string shown;
        const std::vector<uint16_t> held = listedSelIds(viaIpmitool, &shown);
        ASSERT_GE(held.size(), acked.size()) << "kill " << kills << shown;
        ASSERT_LE(held.size(), acked.size() + 1) << "kill " << kills << shown;
        ASSERT_TRUE(std::equal(acked.begin(), acked.end(), held.begin())) << "kill " << kills << shown;
        if (held.size() > acked.size()) {
            ++inFlightKept;
            acked.push_back(held.back());
        }
        EXPECT_FALSE(root_.exists("/conf/BMC17/SEL.dat.bad")) << "kill " << kills;
    }
    // Ids go on after the last one held.
    SELEventRecord_T r{};
    r.Type = 2;
    AddSELRes_T res{};
    AddSELEntry(reinterpret_cast<uint8_t*>(&r), 16, reinterpret_cast<uint8_t*>(&res), 17);
    ASSERT_EQ(res.CompletionCode, 0);
    EXPECT_EQ(res.RecID, acked.back() + 1);
    for (size_t i = 1; i < acked.size(); ++i)
        ASSERT_EQ(acked[i], acked[i - 1] + 1) << i;
    RecordProperty("kills", kills);
    RecordProperty("entries", static_cast<int>(acked.size()));
    RecordProperty("in_flight_entries_kept", inFlightKept);
    printf("%d kills, %zu entries acknowledged or kept, %d in-flight entries kept, 0 lost\n", kills, acked.size(),
           inFlightKept);
}

// The sensors the system's own code reads or sets, per kind of instance:
// status, maintenance, FRU and FRU-E sensors, PSU and fan unit sensors,
// redundancy sensors, analog PSU sensors and port sensors.
std::vector<int> numbers(std::initializer_list<std::pair<int, int>> ranges)
{
    std::vector<int> v;
    for (const auto& r : ranges)
        for (int n = r.first; n <= r.second; ++n)
            v.push_back(n);
    return v;
}

const std::vector<int> kChassisSensors =
    numbers({{0, 0},     {4, 48},    {50, 87},   {89, 100},  {103, 110}, {111, 128}, {129, 130},
             {131, 166}, {171, 176}, {177, 196}, {197, 220}, {221, 224}, {0x49, 0x49}});
const std::vector<int> kNodeSensors = numbers({{0, 85}, {86, 95}, {145, 152}});

// Installs the sensor tables the system ships in data/.
class IpmiMainShippedTables : public IpmiMain {
protected:
    void SetUp() override
    {
        ipmistack_test::installShippedSensorTables(root_);
        if (HasFatalFailure())
            return;
        start();
    }
    void TearDown() override
    {
        unsetenv("IPMI_DUMMY_SOCK");
        stop();
    }
    // The name of each sensor number in an instance's shipped table.
    std::map<int, std::string> names(int inst)
    {
        std::istringstream in(root_.readFile(ipmistack_test::sensorTableName(inst)));
        std::map<int, std::string> m;
        for (std::string line; std::getline(in, line);) {
            std::istringstream w(line);
            std::string num, lun, type, ev, oem, analog, nm;
            if (line.empty() || line[0] == '#' || !(w >> num >> lun >> type >> ev >> oem >> analog >> nm))
                continue;
            m[static_cast<int>(strtol(num.c_str(), nullptr, 0))] = nm;
        }
        return m;
    }
};

TEST_F(IpmiMainShippedTables, EveryUsedSensorIsInItsInstanceAndListedBySdr)
{
    if (sp::test::underEmulator())
        GTEST_SKIP() << "the host's ipmitool speaks the host's record layout";
    for (int inst : {17, 1, 2, 3, 5, 11, 16}) {
        const auto table = names(inst);
        const auto& want = inst == 17 ? kChassisSensors : kNodeSensors;
        const std::string sock = ipmistack::dummySocketPath(inst);
        setenv("IPMI_DUMMY_SOCK", root_.path(sock).c_str(), 1);
        std::string out;
        ASSERT_EQ(ipmitool({"sdr", "list"}, &out), 0) << inst << out;
        for (int n : want) {
            const auto it = table.find(n);
            ASSERT_NE(it, table.end()) << "instance " << inst << " sensor " << n;
            EXPECT_NE(out.find(it->second + " "), std::string::npos) << inst << " " << it->second;
            // The shared entry carries the table's data.
            ASSERT_EQ(ipmistack_attach(), 0);
            const SensorInfo_T* s = GetSensorInfo(static_cast<uint8_t>(n), 0, inst);
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(std::string(s->Name), it->second);
        }
    }
}

// The tables IPMIMain reads at start (the shipped library list, node command
// table and sensor tables), each replaced by a FIFO, a link to /dev/zero or
// a file over the table cap: IPMIMain still becomes ready (it neither waits
// for a writer nor reads without end), and the debug log names the path.
class IpmiMainDamagedTables : public IpmiMain {
protected:
    void SetUp() override {}
};

TEST_F(IpmiMainDamagedTables, TablesThatAreNoRegularFileOrTooLargeAreReportedAndSkipped)
{
    const char* files[] = {"/sp/etc/ipmimain/libraries.conf", "/sp/etc/ipmimain/node_oemcmd.conf",
                           "/sp/etc/ipmistack/sensors_inst01.txt"};
    struct Kind {
        const char* name;
        void (*make)(const std::string&);
        const char* reason;
    } kinds[] = {
        {"FIFO", [](const std::string& p) { mkfifo(p.c_str(), 0600); }, "not a regular file"},
        {"/dev/zero link", [](const std::string& p) { (void)!symlink("/dev/zero", p.c_str()); }, "not a regular file"},
        {"huge", [](const std::string& p) { (void)!truncate(p.c_str(), (16 << 20) + 1); }, "file too large"},
    };
    for (const char* file : files) {
        for (const Kind& k : kinds) {
            SCOPED_TRACE(std::string(file) + " as " + k.name);
            ASSERT_TRUE(ipmistack_test::installShipped(root_, "/sp/etc/ipmimain/libraries.conf"));
            ASSERT_TRUE(ipmistack_test::installShipped(root_, "/sp/etc/ipmimain/node_oemcmd.conf"));
            ipmistack_test::installShippedSensorTables(root_);
            unlink(root_.path(IPMISTACK_DEBUG_LOG).c_str());
            const std::string path = root_.path(file);
            if (std::string(k.name) != "huge") {
                ASSERT_EQ(unlink(path.c_str()), 0);
            }
            k.make(path);
            start();
            const std::string log = root_.exists(IPMISTACK_DEBUG_LOG) ? root_.readFile(IPMISTACK_DEBUG_LOG) : "";
            EXPECT_NE(log.find("cannot read " + path + ": " + k.reason), std::string::npos) << log;
            stop();
            unlink(path.c_str());
        }
    }
}

// The shipped library list: every entry is a library under the installed
// library folder; on a root where only the registration library is
// installed, that one is loaded and serves, and each other one is reported
// by its path while start-up goes on.
class IpmiMainShippedLibraries : public IpmiMain {
protected:
    void SetUp() override {}
    std::vector<std::string> listed()
    {
        std::istringstream in(root_.readFile("/sp/etc/ipmimain/libraries.conf"));
        std::vector<std::string> v;
        for (std::string line; std::getline(in, line);)
            if (!line.empty() && line[0] != '#')
                v.push_back(line);
        return v;
    }
};

TEST_F(IpmiMainShippedLibraries, LoadsWhatIsInstalledAndReportsTheRest)
{
    ASSERT_TRUE(ipmistack_test::installShipped(root_, "/sp/etc/ipmimain/libraries.conf"));
    const auto libs = listed();
    for (const char* name : {"libsp_prochelp.so", "libzq_hceif.so", "libsp_eventlog.so", "libsp_ipmitools.so",
                             "libipmi_splogger.so", "libsp_platinit.so"})
        EXPECT_NE(std::find(libs.begin(), libs.end(), std::string("/usr/local/lib/") + name), libs.end()) << name;
    for (const auto& l : libs)
        EXPECT_EQ(l.rfind("/usr/local/lib/lib", 0), 0u) << l;

    ASSERT_TRUE(sp::platform::makeDirs(root_.path("/usr/local/lib")));
    const std::string splogger = sp::test::binaryDir() + "/lib/libipmi_splogger.so";
    ASSERT_EQ(symlink(splogger.c_str(), root_.path("/usr/local/lib/libipmi_splogger.so").c_str()), 0);
    start();
    std::string out;
    // The registration library answers: with no catalogs and no sensor for
    // the error in this root, nothing is registered.
    EXPECT_EQ(sp::test::runProgram({program("ipmimain-ctl"), "ras", "BOB_PSU0101-0", "17"}, &out), 1) << out;
    EXPECT_EQ(out, "rc=-253\n");
    const std::string err = errors();
    for (const auto& l : libs) {
        const bool reported = err.find(root_.path(l) + " not loaded") != std::string::npos;
        EXPECT_EQ(reported, l != "/usr/local/lib/libipmi_splogger.so") << l << "\n" << err;
    }
}

// The sensor libraries of the list, installed alone: each loads with its
// symbols resolved at once, and the sensors of every instance are started
// (the save area and the escalation tables are there).
TEST_F(IpmiMainShippedLibraries, SensorLibrariesLoadAndTheSensorsStart)
{
    ASSERT_TRUE(ipmistack_test::installShipped(root_, "/sp/etc/ipmimain/libraries.conf"));
    ipmistack_test::installShippedSensorTables(root_);
    ASSERT_TRUE(sp::platform::makeDirs(root_.path("/usr/local/lib")));
    const std::vector<std::string> installed = {"/usr/local/lib/libsp_eventlog.so", "/usr/local/lib/libsp_ipmitools.so"};
    const auto libs = listed();
    for (const auto& l : installed) {
        ASSERT_NE(std::find(libs.begin(), libs.end(), l), libs.end()) << l;
        const std::string lib = sp::test::binaryDir() + "/lib/" + l.substr(l.rfind('/') + 1);
        ASSERT_EQ(symlink(lib.c_str(), root_.path(l).c_str()), 0) << l;
    }
    start();
    const std::string err = errors();
    for (const auto& l : installed)
        EXPECT_EQ(err.find(root_.path(l) + " not loaded"), std::string::npos) << err;
    EXPECT_TRUE(root_.exists("/var/nvrdisk/current/sensor/snsdata"));
    for (int inst = 1; inst <= 17; ++inst) {
        char t[64];
        snprintf(t, sizeof t, "/var/nvrdisk/current/sensor/esctable_inst%02d", inst);
        EXPECT_TRUE(root_.exists(t)) << t;
    }
}

// The shipped node command table and library list: a node command library
// installed where the list names it answers the node firmware's requests.
TEST_F(IpmiMainShippedLibraries, NodeOemCommandsReachTheInstalledLibrary)
{
    if (sp::test::underEmulator())
        GTEST_SKIP() << "the host's ipmitool speaks the host's record layout";
    ASSERT_TRUE(ipmistack_test::installShipped(root_, "/sp/etc/ipmimain/libraries.conf"));
    ASSERT_TRUE(ipmistack_test::installShipped(root_, "/sp/etc/ipmimain/node_oemcmd.conf"));
    ASSERT_TRUE(sp::platform::makeDirs(root_.path("/usr/local/lib")));
    const std::string lib = sp::test::binaryDir() + "/base/ipmistack/libipmistack_test_nodeoem.so";
    ASSERT_EQ(symlink(lib.c_str(), root_.path("/usr/local/lib/libnode_oemcmd.so").c_str()), 0);
    ASSERT_TRUE(sp::platform::makeDirs(root_.path("/var/log")));
    start();
    setenv("IPMI_DUMMY_SOCK", root_.path(ipmistack::dummySocketPath(3)).c_str(), 1);
    struct Case {
        std::vector<std::string> request;
        int rc;
        const char* shows;
    } cases[] = {
        {{"0x38", "0x21"}, 0, " 0a 02"},
        {{"0x38", "0x30", "0x80", "0x02", "0", "0", "0xaa", "0xaa", "0xaa", "0xaa"}, 0, ""},
        {{"0x38", "0x30", "0x80", "0x02"}, 1, "rsp=0xc7"},
        {{"0x38", "0x01", "0x09"}, 1, "rsp=0xc1"}, // its entry is not in the library
        {{"0x38", "0x7f"}, 1, "rsp=0xc1"},
    };
    for (const auto& c : cases) {
        // The completion code of a refused request is on the error output.
        std::string cmd = "exec /usr/bin/ipmitool -I dummy raw";
        for (const auto& a : c.request)
            cmd += " " + a;
        std::string out;
        EXPECT_EQ(sp::test::runProgram({"/bin/sh", "-c", cmd + " 2>&1"}, &out) == 0 ? 0 : 1, c.rc)
            << c.request[1] << out;
        EXPECT_NE(out.find(c.shows), std::string::npos) << c.request[1] << out;
    }
    EXPECT_EQ(root_.readFile("/var/log/node_error_log_calls.txt"), "640 0xaaaaaaaa 2\n");
}

TEST_F(IpmiMain, ControlCallsEntriesAndRegistersRasCodes)
{
    std::string out;
    const auto ctl = [&](const std::vector<std::string>& args) {
        std::vector<std::string> argv = {program("ipmimain-ctl")};
        argv.insert(argv.end(), args.begin(), args.end());
        return sp::test::runProgram(argv, &out);
    };
    ASSERT_EQ(ctl({"call", "API_ChassisPowerOff", "5"}), 0) << out;
    EXPECT_EQ(out, "rc=0\n");
    ASSERT_EQ(ipmistack_attach(), 0);
    EXPECT_EQ(g_BMCInfo[5].PowerState, 0);
    // A refusal shows as the entry's own negative result (an instance out
    // of range: -1), not as the unsigned word it leaves.
    EXPECT_EQ(ctl({"call", "API_ChassisPowerOff", "99"}), 1);
    EXPECT_EQ(out, "rc=-1\n");
    EXPECT_EQ(ctl({"call", "no_such_entry"}), 1);
    EXPECT_EQ(out, "rc=-1 no_such_entry: no such entry\n");
    EXPECT_EQ(ctl({"ras", "BOB_PSU0101-0", "17"}), 0) << out;
    EXPECT_EQ(root_.readFile("/var/log/ras_calls.txt"), "BOB_PSU0101-0 17\n");
    EXPECT_EQ(ctl({"ras", "BOB_PSU0101-0123", "17"}), 1); // 16 characters
    EXPECT_NE(out.find("1 to 15 characters"), std::string::npos);
    EXPECT_EQ(ctl({"bogus"}), 2);
    // The entries call can reach: the functions of the loaded libraries,
    // each with its library, those of a prefix alone.
    ASSERT_EQ(ctl({"list"}), 0) << out;
    EXPECT_EQ(out.rfind("rc=0 ", 0), 0u) << out;
    EXPECT_NE(out.find("\nzqpdklib_log_save_sel_error_log\t"), std::string::npos) << out;
    ASSERT_EQ(ctl({"list", "zqpdklib_log_save"}), 0) << out;
    EXPECT_EQ(out.find("\nzqpdklib_log_save_sel_error_log\t"), out.find('\n')) << out;
    EXPECT_EQ(out.rfind("rc=0 1 entries\n", 0), 0u) << out;
    EXPECT_EQ(ctl({"--help"}), 0);
    EXPECT_EQ(out.rfind("Usage: ipmimain-ctl call NAME", 0), 0u) << out;
    // The missing library was reported by path, and start-up went on.
    EXPECT_NE(errors().find(root_.path("/usr/lib/libmissing.so")), std::string::npos);
    struct stat st;
    ASSERT_EQ(stat(root_.path("/run/ipmimain.ctl").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(root_.path("/tmp/.ipmi_dummy").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(ctl({"stop"}), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid_, &status, 0), pid_);
    pid_ = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Start-up: the platform initialisation entry when a library exports it,
// else each start-up entry that exists, in the start-up order.
TEST_F(IpmiMain, StartupRunsThePlatformEntryOrTheStepsThatExist)
{
    struct Case {
        const char* library;
        const char* calls;
    } cases[] = {
        {"libipmistack_test_entries.so", "zqlib_hce_init\nzqpdklib_log_start\nZQAPI_MemSensorAreaInit\n"},
        {"libipmistack_test_platform.so", "ZQPDK_PlatformInit\n"},
    };
    for (const auto& c : cases) {
        stop();
        ASSERT_TRUE(sp::platform::makeDirs(root_.path("/var/log")));
        unlink(root_.path("/var/log/startup_calls.txt").c_str());
        const std::string lib = sp::test::binaryDir() + "/base/ipmistack/" + c.library;
        unlink(root_.path("/usr/lib/platform.so").c_str());
        ASSERT_EQ(symlink(lib.c_str(), root_.path("/usr/lib/platform.so").c_str()), 0);
        root_.writeFile("/sp/etc/ipmimain/libraries.conf", "/usr/lib/platform.so\n");
        start();
        EXPECT_EQ(root_.readFile("/var/log/startup_calls.txt"), c.calls) << c.library;
    }
}

TEST_F(IpmiMain, MalformedSocketRequestGetsACompletionCode)
{
    if (sp::test::underEmulator())
        GTEST_SKIP() << "the record layout of this test is the host's";
    const std::string path = root_.path("/tmp/.ipmi_dummy");
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ipmistack::DummyRequestHead rq{};
    rq.msg.netfn = 0x06;
    rq.msg.cmd = 0x01;
    rq.msg.data_len = 300;
    std::vector<uint8_t> body(300, 0x55);
    ASSERT_EQ(write(fd, &rq, sizeof rq), ssize_t(sizeof rq));
    ASSERT_EQ(write(fd, body.data(), body.size()), ssize_t(body.size()));
    ipmistack::DummyResponseHead rs{};
    ASSERT_EQ(read(fd, &rs, sizeof rs), ssize_t(sizeof rs));
    EXPECT_EQ(rs.ccode, CC_REQ_INV_LEN);
    EXPECT_EQ(rs.data_len, 0);
    // The stream stays in step: the next request is answered.
    rq.msg.data_len = 0;
    ASSERT_EQ(write(fd, &rq, sizeof rq), ssize_t(sizeof rq));
    ASSERT_EQ(read(fd, &rs, sizeof rs), ssize_t(sizeof rs));
    EXPECT_EQ(rs.ccode, 0);
    EXPECT_EQ(rs.data_len, 11);
    close(fd);
}

} // namespace
