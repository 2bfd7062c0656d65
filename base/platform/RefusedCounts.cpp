#include "platform/RefusedCounts.h"

#include "platform/RootPath.h"
#include "platform/SharedName.h"

#include <errno.h>
#include <fcntl.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sp::platform {

namespace {

struct Row {
    char kind[24];
    uint64_t count;
};
static_assert(sizeof(Row) == 32, "a row is 32 bytes");
static_assert(offsetof(Row, count) == 24, "the count at 24");
static_assert(sizeof(Row::kind) == RefusedCounts::kKindMax + 1, "a kind and its NUL");

// The table, open and locked for the life of the object.
class Table {
public:
    Table(const std::string& systemPath, bool create) : real_(rootPath(systemPath))
    {
        const auto slash = real_.rfind('/');
        if (create && slash != std::string::npos && slash > 0 && !makeDirs(real_.substr(0, slash), 0700))
            return;
        // Anything but this user's own table (another user's file, a link,
        // a FIFO) is made again, this process's own, when the table is
        // written, and refused when it is only read.
        std::string note;
        fd_ = openOwn(real_, O_RDWR | (create ? O_CREAT : 0), OwnObject{}, nullptr, &note);
        missing_ = fd_ < 0 && errno == ENOENT;
        if (!note.empty())
            fprintf(stderr, "refused counts: %s\n", note.c_str());
        if (fd_ < 0)
            return;
        struct stat st {};
        int rc;
        do {
            rc = flock(fd_, LOCK_EX);
        } while (rc != 0 && errno == EINTR);
        if (rc != 0 || fstat(fd_, &st) != 0)
            return;
        const off_t size = static_cast<off_t>(sizeof rows_);
        if (st.st_size != size) {
            // New, or not of this layout: every row free.
            if (!create || ftruncate(fd_, 0) != 0 || ftruncate(fd_, size) != 0)
                return;
        }
        ok_ = (!create || posix_fallocate(fd_, 0, size) == 0) && pread(fd_, rows_, sizeof rows_, 0) == size;
    }
    ~Table()
    {
        if (fd_ >= 0)
            close(fd_); // the lock goes with the descriptor
    }
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;

    bool ok() const { return ok_; }
    bool missing() const { return missing_; }
    const Row* rows() const { return rows_; }

    bool count(const char* kind)
    {
        const size_t len = kind ? strlen(kind) : 0;
        if (!ok_ || len == 0 || len > RefusedCounts::kKindMax)
            return false;
        size_t i = 0;
        while (i < RefusedCounts::kRows && rows_[i].kind[0] && strncmp(rows_[i].kind, kind, sizeof rows_[i].kind) != 0)
            ++i;
        if (i == RefusedCounts::kRows)
            return false;
        Row& row = rows_[i];
        const off_t at = static_cast<off_t>(i * sizeof(Row));
        if (!row.kind[0]) {
            // The kind first, its count after: a kill between the two
            // leaves the kind counted 0.
            memset(row.kind, 0, sizeof row.kind);
            memcpy(row.kind, kind, len);
            if (pwrite(fd_, row.kind, sizeof row.kind, at) != static_cast<ssize_t>(sizeof row.kind))
                return false;
        }
        ++row.count;
        return pwrite(fd_, &row.count, sizeof row.count, at + static_cast<off_t>(offsetof(Row, count))) ==
               static_cast<ssize_t>(sizeof row.count);
    }

private:
    std::string real_;
    int fd_ = -1;
    Row rows_[RefusedCounts::kRows] = {};
    bool ok_ = false;
    bool missing_ = false;
};

} // namespace

bool RefusedCounts::prepare(const std::string& systemPath)
{
    return Table(systemPath, true).ok();
}

bool RefusedCounts::count(const std::string& systemPath, const char* kind)
{
    Table table(systemPath, true);
    return table.count(kind);
}

bool RefusedCounts::read(const std::string& systemPath, std::vector<Count>& out)
{
    out.clear();
    Table table(systemPath, false);
    if (!table.ok())
        return table.missing();
    for (size_t i = 0; i < kRows; ++i) {
        const Row& row = table.rows()[i];
        if (row.kind[0])
            out.push_back({std::string(row.kind, strnlen(row.kind, sizeof row.kind)), row.count});
    }
    return true;
}

} // namespace sp::platform
