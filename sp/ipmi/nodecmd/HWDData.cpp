// The hardware description block: what a node's firmware runs on and which
// of its parts are usable, built from the component tree, the node's
// sensors and the base firmware's version line.

#include "common/SPException.h"
#include "dataload/CpuHardInfo.h"
#include "hap/cpu/cpu_hbm_record.h"
#include "ipmi/nodecmd/NodeCmd.h"
#include "ipmi/nodecmd/NodeTree.h"
#include "ipmi/nodecmd/SRAMData.h"
#include "ipmi/sensors/zqpdklib_rilo.h"
#include "log/errreg/TroubleInfoArea.h"
#include "modelsysobj/ModelTypes.h"
#include "platform/RootPath.h"
#include "prochelp/SystemRecords.h"

#include <stdio.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

using nodecmd::trace;
using sp::sysobj::Component;

namespace {

// Fills one fixed-layout block for a node: a header listing offset and length of eight areas, then
// the areas themselves. makeData runs the builders one after another, and each writes directly
// into block_ inside the build wrapper, which turns exceptions into return codes. Most part states
// go through set_status, which weighs the new value against the byte already there. That is why
// the previous block, when wanted, has to be loaded before the first builder runs. A builder that
// fails does not stop the later ones.
constexpr size_t kNodeDesc = 0x80, kPeDesc = 0x180, kMemDesc = 0x1180, kGicDesc = 0x2380, kSmmuDesc = 0x23C0,
                 kSbDesc = 0x2400, kPciDesc = 0x2480, kRiloDesc = 0x2500;

const char* const kFwInfo = "/proc/basefw/Helper/FwInfo";

// Runs one descriptor builder with its traces and the tree's failures
// turned into -4 / -6.
template <typename F> int build(int node, uint32_t id, F&& f)
{
    const unsigned n = static_cast<unsigned>(node);
    trace(n, NODECMD_TL_INFO, id, n, nodecmd::threadId());
    int rc = 0;
    try {
        // Builders write in place, so fields set before a failure stay in the block. A code the
        // builder returns itself, such as -4 for a missing component, is passed on unchanged.
        rc = f();
    } catch (const SPException& e) {
        trace(n, NODECMD_TL_ERROR, 0x4000008C, n, e.getErrCode());
        rc = -4;
    } catch (...) {
        trace(n, NODECMD_TL_ERROR, 0x4000008C, n);
        rc = -6;
    }
    // The end record is written after failures too: builder 0x77 ends with 0xFF000077.
    trace(n, NODECMD_TL_INFO, 0xFF000000u + id, n, nodecmd::threadId());
    return rc;
}

// Copies characters up to a space, a NUL or `max` characters.
void copyWord(unsigned char* to, const void* from, size_t max)
{
    const auto* p = static_cast<const unsigned char*>(from);
    for (size_t i = 0; i < max && p[i] != ' ' && p[i] != '\0'; ++i)
        to[i] = p[i];
}

// The FRU record of node n's CMU; null when it cannot be read.
std::unique_ptr<fru_cmu_info_t> readCmuFru(unsigned n)
{
    Component* cmu = Component::getRoot()->getComponent(COMPO_CMU, static_cast<int>(n / 2));
    auto fru = std::make_unique<fru_cmu_info_t>();
    if (!cmu || !nodecmd::readProperty(cmu, PROP_FRU_INFO, fru.get(), sizeof *fru, n))
        return nullptr;
    return fru;
}

// The CMU board's manufacturer, product name, serial and part number from
// its FRU record into the node descriptor (0x20, 0x30, 0x40, 0x50). A
// field is copied when its type/length byte is neither 0x00, 0xFF nor 0xC1,
// (type/length & 0x3F) bytes of it, but never more than its slot: a longer
// length would spill into the next slots. A record that cannot be read
// leaves the slots zero.
void copyBoardStrings(unsigned char* d, unsigned n)
{
    const auto fru = readCmuFru(n);
    if (!fru)
        return;
    const auto* record = reinterpret_cast<const unsigned char*>(fru.get());
    constexpr size_t board = offsetof(fru_cmu_info_t, boardArea);
    // `type` and `field` are offsets within the board area, `at` and `slot` the position and size
    // in the node descriptor. The last slot, 0x50 plus 48, ends at 0x80 where the series name
    // begins.
    static const struct {
        size_t type, field, at, slot;
    } fields[] = {
        {offsetof(board_area_t, manufacturerType), offsetof(board_area_t, manufacturer), 0x20, 16},
        {offsetof(board_area_t, productNameType), offsetof(board_area_t, productName), 0x30, 16},
        {offsetof(board_area_t, serialNumberType), offsetof(board_area_t, serialNumber), 0x40, 16},
        {offsetof(board_area_t, partNumberType), offsetof(board_area_t, partNumber), 0x50, 48},
    };
    for (const auto& f : fields) {
        const uint8_t type = record[board + f.type];
        // 0xC1 is the end-of-fields mark of the IPMI FRU format; its low six bits would otherwise
        // pass as a length of 1.
        if (type == 0x00 || type == 0xFF || type == 0xC1)
            continue;
        // A type/length of 0xD4 means 20 bytes, which is cut to 16 for the product name.
        const size_t length = std::min<size_t>(type & 0x3Fu, f.slot);
        memcpy(d + f.at, record + board + f.field, length);
    }
}

// The CMU record's LSI area holds each CPU's HBM repair records as the
// CPU's HAP data does.
static_assert(sizeof(fru_lsi_info_area_t) == sp::platinit::FRU_CMU_LSI_CPU_SIZE, "one CPU's LSI records");
// These checks tie the record's structures to the offsets copyOsPages calculates with; a layout
// change on one side stops the build instead of shifting the copied bytes.
static_assert(sizeof(lsi_area_org_cpu_hbm_t) == sp::platinit::FRU_LSI_STACK_SIZE, "one stack's LSI records");
static_assert(offsetof(lsi_area_org_cpu_hbm_t, OsPage) == sp::platinit::FRU_LSI_STACK_OS_PAGE, "page records");

// The page records of CPU c's four HBM stacks (eight 4-byte records each)
// from the CMU's FRU record into the memory descriptor (0x60 + 0x20 * i);
// a record that cannot be read leaves them zero.
void copyOsPages(unsigned char* d, unsigned n)
{
    const auto fru = readCmuFru(n);
    if (!fru)
        return;
    // The node's parity picks the CPU on the shared CMU: node 5 takes the second CPU's records of
    // CMU 2.
    const size_t cpu = sp::platinit::FRU_CMU_LSI_CPU_SIZE * (n % 2);
    // The four copies fill 0x60 to 0xDF of the memory descriptor and so end before the job memory
    // word at 0xF0.
    for (size_t i = 0; i < 4; ++i)
        memcpy(d + 0x60 + 0x20 * i,
               fru->lsiArea + cpu + sp::platinit::FRU_LSI_STACK_SIZE * i + sp::platinit::FRU_LSI_STACK_OS_PAGE, 0x20);
}

} // namespace

