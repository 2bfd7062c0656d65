// Every kind of unit's error on the chassis as shipped: the IPMI host
// process started at AC-on on vchassisd with the default chassis data, its
// hardware-log and power-log threads, and the CPU, router, optical-module,
// I/O-controller and PCIe switch plug-ins. Each row of the table raises one
// error the way the hardware would (vchassis, or the node firmware's
// error-log notice), and follows it to what the chassis records and whom it
// tells: the RAS code registered (looked up in the shipped message
// catalogue, never the code of an unknown error), the error folder, the SEL
// line as ipmitool shows it on the unit's BMC instance, and the escalation
// the catalogue asks for (the trap received by snmptrapd on loopback), the
// node status it sets, the chassis LED and the node power-off it asks for.
// The table is printed for the service engineer.
// Units a row needs brought up by the product (a router's interconnect
// enable, an I/O controller's masks) are powered on through the product's
// own jobs and read, never set: a row whose unit is still closed fails
// with the register and its value.

#include "platform/init/PlatInit.h"
#include "../common/HostProcessE2E.h"
#include "../common/TraceMark.h"
#include "../common/Wait.h"
#include "../power/NodeJobHost.h"
#include "ShippedCatalogue.h"
#include "platform/init/tests/PlatInitTestIpc.h"
#include "snmp/tests/TrapDaemon.h"

#include "ipmistack/IpmiStack.h"
#include "jobqueue/JobQueue.h"
#include "splogger/SplogTypes.h"
#include "sptrace/sptrace.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

using units_e2e::Catalogue;
using units_e2e::CatalogueEntry;
using units_e2e::trim;

// An error folder and the error it holds.
struct Registered {
    std::string folder;   // under the root: /logs/NodeN/IDxxxx
    std::string ras;
    int inst = 0;
};

// One line of the printed table.
struct TableLine {
    std::string unit, raise, code, folder, sel, escalation, report;
};

class UnitErrors : public sp::test::e2e::HostProcessE2E {
protected:
    UnitErrors() { childLeakCheck_ = false; }

    void SetUp() override
    {
        HostProcessE2E::SetUp();
        if (HasFatalFailure())
            return;
        power_e2e::installCpuPlugins(root_);
        for (const fs::path& plugin : {fs::path(UNITS_AOC_PLUGIN), fs::path(UNITS_PCIESW_PLUGIN)})
            fs::create_symlink(plugin, root_.path("/sp/lib/" + plugin.filename().string()));
        if (!snmp_test::TrapDaemon::available())
            GTEST_SKIP() << snmp_test::TrapDaemon::kProgram
                         << " is not installed (Debian package snmptrapd, see scripts/setup)";
        ASSERT_TRUE(trapd_.start(root_.path("/tmp/trapd"), "public")) << trapd_.log();
        root_.writeFile("/sp/etc/snmp_service.conf", "service=on\ncommunity=public\ndestination=127.0.0.1:" +
                                                         std::to_string(trapd_.port()) + "\n");
        // The host's ipmitool reads the SEL; in a cross build the programs
        // this fixture runs go through the target's emulator, which cannot
        // run a host program, so the records are read directly there.
        ipmitool_ = access("/usr/bin/ipmitool", X_OK) == 0 && !sp::test::underEmulator();
        startAfterAcOn();
    }
    void TearDown() override
    {
        trapd_.stop();
        HostProcessE2E::TearDown();
    }

    // The chassis at AC-on: every process of the start-up reports ready
    // (a start-up wait that ran out would raise an error of its own).
    void startAfterAcOn()
    {
        root_.writeFile("/tmp/.boot/.acon", "");
        for (int i = 0; i < READY_MSG_LAST; ++i)
            zqlib_send_process_ready(i);
        const std::string out = startHost();
        ASSERT_NE(out.find("IPMIMain: ready\n"), std::string::npos) << out << root_.readFile("/tmp/IPMIMain.err");
        ASSERT_EQ(ipmistack_attach(), 0);
    }

    // Whether `done` holds within the bound (looks every 20 ms).
    template <class F>
    static bool await(F done, int ms = 60000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return done();
    }

