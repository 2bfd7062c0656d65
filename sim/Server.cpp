#include "Server.h"

#include "devlayer/Protocol.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <vector>

namespace proto = sp::dev::proto;

namespace sp::sim {
namespace {

// The caller's buffers as the daemon received them.
class MarshalledMemory : public sp::sim::kernel::UserMemory {
public:
    struct Buf {
        uint64_t addr;
        std::vector<uint8_t> data;
        uint32_t flags;
        bool dirty = false;
    };
    std::vector<Buf> bufs;

    bool read(uintptr_t a, void* dst, size_t n) override
    {
        for (auto& b : bufs) {
            if (a >= b.addr && a - b.addr <= b.data.size() && n <= b.data.size() - (a - b.addr)) {
                memcpy(dst, b.data.data() + (a - b.addr), n);
                return true;
            }
        }
        return false;
    }
    bool write(uintptr_t a, const void* src, size_t n) override
    {
        for (auto& b : bufs) {
            if (a >= b.addr && a - b.addr <= b.data.size() && n <= b.data.size() - (a - b.addr)) {
                memcpy(b.data.data() + (a - b.addr), src, n);
                b.dirty = true;
                return true;
            }
        }
        return false;
    }
};

void replyError(int fd, int err)
{
    proto::Writer w;
    w.i32(err).u32(0);
    proto::sendFrame(fd, proto::kReply, w.data());
}

} // namespace

struct DeviceServer::OpenEntry {
    std::unique_ptr<DeviceFile> file;
    int conn = -1;
    ~OpenEntry()
    {
        file.reset();   // release first: its poll wake-ups write to conn
        if (conn >= 0) {
            ::close(conn);
        }
    }
};

DeviceServer::DeviceServer(VChassis& c, std::string socketPath) : c_(c), path_(std::move(socketPath))
{
    std::random_device rd;
    nextToken_ = (static_cast<uint64_t>(rd()) << 32) ^ rd();
}

DeviceServer::~DeviceServer() { stop(); }

bool DeviceServer::start(std::string& error)
{
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    if (path_.size() >= sizeof a.sun_path) {
        error = "socket path too long: " + path_;
        return false;
    }
    memcpy(a.sun_path, path_.c_str(), path_.size() + 1);
    listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) {
        error = std::string("socket: ") + strerror(errno);
        return false;
    }
    ::unlink(path_.c_str());
    // Owner-only whatever the umask; set between bind and listen, so no
    // connection is accepted before the mode holds.
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::chmod(path_.c_str(), 0600) != 0 ||
        ::listen(listenFd_, 64) != 0) {
        error = "bind " + path_ + ": " + strerror(errno);
        ::close(listenFd_);
        listenFd_ = -1;
        return false;
    }
    acceptThread_ = std::thread([this] { acceptLoop(); });
    return true;
}

void DeviceServer::stop()
{
    if (listenFd_ < 0) {
        return;
    }
    stopping_ = true;
    ::shutdown(listenFd_, SHUT_RDWR);
    if (acceptThread_.joinable()) {
        acceptThread_.join();
    }
    ::close(listenFd_);
    listenFd_ = -1;
    ::unlink(path_.c_str());
    std::unique_lock<std::mutex> lk(mutex_);
    for (auto& [fd, b] : conns_) {
        ::shutdown(fd, SHUT_RDWR);
    }
    work_.notify_all();
    done_.wait(lk, [this] { return active_ == 0 && workers_ == 0; });
}

void DeviceServer::acceptLoop()
{
    while (!stopping_) {
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            return;
        }
        std::lock_guard<std::mutex> lk(mutex_);
        ++active_;
        conns_[fd] = true;
        queue_.push_back(fd);
        // An idle worker takes it; a new one only when all are busy (a
        // connection that holds an open device file keeps its worker).
        if (idle_ >= queue_.size()) {
            work_.notify_one();
        } else {
            ++workers_;
            std::thread([this] { workerLoop(); }).detach();
        }
    }
}

void DeviceServer::workerLoop()
{
    // Workers outlive their connections: every tool run and every client
    // thread connects anew, and a thread per connection cost more than the
    // requests (thread set-up and tear-down, above all under the sanitizers).
    std::unique_lock<std::mutex> lk(mutex_);
    for (;;) {
        if (queue_.empty()) {
            if (stopping_ || idle_ >= kIdleWorkersMax) {
                break;
            }
            ++idle_;
            work_.wait(lk, [this] { return !queue_.empty() || stopping_; });
            --idle_;
            continue;
        }
        const int fd = queue_.front();
        queue_.pop_front();
        lk.unlock();
        serve(fd);
        lk.lock();
        conns_.erase(fd);
        --active_;
        // Only stop waits for this: the idle workers are not woken by it
        // (every tool run and device file ends a connection).
        done_.notify_all();
    }
    --workers_;
    done_.notify_all();
}