namespace nodecmd {

// Takes the first two numbers of a three- or four-part version: "FW_VERSION=2.13.0" gives 2 and
// 13. On a false return major and minor keep their former values.
bool parseFwVersion(const char* line, int& major, int& minor)
{
    int dots = 0;
    // Dots are counted over the whole line, and exactly three select the four-part form.
    for (const char* p = line; *p; ++p)
        dots += *p == '.';
    int a = 0, b = 0, c = 0, d = 0;
    const int got = dots == 3 ? sscanf(line, "FW_VERSION=%d.%d.%d.%d", &a, &b, &c, &d)
                              : sscanf(line, "FW_VERSION=%d.%d.%d", &a, &b, &c);
    if (got < 2)
        return false;
    major = a;
    minor = b;
    return true;
}

} // namespace nodecmd

// Merges a new state into the stored one. 0x81 and 0x82 replace what is there; 1 replaces neither
// 4 nor 0x81 but does replace 0x82; other values are ignored. So a part stored as 0x81 stays 0x81
// when this boot finds 1, while 0 or 0x82 becomes 1.
void HWDData::set_status(unsigned char* status, unsigned char value)
{
    if (value == 0x81 || value == 0x82)
        *status = value;
    else if (value == 1)
        *status = (*status == 4 || *status == 0x81) ? *status : 1;
}

