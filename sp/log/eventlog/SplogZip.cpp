#include "log/eventlog/SplogZip.h"

#include "log/eventlog/SplogFile.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

namespace sp::splog {

namespace {

struct Writer {
    archive* a = archive_write_new();
    ~Writer() { archive_write_free(a); }
};

struct Entry {
    archive_entry* e = archive_entry_new();
    ~Entry() { archive_entry_free(e); }
};

bool addEntry(archive* a, const fs::path& realPath, const std::string& name, std::string& why)
{
    struct stat st;
    if (lstat(realPath.c_str(), &st) != 0) {
        why = realPath.string() + ": " + strerror(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
        return true; // links, devices and sockets are not logs
    Entry entry;
    archive_entry_set_pathname(entry.e, S_ISDIR(st.st_mode) ? (name + "/").c_str() : name.c_str());
    archive_entry_set_filetype(entry.e, S_ISDIR(st.st_mode) ? AE_IFDIR : AE_IFREG);
    archive_entry_set_perm(entry.e, st.st_mode & 07777);
    archive_entry_set_mtime(entry.e, st.st_mtime, 0);
    archive_entry_set_size(entry.e, S_ISDIR(st.st_mode) ? 0 : static_cast<la_int64_t>(st.st_size));
    if (archive_write_header(a, entry.e) != ARCHIVE_OK) {
        why = name + ": " + archive_error_string(a);
        return false;
    }
    if (!S_ISREG(st.st_mode))
        return true;
    const int fd = open(realPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        why = realPath.string() + ": " + strerror(errno);
        return false;
    }
    std::vector<char> buf(64 * 1024);
    bool ok = true;
    for (;;) {
        const ssize_t n = read(fd, buf.data(), buf.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            why = realPath.string() + ": " + strerror(errno);
            ok = false;
            break;
        }
        if (n == 0)
            break;
        if (archive_write_data(a, buf.data(), static_cast<size_t>(n)) != n) {
            why = name + ": " + archive_error_string(a);
            ok = false;
            break;
        }
    }
    close(fd);
    return ok;
}

} // namespace

int zipFolder(const std::string& output, const std::string& folder, std::string* why)
{
    return zipPaths(output, {folder}, why);
}

int zipPaths(const std::string& output, const std::vector<std::string>& inputs, std::string* why)
{
    std::string reason;
    // Written under a temporary name: the archive appears whole or not at all.
    const std::string finalReal = real(output);
    const std::string outReal = finalReal + ".part";
    const int fd = open(outReal.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (why)
            *why = outReal + ": " + strerror(errno);
        return -1;
    }
    bool ok = true;
    {
        Writer w;
        ok = archive_write_set_format_zip(w.a) == ARCHIVE_OK && archive_write_open_fd(w.a, fd) == ARCHIVE_OK;
        if (!ok)
            reason = outReal + ": " + archive_error_string(w.a);
        for (const std::string& input : inputs) {
            if (!ok)
                break;
            const fs::path inReal = real(input);
            // The name inside the archive: the system path without its leading '/'.
            std::string top = input;
            while (!top.empty() && top.front() == '/')
                top.erase(0, 1);
            while (!top.empty() && top.back() == '/')
                top.pop_back();
            ok = addEntry(w.a, inReal, top, reason);
            std::error_code ec;
            if (!ok || !fs::is_directory(fs::symlink_status(inReal, ec)))
                continue;
            std::vector<fs::path> paths;
            for (fs::recursive_directory_iterator it(inReal, ec), end; !ec && it != end; it.increment(ec))
                paths.push_back(it->path());
            if (ec) {
                reason = inReal.string() + ": " + ec.message();
                ok = false;
            }
            std::sort(paths.begin(), paths.end());
            for (const auto& p : paths) {
                if (!ok)
                    break;
                const std::string rel = p.lexically_relative(inReal).string();
                ok = addEntry(w.a, p, top + "/" + rel, reason);
            }
        }
        if (archive_write_close(w.a) != ARCHIVE_OK && ok) {
            reason = outReal + ": " + archive_error_string(w.a);
            ok = false;
        }
    }
    if (close(fd) != 0 && ok) {
        reason = outReal + ": " + strerror(errno);
        ok = false;
    }
    if (ok && rename(outReal.c_str(), finalReal.c_str()) != 0) {
        reason = finalReal + ": " + strerror(errno);
        ok = false;
    }
    if (!ok) {
        unlink(outReal.c_str());
        if (why)
            *why = reason;
        return -1;
    }
    return 0;
}

} // namespace sp::splog
