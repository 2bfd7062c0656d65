/*
 * Gives the service tests a clean start and two helpers built on fork. SetUp resets the library's
 * globals first, then writes the scheduler definition under the test root and creates the
 * directories it names; TearDown resets the globals again. LockHolder keeps a lock in a second
 * process and talks to it over two pipes, while inChild runs a function in a child and brings back
 * its exit status.
 */
#include "ServiceTestSupport.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <sstream>

namespace sp::remote::zu::test {

void resetServiceLibrary()
{
    ZU_Terminate();
    ZU_API_Status = 0;
    G_schdef = zu_schdef {};
    G_schdef.value[6] = 60;
    G_schdef.value[7] = 1;
    for (auto& e : G_log_status_tbl)
        e = {0, 0};
    ZU_ErrorLocation = ZU_ErrorCode = 0;
}

void ServiceTest::SetUp()
{
    resetServiceLibrary();
    writeSchDef(defaultComponent());
    for (const char* d : {kDataDir, kTempDir, kLogDir})
        std::filesystem::create_directories(root_.path(d));
    ::chmod(root_.path(kTempDir).c_str(), 01777);
}

void ServiceTest::TearDown() { resetServiceLibrary(); }

std::string ServiceTest::defaultComponent()
{
    return std::string("DataDir=") + kDataDir + "\nTempDir=" + kTempDir + "\nLogDir=" + kLogDir + "\nChkSumFlag=1\n";
}

void ServiceTest::writeSchDef(const std::string& componentLines)
{
    root_.writeFile(kSchDef, "[Component]\n" + componentLines + "[MsgCmn]\nDummy=1\n");
    G_schdef.loaded = 0;
}

std::vector<std::string> ServiceTest::logLines() const
{
    std::vector<std::string> lines;
    std::istringstream in(root_.readFile(std::string(kLogDir) + "zuslog.dft"));
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    return lines;
}

std::string ServiceTest::settingsText()
{
    return "[Common]\n"
           "MachineID=ABSERIES000001FACT00000001IASERIAL000001\n"
           "MntID=MNT01\n"
           "HttpSvr=http.example\n"
           "HttpDir=/dl\n"
           "HttpWorkDir=/work\n"
           "HttpUID=proxyuser\n"
           "MailSvr=smtp.example\n"
           "MailTo=centre@example\n"
           "MailFrom=agent@example\n"
           "OpeModel=1\n";
}

LockHolder::LockHolder(const char* path)
{
    int ready[2];
    if (pipe(ready) != 0 || pipe(release_) != 0)
        return;
    pid_ = fork();
    if (pid_ == 0) {
        int fd = -1;
        ZU_CreateExclusionFile(path, &fd);
        // A record lock belongs to a process, so a test meets a conflict only when another process
        // is the holder.
        char c = ZU_Getlock(fd, 1) == 0 ? 'L' : 'F';
        (void)!write(ready[1], &c, 1);
        (void)!::read(release_[0], &c, 1);
        _exit(0);
    }
    char c = 0;
    // Blocks until the child has tried the lock, so locked() is settled once the constructor
    // returns.
    locked_ = ::read(ready[0], &c, 1) == 1 && c == 'L';
    close(ready[0]);
    close(ready[1]);
}

LockHolder::~LockHolder()
{
    if (pid_ > 0) {
        (void)!write(release_[1], "x", 1);
        waitpid(pid_, nullptr, 0);
    }
    for (int f : release_)
        if (f >= 0)
            close(f);
}

int inChild(const std::function<int()>& fn)
{
    // Empties the stdio buffers before the fork; pending text would otherwise be copied into the
    // child and could come out twice.
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        // An exception in fn ends as 255, the same status as a return of -1, since only the low
        // eight bits survive.
        int rc = 255;
        try {
            rc = fn();
        } catch (...) {
        }
        _exit(rc);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

} // namespace sp::remote::zu::test
