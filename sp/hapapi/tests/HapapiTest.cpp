// The hardware access API on the default chassis tree and the simulated
// chassis: board-controller registers, SBC RAM, I2C singly and in blocks,
// PMBus with PEC, GPIO, waits, error records with the blamed unit and the
// I2C history, and the refusals of bad arguments.

#include "HapapiTestSupport.h"

#include "VChassis.h"
#include "hapapi/Internal.h"
#include "kernel/SimKernel.h"
#include "model/Chassis.h"
#include "model/devices/Devices.h"
#include "modelsysobj/ModelTypes.h"
#include "objtree/TreePath.h"
#include "platform/Clock.h"
#include "hapinfo/HapInfoStore.h"
#include "gpio/Gpio.h"
#include "i2c/I2c.h"
#include "mmap/Mmap.h"
#include "pmbus/Pmbus.h"

#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>

#include <algorithm>
#include <cstring>
#include <functional>

namespace hapitest {
namespace {

using namespace sp::sim::devices;

constexpr uint32_t kScratch = 0x1000;   // a plain register of every controller slice

// Each unit type has its own address window in the model. Nodes are spaced 2 MiB apart from 0, so
// NODE#3 starts at 3 << 21 = 0x600000. CMUCs use the same spacing from 0x2000000, so CMUC#2 starts
// at 0x2400000. BOBC#0 starts at 0x3000000. The window offset is how the test finds the register
// that the HAP was meant to reach.
TEST_F(HapapiTest, RegistersReadWriteOrAndOnNodeCmuAndBobControllers)
{
    struct Case {
        const char* unit;
        uint32_t window;
    };
    for (const Case& c : {Case{"/SYSTEM#0/NODE#3", 3u << 21}, Case{"/SYSTEM#0/CMUC#2", 0x2000000u + (2u << 21)},
                          Case{"/SYSTEM#0/BOBC#0", 0x3000000u}}) {
        SCOPED_TRACE(c.unit);
        // The first word carries the operand into the HAP and brings the result back.
        unsigned int d[64] = {0x12345678};
        ASSERT_EQ(run({c.unit}, "TAPI_REG", {1, kScratch}, d), 0u);
        // The write is checked in the model and not through the API, so a wrong window shows even
        // if a read would go wrong in the same way.
        EXPECT_EQ(vc->model().readReg(c.window + kScratch, 4), 0x12345678u);
        d[0] = 0x00000F00;
        ASSERT_EQ(run({c.unit}, "TAPI_REG", {2, kScratch}, d), 0u);
        d[0] = 0xFF00FF00;
        ASSERT_EQ(run({c.unit}, "TAPI_REG", {3, kScratch}, d), 0u);
        // Clears the AND mask, so a read that returns nothing cannot pass with a leftover operand.
        d[0] = 0;
        ASSERT_EQ(run({c.unit}, "TAPI_REG", {0, kScratch}, d), 0u);
        // Traced: 0x12345678 | 0xF00 = 0x12345F78, and the mask 0xFF00FF00 leaves 0x12005F00. The
        // result differs from the first value and from both operands, so a skipped or repeated
        // step shows.
        EXPECT_EQ(d[0], (0x12345678u | 0x0F00u) & 0xFF00FF00u);
    }
    // A lower bound, because the loop covers three units and the counter may also hold counts from
    // other accesses.
    EXPECT_GE(HAPAPIImpl::apiCounter(HAPAPIImpl::SBC_INTNL_ORWR), 3u);
}

// One execution context used for HAPs on one unit after another: each
// HAP's accesses go to its own unit's controller, and an I2C access to the
// device of its own node, never to the previous HAP's.
TEST_F(HapapiTest, ContextReusedForAnotherUnitReachesThatUnitsController)
{
    // This one context is passed to each run below. Anything it remembers about a unit, such as
    // its channel, has to be worked out again when the unit changes.
    HCEInfo info;
    const struct {
        const char* unit;
        uint32_t window;
        unsigned int value;
    } steps[] = {{"/SYSTEM#0/NODE#3", 3u << 21, 0x33333333u},
                 {"/SYSTEM#0/NODE#5", 5u << 21, 0x55555555u},
                 {"/SYSTEM#0/CMUC#2", 0x2000000u + (2u << 21), 0x22222222u},
                 {"/SYSTEM#0/NODE#3", 3u << 21, 0x3333AAAAu}};
    // NODE#3 comes both first and last, so the context also has to find its way back to a unit it
    // has already served.
    for (const auto& s : steps) {
        SCOPED_TRACE(s.unit);
        unsigned int d[64] = {s.value};
        ASSERT_EQ(run({s.unit}, "TAPI_REG", {1, kScratch}, d, &info), 0u);
        EXPECT_EQ(vc->model().readReg(s.window + kScratch, 4), s.value);
    }
    // NODE#5 must still hold its own value after the two later writes, which shows that neither of
    // them landed in its window.
    EXPECT_EQ(vc->model().readReg((5u << 21) + kScratch, 4), 0x55555555u);
    for (int node : {3, 5}) {
        // 0x2C is the address with the read/write bit included. The device model is looked up by
        // the 7-bit form, 0x2C >> 1 = 0x16, on bus 0 of the given channel.
        auto cpu = devicesOf(*vc).at<RegFileDevice>(node, 0, 0x2C >> 1);
        ASSERT_TRUE(cpu);
        // The value names the node: 0xA3 for NODE#3 and 0xA5 for NODE#5. A read that reaches the
        // other node's device therefore gives a wrong byte and not a plausible one.
        cpu->pokeBytes(0x10, {static_cast<unsigned char>(0xA0 + node)});
    }
    for (int node : {3, 5, 3}) {
        unsigned int d[64] = {};
        const std::string unit = "/SYSTEM#0/NODE#" + std::to_string(node);
        // The parameters after the first are the register, the byte count and a flag that is 1
        // when the read goes through a block.
        ASSERT_EQ(run({unit}, "TAPI_I2C", {0, 0x10, 1, 0}, d, &info), 0u);
        EXPECT_EQ(reinterpret_cast<const unsigned char*>(d)[0], 0xA0 + node) << unit;
    }
}

TEST_F(HapapiTest, SbcRamWriteReadBackAndExactLength)
{
    unsigned int d[64] = {};
    // Every word gets a different value, from 0x01020304 up to 0x10203040, so words that are
    // swapped or repeated do not compare equal.
    for (int i = 0; i < 16; ++i)
        d[i] = 0x01020304u * static_cast<unsigned>(i + 1);
    ASSERT_EQ(run({"/SYSTEM#0/NODE#4"}, "TAPI_RAM", {0x100, 64}, d), 0u);
    // The HAP writes the 64 bytes from d and puts what it reads back 16 words further on, so both
    // halves of the round trip sit in one array.
    EXPECT_EQ(memcmp(d, d + 16, 64), 0);
    unsigned char ram[4];
    // Looks into the RAM of channel 4 directly. Without this, a write and a read that shared the
    // same wrong offset would still agree with each other.
    vc->model().controller(4).ramRead(0x100, ram, 4);
    EXPECT_EQ(memcmp(ram, d, 4), 0);
    // A 6-byte read leaves the caller's bytes after the sixth alone.
    EXPECT_EQ(d[32], 0xEEEEu);
}

TEST_F(HapapiTest, I2cSingleAndBlockReadsBehindNode3)
{
    auto cpu = devicesOf(*vc).at<RegFileDevice>(3, 0, 0x2C >> 1);
    ASSERT_TRUE(cpu);
    cpu->pokeBytes(0x10, {0xA1, 0xB2, 0xC3, 0xD4});
    unsigned int d[64] = {};
    ASSERT_EQ(run({"/SYSTEM#0/NODE#3"}, "TAPI_I2C", {0, 0x10, 4, 0}, d), 0u);
    // b is a byte view of d, so it stays valid over the memset and the second run below.
    const unsigned char* b = reinterpret_cast<const unsigned char*>(d);
    EXPECT_EQ(b[0], 0xA1);
    EXPECT_EQ(b[3], 0xD4);
    EXPECT_EQ(b[4], 0xCC);   // exactly the bytes asked for
    memset(d, 0, sizeof d);
    // The counter is compared with its earlier value because it may already have counted block
    // runs before this point. One block must add exactly one.
    uint32_t execBefore = HAPAPIImpl::accessCounter(10);
    // Starts at register 0x11, one past the first poked byte, so the three bytes expected are
    // 0xB2, 0xC3 and 0xD4.
    ASSERT_EQ(run({"/SYSTEM#0/NODE#3"}, "TAPI_I2C", {0, 0x11, 3, 1}, d), 0u);
    EXPECT_EQ(d[8], 1u) << "a queued read fills its buffer only when the block ends";
    EXPECT_EQ(b[0], 0xB2);
    EXPECT_EQ(b[2], 0xD4);
    EXPECT_EQ(HAPAPIImpl::accessCounter(10), execBefore + 1);
}

TEST_F(HapapiTest, PmbusReadWithPecAndPecErrorsDetected)
{
    // The generic PMBus device of the chassis, whatever model sits there.
    auto psu = std::make_shared<PmbusDevice>(0x3C);
    // The address has to be freed first so that the device attached next is the one that answers.
    // The test keeps its own pointer to it for setting values and injecting faults.
    vc->model().spI2cBus(2).detach(0x3C);
    vc->model().spI2cBus(2).attach(0x3C, psu);
    psu->setWord(0x8B, 0x1234);
    // Both modes return the same word when the transfer is good. They differ in the error code for
    // a bad PEC, which the second loop checks.
    for (unsigned mode : {5u, 1u}) {
        unsigned int d[64] = {};
        ASSERT_EQ(run({"/SYSTEM#0/BOBC#0"}, "TAPI_PMBUS", {0, mode, 0x8B}, d), 0u) << mode;
        EXPECT_EQ(d[0], 0x1234u) << mode;
    }
    struct Case {
        unsigned mode;
        unsigned int code;
    };
    for (const Case& c : {Case{5, HAPI_HW_ACCESS_UE}, Case{1, HAPI_HW_DIAG_UE}}) {
        // The fault lasts for one access, so it is injected again for each mode.
        psu->injectPecError(0x8B, 1);
        HCEInfo info;
        // 0x7000A is the result of a HAP whose hardware access or argument was refused; 0 is
        // success.
        EXPECT_EQ(run({"/SYSTEM#0/BOBC#0"}, "TAPI_PMBUS", {0, c.mode, 0x8B}, nullptr, &info), 0x7000au);
        const HAPI_API_ERR_T* r = recOf(info);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->code, c.code);
        EXPECT_EQ(r->kind, 4);
        // 24 is the channel of BOBC#0, the value that get_sbc_ch_value also gives for that unit.
        EXPECT_EQ(r->channel, 24);
        // The word packs the 8-bit address (0x3C << 1 = 0x78), the mode and bus 2. For mode 5 that
        // makes 0x05780201, and for mode 1 it makes 0x01780201.
        EXPECT_EQ(r->detail[0], (0x78u << 16) | (c.mode << 24) | (2u << 8) | 1u);
    }
    // A device that does not answer is an access error, not a PEC mismatch.
    psu->injectNak(0x8B, 1);
    // A new context, so the record looked at below can only come from this access.
    HCEInfo info;
    // Uses mode 1 on purpose, since that is the mode that reports a bad PEC as HAPI_HW_DIAG_UE.
    // Getting HAPI_HW_ACCESS_UE here shows that the two failures are told apart.
    EXPECT_EQ(run({"/SYSTEM#0/BOBC#0"}, "TAPI_PMBUS", {0, 1, 0x8B}, nullptr, &info), 0x7000au);
    ASSERT_NE(recOf(info), nullptr);
    EXPECT_EQ(recOf(info)->code, HAPI_HW_ACCESS_UE);
}

TEST_F(HapapiTest, GpioWriteAndReadBack)
{
    unsigned int d[64] = {};
    // The parameters are port, pin within the port, and value. Port 1 pin 3 is pin 1 * 8 + 3 = 11.
    // The value 0x21 holds debounce 2 in its high digit and level 1 in its low digit.
    ASSERT_EQ(run({"/SYSTEM#0/BOBC#0"}, "TAPI_GPIO", {1, 3, 0x21}, d), 0u);
    EXPECT_EQ(d[0], 0x21u);
    auto pin = devicesOf(*vc).gpio().pin(11);
    EXPECT_TRUE(pin.output);
    EXPECT_EQ(pin.outLevel, 1);
    EXPECT_EQ(pin.debounce, 2);
    // An input pin reads 2 with its debounce clock; a higher port takes a level only.
    ASSERT_EQ(run({"/SYSTEM#0/BOBC#0"}, "TAPI_GPIO", {0, 2, 0x12}, d), 0u);
    EXPECT_EQ(d[0], 0x12u);
    HCEInfo info;
    // Port 5 pin 0 is pin 40, which can only be driven.
    EXPECT_EQ(run({"/SYSTEM#0/BOBC#0"}, "TAPI_GPIO", {5, 0, 0x01}, d, &info), 0x7000au);
    ASSERT_NE(recOf(info), nullptr);
    EXPECT_EQ(recOf(info)->code, HAPI_ARG_PARA_CEI);   // the read-back of an output-only port
    // The HAP fails on the read-back, after the write has been done, so the new level stays on the
    // pin. A caller must not take this failure to mean that nothing changed.
    EXPECT_EQ(devicesOf(*vc).gpio().pin(40).outLevel, 1);
}

TEST_F(HapapiTest, WaitIsRecordedByTheClock)
{
    // Drops waits requested earlier, so a wait found below belongs to this test.
    sp::platform::clock::clearRequestedWaits();
    ASSERT_EQ(run({"/SYSTEM#0/NODE#1"}, "TAPI_WAIT", {1500}, nullptr), 0u);
    auto waits = sp::platform::clock::requestedWaitsUs();
    ASSERT_FALSE(waits.empty());
    // The HAP takes milliseconds and the clock records microseconds: 1500 ms becomes 1500000.
    EXPECT_EQ(waits.back(), 1500000u);
    HCEInfo info;
    // 8192 ms is the longest wait accepted, as the block test below shows, so 8193 is the first
    // value to be refused.
    EXPECT_EQ(run({"/SYSTEM#0/NODE#1"}, "TAPI_WAIT", {8193}, nullptr, &info), 0x7000au);
    EXPECT_EQ(recOf(info)->code, HAPI_ARG_PARA_CEI);
}

// A NAK means that the controller worked and the device did not, so the CPU is the single unit
// blamed. The time-out test that follows covers the opposite case.
TEST_F(HapapiTest, EioWithStatusBit15BlamesTheDeviceAndKeepsTheI2cHistory)
{
    auto cpu = devicesOf(*vc).at<RegFileDevice>(3, 0, 0x2C >> 1);
    unsigned int d[64] = {};
    ASSERT_EQ(run({"/SYSTEM#0/NODE#3"}, "TAPI_I2C", {0, 0x20, 2, 0}, d), 0u);   // one good access first
    // The NAK is tied to register 0x21, so the access to 0x20 above is not affected and the ring
    // ends up with one good and one bad entry.
    cpu->injectNak(0x21, 1);
    HCEInfo info;
    EXPECT_EQ(run({"/SYSTEM#0/NODE#3"}, "TAPI_I2C", {0, 0x21, 2, 0}, d, &info), 0x7000au);
    const HAPI_API_ERR_T* r = recOf(info);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->code, HAPI_HW_ACCESS_UE);
    EXPECT_EQ(r->kind, 1);
    EXPECT_EQ(r->channel, 3);
    EXPECT_EQ(r->status[0] & 0x8000, 0x8000);
    EXPECT_EQ(r->status1, 0);   // no time-out
    // The kind of access and the device address can both be read from this word.
    EXPECT_EQ(r->detail[0], 0x402C0001u);   // I2C read command word: mode 0, address 0x2C, bus 0, 1 command byte
    std::vector<Component*> err;
    info.error.getErrUnitList(err);
    // Exactly one unit may be blamed; adding the board controller as a second suspect would fail
    // here.
    ASSERT_EQ(err.size(), 1u);
    EXPECT_EQ(err[0]->getType(), COMPO_CPU);
    // The history ring (block offset 0x30) holds the good and the failed access.
    const unsigned char* h = r->history + 0x30;
    // Ring entries are 16 bytes long. Within an entry, byte 1 is the device address, byte 5 the
    // outcome (0 is good) and byte 6 the register. The second entry starts at h + 16, so its
    // register is h[22].
    EXPECT_EQ(h[1], 0x2C);
    EXPECT_EQ(h[5], 0);
    EXPECT_EQ(h[6], 0x20);
    EXPECT_EQ(h[16 + 5], 1);   // NAK
    EXPECT_EQ(h[16 + 6], 0x21);
    // ... and the history was released.
    EXPECT_EQ(vc->model().readReg((3u << 21) + kHistControl, 1), 0u);
}