// Overwrites the whole of block_ with the node's present SBC RAM content, so it has to run before
// the builders. The access code is returned as it is, 0 for success.
int HWDData::readHWD()
{
    CMDRegAccess access(static_cast<unsigned char>(node_));
    return access.accessSBCRAM(node_, "READ", nodecmd::kHwdAddress, static_cast<unsigned>(block_.size()),
                               reinterpret_cast<unsigned int*>(block_.data()));
}

// Returns 0 even when a builder failed: the results are not passed on, and an area that could not
// be completed stays as far as it got.
int HWDData::makeData()
{
    const unsigned n = static_cast<unsigned>(node_);
    trace(n, NODECMD_TL_INFO, 0x75, n, nodecmd::threadId());
    if (releaseKind_ == 2) {
        // After a node reset the previous boot's statuses are merged.
        const int rc = readHWD();
        // A failed read may have filled part of the block, so it is cleared and the merge starts
        // from zero states.
        if (rc != 0) {
            trace(n, NODECMD_TL_ERROR, 0x10000080, n, static_cast<uint32_t>(rc));
            block_.fill(0);
        }
    }
    makeDescriptorHeader();
    makeNodeDescriptor();
    makePEDescriptor();
    makeMemoryDescriptor();
    makeGICDescriptor();
    makeSMMUDescriptor();
    makeSouthBridgeDescriptor();
    makePCIDescriptor();
    makeRiloDescriptor();
    trace(n, NODECMD_TL_INFO, 0xFF000075, n, nodecmd::threadId());
    return 0;
}

int HWDData::makeDescriptorHeader()
{
    return build(node_, 0x77, [this] {
        // Offsets and lengths must fit together: the node area at 0x80 with 0x100 bytes ends at
        // 0x180, where the PE area starts. The memory and south bridge areas are followed by gaps;
        // the last area ends at 0x2580.
        static const uint32_t desc[8][2] = {{kNodeDesc, 0x100},  {kPeDesc, 0x1000},  {kMemDesc, 0x1000},
                                            {kGicDesc, 0x40},    {kSmmuDesc, 0x40},  {kSbDesc, 0x40},
                                            {kPciDesc, 0x80},    {kRiloDesc, 0x80}};
        put16(0, 2);
        put16(2, 0);
        // Clears header bytes 4 to 15, which may hold values from the block read back.
        memset(block_.data() + 4, 0, 12);
        // Entries are pairs of 32-bit words from 0x10 on: the memory area, t = 2, has its offset
        // 0x1180 at 0x20 and its length 0x1000 at 0x24. The last pair ends at 0x50, clear of the
        // node area.
        for (int t = 0; t < 8; ++t) {
            put32(0x10 + 8 * t, desc[t][0]);
            put32(0x14 + 8 * t, desc[t][1]);
        }
        return 0;
    });
}