    static bool command(const std::vector<std::string>& args, std::string& text) { return model(args, text) == 0; }
    uint32_t reg(const std::string& ch, const std::string& offset)
    {
        std::string text;
        if (!command({"get", ch, offset, "4"}, text))
            return 0xdeadbeef;
        return static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 16));
    }
    uint32_t iocReg(int node, const std::string& r)
    {
        std::string out;
        command({"ioc", std::to_string(node), "reg", r}, out);
        const size_t at = out.find("= ");
        return at == std::string::npos ? 0xdeadbeef
                                       : static_cast<uint32_t>(std::strtoull(out.c_str() + at + 2, nullptr, 16));
    }

    // Every error folder with the error it holds; folders being written
    // (no code yet) are left for a later look.
    std::vector<Registered> registered() const
    {
        std::vector<Registered> out;
        for (int inst = 1; inst <= 17; ++inst) {
            const std::string unit = "/logs/Node" + std::to_string(inst - 1);
            DIR* d = opendir(root_.path(unit).c_str());
            if (!d)
                continue;
            while (dirent* e = readdir(d)) {
                if (std::strncmp(e->d_name, "ID", 2) != 0)
                    continue;
                const std::string folder = unit + "/" + e->d_name;
                splog_error_log rec{};
                std::ifstream in(root_.path(folder + "/error"), std::ios::binary);
                if (!in.read(reinterpret_cast<char*>(&rec), sizeof rec) || rec.error_info.code.detect_module == 0)
                    continue;
                const splog_error_code& c = rec.error_info.code;
                out.push_back({folder, catalogue_->rasOf(c.detect_module, c.module_id, c.fault_code), rec.BMCInst});
            }
            closedir(d);
        }
        std::sort(out.begin(), out.end(), [](const Registered& a, const Registered& b) { return a.folder < b.folder; });
        return out;
    }
    std::set<std::string> folderSet() const
    {
        std::set<std::string> out;
        for (const Registered& r : registered())
            out.insert(r.folder);
        return out;
    }
    std::vector<Registered> since(const std::set<std::string>& before) const
    {
        std::vector<Registered> out;
        for (const Registered& r : registered())
            if (!before.count(r.folder))
                out.push_back(r);
        return out;
    }

    // The SEL of a BMC instance as `ipmitool -I dummy sel list` shows it,
    // one line a record; without ipmitool, the product's SEL reader's
    // records (sensor type, number, event data).
    std::vector<std::string> selLines(int inst)
    {
        std::vector<std::string> out;
        if (ipmitool_) {
            setenv("IPMI_DUMMY_SOCK", socketOf(inst).c_str(), 1);
            run({"/usr/bin/ipmitool", "-I", "dummy", "sel", "list"}, "/tmp/ipmitool.out");
            unsetenv("IPMI_DUMMY_SOCK");
            std::istringstream in(root_.readFile("/tmp/ipmitool.out"));
            std::string line;
            while (std::getline(in, line))
                if (line.find(" | ") != std::string::npos)
                    out.push_back(trim(line));
            return out;
        }
        for (const SELEventRecord_T& r : platinit_test::selRecords(inst)) {
            char line[96];
            std::snprintf(line, sizeof line, "sensor type 0x%02x #0x%02x data 0x%02x 0x%02x 0x%02x", r.SensorType,
                          r.SensorNum, r.EvtData1, r.EvtData2, r.EvtData3);
            out.push_back(line);
        }
        return out;
    }
    // The dummy interface's socket of a BMC instance (the chassis' has no
    // number).
    std::string socketOf(int inst) const
    {
        return root_.path(inst == 17 ? "/tmp/.ipmi_dummy" : "/tmp/.ipmi_dummy." + std::to_string(inst));
    }
    // An ipmitool request on a BMC instance: what it printed.
    std::string ipmitool(int inst, const std::vector<std::string>& args)
    {
        setenv("IPMI_DUMMY_SOCK", socketOf(inst).c_str(), 1);
        std::vector<std::string> argv{"/usr/bin/ipmitool", "-I", "dummy"};
        argv.insert(argv.end(), args.begin(), args.end());
        const int rc = run(argv, "/tmp/ipmitool.out");
        unsetenv("IPMI_DUMMY_SOCK");
        return "rc=" + std::to_string(rc) + " " + root_.readFile("/tmp/ipmitool.out");
    }
    // The node firmware's error-log notice, as the node's host firmware
    // sends it: its error block (the code in bytes 0-15, the reporting
    // PCIe function in bytes 18-19) written into the node controller's
    // SBC RAM at 0, then the OEM request 0x38/0x30 with the block's size
    // and checksum on the node's BMC instance. "" when the request was
    // answered with completion code 0, else what went wrong.
    std::string nodeNotice(int node, const std::string& code, uint16_t bdf)
    {
        std::vector<uint8_t> block(128, 0);
        std::memcpy(block.data(), code.data(), std::min<size_t>(code.size(), 16));
        block[18] = static_cast<uint8_t>(bdf);
        block[19] = static_cast<uint8_t>(bdf >> 8);
        std::vector<std::string> write{"ramwrite", "node" + std::to_string(node), "0"};
        uint32_t sum = 0xAAAAAAAAu;
        for (size_t i = 0; i < block.size(); ++i) {
            write.push_back(std::to_string(block[i]));
            sum += static_cast<uint32_t>(block[i]) << (8 * (i % 4));
        }
        std::string text;
        if (!command(write, text))
            return "SBC RAM write: " + text;
        std::vector<std::string> req{"raw", "0x38", "0x30"};
        for (uint32_t v : {static_cast<uint32_t>(block.size()), sum})
            for (int k = 0; k < 4; ++k) {
                char b[8];
                std::snprintf(b, sizeof b, "0x%02x", (v >> (8 * k)) & 0xFF);
                req.push_back(b);
            }
        // The service processor refuses the notice (completion code 0xFF)
        // while a job of its own holds the node, such as the analysis of
        // the hardware error the row raised just before; the firmware then
        // sends it again once that job has ended.
        std::string out;
        for (int attempt = 0; attempt < 3; ++attempt) {
            jobsDone(60000);
            out = ipmitool(node + 1, req);
            if (out.compare(0, 5, "rc=0 ") == 0)
                return "";
            if (out.find("rsp=0xff") == std::string::npos)
                break;
        }
        return "error-log notice: " + out + "jobs: " + jobs();
    }
    // The node status (sensor 10) of a node instance at `bits`' state or
    // one that outranks it (states 2 and 3 outrank 4; otherwise the higher
    // state wins), as the product reads it; waits up to 15 s.
    bool nodeStatusAtLeast(int inst, uint16_t bits)
    {
        const int state = __builtin_ctz(bits);
        uint32_t mask = 0x3FFu & ~((1u << state) - 1u);
        if (state == 4)
            mask |= 0x0Cu;
        if (state == 2 || state == 3)
            mask &= ~0x10u;
        return await(
            [&] {
                return ctl({"call", "checkDiscreteSensorStatus", std::to_string(inst), "10", std::to_string(mask)}) ==
                       "rc=1\n";
            },
            15000);
    }
    // The value of the chassis check LED as the product reads it.
    std::string chassisLed()
    {
        const std::string rc = ctl({"call", "zqlib_led_readNS", "257", "0", "1", "0"});
        return rc.compare(0, 3, "rc=") == 0 ? trim(rc.substr(3, rc.find('\n') - 3)) : rc;
    }
    // The job manager's table as `spjob list` prints it.
    static std::string jobs()
    {
        std::vector<char> text(256 * 160);
        if (Job_List(text.data(), text.size()) != 0)
            return "spjob: cannot read the job table\n";
        return text.data();
    }
    // Waits (bounded) until the job manager has no job left.
    static bool jobsDone(int ms = 60000)
    {
        return await([] { return jobs().empty(); }, ms);
    }
    // The chassis powered on as the operator's power-on runs it, job by job
    // through the job manager: the PSUs (every one, chassis mode 1), the
    // CMUs (all of them), then for the CMU of each node the rows need its
    // optical modules and routers, and the node's router links; last the
    // node power-on job of each node in `startNodes` (its CPU started, its
    // memory and I/O controller brought up). No node firmware runs behind a
    // started node: its watch timers are off, and the CPUs' FRU data is
    // written first, as the cold bring-up has them. Prints how each job
    // ended; false when a job did not end (within 300 s: the node's job
    // takes most of a minute on a loaded machine) or the host process
    // ended meanwhile.
    bool powerOn(const std::vector<int>& nodes, const std::vector<int>& startNodes)
    {
        const std::string prepared = power_e2e::prepareNodeJobs(*this, root_);
        if (!prepared.empty()) {
            ADD_FAILURE() << prepared;
            return false;
        }
        struct Step {
            const char* name;
            uint64_t target;
            uint32_t code, flags, param;
        };
        std::vector<Step> steps{{"PSUs", 1ull << 40, 0x81, 1, 1}, {"CMUs", 0xFFull << 32, 0x83, 1, 0}};
        for (int n : nodes) {
            steps.push_back({"optical modules", JOB_UNIT_CMUC(n / 2), 0x84, 0, 0});
            steps.push_back({"routers", JOB_UNIT_CMUC(n / 2), 0x85, 0, 0});
            steps.push_back({"router links", JOB_UNIT_ROUTER(n), 0x86, 0, 0});
        }
        for (int n : startNodes)
            steps.push_back({"node", JOB_UNIT_NODE(n), 0x87, 0, 0});
        for (const Step& s : steps) {
            const uint32_t param[10] = {s.param};
            std::string line;
            const auto started = std::chrono::steady_clock::now();
            if (Job_Regist(s.target, s.code, s.flags, param, "/var/PowerJobQ", -1) != 0) {
                line = "refused";
            } else if (!jobsDone(300000)) {
                line = "still running: " + jobs();
            } else {
                uint32_t id = 0;
                int end = -1;
                line = Job_LastEnded(s.target, s.code, &id, &end) == 0 ? "ended " + std::to_string(end)
                                                                       : "no end recorded";
            }
            const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now() - started)
                                     .count();
            std::printf("power-on job 0x%02x (%s, units 0x%016llx): %s after %lld ms\n", s.code, s.name,
                        static_cast<unsigned long long>(s.target), line.c_str(), ms);
            std::fflush(stdout);
            if (line.compare(0, 6, "ended ") != 0) {
                ADD_FAILURE() << "power-on job 0x" << std::hex << s.code << ": " << line;
                return false;
            }
            int st = 0;
            if (waitpid(host_, &st, WNOHANG) == host_) {
                const std::string err = root_.readFile("/tmp/IPMIMain.err");
                host_ = -1;
                ADD_FAILURE() << "the host process ended (status " << st << "):\n"
                              << err.substr(err.size() > 3000 ? err.size() - 3000 : 0);
                return false;
            }
        }
        return true;
    }
    static std::string joined(const std::vector<std::string>& v, const char* sep = "; ")
    {
        std::string s;
        for (const std::string& e : v)
            s += (s.empty() ? "" : sep) + e;
        return s;
    }

    // The traps logged after the first `seen` whose text holds `part`,
    // waiting up to `ms` for one.
    std::vector<std::string> trapsWith(size_t seen, const std::string& part, int ms)
    {
        std::vector<std::string> got;
        await(
            [&] {
                got.clear();
                const std::vector<std::string> all = trapd_.traps();
                for (size_t k = seen; k < all.size(); ++k)
                    if (all[k].find(part) != std::string::npos)
                        got.push_back(all[k]);
                return !got.empty();
            },
            ms);
        return got;
    }

    // Prints the table once, at the end of the case that filled it.
    static void print(const std::vector<TableLine>& lines)
    {
        std::printf("\n%-26s | %-36s | %-30s | %-20s | %s | %s | %s\n", "unit", "raised by", "RAS code", "folder",
                    "SEL", "escalation", "report");
        for (const TableLine& l : lines)
            std::printf("%-26s | %-36s | %-30s | %-20s | %s | %s | %s\n", l.unit.c_str(), l.raise.c_str(),
                        l.code.c_str(), l.folder.c_str(), l.sel.c_str(), l.escalation.c_str(), l.report.c_str());
        std::fflush(stdout);
    }

    snmp_test::TrapDaemon trapd_;
    bool ipmitool_ = false;
    std::unique_ptr<Catalogue> catalogue_ =
        std::make_unique<Catalogue>(sp::test::sourceDir() + "/data/msgsrc/MsgLog.txt");
};

// A unit's error and where the product must take it.
struct Row {
    const char* unit;
    std::vector<std::string> raise;   // vchassis
    const char* ras;                  // the code registered; "": the row gives a SEL record only
    int inst;                         // the BMC instance of its folder and SEL record
    // What the start-up must have left open for the error to be heard
    // (a register of a controller and its bits, read only), "" none.
    const char* ctl;
    const char* offset;
    uint32_t bits;
    // The node firmware's error-log notice that reports it ("" none): the
    // code the firmware puts in its error block, and the reporting PCIe
    // function (bus, device, function) for a PCIe code. `raise` is then
    // the fault made in the chassis first (none when empty).
    const char* notice = "";
    uint16_t bdf = 0;
    // A state of the unit the product must have brought it to for the row
    // to mean anything (what `vchassis <ready...>` prints holds
    // `readyText`), and what it means when missing: the row then fails
    // without raising anything.
    std::vector<std::string> ready = {};
    const char* readyText = "";
    const char* notReady = "";
    // The node the catalogue's escalation powers off (-1 none): its power
    // state at the IPMI stack off, its power-off job run and its processor
    // held with its clocks and PLLs stopped afterwards.
    int powerOffNode = -1;
    // An error the analysis clears in the unit: once the analysis ended,
    // what `vchassis <cleared...>` prints no longer holds `gone`, and the
    // error was registered once (no second interrupt of the same error).
    std::vector<std::string> cleared = {};
    const char* gone = "";
};

