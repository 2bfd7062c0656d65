/*
 * Counts failed sign-ins per client and user, turns the counts into waiting times and keeps the
 * rows in one locked file. A request opens a BookFile, calls load, then waitFor, fail or pass, and
 * last save; saving without load would replace the stored rows with only the new ones. Rows age by
 * their stamp, so lookups treat a stale row as absent even before bound removes it.
 */
#include "SigninThrottle.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <vector>

namespace sp::websignin {

std::string bookKey(char kind, const std::string& text)
{
    std::string k(1, kind);
    k += ':';
    // Blanks would split the key when load reads the row back by words, so kind u with "a b" gives
    // "u:a_b". Two characters of prefix and 64 of text make the 66 that load accepts.
    for (char c : text.substr(0, 64))
        k += (static_cast<unsigned char>(c) <= ' ' || c == 0x7f) ? '_' : c;
    return k;
}

namespace {

bool stale(const FailureBook::Row& r, char kind, uint64_t now)
{
    return r.last > now || now - r.last >= (kind == 'k' ? kKnownMs : kForgetMs);
}

} // namespace

uint64_t waitOf(const FailureBook::Row& r, uint64_t maxWaitMs, uint64_t now)
{
    if (r.count <= kFreeFailures)
        return 0;
    // Count 3 gives 1 s, count 4 gives 2 s and count 9 gives 64 s, which the user's limit cuts to
    // 60 s. Capping the shift at 20 keeps large counts from shifting past 64 bits, and the result
    // is by then beyond both limits.
    const uint64_t wait = std::min<uint64_t>(maxWaitMs, 1000ull << std::min(r.count - kFreeFailures - 1, 20u));
    return r.last + wait > now ? r.last + wait - now : 0;
}

void FailureBook::load(const std::string& text, uint64_t now)
{
    rows_.clear();
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::istringstream f(line);
        std::string key;
        unsigned long long count = 0, last = 0;
        if (!(f >> key >> count >> last) || key.size() < 2 || key.size() > 66 || key[1] != ':' ||
            (key[0] != 'u' && key[0] != 'c' && key[0] != 'k'))
            continue;
        Row r;
        // Clamped while still wide, so a huge number in the file cannot wrap to a small count in
        // the cast.
        r.count = static_cast<unsigned>(std::min<unsigned long long>(count, kMaxCount));
        r.last = last;
        if (!stale(r, key[0], now))
            rows_[key] = r;
    }
    bound(now);
}

FailureBook::Row& FailureBook::live(const std::string& key, uint64_t now)
{
    // The index adds a zero row for a new key; a stale row is reset, so its next failure counts as
    // 1.
    Row& r = rows_[key];
    if (stale(r, key[0], now))
        r = Row();
    return r;
}

FailureBook::Row FailureBook::at(const std::string& key, uint64_t now)
{
    // find adds nothing, so asking about an unseen key does not grow the book.
    const auto it = rows_.find(key);
    return it == rows_.end() || stale(it->second, key[0], now) ? Row() : it->second;
}

bool FailureBook::known(const std::string& clientKey, uint64_t now)
{
    // substr(1) keeps the colon, so "c:host" leads to "k:host"; clientKey must not be empty.
    const auto it = rows_.find("k" + clientKey.substr(1));
    return it != rows_.end() && !stale(it->second, 'k', now);
}

uint64_t FailureBook::waitFor(const std::string& clientKey, const std::string& userKey, uint64_t now)
{
    uint64_t wait = waitOf(at(clientKey, now), kClientMaxWaitMs, now);
    if (!userKey.empty() && !known(clientKey, now))
        wait = std::max(wait, waitOf(at(userKey, now), kUserMaxWaitMs, now));
    return wait;
}

std::pair<unsigned, unsigned> FailureBook::fail(const std::string& clientKey, const std::string& userKey,
                                                uint64_t now)
{
    unsigned user = 0;
    if (!userKey.empty()) {
        Row& u = live(userKey, now);
        u.count = std::min(u.count + 1, kMaxCount);
        u.last = now;
        user = u.count;
    }
    Row& c = live(clientKey, now);
    c.count = std::min(c.count + 1, kMaxCount);
    c.last = now;
    const unsigned client = c.count;
    return {user, client};
}

void FailureBook::pass(const std::string& clientKey, const std::string& userKey, uint64_t now)
{
    rows_.erase(clientKey);
    if (!userKey.empty())
        rows_.erase(userKey);
    // A known client's row carries its news in the stamp alone: bound keeps k rows despite a count
    // of 0 and, among equal counts, puts the latest first.
    Row& k = rows_["k" + clientKey.substr(1)];
    k.count = 0;
    k.last = now;
}

// Keeps each kind within its bound: the most failures (the latest sign-ins
// for known clients) first, the latest first among equals.
void FailureBook::bound(uint64_t now)
{
    std::map<char, std::vector<std::pair<std::string, Row>>> kinds;
    for (const auto& [key, row] : rows_)
        if (!stale(row, key[0], now) && (key[0] == 'k' || row.count > 0))
            kinds[key[0]].emplace_back(key, row);
    rows_.clear();
    for (auto& [kind, list] : kinds) {
        const size_t cap = kind == 'u' ? kMaxUserRows : kind == 'k' ? kMaxKnownRows : kMaxClientRows;
        std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
            return a.second.count != b.second.count ? a.second.count > b.second.count : a.second.last > b.second.last;
        });
        if (list.size() > cap)
            list.resize(cap);
        for (auto& [key, row] : list)
            rows_[key] = row;
    }
}

std::string FailureBook::save(uint64_t now)
{
    bound(now);
    std::string out;
    for (const auto& [key, row] : rows_)
        out += key + " " + std::to_string(row.count) + " " + std::to_string(row.last) + "\n";
    return out;
}

BookFile::BookFile(const std::string& path)
{
    // O_NOFOLLOW refuses a symbolic link as the last part of the path, and O_NONBLOCK keeps the
    // open from waiting on a special file, which S_ISREG turns away below.
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd_ < 0)
        return;
    int rc;
    while ((rc = ::flock(fd_, LOCK_EX)) != 0 && errno == EINTR) {
    }
    // The size as it is now that no other request writes: read to the end.
    struct stat st {};
    std::string& text = text_;
    bool whole = rc == 0 && ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
    char buf[8192];
    for (off_t at = 0; whole;) {
        const ssize_t n = ::pread(fd_, buf, sizeof buf, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            whole = n == 0;
            break;
        }
        text.append(buf, static_cast<size_t>(n));
        at += n;
        whole = text.size() <= kBookFileMax;
    }
    // A partial book is never used: after a failed lock, a read error or more than kBookFileMax
    // bytes, ok() is false and save returns false, leaving the file as it was.
    if (!whole) {
        ::close(fd_);
        fd_ = -1;
        text.clear();
    }
}

BookFile::~BookFile()
{
    // Closing drops the lock, which lets the next waiting request read what save wrote.
    if (fd_ >= 0)
        ::close(fd_);
}

bool BookFile::save(uint64_t now)
{
    if (fd_ < 0)
        return false;
    // The new rows first, then the file cut to them: a request killed in
    // between leaves old rows behind the new ones (read again, they only
    // count against the guesser), never an empty book.
    const std::string out = book.save(now);
    size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = ::pwrite(fd_, out.data() + done, out.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return ::ftruncate(fd_, static_cast<off_t>(out.size())) == 0;
}

} // namespace sp::websignin