TEST_F(HapapiTest, TimeoutBlamesTheBoardController)
{
    // The transfer's time-out passes in little real time.
    setenv("SP_TIME_SCALE", "1000", 1);
    // The clock has to be told to read the environment variable again, since changing the variable
    // alone does not alter a scale already loaded.
    sp::platform::clock::reloadScale();
    {
        // The fault setting belongs to the shared model, so it is changed under the model's mutex.
        // The inner scope releases the mutex before the HAP starts to use the controller.
        std::lock_guard<std::recursive_mutex> lk(vc->model().mutex());
        vc->model().controller(3).faults.timeoutNext = 1;
    }
    // The bit 15 status of an earlier failure must not move the blame.
    unsigned int d[64] = {};
    HCEInfo info;
    EXPECT_EQ(run({"/SYSTEM#0/NODE#3"}, "TAPI_I2C", {0, 0x10, 2, 0}, d, &info), 0x7000au);
    const HAPI_API_ERR_T* r = recOf(info);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->code, HAPI_HW_ACCESS_UE);
    // 1 marks a time-out. The NAK test expects 0 in the same field, and this is what moves the
    // blame from the device to the controller.
    EXPECT_EQ(r->status1, 1);
    std::vector<Component*> err;
    info.error.getErrUnitList(err);
    ASSERT_EQ(err.size(), 1u);
    // Compared by pointer as well as by type, so the controller of another node would not pass.
    EXPECT_EQ(err[0], at("/SYSTEM#0/NODE#3")->getComponent(COMPO_SBC_N, 0));
    EXPECT_EQ(err[0]->getType(), COMPO_SBC_N);
    // The history of the controller came along (its index register counts
    // the single accesses made so far: none here).
    EXPECT_EQ(r->kind, 1);
    EXPECT_EQ(r->history[0x10], vc->model().readReg((3u << 21) + kHistIndex, 1));
}

