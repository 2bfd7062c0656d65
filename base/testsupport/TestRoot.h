#pragma once
// Test and benchmark support without GoogleTest: a fresh temporary root
// (the constructor makes a private directory, points SP_ROOT at it and
// creates the usual top folders; the destructor restores SP_ROOT and removes
// the directory), the source and build trees, and running the programs of
// the build.

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace sp::test {

class TempRoot {
public:
    TempRoot();
    ~TempRoot();
    TempRoot(const TempRoot&) = delete;
    TempRoot& operator=(const TempRoot&) = delete;

    const std::string& dir() const { return dir_; }
    // The real path of an absolute system path under this root.
    std::string path(const std::string& abs) const { return dir_ + abs; }
    // Writes a file (creating its folders) at a system path.
    void writeFile(const std::string& abs, const std::string& content) const;
    std::string readFile(const std::string& abs) const;
    bool exists(const std::string& abs) const;

private:
    std::string dir_;
    std::string oldRoot_;
    bool hadRoot_ = false;
};

// Source tree of the project (from SP_SOURCE_DIR set by CTest, else the one
// the build tree was configured from).
std::string sourceDir();
// Build tree (from SP_BINARY_DIR set by CTest, else the build tree this
// program lies in: the nearest folder above it that holds sp-source-dir, the
// file the build writes at its top).
std::string binaryDir();

// A file or folder of the build tree or of the source tree, named relative to
// the tree's top ("sp/hap/cpu/libzq_hap_CPU.so"; empty: the top itself). The
// path stays valid while the program runs. Programs get such names in
// macros made by sp_tree_paths (cmake/SpBuild.cmake), so that their objects
// do not depend on the folder the tree was checked out in.
const char* buildPath(const char* rel);
const char* sourcePath(const char* rel);

// Copies the default chassis' tree configuration (properties, component
// table, action list, resource redirections) from data/ to <root>/sp/etc.
void installTreeConfiguration(const std::string& rootDir);

// Removes a directory tree; never follows symbolic links out of it.
void removeTree(const std::string& dir);

// The command that runs a program of the build: the program itself, or, in a
// cross build, the target's emulator (SP_TEST_EMULATOR, set by CTest) before it.
std::vector<std::string> programCommand(const std::string& program);

// True when the tests run under a user-mode emulator of the target. Such an
// emulator does not implement robust futex lists, so a process-shared robust
// mutex whose holder died is never handed over with EOWNERDEAD there; tests
// of that recovery skip (the target's kernel does it).
bool underEmulator();

// Where a started program's standard output or error goes: a file (created
// owner-only, truncated), a descriptor of this process, or, with neither
// given, where this process's own goes.
struct ProgramOutput {
    std::string file;
    int fd = -1;
};

// Starts argv[0] (through programCommand) with the rest as its arguments;
// its pid, or -1 when it could not be started. An error output naming the
// output's file shares the output's descriptor (one text, in order). Without
// leakCheck the program's leak report is off (ASAN_OPTIONS=detect_leaks=0).
// The child is made without copying this process's address space (a
// sanitizer build's test process maps a large shadow), so starting programs
// costs the same however large the test process has grown.
pid_t startProgram(const std::vector<std::string>& argv, const ProgramOutput& out = {},
                   const ProgramOutput& err = {}, bool leakCheck = true);

// Runs argv[0] (through programCommand) with the rest as its arguments, waits
// for it and returns its exit code (-1 when it did not exit normally, 127 when
// it could not be started). Its standard output goes to *out when given.
// A child that has not reached the program's start after 30 s is killed and
// started again (at most three starts).
int runProgram(const std::vector<std::string>& argv, std::string* out = nullptr);

// The user id tests act as when they need another local user ("nobody").
constexpr uid_t kOtherUser = 65534;

// Runs fn in a forked child that has dropped to kOtherUser (no supplementary
// groups) and returns its result: fn's return value, 125 when the child
// could not drop to that user, -1 when it did not exit normally. Needs
// root; callers skip otherwise (canActAsOtherUser).
int asOtherUser(const std::function<int()>& fn);
bool canActAsOtherUser();
// A process of kOtherUser that runs fn (which makes what it plants and, for
// instance, takes its lock) and then stays, holding what fn opened, until
// ended with endOtherUser: its id once fn has returned 0, -1 otherwise.
pid_t stayAsOtherUser(const std::function<int()>& fn);
void endOtherUser(pid_t pid);

// A file system of its own small size mounted on a folder (a tmpfs, in the
// test program's own mount namespace), for tests of a full disk in the
// layer that holds the data: fill() writes a filler file until the file
// system has no byte left, drain() removes it. Unmounted when destroyed.
// ok() is false, with the reason in why(), where no file system can be
// mounted here (no right to mount); callers skip then.
class SmallFileSystem {
public:
    SmallFileSystem(const std::string& dir, const char* size);
    ~SmallFileSystem();
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool ok() const { return mounted_; }
    const std::string& why() const { return why_; }
    // True when the file system is full (the last write failed with ENOSPC).
    bool fill();
    void drain();

private:
    std::string dir_;
    std::string why_;
    bool mounted_ = false;
};

} // namespace sp::test
