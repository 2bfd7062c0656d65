#pragma once
// Helpers shared by the service library's sources (not exported).

#include <signal.h>
#include <stdint.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/FdIo.h"
#include "platform/RegularFile.h"
#include "platform/RootPath.h"

namespace sp::remote::zu {

// The real path of a system path (root prefix applied).
inline std::string real(const std::string& sysPath) { return sp::platform::rootPath(sysPath); }

// Blocks SIGTERM for the calling thread while a shared file is rewritten.
class SigtermBlock {
public:
    SigtermBlock();
    ~SigtermBlock();
    bool ok() const { return ok_; }
    SigtermBlock(const SigtermBlock&) = delete;
    SigtermBlock& operator=(const SigtermBlock&) = delete;

private:
    sigset_t old_{};
    bool ok_ = false;
};

// Closes a descriptor at the end of a scope.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int release() { int f = fd_; fd_ = -1; return f; }
    void reset(int fd = -1) { if (fd_ >= 0) ::close(fd_); fd_ = fd; }

private:
    int fd_;
};

// Replaces the file at a system path with `data`: written to a new file
// beside it, synced, then renamed over it, so a failed write (full file
// system, signal) leaves the previous content in place. The new file gets
// `mode` (or the old file's mode when mode < 0) and the old file's owner.
// Returns 0, or -1 with errno set.
// True for the files that hold the customer's data (the customer
// definition file, its backup, the uploaded customer backup): whatever mode
// they are found with, they are written owner-only.
inline bool customerDataFile(const std::string& path)
{
    const size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return name == "ZUG_Customer.def" || name == "ZUG_Customer.def.bak" || name == "zu_bkcus.def";
}

int replaceFile(const std::string& sysPath, const std::string& data, int mode = -1);
// The same at a real path (a link's target already resolved): ownerOnly
// takes the group's and others' bits away; `work`, when given, names the
// new file (made anew, never through a link), else a unique name beside
// the file is used.
int replaceRealFile(const std::string& target, const std::string& data, int mode, bool ownerOnly,
                    const std::string& work = "");

// Moves a file or a folder (real paths, not system paths) to `to`, which
// must not exist. Within one file system it is renamed; across file systems
// (the temporary folder and a store on another disk) it is copied, each file
// synced, and the source removed only once the whole copy is in place. A
// failed copy leaves nothing at `to` and the source as it was. Returns 0, or
// -1 with errno set.
int moveAcross(const std::string& from, const std::string& to);

// Writes all n bytes to a descriptor (a signal's interruption resumed).
// false on failure, errno set.
using sp::platform::writeAll;

// read(2) until n bytes or end of file (EINTR retried): the count, or -1.
ssize_t readFull(int fd, uint8_t* p, size_t n);

// Reads a whole regular file of at most maxBytes at a system path (the
// default: a data file's cap; definition and settings files pass
// kSettingsFileMax). false with errno when it cannot be read: missing, not
// a regular file (a FIFO is never waited on), over the cap.
bool readWhole(const std::string& sysPath, std::string& out, size_t maxBytes = sp::platform::kDataFileMax);

// The directory of a kind (1 data, 2 temp, 3 log) or its default when the
// entry is empty. Returns 0 or the lookup's failure.
int directoryOr(int kind, const char* fallback, std::string& out);

// A new file in the process's working directory "zcm_<pid>/" under the
// temporary directory, named by `pattern` (six X before a suffix of
// `suffix` characters), created exclusively and owner-only (the files
// carry customer data). Its system path goes to sysPath; the descriptor is
// returned, or -1 with rc set (-28 with `location` for a failed create).
int newWorkFile(const char* pattern, int suffix, std::string& sysPath, int& rc, uint32_t location);

// The path of a file of the settings directory: `directory` when given,
// else the data directory (its default "/opt/QZKPrlib/etc/" when the entry
// is empty), a slash, then `name`. 0 or the directory lookup's failure.
int settingsFilePath(const char* directory, const char* name, std::string& out);

// The service files' checksum: the byte sum cut to 24 bits after each byte.
uint32_t addChecksum(uint32_t sum, const std::string& bytes);
// Appends the checksum of `data` as four little-endian bytes.
void appendBinChecksum(std::string& data);

// The mail splitting mode from the settings keys PartSet, PartialType and
// MailPartial (null: absent) and the cipher type: PartialType + 1 (2 when
// absent), 0 when PartSet is 0; without both, from MailPartial (absent 2,
// 0 none, else 1); mode 1 is not used with S/MIME (EncryptType 1).
int32_t partialMode(const char* partSet, const char* partialType, const char* mailPartial, int32_t encryptType);

// The centre mail's code for a result of the mail transport's send.
int mailResultCode(int transportResult);

// Removes the input files of a report (the path of each (kind, path) pair
// for DataID 280); a file that cannot be removed is logged as a warning
// with `location`.
void removeReportInputs(uint32_t dataid, int count, const void* files, uint32_t location);

// The sender's progress moves to a step and is written (nothing happens
// while progress is off).
void progressStep(const char* step);
// The next phase of a send: one piece, the first, at step "Start".
void progressPhase();

// The connection kind of the settings keys OpeModel, NetType and
// NetProtocol (null: absent): 257 without OpeModel; otherwise OpeModel's
// number, replaced by NetType (an absent NetProtocol counting 0) when given.
int32_t connectionKind(const char* opeModel, const char* netType, const char* netProtocol);
// The NetType and NetProtocol of a connection kind (OpeModel is always 1);
// false for a kind outside 1, 32, 257, 288, 544, 800.
bool connectionKeys(int32_t kind, int& netType, int& netProtocol);

// Position of a key in ZU_Def_Key_Table, or -1.
int defKeyIndex(const char* key);

// The customer record field (0-28) of each key of ZU_Regist_Key_Table, or
// -1 for the keys that no field carries.
extern const int kRegistKeyField[36];

// The current UTC time as "YYYY/MM/DD hh:mm:ss".
std::string utcTimeText();

// Frees the buffer of the last customer entry read.
void releaseRegistInfo();

// The download component's firmware list: the number of lines naming the
// site and a volume that begins with `volume` (null: any), with a name and
// a version and a last field other than "NOTHING"; their names go to
// `names` when given. -28 when the file cannot be read.
int ZU_ReadDzusFile(const char* path, const char* site, const char* volume, std::vector<std::string>* names);
// The component's generation file: the number of lines for the site and
// volume (null: any), their {volume, generation} to `generations` when
// given. -28 when the file cannot be read.
int ZU_ReadDzusGenFile(const char* path, const char* site, const char* volume,
                       std::vector<std::pair<std::string, std::string>>* generations);

// Sets the zone of the system in force for this process (once per root).
void applySystemZone();

} // namespace sp::remote::zu