// Each case is built to break one rule and to expect the code of that rule. Where a call breaks
// two, the order of the checks decides the code, so changing that order in the library changes the
// result here.
TEST_F(HapapiTest, RefusalsOfBadUnitsSizesAndDeviceIndexes)
{
    Ctx c(api, units({"/SYSTEM#0/NODE#3"}));
    // The lock must be held before the cases run; without it an access is refused with
    // HAPI_PGCOND_CEI, which would hide the argument checks.
    ASSERT_EQ(c.lock(), 0);
    Component* cpu = at("/SYSTEM#0/NODE#3")->getComponent(COMPO_CPU, 0);
    ASSERT_NE(cpu, nullptr);
    unsigned char b[32] = {};
    struct Case {
        const char* what;
        // The calls have different signatures, so each is wrapped in a function without arguments
        // and the loop can treat them alike.
        std::function<int()> call;
        unsigned int code;
    };
    // The buffer really is larger than the 0x7101 bytes asked for, so only the size check can be
    // the reason for the refusal.
    std::vector<unsigned char> big(0x7200);
    // The patch cases point at rec + 60 and ask for 8 bytes, which would end at byte 68 of a
    // 64-byte record.
    unsigned char rec[64] = {};
    std::vector<Case> cases = {
        {"device index past the table", [&] { return api->hapi_i2c_read(&c.info, __FILE__, __LINE__, cpu, 21, 0, 1, b, 1, 0); },
         HAPI_ARG_PARA_CEI},
        {"device index without a device", [&] { return api->hapi_i2c_read(&c.info, __FILE__, __LINE__, cpu, 2, 0, 1, b, 1, 0); },
         HAPI_ARG_UNIT_CEI},
        {"PSU number without a row",
         [&] { return api->hapi_i2c_read(&c.info, __FILE__, __LINE__, at("/SYSTEM#0/PSU#5"), 0, 0x8B000000u, 1, b, 2, 5); },
         HAPI_ARG_UNIT_CEI},
        {"HAP data larger than any record",
         [&] { return api->hapi_get_currenthap_data(&c.info, __FILE__, __LINE__, cpu, big.data(), 0x7101); },
         HAPI_ARG_PARA_CEI},
        {"part past the record",
         [&] { return api->hapi_set_hap_data(&c.info, __FILE__, __LINE__, cpu, rec + 60, 8, 4, rec, 64); },
         HAPI_ARG_UNIT_CEI},   // CPU is not an AOC: unit check first
        {"part past the record (FRU form)",
         [&] { return api->hapi_set_fruhap_data(&c.info, __FILE__, __LINE__, cpu, rec + 60, 8, 4, rec, 64); },
         HAPI_ARG_PARA_CEI},
        {"SBC I/O on a CPU", [&] { return api->hapi_sbc_io_read(&c.info, __FILE__, __LINE__, cpu, 0, 0, b, 4); },
         HAPI_ARG_UNIT_CEI},
        {"loop count 8193",
         [&] { return api->hapi_i2c_read_loop(&c.info, __FILE__, __LINE__, cpu, 0, 0, 1, b, 1, 0, 8193); },
         HAPI_ARG_PARA_CEI},
        {"null data", [&] { return api->hapi_i2c_read(&c.info, __FILE__, __LINE__, cpu, 0, 0, 1, nullptr, 1, 0); },
         HAPI_ARG_DATA_CEI},
    };
    // All cases share one context. Each failing call has to leave its own code in the record, or
    // the code of the case before it would be compared.
    for (auto& k : cases) {
        SCOPED_TRACE(k.what);
        EXPECT_EQ(k.call(), -1);
        EXPECT_EQ(c.info.getAPIRtnValue(), -1);
        ASSERT_NE(c.rec(), nullptr);
        EXPECT_EQ(c.rec()->code, k.code);
    }
    // A patch that fits lands, and the FRU form keeps a persistent copy.
    unsigned int size = cpu->getPropertySize(PROP_CURRENT_HAP_INFO);
    // The record size comes from the unit itself. The patch below touches byte 8, so the size also
    // has to be large enough for that.
    ASSERT_GE(size, 64u);
    std::vector<unsigned char> whole(size, 0);
    whole[8] = 0x5A;
    // The offset is not passed as a number. It follows from the distance between the part pointer
    // and the record pointer, here 8, so both must point into the same buffer.
    EXPECT_EQ(api->hapi_set_fruhap_data(&c.info, __FILE__, __LINE__, cpu, whole.data() + 8, 1, 1, whole.data(), size),
              0);
    std::vector<unsigned char> back(size);
    // Loads the persistent copy, not the property, which proves that the FRU form wrote both the
    // right length and the right byte.
    EXPECT_EQ(zqlib_hapinfo_load(cpu, back.data(), size), static_cast<int>(size));
    EXPECT_EQ(back[8], 0x5A);
}

TEST_F(HapapiTest, BlockWaitsAndAFailingQueueFullFlush)
{
    Ctx c(api, units({"/SYSTEM#0/NODE#3"}));
    ASSERT_EQ(c.lock(), 0);
    using sp::hce::hapapi::detail::lhapi_blkaccess_info;
    ASSERT_EQ(api->hapi_i2c_block_start(&c.info, __FILE__, __LINE__), 0);
    // Blocks do not nest: a start while one is open is refused, and the waits queued below show
    // that the open block is still usable afterwards.
    EXPECT_EQ(api->hapi_i2c_block_start(&c.info, __FILE__, __LINE__), -1);
    EXPECT_EQ(c.rec()->code, HAPI_PGCOND_CEI);
    ASSERT_EQ(api->hapi_wait(&c.info, __FILE__, __LINE__, 1000), 0);
    ASSERT_EQ(api->hapi_wait(&c.info, __FILE__, __LINE__, 8192), 0);
    // The index is the channel, 3 for NODE#3. The list is read while the block is still open,
    // because it holds the commands not yet sent.
    const unsigned char* l = lhapi_blkaccess_info[3].list;
    EXPECT_EQ(lhapi_blkaccess_info[3].listLen, 6);
    // A wait command is two bytes with the top three bits 101 and a 13-bit count. 1000 is 0x3E8,
    // so the bytes are 0xA0 | 0x03 = 0xA3 and 0xE8.
    EXPECT_EQ(l[0], 0xA3);
    EXPECT_EQ(l[1], 0xE8);
    // 8192 ms does not fit one wait command: 8191 + 1, not 0.
    EXPECT_EQ(l[2], 0xBF);
    // 8191 is 0x1FFF, the largest 13-bit count, giving 0xBF 0xFF. The remaining 1 ms follows as
    // 0xA0 0x01, and the three commands make up the length of 6.
    EXPECT_EQ(l[3], 0xFF);
    EXPECT_EQ(l[4], 0xA0);
    EXPECT_EQ(l[5], 0x01);

    // Fill the read area with 16-byte reads; the read that needs room runs
    // the queue, which fails: that read reports it.
    Ctx c2(api, units({"/SYSTEM#0/NODE#3"}));
    // Both contexts name NODE#3, so the first gives up its lock before the second takes it. The
    // first also leaves its block open, and the successful start below shows that this does not
    // carry over to the next holder.
    c.unlock();
    ASSERT_EQ(c2.lock(), 0);
    Component* cpu = nullptr;
    {
        std::vector<Component*> l2;
        at("/SYSTEM#0/NODE#3")->getComponent(COMPO_CPU, l2);
        ASSERT_FALSE(l2.empty());
        cpu = l2[0];
    }
    // Queued reads store their data only when the queue runs, so the target must live as long as
    // the block. Static storage also keeps more than 32 KiB off the stack. The last 16 bytes are
    // for the read that no longer fits.
    static unsigned char area[0x8000 + 16];
    ASSERT_EQ(api->hapi_i2c_block_start(&c2.info, __FILE__, __LINE__), 0);
    // 2048 reads of 16 bytes are 0x8000 bytes, which fills the read area exactly. All of them
    // return 0 because they are only queued.
    for (int i = 0; i < 2048; ++i)
        ASSERT_EQ(api->hapi_i2c_read(&c2.info, __FILE__, __LINE__, cpu, 0, 0, 1, area + 16 * i, 16, 0), 0) << i;
    // Register -1 matches any register, so the next access to the device fails. The fault is set
    // after the queueing, and it therefore strikes when the queue runs.
    devicesOf(*vc).at<RegFileDevice>(3, 0, 0x2C >> 1)->injectNak(-1, 1);
    uint32_t fulls = HAPAPIImpl::accessCounter(9);
    EXPECT_EQ(api->hapi_i2c_read(&c2.info, __FILE__, __LINE__, cpu, 0, 0, 1, area + 0x8000, 16, 0), -1);
    // The counter shows that the queue ran because it was full, not because the block was ended.
    EXPECT_EQ(HAPAPIImpl::accessCounter(9), fulls + 1);
    ASSERT_NE(c2.rec(), nullptr);
    EXPECT_EQ(c2.rec()->code, HAPI_HW_ACCESS_UE);
    // The record of a block run has kind 2, while a single access gives kind 1. The index then
    // tells which command of the queue failed.
    EXPECT_EQ(c2.rec()->kind, 2);
    EXPECT_EQ(c2.rec()->index, 0);   // the first command failed
}

