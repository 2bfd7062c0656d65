// The installation identity (device identifier and destination), the
// system configuration file, and the gateway file store in the tree.

#include "remote/daemons/Zumra.h"

#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "modelsysobj/ModelTypes.h"
#include "objtree/Component.h"
#include "platform/RootPath.h"
#include "prochelp/SystemRecords.h"

namespace zumra {

const GatewayFileSlot kGatewaySlots[8] = {
    {0, 444, "/conf/sp/zumra/zcm/etc/ZUG_DevStat.bin"},   {448, 56, "/conf/sp/zumra/zcm/etc/ZUG_Sch.bin"},
    {508, 80, "/conf/sp/zumra/zcm/etc/ZUG_Cnt.def"},      {592, 2768, "/conf/sp/zumra/zcm/etc/ZUG_Customer.def"},
    {3364, 2048, "/conf/sp/zumra/zcm/etc/zidurar.dft"},   {5416, 24, "/conf/sp/zumra/zcm/etc/ZUG_Cert.bin"},
    {5444, 1400, "/conf/sp/zumra/zcm/etc/zusmscmd1.def"}, {6848, 1400, "/conf/sp/zumra/zcm/etc/zusmscmd2.def"},
};

namespace {

bool upperDigit(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Characters from..to (1-based) of the identifier all allowed?
bool partOk(const char* id, int from, int to, bool dash)
{
    for (int i = from - 1; i < to; ++i) {
        const char c = id[i];
        if (!(upperDigit(c) || c == '#' || (dash && c == '-')))
            return false;
    }
    return true;
}

} // namespace

std::string checkCode(const char* id)
{
    unsigned sum = 0;
    for (int i = 14; i < 26; ++i)
        sum += static_cast<unsigned char>(id[i]);
    for (int i = 28; i < 40; ++i)
        sum += static_cast<unsigned char>(id[i]);
    sum &= 0xff;
    return {static_cast<char>('A' + (sum >> 4)), static_cast<char>('A' + (sum & 0xf))};
}

int checkIdentifier(const char* id)
{
    if (!id || strnlen(id, 41) != 40) {
        utrace(kLvInfo, 0x030B, 0x03);
        return 0;
    }
    const struct {
        int from, to;
        bool dash;
        unsigned reason;
    } parts[] = {{1, 2, true, 4}, {3, 14, false, 5}, {15, 26, true, 6}, {29, 40, false, 8}};
    for (const auto& p : parts)
        if (!partOk(id, p.from, p.to, p.dash)) {
            utrace(kLvInfo, 0x030B, p.reason);
            return 0;
        }
    if (checkCode(id) != std::string(id + 26, 2)) {
        utrace(kLvInfo, 0x030B, 0x09);
        return 0;
    }
    return 1;
}

std::string testIdentifier(const char* factory)
{
    std::string id(factory, strnlen(factory, 40));
    id.resize(40, '#');
    id.replace(28, 12, "TEST00000000");
    const std::string code = checkCode(id.c_str());
    id.replace(26, 2, code);
    return id;
}

Identity determineIdentity()
{
    Identity out;
    ZumraSetup z;
    setup_system_id_info_t idInfo;
    uint8_t setup[768];
    memset(&z, 0, sizeof z);
    memset(&idInfo, 0, sizeof idInfo);
    try {
        sp::sysobj::Component* root = sp::sysobj::Component::getRoot();
        if (root) {
            sp::sysobj::Component::ReadLock lock(root);
            root->getProperty(PROP_SETUP_ZUMRA_INFO, &z, sizeof z);
            root->getProperty(PROP_SETUP_ID_INFO, &idInfo, sizeof idInfo);
            root->getProperty(PROP_SETUP_INFO, setup, sizeof setup);
        }
    } catch (...) {
        trace(kLvError, 0x0308, 0x03);
    }
    bool inForce = false;
    bool anyId = false;
    auto take = [&](const std::string& id) {
        anyId = anyId || !id.empty();
        if (id.size() == 40 && checkIdentifier(id.c_str())) {
            memcpy(out.id, id.data(), 40);
            out.id[40] = '\0';
            out.publish |= 1;
            inForce = true;
        }
    };
    const std::string registered(z.registeredId, strnlen(z.registeredId, 40));
    const std::string factory(idInfo.zumraID, strnlen(idInfo.zumraID, 40));
    if (z.registered == 1) {
        if (!registered.empty()) {
            take(registered);
        } else {
            const std::string t = testIdentifier(factory.c_str());
            traceText(kLvInfo, 0x0308, 0x05, t);
            out.mode = 1;
            take(t);
        }
        if (!inForce)
            out.mode = 0;
    } else if (!registered.empty()) {
        out.mode = 2;
    }
    if (!inForce) {
        if (factory.empty())
            trace(kLvInfo, 0x0308, 0x06);
        else
            take(factory);
    }
    const uint8_t dest = idInfo.zumraSystemType;
    if (dest > 1) {
        trace(kLvError, 0x0308, 0x07, dest);
        out.result = -1;
        return out;
    }
    out.destination = dest;
    out.publish |= 2;
    if (inForce)
        out.result = 0;
    else if (!anyId && dest == 0)
        out.result = -2;
    else
        out.result = -1;
    return out;
}

int gatewayInitialize(int mode, const char* id)
{
    trace(kLvInfo, 0x030D, 0x01, static_cast<uint32_t>(mode));
    if (mode == 0)
        return 1;
    if ((mode != 1 && mode != 2) || (mode == 1 && (!id || !id[0])))
        return 0;
    try {
        sp::sysobj::Component* root = sp::sysobj::Component::getRoot();
        if (!root)
            return 0;
        sp::sysobj::Component::WriteLock lock(root);
        ZumraSetup z;
        memset(&z, 0, sizeof z);
        root->getProperty(PROP_SETUP_ZUMRA_INFO, &z, sizeof z);
        if (mode == 1)
            memcpy(z.registeredId, id, 40);
        else
            memset(z.registeredId, 0, sizeof z.registeredId);
        memset(z.digest, 0, sizeof z.digest);
        root->setProperty(PROP_SETUP_ZUMRA_INFO, &z, sizeof z);
        std::vector<uint8_t> zero(kZcmInfoSize, 0);
        root->setProperty(PROP_SETUP_ZCM_INFO, zero.data(), kZcmInfoSize);
    } catch (...) {
        trace(kLvError, 0x030D, 0x03);
        return 0;
    }
    ConfigChangeEvent::getInstance()->forget();
    return zugdaemon("initialize");
}

int patchSysconfig(const char* id)
{
    int hashes = 0;
    for (int i = 13; i >= 2 && id[i] == '#'; --i)
        ++hashes;
    if (hashes == 12) {
        traceText(kLvError, 0x0301, 0x18, id);
        return 0x18;
    }
    if (copyFile(kSysconfTemplate, kSysconf) != 0)
        return 0x14;
    const int fd = ::open(sp::platform::rootPath(kSysconf).c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return 0x15;
    if (::lseek(fd, 24, SEEK_SET) != 24) {
        ::close(fd);
        return 0x16;
    }
    const size_t n = static_cast<size_t>(12 - hashes);
    const bool ok = ::write(fd, id + 2, n) == static_cast<ssize_t>(n);
    ::close(fd);
    return ok ? 0 : 0x17;
}

bool restoreGatewayFiles()
{
    std::vector<uint8_t> store(kZcmInfoSize, 0);
    try {
        sp::sysobj::Component* root = sp::sysobj::Component::getRoot();
        if (!root)
            return false;
        sp::sysobj::Component::ReadLock lock(root);
        root->getProperty(PROP_SETUP_ZCM_INFO, store.data(), kZcmInfoSize);
    } catch (...) {
        trace(kLvError, 0x0309, 0x03);
        return false;
    }
    for (int i = 0; i < 8; ++i) {
        const GatewayFileSlot& s = kGatewaySlots[i];
        int32_t len;
        memcpy(&len, store.data() + s.lengthAt, 4);
        if (len == 0) {
            trace(kLvDebug, 0x0309, 0x04, static_cast<uint32_t>(i));
            continue;
        }
        if (len < 0 || static_cast<uint32_t>(len) > s.max) {
            trace(kLvError, 0x0309, 0x05, static_cast<uint32_t>(i), static_cast<uint32_t>(len));
            return false;
        }
        const std::string path = sp::platform::rootPath(s.file);
        sp::platform::makeDirs(path.substr(0, path.rfind('/')), 0700);
        FILE* f = ::fopen(path.c_str(), "wb");
        if (!f)
            return false;
        const bool ok = fwrite(store.data() + s.lengthAt + 4, 1, static_cast<size_t>(len), f) ==
                        static_cast<size_t>(len);
        if (::fclose(f) != 0 || !ok || ::chmod(path.c_str(), 0600) != 0)
            return false;
        // Owner and group 0 on the chassis; a test root keeps its user.
        if (::geteuid() == 0 && ::chown(path.c_str(), 0, 0) != 0)
            return false;
    }
    return true;
}

bool importGatewayFile(int slot, const char* path)
{
    trace(kLvInfo, 0x0E04, 0x01, static_cast<uint32_t>(slot));
    struct stat st;
    if (!path || ::stat(path, &st) != 0)
        return false;
    bool ok = false;
    try {
        sp::sysobj::Component* root = sp::sysobj::Component::getRoot();
        if (!root)
            return false;
        sp::sysobj::Component::WriteLock lock(root);
        std::vector<uint8_t> store(kZcmInfoSize, 0);
        root->getProperty(PROP_SETUP_ZCM_INFO, store.data(), kZcmInfoSize);
        if (slot < 0 || slot > 7)
            return false;
        FILE* f = ::fopen(path, "rb");
        if (!f)
            return false;
        const GatewayFileSlot& s = kGatewaySlots[slot];
        const size_t n = fread(store.data() + s.lengthAt + 4, 1, s.max, f);
        const bool readError = ferror(f) != 0;
        ::fclose(f);
        if (readError)
            return false;
        if (static_cast<off_t>(n) == st.st_size) {
            const int32_t len = static_cast<int32_t>(n);
            memcpy(store.data() + s.lengthAt, &len, 4);
            root->setProperty(PROP_SETUP_ZCM_INFO, store.data(), kZcmInfoSize);
            ok = true;
        } else {
            trace(kLvError, 0x0E04, 0x09, static_cast<uint32_t>(slot), static_cast<uint32_t>(st.st_size));
            trace(kLvError, 0x0E04, 0x0A, s.max);
        }
    } catch (...) {
        trace(kLvError, 0x0E04, 0x03);
        return false;
    }
    return ok;
}

} // namespace zumra