void DeviceServer::serve(int fd)
{
    // A connection either opens a device file as its first request (and
    // then lives as long as that file) or carries any number of requests,
    // one after another, until the client closes it.
    for (bool first = true;; first = false) {
        uint32_t op = 0;
        std::string payload;
        if (!proto::recvLoneFrame(fd, op, payload)) {
            break;
        }
        if (op == proto::kOpen && first) {
            serveOpen(fd, payload);   // owns fd from here
            return;
        }
        if (op == proto::kIoctl) {
            serveIoctl(fd, payload);
        } else if (op == proto::kOpenIoctl) {
            serveOpenIoctl(fd, payload);
        } else if (op == proto::kIoctlList) {
            serveIoctlList(fd, payload);
        } else if (op == proto::kPoll) {
            servePoll(fd, payload);
        } else if (op == proto::kControl) {
            serveControl(fd, payload);
        } else {
            break;
        }
    }
    ::close(fd);
}

std::shared_ptr<DeviceServer::OpenEntry> DeviceServer::lookup(uint64_t token)
{
    std::lock_guard<std::mutex> lk(mutex_);
    auto it = files_.find(token);
    return it == files_.end() ? nullptr : it->second.lock();
}

void DeviceServer::serveOpen(int fd, const std::string& payload)
{
    proto::Reader r(payload);
    uint32_t pid = 0, tid = 0;
    int32_t flags = 0;
    std::string path;
    if (!r.u32(pid) || !r.u32(tid) || !r.i32(flags) || !r.str(path)) {
        ::close(fd);
        return;
    }
    int err = 0;
    std::unique_ptr<DeviceFile> file;
    {
        sp::sim::kernel::TaskScope task(static_cast<int>(pid), static_cast<int>(tid), nullptr);
        file = c_.open(path, flags, err);
    }
    proto::Writer w;
    if (!file) {
        w.i32(err < 0 ? err : -ENODEV).u64(0);
        proto::sendFrame(fd, proto::kReply, w.data());
        ::close(fd);
        return;
    }
    auto entry = std::make_shared<OpenEntry>();
    entry->file = std::move(file);
    entry->conn = fd;
    uint64_t token;
    {
        std::lock_guard<std::mutex> lk(mutex_);
        token = ++nextToken_;
        files_[token] = entry;
    }
    w.i32(0).u64(token);
    if (proto::sendFrame(fd, proto::kReply, w.data())) {
        // The open file lives as long as this connection.
        char buf[256];
        for (;;) {
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n == 0 || (n < 0 && errno != EINTR)) {
                break;
            }
        }
    }
    {
        std::lock_guard<std::mutex> lk(mutex_);
        files_.erase(token);
    }
    ::shutdown(fd, SHUT_RDWR);
    entry.reset();   // the last reference closes the file and the connection
}

namespace {

// An ioctl's fields from its request value on, and the caller's buffers
// that came with it.
struct IoctlCall {
    uint32_t request = 0;
    uint64_t arg = 0;
    MarshalledMemory mem;
};

bool readIoctlCall(proto::Reader& r, IoctlCall& call)
{
    uint32_t nbuf = 0;
    if (!r.u32(call.request) || !r.u32(nbuf) || !r.u64(call.arg) || nbuf > 64) {
        return false;
    }
    // No request has more than a frame's worth of buffers: a record that
    // names more is refused before it takes the memory.
    uint64_t total = 0;
    for (uint32_t i = 0; i < nbuf; ++i) {
        MarshalledMemory::Buf b;
        uint32_t len = 0;
        if (!r.u64(b.addr) || !r.u32(len) || !r.u32(b.flags) || len > proto::kMaxPayload) {
            return false;
        }
        total += len;
        if (total > proto::kMaxPayload) {
            return false;
        }
        b.data.assign(len, 0);
        if ((b.flags & 1) && !r.bytes(b.data.data(), len)) {
            return false;
        }
        call.mem.bufs.push_back(std::move(b));
    }
    return true;
}

// Runs the request on the file as the caller's task and adds its result
// and the buffers it wrote to `w`; the result.
long runIoctlInto(proto::Writer& w, DeviceFile& file, uint32_t pid, uint32_t tid, IoctlCall& call)
{
    long rc;
    {
        sp::sim::kernel::TaskScope task(static_cast<int>(pid), static_cast<int>(tid), &call.mem);
        rc = file.ioctl(call.request, static_cast<unsigned long>(call.arg));
    }
    uint32_t back = 0;
    for (auto& b : call.mem.bufs) {
        if (b.dirty && (b.flags & 2)) {
            ++back;
        }
    }
    w.i32(static_cast<int32_t>(rc)).u32(back);
    for (auto& b : call.mem.bufs) {
        if (b.dirty && (b.flags & 2)) {
            w.u64(b.addr).u32(static_cast<uint32_t>(b.data.size())).bytes(b.data.data(), b.data.size());
        }
    }
    return rc;
}

// Runs the request and answers with its result and the buffers it wrote.
void runIoctlCall(int fd, DeviceFile& file, uint32_t pid, uint32_t tid, IoctlCall& call)
{
    proto::Writer w;
    runIoctlInto(w, file, pid, tid, call);
    proto::sendFrame(fd, proto::kReply, w.data());
}

} // namespace

