// System-call wrappers of the mail transport: each makes one call and, on
// failure, records errno in g_err_no and writes one line to the
// communication log. Every wait converts its time-out through the system
// clock, so a simulator run on scaled time waits scaled time.

#include "remote/mail/MailInternal.h"

#include "platform/Clock.h"
#include "platform/RootPath.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>

namespace clk = sp::platform::clock;

int g_err_no = 0;
int g_errcode = 0;
int g_compati_errcode = 0;

// Internal error number -> compatible code (the last matching row counts).
const int ZUM_ERRCODE_TABLE[19][2] = {
    {0, 0},   {1, 7},   {2, 6},   {3, 5},   {4, 8},   {5, 2},   {6, 2},   {7, 4},   {8, 12},  {9, 10},
    {10, 9},  {11, 9},  {12, 13}, {14, 11}, {15, 15}, {16, 16}, {17, 17}, {18, 18}, {19, 19},
};

int ZUM_socket(int domain, int type, int protocol, int level)
{
    int fd = socket(domain, type | SOCK_CLOEXEC, protocol);
    if (fd < 0) {
        g_err_no = errno;
        ZUM_comlog_printf(level, "ERROR:ZUM_socket socket() errno=%d", g_err_no);
        return -1;
    }
    return fd;
}

int ZUM_connect(int fd, const struct sockaddr* address, socklen_t length, int level, int* err)
{
    if (connect(fd, address, length) != 0) {
        g_err_no = errno;
        if (err != nullptr) {
            *err = g_err_no;
        }
        if (g_err_no == EINPROGRESS) {
            ZUM_comlog_printf(level, "WARN :ZUM_connect connect() errno=%d.", g_err_no);
        } else {
            ZUM_comlog_printf(level, "ERROR:ZUM_connect connect() errno=%d.", g_err_no);
        }
        return -1;
    }
    return 0;
}

int ZUM_read(int fd, void* buffer, size_t length, int level, int* err)
{
    ssize_t n = read(fd, buffer, length);
    if (n < 0) {
        g_err_no = errno;
        if (err != nullptr) {
            *err = g_err_no;
        }
        ZUM_comlog_printf(level, "ERROR:ZUM_read read() errno=%d", g_err_no);
        return -1;
    }
    return static_cast<int>(n);
}

int ZUM_write(int fd, const void* buffer, size_t length, int level, int* err)
{
    // send() with MSG_NOSIGNAL: a peer that went away must not kill the
    // calling process with SIGPIPE.
    ssize_t n = send(fd, buffer, length, MSG_NOSIGNAL);
    if (n < 0 && errno == ENOTSOCK) {
        n = write(fd, buffer, length);
    }
    if (n < 0) {
        g_err_no = errno;
        if (err != nullptr) {
            *err = g_err_no;
        }
        if (g_err_no != EAGAIN && g_err_no != EWOULDBLOCK) {
            ZUM_comlog_printf(level, "ERROR:ZUM_write write() errno=%d", g_err_no);
        }
        return -1;
    }
    if (n == 0) {
        g_err_no = errno;
        if (err != nullptr) {
            *err = g_err_no;
        }
    }
    return static_cast<int>(n);
}

int ZUM_poll(int fd, short events, ZumWait* wait, int level)
{
    if (wait->remainMs <= 0) {
        g_err_no = ETIMEDOUT;
        return 0;
    }
    // The mail server answers in real time whatever the scale of the
    // simulated chassis: its time-outs are real time.
    struct pollfd p = {fd, events, 0};
    uint64_t start = clk::peerNowMs();
    int ms = wait->remainMs > 3600000 * 2 ? 3600000 * 2 : static_cast<int>(wait->remainMs);
    int rc;
    do {
        rc = poll(&p, 1, sp_clock_peer_poll_timeout(ms));
    } while (rc < 0 && errno == EINTR);
    uint64_t spent = clk::peerNowMs() - start;
    if (rc == 0) {
        // The wait that ran out is the failure: its error number is the
        // time-out's, not one left over from an earlier call.
        g_err_no = ETIMEDOUT;
        wait->remainMs = 0;
    } else {
        wait->remainMs -= static_cast<int64_t>(spent);
        if (wait->remainMs < 1 && rc > 0) {
            wait->remainMs = 1;   // the event came in time; keep a sliver for the read
        }
    }
    if (rc < 0) {
        g_err_no = errno;
        ZUM_comlog_printf(level, "ERROR:ZUM_select select() errno=%d", g_err_no);
        return -1;
    }
    return rc > 0 ? 1 : 0;
}

