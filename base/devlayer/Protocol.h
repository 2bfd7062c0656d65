#pragma once
// Wire protocol between the device layer and vchassisd (Unix stream
// socket). Every message is a frame: u32 magic, u32 op, u32 payload length,
// payload. Integers are in host order (both ends run on one machine).
//
// Connections:
//  - open: the client sends OPEN {u32 pid, u32 tid, i32 flags, path}; the
//    daemon answers REPLY {i32 result, u64 token}. The connection then stays
//    open for the life of the open file: its end is the file's close, and
//    the daemon writes one byte ('E') on it whenever a poll waiter of the
//    file is woken. Its descriptor is the one the device layer returns.
//  - one request per further connection:
//    IOCTL {u64 token, u32 pid, u32 tid, u32 request, u32 nbuf, u64 arg,
//           nbuf x {u64 addr, u32 len, u32 flags, len bytes when flags & IN}}
//      -> REPLY {i32 result, u32 nbuf, nbuf x {u64 addr, u32 len, bytes}}
//         carrying back the buffers the request wrote;
//    IOCTL_LIST {u64 token, u32 pid, u32 tid, u32 count, count x IOCTL's
//           fields from u32 request on} -> REPLY {u32 made, made x IOCTL's
//      REPLY}: the requests run in order up to and including the first
//      that fails (at most kMaxListed in one frame, their buffers at most
//      kMaxListedBytes in all);
//    POLL {u64 token, u32 pid, u32 tid, u32 events} -> REPLY {i32 revents}
//    OPEN_IOCTL {u32 pid, u32 tid, i32 flags, path, then IOCTL's fields from
//           u32 request on} -> REPLY as IOCTL's: the device opened for this
//      one request, the request run on it and the file closed again (the
//      result is the open's error when the device did not open);
//    CONTROL {u32 argc, argc x {u32 len, bytes}} -> REPLY {i32 ok, text}
// Results are >= 0 or a negative errno.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sp::dev::proto {

constexpr uint32_t kMagic = 0x56445053;   // "SPDV"
constexpr uint32_t kMaxPayload = 4u << 20;
// A driver result that user space sees as EINTR.
constexpr int kErestartSys = 512;
enum Op : uint32_t { kOpen = 1, kIoctl = 2, kPoll = 3, kControl = 4, kOpenIoctl = 5, kIoctlList = 6, kReply = 0x80 };
constexpr uint32_t kMaxListed = 256;
// The buffers of a list of more than one request: at most this many bytes
// in all (a single request may have its own up to the frame's limit).
constexpr uint64_t kMaxListedBytes = 1u << 20;

bool sendFrame(int fd, uint32_t op, const std::string& payload);
// Reads one frame; false on EOF, error or a bad frame.
bool recvFrame(int fd, uint32_t& op, std::string& payload);
// The same, in one read when the frame is small and there whole, for a
// connection whose peer sends nothing after a frame until it is answered
// (a request connection: each side waits for the other's frame). Bytes
// after the frame fail it (they are not this protocol).
bool recvLoneFrame(int fd, uint32_t& op, std::string& payload);

// Payload building and parsing.
class Writer {
public:
    Writer& u32(uint32_t v) { return raw(&v, 4); }
    Writer& i32(int32_t v) { return raw(&v, 4); }
    Writer& u64(uint64_t v) { return raw(&v, 8); }
    Writer& bytes(const void* p, size_t n) { return raw(p, n); }
    Writer& str(const std::string& s) { u32(static_cast<uint32_t>(s.size())); return raw(s.data(), s.size()); }
    const std::string& data() const { return d_; }

private:
    Writer& raw(const void* p, size_t n) { d_.append(static_cast<const char*>(p), n); return *this; }
    std::string d_;
};

class Reader {
public:
    explicit Reader(const std::string& d) : d_(d) {}
    bool u32(uint32_t& v) { return raw(&v, 4); }
    bool i32(int32_t& v) { return raw(&v, 4); }
    bool u64(uint64_t& v) { return raw(&v, 8); }
    bool bytes(void* p, size_t n) { return raw(p, n); }
    bool str(std::string& s);
    // A view of the next n bytes (advances).
    const char* take(size_t n);
    size_t left() const { return d_.size() - pos_; }

private:
    bool raw(void* p, size_t n);
    const std::string& d_;
    size_t pos_ = 0;
};

// Connects to the daemon socket; -1 with errno on failure.
int connectTo(const std::string& path);

// The daemon's answer to a CONTROL request (a model command line, as
// vchassis takes it; sent on the calling thread's kept connection).
struct ControlResult {
    enum State { kNoChassis, kBadAnswer, kRefused, kDone };
    State state = kNoChassis;
    std::string text; // what the command printed (kDone, kRefused)
};

} // namespace sp::dev::proto
