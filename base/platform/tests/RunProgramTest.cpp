/*
 * Runs small shell scripts through a runner with a time limit: a program that finishes gives its
 * exit status, one that overruns gives -1 and leaves no process behind. The scripts lie under the
 * fixture's temporary root, and the hanging one reports its process ids through a file there, read
 * once the call is back.
 */
#include "platform/RunProgram.h"
#include "testsupport/TempRoot.h"

#include "../../../tests/common/Wait.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace {

using sp::platform::runProgramWithin;

class RunProgramWithin : public sp::test::RootedTest {
protected:
    std::string script(const std::string& abs, const std::string& body)
    {
        root_.writeFile(abs, "#!/bin/sh\n" + body);
        chmod(root_.path(abs).c_str(), 0700);
        return abs;
    }
};

TEST_F(RunProgramWithin, ExitStatusOfAProgramThatEndsInTime)
{
    EXPECT_EQ(runProgramWithin({script("/bin/three.sh", "exit 3\n")}, 60000, true), 3);
    EXPECT_EQ(runProgramWithin({script("/bin/zero.sh", "echo said\n")}, 60000, true), 0);
    EXPECT_EQ(runProgramWithin({"/bin/missing.sh"}, 60000, true), 127);
}

// A helper that hangs is killed at the limit, and so is what it started
// (a second process of its group that would otherwise live on).
TEST_F(RunProgramWithin, HungProgramIsKilledWithWhatItStarted)
{
    const std::string pids = root_.path("/tmp/pids");
    // The ids are written under another name and moved into place, so the pids file is either
    // absent or complete when the kill comes; the wait keeps the shell alive until then.
    const std::string hang = script("/bin/hang.sh", "sleep 600 &\n"
                                                    "echo \"$$ $!\" > \"" + pids + ".new\"\n"
                                                    "mv \"" + pids + ".new\" \"" + pids + "\"\n"
                                                    "wait\n");
    ::mkdir(root_.path("/tmp").c_str(), 0700);
    EXPECT_EQ(runProgramWithin({hang}, 4000, true), -1);
    std::ifstream in(pids);
    pid_t shell = 0, sleeper = 0;
    ASSERT_TRUE(in >> shell >> sleeper) << "the helper did not start within the limit";
    using sp::test::e2e::waitForExit;
    EXPECT_TRUE(waitForExit(shell, "the helper"));
    // Kept so that a sleeper which outlived the call is killed below and does not run on for its
    // 600 seconds.
    const ::testing::AssertionResult sleeperEnded = waitForExit(sleeper, "the helper's own child");
    EXPECT_TRUE(sleeperEnded);
    if (!sleeperEnded)
        kill(sleeper, SIGKILL);
}

} // namespace
