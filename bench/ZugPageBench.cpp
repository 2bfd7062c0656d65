// Pages of the web interface's template engine per second: a template of
// 200 lines with 50 tags (page slots, request parameters, definition
// values) and a loop of 100 rounds, written to a discarded output.

#include <benchmark/benchmark.h>
#include "testsupport/TestRoot.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "remote/gateway/ZugGateway.h"
#include "remote/gateway/ZugWebGui.h"
#include "remote/service/ZuService.h"

namespace fs = std::filesystem;

namespace {

std::string g_root;
char g_slot[64] = "slot value";

void ensureRoot()
{
    if (!g_root.empty())
        return;
    char tmpl[] = "/tmp/sp-zug-page-bench-XXXXXX";
    g_root = mkdtemp(tmpl);
    setenv("SP_ROOT", g_root.c_str(), 1);
    fs::copy(std::string(SP_SOURCE_DIR) + "/data/opt", g_root + "/opt", fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    fs::create_directories(g_root + "/var/tmp");
    fs::create_directories(g_root + "/var/opt/zumra/log");
    // No machine identifier: the category needs no service state request.
    std::ofstream(g_root + "/opt/QZKPrlib/etc/ZUG_MachineID.def") << "[DevEnv]\nMachineID=\n";
    std::ofstream(g_root + "/opt/B.def") << "[Loop]\nRounds=100\n[Text_NoEndSmtp]\nName=from the file\n";
    // 200 lines: 150 outside the loop, a loop line, a body of 47 lines, its end.
    std::ofstream t(g_root + "/opt/zumra/zumra_def/deffile/template/B.tpl");
    int tags = 0;
    for (int i = 0; i < 150; ++i) {
        t << "<p class=\"line\">line " << i;
        if (i % 3 == 0 && tags < 48) {
            t << (tags % 3 == 0 ? " %CGI:1%" : tags % 3 == 1 ? " %PRM:name%" : " %FILE:/opt/B.def:Text_:Name%");
            ++tags;
        }
        t << "</p>\n";
    }
    t << "%LOOP:/opt/B.def:Loop:Rounds%\n<li>%LOOPCNT%: %CGI:1%</li>\n";
    for (int i = 0; i < 46; ++i)
        t << "<li>body " << i << (i == 0 ? " %PRM:name%" : "") << "</li>\n";
    t << "%LOOPEND%\n";
    G_schdef.loaded = 0;
}

void BM_TplMainPage(benchmark::State& state)
{
    ensureRoot();
    snprintf(cgi_prm_buf, sizeof cgi_prm_buf, "name=A+value&LoginKey=5");
    cgi_prm = cgi_prm_buf;
    CGI_Buf[1] = g_slot;
    fflush(stdout);
    const int saved = dup(1);
    const int null = ::open("/dev/null", O_WRONLY);
    dup2(null, 1);
    ::close(null);
    for (auto _ : state) {
        if (TplMain("/opt/zumra/zumra_def/deffile/template/B.tpl") != 0) {
            state.SkipWithError("the page failed");
            break;
        }
    }
    fflush(stdout);
    dup2(saved, 1);
    ::close(saved);
    CGI_Buf[1] = nullptr;
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TplMainPage)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