int ZUM_close(int fd, int level)
{
    if (close(fd) != 0) {
        g_err_no = errno;
        ZUM_comlog_printf(level, "ERROR:ZUM_close close() errno=%d", g_err_no);
        return -1;
    }
    return 0;
}

int ZUM_open(const char* path, int flags, mode_t mode, int level)
{
    int fd = open(path, flags | O_CLOEXEC, mode);
    if (fd < 0) {
        g_err_no = errno;
        ZUM_comlog_printf(level, "ERROR:ZUM_open open() errno=%d", g_err_no);
        return -1;
    }
    return fd;
}

int ZUM_stat(const char* path, struct stat* st, int level)
{
    if (stat(path, st) != 0) {
        g_err_no = errno;
        ZUM_comlog_printf(level, "ERROR:ZUM_stat stat() errno=%d", g_err_no);
        return -1;
    }
    return 0;
}

int ZUM_chmod(const char* path, mode_t mode)
{
    if (chmod(path, mode) != 0) {
        g_err_no = errno;
        ZUM_comlog_printf(1, "ERROR:ZUM_chmod chmod() errno=%d", g_err_no);
        return -1;
    }
    return 0;
}

long ZUM_time(time_t* where, int level)
{
    time_t t = time(where);
    if (t == static_cast<time_t>(-1)) {
        g_err_no = errno;
        ZUM_comlog_printf(level, "ERROR:ZUM_time time() errno=%d", g_err_no);
        return -1;
    }
    return static_cast<long>(t);
}

void* ZUM_malloc(size_t size, int level)
{
    void* p = calloc(size == 0 ? 1 : size, 1);
    if (p == nullptr) {
        g_err_no = errno;
        ZUM_comlog_printf(level, "ERROR:ZUM_malloc malloc() errno=%d", g_err_no);
    }
    return p;
}

int ZUM_gethostname(char* buffer, size_t length, int level)
{
    if (gethostname(buffer, length) != 0) {
        g_err_no = errno;
        ZUM_comlog_printf(level, "ERROR:ZUM_gethostname gethostname() errno=%d", g_err_no);
        return -1;
    }
    buffer[length - 1] = '\0';
    return 0;
}

int ZUM_get_sockerror(int fd, int* value, socklen_t* length, int level)
{
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, value, length) != 0) {
        g_err_no = errno;
        ZUM_comlog_printf(level, "ERROR:ZUM_get_sockerror getsockopt() errno=%d", g_err_no);
        return -1;
    }
    return 0;
}

int ZUM_set_nonblocking(int fd, int on, int level)
{
    int mode = on;
    if (ioctl(fd, FIONBIO, &mode) != 0) {
        g_err_no = errno;
        ZUM_comlog_printf(level, "ERROR:ZUM_set_nonblocking ioctl() mode=%d errno=%d", on, g_err_no);
        return -1;
    }
    return 0;
}

int ZUM_getaddrinfo(const char* host, int port, const struct addrinfo* hints, int kind, struct addrinfo** result)
{
    char service[8];
    snprintf(service, sizeof(service), "%d", port);
    int rc = getaddrinfo(host, service, hints, result);
    if (rc != 0) {
        g_err_no = rc;
        ZUM_comlog_printf(kind == 3 ? 1 : 5, "ERROR:ZUM_getaddrinfo getaddrinfo() ret=%d", rc);
        *result = nullptr;
        return -1;
    }
    return 0;
}

void ZUM_free(void* p)
{
    free(p);
}

void ZUM_freeaddrinfo(struct addrinfo* list)
{
    if (list != nullptr) {
        freeaddrinfo(list);
    }
}

int ZUM_sleep(int seconds, int level)
{
    (void)level;
    if (seconds > 0) {
        clk::sleepMs(static_cast<uint64_t>(seconds) * 1000);
    }
    return 0;
}