int HWDData::makeNodeDescriptor()
{
    return build(node_, 0x78, [this] {
        const unsigned n = static_cast<unsigned>(node_);
        unsigned char* d = block_.data() + kNodeDesc;
        Component* root = Component::getRoot();
        setup_system_id_info_t id;
        current_node_info_t info;
        // Both records are read before the first write, so a failure here leaves the node
        // descriptor untouched.
        Component* node = nodecmd::nodeComponent(n);
        if (!node || !nodecmd::readProperty(root, PROP_SETUP_ID_INFO, &id, sizeof id, n) ||
            !nodecmd::readProperty(node, PROP_CURRENT_INFO, &info, sizeof info, n))
            return -4;
        // Reduces the reset factor to two values: 0x40000000 is kept, anything else is written as
        // 0x80000000.
        put32(kNodeDesc, info.resetFactor == 0x40000000u ? 0x40000000u : 0x80000000u);
        d[0x08] = static_cast<uint8_t>(n);
        // Node types 16, 32 and 64 are encoded as 1, 2 and 3; another type gives 0.
        d[0x09] = info.type == 16 ? 1 : info.type == 32 ? 2 : info.type == 64 ? 3 : 0;
        put64(kNodeDesc + 0x10, static_cast<uint64_t>(time(nullptr)));
        copyBoardStrings(d, n);
        // The length is bounded by the source field, so a name that fills it without a terminator
        // is not read past its end.
        memcpy(d + 0x80, id.seriesName, strnlen(id.seriesName, sizeof id.seriesName));
        current_system_info_t sys;
        // From here on a failure leaves the fields above in place and just the brand and firmware
        // version missing.
        if (!nodecmd::readProperty(root, PROP_CURRENT_INFO, &sys, sizeof sys, n))
            return -4;
        put16(kNodeDesc + 0xC0, sys.brand_data);
        memcpy(d + 0xC2, sys.acpi_name, 6);
        // At most 16 characters, ending right before the version bytes at 0xF0.
        memcpy(d + 0xE0, sys.brand_name, strnlen(sys.brand_name, 16));

        FILE* f = fopen(sp::platform::rootPath(kFwInfo).c_str(), "re");
        if (!f) {
            trace(n, NODECMD_TL_ERROR, 0xF000008C, n, static_cast<uint32_t>(errno));
            return -4;
        }
        char line[96] = {};
        const bool got = fgets(line, 93, f) != nullptr; // the first line, at most 92 characters
        fclose(f);
        int major = 0, minor = 0;
        // An empty or unparsable line is not an error: the two version bytes stay as they were and
        // the builder still returns 0.
        if (got && nodecmd::parseFwVersion(line, major, minor)) {
            d[0xF0] = static_cast<uint8_t>(major);
            d[0xF1] = static_cast<uint8_t>(minor);
        }
        return 0;
    });
}

int HWDData::makePEDescriptor()
{
    return build(node_, 0x79, [this] {
        const unsigned n = static_cast<unsigned>(node_);
        unsigned char* d = block_.data() + kPeDesc;
        Component* node = nodecmd::nodeComponent(n);
        Component* cpu = node ? node->getComponent(COMPO_CPU, 0) : nullptr;
        if (!cpu)
            return -4;
        std::vector<Component*> cores;
        cpu->getComponent(COMPO_CORE, cores);
        for (Component* core : cores) {
            // The core number is the index of its state byte. Only 0x40 such bytes fit before the
            // CPU serial number at 0x40, so numbers outside that range are skipped; cores missing
            // from the tree leave their byte untouched.
            const int k = core->getNo();
            if (k < 0 || k >= 0x40)
                continue;
            current_common_info_t common;
            if (!nodecmd::readProperty(core, PROP_CURRENT_COMMON_INFO, &common, sizeof common, n))
                return -4;
            // Usable means bit 31 set and bit 0 clear: 0x80000000 gives 1, while 0x80000001 and 0
            // give 0x82.
            const bool ok = (common.status & 0x80000000u) && !(common.status & 1u);
            set_status(d + k, ok ? 1 : 0x82);
        }
        auto hard = std::make_unique<current_cpu_hard_info_t>();
        if (!nodecmd::readProperty(cpu, PROP_CURRENT_HARD_INFO, hard.get(), sizeof *hard, n))
            return -4;
        copyWord(d + 0x40, hard->fru_intnl_use_area.cpuSerialNo, 9);
        put16(kPeDesc + 0x50, hard->fru_intnl_use_area.BaseFrequency);
        put16(kPeDesc + 0x52, hard->fru_intnl_use_area.BoostFrequency);
        // Any nonzero setting is written as 1.
        d[0x80] = hard->opsr_c5_variant_enable != 0 ? 1 : 0;
        return 0;
    });
}

