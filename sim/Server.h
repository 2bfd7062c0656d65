#pragma once
// The socket side of vchassisd: serves the device layer's wire protocol
// (devlayer/Protocol.h) and the vchassis commands against one chassis.

#include "VChassis.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace sp::sim {

class DeviceServer {
public:
    DeviceServer(VChassis& c, std::string socketPath);
    ~DeviceServer();
    DeviceServer(const DeviceServer&) = delete;
    DeviceServer& operator=(const DeviceServer&) = delete;
    // Binds and starts accepting. False with a reason when it cannot.
    bool start(std::string& error);
    void stop();

private:
    struct OpenEntry;
    void acceptLoop();
    void workerLoop();
    void serve(int fd);
    void serveOpen(int fd, const std::string& payload);
    void serveIoctl(int fd, const std::string& payload);
    void serveOpenIoctl(int fd, const std::string& payload);
    void serveIoctlList(int fd, const std::string& payload);
    void servePoll(int fd, const std::string& payload);
    void serveControl(int fd, const std::string& payload);
    std::shared_ptr<OpenEntry> lookup(uint64_t token);

    VChassis& c_;
    std::string path_;
    int listenFd_ = -1;
    std::thread acceptThread_;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::condition_variable work_;   // a connection queued, or stopping (idle workers)
    std::condition_variable done_;   // a connection or a worker ended (stop waits)
    int active_ = 0;                 // connections accepted and not yet closed
    std::deque<int> queue_;          // accepted, waiting for a worker
    size_t idle_ = 0;                // workers waiting for a connection
    int workers_ = 0;                // worker threads alive
    static constexpr size_t kIdleWorkersMax = 16;
    std::map<int, bool> conns_;
    std::map<uint64_t, std::weak_ptr<OpenEntry>> files_;
    uint64_t nextToken_ = 0;
};

} // namespace sp::sim
