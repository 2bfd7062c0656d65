// Two copies of this program (sides "a" and "b", which ctest gives each in
// SP_IPC_SIDE) create the same System V shared memory and semaphore set
// with IPC_EXCL and hold them while they wait, through marker files in a
// directory of the build tree, until the other copy holds them too. The
// file system is shared between test programs, IPC is not: both succeed
// only when each runs in its own IPC namespace.

#include "platform/Clock.h"
#include "platform/RootPath.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/inotify.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr key_t kKey = 0x53504b31;      // the same fixed key in both programs
constexpr uint64_t kPeerWaitMs = 30000; // how long one side waits for the other
constexpr int kStaleSeconds = 600;      // marker folders of older runs

const std::string kSide = std::getenv("SP_IPC_SIDE") != nullptr ? std::getenv("SP_IPC_SIDE") : "";
const std::string kOther = kSide == "a" ? "b" : "a";

// Shared memory segment made by this program; removed on destruction.
class Segment {
public:
    explicit Segment(key_t key) : id_(::shmget(key, 4096, IPC_CREAT | IPC_EXCL | 0600)), error_(errno) {}
    ~Segment()
    {
        if (addr_ != nullptr) {
            ::shmdt(addr_);
        }
        if (id_ >= 0) {
            ::shmctl(id_, IPC_RMID, nullptr);
        }
    }
    Segment(const Segment&) = delete;
    Segment& operator=(const Segment&) = delete;
    bool ok() const { return id_ >= 0; }
    int error() const { return error_; }
    char* attach()
    {
        void* p = ::shmat(id_, nullptr, 0);
        addr_ = p == reinterpret_cast<void*>(-1) ? nullptr : static_cast<char*>(p);
        return addr_;
    }

private:
    int id_;
    int error_;
    char* addr_ = nullptr;
};

// Semaphore set made by this program; removed on destruction.
class SemSet {
public:
    explicit SemSet(key_t key) : id_(::semget(key, 2, IPC_CREAT | IPC_EXCL | 0600)), error_(errno) {}
    ~SemSet()
    {
        if (id_ >= 0) {
            ::semctl(id_, 0, IPC_RMID);
        }
    }
    SemSet(const SemSet&) = delete;
    SemSet& operator=(const SemSet&) = delete;
    bool ok() const { return id_ >= 0; }
    int error() const { return error_; }
    bool set(int n, int value) { return ::semctl(id_, n, SETVAL, value) == 0; }
    int get(int n) const { return ::semctl(id_, n, GETVAL); }

private:
    int id_;
    int error_;
};

class Inotify {
public:
    explicit Inotify(const std::string& dir) : fd_(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK))
    {
        if (fd_ >= 0) {
            ::inotify_add_watch(fd_, dir.c_str(), IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE);
        }
    }
    ~Inotify()
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Inotify(const Inotify&) = delete;
    Inotify& operator=(const Inotify&) = delete;
    // Waits up to `ms` for any change in the folder.
    void wait(uint64_t ms)
    {
        if (fd_ < 0) {
            sp::platform::clock::sleepMs(ms < 50 ? ms : 50);
            return;
        }
        struct pollfd p {fd_, POLLIN, 0};
        ::poll(&p, 1, sp_clock_poll_timeout(static_cast<int>(ms)));
        char buf[4096];
        while (::read(fd_, buf, sizeof buf) > 0) {
        }
    }

private:
    int fd_;
};

bool exists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

void mark(const std::string& dir, const std::string& name)
{
    std::ofstream(dir + "/" + name) << ::getpid() << "\n";
}

// Waits until one of the files exists; returns its index, or -1 after `ms`.
int waitForAny(Inotify& watch, const std::string& dir, std::initializer_list<std::string> names, uint64_t ms)
{
    uint64_t deadline = sp::platform::clock::nowMs() + ms;
    for (;;) {
        int i = 0;
        for (const auto& n : names) {
            if (exists(dir + "/" + n)) {
                return i;
            }
            ++i;
        }
        uint64_t now = sp::platform::clock::nowMs();
        if (now >= deadline) {
            return -1;
        }
        watch.wait(deadline - now);
    }
}

// One folder per ctest run: both programs are children of the same ctest.
std::string runFolder()
{
    const char* base = std::getenv("SP_IPC_MARKER_DIR");
    std::string root = base ? base : "";
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(root, ec)) {
        struct stat st {};
        if (::stat(e.path().c_str(), &st) == 0 && ::time(nullptr) - st.st_mtime > kStaleSeconds) {
            fs::remove_all(e.path(), ec);
        }
    }
    std::string dir = root + "/run-" + std::to_string(::getppid());
    sp::platform::makeDirs(dir);
    return dir;
}

TEST(IpcIsolation, SameKeyHeldByBothProgramsAtOnce)
{
    const char* isolated = std::getenv("SP_IPC_ISOLATED");
    if (std::getenv("SP_IPC_MARKER_DIR") == nullptr || (kSide != "a" && kSide != "b")) {
        GTEST_SKIP() << "run by ctest only (the other program is started beside it)";
    }
    if (isolated == nullptr || std::string(isolated) != "1") {
        GTEST_SKIP() << "IPC namespaces refused here: tests run one at a time, the programs cannot meet";
    }
    std::string dir = runFolder();
    ASSERT_TRUE(exists(dir)) << dir;
    Inotify watch(dir);
    if (exists(dir + "/" + kOther + ".gone")) {
        GTEST_SKIP() << "program " << kOther << " ran before this one and is gone: tests were serialised";
    }

    // However this side ends (skip, failure, success), the other side learns
    // at once that it need not wait any longer.
    struct GoneMarker {
        std::string dir;
        ~GoneMarker()
        {
            try {
                mark(dir, kSide + ".gone");
            } catch (...) {
            }
        }
    } gone {dir};

    Segment shm(kKey);
    ASSERT_TRUE(shm.ok()) << "shmget(IPC_CREAT|IPC_EXCL) of key 0x" << std::hex << kKey
                          << " failed: " << std::strerror(shm.error())
                          << " - another test program's IPC objects are visible here";
    SemSet sem(kKey);
    ASSERT_TRUE(sem.ok()) << "semget(IPC_CREAT|IPC_EXCL) failed: " << std::strerror(sem.error());
    char* mem = shm.attach();
    ASSERT_NE(mem, nullptr);
    std::strcpy(mem, kSide.c_str());
    const int mine = kSide == "a" ? 11 : 22;
    ASSERT_TRUE(sem.set(0, mine));
    mark(dir, kSide + ".holding");

    int seen = waitForAny(watch, dir, {kOther + ".holding", kOther + ".gone"}, kPeerWaitMs);
    if (seen != 0) {
        GTEST_SKIP() << "program " << kOther << " did not show up within " << kPeerWaitMs / 1000
                     << " s (tests run one at a time?)";
    }
    // Both hold the key now; each still sees only its own objects.
    EXPECT_STREQ(mem, kSide.c_str());
    EXPECT_EQ(sem.get(0), mine);
    mark(dir, kSide + ".verified");
    // Keep holding until the other side has checked too (or gave up).
    waitForAny(watch, dir, {kOther + ".verified", kOther + ".gone"}, kPeerWaitMs);
    EXPECT_STREQ(mem, kSide.c_str());
}

} // namespace
