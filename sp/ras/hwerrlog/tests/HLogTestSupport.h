#pragma once
// Helpers of the hardware-log tests.

#include "log/eventlog/ErrCodeConvTable.h"
#include "ras/hwerrlog/HLogERASTypes.h"
#include "sptrace/sptrace.h"
#include "testsupport/TempRoot.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace hlog_test {

// The ERAS database is one per process and loads once: a case that loads
// runs in a child of its own, which reports its GoogleTest failures by
// exit code.
inline void inChild(const std::function<void()>& body)
{
    fflush(nullptr);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        body();
        fflush(nullptr);
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "failures in the child above";
}

// The chassis' installed ERAS data and message catalogs, as built, with the
// catalogs loaded (earlier tests of the program may have loaded others).
inline void installGenerated(const sp::test::TempRoot& root)
{
    namespace fs = std::filesystem;
    const fs::path data = fs::path(sp::test::binaryDir()) / "data/sp/etc";
    fs::create_directories(root.path("/sp/etc"));
    for (const char* sub : {"hardlog", "msg"}) {
        fs::remove_all(root.path(std::string("/sp/etc/") + sub));
        fs::copy(data / sub, root.path(std::string("/sp/etc/") + sub), fs::copy_options::recursive);
    }
    ASSERT_EQ(ErrCodeConvTable::getInstance().reload(), 0);
}

// How many trace records of an identifier the process's trace holds.
inline size_t traceRecords(unsigned long id)
{
    size_t n = 0;
    for (const auto& r : sp::trace::readAllRecords()) {
        n += r.id == id ? 1 : 0;
    }
    return n;
}

// Records of the three ERAS data files, for hand-made trees.
inline std::string treeRec(sp::hardlog::eras_info_t n, sp::hardlog::eras_family_t f)
{
    std::string r{char(n.regNo), char(n.bitNo), char(n.level), char(n.group)};
    r.append(reinterpret_cast<const char*>(&f), sizeof f);
    return r;
}

inline std::string rasRec(sp::hardlog::eras_info_t n, const std::vector<std::string>& slots, const std::string& pos,
                   const std::vector<unsigned char>& rcb)
{
    std::string r{char(n.regNo), char(n.bitNo), char(n.level), char(n.group)};
    std::string p = pos;
    p.resize(12, '\0');
    r += p;
    for (size_t i = 0; i < 4; ++i) {
        std::string s = i < slots.size() ? slots[i] : "";
        s.resize(16, '\0');
        r += s;
    }
    std::string rc(32, '\xff');
    for (size_t i = 0; i < rcb.size() && i < 32; ++i) {
        rc[i] = char(rcb[i]);
    }
    return r + rc;
}

inline std::string hapRec(uint8_t reg, uint8_t level, uint8_t group, uint8_t kind, const std::vector<std::string>& names)
{
    std::string r{char(reg), '\xff', char(level), char(group), char(kind)};
    for (size_t i = 0; i < 8; ++i) {
        std::string s = i < names.size() ? names[i] : "";
        s.resize(32, '\0');
        r += s;
    }
    return r + std::string(11, '\0');
}

inline sp::hardlog::eras_family_t fam(uint8_t preg, uint8_t pbit, uint8_t creg, uint8_t cat, uint8_t loc, uint8_t group, uint8_t prio)
{
    return {preg, pbit, creg, 0, cat, loc, group, prio};
}

} // namespace hlog_test
