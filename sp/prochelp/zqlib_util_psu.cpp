// Power supply utilities: the cached PSU slot layout of this BOB and the
// read-modify-write of the PSU controller registers through
// BOB_R_BOBC_PSUC, serialised between processes by named locks.

#include "prochelp/zqlib_util.h"

#include "objtree/Component.h"
#include "prochelp/ProcHelpInternal.h"
#include "semhelp/SemaphoreLock.h"

#include <endian.h>

#include <cstring>
#include <vector>

using namespace sp::prochelp;
using sp::sysobj::Component;

namespace {

constexpr int BOB_COUNT = 3; // BOB elements of the PSU controller image
constexpr int PSU_SLOTS = 18;

// Slot id of this BOB, 0 to 3, and at the same time the mark that g_psuData is filled: -1 means
// the cache is empty.
int g_bobSlotId = -1;
intnl_use_area_iorc_t g_psuData;
// Cached separately from the slot layout; a purge of that cache does not reset it.
int g_availablePsuSlots = -1;

void debugLine(const char* text, int line)
{
    trace2(SP_TRACE_LEVEL_DEBUG, 0x300, text, static_cast<unsigned long>(line));
}

// The buffer has its full size and starts zeroed even when false is returned, so indexing it stays
// within bounds.
bool readRootInfo(std::vector<unsigned char>& info)
{
    info.assign(SYSINFO_SIZE, 0);
    Component* root = Component::getRoot();
    return root && root->getProperty(PROP_CURRENT_INFO, info.data(), SYSINFO_SIZE) > 0;
}

// Loads the slot id and the PSU layout of this BOB's IORC once; further calls return at once until
// the cache is purged. Functions that use g_bobSlotId or g_psuData must call it first.
void fillCache()
{
    if (g_bobSlotId >= 0)
        return;
    std::vector<unsigned char> info;
    readRootInfo(info);
    // The mask allows 0 to 3. Slot 3 is a valid id here but is refused by bobIndex, since the
    // image has three elements.
    int slot = info[SYSINFO_BOBID] & 3;
    std::memset(&g_psuData, 0, sizeof g_psuData);
    Component* root = Component::getRoot();
    Component* iorc = root ? root->getComponent(COMPO_IORC, slot) : nullptr;
    if (iorc) {
        std::vector<unsigned char> fru(FRU_INFO_SIZE, 0);
        if (iorc->getProperty(PROP_FRU_INFO, fru.data(), FRU_INFO_SIZE) > 0)
            std::memcpy(&g_psuData, fru.data() + IORC_AREA_OFFSET, sizeof g_psuData);
    }
    // Set last because it marks the cache as filled: an exception earlier leaves it at -1 and the
    // next call starts over.
    g_bobSlotId = slot;
    debugLine("[zqlib_util_psu.cpp:%d]IORC data cached", __LINE__);
}

// Nibble of a PSU slot in the byte-swapped FRU status register.
int nibbleOf(int psuno)
{
    // Slots 0 to 2 use nibbles 0 to 2 and slots 9 to 11 use nibbles 4 to 6. Slot 13 gives 1 + 4 =
    // 5. Slots three apart within a group of nine share a nibble number but belong to different
    // BOBs, see zqlib_cvt_psu_no_to_bob_no.
    return psuno % 3 + 4 * (psuno / 9);
}

// This BOB's element of the image; -1 when the slot id names none (a BOB
// slot 3 has no element in the controller image).
int bobIndex(unsigned long errId, const char* text)
{
    if (g_bobSlotId < 0 || g_bobSlotId >= BOB_COUNT) {
        trace2(SP_TRACE_LEVEL_ERROR, errId, text, static_cast<unsigned long>(g_bobSlotId));
        return -1;
    }
    return g_bobSlotId;
}

// Changes the four bits of one PSU in this BOB's FRU status register. Mode 3 sets the status in
// the low three bits, mode 1 sets the top bit, and the remaining mode clears it. The other PSUs
// share the register, hence the READ before the WRITE.
int modifyPsuFruStatus(int psuno, uint32_t status, int mode)
{
    if (psuno < 0 || psuno >= PSU_SLOTS) {
        trace1(SP_TRACE_LEVEL_ERROR, 0x20101, "modify_psu_fru_status_reg:invalid psuno(=%d)",
               static_cast<unsigned long>(psuno));
        return -2;
    }
    fillCache();
    int bob = bobIndex(0x2010a, "modify_psu_fru_status_reg:BOB slot id %d has no PSU controller element");
    if (bob < 0)
        return -2;
    unsigned int para[4] = {0, 0, 0, 0};
    psuc_all_t image;
    std::memset(&image, 0, sizeof image);
    // The word at this BOB's position selects the register; the same parameters serve the READ and
    // the WRITE.
    para[bob] = 0x200;

    // Held from before the READ until after the WRITE. Without it two processes updating different
    // PSUs could both start from the same old value, and the later WRITE would undo the earlier
    // one.
    SemaphoreLock lock("/haplock_psu_fru_sts", 0);
    if (!lock.isLocked()) {
        trace2(SP_TRACE_LEVEL_ERROR, 0x20107, "modify_psu_fru_status_reg:semaphore lock failed. errcode=0x%08x", 0);
        return -4;
    }
    int r = zqlib_notipmi_exechap("/SYSTEM#0/BOBC#0", "BOB_R_BOBC_PSUC", "READ", para,
                                  reinterpret_cast<unsigned int*>(&image));
    if (r != 0) {
        trace2(SP_TRACE_LEVEL_ERROR, 0x20104, "modify_psu_fru_status_reg:exec hap failed. ret=%d",
               static_cast<unsigned long>(r));
        return -1;
    }
    const uint32_t before = image.bob[bob].FRUStatus;
    // The image holds the register in big-endian order; nibble numbers count in the converted
    // value.
    uint32_t host = be32toh(before);
    // Slot 13 has nibble 5, so the shift is 20 and its field is the mask 0x00f00000.
    const int shift = 4 * nibbleOf(psuno);
    const uint32_t field = (host >> shift) & 0xfu;
    uint32_t next;
    if (mode == 3) {
        uint32_t current = field & 7u;
        // A status may rise or stay but not fall, except that 1 is accepted over anything. With 3
        // stored, 2 is skipped and reported as success, while 1 is written.
        if (status != 1 && status < current) {
            trace2(SP_TRACE_LEVEL_INFO, 0x20109,
                   "modify_psu_fru_status_reg:current fru_status is higher than specified status. current=%d "
                   "specified=%d",
                   current, status);
            return 0;
        }
        // The top bit survives a status change: field 0xb with status 4 becomes 0xc.
        next = (field & 8u) | (status & 7u);
    } else if (mode == 1) {
        // The two maintenance modes leave the status bits alone: setting turns 3 into 0xb,
        // clearing turns 0xb back into 3.
        next = field | 8u;
    } else {
        next = field & ~8u;
    }
    // With shift 20 and next 4, 0x12345678 becomes 0x12445678; the other seven nibbles are
    // unchanged.
    host = (host & ~(0xfu << shift)) | (next << shift);
    image.bob[bob].FRUStatus = htobe32(host);
    r = zqlib_notipmi_exechap("/SYSTEM#0/BOBC#0", "BOB_R_BOBC_PSUC", "WRITE", para,
                              reinterpret_cast<unsigned int*>(&image));
    if (r != 0) {
        trace2(SP_TRACE_LEVEL_ERROR, 0x20106, "modify_psu_fru_status_reg:exec hap failed. ret=%d",
               static_cast<unsigned long>(r));
        return -1;
    }
    // Released as soon as the WRITE is done. The trace below shows the registers in their stored
    // byte order but the fields as converted.
    lock.release();
    sp_trace25(SP_TRACE_LEVEL_INFO, TRACE_REGION, TRACE_MODULE, 0x20108,
               "modify_psu_fru_status_reg:PSU#%02d FRU Status Register:0x%08x => 0x%08x. FRU Status:0x%08x => "
               "0x%08x",
               static_cast<unsigned long>(psuno), before, image.bob[bob].FRUStatus, field, next);
    return 0;
}

} // namespace

