/*
 * Gives a test a private directory tree and points SP_ROOT at it for the lifetime of one object.
 * The file helpers put dir_ in front of the system path they are given, so they reach the tree
 * without reading SP_ROOT. The variable belongs to the whole process, so objects that overlap must
 * end in reverse order for the first value to come back.
 */
#include "testsupport/TempRoot.h"

#include "platform/RootPath.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace sp::test {

TempRoot::TempRoot()
{
    const char* old = std::getenv("SP_ROOT");
    if (old != nullptr) {
        // A separate flag tells an SP_ROOT set to the empty string from one that was unset.
        hadRoot_ = true;
        // Copied, since the later setenv may invalidate the pointer getenv returned.
        oldRoot_ = old;
    }
    std::string tmpl = (fs::temp_directory_path() / "sproot.XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) {
        throw std::runtime_error("cannot make a temporary root");
    }
    dir_ = tmpl;
    for (const char* sub : {"/sp/etc", "/conf", "/var", "/logs", "/tmp", "/dev", "/run"}) {
        fs::create_directories(dir_ + sub);
    }
    ::setenv("SP_ROOT", dir_.c_str(), 1);
}

TempRoot::~TempRoot()
{
    if (hadRoot_) {
        ::setenv("SP_ROOT", oldRoot_.c_str(), 1);
    } else {
        ::unsetenv("SP_ROOT");
    }
    if (std::getenv("SP_KEEP_ROOT") == nullptr) {
        removeTree(dir_);
    }
}

void TempRoot::writeFile(const std::string& abs, const std::string& content) const
{
    fs::path p(path(abs));
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << content;
}

std::string TempRoot::readFile(const std::string& abs) const
{
    std::ifstream in(path(abs), std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool TempRoot::exists(const std::string& abs) const
{
    std::error_code ec;
    return fs::exists(fs::symlink_status(path(abs), ec));
}

void removeTree(const std::string& dir)
{
    std::error_code ec;
    fs::remove_all(dir, ec);
}

std::string sourceDir()
{
    const char* d = std::getenv("SP_SOURCE_DIR");
    return d != nullptr ? d : SP_SOURCE_DIR_DEFAULT;
}

std::string binaryDir()
{
    const char* d = std::getenv("SP_BINARY_DIR");
    return d != nullptr ? d : SP_BINARY_DIR_DEFAULT;
}

} // namespace sp::test
