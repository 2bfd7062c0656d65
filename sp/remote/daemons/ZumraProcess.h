#pragma once
// The process object of ZUMRAMain: start-up, the life between the
// termination signals, shutdown; the trace initialiser and the tree factory.

#include <pthread.h>
#include <stdint.h>

#include <mutex>
#include <string>

#include "modelsysobj/ModelSysobjFactory.h"

class SPTraceManager;

namespace zumra {

class ZumraSPTraceInitializer {
public:
    ZumraSPTraceInitializer();
    virtual ~ZumraSPTraceInitializer();
    ZumraSPTraceInitializer(const ZumraSPTraceInitializer&) = delete;
    ZumraSPTraceInitializer& operator=(const ZumraSPTraceInitializer&) = delete;

private:
    SPTraceManager* manager_;
};

// The tree's factory of this process: the model's name resolver, the rest
// from the model factory.
class LocalFactory : public ModelSysobjFactory {
public:
    ~LocalFactory() override;
    void* createInstance(const std::string& name) override;
};

class ZUMRAProcessMain {
public:
    ZUMRAProcessMain();
    virtual ~ZUMRAProcessMain();
    ZUMRAProcessMain(const ZUMRAProcessMain&) = delete;
    ZUMRAProcessMain& operator=(const ZUMRAProcessMain&) = delete;

    static ZUMRAProcessMain* getInstance();
    void run(int argc, char** argv);
    int init();
    void stop();
    void setQueueId(int32_t id);
    int32_t queueId();

private:
    int startGatewayAndState();
    void abandonThreads();
    pthread_t dispatcher_ = 0;
    pthread_t watch_ = 0;
    pthread_t receiver_ = 0;
    int32_t queueId_ = -1;
    bool joinable_[3] = {false, false, false};
    std::mutex mutex_;
};

// Sends "ZUMRA_Ready" (type 1) to the platform initialisation's ready queue.
void sendReady();

} // namespace zumra
