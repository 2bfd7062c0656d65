#pragma once
// Helpers of the hardware-log tests.

#include "log/eventlog/ErrCodeConvTable.h"
#include "testsupport/TempRoot.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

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

} // namespace hlog_test
