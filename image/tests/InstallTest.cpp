// The installed root: this build installed once into a temporary folder
// (`cmake --install`), then what the dynamic loader makes of it. Every ELF
// file's run path must name the library folder relative to the file, every
// library of the build a file needs must be found in the installed library
// folder, and programs must run from there without the build tree.

#include "testsupport/TestRoot.h"

#include <gtest/gtest.h>

#include <elf.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

const char* const kLibDir = "/usr/local/lib";

// ---------------------------------------------------------------------------
// The dynamic section of an ELF file: the libraries it needs and its run
// paths, as the loader reads them.
struct DynamicInfo {
    std::vector<std::string> needed;
    std::vector<std::string> runpath; // DT_RUNPATH, split at ':'
    std::vector<std::string> rpath;   // DT_RPATH (the older form), split at ':'
};

bool readAt(int fd, uint64_t off, void* to, size_t n)
{
    return ::pread(fd, to, n, static_cast<off_t>(off)) == static_cast<ssize_t>(n);
}

std::vector<std::string> splitPath(const std::string& s)
{
    std::vector<std::string> parts;
    std::stringstream in(s);
    for (std::string p; std::getline(in, p, ':');)
        parts.push_back(p);
    return parts;
}

template <class Ehdr, class Phdr, class Dyn>
bool readDynamic(int fd, DynamicInfo& info, std::string& err)
{
    Ehdr eh;
    if (!readAt(fd, 0, &eh, sizeof eh)) {
        err = "short ELF header";
        return false;
    }
    std::vector<Phdr> ph(eh.e_phnum);
    for (size_t i = 0; i < ph.size(); ++i) {
        if (!readAt(fd, eh.e_phoff + i * eh.e_phentsize, &ph[i], sizeof(Phdr))) {
            err = "short program header";
            return false;
        }
    }
    const Phdr* dynamic = nullptr;
    for (const auto& p : ph)
        if (p.p_type == PT_DYNAMIC)
            dynamic = &p;
    if (dynamic == nullptr)
        return true; // linked statically: needs nothing
    std::vector<Dyn> dyn(dynamic->p_filesz / sizeof(Dyn));
    if (!dyn.empty() && !readAt(fd, dynamic->p_offset, dyn.data(), dyn.size() * sizeof(Dyn))) {
        err = "short dynamic section";
        return false;
    }
    uint64_t strAddr = 0, strSize = 0;
    for (const auto& d : dyn) {
        if (d.d_tag == DT_STRTAB)
            strAddr = d.d_un.d_ptr;
        if (d.d_tag == DT_STRSZ)
            strSize = d.d_un.d_val;
    }
    // The string table's address, as a place in the file.
    uint64_t strOff = 0;
    bool found = false;
    for (const auto& p : ph) {
        if (p.p_type == PT_LOAD && strAddr >= p.p_vaddr && strAddr + strSize <= p.p_vaddr + p.p_filesz) {
            strOff = strAddr - p.p_vaddr + p.p_offset;
            found = true;
        }
    }
    if (!found) {
        err = "dynamic string table outside the loaded segments";
        return false;
    }
    std::string strtab(strSize, '\0');
    if (!readAt(fd, strOff, strtab.data(), strSize)) {
        err = "short dynamic string table";
        return false;
    }
    auto str = [&](uint64_t at) { return at < strtab.size() ? std::string(strtab.c_str() + at) : std::string(); };
    for (const auto& d : dyn) {
        if (d.d_tag == DT_NEEDED)
            info.needed.push_back(str(d.d_un.d_val));
        else if (d.d_tag == DT_RUNPATH)
            info.runpath = splitPath(str(d.d_un.d_val));
        else if (d.d_tag == DT_RPATH)
            info.rpath = splitPath(str(d.d_un.d_val));
    }
    return true;
}

// True for an ELF file (its dynamic section in *info); false for any other
// file. A damaged ELF file sets *err.
bool elfFile(const std::string& path, DynamicInfo& info, std::string& err)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    unsigned char ident[EI_NIDENT] = {};
    bool elf = readAt(fd, 0, ident, sizeof ident) && std::memcmp(ident, ELFMAG, SELFMAG) == 0;
    if (elf) {
        if (ident[EI_DATA] != ELFDATA2LSB)
            err = "not little-endian";
        else if (ident[EI_CLASS] == ELFCLASS64)
            readDynamic<Elf64_Ehdr, Elf64_Phdr, Elf64_Dyn>(fd, info, err);
        else if (ident[EI_CLASS] == ELFCLASS32)
            readDynamic<Elf32_Ehdr, Elf32_Phdr, Elf32_Dyn>(fd, info, err);
        else
            err = "unknown ELF class";
    }
    ::close(fd);
    return elf;
}

