#include "platform/supervise/zqpdklib_psu.h"

#include "platform/supervise/zqpdklib_redundancy.h"

#include "hceif/HceIf.h"
#include "ipmi/sensors/zqpdklib_sensor.h"
#include "ipmistack/IpmiStack.h"
#include "splogger/SplogTypes.h"
#include "modelsysobj/ModelTypes.h"
#include "objtree/Component.h"
#include "prochelp/SystemRecords.h"
#include "sptrace/sptrace.h"

#include <pthread.h>

#include <cstring>
#include <vector>

namespace {

using sp::sysobj::Component;

constexpr unsigned kStartEnd = 0x0801, kInfo = 0x8001, kError = 0x8002;
constexpr uint8_t kPsuRedundancySensor = 0x81;
constexpr int kChassis = 17;

// Fields of the common register block.
enum { kPresentSts = 0, kAcokSts = 1, kPwokSts = 2, kPsonSts = 3 };

pthread_mutex_t chk_redundacy_mutex = PTHREAD_MUTEX_INITIALIZER;

class MutexHold {
public:
    explicit MutexHold(pthread_mutex_t* m) : m_(m) { pthread_mutex_lock(m_); }
    ~MutexHold() { pthread_mutex_unlock(m_); }
    MutexHold(const MutexHold&) = delete;
    MutexHold& operator=(const MutexHold&) = delete;

private:
    pthread_mutex_t* m_;
};

unsigned long u(long v)
{
    return static_cast<unsigned long>(v);
}

void trc(unsigned level, unsigned id, const char* format, unsigned long a = 0, unsigned long b = 0,
         unsigned long c = 0, unsigned long d = 0)
{
    sp_trace2(level, 40, 30, id, format, a, b, c, d);
}

int readPsuc(uint32_t bankMask, uint32_t commonMask, psuc_all_t& image)
{
    memset(&image, 0, sizeof image);
    uint32_t input[8] = {bankMask, bankMask, bankMask, commonMask, 0, 0, 0, 0};
    return zqlib_hce_exechap("/SYSTEM#0/BOBC#0", "BOB_R_BOBC_PSUC", "READ", input,
                             reinterpret_cast<uint32_t*>(&image));
}

// The chassis sensor's state: offsets 0-7 from state byte 1, 8-14 from
// state byte 2.
uint16_t sensorState(uint8_t sensor)
{
    GetSensorReadingRes_T res;
    memset(&res, 0, sizeof res);
    GetSensorReading(&sensor, 1, reinterpret_cast<uint8_t*>(&res), kChassis);
    return static_cast<uint16_t>((res.OptionalStatus & 0x7F) << 8 | res.ComparisonStatus);
}

template <class T>
void rootProperty(int key, T& out)
{
    memset(&out, 0, sizeof out);
    Component* root = Component::getRoot();
    if (root != nullptr) {
        root->getProperty(key, &out, sizeof out);
    }
}

} // namespace

uint32_t getByteReg(uint32_t reg, int n)
{
    return (reg >> (n % 3 + 4 * (n / 9))) & 1u;
}

uint32_t getWordReg(uint32_t reg, int n)
{
    return (reg >> (8 * ((n / 3) % 3) + n % 3 + 4 * (n / 9))) & 1u;
}

uint32_t getFruStatus(uint32_t reg, int n)
{
    return (__builtin_bswap32(reg) >> (4 * (n % 3 + 4 * (n / 9)))) & 0xFu;
}