extern "C" {

int zqlib_bob_slotid(void)
{
    fillCache();
    return g_bobSlotId;
}

void zqlib_psucache_purge(void)
{
    // Resetting the id is enough: the next fillCache clears and reloads the layout.
    g_bobSlotId = -1;
    debugLine("[zqlib_util_psu.cpp:%d]IORC data cache purged", __LINE__);
}

// Stores owner and local number of a PSU slot in infop, and returns the local number if this BOB
// owns the slot, otherwise 256. Owner 1 with number 4 stores 0x104; infop is filled in both cases.
int zqlib_psu_ctlinfo(int psuno, int* infop)
{
    if (psuno < 0 || psuno >= PSU_SLOTS || !infop)
        return -1;
    fillCache();
    const int owner = g_psuData.psu_ctl[psuno][0];
    const int value = g_psuData.psu_ctl[psuno][1];
    *infop = (owner << 8) | value;
    return owner != g_bobSlotId ? 256 : value;
}

// Reverse of the layout lookup: finds the slot that this BOB drives under local number 0 to 5. The
// first match wins, and -1 means that none is assigned.
int zqlib_cvt_psu_no(int rpsuno)
{
    if (rpsuno < 0 || rpsuno > 5)
        return -1;
    fillCache();
    for (int i = 0; i < PSU_SLOTS; ++i)
        if (g_psuData.psu_ctl[i][0] == g_bobSlotId && g_psuData.psu_ctl[i][1] == rpsuno)
            return i;
    return -1;
}

int zqlib_cvt_psu_no_to_bob_no(int psuno)
{
    if (psuno < 0 || psuno >= PSU_SLOTS)
        return -1;
    // Each group of nine slots is split into threes, one for each BOB: slot 13 gives 13 % 9 = 4
    // and 4 / 3 = 1.
    return (psuno % 9) / 3;
}

int zqlib_available_psu_slots(void)
{
    // Only a successful read is cached. After a failed one the answer is 0 and the next call reads
    // again.
    if (g_availablePsuSlots < 0) {
        std::vector<unsigned char> info;
        if (readRootInfo(info))
            g_availablePsuSlots = info[SYSINFO_AVAILABLE_PSU_SLOTS];
        else
            return 0;
    }
    return g_availablePsuSlots;
}

int zqlib_set_psu_fru_status_reg(int psuno, uint32_t fru_status)
{
    try {
        if (fru_status > 4) {
            trace2(SP_TRACE_LEVEL_ERROR, 0x101, "zqlib_set_psu_fru_status_reg:invalid fru_status(=0x%08x)", fru_status);
            return -2;
        }
        return modifyPsuFruStatus(psuno, fru_status, 3);
    } catch (...) {
        return -1;
    }
}

int zqlib_mainte_psu_fru_status_reg(int psuno, uint32_t mainte_status)
{
    try {
        if (mainte_status != 1 && mainte_status != 2) {
            trace2(SP_TRACE_LEVEL_ERROR, 0x10101, "zqlib_mainte_psu_fru_status_reg:invalid mainte_status(=0x%08x)",
                   mainte_status);
            return -2;
        }
        // The value doubles as the mode: 1 sets the top bit and 2 clears it. In these modes the
        // status argument itself is not used.
        return modifyPsuFruStatus(psuno, mainte_status, static_cast<int>(mainte_status));
    } catch (...) {
        return -1;
    }
}

// Writes the check enable register of this BOB: mode 1 stores the given value, mode 2 sets its
// bits, mode 3 keeps only the bits that it contains. Arguments are checked before the cache, the
// lock or the hardware is touched.
int zqlib_write_psuc_reg(uint32_t bob_target, uint32_t common_target, psuc_bob_t* psuc_bob,
                         psuc_common_t* psuc_common, uint32_t mode)
{
    try {
        trace2(SP_TRACE_LEVEL_DEBUG, 0x30100, "zqlib_write_psuc_reg:start. bob_target=0x%08x common_target=0x%08x mode=%d",
               bob_target, common_target, mode);
        if (bob_target != 0 && !psuc_bob) {
            trace2(SP_TRACE_LEVEL_ERROR, 0x30101, "zqlib_write_psuc_reg:parameter error. bob_target=0x%08x psuc_bob=NULL",
                   bob_target);
            return -2;
        }
        if (common_target != 0 && !psuc_common) {
            trace2(SP_TRACE_LEVEL_ERROR, 0x30102,
                   "zqlib_write_psuc_reg:parameter error. common_target=0x%08x psuc_common=NULL", common_target);
            return -2;
        }
        // Only bit 0x100 or no target at all passes. Together with the refusal of any common
        // target below, this means psuc_common is never read through.
        if (bob_target & ~0x100u) {
            trace2(SP_TRACE_LEVEL_ERROR, 0x30103, "zqlib_write_psuc_reg:unsupport bob_target=0x%08x", bob_target);
            return -2;
        }
        if (common_target != 0) {
            trace2(SP_TRACE_LEVEL_ERROR, 0x30104, "zqlib_write_psuc_reg:unsupport common_target=0x%08x",
                   common_target);
            return -2;
        }
        if (mode < 1 || mode > 3) {
            trace2(SP_TRACE_LEVEL_ERROR, 0x30105, "zqlib_write_psuc_reg:invalid mode=%d", mode);
            return -2;
        }
        fillCache();
        int bob = bobIndex(0x3010d, "zqlib_write_psuc_reg:BOB slot id %d has no PSU controller element");
        if (bob < 0)
            return -2;
        // Spans READ and WRITE, so that bit changes made by two callers in modes 2 and 3 do not
        // overwrite each other.
        SemaphoreLock lock("/write_psuc_reg", 0);
        if (!lock.isLocked()) {
            trace2(SP_TRACE_LEVEL_ERROR, 0x3010c, "zqlib_write_psuc_reg:semaphore lock failed. errcode=0x%08x", 0);
            return -4;
        }
        unsigned int para[4] = {0, 0, 0, 0};
        para[bob] = bob_target;
        para[3] = common_target;
        psuc_all_t image;
        std::memset(&image, 0, sizeof image);
        // A reference into the image: assigning to it changes what the WRITE sends.
        uint32_t& reg = image.bob[bob].CheckEnabe;
        if (mode == 2 || mode == 3) {
            int r = zqlib_notipmi_exechap("/SYSTEM#0/BOBC#0", "BOB_R_BOBC_PSUC", "READ", para,
                                          reinterpret_cast<unsigned int*>(&image));
            if (r != 0) {
                trace2(SP_TRACE_LEVEL_ERROR, 0x30108, "zqlib_write_psuc_reg:exec hap failed. ret=%d",
                       static_cast<unsigned long>(r));
                return -1;
            }
            if (bob_target & 0x100u) {
                uint32_t old = reg;
                // From 0x0f, mode 2 with 0x30 gives 0x3f, and mode 3 with 0x03 gives 0x03. No byte
                // swap is made, so the caller's value must use the same byte order as the image.
                reg = mode == 2 ? (reg | psuc_bob->CheckEnabe) : (reg & psuc_bob->CheckEnabe);
                trace2(SP_TRACE_LEVEL_INFO, 0x30109,
                       "zqlib_write_psuc_reg:mode=%d input=0x%08x. write PSU Check Enable Reg 0x%08x => 0x%08x", mode,
                       psuc_bob->CheckEnabe, old, reg);
            }
        } else if (bob_target & 0x100u) {
            // Mode 1 needs no READ because the old value does not matter; the rest of the image
            // stays zero.
            reg = psuc_bob->CheckEnabe;
            trace2(SP_TRACE_LEVEL_INFO, 0x3010a, "zqlib_write_psuc_reg:write PSU Check Enable Reg=0x%08x", reg);
        }
        int r = zqlib_notipmi_exechap("/SYSTEM#0/BOBC#0", "BOB_R_BOBC_PSUC", "WRITE", para,
                                      reinterpret_cast<unsigned int*>(&image));
        if (r != 0) {
            trace2(SP_TRACE_LEVEL_ERROR, 0x3010b, "zqlib_write_psuc_reg:exec hap failed. ret=%d",
                   static_cast<unsigned long>(r));
            return -1;
        }
        lock.release();
        trace2(SP_TRACE_LEVEL_DEBUG, 0x301ff, "zqlib_write_psuc_reg:end");
        return 0;
    } catch (...) {
        // Exceptions give -1 here, the same result as a failed HAP.
        return -1;
    }
}

} // extern "C"