// ---------------------------------------------------------------------------
// Running a program: standard output and error together; the environment
// without LD_LIBRARY_PATH and with `env` added; with `hideBuildLibs` a
// mount namespace of its own where an empty folder covers the build's
// library folder.
struct Outcome {
    int code = -1;
    std::string out;
};

Outcome run(const std::vector<std::string>& argv, const std::vector<std::pair<std::string, std::string>>& env,
            const std::string& hideFolder)
{
    Outcome r;
    int fds[2];
    if (::pipe(fds) != 0)
        return r;
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return r;
    }
    if (pid == 0) {
        ::dup2(fds[1], 1);
        ::dup2(fds[1], 2);
        ::close(fds[0]);
        ::close(fds[1]);
        ::unsetenv("LD_LIBRARY_PATH");
        for (const auto& [k, v] : env)
            ::setenv(k.c_str(), v.c_str(), 1);
        if (!hideFolder.empty() &&
            (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
             ::mount("sp-hidden", hideFolder.c_str(), "tmpfs", MS_RDONLY, "size=4k,mode=0755") != 0)) {
            std::fprintf(stderr, "cannot hide %s: %s\n", hideFolder.c_str(), std::strerror(errno));
            ::_exit(125);
        }
        std::vector<char*> cargv;
        for (const auto& a : argv)
            cargv.push_back(const_cast<char*>(a.c_str()));
        cargv.push_back(nullptr);
        ::execvp(cargv[0], cargv.data());
        std::fprintf(stderr, "cannot run %s: %s\n", argv[0].c_str(), std::strerror(errno));
        ::_exit(127);
    }
    ::close(fds[1]);
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            r.out.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    int st = 0;
    while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    r.code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

std::string readText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool startsWith(const std::string& s, const std::string& head)
{
    return s.compare(0, head.size(), head) == 0;
}

// ---------------------------------------------------------------------------
class InstalledRoot : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        build_ = fs::canonical(sp::test::binaryDir()).string();
        const char* tmp = std::getenv("TMPDIR");
        std::string where = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/sp-install.XXXXXX";
        if (::mkdtemp(where.data()) == nullptr) {
            log_ = "cannot make a temporary folder " + where + ": " + std::strerror(errno);
            return;
        }
        top_ = fs::canonical(where).string();
        prefix_ = top_ + "/root";
        // The installer is a program of the build machine: never through the
        // target's emulator.
        const Outcome o = run({SP_CMAKE_COMMAND, "--install", build_, "--prefix", prefix_}, {}, "");
        log_ = o.out;
        installed_ = o.code == 0;
        if (!installed_)
            return;
        for (const char* dir : {kLibDir})
            for (const auto& e : fs::directory_iterator(prefix_ + dir))
                projectLibs_.insert(e.path().filename().string());
        for (const auto& e : fs::directory_iterator(build_ + "/lib"))
            projectLibs_.insert(e.path().filename().string());
        for (const auto& e : fs::recursive_directory_iterator(prefix_)) {
            std::error_code ec;
            if (e.is_symlink(ec) || !e.is_regular_file(ec))
                continue;
            DynamicInfo info;
            std::string err;
            if (elfFile(e.path().string(), info, err))
                elves_.push_back({e.path().string(), info, err});
        }
        // Whether a program can get a mount namespace of its own here (the
        // build's library folder is covered there).
        hideable_ = run({"/bin/true"}, {}, build_ + "/lib").code == 0;
        std::printf("installed %zu ELF files into %s; the build's library folder is %s while programs run\n",
                    elves_.size(), prefix_.c_str(),
                    hideable_ ? "covered" : "not covered (no mount namespace here; LD_LIBRARY_PATH unset only)");
    }

    static void TearDownTestSuite()
    {
        if (!top_.empty())
            sp::test::removeTree(top_);
    }

    void SetUp() override { ASSERT_TRUE(installed_) << "cmake --install failed:\n" << log_; }

    // The folder a run path entry names, $ORIGIN taken as `file`'s folder.
    static std::string expandOrigin(const std::string& entry, const std::string& file)
    {
        std::string e = entry;
        const std::string origin = fs::path(file).parent_path().string();
        for (const char* form : {"${ORIGIN}", "$ORIGIN"}) {
            for (size_t at = e.find(form); at != std::string::npos; at = e.find(form))
                e.replace(at, std::strlen(form), origin);
        }
        return e;
    }

    struct Elf {
        std::string path;
        DynamicInfo info;
        std::string err;
    };
    static std::string build_, top_, prefix_, log_;
    static bool installed_, hideable_;
    static std::set<std::string> projectLibs_;
    static std::vector<Elf> elves_;
};

