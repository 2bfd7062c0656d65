/*
 * Checks that System V semaphores, shared memory and message queues under fixed keys are used only
 * when they belong to the caller and grant no more than allowed. One table of three kinds drives
 * each test, and small helpers make, find, inspect and remove objects with the raw system calls,
 * so the results of the code under test are judged independently of it. The objects live in the
 * kernel and outlast the process, which is why each test ends with all three keys removed.
 */
#include "platform/SysvObject.h"
#include "testsupport/TestRoot.h"

#include <gtest/gtest.h>

#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace {

using sp::platform::SysvKind;

// The fourth argument of semctl, a union that the calling program has to declare itself.
union SemArg {
    int val;
    struct semid_ds* buf;
};

struct Kind {
    SysvKind kind;
    key_t key;
    // Number of semaphores in the set, or bytes of the segment; a message queue has no size and
    // ignores it.
    size_t size;
    const char* name;
};

const Kind kKinds[] = {
    {SysvKind::Semaphore, 0x7E500001, 1, "semaphore"},
    {SysvKind::SharedMemory, 0x7E500002, 4096, "shared memory segment"},
    {SysvKind::MessageQueue, 0x7E500003, 0, "message queue"},
};

// Plants an object without going through sysvOpenOwn. IPC_EXCL makes it fail when the key is
// already taken, so an id returned here is a new object. The umask does not apply to these calls:
// mode 0666 is what the object gets.
int make(const Kind& k, int mode)
{
    switch (k.kind) {
    case SysvKind::Semaphore:
        return semget(k.key, static_cast<int>(k.size), IPC_CREAT | IPC_EXCL | mode);
    case SysvKind::SharedMemory:
        return shmget(k.key, k.size, IPC_CREAT | IPC_EXCL | mode);
    case SysvKind::MessageQueue:
        return msgget(k.key, IPC_CREAT | IPC_EXCL | mode);
    }
    return -1;
}

// Size 0 and no flags look up an existing object of any size without creating one; the result is
// negative when the key is free.
int find(const Kind& k)
{
    switch (k.kind) {
    case SysvKind::Semaphore:
        return semget(k.key, 0, 0);
    case SysvKind::SharedMemory:
        return shmget(k.key, 0, 0);
    case SysvKind::MessageQueue:
        return msgget(k.key, 0);
    }
    return -1;
}

// If the status call fails the result stays all zero. Its uid 0 would then look like root's, but
// its mode 0 does not pass the 0600 checks made next to it.
struct ipc_perm perm(const Kind& k, int id)
{
    struct ipc_perm p {};
    if (k.kind == SysvKind::Semaphore) {
        struct semid_ds ds {};
        SemArg a;
        a.buf = &ds;
        if (semctl(id, 0, IPC_STAT, a) == 0)
            p = ds.sem_perm;
    } else if (k.kind == SysvKind::SharedMemory) {
        struct shmid_ds ds {};
        if (shmctl(id, IPC_STAT, &ds) == 0)
            p = ds.shm_perm;
    } else {
        struct msqid_ds ds {};
        if (msgctl(id, IPC_STAT, &ds) == 0)
            p = ds.msg_perm;
    }
    return p;
}

// A free key is no error, so the teardown can run after a test that has already removed its
// objects.
void removeKey(const Kind& k)
{
    const int id = find(k);
    if (id < 0)
        return;
    if (k.kind == SysvKind::Semaphore)
        semctl(id, 0, IPC_RMID);
    else if (k.kind == SysvKind::SharedMemory)
        shmctl(id, IPC_RMID, nullptr);
    else
        msgctl(id, IPC_RMID, nullptr);
}

class SysvObjectTest : public ::testing::Test {
protected:
    // Also runs after a failed ASSERT has left a test early, so no object stays to disturb the
    // next one.
    void TearDown() override
    {
        for (const Kind& k : kKinds)
            removeKey(k);
    }
};

TEST_F(SysvObjectTest, OwnObjectIsMadeOnceAndFoundAgain)
{
    for (const Kind& k : kKinds) {
        bool made = false;
        std::string note;
        EXPECT_EQ(sp::platform::sysvOpenOwn(k.kind, k.key, k.size, 0600, false, &made, &note), -1) << k.name;
        EXPECT_EQ(errno, ENOENT) << k.name;
        const int id = sp::platform::sysvOpenOwn(k.kind, k.key, k.size, 0600, true, &made, &note);
        ASSERT_GE(id, 0) << k.name;
        EXPECT_TRUE(made) << k.name;
        // The mask drops the status flags that the kernel keeps above the permission bits of a
        // segment.
        EXPECT_EQ(perm(k, id).mode & 0777, 0600u) << k.name;
        EXPECT_EQ(sp::platform::sysvOpenOwn(k.kind, k.key, k.size, 0600, true, &made, &note), id) << k.name;
        EXPECT_FALSE(made) << k.name;
        EXPECT_TRUE(note.empty()) << note;
        EXPECT_EQ(sp::platform::sysvCheckOwn(k.kind, id, k.key), 0) << k.name;
    }
}

