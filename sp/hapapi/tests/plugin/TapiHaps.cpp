// Test plug-in of the hardware access API: HAPs that drive the API the way
// the system's plug-ins do (through the execution context), with their
// arguments in the input words and their results in the data words.

#include "hapapi/HAPAPIImpl.h"
#include "hce/HCEInfo.h"
#include "modelsysobj/ModelTypes.h"
#include "objtree/Component.h"
#include "objtree/NameResolver.h"
#include "platform/Clock.h"
#include "platform/RootPath.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

using sp::hce::hapapi::HAPAPIImpl;
using sp::hce::hce::HCEInfo;
using sp::sysobj::Component;

namespace {

HAPAPIImpl* api(HCEInfo* info) { return static_cast<HAPAPIImpl*>(info->getAPI()); }

// The board controller unit of the HAP's first unit.
Component* sbcOf(HCEInfo* info)
{
    std::vector<Component*> units, out;
    info->getHAPUnitList(units);
    if (units.empty())
        return nullptr;
    const char* kind = "SBC_N";
    int t = units[0]->getType();
    if (t == COMPO_CMUC)
        kind = "SBC_C";
    else if (t == COMPO_BOBC)
        kind = "SBC_B";
    api(info)->hapi_get_target(info, __FILE__, __LINE__, kind, out, 0, 0);
    if (!out.empty())
        return out[0];
    // A tree whose shared units are not wired yet: the controller unit of the
    // same number.
    std::vector<Component*> all;
    Component* root = Component::getRoot();
    root->findComponent(Component::getNameResolver()->getComponentType(kind), all, false);
    for (Component* c : all) {
        if (c->getNo() == (t == COMPO_BOBC ? 0 : units[0]->getNo()))
            return c;
    }
    return nullptr;
}

Component* firstOf(HCEInfo* info, const char* kind)
{
    std::vector<Component*> out;
    api(info)->hapi_get_target_rcsv(info, __FILE__, __LINE__, kind, out, 0, 0);
    if (!out.empty())
        return out[0];
    // Not wired yet: node n's CPU is CPU (n % 2) of CMU (n / 2).
    std::vector<Component*> units;
    info->getHAPUnitList(units);
    if (units.empty() || units[0]->getType() != COMPO_NODE)
        return nullptr;
    int n = units[0]->getNo();
    Component* cmu = Component::getRoot()->getComponent(COMPO_CMU, n / 2);
    return cmu ? cmu->getComponent(COMPO_CPU, n % 2) : nullptr;
}

#define CHECK(call)                                                                                           \
    do {                                                                                                      \
        if ((call) < 0 && info->getAPIAutoRtn())                                                              \
            return -1;                                                                                        \
    } while (0)

} // namespace

