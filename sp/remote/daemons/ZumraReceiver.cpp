// The event receiver: the process's System V queue, its messages turned into
// requests, state notices, gateway file imports and error-level clearing.

#include "remote/daemons/Zumra.h"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "common/SPException.h"
#include "modelsysobj/ModelTypes.h"
#include "objtree/Component.h"
#include "platform/Clock.h"
#include "platform/RootPath.h"
#include "platform/SysvObject.h"
#include "remote/daemons/ZumraProcess.h"
#include "zumrapeers/ZqlibStandins.h"

namespace zumra {

namespace {

// Turns messages from one System V queue into queued requests, state changes, file imports and
// error-level clearing. receiverThread waits for a ready file, opens the queue and blocks in
// msgrcv; handleMessage acts on one message and returns false to end the loop. Requests go into
// the shared RequestTable under its mutex, followed by a wake of its condition. When the queue
// fails, the thread makes a new one and gives its id to the process object. The flag below lets
// state message 10 queue its start requests once, until resetStartNotice clears it.
std::atomic<uint8_t> g_startNoticeDone{0};

// ftok derives the key from the token file's inode and device and the id 1, so programs sharing
// the queue must use the same file and id. An unreachable file gives -1, which openQueue tests
// for.
key_t queueKey()
{
    return ::ftok(sp::platform::rootPath(kMsgqToken).c_str(), 1);
}

// Trimmed value of a key=value line of the queue settings ("" when none).
std::string queueSetting(const char* key)
{
    sp::util::config::CppProperties p(true);
    try {
        p.load(sp::platform::rootPath(kQueueSettings));
    } catch (...) {
        // Settings that can't be loaded count as a missing key, so queueGroup falls back to the
        // process's own group.
        return {};
    }
    return p.exist(key) ? p.getProperty(key) : std::string();
}

void wakeDispatcher()
{
    // Holding the mutex keeps the notify from falling between a waiter's look at the table and its
    // wait. addRequest has released the mutex by then; calling this with it held would deadlock.
    std::lock_guard<std::mutex> g(RequestTable::mutex);
    RequestTable::cond.notify_one();
}

// Adds a request under the table mutex; `needRoom` checks hasRoom first and
// `unique` skips a kind already queued.
bool addRequest(int kind, int arg, const void* data, bool needRoom, bool unique, unsigned op = 0x0E03)
{
    std::lock_guard<std::mutex> g(RequestTable::mutex);
    RequestTable* t = RequestTable::getInstance(128);
    if (!t)
        return false;
    // find and add run under the same lock, so no other thread can slip in the same kind between
    // them. A duplicate returns false just as a full table does, and callers that wake on true
    // then skip the wake.
    if (unique && t->find(kind)) {
        trace(kLvDebug, op, 0x09, static_cast<uint32_t>(kind));
        return false;
    }
    if (needRoom && !t->hasRoom()) {
        trace(kLvError, op, 0x06, static_cast<uint32_t>(kind));
        return false;
    }
    return t->add(kind, arg, data);
}

bool reportableState(uint32_t s) { return s == 32 || s == 0x10000; }
bool acceptingState(uint32_t s) { return s == 32 || s == 0x10000 || s == 0x20000 || s == 0x30000; }

// Byte 492 of the root's setup data is '1': errors of kinds 7 and 8 go out.
bool reportKinds78()
{
    // Zeroed so that byte 492 reads as not '1' if the property fills less than the buffer. A tree
    // failure also gives false, which holds these errors back.
    uint8_t setup[768] = {};
    try {
        sp::sysobj::Component* root = sp::sysobj::Component::getRoot();
        if (!root)
            return false;
        sp::sysobj::Component::ReadLock lock(root);
        root->getProperty(PROP_SETUP_INFO, setup, sizeof setup);
    } catch (...) {
        trace(kLvError, 0x0E05, 0x03);
        return false;
    }
    return setup[492] == '1';
}

// The folders whose files outside software may hand over for the store.
const char* const kImportFolders[] = {"/conf/sp/zumra/zcm/etc", "/var/zumra/tmp"};

// The real path of a regular file, not a link, directly inside one of the
// import folders; "" when the path is refused.
std::string importablePath(const char* path)
{
    if (!path || path[0] != '/')
        return {};
    const std::string real = sp::platform::rootPath(path);
    struct stat st;
    // lstat looks at the name itself, so a link as the last part of the path fails the
    // regular-file test.
    if (::lstat(real.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    const size_t slash = real.rfind('/');
    const std::string dir = real.substr(0, slash), name = real.substr(slash + 1);
    if (name.empty() || name == "." || name == "..")
        return {};
    char resolved[PATH_MAX];
    // Resolving the folder follows links and "..": /var/zumra/tmp/../x/f has the folder
    // /var/zumra/x, which equals neither import folder. The comparison is for equality, so
    // subfolders are refused too.
    if (!::realpath(dir.c_str(), resolved))
        return {};
    for (const char* f : kImportFolders) {
        char allowed[PATH_MAX];
        if (::realpath(sp::platform::rootPath(f).c_str(), allowed) && strcmp(allowed, resolved) == 0)
            return std::string(resolved) + "/" + name;
    }
    return {};
}

} // namespace

void resetStartNotice() { g_startNoticeDone = 0; }

// The setting may be a number or a name: "120" is used as gid 120, while "120x" leaves unparsed
// text and is looked up as a group name. A missing setting or unknown name gives the process's own
// group.
gid_t queueGroup()
{
    const std::string g = queueSetting("QueueGroup");
    if (g.empty())
        return ::getegid();
    char* end = nullptr;
    const long n = strtol(g.c_str(), &end, 10);
    if (end != g.c_str() && *end == '\0' && n >= 0)
        return static_cast<gid_t>(n);
    if (const struct group* gr = ::getgrnam(g.c_str()))
        return gr->gr_gid;
    return ::getegid();
}

// With create the queue is made and its access set; without it an existing one is just looked up.
// Returns the id, -9 when a lookup finds no queue, or -1. An id of 0 is valid, so callers must
// test for less than 0.
int openQueue(bool create)
{
    const key_t key = queueKey();
    if (key == static_cast<key_t>(-1)) {
        utrace(kLvError, 0x0501, 0x03, static_cast<uint32_t>(errno));
        return -1;
    }
    // Owner and group only: the group is that of the relay and the posters.
    // The receiver owns the key: a queue that another user made first is
    // removed and made again (the relay and the posters only open it).
    std::string note;
    const int id = create ? sp::platform::sysvOpenOwn(sp::platform::SysvKind::MessageQueue, key, 0, 0660, true,
                                                      nullptr, &note)
                          : ::msgget(key, 0);
    if (!note.empty())
        std::fprintf(stderr, "ZUMRA queue: %s\n", note.c_str());
    if (id < 0) {
        utrace(kLvError, 0x0501, 0x04, static_cast<uint32_t>(errno));
        return (!create && errno == ENOENT) ? -9 : -1;
    }
    if (create) {
        struct msqid_ds ds;
        // IPC_SET takes owner, group, mode and size limit from the structure, so the current
        // values are read first and two of them changed. If this fails, the queue is still
        // returned.
        if (::msgctl(id, IPC_STAT, &ds) == 0) {
            ds.msg_perm.mode = 0660;
            ds.msg_perm.gid = queueGroup();
            if (::msgctl(id, IPC_SET, &ds) != 0)
                utrace(kLvError, 0x0501, 0x05, static_cast<uint32_t>(errno));
        }
    }
    return id;
}

int sendQueue(int qid, const ZumraMessage& m)
{
    for (int attempt = 0; attempt < 4; ++attempt) {
        // IPC_NOWAIT makes a full queue fail at once instead of blocking the caller; just an
        // interrupted call is tried again, four tries in all. The size counts the text without
        // mtype, as msgrcv also expects.
        if (::msgsnd(qid, &m, kZumraMessageText, IPC_NOWAIT) == 0)
            return 0;
        if (errno != EINTR) {
            utrace(kLvError, 0x0502, 0x03, static_cast<uint32_t>(errno));
            return -1;
        }
        sp::platform::clock::sleepMs(1000);
    }
    return -1;
}

int removeQueue(int qid)
{
    if (::msgctl(qid, IPC_RMID, nullptr) != 0) {
        utrace(kLvError, 0x0503, 0x03, static_cast<uint32_t>(errno));
        return -1;
    }
    return 0;
}

// handleMessage accepts kind 3 when both the pid in the message and the kernel's sender pid are
// this process, so it must be sent from here. mtype is 1 because the receiver asks for that type.
ZumraMessage stopMessage()
{
    ZumraMessage m;
    memset(&m, 0, sizeof m);
    m.mtype = 1;
    m.pid = static_cast<int32_t>(::getpid());
    m.kind = 3;
    return m;
}

// An accepted file is removed even if its import fails, so the sender must hand it over again; a
// refused path is left untouched.
bool importFromMessage(int slot, const char* path)
{
    const std::string real = importablePath(path);
    if (real.empty()) {
        // Refused: the file is not ours to import or remove.
        trace(kLvError, 0x0E03, 0x11, static_cast<uint32_t>(slot));
        return false;
    }
    const bool ok = importGatewayFile(slot, real.c_str());
    if (!ok)
        trace(kLvError, 0x0E03, 0x07, static_cast<uint32_t>(slot));
    ::unlink(real.c_str());
    return ok;
}

// False means that the receiver must end: either g_stop is set or this process sent its own stop
// message. Unknown kinds and failed work still return true, so that one bad message doesn't end
// the thread.
bool handleMessage(const ZumraMessage& m, pid_t sender)
{
    trace(kLvDebug, 0x0E01, 0x07, static_cast<uint32_t>(m.kind), static_cast<uint32_t>(m.param));
    if (g_stop.load())
        return false;
    if (m.kind == 3) {
        // Only this process stops its receiver.
        if (m.pid == ::getpid() && sender == ::getpid())
            return false;
        trace(kLvError, 0x0E03, 0x12, static_cast<uint32_t>(m.pid), static_cast<uint32_t>(sender));
        return true;
    }
    uint32_t state[17];
    ZUMRAState::getInstance()->get(state);
    // The state before this message. Kind 1 may replace the stored state below, but the tests on
    // cur still use the old one.
    const uint32_t cur = state[0];
    const uint32_t param = static_cast<uint32_t>(m.param);
    switch (m.kind) {
    case 1:
        if (param == 1 || param == 32 || param == 0x10000 || param == 0x20000 || param == 0x30000) {
            uint32_t next[17];
            // Word 0 holds the state and words 1 to 16 hold one message byte apiece, widened to 32
            // bits.
            next[0] = param;
            for (int i = 0; i < 16; ++i)
                next[1 + i] = m.data[i];
            ZUMRAState::getInstance()->set(next);
            trace(kLvInfo, 0x0E03, 0x0A, param);
            if (param == 32)
                addRequest(2, 0, nullptr, true, true);
        } else if (param == 20) {
            if (reportableState(cur))
                addRequest(3, 0, nullptr, false, false);
        } else if (param == 10) {
            // A repeated param 10 does nothing until the flag is reset. Kinds 2 and 3 are skipped
            // if already waiting.
            if (g_startNoticeDone.load() == 0) {
                addRequest(4, 0, nullptr, false, false);
                addRequest(2, 0, nullptr, false, true);
                addRequest(3, 0, nullptr, false, true);
                g_startNoticeDone = 1;
            }
        }
        wakeDispatcher();
        break;
    case 2: {
        char path[257];
        // A path may fill all 256 bytes without a terminator, hence the extra byte.
        memcpy(path, m.data, 256);
        path[256] = '\0';
        importFromMessage(m.param, path);
        break;
    }
    case 101: {
        // An error with 7 or 8 in byte 48 or 50 needs the setup's consent before the state is even
        // looked at.
        if (m.data[48] == 7 || m.data[48] == 8 || m.data[50] == 7 || m.data[50] == 8) {
            if (!reportKinds78()) {
                trace(kLvInfo, 0x0E03, 0x14, m.data[48], m.data[50]);
                break;
            }
        }
        if (reportableState(cur)) {
            uint16_t logId;
            memcpy(&logId, m.data + 16, 2);
            trace(kLvInfo, 0x0E03, 0x0C, logId);
            addRequest(1, 0, m.data, false, false);
            wakeDispatcher();
        } else {
            trace(kLvInfo, 0x0E03, 0x0D, cur);
        }
        break;
    }
    case 102:
    case 104: {
        int rc;
        if (m.kind == 102 || m.param != 0)
            rc = ZumraClearErrLvl::getInstance()->clear(m.data, 1);
        else
            rc = ZumraClearErrLvl::getInstance()->clear(nullptr, 0);
        if (rc != 0) {
            trace(kLvError, 0x0E03, 0x10, static_cast<uint32_t>(m.kind));
        } else if (cur == 32 && m.kind == 102 && m.param == 1) {
            // Follows a successful clear by kind 102 with param 1 in state 32; a request of kind 2
            // already waiting is enough.
            if (addRequest(2, 0, nullptr, true, true))
                wakeDispatcher();
        }
        break;
    }
    case 103:
    case 107:
        if (acceptingState(cur)) {
            const bool withUnit = m.kind == 103 && m.param == 1;
            if (addRequest(m.kind == 103 ? 5 : 8, m.param, withUnit ? m.data : nullptr, true, false))
                wakeDispatcher();
            else
                trace(kLvError, 0x0E03, 0x0E, static_cast<uint32_t>(m.kind));
        }
        break;
    case 105:
        if (addRequest(6, 0, nullptr, true, false))
            wakeDispatcher();
        break;
    case 106:
        if (acceptingState(cur)) {
            // Bit 2 of param says that the data holds a text, the same bit
            // ZumraConnectCheck::execute tests: param 1 passes null, 2 and 3 pass the data.
            if (addRequest(7, m.param, (param & 2) ? m.data : nullptr, true, false))
                wakeDispatcher();
        }
        break;
    case 108:
        zugdaemon("initialize");
        touch(sp::platform::rootPath("/var/zumra/zumra_init").c_str());
        break;
    default:
        trace(kLvError, 0x0E03, 0x08, static_cast<uint32_t>(m.kind));
        break;
    }
    trace(kLvDebug, 0x0E03, 0x02, static_cast<uint32_t>(m.kind));
    return true;
}

void* receiverThread(void*)
{
    trace(kLvInfo, 0x0E01, 0x01);
    for (int checks = 1; !fileExists(kMsgHandlerReady); ++checks) {
        if (g_stop.load()) {
            trace(kLvInfo, 0x0E01, 0x03);
            return nullptr;
        }
        if (checks % 10 == 0)
            trace(kLvInfo, 0x0E01, 0x09, static_cast<uint32_t>(checks));
        sp::platform::clock::sleepMs(1000);
    }
    // This open doesn't create. Without a queue, qid is negative and the first pass of the loop
    // goes straight to the branch that makes one.
    int qid = openQueue(false);
    if (qid < 0)
        trace(kLvError, 0x0E01, 0x05, static_cast<uint32_t>(qid));
    // Failed creations allowed in a row: five failures count it down to 0 and the next broken pass
    // ends the thread. A success sets it back to 5.
    int budget = 5;
    for (;;) {
        bool broken = qid < 0;
        ZumraMessage m;
        if (!broken) {
            // Cleared so that a short message leaves zeros behind it, not bytes of the one before.
            memset(&m, 0, sizeof m);
            const ssize_t n = ::msgrcv(qid, &m, kZumraMessageText, 1, 0);
            if (n < 0) {
                if (errno == EINTR) {
                    sp::platform::clock::sleepMs(5000);
                    continue;
                }
                trace(kLvError, 0x0E01, 0x04, static_cast<uint32_t>(errno));
                broken = true;
            }
        }
        if (broken) {
            // Tested before the repair, so a queue that vanishes during shutdown isn't made again.
            if (g_stop.load() || budget == 0) {
                trace(kLvError, 0x0E01, 0x08);
                break;
            }
            if (qid >= 0)
                removeQueue(qid);
            qid = openQueue(true);
            if (qid < 0) {
                --budget;
                trace(kLvError, 0x0E01, 0x06, static_cast<uint32_t>(budget));
            } else {
                if (ZUMRAProcessMain* p = ZUMRAProcessMain::getInstance())
                    p->setQueueId(qid);
                budget = 5;
            }
            sp::platform::clock::sleepMs(5000);
            continue;
        }
        struct msqid_ds ds;
        // The kernel keeps the pid of the last msgsnd in msg_lspid. If it can't be read, -1
        // matches no process and a stop message is refused.
        const pid_t sender = ::msgctl(qid, IPC_STAT, &ds) == 0 ? ds.msg_lspid : -1;
        if (!handleMessage(m, sender)) {
            trace(kLvInfo, 0x0E01, 0x03);
            break;
        }
    }
    trace(kLvInfo, 0x0E01, 0x02);
    return nullptr;
}

} // namespace zumra