// The first block leaves known bytes behind from a good run. The second block asks for the same
// registers and fails, so any of those bytes in its buffer would be stale data passed off as new.
TEST_F(HapapiTest, FailedBlockLeavesNoDataOfAnEarlierBlock)
{
    Ctx c(api, units({"/SYSTEM#0/NODE#3"}));
    ASSERT_EQ(c.lock(), 0);
    std::vector<Component*> cpus;
    at("/SYSTEM#0/NODE#3")->getComponent(COMPO_CPU, cpus);
    ASSERT_FALSE(cpus.empty());
    auto dev = devicesOf(*vc).at<RegFileDevice>(3, 0, 0x2C >> 1);
    dev->pokeBytes(0x10, {0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6, 0x17, 0x28});
    unsigned char first[8] = {}, second[8];
    ASSERT_EQ(api->hapi_i2c_block_start(&c.info, __FILE__, __LINE__), 0);
    // The register number sits in the top byte of the command word, and the 1 after it says that
    // one command byte is sent. 0x10000000 therefore means register 0x10.
    ASSERT_EQ(api->hapi_i2c_read(&c.info, __FILE__, __LINE__, cpus[0], 0, 0x10000000u, 1, first, 8, 0), 0);
    ASSERT_EQ(api->hapi_i2c_block_end(&c.info, __FILE__, __LINE__), 0);
    EXPECT_EQ(first[0], 0xA1);
    EXPECT_EQ(first[7], 0x28);

    // A fill of 0xEE separates the possible outcomes: 0xEE would mean the buffer was left alone,
    // 0xA1 and so on would mean old data, and 0 is what is required.
    memset(second, 0xEE, sizeof second);
    dev->injectNak(-1, 1);
    ASSERT_EQ(api->hapi_i2c_block_start(&c.info, __FILE__, __LINE__), 0);
    // Queueing succeeds even though the device will not answer. The failure is reported by the
    // block end, so a caller has to check that result before using the data.
    ASSERT_EQ(api->hapi_i2c_read(&c.info, __FILE__, __LINE__, cpus[0], 0, 0x10000000u, 1, second, 8, 0), 0);
    EXPECT_EQ(api->hapi_i2c_block_end(&c.info, __FILE__, __LINE__), -1);
    ASSERT_NE(c.rec(), nullptr);
    EXPECT_EQ(c.rec()->code, HAPI_HW_ACCESS_UE);
    for (unsigned char b : second)
        EXPECT_EQ(b, 0u);
}

TEST_F(HapapiTest, UnitsWithoutAChannelAreGuarded)
{
    Component* cpu = nullptr;
    {
        std::vector<Component*> l;
        at("/SYSTEM#0/NODE#3")->getComponent(COMPO_CPU, l);
        ASSERT_FALSE(l.empty());
        cpu = l[0];
    }
    // The context is given the CPU itself and not its node. A CPU has no controller channel of its
    // own, which is what makes the channel -1 from here on.
    Ctx c(api, {cpu});
    EXPECT_EQ(api->get_sbc_ch_value(&c.info), -1);
    EXPECT_EQ(c.lock(), -1);
    // Reading the clock needs neither a channel nor the lock, so it still works.
    HAPI_STOPWATCH_T t = api->hapi_stopwatch(&c.info, __FILE__, __LINE__);
    EXPECT_GT(t.sec, 0);
    // The wait is refused for its unit, not for the missing lock, although neither is in order
    // here.
    EXPECT_EQ(api->hapi_wait(&c.info, __FILE__, __LINE__, 10), -1);
    EXPECT_EQ(c.rec()->code, HAPI_ARG_UNIT_CEI);
    EXPECT_EQ(api->hapi_i2c_block_start(&c.info, __FILE__, __LINE__), -1);
    EXPECT_EQ(api->hapi_i2c_block_end(&c.info, __FILE__, __LINE__), -1);
    EXPECT_EQ(c.rec()->code, HAPI_PGCOND_CEI);
    // Channel state is kept per channel number, so a query with -1 has to answer false and must
    // not be used as an index.
    EXPECT_FALSE(HAPAPIImpl::blockOpen(-1));
    // The lock failed: no hardware access runs unlocked.
    Component* sbc = at("/SYSTEM#0/NODE#3")->getComponent(COMPO_SBC_N, 0);
    ASSERT_NE(sbc, nullptr);
    unsigned int v = 0;
    // The controller passed here is a valid unit with a valid register, so the missing lock is the
    // only reason left for the refusal.
    EXPECT_EQ(api->hapi_sbc_intnl_read32(&c.info, __FILE__, __LINE__, sbc, kScratch, &v, 4), -1);
    EXPECT_EQ(c.rec()->code, HAPI_PGCOND_CEI);
    unsigned char b[4];
    EXPECT_EQ(api->hapi_i2c_read(&c.info, __FILE__, __LINE__, cpu, 0, 0, 1, b, 1, 0), -1);
    EXPECT_EQ(c.rec()->code, HAPI_PGCOND_CEI);
    // Through the engine the HAP runs with channel -1 (it fills its buffer
    // first), and its hardware access is refused without the lock.
    unsigned int d[64] = {};
    HCEInfo info;
    sp::sysobj::TreePath tp;
    // The engine takes units by path, so the CPU's own path is used to run a HAP on the CPU
    // instead of the node.
    cpu->getTreePath(tp);
    EXPECT_EQ(run({tp.toString()}, "TAPI_I2C", {0, 0x10, 1, 0}, d, &info), 0x7000au);
    // The 0xCC fill is still there, which shows that the HAP itself ran but its read delivered
    // nothing.
    EXPECT_EQ(d[0], 0xCCCCCCCCu);
    EXPECT_EQ(info.error.getErrCode(), HAPI_PGCOND_CEI);
}

