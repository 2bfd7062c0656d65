/*
 * Carries open, ioctl, poll and close on device files to a backend set in this process, to the
 * simulator daemon over a Unix socket, or to the kernel. Opening makes the choice; later calls
 * recover it by asking who owns the descriptor. For the daemon, a marshaller lists the user
 * buffers an ioctl touches, their bytes travel in a frame, and output is copied back to the same
 * addresses. A file opened there has its own socket as descriptor, while its requests use a
 * connection kept per thread. Backends report failure as negative errno values, which the C
 * functions turn into -1 and errno.
 */
#include "devlayer/DevLayer.h"

#include "devlayer/Protocol.h"
#include "kernel/sbcdrv/mbc_ioctl.h"
#include "platform/Clock.h"
#include "platform/RootPath.h"
#include "sptrace/sptrace.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace sp::dev {

// ---- protocol ------------------------------------------------------------
namespace proto {

// Repeats send until all n bytes are taken, as a stream socket may accept fewer. MSG_NOSIGNAL
// turns a vanished peer into a false return where SIGPIPE could end the process. With n = 0 it
// succeeds without a system call, which sendFrame counts on.
static bool writeAll(int fd, const void* p, size_t n)
{
    const char* c = static_cast<const char*>(p);
    while (n > 0) {
        ssize_t w = ::send(fd, c, n, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR) {
            continue;
        }
        if (w <= 0) {
            return false;
        }
        c += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

static bool readAll(int fd, void* p, size_t n)
{
    char* c = static_cast<char*>(p);
    while (n > 0) {
        ssize_t r = ::recv(fd, c, n, 0);
        if (r < 0 && errno == EINTR) {
            continue;
        }
        // Zero means that the peer closed the connection; a frame cut off in the middle is a
        // failure, not a short result.
        if (r <= 0) {
            return false;
        }
        c += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

bool sendFrame(int fd, uint32_t op, const std::string& payload)
{
    // Header and payload in one send: the peer wakes once, with the whole
    // frame there to read.
    uint32_t h[3] = {kMagic, op, static_cast<uint32_t>(payload.size())};
    iovec v[2] = {{h, sizeof h}, {const_cast<char*>(payload.data()), payload.size()}};
    msghdr m{};
    m.msg_iov = v;
    // An empty payload leaves the second element out, so only the 12 header bytes are sent.
    m.msg_iovlen = payload.empty() ? 1 : 2;
    ssize_t w;
    do {
        w = ::sendmsg(fd, &m, MSG_NOSIGNAL);
    } while (w < 0 && errno == EINTR);
    if (w < 0) {
        return false;
    }
    const size_t sent = static_cast<size_t>(w);
    // A stream may take part of the frame. If 5 bytes went out, the other 7 of the header and then
    // the payload follow; if 20 went out, the payload goes on from offset 20 - 12 = 8.
    if (sent < sizeof h) {
        return writeAll(fd, reinterpret_cast<const char*>(h) + sent, sizeof h - sent) &&
               writeAll(fd, payload.data(), payload.size());
    }
    return writeAll(fd, payload.data() + (sent - sizeof h), payload.size() - (sent - sizeof h));
}

// Reads exactly one frame and leaves what follows in the socket. SocketBackend::open needs that,
// as the socket lives on as the file's descriptor and later bytes on it are wake-ups for poll.
bool recvFrame(int fd, uint32_t& op, std::string& payload)
{
    uint32_t h[3];
    // The length is checked before the resize, so a bad header cannot ask for a huge allocation.
    if (!readAll(fd, h, sizeof h) || h[0] != kMagic || h[2] > kMaxPayload) {
        return false;
    }
    op = h[1];
    payload.resize(h[2]);
    return readAll(fd, payload.data(), payload.size());
}

// Takes as much as has arrived in one recv, so a short reply usually needs no second call for its
// payload. This holds only where the peer sends one frame per request, since bytes read past the
// frame could not be put back.
bool recvLoneFrame(int fd, uint32_t& op, std::string& payload)
{
    char buf[4096];
    size_t got = 0;
    // 12 is the header's size, three 32-bit words; the subtractions of sizeof h below cannot wrap
    // once this many bytes are in.
    while (got < 12) {
        const ssize_t r = ::recv(fd, buf + got, sizeof buf - got, MSG_DONTWAIT);
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Waits in poll for input only: a thread asleep in recv on a
            // stream socket is also woken each time the peer takes in what
            // this side sent (the room it frees), that is once per
            // request, for nothing; a poll for input is not.
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, -1) < 0 && errno != EINTR) {
                return false;
            }
            continue;
        }
        if (r <= 0) {
            return false;
        }
        got += static_cast<size_t>(r);
    }
    uint32_t h[3];
    memcpy(h, buf, sizeof h);
    // The third test compares payload bytes in hand with the length announced: 20 bytes received
    // with a length of 8 is exact, with a length of 4 is too much.
    if (h[0] != kMagic || h[2] > kMaxPayload || got - sizeof h > h[2]) {
        return false;   // a second frame came unasked: not this protocol
    }
    op = h[1];
    payload.assign(buf + sizeof h, got - sizeof h);
    // The part already received is kept, and only the remainder is read, now blocking; nothing is
    // left to read when the frame fitted the buffer.
    const size_t have = payload.size();
    payload.resize(h[2]);
    return readAll(fd, payload.data() + have, payload.size() - have);
}

// A read that is too long fails without moving pos_ or touching the target.
bool Reader::raw(void* p, size_t n)
{
    if (left() < n) {
        return false;
    }
    memcpy(p, d_.data() + pos_, n);
    pos_ += n;
    return true;
}

// Gives a pointer into d_ instead of a copy, so it must be used while that data is still there.
// Null means too few bytes are left.
const char* Reader::take(size_t n)
{
    if (left() < n) {
        return nullptr;
    }
    const char* p = d_.data() + pos_;
    pos_ += n;
    return p;
}

bool Reader::str(std::string& s)
{
    uint32_t n = 0;
    if (!u32(n)) {
        return false;
    }
    // The length comes from the peer; take checks it against the bytes left before anything is
    // copied.
    const char* p = take(n);
    if (p == nullptr) {
        return false;
    }
    s.assign(p, n);
    return true;
}

// Returns a connected descriptor that the caller must close, or -1 with errno set. Callers tell an
// absent daemon from other failures by that errno.
int connectTo(const std::string& path)
{
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    // Equal length is refused too, because the terminating zero needs a place: a 108-byte sun_path
    // holds 107 characters.
    if (path.size() >= sizeof a.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    memcpy(a.sun_path, path.c_str(), path.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        // Saved across close, which may set errno itself.
        int e = errno;
        ::close(fd);
        errno = e;
        return -1;
    }
    return fd;
}

} // namespace proto

namespace {

// Guards g_backend. The flag below is written under this lock as well, so the two change together
// for anyone holding it.
std::mutex g_mutex;
Backend* g_backend = nullptr;
// Whether g_backend is set, read without the lock: the requests of a
// process without an in-process chassis take no lock for it.
std::atomic<bool> g_hasBackend{false};
// By ioctl type byte; read without a lock on every request.
std::atomic<Marshaller> g_marshallers[256];

// Buffers of the board controller driver's requests: the record, and the
// buffers its pointer fields name.
bool sbcMarshaller(unsigned long request, void* arg, std::vector<UserBuffer>& out)
{
    // The low byte of the request is the command number; the type byte above it has already
    // selected this function.
    unsigned nr = request & 0xFF;
    // Nothing to describe, yet the request counts as known, so the generic rule is not tried.
    if (arg == nullptr) {
        return true;
    }
    // Leaves out null and empty buffers, so a record with an unused pointer field needs no special
    // case.
    auto add = [&](const void* p, unsigned long n, unsigned f) {
        if (p != nullptr && n > 0) {
            out.push_back({p, n, f});
        }
    };
    switch (nr) {
    case MBC_IOCTL_READ_REGISTER_NUM:
    case MBC_IOCTL_WRITE_REGISTER_NUM:
    case MBC_IOCTL_SP_BOARD_W_NUM:
    case MBC_IOCTL_SP_BOARD_R_NUM:
    case MBC_IOCTL_SP_BOARD_OW_NUM:
    case MBC_IOCTL_SP_BOARD_AW_NUM: {
        auto* r = static_cast<mbc_reg_rw*>(arg);
        add(r, sizeof *r, kIn);
        // Direction is seen from the device: a register read fills the caller's data (kOut), while
        // the other commands in this group send it (kIn).
        bool rd = nr == MBC_IOCTL_READ_REGISTER_NUM || nr == MBC_IOCTL_SP_BOARD_R_NUM;
        // The size comes from the caller's record. Above the limit the data is left out and only
        // the record is sent.
        if (r->size <= MBC_REG_RW_MAX) {
            add(r->data, r->size, rd ? kOut : kIn);
        }
        return true;
    }
    case MBC_IOCTL_DMA_READ_NUM:
    case MBC_IOCTL_DMA_WRITE_NUM: {
        auto* r = static_cast<mbc_dma_req*>(arg);
        // Unlike the register record, this one is also copied back after the request.
        add(r, sizeof *r, kIn | kOut);
        if (r->length <= MBC_DMA_LEN_MAX) {
            add(r->data, r->length, nr == MBC_IOCTL_DMA_READ_NUM ? kOut : kIn);
        }
        return true;
    }
    case MBC_IOCTL_I2CBLK_ACCESS_NUM: {
        auto* r = static_cast<mbc_i2cblk_req*>(arg);
        add(r, sizeof *r, kIn);
        if (r->cmdlist_size <= MBC_I2CBLK_LIST_MAX) {
            add(r->cmdlist, r->cmdlist_size, kIn);
        }
        if (r->rdbuff_size <= MBC_I2CBLK_READ_MAX) {
            add(r->rdbuff, r->rdbuff_size, kOut);
        }
        return true;
    }
    case MBC_IOCTL_READ_ERROR_NUM:
        add(arg, sizeof(mbc_error_info), kIn | kOut);
        return true;
    case MBC_IOCTL_READ_FACT_AS_NUM:
    case MBC_IOCTL_READ_FACT_ENV_NUM:
    case MBC_IOCTL_READ_AS_MASK_NUM:
    case MBC_IOCTL_READ_MEM_MASK_NUM:
    case MBC_IOCTL_READ_ENV_MASK_NUM:
        add(arg, sizeof(mbc_intr), kOut);
        return true;
    case MBC_IOCTL_ORSET_AS_MASK_NUM:
    case MBC_IOCTL_ANDSET_AS_MASK_NUM:
    case MBC_IOCTL_ORSET_MEM_MASK_NUM:
    case MBC_IOCTL_ANDSET_MEM_MASK_NUM:
    case MBC_IOCTL_ORSET_ENV_MASK_NUM:
    case MBC_IOCTL_ANDSET_ENV_MASK_NUM:
        add(arg, sizeof(mbc_intr), kIn);
        return true;
    case MBC_IOCTL_READ_RESET_FACT_NUM:
    case MBC_IOCTL_CLEAR_RESET_FACT_NUM:
    case MBC_IOCTL_VERSION_NUM:
        add(arg, 4, kOut);
        return true;
    case MBC_IOCTL_READ_WDT_NUM:
        add(arg, sizeof(mbc_wdt_arg), kOut);
        return true;
    case MBC_IOCTL_WRITE_WDT_NUM:
        add(arg, sizeof(mbc_wdt_arg), kIn);
        return true;
    // False makes buffersOf drop whatever was listed and fall back to the size and direction in
    // the request value.
    default:
        return false;
    }
}

// Requests nobody described: the buffer the request value's size and
// direction bits name.
void genericBuffers(unsigned long request, void* arg, std::vector<UserBuffer>& out)
{
    // Bits 30 and 31 hold the direction and bits 16 to 29 the size. A request starting 0x8004
    // gives direction 2 and size 4: four bytes to copy back, none to send.
    unsigned dir = static_cast<unsigned>(request >> 30) & 3;
    unsigned long size = (request >> 16) & 0x3FFF;
    if (arg == nullptr || dir == 0 || size == 0) {
        return;
    }
    out.push_back({arg, size, ((dir & 1) ? kIn : 0u) | ((dir & 2) ? kOut : 0u)});
}

// ---- the vchassisd client -------------------------------------------------
// Bumped in a child after fork: a thread's kept connection to the simulator
// belongs to the process that made it.
std::atomic<uint64_t> g_forks{0};
// Its initializer installs the fork handler during static initialization; the value itself carries
// nothing. The handler only adds to an atomic, as little else may be done in the child of a
// threaded process.
const bool g_forkHook = [] {
    pthread_atfork(nullptr, nullptr, [] { g_forks.fetch_add(1, std::memory_order_relaxed); });
    return true;
}();

// Maps each descriptor it hands out to the daemon's token for that file. The lock covers the map
// alone and is released before any exchange, so a slow request does not hold up other threads.
class SocketBackend : public Backend {
public:
    int open(const std::string& path, int flags) override
    {
        int fd = proto::connectTo(simulatorSocketPath());
        if (fd < 0) {
            // The connect error is passed on unchanged, since sp_dev_open recognises a missing
            // daemon by it.
            return -errno;
        }
        proto::Writer w;
        w.u32(static_cast<uint32_t>(sp::dev::callerPid())).u32(static_cast<uint32_t>(sp::dev::callerTid()));
        w.i32(flags).str(path);
        uint32_t op = 0;
        std::string reply;
        if (!proto::sendFrame(fd, proto::kOpen, w.data()) || !proto::recvFrame(fd, op, reply)) {
            ::close(fd);
            return -EIO;
        }
        proto::Reader r(reply);
        int32_t result = 0;
        uint64_t token = 0;
        if (op != proto::kReply || !r.i32(result) || !r.u64(token)) {
            ::close(fd);
            return -EIO;
        }
        // The daemon answered but refused the open; its negative errno goes to the caller, and the
        // socket, of no further use, is closed.
        if (result < 0) {
            ::close(fd);
            return result;
        }
        std::lock_guard<std::mutex> lk(mutex_);
        // From here the socket belongs to the caller until close(fd). The token names the file in
        // later requests, which do not travel on this socket.
        files_[fd] = token;
        return fd;
    }

    bool owns(int fd) override
    {
        std::lock_guard<std::mutex> lk(mutex_);
        return files_.count(fd) != 0;
    }

    int ioctl(int fd, unsigned long request, void* arg) override
    {
        uint64_t token = 0;
        if (!tokenOf(fd, token)) {
            return -EBADF;
        }
        proto::Writer w;
        w.u64(token).u32(static_cast<uint32_t>(sp::dev::callerPid())).u32(static_cast<uint32_t>(sp::dev::callerTid()));
        std::vector<UserBuffer> bufs;
        writeRequest(w, request, arg, bufs);
        std::string reply;
        if (roundTrip(proto::kIoctl, w.data(), reply) < 0) {
            return -EIO;
        }
        return readRequestReply(reply, bufs);
    }

    // Sends the requests in batches and returns how many results were filled in, up to and
    // including the first failure. If four fitted a list, ten requests would go out as 4, 4 and 2.
    // A negative return means that not even the first was answered.
    int ioctlList(int fd, unsigned long request, void* const* args, size_t n, int* results) override
    {
        uint64_t token = 0;
        if (!tokenOf(fd, token)) {
            return -EBADF;
        }
        size_t made = 0;
        while (made < n) {
            // As many requests as one list takes: at most kMaxListed, and
            // buffers of at most kMaxListedBytes in all unless it is one.
            std::vector<std::vector<UserBuffer>> bufs;
            uint64_t bytes = 0;
            while (made + bufs.size() < n && bufs.size() < proto::kMaxListed) {
                std::vector<UserBuffer> b;
                buffersOf(request, args[made + bufs.size()], b);
                const uint64_t these = bytesOf(b);
                // The first request is accepted at any size; otherwise one above the limit would
                // leave the list empty and the loop without progress.
                if (!bufs.empty() && bytes + these > proto::kMaxListedBytes) {
                    break;
                }
                bytes += these;
                bufs.push_back(std::move(b));
            }
            const size_t count = bufs.size();
            proto::Writer w;
            w.u64(token).u32(static_cast<uint32_t>(sp::dev::callerPid())).u32(static_cast<uint32_t>(sp::dev::callerTid()));
            w.u32(static_cast<uint32_t>(count));
            for (size_t i = 0; i < count; ++i) {
                writeBuffers(w, request, args[made + i], bufs[i]);
            }
            std::string reply;
            const bool answered = roundTrip(proto::kIoctlList, w.data(), reply) == 0;
            proto::Reader r(reply);
            uint32_t got = 0;
            // The answered count must lie in 1 to count. Zero would repeat the same list without
            // end, and more would run past bufs and results.
            if (!answered || !r.u32(got) || got == 0 || got > count) {
                // A later list that got no answer ends the requests with
                // its first, failed as a lone request would fail.
                if (made == 0) {
                    return -EIO;
                }
                results[made] = -EIO;
                return static_cast<int>(made + 1);
            }
            for (uint32_t i = 0; i < got; ++i) {
                // All replies sit in one frame, and each call leaves r at the start of the next.
                results[made + i] = readReply(r, bufs[i]);
            }
            made += got;
            // Stopping early is legitimate only after a failure. With count = 4 and got = 2, a
            // negative results[1] ends the call with 2; otherwise results[2] becomes -EIO and the
            // call returns 3.
            if (results[made - 1] < 0) {
                break;
            }
            if (got < count) {
                // A list cut short after a request that did not fail is not
                // this protocol: the next request fails as answerless.
                results[made] = -EIO;
                return static_cast<int>(made + 1);
            }
        }
        return static_cast<int>(made);
    }

    // sp_dev_request through the simulator: one exchange on the thread's
    // kept connection. `noChassis` is set when no daemon answered.
    int request(const std::string& path, int flags, unsigned long request, void* arg, bool& noChassis)
    {
        // Path and flags travel with the ioctl itself, so no descriptor is created and files_
        // gains no entry.
        proto::Writer w;
        w.u32(static_cast<uint32_t>(sp::dev::callerPid())).u32(static_cast<uint32_t>(sp::dev::callerTid()));
        w.i32(flags).str(path);
        std::vector<UserBuffer> bufs;
        writeRequest(w, request, arg, bufs);
        std::string reply;
        const int rc = roundTrip(proto::kOpenIoctl, w.data(), reply);
        noChassis = rc == -ECONNREFUSED || rc == -ENOENT;
        if (rc < 0) {
            // A missing daemon keeps its own error code, so the caller sees the same errno as from
            // a failed open; other transport failures become -EIO.
            return noChassis ? rc : -EIO;
        }
        return readRequestReply(reply, bufs);
    }

    // A model command through the simulator: one exchange on the thread's
    // kept connection, as every request but an open's.
    proto::ControlResult control(const std::vector<std::string>& args)
    {
        proto::ControlResult result;
        proto::Writer w;
        w.u32(static_cast<uint32_t>(args.size()));
        for (const std::string& a : args) {
            w.str(a);
        }
        std::string reply;
        const int rc = roundTrip(proto::kControl, w.data(), reply);
        if (rc == -ECONNREFUSED || rc == -ENOENT) {
            // The state is still the one the result was constructed with; only past this point is
            // an answer known to have been attempted.
            return result;
        }
        // Set before parsing, so that a failed exchange or a short reply ends up here without
        // further checks.
        result.state = proto::ControlResult::kBadAnswer;
        proto::Reader r(reply);
        int32_t ok = 0;
        if (rc == 0 && r.i32(ok) && r.str(result.text)) {
            result.state = ok ? proto::ControlResult::kDone : proto::ControlResult::kRefused;
        }
        return result;
    }

    int pollQuery(int fd, short events) override
    {
        uint64_t token = 0;
        if (!tokenOf(fd, token)) {
            return -EBADF;
        }
        char junk[64];
        // Empties old wake-ups before the question is asked. Done after it, this could swallow a
        // wake-up for a change the answer does not show yet, and the poll would sleep through it.
        while (::recv(fd, junk, sizeof junk, MSG_DONTWAIT) > 0) {
        }
        proto::Writer w;
        w.u64(token).u32(static_cast<uint32_t>(sp::dev::callerPid())).u32(static_cast<uint32_t>(sp::dev::callerTid()));
        // Widened through uint16_t because short is signed: a set top bit would otherwise spread,
        // 0x8000 becoming 0xffff8000.
        w.u32(static_cast<uint16_t>(events));
        std::string reply;
        if (roundTrip(proto::kPoll, w.data(), reply) < 0) {
            return -EIO;
        }
        proto::Reader r(reply);
        int32_t rev = 0;
        return r.i32(rev) ? rev : -EIO;
    }

    int close(int fd) override
    {
        {
            std::lock_guard<std::mutex> lk(mutex_);
            // The entry goes before the descriptor is closed. Once closed, the number can be
            // reused at once by another thread's open, whose new entry would then be erased.
            files_.erase(fd);
        }
        return ::close(fd) == 0 ? 0 : -errno;
    }

private:
    // An ioctl's fields from its request value on: the request, the
    // buffers it touches (`bufs`, filled here) and the bytes of those it
    // sends.
    static void buffersOf(unsigned long request, void* arg, std::vector<UserBuffer>& bufs)
    {
        // Bits 8 to 15 are the type byte and index the table. Acquire pairs with the release store
        // in registerMarshaller.
        const Marshaller m = g_marshallers[(request >> 8) & 0xFF].load(std::memory_order_acquire);
        if (m == nullptr || !m(request, arg, bufs)) {
            // A marshaller may have added buffers before it declined.
            bufs.clear();
            genericBuffers(request, arg, bufs);
        }
    }

    static uint64_t bytesOf(const std::vector<UserBuffer>& bufs)
    {
        uint64_t n = 0;
        for (const auto& b : bufs) {
            n += b.len;
        }
        return n;
    }

    static void writeRequest(proto::Writer& w, unsigned long request, void* arg, std::vector<UserBuffer>& bufs)
    {
        buffersOf(request, arg, bufs);
        writeBuffers(w, request, arg, bufs);
    }

    static void writeBuffers(proto::Writer& w, unsigned long request, void* arg, const std::vector<UserBuffer>& bufs)
    {
        w.u32(static_cast<uint32_t>(request)).u32(static_cast<uint32_t>(bufs.size()));
        // Addresses are sent as plain numbers. They come back in the reply as labels, by which
        // readReply finds the buffer to fill.
        w.u64(reinterpret_cast<uintptr_t>(arg));
        for (auto& b : bufs) {
            w.u64(reinterpret_cast<uintptr_t>(b.addr)).u32(static_cast<uint32_t>(b.len)).u32(b.flags);
            // An output-only buffer is announced by address and length but sends no contents.
            if (b.flags & kIn) {
                w.bytes(b.addr, b.len);
            }
        }
    }

    // The request's result, with the buffers it wrote copied back.
    static int readRequestReply(const std::string& reply, const std::vector<UserBuffer>& bufs)
    {
        proto::Reader r(reply);
        return readReply(r, bufs);
    }

    // One request's reply fields, read from `r` on.
    static int readReply(proto::Reader& r, const std::vector<UserBuffer>& bufs)
    {
        int32_t result = 0;
        uint32_t n = 0;
        if (!r.i32(result) || !r.u32(n)) {
            return -EIO;
        }
        for (uint32_t i = 0; i < n; ++i) {
            uint64_t addr = 0;
            uint32_t len = 0;
            if (!r.u64(addr) || !r.u32(len)) {
                return -EIO;
            }
            // Moves past the data even if no buffer matches below, so the next block is still read
            // from its proper place.
            const char* data = r.take(len);
            if (data == nullptr) {
                return -EIO;
            }
            // Only buffers this request sent for output are written back.
            for (auto& b : bufs) {
                // Address, length and the output flag must all agree with what was sent, so the
                // reply cannot direct a write to some other memory.
                if (reinterpret_cast<uintptr_t>(b.addr) == addr && b.len == len && (b.flags & kOut)) {
                    memcpy(const_cast<void*>(b.addr), data, len);
                    break;
                }
            }
        }
        return result;
    }

    bool tokenOf(int fd, uint64_t& token)
    {
        std::lock_guard<std::mutex> lk(mutex_);
        auto it = files_.find(fd);
        if (it == files_.end()) {
            return false;
        }
        token = it->second;
        return true;
    }

    // Each thread keeps one connection to the simulator for its requests
    // (a connection and a server thread per request cost more than most
    // requests themselves). A connection inherited through fork, or made
    // under another root, is not used; a kept connection the simulator
    // has dropped (it was restarted) is replaced once. Fails with
    // -ECONNREFUSED or -ENOENT when no daemon answers on the socket, else
    // with -EIO.
    struct KeptConnection {
        int fd = -1;
        uint64_t forks = 0;
        std::string path;
        ~KeptConnection()
        {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    };

    // Sends one request and waits for its reply, returning 0 or a negative errno. Because the
    // connection is per thread, no lock is needed and replies cannot be mixed up between threads.
    static int roundTrip(uint32_t op, const std::string& req, std::string& reply)
    {
        thread_local KeptConnection kept;
        const std::string path = simulatorSocketPath();
        const uint64_t forks = g_forks.load(std::memory_order_relaxed);
        // After a fork this closes the child's copy only; the parent's connection stays open.
        if (kept.fd >= 0 && (kept.forks != forks || kept.path != path)) {
            ::close(kept.fd);
            kept.fd = -1;
        }
        for (;;) {
            const bool fresh = kept.fd < 0;
            if (fresh) {
                kept.fd = proto::connectTo(path);
                if (kept.fd < 0) {
                    // The only place that reports an absent daemon; callers print the start-up
                    // hint on these two codes.
                    return errno == ECONNREFUSED || errno == ENOENT ? -errno : -EIO;
                }
                kept.forks = forks;
                kept.path = path;
            }
            uint32_t rop = 0;
            if (proto::sendFrame(kept.fd, op, req) && proto::recvLoneFrame(kept.fd, rop, reply) &&
                rop == proto::kReply) {
                return 0;
            }
            ::close(kept.fd);
            kept.fd = -1;
            // Ends the loop after two passes at most: a failure on a kept connection leads to one
            // new connection, and a failure on that one is final.
            if (fresh) {
                return -EIO;
            }
        }
    }

    std::mutex mutex_;
    // Keyed by the descriptor the caller holds; guarded by mutex_.
    std::map<int, uint64_t> files_;
};

SocketBackend& socketBackend()
{
    static SocketBackend* b = new SocketBackend;   // lives for the process, also past exit handlers
    return *b;
}

// Null means that neither backend knows the descriptor, and the callers then use the plain system
// call.
Backend* backendFor(int fd)
{
    if (g_hasBackend.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> lk(g_mutex);
        if (g_backend != nullptr && g_backend->owns(fd)) {
            return g_backend;
        }
    }
    if (socketBackend().owns(fd)) {
        return &socketBackend();
    }
    return nullptr;
}

// Said once per process, at exit, so that it follows the program's own
// report of the failed open; it names the root of the last failed open.
std::mutex g_noteMutex;
// Guarded by g_noteMutex; replaced on each failed open, while the exit handlers are registered
// once.
std::string g_noChassisNote;

void printNoChassisNote()
{
    std::lock_guard<std::mutex> lk(g_noteMutex);
    // Pushes out buffered standard output first, so the note comes after it when both go to the
    // same terminal.
    fflush(stdout);
    fprintf(stderr, "%s: %s\n", program_invocation_short_name, g_noChassisNote.c_str());
}

void noteNoChassis()
{
    if (!platform::simulatorBuild()) {
        return;
    }
    {
        std::lock_guard<std::mutex> lk(g_noteMutex);
        g_noChassisNote = noChassisHint();
    }
    static std::once_flag once;
    // Also at a quick exit: a daemon whose threads outlive main ends that way.
    std::call_once(once, [] {
        std::atexit(printNoChassisNote);
        std::at_quick_exit(printNoChassisNote);
    });
}

// Turns a backend's negative errno into the C convention: -EIO sets errno to EIO and returns -1.
// The restart code is internal to drivers and reaches the program as EINTR.
int fail(int negErrno)
{
    errno = negErrno == -proto::kErestartSys ? EINTR : -negErrno;
    return -1;
}

} // namespace

int callerPid()
{
    return sp_trace_pid();
}

int callerTid()
{
    return sp_trace_tid();
}

// Stores the pointer without taking ownership. Calls use it after the lock is released, so a
// backend must outlive the calls in progress when it is replaced; null removes it.
void setBackend(Backend* b)
{
    std::lock_guard<std::mutex> lk(g_mutex);
    g_backend = b;
    g_hasBackend.store(b != nullptr, std::memory_order_release);
}

void registerMarshaller(unsigned char type, Marshaller m)
{
    g_marshallers[type].store(m, std::memory_order_release);
}

std::string simulatorSocketPath()
{
    return platform::rootPath("/run/vchassisd.sock");
}

std::string noChassisHint()
{
    return "no simulated chassis answers on " + simulatorSocketPath() + "; start it with: SP_ROOT=" +
           platform::rootPrefix() + " vchassisd --daemon (or work inside scripts/spenv)";
}

// Returns 0 when the command was done, 1 when the model refused it and 2 when there was no usable
// answer; text is set in each case.
int modelCommand(const std::vector<std::string>& args, std::string& text)
{
    const proto::ControlResult r = socketBackend().control(args);
    switch (r.state) {
    case proto::ControlResult::kDone:
        text = r.text;
        return 0;
    case proto::ControlResult::kRefused:
        text = r.text;
        return 1;
    case proto::ControlResult::kNoChassis:
        text = "vchassis: " + noChassisHint() + "\n";
        return 2;
    case proto::ControlResult::kBadAnswer:
        break;
    }
    text = "vchassis: bad answer from vchassisd\n";
    return 2;
}

namespace {
// Registers the board controller's marshaller from a constructor, during static initialization.
// The table stands earlier in this source and is ready by then.
struct BuiltIns {
    BuiltIns() { registerMarshaller(static_cast<unsigned char>(MBC_IOC_TYPE), sbcMarshaller); }
} g_builtIns;
} // namespace

} // namespace sp::dev

using namespace sp::dev;

extern "C" int sp_dev_open(const char* path, int flags)
{
    if (path == nullptr) {
        errno = EFAULT;
        return -1;
    }
    Backend* b = nullptr;
    {
        std::lock_guard<std::mutex> lk(g_mutex);
        // Copied under the lock and used outside it, so a long open does not block backendFor in
        // other threads.
        b = g_backend;
    }
    if (b != nullptr) {
        int fd = b->open(path, flags);
        return fd < 0 ? fail(fd) : fd;
    }
    struct stat st {};
    // A socket at the simulator's path decides for the simulator, even if nobody listens on it any
    // more; there is no fallback to the real path then.
    if (::stat(simulatorSocketPath().c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) {
        int fd = socketBackend().open(path, flags);
        if (fd == -ECONNREFUSED || fd == -ENOENT) {
            noteNoChassis();   // a socket left behind by a chassis that is gone
        }
        return fd < 0 ? fail(fd) : fd;
    }
    int fd = ::open(sp::platform::rootPath(path).c_str(), flags | O_CLOEXEC);
    if (fd < 0) {
        // Preparing the note can change errno, and the caller needs the value from open.
        int e = errno;
        noteNoChassis();
        errno = e;
    }
    return fd;
}

// Opens a device, makes one request and closes it again. With the simulator this is a single
// exchange; with an in-process backend or a real device it takes the three separate calls below.
extern "C" int sp_dev_request(const char* path, int flags, unsigned long request, void* arg)
{
    if (path == nullptr) {
        errno = EFAULT;
        return -1;
    }
    const bool inProcess = g_hasBackend.load(std::memory_order_acquire);
    struct stat st {};
    if (!inProcess && ::stat(simulatorSocketPath().c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) {
        bool noChassis = false;
        const int rc = socketBackend().request(path, flags, request, arg, noChassis);
        if (noChassis) {
            noteNoChassis();   // a socket left behind by a chassis that is gone
        }
        return rc < 0 ? fail(rc) : rc;
    }
    const int fd = sp_dev_open(path, flags);
    if (fd < 0) {
        return -1;
    }
    const int rc = sp_dev_ioctl(fd, request, arg);
    // Kept across the close, which could overwrite the error of the request.
    const int err = errno;
    sp_dev_close(fd);
    errno = err;
    return rc;
}

extern "C" int sp_dev_ioctl(int fd, unsigned long request, void* arg)
{
    Backend* b = backendFor(fd);
    if (b == nullptr) {
        return ::ioctl(fd, request, arg);
    }
    int rc = b->ioctl(fd, request, arg);
    return rc < 0 ? fail(rc) : rc;
}

namespace {

// Requests 0..n) made one after another by `one` (a result >= 0 or a
// negative errno), up to and including the first that fails: how many.
template <typename One>
int oneAfterAnother(size_t n, int* results, One one)
{
    size_t made = 0;
    while (made < n) {
        results[made] = one(made);
        // The increment counts the failing request as well: results 0, 0, -EIO return 3.
        if (results[made++] < 0) {
            break;
        }
    }
    return static_cast<int>(made);
}

} // namespace

// Default for backends without a batched form: each request is an ordinary ioctl call.
int Backend::ioctlList(int fd, unsigned long request, void* const* args, size_t n, int* results)
{
    return oneAfterAnother(n, results, [&](size_t i) { return ioctl(fd, request, args[i]); });
}

extern "C" int sp_dev_ioctl_list(int fd, unsigned long request, void* const* args, size_t n, int* results)
{
    // Null arrays are accepted for an empty list, where neither is read.
    if (n > 0 && (args == nullptr || results == nullptr)) {
        errno = EFAULT;
        return -1;
    }
    Backend* b = backendFor(fd);
    if (b == nullptr) {
        return oneAfterAnother(n, results, [&](size_t i) {
            const int rc = ::ioctl(fd, request, args[i]);
            // Results hold negative errno values on this path too, so callers read them alike for
            // real and simulated devices.
            return rc < 0 ? -errno : rc;
        });
    }
    const int made = b->ioctlList(fd, request, args, n, results);
    // The per-request results do not pass through fail, so the restart code is replaced here.
    for (int i = 0; i < made; ++i) {
        if (results[i] == -proto::kErestartSys) {
            results[i] = -EINTR;
        }
    }
    return made < 0 ? fail(made) : made;
}

extern "C" int sp_dev_close(int fd)
{
    Backend* b = backendFor(fd);
    if (b == nullptr) {
        return ::close(fd);
    }
    int rc = b->close(fd);
    return rc < 0 ? fail(rc) : 0;
}

// Polls simulated and real descriptors together. Simulated devices are asked for their state, then
// a real poll waits on their sockets and on the other descriptors; a wake-up starts another round
// of questions.
extern "C" int sp_dev_poll(struct pollfd* fds, nfds_t nfds, int timeoutMs)
{
    namespace clk = sp::platform::clock;
    uint64_t start = clk::nowMs();
    // A separate copy, because simulated entries wait for POLLIN on their socket whatever events
    // the caller asked for.
    std::vector<struct pollfd> sys(fds, fds + nfds);
    std::vector<Backend*> owner(nfds, nullptr);
    for (nfds_t i = 0; i < nfds; ++i) {
        // Looked up once for the whole call. Negative descriptors get no owner and stay in the
        // list, where poll ignores them.
        owner[i] = fds[i].fd >= 0 ? backendFor(fds[i].fd) : nullptr;
    }
    for (;;) {
        int ready = 0;
        // Ask each simulated device first; it registers the waiter, so a
        // wake-up after this query makes its descriptor readable.
        for (nfds_t i = 0; i < nfds; ++i) {
            fds[i].revents = 0;
            if (owner[i] != nullptr) {
                int rev = owner[i]->pollQuery(fds[i].fd, fds[i].events);
                if (rev < 0) {
                    fds[i].revents = POLLERR;
                } else {
                    // As in poll, errors and hang-ups are reported even when not asked for.
                    fds[i].revents = static_cast<short>(rev & (fds[i].events | POLLERR | POLLHUP));
                }
                sys[i].events = POLLIN;
            } else {
                sys[i].events = fds[i].events;
            }
            if (fds[i].revents != 0) {
                ++ready;
            }
        }
        int waitMs = timeoutMs;
        if (ready > 0) {
            // Something is ready already, but the real descriptors are still checked once without
            // waiting, so that they are reported too.
            waitMs = 0;
        } else if (timeoutMs >= 0) {
            // Each round waits only for what is left: with a timeout of 500 and 120 ms spent, 380.
            // A negative timeout skips this and waits without limit.
            uint64_t spent = clk::nowMs() - start;
            waitMs = spent >= static_cast<uint64_t>(timeoutMs) ? 0 : timeoutMs - static_cast<int>(spent);
        }
        int realMs = waitMs <= 0 ? waitMs : sp_clock_poll_timeout(waitMs);
        int n = ::poll(sys.data(), nfds, realMs);
        if (n < 0) {
            return -1;
        }
        bool wakeup = false;
        for (nfds_t i = 0; i < nfds; ++i) {
            if (owner[i] == nullptr) {
                fds[i].revents = sys[i].revents;
                if (sys[i].revents != 0) {
                    ++ready;
                }
            } else if (sys[i].revents & POLLHUP) {
                fds[i].revents |= POLLHUP;
                ++ready;
            } else if (sys[i].revents & POLLIN) {
                // Readable means only that the device's state may have changed, so it is not
                // counted as ready; the next round asks the device.
                wakeup = true;
            }
        }
        if (ready > 0) {
            return ready;
        }
        // A wake-up earns one more round even when the time is used up, as the change it announces
        // may be the awaited one. That round waits 0 ms.
        if (!wakeup && (n == 0 || waitMs == 0)) {
            return 0;
        }
    }
}