int HWDData::makeMemoryDescriptor()
{
    return build(node_, 0x7A, [this] {
        const unsigned n = static_cast<unsigned>(node_);
        unsigned char* d = block_.data() + kMemDesc;
        // Finds the node's CPU through its CMU: node 5 is CPU 1 of CMU 2.
        Component* cmu = Component::getRoot()->getComponent(COMPO_CMU, static_cast<int>(n / 2));
        Component* cpu = cmu ? cmu->getComponent(COMPO_CPU, static_cast<int>(n % 2)) : nullptr;
        if (!cpu)
            return -4;
        auto hard = std::make_unique<current_cpu_hard_info_t>();
        if (!nodecmd::readProperty(cpu, PROP_CURRENT_HARD_INFO, hard.get(), sizeof *hard, n))
            return -4;
        const intnl_use_area_cpu_t& fru = hard->fru_intnl_use_area;
        // The top bit stands for entry 0: 0xE0 marks the first three as 1 and the fourth as 0x82.
        for (int i = 0; i < 4; ++i)
            set_status(d + i, (fru.cpuAvailableMAC & (0x80u >> i)) ? 1 : 0x82);
        for (int i = 0; i < 4; ++i) {
            const intnl_use_area_cpumem_t& m = fru.mem[i];
            set_status(d + 0x20 + i, m.cpuHBMUnmount == 0x80 ? 0x82 : 1);
            d[0x24 + i] = m.cpuHBMVendor;
            d[0x28 + i] = m.cpuHBMPart;
            // Four slots of 8 bytes from 0x30 to 0x4F. A serial number filling its slot has no
            // terminator and touches the next one.
            copyWord(d + 0x30 + 8 * i, &m.cpuHBMSerial, 8);
            d[0x50 + 2 * i] = static_cast<uint8_t>(i);
            d[0x51 + 2 * i] = static_cast<uint8_t>(i);
        }
        // An unreadable FRU record does not fail this builder; the steps below still run.
        copyOsPages(d, n);
        setup_system_info_t setup;
        if (!nodecmd::readProperty(Component::getRoot(), PROP_SETUP_INFO, &setup, sizeof setup, n))
            return -4;
        // The setup table is read for node numbers below 16; beyond that the word is 0.
        put32(kMemDesc + 0xF0, n < 16 ? setup.Job_Memory_Use[n] : 0);
        put32(kMemDesc + 0xF4, 0);
        // Three parameter rows exist: a type beyond them leaves the area
        // zero rather than reading past the table.
        const uint8_t tmrs = fru.mem[0].cpuHBMTrmsType;
        // Vendor and type of stack 0 alone choose the row for the whole descriptor. Its 256 words
        // take 0x400 bytes, from 0x800 to 0xBFF of the area.
        if (fru.mem[0].cpuHBMVendor == 1 && tmrs < 3) {
            const uint32_t* row = hard->gendata.hbm_tmrs_parameter[tmrs];
            for (int w = 0; w < 256; ++w)
                put32(kMemDesc + 0x800 + 4 * static_cast<size_t>(w), row[w]);
        }
        return 0;
    });
}

int HWDData::makeGICDescriptor()
{
    return build(node_, 0x7B, [this] {
        // Written out because the block may have been loaded with the previous boot's content; the
        // zeros replace it.
        memset(block_.data() + kGicDesc, 0, 0x40);
        return 0;
    });
}

int HWDData::makeSMMUDescriptor()
{
    return build(node_, 0x7C, [this] {
        memset(block_.data() + kSmmuDesc, 0, 0x40);
        return 0;
    });
}

