// ZUMRAMain's process object: start-up (tree, parameters, identity, gateway
// files, request table, queue, threads), the ready message, the wait for
// SIGTERM or SIGHUP and the shutdown.

#include "remote/daemons/ZumraProcess.h"

#include <errno.h>
#include <signal.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <unistd.h>

#include "modelsysobj/ModelProfileResolver.h"
#include "modelsysobj/TreeStartUp.h"
#include "objtree/Builder.h"
#include "baseutil/procready.h"
#include "platform/RootPath.h"
#include "remote/daemons/Zumra.h"
#include "sptrace/sptrace.h"
#include "zumrapeers/ProcManager.h"

namespace zumra {

namespace {
std::mutex g_instanceMutex;
ZUMRAProcessMain* g_instance = nullptr;
} // namespace

ZumraSPTraceInitializer::ZumraSPTraceInitializer() : manager_(new SPTraceManager())
{
    manager_->start();
}

ZumraSPTraceInitializer::~ZumraSPTraceInitializer()
{
    manager_->end();
    delete manager_;
}

LocalFactory::~LocalFactory() = default;

void* LocalFactory::createInstance(const std::string& name)
{
    if (name == "NameResolver")
        return static_cast<void*>(static_cast<sp::sysobj::NameResolver*>(new ModelProfileResolver()));
    return ModelSysobjFactory::createInstance(name);
}

ZUMRAProcessMain::ZUMRAProcessMain()
{
    std::lock_guard<std::mutex> g(g_instanceMutex);
    if (!g_instance)
        g_instance = this;
}

ZUMRAProcessMain::~ZUMRAProcessMain()
{
    std::lock_guard<std::mutex> g(g_instanceMutex);
    if (g_instance == this)
        g_instance = nullptr;
}

ZUMRAProcessMain* ZUMRAProcessMain::getInstance()
{
    std::lock_guard<std::mutex> g(g_instanceMutex);
    return g_instance;
}

void ZUMRAProcessMain::setQueueId(int32_t id)
{
    std::lock_guard<std::mutex> g(mutex_);
    queueId_ = id;
}

int32_t ZUMRAProcessMain::queueId()
{
    std::lock_guard<std::mutex> g(mutex_);
    return queueId_;
}

void sendReady()
{
    struct {
        long mtype;
        char text[11];
    } msg;
    msg.mtype = 1;
    memcpy(msg.text, "ZUMRA_Ready", 11);
    // The queue the platform start-up waits on, owner-only as it makes it.
    const int q = zqlib_open_process_ready_queue();
    if (q >= 0)
        ::msgsnd(q, &msg, 11, IPC_NOWAIT);
    trace(kLvInfo, 0x030E, 0x0B, static_cast<uint32_t>(q));
}

namespace {

void wakeAll()
{
    wakeWatch();
    std::lock_guard<std::mutex> g(RequestTable::mutex);
    RequestTable::cond.notify_all();
}

void sendStop(int qid)
{
    if (qid >= 0)
        sendQueue(qid, stopMessage());
}

} // namespace

void ZUMRAProcessMain::abandonThreads()
{
    pthread_t* t[3] = {&dispatcher_, &watch_, &receiver_};
    for (int i = 0; i < 3; ++i)
        if (joinable_[i]) {
            pthread_detach(*t[i]);
            joinable_[i] = false;
        }
}

int ZUMRAProcessMain::init()
{
    trace(kLvInfo, 0x0301, 0x01);
    try {
        static LocalFactory factory; // lives as long as the tree
        sp::model::registerDatabases(factory);
        sp::sysobj::Builder builder;
        builder.setFactory(&factory);
        builder.load("/sp/etc/sysobj.prop", "/sp/etc/zumra_action.csv");
        builder.build();
    } catch (const std::exception& e) {
        traceText(kLvError, 0x0301, 0x11, e.what());
        return -1;
    } catch (...) {
        trace(kLvError, 0x0301, 0x11);
        return -1;
    }
    if (!initZumraProperty()) {
        trace(kLvError, 0x0301, 0x12);
        return -1;
    }
    ConfManager* conf = ConfManager::getInstance();

    const Identity ident = determineIdentity();
    EnvFileManager* env = EnvFileManager::getInstance();
    env->clear();
    if (ident.publish & 1)
        env->setProperty("ZumraID", ident.id);
    if (ident.publish & 2)
        env->setProperty("Destination", std::to_string(ident.destination));
    sp::platform::makeDirs(sp::platform::rootPath("/var/zumra/hardap/tmp"), 0700);
    if (env->save(kEnvFile) != 0) {
        trace(kLvError, 0x0301, 0x10);
        return -1;
    }
    if (ident.result != 0) {
        trace(kLvError, 0x0301, 0x04, static_cast<uint32_t>(ident.result));
        return -1;
    }
    if ((ident.mode == 1 || ident.mode == 2) && gatewayInitialize(ident.mode, ident.id) != 1) {
        trace(kLvError, 0x0301, 0x13, static_cast<uint32_t>(ident.mode));
        return -1;
    }
    if (const int rec = patchSysconfig(ident.id)) {
        trace(kLvError, 0x0301, static_cast<unsigned>(rec));
        return -1;
    }
    const uint32_t initial[17] = {1};
    ZUMRAState::getInstance(initial);
    if (!restoreGatewayFiles()) {
        trace(kLvError, 0x0301, 0x05);
        return -1;
    }
    if (!RequestTable::getInstance(static_cast<int>(conf->getInt("EventMaxEntry")))) {
        trace(kLvError, 0x0301, 0x0B);
        return -1;
    }
    const int qid = openQueue(true);
    if (qid < 0) {
        trace(kLvError, 0x0301, 0x0A, static_cast<uint32_t>(qid));
        return -1;
    }
    setQueueId(qid);

    if (pthread_create(&dispatcher_, nullptr, dispatcherThread, nullptr) != 0) {
        trace(kLvError, 0x0301, 0x07);
        return -1;
    }
    joinable_[0] = true;
    if (pthread_create(&watch_, nullptr, watchThread, nullptr) != 0) {
        trace(kLvError, 0x0301, 0x08);
        g_stop = 1;
        wakeAll();
        abandonThreads();
        return -1;
    }
    joinable_[1] = true;
    if (pthread_create(&receiver_, nullptr, receiverThread, nullptr) != 0) {
        trace(kLvError, 0x0301, 0x09);
        g_stop = 1;
        wakeAll();
        abandonThreads();
        return -1;
    }
    joinable_[2] = true;
    trace(kLvInfo, 0x0301, 0x02);
    return 0;
}

int ZUMRAProcessMain::startGatewayAndState()
{
    trace(kLvInfo, 0x0302, 0x01);
    bool ok = gatewayStart() == 1;
    uint32_t words[17] = {};
    if (ok) {
        ok = readGatewayState(words) == 0;
        if (ok)
            ZUMRAState::getInstance()->set(words);
    }
    if (!ok) {
        trace(kLvError, 0x0302, 0x03);
        g_stop = 1;
        sendStop(queueId());
        wakeAll();
        abandonThreads();
        return -1;
    }
    trace(kLvInfo, 0x0302, 0x02, words[0]);
    return 0;
}

void ZUMRAProcessMain::run(int, char**)
{
    trace(kLvInfo, 0x030E, 0x01);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) {
        trace(kLvError, 0x030E, 0x07);
        return;
    }
    const int reg = ProcRegister(getpid(), kProgramPath, 0, 0);
    if (reg != 0) {
        trace(kLvError, 0x030E, 0x0C, static_cast<uint32_t>(reg), static_cast<uint32_t>(errno));
        return;
    }
    if (init() == 0 && startGatewayAndState() == 0)
        sendReady();
    else
        trace(kLvError, 0x030E, 0x04);
    startEnded();
    int sig = 0;
    if (sigwait(&set, &sig) != 0)
        trace(kLvError, 0x030E, 0x0A);
    else
        trace(kLvInfo, 0x030E, 0x09, static_cast<uint32_t>(sig));
    stop();
    ProcMonitorDeRegister(kProgramPath);
    trace(kLvInfo, 0x030E, 0x02);
}

void ZUMRAProcessMain::stop()
{
    trace(kLvInfo, 0x0306, 0x01);
    // The flag first: a restart of the watch that has not begun yet sees it
    // and leaves the stopped gateway alone.
    g_stop = 1;
    if (gatewayStop() != 1)
        trace(kLvError, 0x0306, 0x03);
    const int qid = queueId();
    sendStop(qid);
    wakeAll();
    pthread_t* t[3] = {&dispatcher_, &watch_, &receiver_};
    for (int i = 0; i < 3; ++i) {
        if (!joinable_[i])
            continue;
        trace(kLvInfo, 0x0306, 0x04, static_cast<uint32_t>(i));
        pthread_join(*t[i], nullptr);
        joinable_[i] = false;
        *t[i] = 0;
        trace(kLvInfo, 0x0306, 0x05, static_cast<uint32_t>(i));
    }
    // The receiver may have made the queue again.
    const int now = queueId();
    if (now >= 0 && removeQueue(now) != 0)
        trace(kLvError, 0x0306, 0x06);
    trace(kLvInfo, 0x0306, 0x02);
}

} // namespace zumra