TEST_F(HapapiTest, ReadswapAndErrorDetailPackers)
{
    unsigned char b[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // Bytes are reversed in groups of four. With a length of 10 the last two bytes form no full
    // group and stay in place.
    HAPAPIImpl::lhapi_readswap(0, b, 10, 4);
    const unsigned char want[10] = {4, 3, 2, 1, 8, 7, 6, 5, 9, 10};
    EXPECT_EQ(memcmp(b, want, 10), 0);
    // Left without initial values, so the zeros checked below have to come from the packer and not
    // from this line.
    unsigned int detail[12];
    unsigned char p1[6] = {1, 2, 3, 4, 5, 6};
    api->hapi_set_errdetail(detail, "AB", p1, nullptr, nullptr);
    // Text is stored as bytes from the first word on: 'A' is 0x41 and 'B' is 0x42, which read as a
    // little-endian word give 0x4241. The rest of the text field is zero.
    EXPECT_EQ(detail[0], 0x4241u);
    EXPECT_EQ(detail[1], 0u);
    // The first data part starts at word 4. Its six bytes fill that word and half of the next, and
    // the unused upper half is zero.
    EXPECT_EQ(detail[4], 0x04030201u);
    EXPECT_EQ(detail[5], 0x0605u);
    Ctx c(api, units({"/SYSTEM#0/NODE#1"}));
    EXPECT_EQ(api->hapi_check_errdetail_rasno(&c.info, detail, "AB"), 0);
    EXPECT_NE(api->hapi_check_errdetail_rasno(&c.info, detail, "AC"), 0);
}

TEST_F(HapapiTest, UnitSelectionAndChannels)
{
    Ctx c(api, units({"/SYSTEM#0/NODE#2", "/SYSTEM#0/CMUC#1"}));
    // The resource bits are laid out by unit type: nodes from bit 0, CMUCs from bit 32 and BOBC#0
    // at bit 40. NODE#2 gives bit 2 and CMUC#1 gives bit 33.
    EXPECT_EQ(api->get_rsc_bit(&c.info), (1ull << 2) | (1ull << 33));
    EXPECT_EQ(api->get_sbc_ch_value(&c.info), 2);
    std::vector<Component*> out;
    EXPECT_EQ(api->hapi_get_target(&c.info, __FILE__, __LINE__, "", out, 0, 0), 2);
    EXPECT_EQ(api->hapi_get_target(&c.info, __FILE__, __LINE__, "CMUC", out, 1, 1), -1);
    EXPECT_EQ(c.rec()->code, HAPI_ARG_PARA_CEI);
    std::vector<Component*> sys;
    // The search also goes upward: from a node, the type SYSTEM finds the one root above it.
    EXPECT_EQ(api->hapi_get_units(&c.info, __FILE__, __LINE__, "SYSTEM", at("/SYSTEM#0/NODE#2"), sys, 0, 0), 1);
    EXPECT_EQ(sys[0], Component::getRoot());
    // Units of two parents (one named twice): each once, ascending by number.
    std::vector<Component*> parents = units({"/SYSTEM#0/CMU#1", "/SYSTEM#0/CMU#0", "/SYSTEM#0/CMU#1"}), aocs, direct;
    // Collects the expected units from the first two parents only, because the third entry repeats
    // the first.
    for (int m = 0; m < 2; ++m)
        parents[static_cast<size_t>(m)]->getComponent(COMPO_AOC, direct);
    ASSERT_GE(direct.size(), 4u);
    EXPECT_EQ(api->hapi_get_units(&c.info, __FILE__, __LINE__, "AOC", parents, aocs, 0, 0),
              static_cast<int>(direct.size()));
    ASSERT_EQ(aocs.size(), direct.size());
    // Equal numbers are allowed next to each other, since units of different parents may share a
    // number.
    for (size_t i = 1; i < aocs.size(); ++i)
        EXPECT_LE(aocs[i - 1]->getNo(), aocs[i]->getNo()) << "unit " << i;
    // Sorts by pointer only to compare the two lists as sets. This has to stay behind the order
    // check above, as it destroys the order by number.
    std::sort(aocs.begin(), aocs.end());
    std::sort(direct.begin(), direct.end());
    EXPECT_EQ(aocs, direct);
    Component* n3 = at("/SYSTEM#0/NODE#3");
    // The unit number counts from the top of a 32-bit word: NODE#3 is bit 31 - 3 = 28, or
    // 0x10000000. The last argument shifts the result right, so 28 brings the bit down to 1.
    EXPECT_EQ(api->hapi_get_unit_bitmap(&c.info, __FILE__, __LINE__, n3, 0), 0x10000000ull);
    EXPECT_EQ(api->hapi_get_unit_bitmap(&c.info, __FILE__, __LINE__, n3, 28), 1ull);
    Ctx bob(api, units({"/SYSTEM#0/BOBC#0"}));
    EXPECT_EQ(api->get_rsc_bit(&bob.info), 1ull << 40);
    EXPECT_EQ(api->get_sbc_ch_value(&bob.info), 24);
    Ctx four(api, units({"/SYSTEM#0/NODE#1", "/SYSTEM#0/NODE#2", "/SYSTEM#0/NODE#3", "/SYSTEM#0/NODE#4"}));
    // Four nodes have no single channel in common, so the answer is -1, while the pair above still
    // gave the channel of its node.
    EXPECT_EQ(api->get_sbc_ch_value(&four.info), -1);
}

} // namespace
} // namespace hapitest

namespace hapitest {
namespace {

TEST_F(HapapiTest, ServiceProcessorBusesAndPinsThroughTheDeviceLayer)
{
    unsigned char cmd = 0x8B, rd[3] = {};
    // Three bytes are read for a two-byte word, as the PEC follows the data on the wire.
    EXPECT_EQ(i2c_writeread_on_bus(2, 0x3C, &cmd, rd, 1, 3), 0);
    unsigned char w[2] = {0x8B, 0};
    // No device sits at this address on bus 9, so the call returns the negative errno value.
    EXPECT_EQ(i2c_writeread_on_bus(9, 0x3C, w, rd, 1, 2), -ENXIO);
    unsigned char v[2] = {};
    // Success is reported as the number of data bytes, 2, and not as 0.
    EXPECT_EQ(PMBus_I2CRead("/dev/i2c-2", 0x3C, 0x8B, v), 2);
    EXPECT_EQ(set_gpio_dir_output(11), 0);
    EXPECT_EQ(get_gpio_dir(11), 1);
    // Pin 40 can only be an output, so turning it into an input is refused.
    EXPECT_LT(set_gpio_dir_input(40), 0);
    uint32_t sedid = 0;
    EXPECT_EQ(mmap_read32(0x40100150, &sedid), 0);
    // The register is read by its physical address and compared with the model's own value.
    EXPECT_EQ(sedid, vc->model().sedid());
}

TEST_F(HapapiTest, PmbusCommandsOfASupplyWithTheCallersLength)
{
    Ctx c(api, units({"/SYSTEM#0/NODE#3"}));
    ASSERT_EQ(c.lock(), 0);
    // The supply is not part of the locked node. The call is still accepted, since the unit
    // argument chooses the device while the context supplies the lock.
    Component* psu = at("/SYSTEM#0/PSU#1");
    // Settings and manufacturer words the library once did not know.
    struct Case {
        unsigned char cmd;
        unsigned char len;
        // The bytes are in wire order, low byte first for a word. The caller must not expect a
        // swapped number from this form of the read.
        std::vector<unsigned char> bytes;
    } cases[] = {
        {0x23, 2, {0x05, 0x00}}, {0x25, 2, {0x33, 0x19}}, {0x2A, 2, {0x08, 0xE8}}, {0x37, 2, {0x01, 0x00}},
        {0xFD, 2, {0x02, 0x01}}, {0xFE, 2, {0x01, 0x51}}, {0x99, 3, {'Q', 'Z', 'P'}},
    };
    for (const Case& k : cases) {
        unsigned char b[4] = {};
        ASSERT_EQ(api->hapi_i2c_read(&c.info, __FILE__, __LINE__, psu, 0, k.cmd << 24, 1, b, k.len, 5), 0)
            << std::hex << int(k.cmd);
        // The entry for 0x99 asks for three bytes and gets three characters, with no count byte in
        // front of them.
        EXPECT_EQ(std::vector<unsigned char>(b, b + k.len), k.bytes) << std::hex << int(k.cmd);
    }
    unsigned char w[2] = {0x09, 0x00};
    ASSERT_EQ(api->hapi_i2c_write(&c.info, __FILE__, __LINE__, psu, 0, 0x23u << 24, 1, w, 2, 5), 0);
    unsigned char cmd = 0x23, rd[3] = {};
    // Reads the setting back on service processor bus 3, past the API. The buffer has room for the
    // two data bytes and the PEC.
    ASSERT_EQ(i2c_writeread_on_bus(3, 0x3C, &cmd, rd, 1, 3), 0);
    EXPECT_EQ(rd[0], 0x09);
    // A block write sends the caller's bytes with that count; the first
    // data byte is no count (0x20 here: 33 bytes would be read).
    unsigned char loc[3] = {0x20, 'R', '1'};
    ASSERT_EQ(api->hapi_i2c_write(&c.info, __FILE__, __LINE__, psu, 0, 0x9Cu << 24, 1, loc, 3, 5), 0);
    unsigned char back[3] = {};
    ASSERT_EQ(api->hapi_i2c_read(&c.info, __FILE__, __LINE__, psu, 0, 0x9Cu << 24, 1, back, 3, 5), 0);
    // All three bytes must return, including the leading 0x20, which shows that it was stored as
    // data.
    EXPECT_EQ(std::vector<unsigned char>(back, back + 3), std::vector<unsigned char>(loc, loc + 3));
}

} // namespace
} // namespace hapitest

namespace hapitest {
namespace {

using namespace sp::sim::devices;

TEST_F(HapapiTest, JtagScansAndSbusScanInThroughTheController)
{
    Ctx c(api, units({"/SYSTEM#0/NODE#3"}));
    ASSERT_EQ(c.lock(), 0);
    Component* cpu = at("/SYSTEM#0/NODE#3")->getComponent(COMPO_CPU, 0);
    // 126 bits need 16 bytes, because 15 bytes hold only 120. The last test byte, 0x3F, uses just
    // its low six bits, so the expected chain fits into 126 bits.
    std::vector<uint8_t> chain(16);
    for (size_t i = 0; i < chain.size(); ++i)
        chain[i] = static_cast<uint8_t>(0x30 + i);
    devicesOf(*vc).jtag().setChain(3, 34, 0x12, chain);
    unsigned char out[16] = {};
    ASSERT_EQ(api->hapi_jtag_scan_out(&c.info, __FILE__, __LINE__, cpu, 0x12, out, 126, 34), 0);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 16), chain);
    unsigned char in[16];
    // The values fall from 0xF0 to 0xE1 and share none with the chain set above, so a scan that
    // changed nothing would be noticed.
    for (int i = 0; i < 16; ++i)
        in[i] = static_cast<unsigned char>(0xF0 - i);
    ASSERT_EQ(api->hapi_jtag_scan_in(&c.info, __FILE__, __LINE__, cpu, 0x12, in, 126, 34), 0);
    EXPECT_EQ(devicesOf(*vc).jtag().chain(3, 34, 0x12), std::vector<uint8_t>(in, in + 16));
    ASSERT_EQ(api->hapi_jtag_sbus_scan_in(&c.info, __FILE__, __LINE__, cpu, 0x0102, 0x0304, 0x0506), 0);
    auto scans = devicesOf(*vc).jtag().sbusScans();
    // Exactly one scan may be recorded. Its three arguments all differ, which would reveal a
    // changed order.
    ASSERT_EQ(scans.size(), 1u);
    EXPECT_EQ(scans[0].ch, 3);
    EXPECT_EQ(scans[0].first, 0x0102);
    EXPECT_EQ(scans[0].second, 0x0304);
    EXPECT_EQ(scans[0].third, 0x0506);
}

