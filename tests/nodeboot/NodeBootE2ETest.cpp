// A node's boot on the simulated chassis, end to end: the IPMI host process
// (the node command library loaded) releases node 4 from reset and writes its
// boot data into the node's SBC RAM; the node's host firmware, attached to the
// chassis, reads its boot script and hardware description from there, asks
// for its boot node status and the time, reports its status and sends an
// error log, which the host process registers with its log folder and SEL
// record.

#include "../common/HostProcessE2E.h"
#include "platform/init/tests/PlatInitTestIpc.h"

#include "ipmistack/IpmiStack.h"
#include "testsupport/TempRoot.h"
#include "testtree/DefaultTree.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kNode = 4;
constexpr int kInst = kNode + 1;

bool has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

class NodeBoot : public sp::test::e2e::HostProcessE2E {
protected:
    // The node tool and the simulator are not checked for leaks here.
    NodeBoot() { childLeakCheck_ = false; }

    void TearDown() override
    {
        stopConsoleDaemon();
        HostProcessE2E::TearDown();
    }

    // ipmitool's raw request on a BMC instance's dummy interface: its exit
    // code, `out` what it printed.
    int raw(int inst, const std::vector<std::string>& bytes, std::string& out)
    {
        setenv("IPMI_DUMMY_SOCK", root_.path("/tmp/.ipmi_dummy." + std::to_string(inst)).c_str(), 1);
        std::vector<std::string> argv = {"ipmitool", "-I", "dummy", "raw"};
        argv.insert(argv.end(), bytes.begin(), bytes.end());
        const int rc = run(argv, "/tmp/ipmitool.out");
        unsetenv("IPMI_DUMMY_SOCK");
        out = root_.readFile("/tmp/ipmitool.out");
        return rc;
    }

