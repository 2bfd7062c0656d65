// The sign-in failure book on a hostile book file and a hostile sequence of
// attempts: the book stays within its bounds, reads back what it wrote,
// keeps the user's count whatever other clients do (no flush), never asks
// for more than the longest wait, and never keeps a client that has signed
// in waiting for failures that were not its own.
//
// Input: the book's text up to the first NUL, then two bytes per attempt:
// the client (0-255; the low ones are few addresses, so counts grow), and
// a byte whose low bits say whether the password was right (bit 0), whether
// the name was the user's (bit 1), and how far the clock moves first
// (bits 2-7, in steps of 7 s).
//
// On a book of at most 4 KiB, the first 32 attempts (all wrong, all at one
// moment) are then made by four processes at once on one book file, each
// through BookFile as the program makes them: the user's count in the file is the book's count before plus
// every failure the processes looked at, none lost to another's write, and
// none looked at once the first failures ask for a wait.

#include "SigninThrottle.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace ws = sp::websignin;

namespace {

constexpr int kProcesses = 4;

// Four processes make the attempts of data[first, end) (every fourth each)
// on a book file holding text, at the moment now.
void parallelAttempts(const std::string& text, const uint8_t* data, size_t first, size_t end, uint64_t now)
{
    // One folder for the run, removed at its end (the processes end with
    // _exit and leave it alone).
    static struct Scratch {
        std::string dir;
        ~Scratch()
        {
            if (!dir.empty()) {
                ::unlink((dir + "/failures").c_str());
                ::rmdir(dir.c_str());
            }
        }
    } scratch;
    if (scratch.dir.empty()) {
        char tmpl[] = "/tmp/signin-fuzz.XXXXXX";
        if (!mkdtemp(tmpl))
            std::abort();
        scratch.dir = tmpl;
    }
    const std::string path = scratch.dir + "/failures";
    const std::string user = ws::bookKey('u', "operator");
    ::unlink(path.c_str());
    {
        ws::BookFile f(path);
        if (!f.ok())
            std::abort();
        f.book.load(text, now);
        if (!f.save(now))
            std::abort();
    }
    ws::FailureBook before;
    before.load(text, now);
    const unsigned userBefore = before.at(user, now).count;
    int pipes[kProcesses][2];
    pid_t pids[kProcesses];
    for (int k = 0; k < kProcesses; ++k) {
        if (pipe(pipes[k]) != 0)
            std::abort();
        pids[k] = fork();
        if (pids[k] < 0)
            std::abort();
        if (pids[k] == 0) {
            // The user failures this process had looked at.
            unsigned looked = 0;
            for (size_t i = first + 2 * static_cast<size_t>(k); i + 1 < end; i += 2 * kProcesses) {
                const std::string client = ws::bookKey('c', "198.51.100." + std::to_string(data[i]));
                const std::string key = data[i + 1] & 2 ? user : "";
                ws::BookFile f(path);
                if (!f.ok())
                    _exit(3);
                f.load(now);
                if (f.book.waitFor(client, key, now) > 0)
                    continue;
                f.book.fail(client, key, now);
                looked += !key.empty();
                if (!f.save(now))
                    _exit(4);
            }
            (void)!write(pipes[k][1], &looked, sizeof looked);
            _exit(0);
        }
        close(pipes[k][1]);
    }
    unsigned looked = 0;
    for (int k = 0; k < kProcesses; ++k) {
        unsigned n = 0;
        const bool got = read(pipes[k][0], &n, sizeof n) == static_cast<ssize_t>(sizeof n);
        close(pipes[k][0]);
        int st = 0;
        waitpid(pids[k], &st, 0);
        if (!got || !WIFEXITED(st) || WEXITSTATUS(st) != 0)
            std::abort();
        looked += n;
    }
    ws::BookFile f(path);
    f.load(now);
    const unsigned after = f.book.at(user, now).count;
    if (after != std::min(userBefore + looked, ws::kMaxCount))
        std::abort();
    // Once the free failures are used up the user's delay refuses every
    // further attempt at this moment of a client not known from a sign-in
    // (a known one waits only for its own failures).
    bool anyKnown = false;
    for (size_t i = first; i + 1 < end; i += 2)
        anyKnown = anyKnown || before.known(ws::bookKey('c', "198.51.100." + std::to_string(data[i])), now);
    const unsigned free = userBefore <= ws::kFreeFailures ? ws::kFreeFailures + 1 - userBefore : 1;
    if (!anyKnown && looked > free)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    size_t at = 0;
    while (at < size && data[at] != 0)
        ++at;
    const std::string text(reinterpret_cast<const char*>(data), at);
    uint64_t now = 10ull * 24 * 3600 * 1000;
    ws::FailureBook book;
    book.load(text, now);
    const std::string user = ws::bookKey('u', "operator");
    // The user's count as the book must keep it.
    unsigned userCount = book.at(user, now).count;
    uint64_t userLast = book.at(user, now).last;
    // At most 256 attempts an input, the book written and read back after
    // every eighth and the last (a full book takes a while to sort).
    const size_t end = std::min(size, at + 1 + 2 * 256);
    for (size_t i = at + 1; i + 1 < end; i += 2) {
        const std::string client = ws::bookKey('c', "198.51.100." + std::to_string(data[i]));
        const bool right = data[i + 1] & 1, isUser = data[i + 1] & 2;
        now += static_cast<uint64_t>(data[i + 1] >> 2) * 7000;
        if (userCount > 0 && now - userLast >= ws::kForgetMs)
            userCount = 0;
        const std::string key = isUser ? user : "";
        const uint64_t wait = book.waitFor(client, key, now);
        if (wait > ws::kClientMaxWaitMs)
            std::abort();
        if (book.known(client, now) && book.at(client, now).count <= ws::kFreeFailures && wait != 0)
            std::abort();
        if (wait > 0)
            continue;
        if (right && isUser) {
            book.pass(client, key, now);
            userCount = 0;
            if (book.waitFor(client, key, now) != 0 || !book.known(client, now))
                std::abort();
        } else {
            const auto [u, c] = book.fail(client, key, now);
            if (isUser) {
                userCount = std::min(userCount + 1, ws::kMaxCount);
                userLast = now;
                if (u != userCount)
                    std::abort();
            }
            if (c > ws::kFreeFailures && book.waitFor(client, key, now) == 0)
                std::abort();
        }
        // Written and read back, as the program does between requests:
        // bounded, and the user's row never pushed out.
        if ((i - at) % 16 != 15 && i + 3 < end)
            continue;
        const std::string saved = book.save(now);
        if (book.rows() > ws::kMaxClientRows + ws::kMaxKnownRows + ws::kMaxUserRows || saved.size() > (1u << 20))
            std::abort();
        book.load(saved, now);
        if (book.save(now) != saved || book.at(user, now).count != userCount)
            std::abort();
    }
    // At most the first 32 attempts in parallel, on a book of at most 4 KiB
    // (each process start and file round trip costs far more than the
    // attempts in memory; the flood of a big book is the part above).
    if (end > at + 1 && text.size() <= 4096)
        parallelAttempts(text, data, at + 1, std::min(end, at + 1 + 2 * 32), 10ull * 24 * 3600 * 1000);
    return 0;
}