TEST_F(HapapiTest, SbusBufferOfTheChassisControllerAcrossPages)
{
    Ctx c(api, units({"/SYSTEM#0/BOBC#0"}));
    ASSERT_EQ(c.lock(), 0);
    Component* sbcb = at("/SYSTEM#0/BOBC#0")->getComponent(COMPO_SBC_B, 0);
    ASSERT_NE(sbcb, nullptr);
    // 3000 words from word 1000 end at word 3999, so the transfer neither starts at the beginning
    // of the buffer nor fits into one page.
    std::vector<uint32_t> words(3000), back(3000, 0);
    // Each word carries its own index, so a page that is written twice or left out shows up in the
    // comparison.
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = 0xA5000000u + static_cast<uint32_t>(i);
    ASSERT_EQ(api->hapi_jtag_sbus_buf_write(&c.info, __FILE__, __LINE__, sbcb, 1000,
                                            reinterpret_cast<unsigned char*>(words.data()), 3000),
              0);
    ASSERT_EQ(api->hapi_jtag_sbus_buf_read(&c.info, __FILE__, __LINE__, sbcb, 1000,
                                           reinterpret_cast<unsigned char*>(back.data()), 3000),
              0);
    EXPECT_EQ(back, words);
    EXPECT_EQ(vc->model().readReg(0x3000000 + 0x144000, 1), 0u);   // page register back to 0
    unsigned char one[4];
    // The buffer holds 0x10000 words. One word at 0xFFFF is the last that fits; two would end one
    // past it and are refused before any data is used.
    EXPECT_EQ(api->hapi_jtag_sbus_buf_read(&c.info, __FILE__, __LINE__, sbcb, 0xFFFF, one, 1), 0);
    EXPECT_EQ(api->hapi_jtag_sbus_buf_read(&c.info, __FILE__, __LINE__, sbcb, 0xFFFF, one, 2), -1);
    EXPECT_EQ(c.rec()->code, HAPI_ARG_PARA_CEI);
}

TEST_F(HapapiTest, DebugFlagsSwitchPrintHistoryAndBlocks)
{
    // Debug flag word 2 comes from the root's setup data at every lock.
    unsigned char setup[768] = {};
    uint32_t w2 = 0x1 | 0x1000 | 0x20000;
    // Flag words are four bytes each, so word 2 lies at offset 8 of the setup data.
    memcpy(setup + 8, &w2, 4);
    // The data must be stored before the lock, because that is when the flags are picked up.
    Component::getRoot()->setProperty(PROP_SETUP_INFO, setup, sizeof setup);
    Ctx c(api, units({"/SYSTEM#0/NODE#3"}));
    ASSERT_EQ(c.lock(), 0);
    debug_flags_t f{};
    EXPECT_EQ(api->hapi_get_debug_flags(&f), 0);
    EXPECT_EQ(f.debug_flag[2], w2);
    testing::internal::CaptureStdout();
    uint32_t prints = HAPAPIImpl::apiCounter(HAPAPIImpl::PRINT);
    api->hapi_print(&c.info, "x.cpp", 12, "value %d", 7);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "HAPI_PRINT[ch=3][x.cpp:12]: value 7\n");
    EXPECT_EQ(HAPAPIImpl::apiCounter(HAPAPIImpl::PRINT), prints + 1);
    // Blocks off: start and end answer 0, the access runs at once.
    Component* cpu = at("/SYSTEM#0/NODE#3")->getComponent(COMPO_CPU, 0);
    auto dev = devicesOf(*vc).at<RegFileDevice>(3, 0, 0x2C >> 1);
    dev->poke(0x40, 0x77);
    unsigned char b = 0;
    EXPECT_EQ(api->hapi_i2c_block_start(&c.info, __FILE__, __LINE__), 0);
    // The start answered 0 without opening a block. Code that needs to know whether accesses are
    // queued has to ask blockOpen and not rely on the return value.
    EXPECT_FALSE(HAPAPIImpl::blockOpen(3));
    EXPECT_EQ(api->hapi_i2c_read(&c.info, __FILE__, __LINE__, cpu, 0, 0x40000000u, 1, &b, 1, 0), 0);
    // The byte is already there before the block end is called, which is what distinguishes this
    // from a queued read.
    EXPECT_EQ(b, 0x77);
    EXPECT_EQ(api->hapi_i2c_block_end(&c.info, __FILE__, __LINE__), 0);
    // History dump switched off: nothing read, 0.
    EXPECT_EQ(api->hapi_i2chistory_dump_rls(&c.info, __FILE__, __LINE__), 0);
    EXPECT_EQ(c.info.error.getAPIErrorSize(), 0u);
    // Print off again: nothing written, nothing counted.
    w2 = 0;
    memcpy(setup + 8, &w2, 4);
    Component::getRoot()->setProperty(PROP_SETUP_INFO, setup, sizeof setup);
    // The new flags take effect only through another lock, so the context gives up the lock and
    // takes it again.
    c.unlock();
    ASSERT_EQ(c.lock(), 0);
    testing::internal::CaptureStdout();
    prints = HAPAPIImpl::apiCounter(HAPAPIImpl::PRINT);
    api->hapi_print(&c.info, "x.cpp", 12, "value %d", 7);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(HAPAPIImpl::apiCounter(HAPAPIImpl::PRINT), prints);
}

// The lock keeps a copy of the setup data and reads it again only when its
// store was written: a write by another process is seen at the next lock.
TEST_F(HapapiTest, DebugFlagsFollowSetupDataWrittenByAnotherProcess)
{
    unsigned char setup[768] = {};
    uint32_t w2 = 0x1000;
    memcpy(setup + 8, &w2, 4);
    Component::getRoot()->setProperty(PROP_SETUP_INFO, setup, sizeof setup);
    Ctx c(api, units({"/SYSTEM#0/NODE#3"}));
    debug_flags_t f{};
    for (int round = 0; round < 2; ++round) {  // the second lock uses the copy
        ASSERT_EQ(c.lock(), 0);
        EXPECT_EQ(api->hapi_get_debug_flags(&f), 0);
        EXPECT_EQ(f.debug_flag[2], w2);
        c.unlock();
    }
    // The child starts with a copy of the parent's memory, but what it changes there is not seen
    // by the parent. Only the stored setup data can carry the new value across.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        unsigned char other[768] = {};
        uint32_t v = 0x20000;
        memcpy(other + 8, &v, 4);
        Component::getRoot()->setProperty(PROP_SETUP_INFO, other, sizeof other);
        // Leaves without running exit handlers or destructors, so the child does not tear down the
        // test setup that the parent still uses.
        _exit(0);
    }
    int status = 0;
    // Waiting for the child makes sure that its write is complete before the next lock looks at
    // the store.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(c.lock(), 0);
    EXPECT_EQ(api->hapi_get_debug_flags(&f), 0);
    // The old value was 0x1000. Seeing it here would mean that the lock had used its copy without
    // noticing the write.
    EXPECT_EQ(f.debug_flag[2], 0x20000u);
    c.unlock();
}

TEST_F(HapapiTest, UnitDataAndFileReads)
{
    Ctx c(api, units({"/SYSTEM#0/NODE#3"}));
    unsigned char setup[768] = {};
    setup[0] = 0x11;
    // Byte 255 is the last of the 256 asked for, so a transfer that is one byte short is found.
    // The stored value is longer, and reading only its start is allowed.
    setup[255] = 0x22;
    Component::getRoot()->setProperty(PROP_SETUP_INFO, setup, sizeof setup);
    unsigned char got[256] = {};
    EXPECT_EQ(api->hapi_get_setup_data(&c.info, __FILE__, __LINE__, Component::getRoot(), got, 256), 0);
    EXPECT_EQ(got[0], 0x11);
    EXPECT_EQ(got[255], 0x22);
    testing::internal::CaptureStdout();
    // A size of 1 is refused, and the message on standard output is part of the behaviour checked,
    // down to the line end.
    EXPECT_EQ(api->hapi_get_currenthard_data(&c.info, __FILE__, __LINE__, at("/SYSTEM#0/NODE#3"), got, 1), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "hapi_get_currenthard_data arg cast error. please do not cast data. (data_size=0x1)\n");
    EXPECT_EQ(c.rec()->code, HAPI_ARG_PARA_CEI);
    unsigned char common[32] = {};
    uint32_t status = 0x80000001u;
    // The status word is the first four bytes of the common data.
    memcpy(common, &status, 4);
    at("/SYSTEM#0/NODE#3")->setProperty(PROP_CURRENT_COMMON_INFO, common, 32);
    unsigned int st = 0;
    EXPECT_EQ(api->hapi_get_status(&c.info, __FILE__, __LINE__, at("/SYSTEM#0/NODE#3"), &st), 0);
    EXPECT_EQ(st, status);
    root_.writeFile("/tmp/ten", "0123456789");
    unsigned char buf[16] = {};
    EXPECT_EQ(api->hapi_read_file(&c.info, __FILE__, __LINE__, "/tmp/ten", 4, buf, 6), 6);
    EXPECT_EQ(memcmp(buf, "456789", 6), 0);
    // From offset 4 only 6 of the file's 10 bytes are left. Asking for 16 is an error and not a
    // short read, so the caller must know the length beforehand.
    EXPECT_EQ(api->hapi_read_file(&c.info, __FILE__, __LINE__, "/tmp/ten", 4, buf, 16), -1);
    EXPECT_EQ(c.rec()->code, HAPI_RSC_FILE_UE);
}

