#pragma once
// The device layer: every device access of the system (board controller
// ioctl/poll, and the I2C, PMBus, GPIO and mmap stand-ins built on it) goes
// through these four calls.
//
// Where the requests go, decided at each open:
//  1. a chassis running in this process (sim's sp_vchassis installs itself
//     with sp::dev::setBackend) - no daemon, no socket;
//  2. the simulated chassis daemon vchassisd, when its socket
//     $SP_ROOT/run/vchassisd.sock exists: each ioctl's record and the
//     buffers its pointer fields name are marshalled both ways;
//  3. the real device node (path under the root prefix), as on a chassis.
//     In a simulator build an open that finds no answering vchassisd also
//     arranges one line on standard error at exit (after whatever the
//     program printed about the failed open): where it looked for the
//     simulated chassis and how to start it.
//
// The descriptors are real descriptors: close them with sp_dev_close, wait
// on them with sp_dev_poll (POLLPRI on /dev/sbc_as and /dev/sbc_env works
// as with the driver; with a simulator the descriptor also turns readable
// (POLLIN) whenever a poll waiter of its device was woken). A forked child
// may go on using descriptors it inherited. Descriptors that the device
// layer did not open pass straight to the system calls.

#include <poll.h>
#include <stddef.h>

#ifdef __cplusplus
#include <string>
#include <vector>
extern "C" {
#endif

// open(2) of a device path ("/dev/sbc_io"). Returns the descriptor, or -1
// with errno set.
int sp_dev_open(const char* path, int flags);
// ioctl(2). Returns the request's result (>= 0), or -1 with errno set.
int sp_dev_ioctl(int fd, unsigned long request, void* arg);
// poll(2) with the time-out in system milliseconds (scaled clock; -1
// waits forever). Returns the number of ready descriptors, 0 on time-out,
// -1 with errno set.
int sp_dev_poll(struct pollfd* fds, nfds_t nfds, int timeoutMs);
// close(2).
int sp_dev_close(int fd);
// The same request on each of `n` records, in order, as that many
// sp_dev_ioctl calls would make them, up to and including the first that
// fails: `results[i]` is the i-th request's result (>= 0) or its negative
// errno. Returns how many requests were made (the last of them failed when
// fewer than n), or -1 with errno set when none could be made. With
// vchassisd the requests go in one exchange, not one each.
int sp_dev_ioctl_list(int fd, unsigned long request, void* const* args, size_t n, int* results);
// One request on a device opened for it alone: sp_dev_open(path, flags),
// sp_dev_ioctl on it and sp_dev_close, as the device sees them. Returns
// the request's result (>= 0), or -1 with errno set (the open's errno when
// the device did not open). With vchassisd it is one exchange on the
// calling thread's kept connection, with no descriptor of its own.
int sp_dev_request(const char* path, int flags, unsigned long request, void* arg);

#ifdef __cplusplus
}

namespace sp::dev {

// A place the device layer sends requests to (the in-process chassis). All
// results are >= 0 or a negative errno.
class Backend {
public:
    virtual ~Backend() = default;
    // Returns a descriptor that this backend owns.
    virtual int open(const std::string& path, int flags) = 0;
    virtual bool owns(int fd) = 0;
    virtual int ioctl(int fd, unsigned long request, void* arg) = 0;
    // sp_dev_ioctl_list's requests: one ioctl after another by default.
    virtual int ioctlList(int fd, unsigned long request, void* const* args, size_t n, int* results);
    // Runs the device's poll once: the ready events (POLLPRI, POLLIN...);
    // after a wake-up the descriptor turns readable until pollQuery drains it.
    virtual int pollQuery(int fd, short events) = 0;
    virtual int close(int fd) = 0;
};
// Installs (or, with null, removes) the in-process backend.
void setBackend(Backend* b);

// The calling process's and thread's kernel identifiers, as a request names
// its caller to the chassis. Taken once per process and per thread and
// renewed in the child of a fork: asking costs no system call.
int callerPid();
int callerTid();

// The vchassisd socket path under the current root.
std::string simulatorSocketPath();

// "no simulated chassis answers on <socket>; start it with ..." (no
// program name, no newline).
std::string noChassisHint();

// A model command line sent to the running chassis, as the vchassis program
// sends it: its exit code (0 done, 1 refused, 2 no chassis or a bad answer)
// and in `text` what the program shows (the command's output, or why not).
int modelCommand(const std::vector<std::string>& args, std::string& text);

// Pointer fields of ioctl records, for marshalling to vchassisd: one entry
// per user buffer a request touches. A marshaller fills `out` from the
// request and its record (already in the caller's memory) and returns
// false when it cannot tell (the record then goes as its size field says).
struct UserBuffer {
    const void* addr;
    unsigned long len;
    unsigned flags;   // kIn: sent to the daemon; kOut: may come back
};
constexpr unsigned kIn = 1;
constexpr unsigned kOut = 2;
using Marshaller = bool (*)(unsigned long request, void* arg, std::vector<UserBuffer>& out);
// Marshaller for every request of one ioctl type byte ('B' is built in).
void registerMarshaller(unsigned char type, Marshaller m);

} // namespace sp::dev
#endif
