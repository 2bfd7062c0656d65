// The board controllers' error and environment interrupt masks: closed
// before the units are brought up, opened for what is installed at the end
// of start-up, with the PSU controller's masks of this board, the
// emergency mask and the per-controller interrupt enables.

#include "platform/init/PlatInit.h"
#include "platform/init/PlatInitInternal.h"

#include "devlayer/DevLayer.h"
#include "ipmi/sensors/zqpdklib_sensor.h"
#include "kernel/sbcdrv/mbc_ioctl.h"
#include "modelsysobj/ModelTypes.h"
#include "objtree/Component.h"
#include "prochelp/SystemRecords.h"
#include "prochelp/zqlib_util.h"
#include "sbcfd/SbcFd.h"

#include <cstring>

using namespace sp::platinit;
using sp::sysobj::Component;

namespace {

// Builds interrupt mask images for the BOBC, the CMUCs and the nodes and passes them to the board
// driver. Closing clears a fixed set of bits everywhere. Opening first gathers what is installed,
// then sets up the PSU controller, the emergency mask and the enable registers, and sets the AS
// and ENV masks last. A PSU controller failure ends the opening before any of those later steps.
constexpr int CMUS = 8;
constexpr int NODES = 16;
constexpr int MASK_FMT = 7;
constexpr uint32_t EMERGENCY_MASK_REG = 0x030400c4;
constexpr uint32_t INT_ENABLE_OFFSET = 0x400c4;

// Bits each kind of controller has closed and opened.
constexpr uint32_t AS_BOBC = 0x200, AS_CMUC = 0x200, AS_NODE_CLOSE = 0x338, AS_NODE_OPEN = 0x200;
// Added for a single node in zqpdklib_init_mask_open, when bit 1 of its sensor 2 status is set.
constexpr uint32_t AS_NODE_ROUTER = 0x100;
constexpr uint32_t ENV_BOBC = 0xd800, ENV_CMUC = 0xc000, ENV_NODE = 0x8000;

unsigned long ul(long v)
{
    return static_cast<unsigned long>(v);
}

// Each controller has a block of 0x200000 bytes. The nodes take blocks 0 to 15 and the CMUCs
// follow from 16, so CMUC 3 starts at 0x13 << 21 = 0x02600000. Offsets below the block size can be
// joined with OR.
uint32_t cmucBase(int c)
{
    return static_cast<uint32_t>((c & 7) + 0x10) << 21;
}

uint32_t nodeBase(int n)
{
    return static_cast<uint32_t>(n & 0xf) << 21;
}

bool installed(int type, int no)
{
    return (componentStatus(type, no) & STATUS_INSTALLED) != 0;
}

// Read, clear the listed bits, AND-set: every other bit stays as it is.
void closeMask(unsigned long readReq, unsigned long andReq, uint32_t bobc, uint32_t cmuc, uint32_t node)
{
    mbc_intr m{};
    // The read fills the fields that are not assigned below, such as the format, before the
    // structure goes back to the driver.
    sp_dev_ioctl(global_sbcfd_env, readReq, &m);
    // The driver ANDs this with the current mask, so the value is inverted: 0x200 becomes a word
    // with only bit 9 clear.
    m.u.quorva.bobc = ~bobc;
    for (int c = 0; c < CMUS; ++c)
        m.u.quorva.cmuc[c] = ~cmuc;
    for (int n = 0; n < NODES; ++n)
        m.u.quorva.node[n] = ~node;
    sp_dev_ioctl(global_sbcfd_env, andReq, &m);
}

void orRegister(uint32_t address, uint32_t bits)
{
    uint32_t v = 0;
    boardReg(true, address, v, 4);
    v |= bits;
    boardReg(false, address, v, 4);
}

// The PSU controller's masks of this board opened (presence, AC, power
// good and power-on of its three supplies) and the image kept.
int openPsuMasks()
{
    psuc_all_t regs;
    std::memset(&regs, 0, sizeof regs);
    uint32_t para[4] = {0x1fff, 0x1fff, 0x1fff, 0xff};
    if (Hap_Exec_with_Error(COMPO_BOBC, 0, "BOB_R_BOBC_PSUC", "READ", para, reinterpret_cast<uint32_t*>(&regs)) != 0) {
        trace(ERR, 0x3a10001, "[HW_INIT]:zqpdklib_init_mask_open PSUC read failed.");
        return -1;
    }
    // The mask keeps slot between 0 and 3, within wpara. Only slots 0 to 2 have an entry edited in
    // regs.bob.
    const int slot = zqlib_bob_slotid() & 3;
    if (slot < 3) {
        psuc_bob_t& b = regs.bob[slot];
        b.PresentMask |= 7;
        b.ACOKMask |= 7;
        b.PWOKMask |= 7;
        b.PSONMask |= 7;
    }
    uint32_t wpara[4] = {0, 0, 0, 0};
    // Only this board's element is nonzero, while regs carries the whole image that was read,
    // including the other boards' entries.
    wpara[slot] = 0xf0;
    if (Hap_Exec_with_Error(COMPO_BOBC, 0, "BOB_R_BOBC_PSUC", "WRITE", wpara, reinterpret_cast<uint32_t*>(&regs)) !=
        0) {
        trace(ERR, 0x3a10002, "[HW_INIT]:zqpdklib_init_mask_open PSUC write failed.");
        return -1;
    }
    if (Component* psuc = component(COMPO_PSUC, 0)) {
        try {
            Component::WriteLock lock(psuc);
            uint8_t info[256] = {};
            // The stored record is read first so that the bytes behind the PSU image survive the
            // write. The write lock covers the read, the copy and the write as one change. A
            // failure here does not alter the result.
            psuc->getProperty(PROP_CURRENT_INFO, info, sizeof info);
            std::memcpy(info, &regs, sizeof regs);
            psuc->setProperty(PROP_CURRENT_INFO, info, sizeof info);
        } catch (...) {
        }
    }
    return 0;
}

uint32_t emergencyMask()
{
    setup_system_info_t setup{};
    try {
        if (Component* root = Component::getRoot())
            root->getProperty(PROP_SETUP_INFO, &setup, sizeof setup);
    } catch (...) {
    }
    // Starts with both detector bits set. State 1 gives 0x5c000000, state 2 gives 0x9c000000 and
    // state 3 gives 0x1c000000. With no root the zeroed setup leaves both bits set.
    uint32_t v = 0xdc000000u;
    // A detector that already reported a leak stays closed.
    if (setup.waterState & 1)
        v &= ~0x80000000u;
    if (setup.waterState & 2)
        v &= ~0x40000000u;
    return v;
}

} // namespace