class UnitErrorsTable : public UnitErrors {
protected:
    // Raises one row's error and follows it; a row whose unit the product
    // left deaf is noted in `unheard` and raises nothing.
    void runRow(const Row& r, std::vector<TableLine>& table, std::vector<std::string>& unheard)
    {
        std::string text;
            SCOPED_TRACE(r.unit);
            TableLine line{r.unit, joined(r.raise, " "), r.ras, "", "", "", ""};
            if (*r.notice) {
                char by[96];
                std::snprintf(by, sizeof by, "node firmware notice %s (PCIe 0x%04x)", r.notice, r.bdf);
                line.raise = r.raise.empty() ? by : line.raise + ", then " + by;
                if (!ipmitool_) {
                    // A cross build reaches the node's OEM requests only
                    // through the host's ipmitool, which its emulator
                    // cannot run.
                    line.escalation = "not raised: no ipmitool in this build";
                    table.push_back(line);
                    return;
                }
            }
            const CatalogueEntry* entry = nullptr;
            if (*r.ras) {
                entry = catalogue_->find(r.ras);
                ASSERT_NE(entry, nullptr) << r.ras << " is in the shipped catalogue";
                char code[48];
                std::snprintf(code, sizeof code, "%s 0x%02x:0x%02x:0x%04x", r.ras, entry->module, entry->id,
                              entry->fault);
                line.code = code;
            } else {
                line.code = "(SEL record only)";
            }
            if (*r.ctl) {
                // An earlier row's analysis may still be reopening them.
                uint32_t v = 0;
                await(
                    [&] {
                        v = std::string(r.ctl).compare(0, 3, "ioc") == 0 ? iocReg(std::atoi(r.ctl + 3), r.offset)
                                                                         : reg(r.ctl, r.offset);
                        return (v & r.bits) == r.bits;
                    },
                    15000);
                if ((v & r.bits) != r.bits) {
                    char why[160];
                    std::snprintf(why, sizeof why, "not heard: %s %s = 0x%08x, 0x%08x closed after the start-up", r.ctl,
                                  r.offset, v, r.bits);
                    line.escalation = why;
                    table.push_back(line);
                    unheard.push_back(std::string(r.unit) + ": " + why);
                    return;
                }
            }
            if (!r.ready.empty()) {
                const std::string shownNow = shown(r.ready);
                if (shownNow.find(r.readyText) == std::string::npos) {
                    line.escalation = std::string("not raised: ") + r.notReady;
                    ADD_FAILURE() << r.unit << ": `vchassis " << joined(r.ready, " ") << "` shows no \""
                                  << r.readyText << "\" (" << r.notReady << "):\n"
                                  << shownNow;
                    table.push_back(line);
                    return;
                }
            }
            const std::set<std::string> before = folderSet();
            const size_t sels = selLines(r.inst).size();
            const size_t traps = trapd_.traps().size();
            const std::string ledBefore = chassisLed();
            if (!r.raise.empty()) {
                ASSERT_TRUE(command(r.raise, text)) << text;
            }
            if (*r.notice) {
                ASSERT_EQ(nodeNotice(r.inst - 1, r.notice, r.bdf), "");
            }

            if (entry) {
                std::vector<Registered> got;
                const bool done = await([&] {
                    got = since(before);
                    return std::any_of(got.begin(), got.end(), [&](const Registered& g) { return g.ras == r.ras; });
                });
                std::vector<std::string> codes;
                for (const Registered& g : got)
                    codes.push_back(g.ras + "@" + std::to_string(g.inst));
                EXPECT_TRUE(done) << "registered instead: " << joined(codes) << "\njobs: " << jobs() << "\n"
                                  << root_.readFile("/tmp/IPMIMain.err");
                for (const Registered& g : got) {
                    EXPECT_NE(g.ras.compare(0, 12, "BFW_LOG_ERR_"), 0) << "an error of its own code, not " << g.ras;
                    if (g.ras == r.ras) {
                        EXPECT_EQ(g.inst, r.inst) << g.folder;
                        line.folder = g.folder;
                    }
                }
                if (!done) {
                    table.push_back(line);
                    return;
                }
            }
            // Its SEL record on the unit's instance.
            std::vector<std::string> lines;
            EXPECT_TRUE(await([&] {
                lines = selLines(r.inst);
                return lines.size() > sels;
            })) << "no SEL record on instance " << r.inst;
            if (lines.size() > sels)
                line.sel = joined(std::vector<std::string>(lines.begin() + static_cast<long>(sels), lines.end()));
            if (line.folder.empty())
                line.folder = "-";
            if (!r.cleared.empty()) {
                EXPECT_TRUE(jobsDone(60000)) << jobs();
                const std::string now = shown(r.cleared);
                const bool cleared = now.find(r.gone) == std::string::npos;
                EXPECT_TRUE(cleared) << "`vchassis " << joined(r.cleared, " ") << "` still shows \"" << r.gone
                                     << "\":\n"
                                     << now;
                const std::vector<Registered> got = since(before);
                const long times =
                    std::count_if(got.begin(), got.end(), [&](const Registered& g) { return g.ras == r.ras; });
                EXPECT_EQ(times, 1) << r.ras << " registered once";
                line.escalation += cleared ? "error reset by the analysis, " : "error NOT reset, ";
            }

            // The escalation the catalogue asks for: a reported error reaches
            // the trap daemon with its message.
            if (entry) {
                escalate(r, *entry, ledBefore, line);
                line.escalation += "LED request " + entry->led + " (chassis LED " + chassisLed() + ")";
                if (entry->report) {
                    const std::vector<std::string> got = trapsWith(traps, entry->text, 30000);
                    EXPECT_FALSE(got.empty()) << "the trap of " << r.ras << " (" << entry->text << ")\n"
                                              << joined(trapd_.traps(), "\n");
                    line.escalation += got.empty() ? ", no trap" : ", trap \"" + entry->text + "\"";
                    line.report = "reported (report flag)";
                } else {
                    line.escalation += ", no trap (not reported)";
                    line.report = "-";
                }
            } else {
                line.escalation = "-";
                line.report = "-";
            }
            table.push_back(line);
    
    }
    // The escalation the catalogue entry asks for, checked through the
    // product: the node status its node or (for a node FRU) FRU status bits
    // set; the chassis LED, which only the requests 128 and 32 change; the
    // node power-off.
    void escalate(const Row& r, const CatalogueEntry& e, const std::string& ledBefore, TableLine& line)
    {
        uint16_t status = e.esc[1];
        if (e.fru == "NODE" && e.esc[4] > status)
            status = e.esc[4];
        if (status != 0 && r.inst != 17) {
            const bool at = nodeStatusAtLeast(r.inst, status);
            EXPECT_TRUE(at) << "node status of instance " << r.inst << " at state " << __builtin_ctz(status);
            line.escalation += "node status state " + std::to_string(__builtin_ctz(status)) + (at ? "" : " MISSING") +
                               ", ";
        }
        std::istringstream leds(e.led);
        unsigned fruLed = 0, bobLed = 0;
        leds >> fruLed >> bobLed;
        if (bobLed != 128 && bobLed != 32) {
            EXPECT_EQ(chassisLed(), ledBefore) << "the chassis LED stays as it was (request " << bobLed << ")";
        }
        if (r.powerOffNode >= 0) {
            // The product's power-off: the node in emergency outage, its
            // chassis power state off at the IPMI stack, and the node's own
            // power-off job run by the stack's call, which stops the
            // processor and its clocks.
            const int node = r.powerOffNode;
            const int inst = node + 1;
            const std::string outage = "rc=1\n";
            const bool off = await([&] {
                return g_BMCInfo[inst].PowerState == 0 &&
                       ctl({"call", "zqpdklib_checkEmergencyOutage", "301", std::to_string(node)}) == outage;
            });
            EXPECT_TRUE(off) << "power state " << int{g_BMCInfo[inst].PowerState} << ", emergency outage "
                             << ctl({"call", "zqpdklib_checkEmergencyOutage", "301", std::to_string(node)});
            uint32_t id = 0;
            int end = -1;
            const bool ended = await([&] {
                return Job_LastEnded(JOB_UNIT_NODE(node), 0xC7, &id, &end) == 0 && jobsDone(1000);
            });
            EXPECT_TRUE(ended) << "the node power-off job ended: " << jobs();
            EXPECT_EQ(end, 0) << "the node power-off job's end";
            const std::string cpu = shown({"cpu", std::to_string(node), "show"});
            const bool cold = cpu.find("processor held") != std::string::npos &&
                              cpu.find("PLLs stopped") != std::string::npos &&
                              cpu.find("clocks off") != std::string::npos;
            EXPECT_TRUE(cold) << "node " << node << " after its power-off:\n" << cpu;
            line.escalation += "node " + std::to_string(node) + " powered off (" +
                               (off ? "emergency outage, power state off" : "NOT requested") + ", power-off job " +
                               (ended ? "ended " + std::to_string(end) : "NOT run") + ", processor " +
                               (cold ? "held, PLLs stopped" : "STILL RUNNING") + "), ";
        }
    }
    void runRows(const Row* begin, const Row* end, std::vector<TableLine>& table, std::vector<std::string>& unheard)
    {
        ASSERT_GT(catalogue_->size(), 100u);
        for (const Row* r = begin; r != end; ++r) {
            runRow(*r, table, unheard);
            if (HasFatalFailure())
                return;
        }
    }
};

// Units the stand-by domain holds: heard from AC-on.
const Row kStandbyRows[] = {
    // Board controllers' ERAS groups, analysed by the hardware-log threads.
    {"node controller", {"sbc", "node5", "eras", "31", "0x08000000"}, "BFW_HL_NODE_CE", 6, "node5", "0x100144",
     0x08000000},
    {"memory controller", {"sbc", "node7", "eras", "31", "0x40000000"}, "BFW_MEM_UE", 8, "node7", "0x100144",
     0x40000000},
    {"CMU controller", {"sbc", "cmuc1", "eras", "30", "0x40000000"}, "BFW_HL_CMUC_CE", 3, "cmuc1", "0x100154",
     0x40000000},
    {"BOBC", {"sbc", "bobc", "eras", "29", "0x80000000"}, "BFW_HL_BOBC_HIS", 17, "bobc", "0x100164", 0x80000000},
    // Environment interrupts, handled by the power-log task.
    {"PSU", {"envintr", "psu", "1", "5"}, "BOB_PSU0130", 17, "", "", 0},
    {"regulator (POL)", {"envintr", "rail", "2", "21"}, "BOB_POL0140-1", 6, "", "", 0},
    {"power event (PSW)", {"envintr", "powerevent"}, "BOB_POW0128-1", 17, "", "", 0},
    {"fan controller", {"envintr", "fanc", "0"}, "BOB_POW0146", 17, "", "", 0},
    {"fan unit (pulled)", {"envintr", "fanu", "1", "pull"}, "", 17, "", "", 0},
    {"temperature (node 6)", {"envintr", "thermal", "6"}, "BOB_POW0143", 7, "", "", 0},
    {"water leak", {"envintr", "leak", "b"}, "BOB_POW0124", 17, "", "", 0},
    {"optical module (pulled)", {"envintr", "aoc", "0", "1", "pull"}, "", 1, "", "", 0},
};