int is_regist_redundancy_lost(int mnt_bob, int mnt_psu_no, psuc_all_t* psureg)
{
    trc(kInfo, 0x5400500, "is_regist_redundancy_lost():mnt_bob=%d mnt_psu_no=%d", u(mnt_bob), u(mnt_psu_no));
    const psuc_bob_t& bank = psureg->bob[mnt_bob];
    const psuc_common_t& common = psureg->common;
    if ((getFruStatus(bank.FRUStatus, mnt_psu_no) & 7) == 0) {
        trc(kInfo, 0x5400501,
            "is_regist_redundancy_lost(): redundancy lost occrred by maintenance PSU#%02d(status unknown)",
            u(mnt_psu_no));
        return 0;
    }
    if (getWordReg(common.reg[kPresentSts], mnt_psu_no) == 0) {
        trc(kInfo, 0x5400502, "is_regist_redundancy_lost(): redundancy lost occrred by maintenance PSU#%02d(not present)",
            u(mnt_psu_no));
        return 0;
    }
    if (getWordReg(common.reg[kAcokSts], mnt_psu_no) == 0) {
        trc(kInfo, 0x5400503, "is_regist_redundancy_lost(): redundancy lost occrred by maintenance PSU#%02d(AC Lost)",
            u(mnt_psu_no));
        return 0;
    }
    if (getByteReg(bank.PSONAndCntl, mnt_psu_no) == 0) {
        trc(kInfo, 0x5400504,
            "is_regist_redundancy_lost(): redundancy lost occrred by maintenance PSU#%02d(PSONAndCntl off)",
            u(mnt_psu_no));
        return 0;
    }
    trc(kInfo, 0x5400505, "is_regist_redundancy_lost(): regist redundancy lost");
    return 1;
}

void addlog_psu_config()
{
    trc(kStartEnd, 0x5400400, "addlog_psu_config():start");
    psuc_all_t image;
    const int rc = readPsuc(0x1FFF, 0xFF, image);
    if (rc != 0) {
        trc(kError, 0x5400401, "addlog_psu_config():get PSUC register failed. ret=%d", u(rc));
        return;
    }
    try {
        Component* root = Component::getRoot();
        Component* iorc = root ? root->getComponent(COMPO_IORC, 0) : nullptr;
        Component* psuc = iorc ? iorc->getComponent(COMPO_PSUC, 0) : nullptr;
        if (psuc == nullptr) {
            return;
        }
        Component::WriteLock lock(iorc);
        uint8_t current[256] = {};
        psuc->getProperty(PROP_CURRENT_INFO, current, sizeof current);
        static_assert(sizeof image <= sizeof current, "the image fits the property");
        memcpy(current, &image, sizeof image);
        psuc->setProperty(PROP_CURRENT_INFO, current, sizeof current);
    } catch (...) {
        return;
    }
    trc(kStartEnd, 0x54004FF, "addlog_psu_config():end");
}

