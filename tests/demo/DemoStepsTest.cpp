// The demo's steps on this build: scripts/demo --steps runs every step of
// scripts/demo.d inside scripts/spenv (a fresh root, its own namespaces, a
// running vchassisd), as the demo does after its build. Each step checks the
// outcomes it announces (scripts/demo.d/check.bash) and the runner writes
// which steps failed or could not run; here every step is one test, with
// its part of the demo's output when it failed.
//
// DEMO_SHARD=K/N (1 <= K <= N) runs only the K-th of N parts of the steps,
// in a root of its own, so that the parts run side by side: the steps go in
// their order into N runs of about equal length, and the steps of one number
// ("66-startup", "66-startup2-rnrlink", ...) stay in one run, in order, as
// the later ones build on the earlier ones' chassis.

#include "testsupport/TestRoot.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> words(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

// The steps as the runner takes them: scripts/demo.d/*.sh by name.
std::vector<std::string> allSteps()
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(fs::path(sp::test::sourceDir()) / "scripts" / "demo.d"))
        if (e.path().extension() == ".sh")
            names.push_back(e.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

// K and N of DEMO_SHARD; false when it is not set. A malformed value is a
// failure of the whole program (no step would run).
bool shardOf(unsigned& k, unsigned& n)
{
    const char* v = getenv("DEMO_SHARD");
    if (!v || !*v)
        return false;
    char slash = 0;
    char rest = 0;
    if (sscanf(v, "%u%c%u%c", &k, &slash, &n, &rest) != 3 || slash != '/' || n == 0 || k == 0 || k > n) {
        fprintf(stderr, "DEMO_SHARD=%s: expected K/N with 1 <= K <= N\n", v);
        exit(2);
    }
    return true;
}

// The steps of part k (1-based) of n: the steps in order, cut into n runs of
// about equal numbers of steps, never between two steps of one number.
std::vector<std::string> shardSteps(const std::vector<std::string>& steps, unsigned k, unsigned n)
{
    const auto number = [](const std::string& s) { return s.substr(0, s.find('-')); };
    std::vector<std::string> out;
    unsigned part = 1;
    for (size_t i = 0; i < steps.size(); ++i) {
        // A new part starts once this one holds its share, at a new number.
        if (i > 0 && number(steps[i]) != number(steps[i - 1]) && part < n && i * n >= steps.size() * part)
            ++part;
        if (part == k)
            out.push_back(steps[i]);
    }
    return out;
}

std::vector<std::string> stepNames()
{
    unsigned k = 0, n = 0;
    const std::vector<std::string> all = allSteps();
    return shardOf(k, n) ? shardSteps(all, k, n) : all;
}

std::string joined(const std::vector<std::string>& names)
{
    std::string s;
    for (const std::string& n : names)
        s += (s.empty() ? "" : " ") + n;
    return s;
}

// One run of every step, shared by the tests.
struct DemoRun {
    bool ran = false;
    int status = -1;
    std::string log;                 // everything the steps printed
    std::map<std::string, char> end; // 'f' failed, 's' skipped; passed steps are absent
    std::string resultText;
};

DemoRun& demo()
{
    static DemoRun run;
    if (run.ran)
        return run;
    run.ran = true;
    char dir[] = "/tmp/sp-demo-steps.XXXXXX";
    if (!mkdtemp(dir))
        return run;
    const std::string logFile = std::string(dir) + "/steps.log", result = std::string(dir) + "/result";
    const std::string src = sp::test::sourceDir(), build = sp::test::binaryDir();
    unsigned k = 0, n = 0;
    const std::string only = shardOf(k, n) ? joined(stepNames()) : "";
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(src.c_str()) != 0)
            _exit(126);
        const int fd = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0)
            _exit(126);
        dup2(fd, 1);
        dup2(fd, 2);
        setenv("DEMO_BUILD", build.c_str(), 1);
        if (only.empty())
            unsetenv("DEMO_ONLY");
        else
            setenv("DEMO_ONLY", only.c_str(), 1);
        // The programs keep their trees and plug-ins to the end.
        setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
        unsetenv("SP_ROOT");
        execl("/bin/bash", "bash", "scripts/spenv", "--quiet", "--build", build.c_str(), "--", "bash", "scripts/demo",
              "--steps", result.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int st = 0;
    if (pid > 0 && waitpid(pid, &st, 0) == pid)
        run.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    run.log = slurp(logFile);
    run.resultText = slurp(result);
    std::istringstream lines(run.resultText);
    std::string line;
    std::getline(lines, line); // passed total root
    while (std::getline(lines, line)) {
        std::vector<std::string> w = words(line);
        if (w.empty())
            continue;
        for (size_t i = 1; i < w.size(); ++i)
            run.end[w[i]] = w[0] == "failed" ? 'f' : 's';
    }
    sp::test::removeTree(dir);
    return run;
}

// What a step printed: from its header to the runner's line about it.
std::string stepOutput(const std::string& log, const std::string& name)
{
    const size_t endLine = log.find(" step " + name + " ");
    if (endLine == std::string::npos)
        return log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
    const size_t start = log.rfind("\n### ", endLine);
    const size_t stop = log.find('\n', endLine);
    return log.substr(start == std::string::npos ? 0 : start, stop == std::string::npos ? std::string::npos : stop - start);
}

class DemoStep : public ::testing::TestWithParam<std::string> {};

TEST_P(DemoStep, ShowsWhatItAnnounces)
{
    const DemoRun& run = demo();
    ASSERT_EQ(run.status, 0) << run.log.substr(run.log.size() > 4000 ? run.log.size() - 4000 : 0);
    ASSERT_FALSE(run.resultText.empty()) << "the runner wrote no result\n" << run.log;
    const auto it = run.end.find(GetParam());
    if (it != run.end.end() && it->second == 's')
        GTEST_SKIP() << stepOutput(run.log, GetParam());
    EXPECT_TRUE(it == run.end.end()) << stepOutput(run.log, GetParam());
    EXPECT_NE(run.log.find("--- step " + GetParam() + " passed"), std::string::npos) << stepOutput(run.log, GetParam());
}

// The parts together hold every step once, in order, and the steps of one
// number in one part.
TEST(DemoShards, EveryStepInExactlyOnePartAndNumbersKeptTogether)
{
    const std::vector<std::string> all = allSteps();
    ASSERT_FALSE(all.empty());
    const auto number = [](const std::string& s) { return s.substr(0, s.find('-')); };
    for (unsigned n = 1; n <= 6; ++n) {
        std::vector<std::string> seen;
        std::map<std::string, unsigned> partOfNumber;
        for (unsigned k = 1; k <= n; ++k) {
            const std::vector<std::string> part = shardSteps(all, k, n);
            EXPECT_FALSE(part.empty()) << k << "/" << n;
            for (const std::string& step : part) {
                seen.push_back(step);
                const auto [it, fresh] = partOfNumber.emplace(number(step), k);
                EXPECT_EQ(it->second, k) << step << " split from its number in " << n << " parts";
                (void)fresh;
            }
        }
        EXPECT_EQ(seen, all) << n << " parts";
    }
}

INSTANTIATE_TEST_SUITE_P(Demo, DemoStep, ::testing::ValuesIn(stepNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string n = info.param;
                             std::replace_if(n.begin(), n.end(), [](char c) { return !isalnum(static_cast<unsigned char>(c)); }, '_');
                             return "step_" + n;
                         });

} // namespace