// Seats and faults of the stand-by domain made in the models only (no
// interrupt injected): an optical module and a CMU of the upper half pulled
// from and seated again in the chassis (their presence latched by their
// controllers, the removal and installation records on the unit's
// presence sensor: module a of CMU c sensor 4 + a on instance 2c + 1, CMU c
// sensor 3), a power supply running hot and one whose fan stops (their
// PMBus readings, which the sensor scan reads and the threshold poll
// reports), the chassis board's own temperature sensor hot, a GIOU's
// regulator stuck low (the GIOU 1 regulators' sensors live on instance 11)
// and a water detector getting wet.
struct ModelRow {
    Row row;
    int sensor;   // the SEL record's sensor, -1 any
};
const ModelRow kStandbyModelRows[] = {
    // The CMU's insertion brings it up again (its controller's and nodes'
    // transfers run on the power-log task) while the rows after it are
    // raised.
    {{"CMU pulled (CMU 5)", {"cmu", "5", "pull"}, "", 11, "", "", 0}, 3},
    {{"CMU seated (CMU 5)", {"cmu", "5", "insert"}, "", 11, "", "", 0}, 3},
    {{"optical module pulled (CMU 1 module 0)", {"aoc", "1", "0", "pull"}, "", 3, "", "", 0}, 4},
    {{"optical module seated (CMU 1 module 0)", {"aoc", "1", "0", "insert"}, "", 3, "", "", 0}, 4},
    {{"PSU over-temperature (PSU 0 inlet)", {"psu", "0", "temp", "1", "75"}, "BOB_PSU0301", 17, "", "", 0}, -1},
    {{"PSU fan stopped (PSU 1)", {"psu", "1", "fan", "stop"}, "BFW_EVNT_FAN2", 17, "", "", 0}, -1},
    {{"BOBC over-temperature (board sensor)", {"env", "bobc", "temp", "75"}, "BOB_COL0010", 17, "", "", 0}, -1},
    {{"GIOU regulator low (GIOU 1 POL 32)", {"power", "rail", "giou1.pol32", "low"}, "BOB_POL0118-1", 11, "", "", 0},
     -1},
    {{"water leak (detector A wet)", {"water", "a", "wet"}, "BOB_POW0125", 17, "", "", 0}, -1},
};

// Units that are heard once the product powered them: the router's ports
// through node 3's interconnect factor (0x100), open once the router is
// powered; the I/O controller of node 4 through the node's ASG bit 27, its
// ERAS masks opened by its bring-up.
const Row kPoweredRows[] = {
    {"router port", {"router", "3", "error", "6", "link", "a"}, "BFW_RTR_PORT_E", 4, "node3", "0x40180", 0x100},
    {"router link (down)", {"router", "3", "error", "2", "raw", "0x1"}, "", 4, "node3", "0x40180", 0x100},
    {"I/O controller", {"ioc", "4", "pbg", "ce", "0x1"}, "IOC_AS_MINOR_c", 5, "ioc4", "0x19", 0x10000000},
    {"PCIe root port", {"ioc", "4", "pbg", "ce", "0x1000"}, "IOC_AS_PCICE_B", 5, "ioc4", "0x19", 0x01000000},
    // Node 4's CPU, started by its power-on (root, chip and core IMRs from
    // its generation data): an error of core 5 and one of the chip, each
    // reset by the analysis, reach the node controller's factor 0x100
    // through the CPU's error line; the analysis finds them below the
    // CPU's alarm-status group.
    {"CPU core", {"cpu", "4", "err", "core", "5", "0x01000000"}, "BFW_CPU_CORE_CE", 5, "node4", "0x40180", 0x100,
     "", 0, {"cpu", "4", "err", "show"}, "IMR 0xfffffff0\nchip", "the node's CPU start left its root IMR closed", -1,
     {"cpu", "4", "err", "show"}, "CORE#5 "},
    {"CPU chip", {"cpu", "4", "err", "chip", "0x01000000"}, "BFW_CPU_CHIP_CE", 5, "node4", "0x40180", 0x100, "", 0,
     {"cpu", "4", "err", "show"}, "IMR 0xfffffff0\nchip", "the node's CPU start left its root IMR closed", -1,
     {"cpu", "4", "err", "show"}, "chip AS 0x01000000"},
    // Node 4's network interface, brought on-line by the CPU start with
    // its error mask from the generation data: an error of traffic
    // controller 1 (group 2) makes it pending, the CPU's error line.
    {"network interface", {"icc", "4", "rnierr", "0x2000"}, "BFW_RNI_E", 5, "node4", "0x40180", 0x100, "", 0,
     {"icc", "4", "show"}, "ERASM bfffffff", "the node's CPU start left the interface's error mask closed", -1,
     {"icc", "4", "show"}, "ERAS 00002000"},
    // A transfer controller's errors are the interface's: each ERAS group
    // has a bit per TC (group 4 of TC 5 here), and the interface's reset
    // clears the TCs' own error status; the TC's other registers are
    // service access only.
    {"transfer controller (TC 5)", {"icc", "4", "rnierr", "0x20000000"}, "BFW_RNI_E", 5, "node4", "0x40180", 0x100,
     "", 0, {"icc", "4", "show"}, "ERASM bfffffff", "the node's CPU start left the interface's error mask closed", -1,
     {"icc", "4", "show"}, "ERAS 20000000"},
    // The node firmware's own error, reported with its error-log notice.
    {"node firmware notice", {}, "CFW_EL3FW_0001", 5, "", "", 0, "CFW_EL3FW_0001"},
    // A correctable error on the SSD port (8) of node 4's PCIe switch: the
    // node firmware reports the error message, the switch's AER status
    // tells which port.
    // The switch answers the analysis in SMBus mode only, which its
    // initialisation in the node's power-on sets.
    {"PCIe switch", {"pciesw", "4", "aer", "port", "8", "0", "0x4001"}, "IOC_BSWs_COR_2", 5, "", "", 0,
     "IOC_O_MSGC_BSWu", 0x0140, {"pciesw", "4", "show"}, "SMBus mode",
     "the node's power-on left the switch uninitialised"},
    // Last: its escalation powers node 4 off.
    {"temperature (node 4, on)", {"envintr", "thermal", "4"}, "BOB_POW0143", 5, "", "", 0, "", 0, {}, "", "", 4},
};

// Kinds of unit whose errors reach the service processor as another
// unit's, shown with the row that raises them: an HBM stack's errors are
// its memory controller's, latched in the node controller (no alarm-status
// bit of the CPU leads to the memory controllers' own error registers).
struct SharedPath {
    const char *unit, *code, *path;
};
const SharedPath kSharedPath[] = {
    {"HBM row", "BFW_MEM_UE / BFW_MEM_CE",
     "as its memory controller's error in the node controller's ERAS (row \"memory controller\")"},
};

TEST_F(UnitErrorsTable, StandbyUnitsErrorsAreRegisteredRecordedAndEscalated)
{
    // The valve closes at once, so a leak leaves no valve error behind.
    std::string text;
    ASSERT_TRUE(command({"gpio-in", "8", "0"}, text)) << text;
    std::vector<TableLine> table;
    std::vector<std::string> unheard;
    runRows(std::begin(kStandbyRows), std::end(kStandbyRows), table, unheard);
    if (HasFatalFailure())
        return;
    for (const ModelRow& m : kStandbyModelRows) {
        runRow(m.row, table, unheard);
        if (HasFatalFailure())
            return;
        if (m.sensor >= 0) {
            char number[16];
            std::snprintf(number, sizeof number, "#0x%02x", m.sensor);
            EXPECT_NE(table.back().sel.find(number), std::string::npos)
                << m.row.unit << ": its SEL record on sensor " << number << ": " << table.back().sel;
        }
    }
    print(table);
    EXPECT_EQ(joined(unheard), "");
    // No board-controller transfer waited out its time-out for an end whose
    // interrupt was lost (the driver's miss-detect records of I2C blocks and
    // DMA): the CMU's removal and insertion change the enables only through
    // the driver, so no transfer of the CMU's or its nodes' controllers in
    // its insertion holds the power-log task for a time-out.
    const auto lostEnds = sp::trace::readAllRecords(nullptr, [](const sp::trace::Record& r) {
        return r.module == 13 && (r.id == 0x530003e1 || r.id == 0x510004e1);
    });
    EXPECT_TRUE(lostEnds.empty()) << lostEnds.size() / 2 << " transfers waited out their time-out for a lost end";
}