// A reader's record holds the stored value and zeros after it, never what
// the caller's buffer held before; the size asked for is what is written.
TEST_F(HapapiTest, UnitDataReadsZerosPastTheStoredValue)
{
    Ctx c(api, units({"/SYSTEM#0/CMUC#0"}));
    Component* aoc = at("/SYSTEM#0/CMU#0/AOC#1");
    Component* cmu = at("/SYSTEM#0/CMU#0");
    const unsigned char stored[5] = {1, 2, 3, 4, 5};
    aoc->setProperty(PROP_CURRENT_HAP_INFO, stored, sizeof stored);
    cmu->setProperty(PROP_CURRENT_HARD_INFO, stored, sizeof stored);
    struct Case {
        const char* what;
        // Hides which reader and which unit a case uses, so that the same two byte checks serve
        // all of them.
        std::function<int(unsigned char*, unsigned int)> get;
        unsigned int storedLength;   // 0: never written
    };
    std::vector<Case> cases = {
        {"HAP data shorter than the record",
         [&](unsigned char* d, unsigned int n) { return api->hapi_get_currenthap_data(&c.info, __FILE__, __LINE__, aoc, d, n); },
         5},
        {"hardware data shorter than the record",
         [&](unsigned char* d, unsigned int n) { return api->hapi_get_currenthard_data(&c.info, __FILE__, __LINE__, cmu, d, n); },
         5},
        {"HAP data never written",
         [&](unsigned char* d, unsigned int n) {
             return api->hapi_get_currenthap_data(&c.info, __FILE__, __LINE__, at("/SYSTEM#0/CMU#0/AOC#2"), d, n);
         },
         0},
    };
    for (auto& k : cases) {
        SCOPED_TRACE(k.what);
        // 80 bytes are filled but only 64 are asked for. The last 16 act as a guard against
        // writing too far, and the fill exposes bytes that were never set to zero.
        std::vector<unsigned char> buf(80, 0xA5);
        ASSERT_EQ(k.get(buf.data(), 64), 0);
        for (unsigned i = 0; i < 64; ++i)
            ASSERT_EQ(buf[i], i < k.storedLength ? stored[i] : 0) << "byte " << i;
        for (unsigned i = 64; i < 80; ++i)
            ASSERT_EQ(buf[i], 0xA5) << "byte " << i << " past the size asked for";
    }
}

// A patch lands at its offset in what is stored: the caller's other bytes
// are not taken, bytes of the record past the stored value are zeros, and a
// stored value longer than the record keeps its tail.
TEST_F(HapapiTest, HapDataPatchKeepsTheStoredBytesAroundThePart)
{
    Ctx c(api, units({"/SYSTEM#0/CMUC#0"}));
    Component* aoc = at("/SYSTEM#0/CMU#0/AOC#0");
    struct Case {
        const char* what;
        unsigned int storedLength;
        unsigned int recordSize;
    };
    const Case cases[] = {
        {"stored value shorter than the record", 8, 64},
        {"stored value longer than the record", 64, 32},
        {"never written", 0, 64},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        std::vector<unsigned char> before(k.storedLength);
        for (unsigned i = 0; i < k.storedLength; ++i)
            before[i] = static_cast<unsigned char>(0x10 + i);
        // Every case uses the same unit, so what the case before it stored has to be removed
        // first.
        aoc->clearProperties();
        // With length 0 the property is not set at all, which makes this the case of a value that
        // was never written.
        if (k.storedLength)
            aoc->setProperty(PROP_CURRENT_HAP_INFO, before.data(), k.storedLength);
        // The 0xEE bytes stand for the caller's other data. None of them may reach the store; only
        // bytes 20 and 21 belong to the patch.
        std::vector<unsigned char> record(k.recordSize, 0xEE);
        record[20] = 0x5A;
        record[21] = 0xA5;
        ASSERT_EQ(api->hapi_set_hap_data(&c.info, __FILE__, __LINE__, aoc, record.data() + 20, 2, 1, record.data(),
                                         k.recordSize),
                  0);
        // The stored value never shrinks and grows to at least the record size: 8 and 64 give 64,
        // 64 and 32 give 64, and 0 and 64 give 64.
        const unsigned int length = std::max(k.storedLength, k.recordSize);
        // Eight bytes more than expected are offered, so a value stored too long would come back
        // with a larger length.
        std::vector<unsigned char> after(length + 8, 0xCC);
        ASSERT_EQ(aoc->getProperty(PROP_CURRENT_HAP_INFO, after.data(), length + 8), length);
        for (unsigned i = 0; i < length; ++i) {
            // With 8 bytes stored, byte 5 stays 0x15 and byte 10 becomes 0. With 64 stored and a
            // record of 32, byte 40 lies past the record and stays 0x38.
            const unsigned char want = i == 20 ? 0x5A : i == 21 ? 0xA5 : i < k.storedLength ? before[i] : 0;
            ASSERT_EQ(after[i], want) << "byte " << i;
        }
    }
}

TEST_F(HapapiTest, DeviceModelsFaultsAndAddressing)
{
    // An EEPROM with 2-byte addressing on a service processor bus; page
    // writes wrap inside their page.
    auto rom = devicesOf(*vc).atSp<Eeprom>(0, 0x50);
    ASSERT_TRUE(rom);
    unsigned char wr[2 + 4] = {0x01, 0x1E, 1, 2, 3, 4};   // 0x011E: two bytes left in the 32-byte page
    EXPECT_EQ(i2c_master_write_on_bus(0, 0x50, wr, 6), 0);
    EXPECT_EQ(rom->peek(0x11E), 1);
    EXPECT_EQ(rom->peek(0x11F), 2);
    // The page runs from 0x100 to 0x11F, so the third byte goes back to its start at 0x100 instead
    // of on to 0x120.
    EXPECT_EQ(rom->peek(0x100), 3);
    EXPECT_EQ(rom->peek(0x101), 4);
    unsigned char addr[2] = {0x01, 0x1E}, rd[4] = {};
    // The ROM answers again once its 5 ms write cycle has passed.
    sp::platform::clock::sleepMs(6);
    EXPECT_EQ(i2c_writeread_on_bus(0, 0x50, addr, rd, 2, 2), 0);
    EXPECT_EQ(rd[0], 1);
    EXPECT_EQ(rd[1], 2);
    // NAK twice, then the access succeeds; a stuck register reads its value.
    rom->injectNak(0x11E, 2);
    // The count of 2 is used up by these two failing reads, which is why the third one succeeds
    // without any reset.
    EXPECT_LT(i2c_writeread_on_bus(0, 0x50, addr, rd, 2, 1), 0);
    EXPECT_LT(i2c_writeread_on_bus(0, 0x50, addr, rd, 2, 1), 0);
    EXPECT_EQ(i2c_writeread_on_bus(0, 0x50, addr, rd, 2, 1), 0);
    rom->setStuck(0x11E, 0xAB);
    EXPECT_EQ(i2c_writeread_on_bus(0, 0x50, addr, rd, 2, 1), 0);
    EXPECT_EQ(rd[0], 0xAB);
    rom->injectTimeout(-1, 1);
    EXPECT_EQ(i2c_writeread_on_bus(0, 0x50, addr, rd, 2, 1), -ETIMEDOUT);
    // A PMBus write with a wrong PEC is refused and changes nothing.
    auto psuc = std::make_shared<PmbusDevice>(0x10);
    vc->model().spI2cBus(9).attach(0x10, psuc);
    unsigned char op[3] = {0x01, 0x80, 0x00};
    // Puts the right PEC into the third byte. Flipping one bit afterwards gives a message that is
    // wrong in the PEC alone.
    Add_PEC(0x10, op, 2);
    op[2] ^= 0x01;
    EXPECT_EQ(i2c_master_write_on_bus(9, 0x10, op, 3), -ENXIO);
    EXPECT_EQ(psuc->rejectedWrites(), 1u);
    // No bytes at all are stored for the command, so the refused write left no trace. The same
    // value is then accepted through PMBus_I2CWrite.
    EXPECT_TRUE(psuc->bytes(0x01).empty());
    unsigned char v = 0x80;
    EXPECT_EQ(PMBus_I2CWrite("/dev/i2c-9", 0x10, 0x01, &v), 0);
    EXPECT_EQ(psuc->bytes(0x01), std::vector<uint8_t>{0x80});
}