extern "C" {

// para: op (0 read, 1 write, 2 OR, 3 AND), offset; data[0]: value in/out.
int TAPI_REG(HCEInfo* info, const char*, const unsigned int* para, unsigned int* data)
{
    Component* sbc = sbcOf(info);
    HAPAPIImpl* a = api(info);
    switch (para[0]) {
    case 0:
        CHECK(a->hapi_sbc_intnl_read32(info, __FILE__, __LINE__, sbc, para[1], &data[0], 4));
        break;
    case 1:
        CHECK(a->hapi_sbc_intnl_write32(info, __FILE__, __LINE__, sbc, para[1], &data[0], 4));
        break;
    case 2:
        CHECK(a->hapi_sbc_intnl_orwrite32(info, __FILE__, __LINE__, sbc, para[1], &data[0], 4));
        break;
    default:
        CHECK(a->hapi_sbc_intnl_andwrite32(info, __FILE__, __LINE__, sbc, para[1], &data[0], 4));
        break;
    }
    return 0;
}

// para: SBC RAM address, length (<= 64); data[0..15]: bytes written;
// data[16..31]: read back; data[32]: the two bytes after a 6-byte read.
int TAPI_RAM(HCEInfo* info, const char*, const unsigned int* para, unsigned int* data)
{
    std::vector<Component*> ram;
    std::vector<Component*> units;
    info->getHAPUnitList(units);
    api(info)->hapi_get_target(info, __FILE__, __LINE__,
                               units[0]->getType() == COMPO_BOBC ? "SBCRAM_B" : "SBCRAM_N", ram, 0, 0);
    if (ram.empty())
        return -1;
    HAPAPIImpl* a = api(info);
    CHECK(a->hapi_sbcram_write(info, __FILE__, __LINE__, ram[0], para[0], reinterpret_cast<unsigned char*>(data),
                               para[1]));
    CHECK(a->hapi_sbcram_read(info, __FILE__, __LINE__, ram, para[0], reinterpret_cast<unsigned char*>(data + 16),
                              para[1]));
    unsigned char six[8];
    memset(six, 0xEE, sizeof six);
    CHECK(a->hapi_sbcram_read(info, __FILE__, __LINE__, ram[0], para[0], six, 6));
    data[32] = static_cast<unsigned int>(six[6] | (six[7] << 8));
    return 0;
}

// para: device index, register, length, flags (1: in a block). data bytes:
// the read; data[8]: 1 when the buffer was still untouched before the block
// ended.
int TAPI_I2C(HCEInfo* info, const char*, const unsigned int* para, unsigned int* data)
{
    Component* cpu = firstOf(info, "CPU");
    HAPAPIImpl* a = api(info);
    unsigned char* buf = reinterpret_cast<unsigned char*>(data);
    memset(buf, 0xCC, 16);
    if (para[3] & 1) {
        CHECK(a->hapi_i2c_block_start(info, __FILE__, __LINE__));
        CHECK(a->hapi_i2c_read(info, __FILE__, __LINE__, cpu, static_cast<unsigned char>(para[0]), para[1] << 24, 1,
                               buf, static_cast<unsigned char>(para[2]), 0));
        bool untouched = true;
        for (unsigned i = 0; i < para[2]; ++i)
            untouched = untouched && buf[i] == 0xCC;
        data[8] = untouched ? 1 : 0;
        CHECK(a->hapi_i2c_block_end(info, __FILE__, __LINE__));
        return 0;
    }
    CHECK(a->hapi_i2c_read(info, __FILE__, __LINE__, cpu, static_cast<unsigned char>(para[0]), para[1] << 24, 1, buf,
                           static_cast<unsigned char>(para[2]), 0));
    return 0;
}

// para: count, block (0/1): count one-byte reads of the CPU's register 0.
int TAPI_I2CN(HCEInfo* info, const char*, const unsigned int* para, unsigned int*)
{
    Component* cpu = firstOf(info, "CPU");
    HAPAPIImpl* a = api(info);
    static unsigned char buf[8192];
    if (para[1])
        CHECK(a->hapi_i2c_block_start(info, __FILE__, __LINE__));
    for (unsigned i = 0; i < para[0]; ++i)
        CHECK(a->hapi_i2c_read(info, __FILE__, __LINE__, cpu, 0, 0, 1, buf + (i % 8192), 1, 0));
    if (para[1])
        CHECK(a->hapi_i2c_block_end(info, __FILE__, __LINE__));
    return 0;
}

// para: count, record (0: optical module 0 of CMU 0, its 64 bytes; 1: the
// HAP's CPU, its whole 28928-byte record), patch (0/1): count reads of the
// unit's current HAP data, each followed, when patching, by a one-byte
// patch of the optical module's record (byte 4). data[0]: the first byte
// of the last record read.
int TAPI_HAPDATA(HCEInfo* info, const char*, const unsigned int* para, unsigned int* data)
{
    Component* unit = nullptr;
    unsigned int size = 64;
    if (para[1]) {
        unit = firstOf(info, "CPU");
        size = 0x7100;
    } else if (Component* cmu = Component::getRoot()->getComponent(COMPO_CMU, 0)) {
        unit = cmu->getComponent(COMPO_AOC, 0);
    }
    if (!unit)
        return -1;
    HAPAPIImpl* a = api(info);
    std::vector<unsigned char> rec(size);
    for (unsigned i = 0; i < para[0]; ++i) {
        CHECK(a->hapi_get_currenthap_data(info, __FILE__, __LINE__, unit, rec.data(), size));
        if (para[2] && !para[1]) {
            rec[4] = static_cast<unsigned char>(i);
            CHECK(a->hapi_set_hap_data(info, __FILE__, __LINE__, unit, rec.data() + 4, 1, 1, rec.data(), size));
        }
    }
    data[0] = rec[0];
    return 0;
}

// para: PSU number, mode (5 PMBus, 1 read with PEC), command; data[0]: the
// two bytes read (little-endian as PMBus sends them).
int TAPI_PMBUS(HCEInfo* info, const char*, const unsigned int* para, unsigned int* data)
{
    Component* psu = Component::getRoot()->getComponent(COMPO_PSU, static_cast<int>(para[0]));
    unsigned char b[4] = {};
    CHECK(api(info)->hapi_i2c_read(info, __FILE__, __LINE__, psu, 0, para[2] << 24, 1, b, 2,
                                   static_cast<unsigned char>(para[1])));
    data[0] = static_cast<unsigned int>(b[0] | (b[1] << 8));
    return 0;
}

// para: port, bit, state byte; data[0]: output state read back.
int TAPI_GPIO(HCEInfo* info, const char*, const unsigned int* para, unsigned int* data)
{
    std::vector<Component*> bmc;
    api(info)->hapi_get_units_rcsv(info, __FILE__, __LINE__, "BMC", Component::getRoot(), bmc);
    if (bmc.empty())
        return -1;
    unsigned char v = static_cast<unsigned char>(para[2]);
    HAPAPIImpl* a = api(info);
    CHECK(a->hapi_gpio_data_out_write(info, __FILE__, __LINE__, bmc[0], static_cast<unsigned char>(para[0]),
                                      static_cast<unsigned char>(para[1]), &v));
    unsigned char r = 0;
    CHECK(a->hapi_gpio_data_out_read(info, __FILE__, __LINE__, bmc[0], static_cast<unsigned char>(para[0]),
                                     static_cast<unsigned char>(para[1]), &r));
    data[0] = r;
    return 0;
}

int TAPI_WAIT(HCEInfo* info, const char*, const unsigned int* para, unsigned int*)
{
    CHECK(api(info)->hapi_wait(info, __FILE__, __LINE__, static_cast<unsigned short>(para[0])));
    return 0;
}

// A read-modify-write of a counter file with a pause inside: two HAPs that
// run it at once on one channel lose an increment.
int TAPI_RMW(HCEInfo*, const char*, const unsigned int* para, unsigned int*)
{
    std::string path = sp::platform::rootPath("/tmp/rmw_counter");
    unsigned long v = 0;
    if (FILE* f = fopen(path.c_str(), "r")) {
        if (fscanf(f, "%lu", &v) != 1)
            v = 0;
        fclose(f);
    }
    sp::platform::clock::sleepMs(para[0]);
    if (FILE* f = fopen(path.c_str(), "w")) {
        fprintf(f, "%lu\n", v + 1);
        fclose(f);
    }
    return 0;
}

// Does nothing: the cost of the engine and the API around a HAP.
int TAPI_NOOP(HCEInfo*, const char*, const unsigned int*, unsigned int*)
{
    return 0;
}

// Tells the test it is inside (a byte on descriptor para[0]) and stays.
int TAPI_HOLD(HCEInfo*, const char*, const unsigned int* para, unsigned int*)
{
    char c = 'H';
    if (write(static_cast<int>(para[0]), &c, 1) != 1)
        return -1;
    for (;;)
        pause();
}

}