int check_psu_redundancy(int mode, int logregist, int psuno)
{
    trc(kStartEnd, 0x5400300, "check_psu_redundancy():start");
    trc(kInfo, 0x5400301, "check_psu_redundancy():mode=%d logregist=%d psuno=%d", u(mode), u(logregist), u(psuno));
    int okpsu = 0;
    int mntBob = -1;
    int mntSlot = -1;
    setup_system_info_t setup;
    rootProperty(PROP_SETUP_INFO, setup);
    if ((setup.debug_flag[0] & 0x2) != 0 || (setup.debug_flag[8] & 0x2000) != 0) {
        trc(kInfo, 0x5400315,
            "check_psu_redundancy():redundancy check ignore end. debug_flag_common0=0x%08x debug_flag_bmcinit=0x%08x",
            setup.debug_flag[0], setup.debug_flag[8]);
        return 0;
    }
    psuc_all_t image;
    const int rc = readPsuc(0xA00, 0xF, image);
    if (rc != 0) {
        trc(kError, 0x5400302, "check_psu_redundancy():read PSUC register failed. ret=%d", u(rc));
        return -1;
    }
    const psuc_common_t& common = image.common;
    sp_trace27(kInfo, 40, 30, 0x5400303,
               "check_psu_redundancy():Present=0x%08x ACOK=0x%08x PWOK=0x%08x PSON=0x%08x PSONAndCntl=0x%08x 0x%08x "
               "0x%08x",
               common.reg[kPresentSts], common.reg[kAcokSts], common.reg[kPwokSts], common.reg[kPsonSts],
               image.bob[0].PSONAndCntl, image.bob[1].PSONAndCntl, image.bob[2].PSONAndCntl);
    trc(kInfo, 0x5400304, "check_psu_redundancy():FRU Status=0x%08x 0x%08x 0x%08x", image.bob[0].FRUStatus,
        image.bob[1].FRUStatus, image.bob[2].FRUStatus);
    for (int i = 0; i < 18; ++i) {
        int info = 0;
        if (zqlib_psu_ctlinfo(i, &info) < 0) {
            trc(kError, 0x5400316, "check_psu_redundancy():PSU#%02d zqlib_psu_ctlinfo error", u(i));
            continue;
        }
        const int ctlbob = info >> 8;
        if (ctlbob == 255) {
            trc(kInfo, 0x5400305, "check_psu_redundancy():PSU#%02d NG. not mount", u(i));
            continue;
        }
        if (ctlbob < 0 || ctlbob > 2) {
            trc(kError, 0x5400317, "check_psu_redundancy():PSU#%02d invalid ctlbob. ctlbob=%d", u(i), u(ctlbob));
            continue;
        }
        const psuc_bob_t& bank = image.bob[ctlbob];
        const uint32_t frustate = getFruStatus(bank.FRUStatus, i);
        if ((frustate & 0x8) != 0) {
            trc(kInfo, 0x5400306, "check_psu_redundancy():PSU#%02d is maintenance target. frustate=0x%08x", u(i),
                frustate);
            mntBob = ctlbob;
            mntSlot = i;
        }
        const uint32_t code = frustate & 7;
        if (code == 4 || code == 3) {
            trc(kInfo, 0x5400307, "check_psu_redundancy():PSU#%02d NG. frustate=0x%08x", u(i), frustate);
            continue;
        }
        if (code == 0) {
            if ((setup.debug_flag[0] & 0x10) == 0) {
                trc(kInfo, 0x5400314, "check_psu_redundancy():PSU#%02d NG. frustate=0x%08x", u(i), frustate);
                continue;
            }
            trc(kInfo, 0x5400313,
                "check_psu_redundancy():PSU#%02d unknown. frustate=0x%08x. ignore unknown by debug_flag=0x%08x", u(i),
                frustate, setup.debug_flag[0]);
        }
        if (getWordReg(common.reg[kPresentSts], i) == 0) {
            trc(kInfo, 0x5400308, "check_psu_redundancy():PSU#%02d NG. not present.", u(i));
            continue;
        }
        if (getWordReg(common.reg[kAcokSts], i) == 0) {
            trc(kInfo, 0x5400309, "check_psu_redundancy():PSU#%02d NG. AC Lost", u(i));
            continue;
        }
        if (getByteReg(bank.PSONAndCntl, i) == 0) {
            trc(kInfo, 0x540030A, "check_psu_redundancy():PSU#%02d NG. PSONAndCntl off", u(i));
            continue;
        }
        if (mode == 17 && i == psuno) {
            trc(kInfo, 0x540030C, "check_psu_redundancy():PSU#%02d NG. PSU Control POFF target", u(i));
            continue;
        }
        ++okpsu;
    }

    MutexHold hold(&chk_redundacy_mutex);
    std::vector<uint8_t> system(2048, 0);
    current_system_info_t sys;
    memset(&sys, 0, sizeof sys);
    try {
        if (Component* root = Component::getRoot()) {
            root->getProperty(PROP_CURRENT_INFO, system.data(), static_cast<unsigned>(system.size()));
        }
    } catch (...) {
    }
    memcpy(&sys, system.data(), std::min(sizeof sys, system.size()));
    const uint16_t state = sensorState(kPsuRedundancySensor);
    const int slots = sys.available_psu_slots;
    int result = 0;
    if (slots > okpsu) {
        result = okpsu == slots - 1 ? 1 : 2;
    }
    sp_trace25(kInfo, 40, 30, 0x5400320,
               "check_psu_redundancy():okpsu=%d psu_slots=%d redundancy_sns=0x%04x result=%d check_enable=%d",
               u(okpsu), u(slots), state, u(result), sys.psu_redandancy_check_enable);
    if (sys.psu_redandancy_check_enable == 0 && (slots == 2 || (slots == 3 && result != 2))) {
        sp_trace25(kInfo, 40, 30, slots == 2 ? 0x5400318 : 0x5400319,
                   "check_psu_redundancy():redundancy check disable end. okpsu=%d psu_slots=%d check_enable=%d "
                   "result=%d",
                   u(okpsu), u(slots), sys.psu_redandancy_check_enable, u(result), 0);
        return 0;
    }
    if (logregist) {
        if (result == 0 && mode == 3) {
            const char* ras = nullptr;
            if ((state & 0x0008) != 0) {
                ras = "BFW_CFG_PSU_7";
                sp_trace4(kInfo, 40, 30, 0x540030E,
                          "check_psu_redundancy():recover psu redundancy from shortage. ras_code=%s", ras, 0, 0, 0, 0);
            } else if ((state & 0x0004) != 0) {
                ras = "BFW_CFG_PSU_8";
                sp_trace4(kInfo, 40, 30, 0x540030F,
                          "check_psu_redundancy():recover psu redundancy from lost. ras_code=%s", ras, 0, 0, 0, 0);
            }
            if (ras != nullptr) {
                superviseRegistChassisError(ras);
                zqpdklib_exSetSensorWoS(kPsuRedundancySensor, 1, kChassis);
                zqpdklib_redundancy_recover(1);
            }
        } else if (result == 1 && (state & 0x0004) == 0) {
            const bool doRegist = mntSlot < 0 || is_regist_redundancy_lost(mntBob, mntSlot, &image) != 0;
            if (doRegist) {
                const char* ras = "BFW_CFG_PSU_4";
                addlog_psu_config();
                sp_trace4(kInfo, 40, 30, 0x5400310, "check_psu_redundancy():psu redundancy lost. ras_code=%s", ras, 0,
                          0, 0, 0);
                superviseRegistChassisError(ras);
                zqpdklib_exSetSensorWoS(kPsuRedundancySensor, 2, kChassis);
                if ((state & 0x0008) != 0) {
                    trc(kInfo, 0x5400312, "check_psu_redundancy():psu redundancy shortage to lost");
                    zqpdklib_redundancy_recover_shortage2lost();
                }
            }
        } else if (result == 2 && (state & 0x0008) == 0) {
            const char* ras = "BFW_CFG_PSU_1";
            addlog_psu_config();
            sp_trace4(kInfo, 40, 30, 0x5400311, "check_psu_redundancy():psu redundancy shortage. ras_code=%s", ras, 0, 0,
                      0, 0);
            superviseRegistChassisError(ras);
            zqpdklib_exSetSensorWoS(kPsuRedundancySensor, 3, kChassis);
        }
    }
    trc(kStartEnd, 0x54003FF, "check_psu_redundancy():end");
    return result;
}

extern "C" int zqpdklib_check_psu_redundancy(int mode)
{
    if (mode != 1 && mode != 2 && mode != 3) {
        trc(kError, 0x5400101, "zqpdklib_check_psu_redundancy():invalid mode(=%d)", u(mode));
        return -1;
    }
    try {
        return check_psu_redundancy(mode, 1, -1);
    } catch (...) {
        return -1;
    }
}

extern "C" int zqpdklib_check_psu_redundancy_for_psu_control(int mode, int psuno)
{
    if (mode != 17) {
        trc(kError, 0x5400201, "zqpdklib_check_psu_redundancy_for_psu_control():invalid mode(=%d)", u(mode));
        return -1;
    }
    try {
        return check_psu_redundancy(mode, 0, psuno);
    } catch (...) {
        return -1;
    }
}