TEST_F(HapapiTest, I2cWritesLoopsAndWidthsBehindAController)
{
    Ctx c(api, units({"/SYSTEM#0/NODE#3"}));
    ASSERT_EQ(c.lock(), 0);
    Component* cpu = at("/SYSTEM#0/NODE#3")->getComponent(COMPO_CPU, 0);
    auto dev = devicesOf(*vc).at<RegFileDevice>(3, 0, 0x2C >> 1);
    unsigned int v = 0x11223344;
    ASSERT_EQ(api->hapi_i2c_write32(&c.info, __FILE__, __LINE__, cpu, 0, 0x50000000u, 1, &v, 4, 0), 0);
    EXPECT_EQ(dev->peek(0x50), 0x11);   // most significant byte first on the wire
    EXPECT_EQ(dev->peek(0x53), 0x44);
    unsigned int r = 0;
    ASSERT_EQ(api->hapi_i2c_read32(&c.info, __FILE__, __LINE__, cpu, 0, 0x50000000u, 1, &r, 4, 0), 0);
    // read32 undoes the byte order of write32, so the caller gets back the number and not the
    // bytes as they were on the wire.
    EXPECT_EQ(r, 0x11223344u);
    unsigned char loop[6] = {};
    // Two bytes are read three times, which needs 6 bytes of buffer. Each round starts again at
    // register 0x51, so loop[4] equals loop[0].
    ASSERT_EQ(api->hapi_i2c_read_loop(&c.info, __FILE__, __LINE__, cpu, 0, 0x51000000u, 1, loop, 2, 0, 3), 0);
    EXPECT_EQ(loop[0], 0x22);
    EXPECT_EQ(loop[1], 0x33);
    EXPECT_EQ(loop[4], 0x22);
    // Inside a block: a repeated read gets the repeat suffix and the second
    // access to the same device the short form.
    using sp::hce::hapapi::detail::lhapi_blkaccess_info;
    ASSERT_EQ(api->hapi_i2c_block_start(&c.info, __FILE__, __LINE__), 0);
    unsigned char a[6] = {}, b[1] = {};
    ASSERT_EQ(api->hapi_i2c_read_loop(&c.info, __FILE__, __LINE__, cpu, 0, 0x51000000u, 1, a, 2, 0, 3), 0);
    ASSERT_EQ(api->hapi_i2c_read(&c.info, __FILE__, __LINE__, cpu, 0, 0x53000000u, 1, b, 1, 0), 0);
    const unsigned char* l = lhapi_blkaccess_info[3].list;
    // The first read names the device and register (0x2C, 0x51) and is followed by the suffix 0x80
    // 0x01. The second read, 0x61 0x53, carries only the register, since the device is already
    // known.
    const unsigned char want[] = {0x22, 0x20, 0x2C, 0x51, 0x80, 0x01, 0x61, 0x53};
    EXPECT_EQ(std::vector<unsigned char>(l, l + 8), std::vector<unsigned char>(want, want + 8));
    ASSERT_EQ(api->hapi_i2c_block_end(&c.info, __FILE__, __LINE__), 0);
    EXPECT_EQ(a[0], 0x22);
    // The last byte of the third round is register 0x52 again, so it shows that the repeats also
    // ran inside the block.
    EXPECT_EQ(a[5], 0x33);
    EXPECT_EQ(b[0], 0x44);
}

} // namespace
} // namespace hapitest

namespace hapitest {
namespace {

TEST_F(HapapiTest, VchassisCommandsInjectDeviceFaults)
{
    bool ok = false;
    // The device is named by channel 3, bus 0 and its 7-bit address 0x16, which is the CPU device
    // that the API reaches as 0x2C.
    sp::sim::runCommand(vc->model(), {"dev", "3", "0", "0x16", "poke", "0x10", "0x5a"}, ok);
    ASSERT_TRUE(ok);
    std::string peek = sp::sim::runCommand(vc->model(), {"dev", "3", "0", "0x16", "peek", "0x10"}, ok);
    EXPECT_EQ(peek, "5a\n");
    sp::sim::runCommand(vc->model(), {"dev", "3", "0", "0x16", "nak", "0x10", "1"}, ok);
    ASSERT_TRUE(ok);
    unsigned int d[64] = {};
    HCEInfo info;
    // The injected NAK lasts for one access: this run fails, and the same run right after it
    // succeeds.
    EXPECT_EQ(run({"/SYSTEM#0/NODE#3"}, "TAPI_I2C", {0, 0x10, 1, 0}, d, &info), 0x7000au);
    ASSERT_EQ(run({"/SYSTEM#0/NODE#3"}, "TAPI_I2C", {0, 0x10, 1, 0}, d), 0u);
    // Only one byte was asked for, so the other bytes of the word are masked out.
    EXPECT_EQ(d[0] & 0xFF, 0x5Au);
    sp::sim::runCommand(vc->model(), {"gpio-in", "2", "1"}, ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(devicesOf(*vc).gpio().pin(2).inLevel, 1);
    // No device has this address, so the command has to report failure instead of silently doing
    // nothing.
    sp::sim::runCommand(vc->model(), {"dev", "3", "0", "0x7f", "nak", "0", "1"}, ok);
    EXPECT_FALSE(ok);
}

} // namespace
} // namespace hapitest

namespace hapitest {
namespace {

// The same API through the device layer's socket to a vchassisd process.
class HapapiDaemon : public HapapiTest {
protected:
    void SetUp() override
    {
        // Set before the base SetUp is called, because a change made afterwards would come too
        // late for anything the base sets up.
        daemon_ = true;
        HapapiTest::SetUp();
    }
    // Runs the vchassis program as a separate process with the given arguments and returns true
    // only when its exit code is 0. The tests use it to change the chassis from outside their own
    // process.
    bool vchassis(const std::vector<std::string>& args)
    {
        std::vector<std::string> argv{sp::test::binaryDir() + "/sim/vchassis"};
        argv.insert(argv.end(), args.begin(), args.end());
        return sp::test::runProgram(argv, nullptr) == 0;
    }
};

TEST_F(HapapiDaemon, HapsReachTheChassisOfVchassisd)
{
    unsigned int d[64] = {0xCAFEF00D};
    ASSERT_EQ(run({"/SYSTEM#0/CMUC#5"}, "TAPI_REG", {1, 0x1000}, d), 0u);
    // Cleared so that the value checked below must have come back from the other process.
    d[0] = 0;
    ASSERT_EQ(run({"/SYSTEM#0/CMUC#5"}, "TAPI_REG", {0, 0x1000}, d), 0u);
    EXPECT_EQ(d[0], 0xCAFEF00Du);
    ASSERT_TRUE(vchassis({"dev", "3", "0", "0x16", "poke", "0x10", "0x61", "0x62", "0x63"}));
    memset(d, 0, sizeof d);
    ASSERT_EQ(run({"/SYSTEM#0/NODE#3"}, "TAPI_I2C", {0, 0x10, 3, 0}, d), 0u);
    // The first byte read is the lowest of the word, so 0x61, 0x62, 0x63 appear as 0x636261. The
    // mask removes the byte that was not asked for.
    EXPECT_EQ(d[0] & 0xFFFFFF, 0x636261u);
    memset(d, 0, sizeof d);
    ASSERT_EQ(run({"/SYSTEM#0/NODE#3"}, "TAPI_I2C", {0, 0x11, 2, 1}, d), 0u);
    // The queued read starts one register later, at 0x11, and so returns 0x62 and 0x63.
    EXPECT_EQ(d[0] & 0xFFFF, 0x6362u);
    EXPECT_EQ(d[8], 1u);
    ASSERT_EQ(run({"/SYSTEM#0/BOBC#0"}, "TAPI_GPIO", {2, 5, 0x31}, d), 0u);
    EXPECT_EQ(d[0], 0x31u);
    // The service processor's buses go through the socket too.
    unsigned char w[2 + 2] = {0x00, 0x40, 0xAB, 0xCD}, a[2] = {0x00, 0x40}, r[2] = {};
    // The first two bytes are the address 0x0040 and the other two are data. They stay within one
    // page, so no wrap takes place.
    EXPECT_EQ(i2c_master_write_on_bus(0, 0x50, w, 4), 0);
    // The ROM answers again once its 5 ms write cycle has passed.
    sp::platform::clock::sleepMs(6);
    EXPECT_EQ(i2c_writeread_on_bus(0, 0x50, a, r, 2, 2), 0);
    EXPECT_EQ(r[0], 0xAB);
    EXPECT_EQ(r[1], 0xCD);
    // The fault is set from outside for any register and counts once, so it is the HAP run next
    // that meets it.
    ASSERT_TRUE(vchassis({"dev", "3", "0", "0x16", "nak", "-1", "1"}));
    HCEInfo info;
    EXPECT_EQ(run({"/SYSTEM#0/NODE#3"}, "TAPI_I2C", {0, 0x10, 1, 0}, d, &info), 0x7000au);
    ASSERT_NE(recOf(info), nullptr);
    EXPECT_EQ(recOf(info)->code, HAPI_HW_ACCESS_UE);
    // Bit 15 of the status is set just as it is for a NAK in the test's own process, so the
    // failure details survive the way through the socket.
    EXPECT_EQ(recOf(info)->status[0] & 0x8000, 0x8000);
}

} // namespace
} // namespace hapitest
