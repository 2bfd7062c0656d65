#pragma once
// The book of failed sign-ins and the delays it asks for. It slows a
// guesser down without ever locking the operator out:
//   - Failures are counted per client address ("c:<address>") and for the
//     configured user name ("u:<name>"; names that are no user get no row,
//     so they cannot fill the book). From the third failure in a row each
//     further attempt must wait 1, 2, 4 ... seconds after the last failure:
//     at most kClientMaxWaitMs for a client, at most kUserMaxWaitMs for the
//     user (that delay falls on every client not yet known, the operator's
//     first sign-in from a new place included, so it stays short).
//   - A client that has signed in ("k:<address>") is known for kKnownMs: it
//     waits only for its own failures, never for the user's, so guesses
//     from elsewhere do not keep the operator out.
//   - Nothing locks: a delay ends, and an attempt made sooner is refused
//     without looking at the password (and is not counted).
//   - The book is bounded by kind, so rows of one kind never push out rows
//     of another: the user's row always stays, at most kMaxKnownRows known
//     clients (the latest sign-ins) and kMaxClientRows failing clients;
//     when clients are over their bound, those with the fewest failures,
//     the oldest first, go, so addresses that failed once each cannot
//     flush the row of a client that keeps guessing.
//   - A row is forgotten after kForgetMs without a failure, or when its
//     stamp is ahead of the clock (the machine restarted).
// Text form, one row a line: "<key> <count> <last ms>" (a fourth word, the
// lockout stamp of an older book, is read and dropped).

#include <stddef.h>
#include <stdint.h>

#include <map>
#include <string>

namespace sp::websignin {

constexpr unsigned kFreeFailures = 2;                       // failures before attempts must wait
constexpr uint64_t kClientMaxWaitMs = 15ull * 60 * 1000;    // longest wait of one client
constexpr uint64_t kUserMaxWaitMs = 60ull * 1000;           // longest wait for the user's failures
constexpr uint64_t kForgetMs = 15ull * 60 * 1000;           // quiet time that clears a row
constexpr uint64_t kKnownMs = 30ull * 24 * 3600 * 1000;     // how long a client stays known
constexpr size_t kMaxClientRows = 1000;
constexpr size_t kMaxKnownRows = 64;
constexpr size_t kMaxUserRows = 4;
// A count stays at this many failures.
constexpr unsigned kMaxCount = 1000000;
// Failures in a row after which each further tenth is reported.
constexpr unsigned kReportEvery = 10;

// A key of the book: kind ('u', 'c' or 'k'), ':', text without blanks or
// line ends, at most 64 characters of it.
std::string bookKey(char kind, const std::string& text);

class FailureBook {
public:
    struct Row {
        unsigned count = 0;
        uint64_t last = 0;
    };
    // Reads the text form (rows it cannot read are skipped; at most the
    // bound of each kind is kept).
    void load(const std::string& text, uint64_t now);
    // The text form, bounded by kind.
    std::string save(uint64_t now);

    // How long an attempt of this client for this user key must still wait
    // (0: it may go on). userKey is empty for a name that is no user.
    uint64_t waitFor(const std::string& clientKey, const std::string& userKey, uint64_t now);
    // Counts a failure for the client and the user key; returns the user
    // key's and the client's counts after it.
    std::pair<unsigned, unsigned> fail(const std::string& clientKey, const std::string& userKey, uint64_t now);
    // A sign-in that passed: both counts cleared, the client known.
    void pass(const std::string& clientKey, const std::string& userKey, uint64_t now);

    bool known(const std::string& clientKey, uint64_t now);
    // The row of a key as of now (a zero row when there is none).
    Row at(const std::string& key, uint64_t now);
    size_t rows() const { return rows_.size(); }

private:
    Row& live(const std::string& key, uint64_t now);
    void bound(uint64_t now);
    std::map<std::string, Row> rows_;
};

// The wait a row asks for with the longest wait of its kind.
uint64_t waitOf(const FailureBook::Row& r, uint64_t maxWaitMs, uint64_t now);

// The book's file (owner-only, a regular file of at most kBookFileMax
// bytes), locked from the open to the end of the request: the book is read
// whole once the lock is held, so that each of any number of requests at
// once sees the failures of those before it, and written back whole under
// the same lock. load() reads the rows as of a time taken once the lock is
// held (a time taken before the wait would be older than the rows written
// meanwhile, and rows ahead of the clock are forgotten).
constexpr size_t kBookFileMax = 1u << 20;
class BookFile {
public:
    explicit BookFile(const std::string& path);
    void load(uint64_t now) { book.load(text_, now); }
    ~BookFile();
    BookFile(const BookFile&) = delete;
    BookFile& operator=(const BookFile&) = delete;
    bool ok() const { return fd_ >= 0; }
    // Writes the book back (false when it could not be written whole).
    bool save(uint64_t now);
    FailureBook book;

private:
    int fd_ = -1;
    std::string text_;
};

} // namespace sp::websignin
