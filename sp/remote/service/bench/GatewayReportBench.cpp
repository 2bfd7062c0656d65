// Power-on reports (DataID 32) the way the agent sends them: through the
// gateway API and the request queue to the API daemon stand-in, whose
// child runs the service library and mails an S/MIME transfer file to a
// loopback SMTP sink; and the stages of one report in this process: the
// serial number from the machine store, the transfer file, the S/MIME
// envelope and the mail.

#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>


#include <filesystem>
#include <memory>
#include <string>

#include "CentreTestSupport.h"
#include "GatewayTestSupport.h"
#include "remote/service/ZuCenterMail.h"
#include "remote/service/ZuComm.h"
#include "remote/service/ZuTransfer.h"
#include "remote/service/bench/SmtpSink.h"

namespace fs = std::filesystem;
using namespace sp::remote::zug::test;

namespace {

const char* kSettings = "/opt/QZKPrlib/etc/zidurar.dft";

// The installed agent on a root of its own, mailing to the sink, with the
// status peer and the API daemon stand-in running.
struct Agent {
    sp::test::TempRoot root;
    sp::remote::zu::bench::Sink sink;
    std::unique_ptr<Daemon> status, daemon;
    char mnt[16] = "SPMNT0001";
    zu_env_site2 site {nullptr, mnt, 16, 19, nullptr};
    Agent()
    {
        installGatewayData(root);
        setDeviceState(root, 32);
        fs::create_directories(root.path("/var/opt/QZKPrlib/log"));
        // zusmscmd of this build with a centre certificate.
        sp::remote::zu::centretest::installCentre(root);
        SetDefFileData(kSettings, "Common", "MailPort", std::to_string(sink.port()).c_str());
        SetDefFileData(kSettings, "Common", "MailRetry", "0");
        if (ZU_WriteChecksum(kSettings, 256, 0) != 0)
            abort();
        status = std::make_unique<Daemon>(peerProgram("ZUG_DevStatus"), "ZUG_DevStatus");
        daemon = std::make_unique<Daemon>(daemonProgram(), "ZUG_APIDaemon");
        if (!waitDaemonReady())
            abort();
    }
};

Agent& agent()
{
    static Agent a;
    return a;
}

void BM_PowerOnReportThroughTheGateway(benchmark::State& state)
{
    agent();
    for (auto _ : state) {
        CommEvent ev(32, "");
        ev.rec[3] = nullptr;
        if (ZUG_APICommunicate(kDevId, 0x40020, ev.rec) != 0) {
            state.SkipWithError(ev.err);
            break;
        }
    }
    state.counters["reports/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                     benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PowerOnReportThroughTheGateway)->Unit(benchmark::kMillisecond)->UseRealTime();

// The stages in this process, with the library set up from the same files.
struct Library {
    Library()
    {
        Agent& a = agent();
        if (ZU_API_Status == 0 && ZU_SetEnv3(&a.site, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) != 0)
            abort();
    }
};

void BM_ReportSerialFromTheMachineStore(benchmark::State& state)
{
    static Library lib;
    uint32_t serial = 0;
    for (auto _ : state)
        if (ZU_AccessMachineInfo(262, kDevId, &serial, -1) != 0)
            abort();
}
BENCHMARK(BM_ReportSerialFromTheMachineStore)->Unit(benchmark::kMicrosecond);

std::string eventFile()
{
    char text[ZU_EVENT_TEXT];
    ZU_MakeEventText(32, 0, nullptr, nullptr, kDevId, 1, text);
    uint8_t* message = nullptr;
    uint32_t length = 0;
    char path[260] = {};
    if (ZU_MakeMessageSection(kDevId, "bench", text, nullptr, 0, &message, &length, nullptr) != 0 ||
        ZU_MakeFileSection(19, message, length, nullptr, 0, -1, nullptr, path) != 0)
        abort();
    free(message);
    return path;
}

void BM_ReportTransferFile(benchmark::State& state)
{
    static Library lib;
    for (auto _ : state)
        ::unlink(agent().root.path(eventFile()).c_str());
}
BENCHMARK(BM_ReportTransferFile)->Unit(benchmark::kMicrosecond);

void BM_ReportSmimeEnvelope(benchmark::State& state)
{
    static Library lib;
    const std::string in = eventFile();
    const std::string out = in + ".p7m";
    for (auto _ : state)
        if (ZU_MakeSmimeMailCmd(in.c_str(), out.c_str()) != 0)
            abort();
    ::unlink(agent().root.path(in).c_str());
    ::unlink(agent().root.path(out).c_str());
}
BENCHMARK(BM_ReportSmimeEnvelope)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReportMail(benchmark::State& state)
{
    static Library lib;
    zu_env_email2 mail = ZU_EmailInfo;
    for (auto _ : state) {
        state.PauseTiming();
        std::string file = eventFile();
        std::vector<char> path(file.begin(), file.end());
        path.push_back('\0');
        char* files[1] = {path.data()};
        zu_comm_log log {};
        log.kind = 0x10101;
        log.name = "ZUS0302I";
        state.ResumeTiming();
        if (ZU_SendEmail(1, &mail, kDevId, "ZUS0302I", 1, files, &log, nullptr, &ZU_ExtendEnvInfo) != 0)
            abort();
    }
}
BENCHMARK(BM_ReportMail)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
BENCHMARK_MAIN();