long ZUM_createUniqueCode()
{
    return gethostid();
}

int ZUM_FileDelete(const char* path)
{
    int rc;
    do {
        rc = unlink(path);
    } while (rc != 0 && errno == EINTR);
    return rc;
}

// OpenSSL 3 initialises and releases itself; these keep the call points.
int ZUM_SSL_library_init()
{
    return OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
}
void ZUM_EVP_cleanup() {}
void ZUM_ERR_free_strings() {}
void ZUM_CRYPTO_cleanup_all_ex_data() {}
void ZUM_ERR_remove_state(unsigned long) {}

int ZUM_taskDelay(int, int)
{
    return 0;
}
int ZUM_get_sockbuf_size(int, int*, int*)
{
    return 0;
}
int ZUM_set_sockbuf_size(int, int)
{
    return 0;
}
int ZUM_routeAdd(const void*)
{
    return 0;
}
void ZUM_gethostbyname_zu_target_set_errno(int, int) {}

void ZUM_set_errno(int n)
{
    g_errcode = n;
    int code = 14;
    for (const auto& row : ZUM_ERRCODE_TABLE) {
        if (row[0] == n) {
            code = row[1];
        }
    }
    g_compati_errcode = code;
}

int ZUM_get_errno()
{
    return g_compati_errcode;
}

int ZUM_get_errcode()
{
    return g_errcode;
}

void ZUM_get_sock_errno(char* buffer)
{
    if (buffer != nullptr) {
        sprintf(buffer, "%d", g_err_no);
    }
}

int ZUM_connectWithTimeout(int fd, const struct sockaddr* address, socklen_t length, int* seconds, int level)
{
    if (ZUM_set_nonblocking(fd, 1, level) != 0) {
        ZUM_comlog_printf(level, "ERROR:ZUM_connectWithTimeout ZUM_set_nonblocking() ret=%d.", -1);
        return -1;
    }
    int result = 0;
    int err = 0;
    if (ZUM_connect(fd, address, length, level, &err) != 0) {
        if (err == EINPROGRESS) {
            ZumWait w{static_cast<int64_t>(*seconds) * 1000};
            int rc = ZUM_poll(fd, POLLOUT, &w, level);
            if (rc < 1) {
                ZUM_comlog_printf(level, "ERROR:ZUM_connectWithTimeout ZUM_select() ret=%d.", rc);
                result = -1;
            } else {
                int soerr = 0;
                socklen_t len = sizeof(soerr);
                if (ZUM_get_sockerror(fd, &soerr, &len, level) != 0) {
                    ZUM_comlog_printf(level, "ERROR:ZUM_connectWithTimeout ZUM_get_sockerror() ret=%d.", -1);
                    result = -1;
                } else if (soerr != 0) {
                    g_err_no = soerr;
                    ZUM_comlog_printf(level, "ERROR:ZUM_connectWithTimeout ZUM_connect() errno=%d.", soerr);
                    result = -1;
                }
            }
        } else {
            ZUM_comlog_printf(level, "ERROR:ZUM_connectWithTimeout ZUM_connect() ret=%d errno=%d.", -1, err);
            result = -1;
        }
    }
    if (ZUM_set_nonblocking(fd, 0, level) != 0) {
        ZUM_comlog_printf(level, "ERROR:ZUM_connectWithTimeout ZUM_set_nonblocking() ret=%d.", -1);
        return -1;
    }
    if (result == 0) {
        // Connected: the EINPROGRESS of the non-blocking connect was no
        // failure, and a later failure reports its own error number.
        g_err_no = 0;
    }
    return result;
}