int HWDData::makeSouthBridgeDescriptor()
{
    return build(node_, 0x7D, [this] {
        const unsigned n = static_cast<unsigned>(node_);
        const uint16_t s = nodecmd::sensorState(0x0E, node_ + 1, 0, n);
        // 0xBE covers bits 1 to 5 and 7; bits 0 and 6 alone do not count. A state of 0x41 gives
        // 0x81, a state of 0x02 gives 1. A 0x81 merged from the previous boot is kept by
        // set_status even if the sensor now gives 1.
        set_status(block_.data() + kSbDesc, (s & 0xBE) == 0 ? 0x81 : 1);
        return 0;
    });
}

int HWDData::makePCIDescriptor()
{
    return build(node_, 0x7E, [this] {
        const unsigned n = static_cast<unsigned>(node_);
        unsigned char* d = block_.data() + kPciDesc;
        current_node_info_t info;
        nodecmd::readNodeInfo(n, info);
        const int inst = node_ + 1;
        const uint16_t s0E = nodecmd::sensorState(0x0E, inst, 0x7F, n);
        const uint16_t s41 = nodecmd::sensorState(0x41, inst, 0x7F, n);
        const uint16_t s92 = nodecmd::sensorState(0x92, inst, 0x7F, n);
        const uint16_t s94 = nodecmd::sensorState(0x94, inst, 0, n);
        const uint16_t s42 = nodecmd::sensorState(0x42, inst, 0x7F, n);
        // Rule A ignores bit 0 when no 0xBE bit is set; rule B uses it to tell 0x82 from 0x81. A
        // state of 0x01 is 0x81 under A and 0x82 under B; 0x20 is 1 under both.
        auto ruleA = [](uint16_t s) -> uint8_t { return (s & 0xBE) == 0 ? 0x81 : 1; };
        auto ruleB = [](uint16_t s) -> uint8_t { return (s & 0xBE) == 0 ? ((s & 1) ? 0x82 : 0x81) : 1; };
        uint8_t v[5];
        if (info.type == 16) {
            const uint8_t t[5] = {ruleA(s0E), ruleA(s41), ruleB(s92), ruleA(s94), ruleB(s42)};
            memcpy(v, t, 5);
        } else if (info.type == 32) {
            // For this node type the third and fourth entries are fixed at 0x82 whatever their
            // sensors say; types other than 16 and 32 get 0x82 in all five.
            const uint8_t t[5] = {ruleA(s0E), ruleA(s41), 0x82, 0x82, ruleB(s42)};
            memcpy(v, t, 5);
        } else {
            memset(v, 0x82, 5);
        }
        // Offsets in the order of v, not evenly spaced; the two arrays have to change together.
        static const size_t at[5] = {0x00, 0x08, 0x0C, 0x10, 0x14};
        for (int i = 0; i < 5; ++i)
            set_status(d + at[i], v[i]);
        return 0;
    });
}

int HWDData::makeRiloDescriptor()
{
    return build(node_, 0x7F, [this] {
        const unsigned n = static_cast<unsigned>(node_);
        unsigned char* d = block_.data() + kRiloDesc;
        const uint16_t s = nodecmd::sensorState(2, node_ + 1, 0, n);
        // Set from sensor bit 1 before the router is looked up, so the state is in the block even
        // when the coordinates cannot be read and -4 is returned.
        set_status(d, (s & 2) ? 1 : 0x82);
        Component* router = Component::getRoot()->getComponent(COMPO_ROUTER, node_);
        current_router_hard_info_t hard;
        if (!router || !nodecmd::readProperty(router, PROP_CURRENT_HARD_INFO, &hard, sizeof hard, n))
            return -4;
        const rilo_port_info_t& b = hard.rilodata.bootId[0];
        // Six signed coordinates of the first boot entry, copied as single bytes to 0x20 through
        // 0x25; a negative value keeps its two's complement form.
        const int8_t xyz[6] = {b.X, b.Y, b.Z, b.A, b.B, b.C};
        memcpy(d + 0x20, xyz, 6);
        return 0;
    });
}