TEST_F(UnitErrorsTable, PoweredUnitsErrorsAreRegisteredRecordedAndEscalated)
{
    // The chassis and the nodes of the rows powered on through the product:
    // the routers of nodes 3 and 4, and node 4 started for its I/O
    // controller.
    ASSERT_TRUE(powerOn({3, 4}, {4}));
    // Healthy units powered on by the product leave no error behind.
    std::vector<std::string> atPowerOn;
    for (const Registered& g : registered())
        atPowerOn.push_back(g.ras + "@" + std::to_string(g.inst) + " " + g.folder);
    std::printf("registered during the power-on: %s\n", atPowerOn.empty() ? "none" : joined(atPowerOn).c_str());
    EXPECT_EQ(joined(atPowerOn), "");
    std::vector<TableLine> table;
    std::vector<std::string> unheard;
    runRows(std::begin(kPoweredRows), std::end(kPoweredRows), table, unheard);
    for (const SharedPath& p : kSharedPath) {
        std::istringstream codes(p.code);
        for (std::string code; codes >> code;) {
            if (code != "/") {
                EXPECT_NE(catalogue_->find(code), nullptr) << p.unit << ": " << code << " is in the shipped catalogue";
            }
        }
        table.push_back({p.unit, "-", p.code, "-", "-", p.path, "-"});
    }
    print(table);
    EXPECT_EQ(joined(unheard), "");

    // Node 4 is out now (node status state 7: the firmware's error notice,
    // its over-temperature): the node power-on refuses it before any
    // hardware step, so powering it on again does not bring it back (the
    // replacement of its CMU does, see UnitOutage).
    uint32_t before = 0, id = 0;
    int end = -1;
    Job_LastEnded(JOB_UNIT_NODE(4), 0x87, &before, &end);
    const uint32_t param[10] = {};
    ASSERT_EQ(Job_Regist(JOB_UNIT_NODE(4), 0x87, 0, param, "/var/PowerJobQ", -1), 0);
    EXPECT_TRUE(await([&] { return Job_LastEnded(JOB_UNIT_NODE(4), 0x87, &id, &end) == 0 && id != before; }))
        << jobs();
    EXPECT_EQ(end, JOB_END_REFUSED) << "node 4's power-on";
    // Refused at its node status test (event 6 of the power-on's block).
    const auto byStatus = sp::trace::readAllRecords(nullptr, [](const sp::trace::Record& r) {
        return r.module == 144 && r.id == 0x2000606;
    });
    EXPECT_FALSE(byStatus.empty()) << "refused by the node status test";
    EXPECT_TRUE(nodeStatusAtLeast(5, 0x80));
    const std::string cpu = shown({"cpu", "4", "show"});
    EXPECT_NE(cpu.find("processor held"), std::string::npos) << cpu;
    std::printf("node 4 out: its power-on job ended %d (refused), its processor held\n", end);
}

// Faults made in the models themselves, as the hardware has them (no
// interrupt injected): rails of CMU 2 that sag (its own POL 21, router 4's
// power switch, router 5's POL 10) assert their emergency signals, which
// the check enable the CMU's power-on opened turns into the controller's
// interrupt; a hot CPU (router 4's CPU sensor), a stopped fan (fan
// controller 0's fan 0) and hot regulators (router 4's POL 0, router 5's
// power switch) change the readings the IPMI stack's sensor scan takes
// from the hardware, which its threshold poll sees; an optical
// module's alarm (CMU 2's module 0, an unmasked receive-loss flag) drives
// its IntL into the CMU controller's alarm-status group, and the analysis
// runs the module's error registers; a node's I/O side hotter than its
// sensor's THERM limit trips the node controller's thermal status. Each
// row names the controller bits the product must have opened for it to be
// heard.
const Row kModelRows[] = {
    {"CMU regulator (POL 21 low)", {"power", "rail", "cmu2.pol21", "low"}, "BOB_POL0140-0", 5, "cmuc2", "0x40084",
     0x01000000},
    {"router power switch (router 4 low)", {"power", "rail", "router4.psw", "low"}, "BOB_PSW0141", 5, "cmuc2",
     "0x40084", 0x00000080},
    {"router regulator (router 5 POL 10 low)", {"power", "rail", "router5.pol10", "low"}, "BOB_POL0140-0", 6,
     "cmuc2", "0x40084", 0x00000100},
    {"CPU over-temperature (router 4 sensor)", {"env", "thrm", "4", "0", "temp", "120"}, "BOB_COL0004", 5, "", "",
     0},
    {"fan stopped (FANC 0 fan 0)", {"env", "fanc", "0", "0", "stop"}, "BFW_EVNT_FAN2", 17, "", "", 0},
    {"POL over-temperature (router 4 POL 0)", {"power", "rail", "router4.pol0", "temp", "91"}, "BOB_POL0117", 5,
     "", "", 0},
    {"power switch over-temperature (router 5)", {"power", "rail", "router5.psw", "temp", "91"}, "BFW_EVNT_TEMP7", 6,
     "", "", 0},
    {"optical module alarm (CMU 2 module 0)", {"aoc", "2", "0", "flag", "3", "0x0f"}, "BFW_HL_AOC_E", 5, "cmuc2",
     "0x100104", 0x01000000},
    // Last: node 5's thermal trip (router 5's I/O-side sensor above its
    // THERM limit, the node controller's thermal status and factor) powers
    // node 5 off, as its record asks.
    {"node over-temperature (router 5 I/O side)", {"env", "thrm", "5", "1", "temp", "126"}, "BOB_POW0143", 6, "node5",
     "0x40180", 0x8000, "", 0, {}, "", "", 5},
};

TEST_F(UnitErrorsTable, FaultsMadeInTheModelsAreRegisteredRecordedAndEscalated)
{
    // CMU 2 powered on through the product (its routers 4 and 5 and their
    // links, its optical modules, nodes 4 and 5 started): the rails are up
    // and their checks on, the routers' interconnect controllers reachable.
    ASSERT_TRUE(powerOn({4, 5}, {4, 5}));
    std::vector<TableLine> table;
    std::vector<std::string> unheard;
    // The module row's module: its optical link trained on both routers (the
    // routers' init flags of the module set, the port's beacon good); the
    // link check of each router's link-up job then starts the module on
    // both sides, which unmasks its alarms.
    const Row* module = std::find_if(std::begin(kModelRows), std::end(kModelRows), [](const Row& r) {
        return std::string(r.unit).compare(0, 14, "optical module") == 0;
    });
    ASSERT_NE(module, std::end(kModelRows));
    runRows(std::begin(kModelRows), module, table, unheard);
    std::string text;
    for (const std::vector<std::string>& step :
         {std::vector<std::string>{"aoc", "2", "0", "initflag", "0", "1"}, {"aoc", "2", "0", "initflag", "1", "1"},
          {"router", "4", "event", "7", "beacon-ok"}, {"router", "5", "event", "7", "beacon-ok"}})
        ASSERT_TRUE(command(step, text)) << text;
    for (int router : {4, 5}) {
        const uint32_t param[10] = {};
        ASSERT_EQ(Job_Regist(JOB_UNIT_ROUTER(router), 0x86, 0, param, "/var/PowerJobQ", -1), 0);
        ASSERT_TRUE(jobsDone(300000)) << jobs();
    }
    const std::string mask = shown({"aoc", "2", "0", "peek", "0", "100"});
    EXPECT_EQ(mask, "0x00\n") << "CMU 2's module 0 after its link start: its mask byte 100";
    runRows(module, std::end(kModelRows), table, unheard);
    print(table);
    EXPECT_EQ(joined(unheard), "");
    // Only the node's trip powers a node off: router 4's CPU over-temperature
    // (a warning of the threshold poll) left node 4 in service.
    std::vector<std::string> trips;
    for (const Registered& g : registered())
        if (g.ras == "BOB_POW0143")
            trips.push_back(std::to_string(g.inst));
    EXPECT_EQ(joined(trips), "6") << "the instances of the node over-temperatures registered";
    uint32_t offId = 0;
    int offEnd = -1;
    EXPECT_NE(Job_LastEnded(JOB_UNIT_NODE(4), 0xC7, &offId, &offEnd), 0) << "node 4's power-off job ran";
    EXPECT_NE(g_BMCInfo[5].PowerState, 0) << "node 4's power state at the IPMI stack";

    // The CPU temperature the stack shows follows the sensor.
    if (ipmitool_) {
        for (const char* degrees : {"61", "47"}) {
            ASSERT_TRUE(command({"env", "thrm", "4", "0", "temp", degrees}, text)) << text;
            std::string sdr;
            const bool seen = await([&] {
                sdr = ipmitool(5, {"sdr"});
                std::istringstream in(sdr);
                for (std::string line; std::getline(in, line);)
                    if (line.find("CMU_Temp_138") != std::string::npos &&
                        line.find(std::string("| ") + degrees + " degrees C") != std::string::npos)
                        return true;
                return false;
            });
            EXPECT_TRUE(seen) << "instance 5's CPU temperature at " << degrees << " degrees:\n" << sdr;
        }
    }
}