void DeviceServer::serveIoctl(int fd, const std::string& payload)
{
    proto::Reader r(payload);
    uint64_t token = 0;
    uint32_t pid = 0, tid = 0;
    IoctlCall call;
    if (!r.u64(token) || !r.u32(pid) || !r.u32(tid) || !readIoctlCall(r, call)) {
        replyError(fd, -EINVAL);
        return;
    }
    auto entry = lookup(token);
    if (!entry) {
        replyError(fd, -EBADF);
        return;
    }
    runIoctlCall(fd, *entry->file, pid, tid, call);
}

void DeviceServer::serveIoctlList(int fd, const std::string& payload)
{
    proto::Reader r(payload);
    uint64_t token = 0;
    uint32_t pid = 0, tid = 0, count = 0;
    if (!r.u64(token) || !r.u32(pid) || !r.u32(tid) || !r.u32(count) || count == 0 || count > proto::kMaxListed) {
        replyError(fd, -EINVAL);
        return;
    }
    // Every record is read before any request runs: a damaged list runs
    // none of them.
    std::vector<IoctlCall> calls(count);
    uint64_t bytes = 0;
    for (IoctlCall& call : calls) {
        if (!readIoctlCall(r, call)) {
            replyError(fd, -EINVAL);
            return;
        }
        for (const auto& b : call.mem.bufs) {
            bytes += b.data.size();
        }
        // A list is for many small requests: one whose buffers grow past
        // the bound is refused before it takes more memory.
        if (count > 1 && bytes > proto::kMaxListedBytes) {
            replyError(fd, -EINVAL);
            return;
        }
    }
    auto entry = lookup(token);
    if (!entry) {
        // As the first of the requests made on a closed file would end.
        proto::Writer w;
        w.u32(1).i32(-EBADF).u32(0);
        proto::sendFrame(fd, proto::kReply, w.data());
        return;
    }
    proto::Writer results;
    uint32_t made = 0;
    for (IoctlCall& call : calls) {
        ++made;
        if (runIoctlInto(results, *entry->file, pid, tid, call) < 0) {
            break;
        }
    }
    proto::Writer w;
    w.u32(made).bytes(results.data().data(), results.data().size());
    proto::sendFrame(fd, proto::kReply, w.data());
}

void DeviceServer::serveOpenIoctl(int fd, const std::string& payload)
{
    proto::Reader r(payload);
    uint32_t pid = 0, tid = 0;
    int32_t flags = 0;
    std::string path;
    IoctlCall call;
    if (!r.u32(pid) || !r.u32(tid) || !r.i32(flags) || !r.str(path) || !readIoctlCall(r, call)) {
        replyError(fd, -EINVAL);
        return;
    }
    int err = 0;
    std::unique_ptr<DeviceFile> file;
    {
        sp::sim::kernel::TaskScope task(static_cast<int>(pid), static_cast<int>(tid), nullptr);
        file = c_.open(path, flags, err);
    }
    if (!file) {
        replyError(fd, err < 0 ? err : -ENODEV);
        return;
    }
    runIoctlCall(fd, *file, pid, tid, call);
    file.reset();   // the close, as the caller's close of its descriptor would do
}

void DeviceServer::servePoll(int fd, const std::string& payload)
{
    proto::Reader r(payload);
    uint64_t token = 0;
    uint32_t pid = 0, tid = 0, events = 0;
    proto::Writer w;
    if (!r.u64(token) || !r.u32(pid) || !r.u32(tid) || !r.u32(events)) {
        w.i32(-EINVAL);
        proto::sendFrame(fd, proto::kReply, w.data());
        return;
    }
    auto entry = lookup(token);
    if (!entry) {
        w.i32(-EBADF);
        proto::sendFrame(fd, proto::kReply, w.data());
        return;
    }
    int conn = entry->conn;
    unsigned rev;
    {
        sp::sim::kernel::TaskScope task(static_cast<int>(pid), static_cast<int>(tid), nullptr);
        rev = entry->file->poll([conn] {
            char e = 'E';
            (void)::send(conn, &e, 1, MSG_DONTWAIT | MSG_NOSIGNAL);
        });
    }
    w.i32(static_cast<int32_t>(rev));
    proto::sendFrame(fd, proto::kReply, w.data());
}

void DeviceServer::serveControl(int fd, const std::string& payload)
{
    proto::Reader r(payload);
    uint32_t argc = 0;
    std::vector<std::string> args;
    bool ok = r.u32(argc) && argc <= 1024;
    for (uint32_t i = 0; ok && i < argc; ++i) {
        std::string s;
        ok = r.str(s);
        args.push_back(s);
    }
    std::string text = ok ? runCommand(c_.model(), args, ok) : "bad request\n";
    proto::Writer w;
    w.i32(ok ? 1 : 0).str(text);
    proto::sendFrame(fd, proto::kReply, w.data());
}

} // namespace sp::sim
