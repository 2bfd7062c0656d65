// Console loopback in the console daemon, the pseudo non-volatile area saved
// for the next release, and random numbers from the service processor's
// hardware.

#include "ipmi/nodecmd/NodeCmd.h"
#include "ipmi/nodecmd/SRAMData.h"
#include "mmap/Mmap.h"
#include "platform/Clock.h"
#include "platform/RootPath.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>
#include <string>
#include <vector>

using nodecmd::trace;

namespace {

constexpr unsigned long kRandomRegister = 0x40426508;
// The console daemon answers at once; one that does not must not hold up
// the reset release for ever.
constexpr int kAnswerWaitMs = 3000;

struct Fd {
    int fd = -1;
    ~Fd()
    {
        if (fd >= 0)
            close(fd);
    }
};

// One exchange with the console daemon: the answer byte, or -1 (open
// failed), -2 (not written), -3 (no answer).
int exchange(unsigned node, uint8_t request, int* err)
{
    char req[64], res[64];
    snprintf(req, sizeof req, "/var/pipe/osconsoled%u", node);
    snprintf(res, sizeof res, "/var/pipe/osconsoledres%u", node);
    Fd out, in;
    out.fd = open(sp::platform::rootPath(req).c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (out.fd < 0) {
        *err = errno;
        perror("Error while opening OS_CONSD_PIPE");
        return -1;
    }
    in.fd = open(sp::platform::rootPath(res).c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (in.fd < 0) {
        *err = errno;
        perror("Error while opening OS_CONSD_PIPE");
        return -1;
    }
    // An answer that came after its exchange had given up is not the
    // answer to this request.
    for (uint8_t stale = 0; read(in.fd, &stale, 1) == 1;) {
    }
    if (write(out.fd, &request, 1) != 1) {
        *err = errno;
        return -2;
    }
    pollfd p{in.fd, POLLIN, 0};
    uint8_t answer = 0;
    const int ready = poll(&p, 1, sp_clock_poll_timeout(kAnswerWaitMs));
    const ssize_t got = ready > 0 ? read(in.fd, &answer, 1) : 0;
    if (got != 1) {
        *err = errno;
        fprintf(stderr, "Error reading from pipe\n");
        if (got == 0)
            fprintf(stderr, "Read returned 0 bytes\n");
        return -3;
    }
    return answer;
}

} // namespace

extern "C" void TTYLoopbackReset(int node)
{
    if (node < 0 || node >= NODECMD_NODES)
        return;
    int err = 0;
    exchange(static_cast<unsigned>(node), 2, &err);
}

class TTYLoopbackPU {
public:
    virtual ~TTYLoopbackPU() {}
    virtual void processRequest(unsigned char* cc, unsigned char mode, unsigned char node)
    {
        if (node >= NODECMD_NODES || mode > 1) {
            *cc = NODECMD_CC_INVALID;
            return;
        }
        trace(node, NODECMD_TL_INFO, 0x3B, node);
        int err = 0;
        const int rc = exchange(node, mode == 0 ? 2 : 1, &err);
        if (rc < 0) {
            trace(node, NODECMD_TL_ERROR, rc == -1 ? 0x1000003Bu : rc == -2 ? 0x3000003Bu : 0x4000003Bu, node,
                  static_cast<uint32_t>(err));
            *cc = NODECMD_CC_FAILED;
            return;
        }
        *cc = rc == 5 ? NODECMD_CC_NO_TRANSFER : NODECMD_CC_OK;
        trace(node, NODECMD_TL_INFO, 0x100003B, node, static_cast<uint32_t>(rc));
        trace(node, NODECMD_TL_INFO, 0xFF00003B, node);
    }
};

class SavePseudoNVAreaPU {
public:
    virtual ~SavePseudoNVAreaPU() {}
    virtual void processRequest(unsigned char* cc, unsigned char node);
};

void SavePseudoNVAreaPU::processRequest(unsigned char* cc, unsigned char node)
{
    if (node >= NODECMD_NODES) {
        *cc = NODECMD_CC_INVALID;
        return;
    }
    CMDRegAccess access(node);
    trace(node, NODECMD_TL_INFO, 0x8E, node);
    std::vector<unsigned char> area;
    try {
        area.assign(nodecmd::kPnvSize, 0);
    } catch (const std::bad_alloc&) {
        trace(node, NODECMD_TL_ERROR, 0x1000008E, ENOMEM);
        *cc = NODECMD_CC_NO_SPACE;
        return;
    }
    const int rc = access.accessSBCRAM(node, "READ", nodecmd::kPnvArea, nodecmd::kPnvSize,
                                       reinterpret_cast<unsigned*>(area.data()));
    if (rc != 0) {
        trace(node, NODECMD_TL_ERROR, 0x2000008E, static_cast<uint32_t>(rc));
        *cc = NODECMD_CC_FAILED;
        return;
    }
    // Written whole to a new owner-only file that then replaces the old
    // one: a failed write leaves the previous area in place.
    const std::string path = sp::platform::rootPath(nodecmd::pnvPath(node));
    const std::string dir = path.substr(0, path.rfind('/'));
    sp::platform::makeDirs(dir, 0700);
    const std::string tmp = path + ".new";
    Fd f;
    f.fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (f.fd < 0) {
        trace(node, NODECMD_TL_ERROR, 0x3000008E, static_cast<uint32_t>(errno));
        *cc = NODECMD_CC_FAILED;
        return;
    }
    fchmod(f.fd, 0600);
    size_t done = 0;
    while (done < area.size()) {
        const ssize_t n = write(f.fd, area.data() + done, area.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    const bool written = done == area.size() && fsync(f.fd) == 0;
    close(f.fd);
    f.fd = -1;
    if (!written || rename(tmp.c_str(), path.c_str()) != 0) {
        trace(node, NODECMD_TL_ERROR, 0x4000008E, static_cast<uint32_t>(errno));
        unlink(tmp.c_str());
        *cc = NODECMD_CC_FAILED;
        return;
    }
    *cc = NODECMD_CC_OK;
    trace(node, NODECMD_TL_INFO, 0xFF00008E, node);
}

class GetRandomNumberPU {
public:
    virtual ~GetRandomNumberPU() {}
    virtual void processRequest(unsigned char* cc, unsigned char* answer, unsigned char node)
    {
        trace(node, NODECMD_TL_INFO, 0x8F, node);
        uint32_t word = 0;
        const int rc = mmap_read32(kRandomRegister, &word);
        if (rc != 0) {
            trace(node, NODECMD_TL_ERROR, 0x1000008F, static_cast<uint32_t>(rc));
            *cc = NODECMD_CC_FAILED;
            return;
        }
        memcpy(answer, &word, 4);
        *cc = NODECMD_CC_OK;
        trace(node, NODECMD_TL_INFO, 0xFF00008F, node);
    }
};

extern "C" void SetTTYLoopbackMode(unsigned char* cc, unsigned char mode, unsigned char node)
{
    TTYLoopbackPU cmd;
    cmd.processRequest(cc, mode, node);
}

extern "C" void SavePseudoNVArea(unsigned char* cc, unsigned char node)
{
    SavePseudoNVAreaPU cmd;
    cmd.processRequest(cc, node);
}

extern "C" void GetRandomNumber(unsigned char* cc, unsigned char* answer, unsigned char node)
{
    GetRandomNumberPU cmd;
    cmd.processRequest(cc, answer, node);
}