// Two units that share a BMC instance erring at once: a CMU controller and
// the first node of its CMU, a CMU's regulator and its second node. Each
// error is registered under its own code with its own folder and SEL
// record on the shared instance; neither is lost to the other. Last, one
// error comes while the other unit's analysis is already in the job table
// (the node's during the CMU controller's, and the reverse): a job refused
// then (the pair's jobs check each other's units) is registered once that
// analysis has ended.
TEST_F(UnitErrorsTable, UnitsSharingAnInstanceErringAtOnceAreBothRegistered)
{
    struct Pair {
        const char* what;
        int inst;
        std::vector<std::string> first, second;
        const char *firstRas, *secondRas;
        const char* node;   // the node controller of the shared instance
        bool whileFirstRuns;  // the second raised once the first's job is in the job table
    };
    const Pair pairs[] = {
        {"CMU controller 1 and node 2", 3, {"sbc", "cmuc1", "eras", "30", "0x40000000"},
         {"sbc", "node2", "eras", "31", "0x08000000"}, "BFW_HL_CMUC_CE", "BFW_HL_NODE_CE", "node2", false},
        {"CMU 2's regulator and node 5", 6, {"envintr", "rail", "2", "21"}, {"sbc", "node5", "eras", "31", "0x08000000"},
         "BOB_POL0140-1", "BFW_HL_NODE_CE", "node5", false},
        {"node 2 while CMU controller 1's analysis runs", 3, {"sbc", "cmuc1", "eras", "30", "0x40000000"},
         {"sbc", "node2", "eras", "31", "0x08000000"}, "BFW_HL_CMUC_CE", "BFW_HL_NODE_CE", "node2", true},
        {"CMU controller 3 while node 6's analysis runs", 7, {"sbc", "node6", "eras", "31", "0x08000000"},
         {"sbc", "cmuc3", "eras", "30", "0x40000000"}, "BFW_HL_NODE_CE", "BFW_HL_CMUC_CE", "node6", true},
    };
    for (const Pair& p : pairs) {
        SCOPED_TRACE(p.what);
        const std::set<std::string> before = folderSet();
        const size_t sels = selLines(p.inst).size();
        std::string text;
        ASSERT_TRUE(command(p.first, text)) << text;
        if (p.whileFirstRuns) {
            // The analysis' job is in the table for a few milliseconds on
            // the scaled clock: looked for every millisecond.
            ASSERT_TRUE(sp::test::e2e::waitFor("a job for the first error", [] { return !jobs().empty(); },
                                               std::chrono::milliseconds(15000), std::chrono::milliseconds(1)));
        }
        ASSERT_TRUE(command(p.second, text)) << text;
        std::vector<Registered> got;
        const auto has = [&](const char* ras) {
            return std::any_of(got.begin(), got.end(), [&](const Registered& g) { return g.ras == ras; });
        };
        const bool both = await([&] {
            got = since(before);
            return has(p.firstRas) && has(p.secondRas);
        });
        std::vector<std::string> codes;
        for (const Registered& g : got) {
            codes.push_back(g.ras + "@" + std::to_string(g.inst) + " " + g.folder);
            EXPECT_EQ(g.inst, p.inst) << g.folder;
        }
        EXPECT_TRUE(both) << "registered: " << joined(codes);
        std::vector<std::string> lines;
        EXPECT_TRUE(await([&] {
            lines = selLines(p.inst);
            return lines.size() >= sels + 2;
        })) << "SEL of instance " << p.inst << ":\n"
            << joined(lines, "\n");
        std::printf("%s at once: registered %s; %zu SEL records on instance %d\n", p.what, joined(codes).c_str(),
                    lines.size() - sels, p.inst);
        // The analyses are over before the next pair, each error recorded
        // once, and the node hears its errors again (its enables reopened).
        EXPECT_TRUE(jobsDone(60000)) << jobs();
        EXPECT_EQ(since(before).size(), 2u) << "registered: " << joined(codes);
        EXPECT_EQ(selLines(p.inst).size(), sels + 2) << joined(selLines(p.inst), "\n");
        EXPECT_TRUE(await([&] { return (reg(p.node, "0x40180") & 0x200) != 0; }, 15000))
            << p.node << " 0x40180 = 0x" << std::hex << reg(p.node, "0x40180");
    }
}

// An error whose analysis job the job manager refuses because a power,
// link or node-control job holds its units: its enables stay closed while
// that job runs, and once it has ended the error is analysed and recorded
// (once) and the controller hears again. The job in the way is one the
// test registers and ends itself, of the class the row names, so that it
// is surely running when the error comes (the product's own jobs of these
// classes end within milliseconds on the idle simulated chassis).
TEST_F(UnitErrorsTable, AnErrorRefusedWhileAnotherJobHoldsItsUnitsIsRegisteredOnceThatJobEnds)
{
    struct Row {
        const char* what;
        uint32_t code;    // the held job's class (job code)
        uint64_t target;  // what it holds
        int inst;
        std::vector<std::vector<std::string>> raise;
        std::vector<std::string> ras;
        std::vector<std::string> controllers;  // whose enables must come back
    };
    const Row rows[] = {
        {"node 2 during a node-control job on node 2", 0x0104, JOB_UNIT_NODE(2), 3,
         {{"sbc", "node2", "eras", "31", "0x08000000"}}, {"BFW_HL_NODE_CE"}, {"node2"}},
        {"CMU controller 2 during a link job on router 5", 0x8200, JOB_UNIT_ROUTER(5), 5,
         {{"sbc", "cmuc2", "eras", "30", "0x40000000"}}, {"BFW_HL_CMUC_CE"}, {"cmuc2"}},
        {"CMU controller 3 and node 6 during a power-on job of CMU 3", 0x0101, JOB_UNIT_CMUC(3), 7,
         {{"sbc", "cmuc3", "eras", "30", "0x40000000"}, {"sbc", "node6", "eras", "31", "0x08000000"}},
         {"BFW_HL_CMUC_CE", "BFW_HL_NODE_CE"}, {"cmuc3", "node6"}},
    };
    constexpr const char* kHeldQueue = "/var/TestHeldJobQ";
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ASSERT_TRUE(jobsDone(60000)) << jobs();
        const std::set<std::string> before = folderSet();
        const size_t sels = selLines(r.inst).size();
        ASSERT_EQ(Job_Regist(r.target, r.code, 0, nullptr, kHeldQueue, -1), 0);
        MsgPkt_T pkt{};
        ASSERT_EQ(GetMsg(&pkt, kHeldQueue, WAIT_NONE, 0), 0) << "the held job was not handed over";
        job_record_t held;
        std::memcpy(&held, pkt.Data, sizeof held);
        const sp::test::e2e::TraceMark mark = sp::test::e2e::traceMark();
        std::string text;
        for (const auto& raise : r.raise)
            ASSERT_TRUE(command(raise, text)) << text;
        // Every error raised is refused (traces 0x2000b for a CMU
        // controller's job, 0x2000f for a node's).
        const auto refusals = [&] {
            return sp::trace::readAllRecords(nullptr, [&](const sp::trace::Record& t) {
                       return t.region == 34 && t.module == 156 && (t.id == 0x2000b || t.id == 0x2000f) &&
                              sp::test::e2e::madeSince(t, mark);
                   }).size();
        };
        const bool refused = await([&] { return refusals() >= r.raise.size(); }, 15000);
        EXPECT_TRUE(refused) << refusals() << " refusals; jobs:\n" << jobs();
        EXPECT_TRUE(since(before).empty()) << "recorded while the job in the way still runs";
        EXPECT_EQ(Job_EndNotice(held.id, JOB_END_OK), JOB_END_OK);

        std::vector<Registered> got;
        const auto all = [&] {
            got = since(before);
            for (const std::string& ras : r.ras)
                if (std::none_of(got.begin(), got.end(), [&](const Registered& g) { return g.ras == ras; }))
                    return false;
            return true;
        };
        const bool registeredAll = await(all, 60000);
        EXPECT_TRUE(jobsDone(60000)) << jobs();
        got = since(before);
        std::vector<std::string> codes;
        for (const Registered& g : got)
            codes.push_back(g.ras + "@" + std::to_string(g.inst) + " " + g.folder);
        EXPECT_TRUE(registeredAll) << "registered: " << joined(codes);
        EXPECT_EQ(got.size(), r.ras.size()) << "each error once: " << joined(codes);
        std::vector<std::string> lines;
        EXPECT_TRUE(await([&] {
            lines = selLines(r.inst);
            return lines.size() >= sels + r.ras.size();
        })) << "SEL of instance " << r.inst << ":\n"
            << joined(lines, "\n");
        EXPECT_EQ(lines.size(), sels + r.ras.size()) << joined(lines, "\n");
        for (const std::string& ctl : r.controllers)
            EXPECT_TRUE(await([&] { return (reg(ctl, "0x40180") & 0x200) != 0; }, 15000))
                << ctl << " 0x40180 = 0x" << std::hex << reg(ctl, "0x40180");
        std::printf("%s: registered %s once the job in the way ended\n", r.what, joined(codes).c_str());
    }
}

// One unit's error again and again: node controller 5's correctable error
// raised 1000 times in a row, each time once the analysis reset the one
// before. It is registered under its own code until its quiet threshold
// (three within the hour), the third time under its quiet code, and its bit
// is then switched off in the controller: the later occurrences latch
// without an interrupt, so no folder, SEL record or job comes of them.
TEST_F(UnitErrorsTable, AnErrorRepeatedAThousandTimesIsCountedAndMadeQuiet)
{
    const CatalogueEntry* ce = catalogue_->find("BFW_HL_NODE_CE");
    const CatalogueEntry* quiet = catalogue_->find("BFW_HL_NODE_CEQ");
    ASSERT_NE(ce, nullptr);
    ASSERT_NE(quiet, nullptr);
    ASSERT_EQ(reg("node5", "0x100144") & 0x08000000u, 0x08000000u) << "the start-up enabled the bit";
    const std::set<std::string> before = folderSet();
    const size_t sels = selLines(6).size();
    std::string text;
    ASSERT_TRUE(command({"sbc", "node5", "eras", "31", "0x08000000", "1000", "10"}, text)) << text;

    // Made quiet: the bit's enable off, and an occurrence after it latched
    // and left alone.
    ASSERT_TRUE(await([&] {
        return (reg("node5", "0x100144") & 0x08000000u) == 0 && (reg("node5", "0x100140") & 0x08000000u) != 0;
    })) << std::hex << reg("node5", "0x100144") << " " << reg("node5", "0x100140");
    // The analysis of the quiet occurrence ends with its folder and the
    // reopened enables.
    std::vector<Registered> got;
    ASSERT_TRUE(await([&] {
        got = since(before);
        return got.size() >= 3 && (reg("node5", "0x40180") & 0x200) != 0;
    }));
    std::map<std::string, size_t> byCode;
    for (const Registered& g : got)
        ++byCode[g.ras];
    EXPECT_EQ(byCode["BFW_HL_NODE_CE"], 2u);
    EXPECT_EQ(byCode["BFW_HL_NODE_CEQ"], 1u);
    EXPECT_EQ(got.size(), 3u);
    const size_t selAdded = selLines(6).size() - sels;
    EXPECT_EQ(selAdded, 3u);
    EXPECT_TRUE(jobsDone(60000)) << "no job left behind: " << jobs();
    std::printf("repeated error: 1000 raises requested; registered %zu x BFW_HL_NODE_CE, %zu x BFW_HL_NODE_CEQ; "
                "%zu error folders, %zu SEL records; bit 27 of ERASM 0x%08x; job table %s\n",
                byCode["BFW_HL_NODE_CE"], byCode["BFW_HL_NODE_CEQ"], got.size(), selAdded,
                reg("node5", "0x100144"), jobs().empty() ? "empty" : "not empty");
}