    // The console daemon of a CMU, running until it is stopped; what it
    // printed until it reported ready (bounded wait on its output).
    std::string startConsoleDaemon(int console)
    {
        int out[2];
        // Both ends stay open in the child as well: its later output never
        // meets a pipe without a reader once this process stops reading.
        if (pipe(out) != 0)
            return "";
        sp::test::ProgramOutput toPipe;
        toPipe.fd = out[1];
        consoled_ = sp::test::startProgram({NODEBOOT_OSCONSOLED, std::to_string(console)}, toPipe);
        close(out[1]);
        consoledOut_ = out[0];
        return readConsoleDaemon("ready");
    }
    // The daemon's output until it holds `until` (bounded wait).
    std::string readConsoleDaemon(const std::string& until)
    {
        pollfd p{consoledOut_, POLLIN, 0};
        while (!has(consoledText_, until) && poll(&p, 1, 60000) > 0) {
            char buf[256];
            const ssize_t n = read(consoledOut_, buf, sizeof buf);
            if (n <= 0)
                break;
            consoledText_.append(buf, static_cast<size_t>(n));
        }
        return consoledText_;
    }
    // SIGTERM; its exit code.
    int stopConsoleDaemon()
    {
        int st = -1;
        if (consoled_ > 0) {
            kill(consoled_, SIGTERM);
            waitpid(consoled_, &st, 0);
            close(consoledOut_);
        }
        consoled_ = -1;
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    // The ready names waiting on the platform start-up's queue.
    std::vector<std::string> readyNames()
    {
        std::vector<std::string> names;
        const key_t key = ftok(root_.path("/var/Process_Ready_Wait_Q").c_str(), 1);
        const int q = key == static_cast<key_t>(-1) ? -1 : msgget(key, 0);
        struct {
            long mtype;
            char mtext[1024];
        } m;
        while (q >= 0) {
            memset(&m, 0, sizeof m);
            if (msgrcv(q, &m, sizeof m.mtext - 1, 0, IPC_NOWAIT) < 0)
                break;
            names.push_back(m.mtext);
        }
        return names;
    }

    pid_t consoled_ = -1;
    int consoledOut_ = -1;
    std::string consoledText_;

    // Bytes written into the FRU ROM of node 4's CMU (2) from `at` on; the
    // exit code of vchassis.
    int pokeCmuRom(long at, const std::vector<std::string>& bytes)
    {
        std::vector<std::string> a = {"dev", "18", "0", "0x54", "poke", std::to_string(at)};
        a.insert(a.end(), bytes.begin(), bytes.end());
        return vchassis(a, "/tmp/vchassis.out");
    }

    // Bytes of the node's SBC RAM as vchassis dumps them.
    std::string sbcRam(const std::string& address, int length, int node = kNode)
    {
        vchassis({"ram", "node" + std::to_string(node), address, std::to_string(length)},
            "/tmp/vchassis.out");
        return root_.readFile("/tmp/vchassis.out");
    }
};

// "boot-device disk" as vchassis dumps it: the node's default boot script.
const char* const kScript = "62 6f 6f 74 2d 64 65 76 69\n0x00014410: 63 65 20 64 69 73 6b 0a 00";

TEST_F(NodeBoot, ReleaseWritesTheBootDataOfAPoweredNodeOnly)
{
    ASSERT_TRUE(has(startHost(), "IPMIMain: ready")) << root_.readFile("/tmp/IPMIMain.err");
    EXPECT_EQ(ctl({"call", "ZQAPI_SetSensorWoS", "4", "1", "0", "17"}), "rc=0\n");
    EXPECT_EQ(ctl({"call", "ZQAPI_SetSensorWoS", std::to_string(5 + kNode / 2), "1", "0", "17"}), "rc=0\n");

    // Still off (its status sensor's power-off offset set, as the chassis
    // starts): refused, nothing written.
    EXPECT_EQ(ctl({"call", "API_SPIF_RESETrelease", std::to_string(kInst), "0x80000000"}), "rc=-1\n");
    EXPECT_TRUE(has(sbcRam("0x14400", 16), "00 00 00 00 00 00 00 00")) << root_.readFile("/tmp/vchassis.out");

    // On (the offset cleared, as the node's power-on leaves it): released
    // with the node's script, NUL-terminated, in the secure area.
    EXPECT_EQ(ctl({"call", "ZQAPI_SetSensorWoS", "0", "0", "0", std::to_string(kInst)}), "rc=0\n");
    EXPECT_EQ(ctl({"call", "API_SPIF_RESETrelease", std::to_string(kInst), "0x80000000"}), "rc=0\n");
    EXPECT_TRUE(has(sbcRam("0x14400", 32), kScript)) << root_.readFile("/tmp/vchassis.out");
    // The hardware description's node descriptor carries the service
    // processor's firmware version from the base firmware's file (1.2).
    EXPECT_TRUE(has(sbcRam("0x10570", 2), "0x00010570: 01 02")) << root_.readFile("/tmp/vchassis.out");
    // A release factor that is neither power-on nor node reset is refused.
    EXPECT_EQ(ctl({"call", "API_SPIF_RESETrelease", std::to_string(kInst), "0x1"}), "rc=-1\n");
}

// The hardware description from its sources on the chassis: the CMU's
// board strings and the page records of the node's CPU from the CMU's FRU
// ROM (as the start-up copied it), the platform identity and the node's
// job memory from the setup data the host process starts with.
TEST_F(NodeBoot, HardwareDescriptionFromTheChassisAndTheSetupData)
{
    // Page records in the ROM of node 4's CMU (2): CPU 0 stack 1 entries 0
    // and 1, CPU 1 (node 5's) stack 1 entry 0; the LSI area starts at 1040,
    // 26624 bytes per CPU, 6656 per stack, page records at 4352 of a stack.
    ASSERT_EQ(pokeCmuRom(1040 + 6656 + 4352, {"0x34", "0x12", "0", "0x80", "0x35", "0x12", "0", "0x80"}), 0)
        << root_.readFile("/tmp/vchassis.out");
    ASSERT_EQ(pokeCmuRom(1040 + 26624 + 6656 + 4352, {"0x78", "0x56", "0", "0x80"}), 0) << root_.readFile("/tmp/vchassis.out");
    // Node 4 has 2048 MB for jobs, node 5 1024 (the shipped defaults: none).
    std::string defaults = root_.readFile("/sp/etc/setup_default.csv");
    defaults += "/SYSTEM#0,PROP_SETUP_INFO,440,4,0x04000800,Job_Memory_Use nodes 4 and 5\n";
    root_.writeFile("/sp/etc/setup_default.csv", defaults);

    ASSERT_TRUE(has(startHost(), "IPMIMain: ready")) << root_.readFile("/tmp/IPMIMain.err");
    EXPECT_EQ(ctl({"call", "ZQAPI_SetSensorWoS", "0", "0", "0", std::to_string(kInst)}), "rc=0\n");
    EXPECT_EQ(ctl({"call", "API_SPIF_RESETrelease", std::to_string(kInst), "0x80000000"}), "rc=0\n");
    EXPECT_EQ(ctl({"call", "ZQAPI_SetSensorWoS", "0", "0", "0", std::to_string(kInst + 1)}), "rc=0\n");
    EXPECT_EQ(ctl({"call", "API_SPIF_RESETrelease", std::to_string(kInst + 1), "0x80000000"}), "rc=0\n");
    struct Row {
        int node;
        const char* what;
        const char* address;
        int length;
        const char* want; // as vchassis dumps it
    };
    const Row rows[] = {
        {kNode, "board manufacturer", "0x104a0", 12, "51 5a 20 43 4f 4d 50 55 54 49 4e 47"},
        {kNode, "ACPI OEM identity", "0x10542", 6, "51 5a 4b 50 51 56"},
        {kNode, "brand name, then zeros", "0x10560", 16, "51 5a 20 51 75 6f 72 76 61 00 00 00 00 00 00 00"},
        {kNode, "page records of stack 1", "0x11600", 12, "34 12 00 80 35 12 00 80 00 00 00 00"},
        {kNode, "no page records on stack 0", "0x115e0", 4, "00 00 00 00"},
        {kNode, "job memory, MB", "0x11670", 8, "00 08 00 00 00 00 00 00"},
        {kNode + 1, "the other CPU's page records", "0x11600", 8, "78 56 00 80 00 00 00 00"},
        {kNode + 1, "the other node's job memory", "0x11670", 4, "00 04 00 00"},
    };
    for (const Row& r : rows)
        EXPECT_TRUE(has(sbcRam(r.address, r.length, r.node), r.want))
            << r.node << " " << r.what << "\n" << root_.readFile("/tmp/vchassis.out");
}

// The node's own readers (hardware description and memory) on the boot
// data the service processor wrote for it, compared with what the service
// processor wrote it from: the node's number, the page records of its CPU's
// HBM stacks and its CPU's memory controllers and stacks in the CMU's FRU
// ROM, its job memory in the setup data. The node's memory bring-up makes
// a present CMG of 8 GiB of each usable controller and stack, and the
// readers lay it into the CMG's address windows. Node 5 has its CPU as
// shipped (every CMG); node 4's CPU has controller 2 unavailable and stack
// 1 unmounted (CMGs 0 and 3 only). The comparison is what catches the two
// sides disagreeing on the layout: a block with one field changed (the
// header placing the memory table eight bytes further) fails it, naming
// what the readers read instead.
TEST_F(NodeBoot, TheNodesReadersReadTheBootDataAsTheServiceProcessorWroteIt)
{
    // CMU 2's ROM: page records 0 and 1 of HBM stack 1 of CPU 0 (node 4);
    // in its internal-use area (from 63592, CPU 0's part from 63690)
    // CPU 0's available controllers 0, 1 and 3 (0xd0 at 496) and stack 1
    // unmounted (0x80 at 528 + 32).
    ASSERT_EQ(pokeCmuRom(1040 + 6656 + 4352, {"0x34", "0x12", "0", "0x80", "0x35", "0x12", "0", "0x80"}), 0)
        << root_.readFile("/tmp/vchassis.out");
    ASSERT_EQ(pokeCmuRom(63690 + 496, {"0xd0"}), 0) << root_.readFile("/tmp/vchassis.out");
    ASSERT_EQ(pokeCmuRom(63690 + 528 + 32, {"0x80"}), 0) << root_.readFile("/tmp/vchassis.out");
    // Node 4 has 2048 MB of job memory.
    root_.writeFile("/sp/etc/setup_default.csv", root_.readFile("/sp/etc/setup_default.csv") +
                                                     "/SYSTEM#0,PROP_SETUP_INFO,440,4,0x00000800,Job_Memory_Use node 4\n");
    ASSERT_TRUE(has(startHost(), "IPMIMain: ready")) << root_.readFile("/tmp/IPMIMain.err");
    for (int node : {kNode, kNode + 1})
        EXPECT_EQ(ctl({"call", "ZQAPI_SetSensorWoS", "0", "0", "0", std::to_string(node + 1)}), "rc=0\n");

    // What the readers must find on a node, from the data above: node 4's
    // stack 1 records are entries 8 and 9 of the reserved page list, the
    // only valid ones; a CMG of `usable` (bit n: CMG n) has 8 GiB, laid
    // into its address windows highest first, the others none.
    const auto wanted = [](int node, unsigned usable) {
        std::vector<std::string> w = {"node number " + std::to_string(node) + " "};
        if (node == kNode) {
            w.insert(w.end(), {"reserved page 8: 0x80001234", "reserved page 9: 0x80001235", "job memory 2048 MiB"});
        } else {
            w.push_back("job memory 0 MiB");
        }
        const std::vector<std::vector<std::string>> ranges = {
            {"0x8100000000+0x100000000", "0x8000000000+0x80000000", "0x80000000+0x80000000"},
            {"0x8800000000+0x200000000"}, {"0x9000000000+0x200000000"}, {"0x9800000000+0x200000000"}};
        for (unsigned n = 0; n < 4; ++n) {
            const bool on = (usable >> n & 1) != 0;
            w.push_back("CMG " + std::to_string(n) + (on ? " status 0x04 size 0x200000000" : " status 0x82 size 0x0"));
            for (const std::string& r : ranges[n])
                if (on)
                    w.push_back("memory CMG " + std::to_string(n) + " system " + r);
        }
        return w;
    };
    // The lines of the tool's hardware description that differ from `want`:
    // a wanted line missing, a reserved page, CMG or memory range not wanted.
    const auto section = [](const std::string& out) {
        const size_t from = out.find("-- hardware description");
        return from == std::string::npos ? std::string() : out.substr(from, out.find("\n--", from + 1) - from);
    };
    const auto mismatch = [&](const std::string& out, const std::vector<std::string>& want) {
        const std::string hwd = section(out);
        std::vector<std::string> wrong;
        for (const std::string& w : want)
            if (!has(hwd, w))
                wrong.push_back("missing \"" + w + "\"");
        std::istringstream lines(hwd);
        for (std::string l; std::getline(lines, l);)
            for (const char* checked : {"reserved page ", "CMG ", "memory CMG "})
                if (l.rfind(checked, 0) == 0 && std::find(want.begin(), want.end(), l) == want.end()) {
                    wrong.push_back("read \"" + l + "\"");
                    break;
                }
        std::string text;
        for (const std::string& w : wrong)
            text += w + "; ";
        return text;
    };
    struct Case {
        const char* what;
        int node;
        const char* controllers;         // the statuses the service processor wrote, as vchassis dumps them
        const char* stacks;
        std::vector<std::string> change; // SBC RAM bytes of the node changed after the release
        unsigned usable;                 // CMGs the readers must find
        bool same;
    } cases[] = {
        {"node 5 as shipped", kNode + 1, "01 01 01 01", "01 01 01 01", {}, 0xF, true},
        {"node 4, controller 2 and stack 1 unusable", kNode, "01 01 82 01", "01 82 01 01", {}, 0x9, true},
        {"the memory table's offset in the header 8 bytes further", kNode, "01 01 82 01", "01 82 01 01",
         {"0x10420", "0x88", "0x11", "0", "0"}, 0x9, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(ctl({"call", "API_SPIF_RESETrelease", std::to_string(c.node + 1), "0x80000000"}), "rc=0\n");
        EXPECT_TRUE(has(sbcRam("0x11580", 4, c.node), c.controllers)) << root_.readFile("/tmp/vchassis.out");
        EXPECT_TRUE(has(sbcRam("0x115a0", 4, c.node), c.stacks)) << root_.readFile("/tmp/vchassis.out");
        if (!c.change.empty()) {
            std::vector<std::string> write = {"ramwrite", "node" + std::to_string(c.node)};
            write.insert(write.end(), c.change.begin(), c.change.end());
            ASSERT_EQ(vchassis(write, "/tmp/vchassis.out"), 0) << root_.readFile("/tmp/vchassis.out");
        }
        run({NODEBOOT_HOSTFW_NODE, "--chassis", std::to_string(c.node)}, "/tmp/hostfw-node.out");
        const std::string out = root_.readFile("/tmp/hostfw-node.out");
        ASSERT_TRUE(has(out, "-- hardware description as the node reads it")) << out;
        const std::string wrong = mismatch(out, wanted(c.node, c.usable));
        if (c.same)
            EXPECT_EQ(wrong, "") << out.substr(0, 2000);
        else
            EXPECT_NE(wrong, "") << "the changed layout went unnoticed:\n" << out.substr(0, 2000);
        // A CMG left out is noticed as well.
        if (c.usable != 0xF) {
            EXPECT_NE(mismatch(out, wanted(c.node, 0xF)), "") << out.substr(0, 2000);
        }
        std::printf("%s: %s\n", c.what, wrong.empty() ? "the readers read what was written" : wrong.c_str());
        if (c.same)
            std::printf("%s\n", section(out).c_str());
    }
}

// The node's side: the host firmware attached to the chassis boots from the
// boot data (the disk script), its disk boot fails, and its status report
// and its error log reach the host process, which registers the error: its
// SEL record (the node firmware's sensor type 0xC2) on the node's instance.
TEST_F(NodeBoot, ReleasedNodeBootsFromItsBootDataAndItsRequestsReachTheHostProcess)
{
    ASSERT_TRUE(has(startHost(), "IPMIMain: ready")) << root_.readFile("/tmp/IPMIMain.err");
    EXPECT_EQ(ctl({"call", "ZQAPI_SetSensorWoS", "0", "0", "0", std::to_string(kInst)}), "rc=0\n");
    EXPECT_EQ(ctl({"call", "ZQAPI_SetSensorWoS", "4", "1", "0", "17"}), "rc=0\n");
    EXPECT_EQ(ctl({"call", "ZQAPI_SetSensorWoS", std::to_string(5 + kNode / 2), "1", "0", "17"}), "rc=0\n");
    EXPECT_EQ(ctl({"call", "API_SPIF_RESETrelease", std::to_string(kInst), "0x80000000"}), "rc=0\n");
    ASSERT_TRUE(has(sbcRam("0x14400", 32), kScript)) << root_.readFile("/tmp/vchassis.out");
    const size_t selBefore = platinit_test::selRecords(kInst).size() + platinit_test::selRecords(17).size();
    // The service processor's ready notice and a panic request wait on the
    // node's controller for the node.
    EXPECT_EQ(ctl({"call", "zqpdklib_spready_notice"}), "rc=0\n");
    EXPECT_EQ(ctl({"call", "API_SPIF_PANICINTnotice", std::to_string(kInst)}), "rc=0\n");

    // The node's firmware boots from it; its disk boot fails.
    const int code = run({NODEBOOT_HOSTFW_NODE, "--chassis", std::to_string(kNode)},
                         "/tmp/hostfw-node.out");
    const std::string out = root_.readFile("/tmp/hostfw-node.out");
    EXPECT_NE(code, 127) << out;
    // Its secure firmware copied the script where the host libraries read it.
    EXPECT_TRUE(has(sbcRam("0x874000", 32), "64 69 73 6b 0a 00")) << root_.readFile("/tmp/vchassis.out");
    EXPECT_TRUE(has(out, "Boot Manager: Start Disk Boot process.")) << out;
    EXPECT_TRUE(has(out, "service processor ready 0xc000, panic interrupt requested, power-off interrupt none")) << out;
    vchassis({"sbc", "node" + std::to_string(kNode), "requests"}, "/tmp/vchassis.out");
    EXPECT_TRUE(has(root_.readFile("/tmp/vchassis.out"), "panic none (1 raised)")) << root_.readFile("/tmp/vchassis.out");
    // Its serial output went into its console transmit ring.
    vchassis({"get", std::to_string(kNode), "0xD8000", "2"}, "/tmp/vchassis.out");
    EXPECT_FALSE(has(root_.readFile("/tmp/vchassis.out"), "0x0000\n")) << root_.readFile("/tmp/vchassis.out");
    const std::string requests = out.substr(std::min(out.size(), out.find("-- requests")));
    EXPECT_TRUE(has(requests, "node status")) << out;
    EXPECT_TRUE(has(requests, "error log CFW_UEFI_0006")) << out;
    EXPECT_FALSE(has(out, "Cmd:0x30 Completion Code:0xcc")) << out;
    // The status reports left their records on the node sensor.
    EXPECT_GT(platinit_test::selRecords(kInst).size() + platinit_test::selRecords(17).size(), selBefore);
    bool registered = false;
    for (const SELEventRecord_T& r : platinit_test::selRecords(kInst))
        registered = registered || r.SensorType == 0xC2;
    EXPECT_TRUE(registered) << "no SEL record of the node firmware's error";
    // Its log folder holds the error log the node sent, linked to it.
    bool folder = false;
    if (fs::exists(root_.path("/logs/Node" + std::to_string(kNode))))
        for (const auto& e : fs::directory_iterator(root_.path("/logs/Node" + std::to_string(kNode))))
            folder = folder || e.path().filename().string().rfind("ID", 0) == 0;
    EXPECT_TRUE(folder) << "no error folder of node " << kNode;
}

// The operator's preset boot script 5 (a boot over the interconnect) goes
// into the next release; the node's firmware then asks for the boot node's
// status (0x21) until the boot node reports ready, and boots over the
// interconnect. Its time-of-day request (0x20) and a second node's boot
// node status request go through the same IPMI path.
TEST_F(NodeBoot, PresetScriptBootsOverTheInterconnectOnceTheBootNodeIsReady)
{
    ASSERT_TRUE(has(startHost(), "IPMIMain: ready")) << root_.readFile("/tmp/IPMIMain.err");
    EXPECT_EQ(ctl({"call", "ZQAPI_SetSensorWoS", "0", "0", "0", std::to_string(kInst)}), "rc=0\n");
    EXPECT_EQ(ctl({"call", "ZQAPI_SetSensorWoS", "4", "1", "0", "17"}), "rc=0\n");
    EXPECT_EQ(ctl({"call", "ZQAPI_SetSensorWoS", std::to_string(5 + kNode / 2), "1", "0", "17"}), "rc=0\n");
    EXPECT_EQ(ctl({"call", "NodeBootScriptPreset", std::to_string(kInst), "5"}), "rc=0\n");
    EXPECT_EQ(ctl({"call", "API_SPIF_RESETrelease", std::to_string(kInst), "0x80000000"}), "rc=0\n");
    // "setenv boot-device rilo" of bootscr05.txt.
    EXPECT_TRUE(has(sbcRam("0x14400", 64), "72 69 6c 6f")) << root_.readFile("/tmp/vchassis.out");

    std::string out;
    // Boot node (node 4) status, asked by node 2: nothing reported yet (0),
    // then ready (10, status offset 5); the answer's second byte is the
    // asking node's own type.
    ASSERT_EQ(raw(3, {"0x38", "0x21"}, out), 0) << out;
    EXPECT_EQ(out.substr(0, 4), " 00 ") << out;
    EXPECT_EQ(ctl({"call", "ZQAPI_SetSensorWoS", "0", "1", "5", std::to_string(kInst)}), "rc=0\n");
    ASSERT_EQ(raw(3, {"0x38", "0x21"}, out), 0) << out;
    EXPECT_EQ(out.substr(0, 4), " 0a ") << out;

    // Time of day: the service processor's clock, little-endian seconds.
    const long before = static_cast<long>(time(nullptr));
    ASSERT_EQ(raw(kInst, {"0x38", "0x20"}, out), 0) << out;
    unsigned b[4] = {};
    ASSERT_EQ(sscanf(out.c_str(), "%x %x %x %x", &b[0], &b[1], &b[2], &b[3]), 4) << out;
    const long got = static_cast<long>(b[0] | b[1] << 8 | b[2] << 16 | static_cast<unsigned long>(b[3]) << 24);
    EXPECT_GE(got, before);
    EXPECT_LE(got, static_cast<long>(time(nullptr)));

    // The node boots over the interconnect once the boot node is ready.
    const int code = run({NODEBOOT_HOSTFW_NODE, "--chassis", std::to_string(kNode), "--rilo"}, "/tmp/hostfw-node.out");
    out = root_.readFile("/tmp/hostfw-node.out");
    EXPECT_EQ(code, 0) << out;
    const std::string requests = out.substr(std::min(out.size(), out.find("-- requests")));
    EXPECT_TRUE(has(requests, "NetFn 0x38 Cmd 0x21")) << out;
    EXPECT_TRUE(has(out, "Start Rilo Network Boot process.")) << out;
    EXPECT_TRUE(has(out, "took over the node")) << out;
}

// The console daemon of node 4's CMU reports ready to the platform
// start-up; the release's loopback-off reaches it. Once it is gone the
// release still goes on after a bounded wait, and the node's loopback
// request (NetFn 0x38, 0x40) fails with 0xFF. (The daemon's answers are
// checked in the node command library's tests, on real time.)
TEST_F(NodeBoot, ConsoleDaemonReadyAndItsAbsenceHoldsNothingUp)
{
    ASSERT_TRUE(has(startConsoleDaemon(kNode / 2), "ready (nodes 4, 5)")) << consoledText_;
    EXPECT_EQ(readyNames(), std::vector<std::string>{"OSConsoled02_Ready"});
    ASSERT_TRUE(has(startHost(), "IPMIMain: ready")) << root_.readFile("/tmp/IPMIMain.err");
    EXPECT_EQ(ctl({"call", "ZQAPI_SetSensorWoS", "0", "0", "0", std::to_string(kInst)}), "rc=0\n");

    EXPECT_EQ(ctl({"call", "API_SPIF_RESETrelease", std::to_string(kInst), "0x80000000"}), "rc=0\n");
    EXPECT_TRUE(has(readConsoleDaemon("node 4 request 2"), "node 4 request 2 answer 0 loopback off")) << consoledText_;

    // Gone (its pipes stay): the release is not held up, the request fails.
    EXPECT_EQ(stopConsoleDaemon(), 0);
    EXPECT_EQ(ctl({"call", "API_SPIF_RESETrelease", std::to_string(kInst), "0x80000000"}), "rc=0\n");
    std::string out;
    EXPECT_NE(raw(kInst, {"0x38", "0x40", "1"}, out), 0);
    EXPECT_TRUE(has(out, "rsp=0xff")) << out;
}

} // namespace
