// A 10 MiB file report on its way to the centre, stage by stage: the codec
// over the file (compress), the whole transfer file (compress, sections,
// checksum: write), the S/MIME envelope by zusmscmd, and the centre mail to
// a loopback SMTP sink in this process.

#include <benchmark/benchmark.h>
#include "testsupport/TestRoot.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "remote/service/ZuCenterMail.h"
#include "remote/service/ZuService.h"
#include "remote/service/ZuTransfer.h"
#include "remote/service/fuzz/FuzzRoot.h"
#include "remote/service/bench/SmtpSink.h"

using sp::remote::zu::bench::Sink;

namespace {

constexpr size_t kReport = 10u << 20;
const char* kInput = "/var/tmp/report.log";

// Log text: the kind of file most reports carry.
std::string logText()
{
    std::string s;
    s.reserve(kReport + 200);
    unsigned n = 0;
    while (s.size() < kReport) {
        char line[160];
        snprintf(line, sizeof line, "2026.12.14 10:%02u:%02u,HCE,INFO,sensor %u read %u mV, status 0x%04x\n", n / 60 % 60,
                 n % 60, n % 48, 11800 + n % 400, n * 7 % 0x10000);
        s += line;
        ++n;
    }
    s.resize(kReport);
    return s;
}

struct Setup {
    std::string root;
    char mnt[8] = "MNT01";
    zu_env_site2 site {nullptr, mnt, 16, 19, nullptr};
    Setup()
    {
        namespace fs = std::filesystem;
        root = sp::remote::zu::fuzz::fuzzRoot();
        ::chmod((root + "/var/tmp").c_str(), 01777);
        std::ofstream(root + "/opt/QZKPrlib/etc/zidurar.dft") << "[Common]\nSMTPoverSSLMode=0\n";
        ZU_WriteChecksum("/opt/QZKPrlib/etc/zidurar.dft", 256, 0);
        std::ofstream(root + kInput, std::ios::binary) << logText();
        // zusmscmd of this build and a centre certificate made here.
        fs::create_directories(root + "/opt/QZKPrlib/bin");
        fs::create_symlink(ZUSMSCMD, root + "/opt/QZKPrlib/bin/zusmscmd");
        EVP_PKEY* key = EVP_RSA_gen(2048);
        X509* x = X509_new();
        X509_set_version(x, 2);
        X509_gmtime_adj(X509_getm_notBefore(x), 0);
        X509_gmtime_adj(X509_getm_notAfter(x), 3600);
        X509_set_pubkey(x, key);
        X509_NAME_add_entry_by_txt(X509_get_subject_name(x), "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("Bench Centre"), -1, -1, 0);
        X509_set_issuer_name(x, X509_get_subject_name(x));
        X509_sign(x, key, EVP_sha256());
        FILE* f = fopen((root + "/opt/QZKPrlib/etc/zusmscmd.def").c_str(), "w");
        PEM_write_X509(f, x);
        fclose(f);
        X509_free(x);
        EVP_PKEY_free(key);
        ZU_SendMailFormat = {0, 512, 0};
        memset(&ZU_SMTPCertInfo, 0, sizeof ZU_SMTPCertInfo);
        ZU_SMTPCertInfo.kind = 1;
        if (ZU_InitMachineInfo(&site, 5000, nullptr) != 0)
            abort();
    }
};

Setup& setup()
{
    static Setup s;
    return s;
}

std::string transferFile()
{
    const char* files[1] = {kInput};
    char out[260] = {};
    if (ZU_MakeTransferFile2(258, nullptr, 0, 1, files, "SPARMCHASSIS01FACT00000001CBSN0000000001", "bench",
                             "ZUS0019I bench", nullptr, 0, out, "2026/12/14 10:00:00+0000") != 0)
        abort();
    return out;
}

void BM_ReportCompress(benchmark::State& state)
{
    const std::string& root = setup().root;
    const std::string out = root + "/var/tmp/compressed.bin";
    for (auto _ : state) {
        const int src = ::open((root + kInput).c_str(), O_RDONLY | O_CLOEXEC);
        const int dst = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        uint32_t written = 0;
        if (ZU_CompressFile(dst, src, nullptr, 0, &written, nullptr) != 0)
            state.SkipWithError("ZU_CompressFile failed");
        ::close(src);
        ::close(dst);
        state.counters["ratio"] = static_cast<double>(written) / kReport;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kReport));
}
BENCHMARK(BM_ReportCompress)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReportTransferFile(benchmark::State& state)
{
    setup();
    for (auto _ : state) {
        const std::string path = transferFile();
        state.PauseTiming();
        ::unlink((setup().root + path).c_str());
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kReport));
}
BENCHMARK(BM_ReportTransferFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReportSmime(benchmark::State& state)
{
    setup();
    const std::string path = transferFile();
    for (auto _ : state) {
        if (ZU_MakeSmimeMailCmd(path.c_str(), "/var/tmp/report.p7m") != 0)
            state.SkipWithError("zusmscmd failed");
    }
    ::unlink((setup().root + path).c_str());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kReport));
}
BENCHMARK(BM_ReportSmime)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReportMail(benchmark::State& state)
{
    setup();
    Sink sink;
    char svr[] = "127.0.0.1", to[] = "centre@example.com", from[] = "agent@example.com";
    zu_env_email2 mail {svr, to, from, 600, 0, 30, 0, sink.port()};
    for (auto _ : state) {
        state.PauseTiming();
        std::string path = transferFile();
        state.ResumeTiming();
        char* files[1] = {path.data()};
        zu_comm_log log {};
        log.kind = 0x10001;
        log.name = "bench";
        char errText[256] = "";
        int32_t status[2] = {};
        zu_extinfo2 ext {6, {errText, nullptr, status, nullptr, nullptr, nullptr}};
        if (ZU_SendEmail(2, &mail, "SPARMCHASSIS01FACT00000001CBSN0000000001", "BENCH", 1, files, &log, &ext,
                         nullptr) != 0)
            state.SkipWithError("ZU_SendEmail failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kReport));
}
BENCHMARK(BM_ReportMail)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