// A unit whose error puts nodes out (their node status at state 7 to 9, an
// emergency outage of the analysis): a node controller's and a CMU
// controller's uncorrectable error, each after the same controller's
// correctable one, which leaves its nodes as they are. The analysis that
// registered the error still resets what it read (the CMU controller's
// enables reopened, those of a node it put out left closed); a later error
// of a node that is out is not analysed (nothing is registered, its
// enables stay closed).
// Such nodes cannot be powered on again (the node power-on asks for state 1
// or 4); they come back when their CMU is replaced: removed and inserted,
// their status is back to normal, their enables open, the error that put
// them out is not heard a second time, and a new error of theirs is
// registered again.
struct OutageRow {
    const char* unit;
    const char* ctl;   // the controller that errs
    // A correctable error of it and an uncorrectable one: ERAS group, bits,
    // the code registered.
    const char *minorGroup, *minorBits, *minorRas;
    const char *majorGroup, *majorBits, *majorRas;
    int inst;                  // the instance of their folders
    std::vector<int> nodes;    // the nodes the uncorrectable one puts out
    uint16_t outState;         // their node status then
    int cmu;                   // the CMU replaced to bring them back
};

const OutageRow kOutageRows[] = {
    {"node controller 5", "node5", "30", "0x80000000", "BFW_HL_NODE_HIS", "31", "0x80000000", "BFW_HL_NODE_E", 6,
     {5}, 0x0080, 2},
    {"CMU controller 1", "cmuc1", "30", "0x40000000", "BFW_HL_CMUC_CE", "31", "0x40000000", "BFW_HL_CMUC_E", 3,
     {2, 3}, 0x0200, 1},
};

class UnitOutage : public UnitErrorsTable {
protected:
    // Whether the node status (sensor 10) of a node is exactly `bits`, as
    // the product reads it.
    bool nodeStatusIs(int node, uint16_t bits)
    {
        const std::string inst = std::to_string(node + 1);
        return ctl({"call", "checkDiscreteSensorStatus", inst, "10", std::to_string(bits)}) == "rc=1\n" &&
               ctl({"call", "checkDiscreteSensorStatus", inst, "10", std::to_string(0x7FFFu & ~bits)}) == "rc=0\n";
    }
    bool enabled(const std::string& c) { return (reg(c, "0x40180") & 0x200) != 0; }
    static std::string nodeCtl(int node) { return "node" + std::to_string(node); }
    // The ERAS word of a controller's group 31 (0x100140) or 30 (0x100150).
    uint32_t eras(const std::string& c, const std::string& group)
    {
        return reg(c, group == "31" ? "0x100140" : "0x100150");
    }
    static uint32_t lastAnalysis(int node)
    {
        uint32_t id = 0;
        int end = 0;
        return Job_LastEnded(JOB_UNIT_NODE(node), JOB_CODE_HLOG, &id, &end) == 0 ? id : 0;
    }
    size_t count(const std::string& ras, int inst) const
    {
        const std::vector<Registered> all = registered();
        return static_cast<size_t>(std::count_if(all.begin(), all.end(), [&](const Registered& g) {
            return g.ras == ras && g.inst == inst;
        }));
    }
    // Raises an error of a controller and waits (bounded) until it is
    // registered: false, with what was registered instead, when not.
    bool raiseRegistered(const std::vector<std::string>& raise, const std::string& ras, int inst)
    {
        const std::set<std::string> before = folderSet();
        std::string text;
        if (!command(raise, text)) {
            ADD_FAILURE() << text;
            return false;
        }
        std::vector<Registered> got;
        const bool done = await([&] {
            got = since(before);
            return std::any_of(got.begin(), got.end(),
                               [&](const Registered& g) { return g.ras == ras && g.inst == inst; });
        });
        std::vector<std::string> codes;
        for (const Registered& g : got)
            codes.push_back(g.ras + "@" + std::to_string(g.inst));
        EXPECT_TRUE(done) << joined(raise, " ") << ": " << ras << "@" << inst << " registered, not " << joined(codes);
        return done;
    }
    // The controller's analysis over: what it read reset, its enables open,
    // no job left.
    bool settled(const std::string& c, const std::string& group)
    {
        return await([&] { return eras(c, group) == 0 && enabled(c) && jobs().empty(); });
    }
};

TEST_F(UnitOutage, NodesOutAfterAnUncorrectableErrorComeBackWithTheirCmu)
{
    for (const OutageRow& r : kOutageRows) {
        SCOPED_TRACE(r.unit);
        const auto nodesAt = [&](uint16_t bits) {
            return await(
                [&] {
                    return std::all_of(r.nodes.begin(), r.nodes.end(), [&](int n) { return nodeStatusIs(n, bits); });
                },
                15000);
        };
        // The correctable error: registered, its nodes left in service.
        ASSERT_TRUE(raiseRegistered({"sbc", r.ctl, "eras", r.minorGroup, r.minorBits}, r.minorRas, r.inst));
        ASSERT_TRUE(settled(r.ctl, r.minorGroup)) << r.ctl << " 0x40180 0x" << std::hex << reg(r.ctl, "0x40180");
        EXPECT_TRUE(nodesAt(0x0002)) << "nodes still normal after " << r.minorRas;

        // The uncorrectable one: its nodes out. The analysis that registered
        // it still reset what it read; it reopened the controller's enables
        // unless the controller is a node it put out.
        ASSERT_TRUE(raiseRegistered({"sbc", r.ctl, "eras", r.majorGroup, r.majorBits}, r.majorRas, r.inst));
        EXPECT_TRUE(nodesAt(r.outState)) << "node status at 0x" << std::hex << r.outState;
        const bool ctlOut = std::string(r.ctl).compare(0, 4, "node") == 0;
        EXPECT_TRUE(await([&] { return eras(r.ctl, r.majorGroup) == 0 && enabled(r.ctl) != ctlOut && jobs().empty(); }))
            << r.ctl << " ERAS 0x" << std::hex << eras(r.ctl, r.majorGroup) << ", 0x40180 0x"
            << reg(r.ctl, "0x40180") << "\n"
            << jobs();

        // A node that is out: its next error (a correctable one) is not
        // analysed: its analysis ends at once where the node's enables
        // were open, and leaves them closed.
        const int node = r.nodes.front();
        const std::string nc = nodeCtl(node);
        const std::set<std::string> before = folderSet();
        const uint32_t analysed = lastAnalysis(node);
        const bool heard = enabled(nc);
        std::string text;
        ASSERT_TRUE(command({"sbc", nc, "eras", "31", "0x08000000"}, text)) << text;
        if (heard) {
            EXPECT_TRUE(await([&] { return lastAnalysis(node) != analysed && jobs().empty(); })) << jobs();
        }
        const std::vector<Registered> whileOut = since(before);
        EXPECT_TRUE(whileOut.empty()) << whileOut.front().ras;
        EXPECT_FALSE(enabled(nc)) << nc << " left closed while out";

        // Its CMU replaced: the nodes back in service and heard again; the
        // error that put them out is not heard a second time.
        const std::string cmu = std::to_string(r.cmu);
        ASSERT_TRUE(command({"envintr", "cmu", cmu, "pull"}, text)) << text;
        EXPECT_TRUE(nodesAt(0x0001)) << "nodes absent once their CMU is out";
        ASSERT_TRUE(command({"envintr", "cmu", cmu, "insert"}, text)) << text;
        EXPECT_TRUE(nodesAt(0x0002)) << "nodes normal once their CMU is back";
        for (int n : r.nodes)
            EXPECT_TRUE(settled(nodeCtl(n), "31")) << nodeCtl(n) << " ERAS 0x" << std::hex << eras(nodeCtl(n), "31")
                                                  << ", 0x40180 0x" << reg(nodeCtl(n), "0x40180") << "\n"
                                                  << jobs();
        EXPECT_EQ(count(r.majorRas, r.inst), 1u) << r.majorRas << " registered again after the replacement";
        EXPECT_TRUE(nodesAt(0x0002)) << "nodes still normal";
        EXPECT_TRUE(raiseRegistered({"sbc", nc, "eras", "30", "0x80000000"}, "BFW_HL_NODE_HIS", node + 1));
        EXPECT_TRUE(settled(nc, "30"));
        std::printf("%s: %s and %s registered, nodes out at state %d and back after CMU %d was replaced; "
                    "%s heard again\n",
                    r.unit, r.minorRas, r.majorRas, __builtin_ctz(r.outState), r.cmu, nc.c_str());
        std::fflush(stdout);
    }
}