std::string InstalledRoot::build_, InstalledRoot::top_, InstalledRoot::prefix_, InstalledRoot::log_;
bool InstalledRoot::installed_ = false, InstalledRoot::hideable_ = false;
std::set<std::string> InstalledRoot::projectLibs_;
std::vector<InstalledRoot::Elf> InstalledRoot::elves_;

// Every installed ELF file: readable, no old-style RPATH (inherited by
// what a file loads), and each run path entry relative to the file itself,
// naming neither the build nor the source tree nor any absolute folder.
TEST_F(InstalledRoot, EveryRunPathIsRelativeToItsFile)
{
    ASSERT_FALSE(elves_.empty());
    const std::string source = fs::canonical(sp::test::sourceDir()).string();
    for (const auto& e : elves_) {
        SCOPED_TRACE(e.path);
        EXPECT_EQ(e.err, "");
        EXPECT_TRUE(e.info.rpath.empty()) << "RPATH " << ::testing::PrintToString(e.info.rpath);
        for (const auto& r : e.info.runpath) {
            EXPECT_TRUE(startsWith(r, "$ORIGIN")) << "RUNPATH entry " << r;
            EXPECT_EQ(r.find(build_), std::string::npos) << r;
            EXPECT_EQ(r.find(source), std::string::npos) << r;
        }
        for (const auto& n : e.info.needed)
            EXPECT_EQ(n.find('/'), std::string::npos) << "needs a library by path: " << n;
    }
}

// As the loader searches (LD_LIBRARY_PATH unset): a needed library is looked
// for in the file's run path first, then among the system's libraries. Every
// library of this build must be found on the run path, inside the installed
// library folder; the rest are the system's.
TEST_F(InstalledRoot, EveryLibraryOfTheBuildResolvesInTheInstalledLibraryFolder)
{
    const std::string libDir = prefix_ + kLibDir;
    size_t resolved = 0;
    for (const auto& e : elves_) {
        SCOPED_TRACE(e.path);
        for (const auto& n : e.info.needed) {
            std::string where;
            for (const auto& r : e.info.runpath) {
                const std::string candidate = expandOrigin(r, e.path) + "/" + n;
                if (::access(candidate.c_str(), F_OK) == 0) {
                    where = fs::canonical(candidate).string();
                    break;
                }
            }
            if (where.empty()) {
                EXPECT_EQ(projectLibs_.count(n), 0u) << n << " of the build is not on the run path "
                                                     << ::testing::PrintToString(e.info.runpath);
                continue;
            }
            EXPECT_TRUE(startsWith(where, libDir + "/")) << n << " found at " << where;
            ++resolved;
        }
    }
    EXPECT_GT(resolved, 0u);
}