// An object of this user that grants group or others more than the caller
// names is not taken as its own; a peer group's bits are.
TEST_F(SysvObjectTest, WiderModeIsNotOwnUnlessGranted)
{
    for (const Kind& k : kKinds) {
        // Of 0660, the bits beyond the owner's are 060: with 0 granted the check gives 1, with 060
        // granted it gives 0 for the same object.
        const int id = make(k, 0660);
        ASSERT_GE(id, 0) << k.name;
        std::string why;
        EXPECT_EQ(sp::platform::sysvCheckOwn(k.kind, id, k.key, 0, &why), 1) << k.name;
        char key[16];
        snprintf(key, sizeof key, "0x%08x", static_cast<unsigned>(k.key));
        EXPECT_NE(why.find(key), std::string::npos) << why;
        EXPECT_NE(why.find(k.name), std::string::npos) << why;
        EXPECT_NE(why.find("mode 0660"), std::string::npos) << why;
        EXPECT_EQ(sp::platform::sysvCheckOwn(k.kind, id, k.key, 060), 0) << k.name;
        removeKey(k);
    }
}

// Another user made the object first, open to all: the system's opener
// removes it and makes its own; another user's opener cannot take the
// system's object and is refused.
TEST_F(SysvObjectTest, ObjectMadeFirstByAnotherUserIsReplacedOrRefused)
{
    if (!sp::test::canActAsOtherUser())
        GTEST_SKIP() << "needs root to act as another user";
    for (const Kind& k : kKinds) {
        ASSERT_EQ(sp::test::asOtherUser([&] { return make(k, 0666) >= 0 ? 0 : 1; }), 0) << k.name;
        const int foreign = find(k);
        ASSERT_GE(foreign, 0);
        EXPECT_EQ(perm(k, foreign).uid, sp::test::kOtherUser);

        // A lookup that does not create: the stranger's object is gone.
        std::string note;
        EXPECT_EQ(sp::platform::sysvOpenOwn(k.kind, k.key, k.size, 0600, false, nullptr, &note), -1);
        EXPECT_EQ(errno, ENOENT);
        EXPECT_NE(note.find("removed"), std::string::npos) << note;
        EXPECT_LT(find(k), 0) << k.name;

        // Planted a second time because the lookup above has removed the first one.
        ASSERT_EQ(sp::test::asOtherUser([&] { return make(k, 0666) >= 0 ? 0 : 1; }), 0) << k.name;
        bool made = false;
        // Emptied so that the text checked below can only come from the creating call.
        note.clear();
        const int id = sp::platform::sysvOpenOwn(k.kind, k.key, k.size, 0600, true, &made, &note);
        ASSERT_GE(id, 0) << k.name;
        EXPECT_TRUE(made);
        EXPECT_NE(note.find(" is not this user's (owner 65534, creator 65534, mode 0666): removed"),
                  std::string::npos)
            << note;
        const struct ipc_perm p = perm(k, id);
        EXPECT_EQ(p.uid, 0u);
        // The creator is checked beside the owner because IPC_SET can change the owner but never
        // the creator: 0 here shows a new object, not the planted one handed over.
        EXPECT_EQ(p.cuid, 0u);
        EXPECT_EQ(p.mode & 0777, 0600u);

        // The other user meets the system's object: refused, left as it is.
        EXPECT_EQ(sp::test::asOtherUser([&] {
                      std::string n;
                      const int r = sp::platform::sysvOpenOwn(k.kind, k.key, k.size, 0600, true, nullptr, &n);
                      // All three conditions are tested inside the callback, where errno and the
                      // note are at hand; only 0 or 1 is passed out.
                      return r == -1 && errno == EACCES && n.find("refused") != std::string::npos ? 0 : 1;
                  }),
                  0)
            << k.name;
        // The same id shows that the refused call did not remove the object and make another.
        EXPECT_EQ(find(k), id);
        removeKey(k);
    }
}

} // namespace
