// The single entry of a report to the support centre: the communication
// mode switches, the parameter rules of each data item, the device command
// lock and the dispatch to the sender of the item's class. See ZuComm.h.

#include "ZuComm.h"

#include "ZuInternal.h"
#include "ZuTransfer.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

using namespace sp::remote::zu;

extern "C" {

const zu_eventext ZU_eventext_tbl[3] = {{0, 0, 0}, {1, 2, 1}, {2, 4, 0}};

int ZU_StartComm(int mode)
{
    debug_print("start:ZU_StartComm\n");
    if (mode != 0)
        return -19;
    switch (ZU_API_Status) {
    case ZU_STATUS_NONE:
        return -3;
    case ZU_STATUS_INIT:
        ZU_API_Status = ZU_STATUS_COMM;
        return 0;
    case ZU_STATUS_COMM:
    case ZU_STATUS_COMM2:
    case ZU_STATUS_RESTRICTED:
        return 3;
    default:
        ZU_ErrorLocation = 0x0A01FF;
        ZU_ErrorCode = 0;
        debug_print("error:ZU_StartComm - Invalid Internal Mode E%06x\n", ZU_ErrorLocation);
        return -1;
    }
}

int ZU_StopComm(void)
{
    debug_print("start:ZU_StopComm\n");
    switch (ZU_API_Status) {
    case ZU_STATUS_NONE:
    case ZU_STATUS_INIT:
        return 0;
    case ZU_STATUS_COMM:
    case ZU_STATUS_COMM2:
        ZU_API_Status = ZU_STATUS_INIT;
        return 0;
    case ZU_STATUS_RESTRICTED:
        return 3;
    default:
        ZU_ErrorLocation = 0x0B01FF;
        ZU_ErrorCode = 0;
        debug_print("error:ZU_StopComm - Invalid Internal Mode E%06x\n", ZU_ErrorLocation);
        return -1;
    }
}

void ZU_SetExtinfo2(const zu_extinfo2* Src, void* DefaultResult, void* DefaultBuffer, zu_extinfo2* Dst)
{
    if (!Dst)
        return;
    memset(Dst, 0, sizeof *Dst);
    Dst->num = 6;
    if (Src)
        for (int i = 0; i < Src->num && i < 6; ++i)
            Dst->para[i] = Src->para[i];
    if (!Dst->para[0])
        Dst->para[0] = DefaultBuffer;
    if (!Dst->para[2])
        Dst->para[2] = DefaultResult;
}

int ZU_SetExtParameter(uint32_t* DataID, int* Size, void* const* Data, zu_kind_path** Pairs)
{
    const int n = *Size > 0 ? *Size : 0;
    auto* pairs = static_cast<zu_kind_path*>(calloc(static_cast<size_t>(n) + 1, sizeof(zu_kind_path)));
    if (!pairs) {
        debug_print("error:ZU_SetExtParameter() calloc() errno=%d\n", errno);
        return -14;
    }
    int count = 0;
    for (int i = 0; Data && i < n; ++i) {
        if (!Data[i])
            continue;
        pairs[count].kind = (i == 0 && *DataID == 279) ? 1 : 2;
        pairs[count].path = static_cast<const char*>(Data[i]);
        ++count;
    }
    *DataID = 280;
    *Size = count;
    *Pairs = pairs;
    return 0;
}

namespace {

bool inRange(uint32_t v, uint32_t lo, uint32_t hi) { return v >= lo && v <= hi; }

bool fileExists(const char* path)
{
    struct stat st {};
    return path && ::stat(real(path).c_str(), &st) == 0;
}

int refuse(const char* text) { debug_print("%s", text); return -19; }

bool knownExtKey(const char* key)
{
    static const char* const keys[] = {"LogMonLvl", "LogThresholdErr", "LogThresholdWarn", "DiskMonLvl",
                                       "DiskThresholdErr", "DiskThresholdWarn"};
    for (const char* k : keys)
        if (strcmp(k, key) == 0)
            return true;
    return false;
}

int checkConnect(int Size, void* Data, void* Checked[3])
{
    if (Size < 1 || Size > 3) {
        debug_print("error: ZU_CommunicatePrmChk() ZU_CONNECT Size Error Size = %d\n", Size);
        return -19;
    }
    if (!Data)
        return refuse("error: ZU_CommunicatePrmChk() ZU_CONNECT Data is NULL\n");
    void* const* d = static_cast<void* const*>(Data);
    if (!d[Size - 1]) {
        debug_print("error: ZU_CommunicatePrmChk() ZU_CONNECT Data[%d] is NULL\n", Size - 1);
        return -19;
    }
    for (int i = 0; i < Size; ++i) {
        if (!d[i])
            continue;
        if (i == 0) {
            const size_t n = strlen(static_cast<const char*>(d[0]));
            if (n > 239) {
                debug_print("error: ZU_CommunicatePrmChk() AgentInfo size error(size=%d)\n", static_cast<int>(n));
                return -19;
            }
        } else if (i == 1) {
            const auto* c = static_cast<const zu_connectinfo*>(d[1]);
            if (c->fmt != 1) {
                debug_print("error: ZU_CommunicatePrmChk() zu_connectioninfo parameter(fmt=%d)\n", c->fmt);
                return -19;
            }
            if (c->format != 0 && c->format != 1) {
                debug_print("error: ZU_CommunicatePrmChk() zu_connectioninfo parameter(fmt=%d,format=%d)\n", c->fmt,
                            c->format);
                return -19;
            }
            if (!c->mlang)
                return refuse("error: ZU_CommunicatePrmChk() zu_connectioninfo parameter(mlang is NULL)\n");
        } else {
            const auto* e = static_cast<const zu_extagentinfo*>(d[2]);
            if (e->num < 1 || e->num > 6) {
                debug_print("error: ZU_CommunicatePrmChk() zu_extagentinfo parameter(num=%d)\n", e->num);
                return -19;
            }
            if (!e->table)
                return refuse("error: ZU_CommunicatePrmChk() pextagent->table = NULL\n");
            for (int k = 0; k < e->num; ++k) {
                if (!e->table[k].key)
                    return refuse("error: ZU_CommunicatePrmChk() zu_extagentinfo parameter(key=NULL)\n");
                if (!knownExtKey(e->table[k].key)) {
                    debug_print("error: ZU_CommunicatePrmChk() zu_extagentinfo parameter(key=%s)\n", e->table[k].key);
                    return -19;
                }
            }
        }
        if (Checked)
            Checked[i] = d[i];
    }
    return 0;
}

} // namespace

int ZU_CommunicatePrmChk(uint32_t DataID, uint32_t Opt, int Size, void* Data, const char* EvtStr,
                         const zu_extinfo2* Ext2, void* Checked[3])
{
    const uint32_t d = DataID;
    if (!(inRange(d, 1, 41) || inRange(d, 257, 282) || inRange(d, 513, 521) || inRange(d, 769, 771))) {
        debug_print("error: ZU_CommunicatePrmChk() Invalid DataID %d\n", static_cast<int>(d));
        return -19;
    }
    if ((ZU_OpeInfo.model & 0x100) && (inRange(d, 8, 13) || d == 16 || d == 769 || d == 770)) {
        debug_print("error: ZU_CommunicatePrmChk() Unsupported DataID %d\n", static_cast<int>(d));
        return -19;
    }
    const char* const noData = "error: ZU_CommunicatePrmChk() No parameters of DATA\n";
    const char* const noList = "error: ZU_CommunicatePrmChk() No parameters ZU_RCVFWLIST\n";
    const char* const noMem = "error: ZU_CommunicatePrmChk() can't support ZU_OPT_MEM\n";
    if (d == 11 || d == 12 || d == 13 || d == 16 || d == 23 || d == 37 || inRange(d, 513, 517) || d == 769) {
        if (!Data)
            return refuse(noData);
    } else if (d == 14) {
        if (!Data && Opt != 0 && !(Opt & ZU_OPT_NOFIRMCHECK))
            return refuse(noData);
    } else if (d == 25) {
        ZU_ErrorLocation = ZU_ErrorCode = 0x2C03FF;
        return -19;
    } else if (inRange(d, 257, 259) || d == 261 || d == 262 || d == 264 || inRange(d, 266, 276) || d == 280) {
        if (Opt & ZU_OPT_MEM)
            return refuse(noMem);
        if (!Data || Size == 0)
            return refuse(noList);
    } else if (d == 770) {
        if (!Data || Size == 0)
            return refuse(noList);
    } else if (d == 771) {
        debug_print("error:No parameter ZU_RCVCUS(%d) \n", static_cast<int>(Opt));
        return -19;
    } else if (d == 277) {
        if (Opt & ZU_OPT_MEM)
            return refuse(noMem);
        if (!Data || Size != 1)
            return refuse("error: ZU_CommunicatePrmChk() Error parameter ZU_AGENTERROR\n");
        if (!fileExists(static_cast<const char* const*>(Data)[0]))
            return refuse("error: ZU_CommunicatePrmChk() file Not found ZU_AGENTERROR\n");
    } else if (d == 279) {
        if (!Data)
            return refuse("error: ZU_CommunicatePrmChk(ZU_LOG2) No parameters of Data\n");
        if (Size < 2) {
            debug_print("error: ZU_CommunicatePrmChk(ZU_LOG2) Size(%d) Error\n", Size);
            return -19;
        }
    } else if (d == 281 || d == 282) {
        const char* name = d == 281 ? "ZU_WRAPZUMRA" : "ZU_WRAPGENNOTIFY";
        if (!Data) {
            debug_print("error ZU_CommunicatePrmChk(%s, Data=%x, Size=%d)\n", name, 0u, Size);
            return -19;
        }
        void* const* list = static_cast<void* const*>(Data);
        for (int i = 0; i < Size; ++i)
            if (!list[i]) {
                debug_print("error ZU_CommunicatePrmChk(%s, Size=%d, data[%d] is NULL)\n", name, Size, i);
                return -19;
            }
    } else if (inRange(d, 518, 520)) {
        if (!Data)
            return refuse(noData);
        const size_t n = strlen(static_cast<const char*>(Data));
        if (n > 895) {
            debug_print("error: ZU_CommunicatePrmChk() Data Length Error(%d)\n", static_cast<int>(n));
            return -19;
        }
        if (!EvtStr)
            return refuse("error: ZU_CommunicatePrmChk() No parameters of EvtStr\n");
    } else if (d == ZU_ERROR2) {
        if (!Data)
            return refuse("error: ZU_CommunicatePrmChk(ZU_ERROR2) No parameters of Data\n");
        const char* const* list = static_cast<const char* const*>(Data);
        if (!list[0])
            return refuse("error: ZU_CommunicatePrmChk(ZU_ERROR2) Not message\n");
        if (!((Size == 0 && Opt == 0) || (Size == 1 && Opt == 0))) {
            debug_print("error: ZU_CommunicatePrmChk(ZU_ERROR2) parameters[Size=%d][Opt=%d]\n", Size,
                        static_cast<int>(Opt));
            return -19;
        }
        if (Size == 1) {
            if (!list[1]) {
                debug_print("error: ZU_CommunicatePrmChk(ZU_ERROR2) not file[Size=%d][Opt=%d]\n", Size,
                            static_cast<int>(Opt));
                return -19;
            }
            struct stat st {};
            if (::stat(real(list[1]).c_str(), &st) != 0) {
                debug_print("error: ZU_CommunicatePrmChk(ZU_ERROR2) stat(%s) errno=%d\n", list[1], errno);
                return -19;
            }
        }
    }
    if (d == ZU_CONNECT && Size != 0 && checkConnect(Size, Data, Checked) != 0)
        return -19;
    if ((d >> 8) == 1 && d != 277 && d != 278 && !EvtStr)
        return refuse("error: ZU_CommunicatePrmChk() No Evtstr with SWFT\n");
    if (Ext2 && Ext2->para[5]) {
        const char* t = static_cast<const char*>(Ext2->para[5]);
        const size_t n = strlen(t);
        if (n != 19 && n != 24) {
            debug_print("error: ZU_CommunicatePrmChk() zu_extinfo2 parameter(para[5]=%s)\n", t);
            return -19;
        }
    }
    return 0;
}

namespace {

// The device command lock: one lock file per (MntID, device) pair, held
// with a non-waiting record lock for the whole send.
class DeviceLock {
public:
    ~DeviceLock() { release(); }
    int take(const char* devid)
    {
        std::string tmp;
        int rc = directoryOr(2, "/var/tmp/", tmp);
        if (rc != 0) {
            debug_print("error:ZU_GetDirectory %d\n", rc);
            return rc;
        }
        const std::string path =
            tmp + "ZUSCMD" + (ZU_SiteInfo.mnt_id ? ZU_SiteInfo.mnt_id : "") + "_NamedMutex_" + devid;
        int fd = -1;
        if (ZU_CreateExclusionFile(path.c_str(), &fd) < 0) {
            ZU_ErrorLocation = 0x1408FF;
            ZU_ErrorCode = 0;
            debug_print("error:ZU_CreateExclusionFile() E%06x\n", ZU_ErrorLocation);
            return -1;
        }
        ZU_ChgFileOwner(path.c_str(), nullptr);
        const int got = ZU_Getlock(fd, 1);
        if (got != 0) {
            ::close(fd);
            if (got == 1)
                return -10;
            ZU_ErrorLocation = 0x140906;
            ZU_ErrorCode = static_cast<uint32_t>(got);
            return -1;
        }
        fd_ = fd;
        debug_print("info :Mutex(%d) Locked.\n", fd_);
        return 0;
    }
    // false when the unlock was refused.
    bool release()
    {
        if (fd_ < 0)
            return true;
        debug_print("info :Mutex(%d) Unlocked.\n", fd_);
        const bool ok = ZU_Getlock(fd_, 2) == 0;
        ::close(fd_);
        fd_ = -1;
        return ok;
    }

private:
    int fd_ = -1;
};

// The authentication kind of the mail settings set to "none" for one call
// and restored on every path.
class NoAuth {
public:
    explicit NoAuth(bool on) : on_(on)
    {
        if (on_) {
            saved_ = ZU_SMTPCertInfo.kind;
            ZU_SMTPCertInfo.kind = 1;
        }
    }
    ~NoAuth()
    {
        if (on_)
            ZU_SMTPCertInfo.kind = saved_;
    }
    NoAuth(const NoAuth&) = delete;
    NoAuth& operator=(const NoAuth&) = delete;

private:
    bool on_;
    int32_t saved_ = 0;
};

// DataIDs 277 and 278: the communication log goes as a backup copy.
int sendCommLog(uint32_t DataID, uint32_t Opt, void* Data, const zu_siteinfo* SiteInfo, char* EvtStr,
                const zu_extinfo2* ext)
{
    std::string dir;
    std::string log = directoryOr(3, "", dir) == 0 && !dir.empty() ? dir + "zumracom.log"
                                                                  : "/var/opt/QZKPrlib/log/zumracom.log";
    const std::string backup = log + ".bk";
    int lock = -1;
    int rc = ZU_LockFile(log.c_str(), &lock);
    if (rc != 0) {
        debug_print("error:ZU_Communicate()-ZU_LockFile() re=%d\n", rc);
        return rc;
    }
    ::unlink(real(backup).c_str());
    rc = ZU_RenameFile(0, log.c_str(), backup.c_str());
    ZU_UnlockFile(&lock);
    if (rc != 0) {
        debug_print("error:ZU_Communicate()-ZU_RenameFile() re=%d\n", rc);
        return rc;
    }
    std::vector<const char*> files;
    if (DataID == 277)
        files.push_back(static_cast<const char* const*>(Data)[0]);
    files.push_back(backup.c_str());
    rc = ZU_CommFile(DataID, &ZU_SiteInfo, &ZU_FTPInfo, Opt, static_cast<int>(files.size()), files.data(), SiteInfo,
                     EvtStr, ext);
    ::unlink(real(backup).c_str());
    return rc;
}

} // namespace

int ZU_Communicate(uint32_t DataID, uint32_t Opt, int Size, void* Data, const zu_siteinfo* SiteInfo, char* EvtStr,
                   zu_extinfo2* Ext2)
{
    progressPhase();
    int rc;
    if (Ext2 && (rc = ZU_SetEnvExtend(Ext2, &ZU_ExtendEnvInfo)) != 0) {
        debug_print("error:ZU_SetEnvExtend() %d\n", rc);
        return rc;
    }
    char defaultText[260] = {};
    int32_t defaultResult[2] = {0, 0};
    zu_extinfo2 ext {};
    ZU_SetExtinfo2(Ext2, defaultResult, defaultText, &ext);
    ZU_ErrorLocation = 0;
    if (ZU_API_Status == ZU_STATUS_NONE || ZU_API_Status == ZU_STATUS_INIT)
        return -5;
    void* checked[3] = {nullptr, nullptr, nullptr};
    if ((rc = ZU_CommunicatePrmChk(DataID, Opt, Size, Data, EvtStr, &ext, checked)) != 0) {
        debug_print("error:ZU_CommunicatePrmChk() %d\n", rc);
        return -19;
    }
    debug_print("ZU_Communicate 0x%04x\n", DataID);
    const zu_dataid_row* row = ZU_GetDataIDRow(DataID);
    if (!row)
        return -19;
    if (ZU_API_Status == ZU_STATUS_RESTRICTED && !(row->flags & ZU_DATAID_RESTRICTED))
        return -10;
    const char* devid = SiteInfo && SiteInfo->dev_id ? SiteInfo->dev_id : ZU_SiteInfo.machine_id;
    if ((rc = ZU_CheckDevID(devid)) != 0) {
        debug_print("error:ZU_Communicate ZU_CheckDevID(%d)\n", rc);
        return -19;
    }
    DeviceLock lock;
    if ((row->flags & ZU_DATAID_LOCK) && (rc = lock.take(devid)) != 0)
        return rc;
    {
        NoAuth noAuth((Opt & ZU_OPT_NOAUTH) != 0);
        const uint32_t cls = DataID >> 8;
        if (cls == 0 || cls == 2) {
            void* elements = Data;
            std::vector<void*> copy;
            if (DataID == ZU_CONNECT)
                elements = Size != 0 ? checked : nullptr;
            else if (DataID == ZU_ERROR2) {
                void* const* d = static_cast<void* const*>(Data);
                // The message and, with Size 1, the file; no file is a null.
                copy.assign(d, d + Size + 1);
                copy.resize(2, nullptr);
                elements = copy.data();
            }
            rc = ZU_CommEvent(DataID, Opt, elements, SiteInfo, EvtStr, &ext);
        } else if (cls == 1) {
            if (DataID == 277 || DataID == 278) {
                rc = sendCommLog(DataID, Opt, Data, SiteInfo, EvtStr, &ext);
            } else if (DataID == 257 || DataID == 279) {
                uint32_t id = DataID;
                int n = Size;
                zu_kind_path* pairs = nullptr;
                rc = ZU_SetExtParameter(&id, &n, static_cast<void* const*>(Data), &pairs);
                if (rc == 0) {
                    rc = ZU_CommFile(id, &ZU_SiteInfo, &ZU_FTPInfo, Opt, n, pairs, SiteInfo, EvtStr, &ext);
                    free(pairs);
                }
            } else {
                rc = ZU_CommFile(DataID, &ZU_SiteInfo, &ZU_FTPInfo, Opt, Size, Data, SiteInfo, EvtStr, &ext);
            }
        } else {
            rc = ZU_CommDzus(DataID, &ZU_SiteInfo, &ZU_HttpInfo, Opt, Size, Data, SiteInfo, &ext);
        }
    }
    if (!lock.release())
        rc = -1;
    progressStep("End");
    return rc;
}

} // extern "C"