// Files where their callers look for them under the root: the programs, the
// libraries the IPMI host process's list and the process utilities open by
// path, the engine's plug-ins, the outside programs and the data.
TEST_F(InstalledRoot, FilesAreWhereTheirCallersLookForThem)
{
    for (const char* exe : {"/usr/local/bin/hapinvoke", "/usr/local/bin/haptableinvoke",
                            "/usr/local/bin/quietctrclear", "/usr/local/bin/ZUMRAMain",
                            "/usr/local/bin/ZUG_APIDaemon", "/usr/local/bin/IPMIMain", "/usr/local/bin/sptrace-dump",
                            "/usr/local/bin/delayed_execute.sh", "/opt/QZKPrlib/bin/zusmscmd",
                            "/opt/QZKPrlib/bin/zuschto2", "/opt/zumra/scheduler/command/zugdaemon",
                            "/opt/zumra/scheduler/command/evtlog_pidsrch", "/opt/zumra/scheduler/daemon/ZUG_Daemon",
                            "/opt/zumra/gui/command/MMB_GuiSessionNotice", "/opt/zumra/gui/cgi_bin/ZUG_Main.cgi"}) {
        EXPECT_EQ(::access((prefix_ + exe).c_str(), X_OK), 0) << exe;
    }
    for (const char* file : {"/usr/local/lib/libipmi_splogger.so", "/usr/local/lib/libzq_hceif.so",
                             "/sp/etc/sppath.conf", "/sp/etc/hce.conf", "/sp/etc/msg/MsgLog.msg",
                             "/sp/etc/hardlog/erasTreeDB.data"}) {
        EXPECT_TRUE(fs::is_regular_file(prefix_ + file)) << file;
    }
    // Every library the IPMI host process's list names.
    std::istringstream list(readText(prefix_ + "/sp/etc/ipmimain/libraries.conf"));
    size_t listed = 0;
    for (std::string line; std::getline(list, line);) {
        line = line.substr(0, line.find('#'));
        line.erase(std::remove_if(line.begin(), line.end(), ::isspace), line.end());
        if (line.empty())
            continue;
        ++listed;
        EXPECT_TRUE(fs::is_regular_file(prefix_ + line)) << line;
    }
    EXPECT_GT(listed, 0u);
    // Every plug-in the engine configuration lists but the test plug-in.
    std::istringstream conf(readText(prefix_ + "/sp/etc/hce.conf"));
    size_t plugins = 0;
    for (std::string line; std::getline(conf, line);) {
        if (!startsWith(line, "hapmodule.file.") || line.find("libzq_hap_TST.so") != std::string::npos)
            continue;
        ++plugins;
        const std::string file = line.substr(line.find('=') + 1);
        EXPECT_TRUE(fs::is_regular_file(prefix_ + "/" + file)) << file;
    }
    EXPECT_GT(plugins, 0u);
    // Neither test programs nor the readable sources of built data.
    for (const auto& e : fs::recursive_directory_iterator(prefix_)) {
        const std::string name = e.path().filename().string();
        EXPECT_FALSE(name.size() > 5 && name.compare(name.size() - 5, 5, "_test") == 0) << e.path();
    }
    EXPECT_FALSE(fs::exists(prefix_ + "/msgsrc"));
    EXPECT_FALSE(fs::exists(prefix_ + "/hardlogsrc"));
    // The customer's data is installed owner-only.
    for (const char* file : {"/opt/QZKPrlib/etc/ZUG_Customer.def", "/var/tmp/zu_bkcus.def"}) {
        struct stat st {};
        ASSERT_EQ(::stat((prefix_ + file).c_str(), &st), 0) << file;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << file;
    }
}

// Programs of the installed tree run on a root of their own, the loader
// taking every library of the build from the installed library folder (its
// own record of what it loaded, LD_DEBUG).
TEST_F(InstalledRoot, ProgramsRunFromTheInstalledTree)
{
    struct Case {
        const char* program;
        std::vector<std::string> args;
        int code;
        const char* says;
    };
    const Case cases[] = {
        {"/usr/local/bin/sptrace-dump", {}, 0, ""},
        {"/usr/local/bin/sptrace-dump", {"--help"}, 0, "Usage: sptrace-dump"},
        // It opens the board controller first: no chassis runs for it here.
        {"/usr/local/bin/hapinvoke", {"/NODE#0", "BOB_NOP"}, 1, "hapinvoke: no simulated chassis answers"},
        {"/usr/local/bin/quietctrclear", {}, 1, "Usage:"},
        {"/opt/QZKPrlib/bin/zusmscmd", {}, 2, "usage: zusmscmd IN OUT"},
    };
    const std::string libDir = prefix_ + kLibDir + "/";
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + ::testing::PrintToString(c.args));
        const std::string scratch = top_ + "/run";
        sp::test::removeTree(scratch);
        fs::create_directories(scratch + "/root");
        fs::create_directories(scratch + "/ld");
        std::vector<std::string> argv = sp::test::programCommand(prefix_ + c.program);
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const Outcome o = run(argv,
                              {{"SP_ROOT", scratch + "/root"}, {"LD_DEBUG", "libs"},
                               {"LD_DEBUG_OUTPUT", scratch + "/ld/trace"}},
                              hideable_ ? build_ + "/lib" : "");
        EXPECT_EQ(o.code, c.code) << o.out;
        EXPECT_NE(o.out.find(c.says), std::string::npos) << o.out;
        // What the loader initialised: each library of the build from the
        // installed folder.
        size_t ours = 0;
        for (const auto& f : fs::directory_iterator(scratch + "/ld")) {
            std::istringstream in(readText(f.path().string()));
            for (std::string line; std::getline(in, line);) {
                const size_t at = line.find("calling init: ");
                if (at == std::string::npos)
                    continue;
                const std::string lib = line.substr(at + std::strlen("calling init: "));
                if (projectLibs_.count(fs::path(lib).filename().string()) == 0)
                    continue;
                ++ours;
                EXPECT_TRUE(startsWith(fs::weakly_canonical(lib).string(), libDir)) << lib;
            }
        }
        EXPECT_GT(ours, 0u) << "no library of the build in the loader's record";
    }
}

} // namespace
