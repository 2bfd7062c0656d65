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

#include "SigninThrottle.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace ws = sp::websignin;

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
    return 0;
}
