// A local user other than the one the system runs as can neither attach the
// tree's lock segment, take the node table's or a channel's semaphore, open a
// shared store, nor talk to the simulated chassis: everything the system
// creates is owner-only, whatever the umask. Run as root, the test switches
// a forked child to "nobody"; as any other user it cannot switch and skips.

#include "../common/Wait.h"
#include "DaemonFiles.h"
#include "devlayer/DevLayer.h"
#include "devlayer/Protocol.h"
#include "modelsysobj/ModelSysobjFactory.h"
#include "modelsysobj/TreeStartUp.h"
#include "modelsysobj/VolatileDB.h"
#include "objtree/BMCRelationalDB.h"
#include "objtree/Component.h"
#include "objtree/LockMemory.h"
#include "objtree/SemRWLock.h"
#include "objtree/SysobjException.h"
#include "parts/LibSemaphore.h"
#include "semhelp/SemaphoreLock.h"
#include "semhelp/ZqSem.h"
#include "testsupport/TempRoot.h"
#include "testtree/DefaultTree.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace sp::sysobj;

constexpr uid_t kNobody = 65534;
const char* const kChannel = "/hcelock_sbc_ch_v0x03";
constexpr key_t kEngineKey = 5700000;

// Runs body in a child switched to the unprivileged user; its result is the
// child's exit code (0: every attempt was refused).
int asNobody(const std::function<int()>& body)
{
    pid_t pid = fork();
    if (pid == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)
            _exit(90);
        _exit(body());
    }
    int st = 0;
    if (pid < 0 || waitpid(pid, &st, 0) != pid)
        return -1;
    return WIFEXITED(st) ? WEXITSTATUS(st) : 100 + WTERMSIG(st);
}

std::vector<std::string> shmEntries()
{
    std::vector<std::string> names;
    if (DIR* d = opendir("/dev/shm")) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != "..")
                names.push_back("/" + n);
        }
        closedir(d);
    }
    return names;
}

class AccessTest : public sp::test::RootedTest {
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root to switch to another user";
        oldMask_ = umask(0);  // the modes must not come from the umask
        sp::test::installTreeConfiguration(root_.dir());
        sp::test::removeTreeStores();
        sp::test::startDefaultTree();
        ASSERT_EQ(sp::test::runProgram({sp::test::binaryDir() + "/sim/vchassisd", "--daemon"}), 0);
        daemon_ = sp::sim::readPidFile(root_.path("/run/vchassisd.pid"));
        ASSERT_GT(daemon_, 0);
        // The other user may walk the root: only the objects' own modes stop it.
        for (const char* dir : {"/", "/run"})
            chmod(root_.path(dir).c_str(), 0755);
    }
    void TearDown() override
    {
        if (daemon_ > 0) {
            kill(daemon_, SIGTERM);
            EXPECT_TRUE(sp::test::e2e::waitForExit(daemon_, "vchassisd, sent SIGTERM,"));
        }
        if (geteuid() != 0)
            return;
        Component::deleteAll();
        sp::test::removeTreeStores();
        zqlib_sem_remove(kChannel);
        for (key_t k : {static_cast<key_t>(SemRWLock::KEY), kEngineKey}) {
            int id = semget(k, 0, 0);
            if (id >= 0)
                semctl(id, 0, IPC_RMID);
        }
        int shm = shmget(LockMemory::SHM_KEY, 0, 0);
        if (shm >= 0)
            shmctl(shm, IPC_RMID, nullptr);
        umask(oldMask_);
    }
    pid_t daemon_ = 0;
    mode_t oldMask_ = 022;
};

TEST_F(AccessTest, OtherUser_ReachesNoLockSemaphoreStoreOrSocket)
{
    // The system's own objects, as its processes make them.
    zqlib_sem_t* ch = zqlib_sem_open(kChannel);
    ASSERT_NE(ch, nullptr);
    zqlib_sem_close(ch);
    sp::dev::parts::LibSemaphore engine(kEngineKey);
    ASSERT_EQ(engine.create(), 0);
    { SemaphoreLock held("/dblock_setup", 0); }
    const std::vector<std::string> stores = shmEntries();
    ASSERT_FALSE(stores.empty());
    const std::string sock = sp::dev::simulatorSocketPath();

    struct stat st {};
    for (const std::string& f : {sock, root_.path("/run/vchassisd.pid"), root_.path("/var/log/vchassisd.log")}) {
        ASSERT_EQ(lstat(f.c_str(), &st), 0) << f;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << f;
    }
    // The system's own user still reaches the chassis.
    int fd = sp::dev::proto::connectTo(sock);
    EXPECT_GE(fd, 0);
    if (fd >= 0)
        close(fd);

    EXPECT_EQ(asNobody([&] {
                  int shm = shmget(LockMemory::SHM_KEY, 0, 0);
                  if (shm < 0)
                      return 1;
                  if (shmat(shm, nullptr, SHM_RDONLY) != reinterpret_cast<void*>(-1))
                      return 2;
                  struct sembuf take{0, -1, IPC_NOWAIT | SEM_UNDO};
                  int sec = semget(SemRWLock::KEY, 0, 0);
                  if (sec < 0 || semop(sec, &take, 1) == 0)
                      return 3;
                  zqlib_sem_t* h = zqlib_sem_open(kChannel);
                  if (h != nullptr && zqlib_sem_lock(h, kChannel) == 0)
                      return 4;
                  if (zqlib_sem_is_locked(kChannel) == 1)
                      return 5;
                  sp::dev::parts::LibSemaphore e(kEngineKey);
                  if (e.get() == 0 && e.tryLock() == 0)
                      return 6;
                  for (const std::string& n : stores) {
                      if (shm_open(n.c_str(), O_RDONLY, 0) >= 0)
                          return 7;
                  }
                  if (sp::dev::proto::connectTo(sock) >= 0)
                      return 8;
                  return 0;
              }),
              0);
}

// A lock object another user made under a lock's name (to hold it and block
// every writer of the database) is not used and not waited on: the system
// removes it and makes its own, saying so with the object's path; the other
// user, meeting the system's object, is refused with the path.
TEST_F(AccessTest, OtherUsersLockObject_IsMadeAgainAndTheirsRefusedNamingThePath)
{
    const std::string path = "/dev/shm/dblock_setup";
    shm_unlink("/dblock_setup");
    ASSERT_EQ(asNobody([] {
                  const int fd = shm_open("/dblock_setup", O_RDWR | O_CREAT | O_EXCL, 0666);
                  return fd >= 0 && flock(fd, LOCK_EX) == 0 ? 0 : 1;
              }),
              0);
    testing::internal::CaptureStderr();
    {
        SemaphoreLock lock("/dblock_setup", 0);
        EXPECT_TRUE(lock.isLocked()) << lock.error();
    }
    BMCRelationalDB db;
    std::string error = "(none)";
    try {
        db.initialize("SETUP");
    } catch (const SysobjException& e) {
        error = e.what();
    }
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(error, "(none)");
    EXPECT_NE(said.find(path + " is not this user's (file, owner 65534"), std::string::npos) << said;
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(asNobody([&path] {
                  SemaphoreLock theirs("/dblock_setup", 0);
                  return !theirs.isLocked() && theirs.error().find(path) != std::string::npos ? 0 : 1;
              }),
              0);
}

} // namespace