extern "C" int zqpdklib_init_mask_close(void)
{
    trace(INFO, 0x3a00000, "[HW_INIT]:zqpdklib_init_mask_close start.");
    closeMask(MBC_IOCTL_READ_AS_MASK, MBC_IOCTL_ANDSET_AS_MASK, AS_BOBC, AS_CMUC, AS_NODE_CLOSE);
    closeMask(MBC_IOCTL_READ_ENV_MASK, MBC_IOCTL_ANDSET_ENV_MASK, ENV_BOBC, ENV_CMUC, ENV_NODE);
    trace(INFO, 0x3a000ff, "[HW_INIT]:zqpdklib_init_mask_close end.");
    return 0;
}

// Returns -1 only when the PSU controller step fails. The result of the AS request is traced but
// does not change the return value.
extern "C" int zqpdklib_init_mask_open(void)
{
    trace(INFO, 0x3a10000, "[HW_INIT]:zqpdklib_init_mask_open start.");
    mbc_intr as{};
    mbc_intr env{};
    as.u.quorva.bobc = AS_BOBC;
    env.u.quorva.bobc = ENV_BOBC;
    for (int c = 0; c < CMUS; ++c)
        as.u.quorva.cmuc[c] = AS_CMUC;
    // The AS bits are requested for all CMUCs and nodes, fitted or not; the ENV bits below only
    // for installed ones.
    for (int n = 0; n < NODES; ++n)
        as.u.quorva.node[n] = AS_NODE_OPEN;
    for (int c = 0; c < CMUS; ++c) {
        if (!installed(COMPO_CMU, c))
            continue;
        env.u.quorva.cmuc[c] = ENV_CMUC;
        // CMU c carries nodes 2c and 2c + 1, so CMU 3 has nodes 6 and 7. Nodes of an absent CMU
        // are not looked at. Sensor instances count from 1, hence n + 1.
        for (int n = 2 * c; n <= 2 * c + 1; ++n) {
            if (!installed(COMPO_NODE, n))
                continue;
            env.u.quorva.node[n] = ENV_NODE;
            uint16_t status = 0;
            zqpdklib_getDiscreteStatusSensorStatus(2, &status, n + 1);
            trace(DBG, 0x3a10003, "[HW_INIT]:zqpdklib_init_mask_open router#%d_status=0x%x", ul(n), status);
            if (status & 0x2)
                as.u.quorva.node[n] |= AS_NODE_ROUTER;
        }
    }
    // Up to here the AS and ENV images exist only in memory, so returning now leaves those masks
    // as they were.
    if (openPsuMasks() != 0)
        return -1;
    uint32_t emergency = emergencyMask();
    boardReg(false, EMERGENCY_MASK_REG, emergency, 4);
    for (int c = 0; c < CMUS; ++c) {
        orRegister(cmucBase(c) | INT_ENABLE_OFFSET, 0x0133ffff);
        for (int n = 2 * c; n <= 2 * c + 1; ++n)
            orRegister(nodeBase(n) | INT_ENABLE_OFFSET, 0x10000);
    }
    // This image was built from zero and not read from the driver, so its format has to be set by
    // hand.
    as.fmt = MASK_FMT;
    const int r = sp_dev_ioctl(global_sbcfd_as, MBC_IOCTL_ORSET_AS_MASK, &as);
    trace(INFO, 0x3a100fe, "[HW_INIT]:zqpdklib_init_mask_open as ret=%d fd=%d", ul(r), ul(global_sbcfd_as));
    mbc_intr now{};
    sp_dev_ioctl(global_sbcfd_env, MBC_IOCTL_READ_ENV_MASK, &now);
    now.u.quorva = env.u.quorva; // the format stays as read
    sp_dev_ioctl(global_sbcfd_env, MBC_IOCTL_ORSET_ENV_MASK, &now);
    trace(INFO, 0x3a100ff, "[HW_INIT]:zqpdklib_init_mask_open end.");
    return 0;
}