// A failed regulator: the CMU controller closes the failure's bit of its
// emergency mask when it fires, and nothing reopens it while the service
// processor runs (the start-up opens these masks; the CMU handler neither
// clears the state nor reopens the bit), so the same regulator failing
// again raises no interrupt and gives no second record; another regulator
// of the CMU is still heard.
TEST_F(UnitOutage, AFailedRegulatorIsRecordedOnceAndTheCmusOthersStillAre)
{
    ASSERT_TRUE(raiseRegistered({"envintr", "rail", "2", "21"}, "BOB_POL0140-1", 6));
    EXPECT_EQ(reg("cmuc2", "0x400c4") & (1u << 21), 0u) << "the failure's emergency mask bit closed";
    EXPECT_TRUE(jobsDone());
    std::string text;
    ASSERT_TRUE(command({"envintr", "rail", "2", "21"}, text)) << text;
    const std::string shownNow = shown({"envintr", "show"});
    EXPECT_NE(shownNow.find("CMUC#2  factor 0x00000000"), std::string::npos) << "no interrupt raised:\n" << shownNow;
    ASSERT_TRUE(raiseRegistered({"envintr", "rail", "2", "17"}, "BOB_POL0140-1", 5));
    EXPECT_EQ(count("BOB_POL0140-1", 6), 1u) << "the failed regulator recorded once";
}


// The whole chassis: the start-up brings up every CMU the chassis
// controller's presence word holds (bits 0-7, eight on the shipped
// chassis) with their sixteen nodes and routers, and watches them all:
// every CMU controller's and node controller's interrupt enables are open
// after the AC-on start, so an error of a unit of CMUs 4 to 7 is heard at
// once (rows below). Then the escalations that act on the hardware: an
// error whose record asks for the check LEDs leaves them lit, and a CMU's
// thermal trip powers that CMU off with its nodes and routers through the
// product's power-off jobs.
const Row kUpperCmuRows[] = {
    {"node controller (node 12, CMU 6)", {"sbc", "node12", "eras", "31", "0x08000000"}, "BFW_HL_NODE_CE", 13, "node12",
     "0x100144", 0x08000000},
    {"temperature (node 9, CMU 4)", {"envintr", "thermal", "9"}, "BOB_POW0143", 10, "node9", "0x40180", 0x8000},
};
// Its record asks for its CMU's and the chassis' check LEDs (request 32:
// blinking); it puts the CMU's nodes out.
const Row kLedRow = {"CMU controller (CMU 6)", {"sbc", "cmuc6", "eras", "31", "0x40000000"}, "BFW_HL_CMUC_E", 13,
                     "cmuc6", "0x100144", 0x40000000};
// A CMU's thermal trip (the CMU controller's emergency bit 14): the CMU is
// powered off with everything on it.
const Row kCmuTripRow = {"CMU thermal trip (CMU 1, on)", {"envintr", "rail", "1", "14"}, "BOB_POW0139", 4, "", "", 0};

class WholeChassis : public UnitErrorsTable {
protected:
    bool sensorAt(int inst, int sensor, unsigned bits)
    {
        return ctl({"call", "checkDiscreteSensorStatus", std::to_string(inst), std::to_string(sensor),
                    std::to_string(bits)}) == "rc=1\n";
    }
    // Whether a rail of the simulated chassis is switched on.
    static bool railOn(const std::string& name)
    {
        const int on = power_e2e::railState(name);
        EXPECT_GE(on, 0) << "no rail " << name;
        return on == 1;
    }
    // The line of `vchassis led` that starts with `unit`.
    static std::string ledLine(const std::string& unit)
    {
        std::istringstream lines(shown({"led"}));
        for (std::string line; std::getline(lines, line);)
            if (line.rfind(unit, 0) == 0)
                return line;
        return "no LED line " + unit;
    }
    // CMU c's units the thermal trip must leave off: the CMU (sensor 1 of
    // its first node's instance), its nodes (sensor 0) and routers (sensor
    // 2), and the rails of the CMU controller and its routers. `on` checks
    // the opposite (all on before the trip); the mismatches, "" when none.
    std::string cmuPower(int c, bool on)
    {
        std::vector<std::string> wrong;
        const unsigned state = on ? 2 : 1;
        if (!sensorAt(2 * c + 1, 1, state))
            wrong.push_back("CMU sensor");
        for (int n = 2 * c; n <= 2 * c + 1; ++n) {
            if (!on && !sensorAt(n + 1, 0, 1))
                wrong.push_back("node " + std::to_string(n) + " sensor");
            if (!sensorAt(n + 1, 2, state))
                wrong.push_back("router " + std::to_string(n) + " sensor");
            for (const char* rail : {".psw", n % 2 ? ".pol10" : ".pol0"})
                if (railOn("router" + std::to_string(n) + rail) != on)
                    wrong.push_back("router" + std::to_string(n) + rail);
        }
        if (railOn("cmu" + std::to_string(c) + ".pol21") != on)
            wrong.push_back("cmu" + std::to_string(c) + ".pol21");
        return joined(wrong);
    }
    // The job handlers' trace records.
    sp::test::e2e::TraceRecords jobRecords_{127, 144};
};

TEST_F(WholeChassis, EveryCmuIsWatchedAndEscalationsAct)
{
    // Every CMU controller and node controller of the chassis with its
    // alarm-status and environment enables open after the AC-on start.
    std::vector<std::string> closed;
    for (int c = 0; c < 8; ++c) {
        const uint32_t v = reg("cmuc" + std::to_string(c), "0x40180");
        if ((v & 0xc200) != 0xc200)
            closed.push_back("cmuc" + std::to_string(c) + " 0x40180=" + std::to_string(v));
    }
    for (int n = 0; n < 16; ++n) {
        const uint32_t v = reg("node" + std::to_string(n), "0x40180");
        if ((v & 0x8200) != 0x8200)
            closed.push_back("node" + std::to_string(n) + " 0x40180=" + std::to_string(v));
    }
    EXPECT_EQ(joined(closed), "") << "controllers left closed by the start-up";

    std::vector<TableLine> table;
    std::vector<std::string> unheard;
    runRows(std::begin(kUpperCmuRows), std::end(kUpperCmuRows), table, unheard);
    if (HasFatalFailure())
        return;

    // The LEDs the CMU controller's record asks for: CMU 6's check LED and
    // the chassis' blinking, as the product reads them and as the chassis
    // shows them.
    runRows(&kLedRow, &kLedRow + 1, table, unheard);
    if (HasFatalFailure())
        return;
    const std::string cmuLed = ledLine("CMU#6 ");
    EXPECT_NE(cmuLed.find("LED 1 blinking"), std::string::npos) << cmuLed;
    EXPECT_EQ(chassisLed(), "3") << "the chassis check LED blinking";
    const std::string bobLed = ledLine("chassis LED 1 ");
    EXPECT_NE(bobLed.find("blinking"), std::string::npos) << bobLed;
    table.back().escalation += "; vchassis: " + cmuLed + ", " + bobLed;

    // CMU 1 and its routers powered on and linked by the product's jobs;
    // its thermal trip powers them off again by the node-control job.
    ASSERT_TRUE(powerOn({2, 3}, {}));
    ASSERT_EQ(cmuPower(1, true), "") << "CMU 1 powered on by its jobs";
    const std::string others = cmuPower(0, true);
    runRows(&kCmuTripRow, &kCmuTripRow + 1, table, unheard);
    if (HasFatalFailure())
        return;
    uint32_t id = 0;
    int end = -1;
    const bool ended = await([&] {
        return Job_LastEnded(JOB_UNIT_CMUC(1), 0xC3, &id, &end) == 0 && jobsDone(1000);
    });
    EXPECT_TRUE(ended) << "CMU 1's power-off job: " << jobs();
    EXPECT_EQ(end, 0) << "CMU 1's power-off job's end\n" << jobRecords_.text();
    std::string left;
    EXPECT_TRUE(await([&] { return (left = cmuPower(1, false)).empty(); }, 15000)) << "still on: " << left;
    EXPECT_EQ(cmuPower(0, true), others) << "CMU 0 stays as it was";
    table.back().escalation += "; CMU 1 powered off (power-off job " + (ended ? "ended " + std::to_string(end) : "NOT run") +
                               "), its nodes, routers and rails " + (left.empty() ? "off" : "STILL ON: " + left);
    print(table);
    EXPECT_EQ(joined(unheard), "");
}

// The chassis power-off an escalation asks of the IPMI stack (instance
// 17): a node power-off by RAS code registered on the chassis instance
// (the node over-temperature), which the stack's call takes as the
// chassis'. It runs the product's power jobs: every CMU's power-off steps,
// then the PSUs' chassis power-off once they have ended. Afterwards every
// CMU, its nodes, routers and rails are off and the chassis reads powered
// off.
TEST_F(WholeChassis, AnEscalationsChassisPowerOffPowersTheChassisOffThroughItsJobs)
{
    ASSERT_TRUE(powerOn({2, 3}, {}));
    ASSERT_EQ(cmuPower(1, true), "") << "CMU 1 powered on by its jobs";
    ASSERT_TRUE(sensorAt(17, 0, 2)) << "the chassis reads powered on";
    uint32_t before = 0, id = 0;
    int end = -1;
    Job_LastEnded(1ull << 40, 0xC1, &before, &end);
    EXPECT_EQ(ctl({"ras", "BOB_POW0143", "17"}), "rc=0\n");
    const bool ended = await([&] {
        return Job_LastEnded(1ull << 40, 0xC1, &id, &end) == 0 && id != before && jobsDone(1000);
    });
    EXPECT_TRUE(ended) << "the chassis power-off job: " << jobs();
    EXPECT_EQ(end, 0) << "the chassis power-off job's end\n" << jobRecords_.text();
    for (int c = 0; c < 8; ++c) {
        std::string left;
        EXPECT_TRUE(await([&] { return (left = cmuPower(c, false)).empty(); }, 15000))
            << "CMU " << c << " still on: " << left;
    }
    EXPECT_TRUE(sensorAt(17, 0, 1)) << "the chassis reads powered off\n" << jobRecords_.text();
}

} // namespace
