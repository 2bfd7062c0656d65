// Resending kept events: the API daemon as a real process answers request
// 48 by sending every entry of its store (oldest first) to a loopback SMTP
// sink as S/MIME mail, removing each entry and its line in the sync file,
// then the agent error notice and the repacked archive. The store holds 10,
// 100 or 1000 entries: copies of one entry the daemon kept itself while the
// centre could not be reached. Reported: time per request 48 and entries
// per second.

#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <string.h>
#include <time.h>


#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "CentreTestSupport.h"
#include "GatewayTestSupport.h"
#include "remote/service/ZuService.h"
#include "remote/service/bench/SmtpSink.h"

namespace fs = std::filesystem;
using namespace sp::remote::zug::test;

namespace {

const char* kSettings = "/opt/QZKPrlib/etc/zidurar.dft";
const char* kSaveDir = "/var/opt/zumra/save/";
const char* kSyncLog = "/var/opt/zumra/sync/errlog.txt";

void fail(const char* what)
{
    fprintf(stderr, "resend bench: %s\n", what);
    abort();
}

// The installed agent with the settings that keep undelivered events (a
// point-to-point connection, the error-log sync and the store on, the
// archive handed to the test plug-in), the check daemon, the status daemon
// and the API daemon running, and one kept entry as the model.
struct Resender {
    sp::test::TempRoot root;
    sp::remote::zu::bench::Sink sink;
    std::unique_ptr<Daemon> status, checkInfra, daemon;
    std::string model;   // system path of the kept entry's copy

    Resender()
    {
        installGatewayData(root);
        installTestPlugins(root);
        setDeviceState(root, 32);
        fs::create_directories(root.path("/var/opt/QZKPrlib/log"));
        fs::create_directories(root.path("/var/opt/zumra/sync"));
        // zusmscmd of this build with a centre certificate.
        sp::remote::zu::centretest::installCentre(root);
        // Keys the installed file lacks go into [Common] itself.
        std::string text = root.readFile(kSettings);
        text.insert(text.find("[Common]\n") + 9, std::string("MailRetry=0\nErrLogFile=") + kSyncLog +
                                                     "\nErrLogMode=1\nPPWSaveDir=" + kSaveDir +
                                                     "\nPPWSaveDirMax=1048576\n");
        root.writeFile(kSettings, text);
        mailPort(1);   // nothing listens: the first event is kept
        SetDefFileData("/opt/QZKPrlib/etc/ZUG_Cnt.def", "DevEnv", "CntStatus", "PTOP");
        const std::string plg = std::string(kDefDir) + "APILib_HardAP.plg";
        SetDefFileData(plg.c_str(), "ZUMRAOrder", "LibFile", (std::string(kPluginDir) + "libzug_testplugin.so").c_str());
        SetDefFileData(plg.c_str(), "ZUMRAOrder", "API", "tp_Order");
        SetDefFileData(plg.c_str(), "ZUMRAOrder", "ExecFlag", "1");
        // A thousand mails before the answer: the requester waits long and
        // the child is not killed on time-out.
        SetDefFileData(kSchDef, "AckQue", "RetryCnt", "1800000");
        SetDefFileData(kSchDef, "ChldProc", "TimeOut", "3600");
        status = std::make_unique<Daemon>(peerProgram("ZUG_DevStatus"), "ZUG_DevStatus");
        checkInfra = std::make_unique<Daemon>(peerProgram("ZUG_CheckInfra"), "ZUG_CheckInfra");
        daemon = std::make_unique<Daemon>(daemonProgram(), "ZUG_APIDaemon");
        if (!waitDaemonReady())
            fail("the API daemon did not start");
        CommEvent ev(0x201, "fan stopped");
        ev.ext.para[5] = const_cast<char*>("2026/12/01 10:00:00");
        if (ZUG_APICommunicate(kDevId, 0x40201, ev.rec) != -74)
            fail("the first event was not refused by the centre");
        // The entry is kept after the answer; the child is done once the
        // archive is handed over.
        const std::string store = root.path(std::string(kSaveDir) + "ppwarranty");
        const std::string handed = root.path("/var/opt/zumra/peers/handed.tar.gz");
        for (int i = 0; i < 3000 && (model.empty() || !fs::exists(handed)); ++i) {
            if (fs::exists(store))
                for (const auto& e : fs::directory_iterator(store))
                    if (fs::exists(e.path() / "RetryParam"))
                        model = e.path().string();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (model.empty() || !fs::exists(handed))
            fail("no entry was kept");
        fs::rename(model, root.path("/var/tmp/model"));
        model = root.path("/var/tmp/model");
        fs::remove(root.path(kSyncLog));
        mailPort(sink.port());
    }
    void mailPort(int port)
    {
        SetDefFileData(kSettings, "Common", "MailPort", std::to_string(port).c_str());
        if (ZU_WriteChecksum(kSettings, 256, 0) != 0)
            fail("settings checksum");
    }
    // The store with `n` entries (oldest first by their time stamps) and a
    // line each in the sync file.
    void fill(int n)
    {
        const std::string store = root.path(std::string(kSaveDir) + "ppwarranty/");
        fs::remove_all(store);
        fs::create_directories(store);
        std::ofstream sync(root.path(kSyncLog));
        const long base = 1764583200;   // 2025/12/01
        for (int i = 0; i < n; ++i) {
            char head[16];
            snprintf(head, sizeof head, "ZUS9001E-%04d", i % 10000);
            fs::copy(model, store + head + "_1." + std::to_string(base + i), fs::copy_options::recursive);
            sync << "2025.12.01 10:00:00,\"" << head << " UNITID=" << kDevId << ",fan stopped\"\n";
        }
    }
};

Resender& resender()
{
    static Resender r;
    return r;
}

void BM_ResendStoredEntries(benchmark::State& state)
{
    Resender& r = resender();
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        r.fill(n);
        state.ResumeTiming();
        if (ZUG_APICommunicate(kDevId, 48, nullptr) != 0) {
            state.SkipWithError("request 48 failed");
            break;
        }
        state.PauseTiming();
        const std::string store = r.root.path(std::string(kSaveDir) + "ppwarranty");
        if (fs::exists(store) && !fs::is_empty(store))
            state.SkipWithError("entries left in the store");
        state.ResumeTiming();
    }
    state.counters["entries/s"] =
        benchmark::Counter(static_cast<double>(n) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ResendStoredEntries)->Arg(10)->Arg(100)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