namespace {

struct FileCloser {
    void operator()(FILE* f) const
    {
        if (f != nullptr) {
            fclose(f);
        }
    }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

struct X509Free {
    void operator()(X509* x) const { X509_free(x); }
};
struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};

// Compares the stored certificate file with the PEM text; 1 changed,
// 0 equal, -1 failure (logged).
int certChanged(const std::string& path, const char* pem, long pemLen)
{
    FilePtr f(fopen(path.c_str(), "re"));
    if (!f) {
        if (errno == ENOENT) {
            return 1;
        }
        ZUM_comlog_printf(1, "ERROR:ZUM_write_certfile fopen() errno=%d.", errno);
        return -1;
    }
    struct stat st;
    if (fstat(fileno(f.get()), &st) != 0) {
        ZUM_comlog_printf(1, "ERROR:ZUM_write_certfile fopen() errno=%d.", errno);
        return -1;
    }
    if (st.st_size != pemLen) {
        return 1;
    }
    std::unique_ptr<char, decltype(&free)> buf(static_cast<char*>(ZUM_malloc(static_cast<size_t>(pemLen) + 1, 1)),
                                               &free);
    if (!buf) {
        ZUM_comlog(1, "ERROR:ZUM_write_certfile malloc().");
        return -1;
    }
    size_t n = fread(buf.get(), 1, static_cast<size_t>(pemLen), f.get());
    if (n != static_cast<size_t>(pemLen)) {
        ZUM_comlog_printf(1, "ERROR:ZUM_write_certfile fread() ret=%d.", static_cast<int>(n));
        return -1;
    }
    return memcmp(buf.get(), pem, static_cast<size_t>(pemLen)) != 0 ? 1 : 0;
}

} // namespace

int ZUM_write_certfile(SSL* ssl)
{
    const std::string dir = sp::platform::rootPath("/var/opt/QZKPzumc/data");
    sp::platform::makeDirs(dir);
    const std::string lockPath = dir + "/smtpcert.lock";
    const std::string certPath = dir + "/smtpcert.pem";
    int lfd = ZUM_open(lockPath.c_str(), O_WRONLY | O_CREAT, 0600, 1);
    if (lfd < 0) {
        ZUM_comlog_printf(1, "ERROR:ZUM_write_certfile ZUM_open() fd=%d.", lfd);
        return -1;
    }
    if (lockf(lfd, F_TLOCK, 0) != 0) {
        ZUM_comlog_printf(1, "ERROR:ZUM_write_certfile lockf(F_TLOCK) errno=%d.", errno);
        close(lfd);
        return -1;
    }
    do {
        std::unique_ptr<X509, X509Free> cert(SSL_get1_peer_certificate(ssl));
        if (!cert) {
            ZUM_comlog(1, "ERROR:ZUM_write_certfile SSL_get_peer_certificate()");
            ZUM_comlog_sslerror(1);
            break;
        }
        std::unique_ptr<BIO, BioFree> mem(BIO_new(BIO_s_mem()));
        if (!mem) {
            ZUM_comlog(1, "ERROR:ZUM_write_certfile BIO_new()");
            ZUM_comlog_sslerror(1);
            break;
        }
        if (PEM_write_bio_X509(mem.get(), cert.get()) != 1) {
            ZUM_comlog(1, "ERROR:ZUM_write_certfile PEM_write_bio_X509()");
            ZUM_comlog_sslerror(1);
            break;
        }
        char* pem = nullptr;
        long pemLen = BIO_get_mem_data(mem.get(), &pem);
        if (pemLen < 1) {
            ZUM_comlog(1, "ERROR:ZUM_write_certfile BIO_get_mem_data()");
            ZUM_comlog_sslerror(1);
            break;
        }
        int changed = certChanged(certPath, pem, pemLen);
        if (changed != 1) {
            break;
        }
        FilePtr out(fopen(certPath.c_str(), "we"));
        if (!out) {
            ZUM_comlog_printf(1, "ERROR:ZUM_write_certfile fopen(w) errno=%d.", errno);
            break;
        }
        if (PEM_write_X509(out.get(), cert.get()) != 1) {
            ZUM_comlog(1, "ERROR:ZUM_write_certfile PEM_write_X509()");
            ZUM_comlog_sslerror(1);
            break;
        }
        out.reset();
        if (ZUM_chmod(certPath.c_str(), 0644) != 0) {
            ZUM_comlog(1, "ERROR:ZUM_write_certfile ZUM_chmod()");
        }
    } while (false);
    if (lockf(lfd, F_ULOCK, 0) != 0) {
        ZUM_comlog_printf(1, "ERROR:ZUM_write_certfile lockf(F_ULOCK) errno=%d.", errno);
    }
    return ZUM_close(lfd, 1);
}
