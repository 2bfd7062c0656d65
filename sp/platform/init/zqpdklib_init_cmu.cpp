// CMU and node initialisation: at an AC-on for every present CMU, on
// insertion for one. Each present CMU is brought up on a thread of its own;
// after their joins the CPU configuration of every mounted node is checked,
// then each mounted node is brought up on a thread of its own.

#include "platform/init/CmuFru.h"
#include "platform/init/CpuCheck.h"
#include "platform/init/PlatInit.h"
#include "platform/init/PlatInitInternal.h"

#include "dataload/CpuHardInfo.h"
#include "dataload/GenDataLoader.h"
#include "devlayer/DevLayer.h"
#include "ipmi/sensors/zqpdklib_init_sensor.h"
#include "ipmistack/IpmiStack.h"
#include "kernel/sbcdrv/mbc_ioctl.h"
#include "modelsysobj/ModelTypes.h"
#include "objtree/Component.h"
#include "prochelp/SystemRecords.h"
#include "sbcfd/SbcFd.h"

#include <pthread.h>

#include <cstring>
#include <vector>

using namespace sp::platinit;
using sp::sysobj::Component;

namespace {

// Reads the presence word once and uses it to choose the CMUs for the whole run. CMU threads mark
// units from the FRU's internal-use area, load generation data and run the stand-by table; node
// threads do the same for router, cables, SSD and card. The calling thread joins each group before
// going on, since the CPU check between them needs the CMUs finished and the nodes not yet
// started. On an insertion the threads leave the interrupt enables closed, and the caller opens
// them after the sensors are initialised again.
constexpr int CMU_MAX = 8;
constexpr int NODE_MAX = 16;
// Each of these debug bits holds back one error record. The shortage is still traced, and the
// install marks do not change.
constexpr uint32_t DEBUG_IGNORE_NO_CMU = 1u << 7;
constexpr uint32_t DEBUG_IGNORE_NO_CPU = 1u << 8;
constexpr uint32_t DEBUG_IGNORE_NO_MAC = 1u << 10;
constexpr uint32_t DEBUG_IGNORE_NO_MEM = 1u << 11;
constexpr const char* TEST_MACHINE_FILE = "/data/Morvel_on_Quorva_TM";

// A debug console line of the IPMI stack: "[file:line]" and the text.
#define DEBUG_LINE(fmt, ...)                                                                                       \
    IDBG_LINUXAPP_DbgOut(0x82, "[%s:%d]" fmt, __FILE__, __LINE__, "zqpdklib_init_cmu.cpp", __LINE__, ##__VA_ARGS__)

unsigned long ul(int v)
{
    return static_cast<unsigned long>(v);
}

uint32_t cmucBase(int cmuno)
{
    // Each controller has a window of 2 MiB: CMU#0 starts at 0x2000000 and CMU#3 at 0x2600000. The
    // low 21 bits are zero, so a register offset can be joined with an OR.
    return static_cast<uint32_t>(((cmuno & 7) + 16) << 21);
}

// The values read before and after go only to the debug lines; the write of 7 in between is the
// step that acts. Results of the register calls are not checked, so a failed access shows up as an
// unchanged value.
void clearAocPresenceInterrupt(int cmuno, const char* where)
{
    uint32_t sts = 0;
    uint32_t intr = 0;
    boardReg(true, cmucBase(cmuno) | 0x40010, sts, 1);
    boardReg(true, cmucBase(cmuno) | 0x40014, intr, 1);
    DEBUG_LINE("CMU#%d AOC Present Status=%x (in %s,before)", cmuno, sts,
                         where);
    DEBUG_LINE("CMU#%d AOC Present Interrupt=%x (in %s,before)", cmuno,
                         intr, where);
    uint32_t seven = 7;
    boardReg(false, cmucBase(cmuno) | 0x40014, seven, 1);
    boardReg(true, cmucBase(cmuno) | 0x40010, sts, 1);
    boardReg(true, cmucBase(cmuno) | 0x40014, intr, 1);
    DEBUG_LINE("CMU#%d AOC Present Status=%x (in %s, after)", cmuno, sts,
                         where);
    DEBUG_LINE("CMU#%d AOC Present Interrupt=%x (in %s, after)", cmuno,
                         intr, where);
}

// The product variant (the root's variant character ']') in a CPU's
// record: bit 0 of operating-point word 5 and the variant flag.
void applyVariant(Component* cpu, bool variant)
{
    try {
        // Held from the read to the write back, so that no other holder of the lock can change the
        // record in between and have its change overwritten.
        Component::WriteLock lock(cpu);
        std::vector<uint8_t> rec(sizeof(current_cpu_hard_info_t), 0);
        cpu->getProperty(PROP_CURRENT_HARD_INFO, rec.data(), static_cast<unsigned>(rec.size()));
        auto* h = reinterpret_cast<current_cpu_hard_info_t*>(rec.data());
        // The bit is only ever added here, never removed, while the flag below is written for both
        // cases.
        if (variant)
            h->gendata.opsr_c[5] |= 1u;
        h->opsr_c5_variant_enable = variant ? 1u : 0u;
        cpu->setProperty(PROP_CURRENT_HARD_INFO, rec.data(), static_cast<unsigned>(rec.size()));
    } catch (...) {
    }
}

bool productVariant()
{
    setup_system_info_t setup{};
    try {
        if (Component* root = Component::getRoot())
            root->getProperty(PROP_SETUP_INFO, &setup, sizeof setup);
    } catch (...) {
    }
    // Without a root, or when the property cannot be read, the structure is still zero and the
    // answer is false.
    return setup.variant4 == ']';
}

void loadCmuHardInfo(Component* cmu, const bool mounted[2])
{
    const int c = cmu->getNo();
    const bool variant = productVariant();
    try {
        // One loader serves the CMU and its CPUs. An exception leaves the whole block, so the
        // units that would have followed get no generation data, but the thread carries on.
        sp::dataload::GenDataLoader loader;
        loader.setCMUHardInfo(cmu);
        for (int k = 0; k < 2; ++k) {
            // An unmounted CPU is passed over together with the units below it.
            if (!mounted[k])
                continue;
            Component* cpu = component(COMPO_CPU, k, cmu);
            if (!cpu)
                continue;
            trace(INFO, 0x310000e, "[HW_INIT_CMU_U]:set CMU#%d/CPU#%d current_hard and genload start.",
                  static_cast<unsigned long>(c), static_cast<unsigned long>(k));
            loader.setCPUHardInfo(cpu);
            // Must follow the CPU's load: it changes the record just filled, and a load afterwards
            // could undo the change.
            applyVariant(cpu, variant);
            // The CPU's own I/O controller: the first IOC of the tree is
            // another CPU's.
            if (Component* ioc = component(COMPO_IOC, 0, cpu))
                if (componentStatus(COMPO_IOC, 0, cpu) & STATUS_INSTALLED)
                    loader.setIOCHardInfo(ioc);
            if (Component* rnr = component(COMPO_RNR, 0, cpu))
                loader.setRNRHardInfo(rnr);
            if (Component* rni = component(COMPO_RNI, 0, cpu))
                loader.setRNIHardInfo(rni);
            trace(INFO, 0x310000f, "[HW_INIT_CMU_U]:set CMU#%d/CPU#%d current_hard and genload end.",
                  static_cast<unsigned long>(c), static_cast<unsigned long>(k));
        }
    } catch (...) {
    }
}

// Brings up one CMU: power switch, FRU, install marks, hardware data, stand-by table, interrupts.
// It runs in parallel with other CMUs. No failure ends it early; errors are marked, traced or
// buffered.
void initCmuOne(Component* cmu, bool openMask)
{
    const int c = cmu->getNo();
    const int b = 2 * c + 1;
    trace(INFO, 0x3100000, "[HW_INIT_CMU_U]:CMU#%d Init_Hardware_Cmu_one start.", ul(c));
    DEBUG_LINE("CMU#%d initialize start", c);
    trace(INFO, 0x3100001, "[HW_INIT_CMU_U]:CMU#%d set PSW on.", ul(c));
    // The CMU's bit is given both as parameter and as data: for CMU#3 both first words are 0x8.
    // The switch is set before the first access to the CMU's FRU.
    uint32_t para[2] = {1u << c, 0};
    uint32_t data[2] = {1u << c, 0};
    Hap_Exec(COMPO_BOBC, 0, "BOB_R_BOBC_STBYSW", "WRITE", para, data);
    markInstalled(cmu);
    uint32_t status = 0;
    uint32_t option = 0;
    const int fr = zqpdklib_hardware_frurom(COMPO_CMU, c, &status, &option);
    // The run continues after a FRU error; what the internal-use area then holds decides which
    // units get marked.
    if (fr < 0) {
        trace(ERR, 0x3100003, "[HW_INIT_CMU_U]:CMU#%d FRUROM error(%d).", ul(c), ul(fr));
        setStatus(cmu, 0x1000);
    }
    trace(INFO, 0x3100005, "[HW_INIT_CMU_U]:set install to under CMU#%d units start.", ul(c));
    cmu_intnl_use_area_info_t area;
    readCmuArea(cmu, area);
    // The flag means "unmounted", so an area left all zero counts both CPUs as mounted. That is
    // why the separate test below is needed before trusting the finer details.
    bool mounted[2] = {area.cpu[0].head.cpuUmount == 0, area.cpu[1].head.cpuUmount == 0};
    // Without the internal-use area nothing is known of the CPUs' memory
    // controllers and stacks: the units below the CPUs keep their marks and
    // no shortage is recorded.
    const bool known = hasInternalArea(area);
    if (!known)
        trace(ERR, 0x3100013, "[HW_INIT_CMU_U]:CMU#%d no FRU internal-use area. CPU units left as they are.", ul(c));
    // Shortages are only noted while the CMU is locked; the error records are made after the lock
    // has been released.
    bool lacksCpu = false;
    bool lacksMac[2] = {};
    bool lacksMem[2] = {};
    try {
        Component::WriteLock lock(cmu);
        std::vector<Component*> below;
        for (int t : {COMPO_THRM, COMPO_ADC, COMPO_GPIO, COMPO_POL, COMPO_PSW})
            cmu->findComponent(t, below, false);
        // The variant for a caller that already holds the lock is used in this block.
        for (Component* u : below)
            setStatusLocked(u, STATUS_INSTALLED);
        // One missing CPU is enough, and the CMU gets a single record even if both are missing.
        if (!mounted[0] || !mounted[1]) {
            trace(ERR, 0x3100006, "[HW_INIT_CMU]:no available CPU in CMU#%d.", ul(c));
            if (bmc_init_debug_flag & DEBUG_IGNORE_NO_CPU)
                trace(INFO, 0x3100007, "[HW_INIT_CMU]:ignore no available CPU check for debug.");
            else
                lacksCpu = true;
        }
        for (int k = 0; k < 2; ++k) {
            if (!mounted[k])
                continue;
            Component* cpu = component(COMPO_CPU, k, cmu);
            setStatusLocked(cpu, STATUS_INSTALLED);
            if (!known)
                continue;
            // The packed area holds the CPU part unaligned: work on a copy.
            intnl_use_area_cpu_t soc;
            std::memcpy(&soc, &area.cpu[k].cpu, sizeof soc);
            int macs = 0;
            int mems = 0;
            for (int j = 0; j < 4; ++j) {
                // The highest bit belongs to MAC#0: a value of 0xE0 marks MAC#0 to MAC#2, and the
                // count of 3 is then a shortage.
                if (soc.cpuAvailableMAC & (0x80u >> j)) {
                    setStatusLocked(component(COMPO_MAC, j, cpu), STATUS_INSTALLED);
                    ++macs;
                }
                // This flag has the opposite sense to the MAC bits: 0 means the memory is there.
                if (soc.mem[j].cpuHBMUnmount == 0) {
                    setStatusLocked(component(COMPO_MEM, j, cpu), STATUS_INSTALLED);
                    ++mems;
                }
            }
            if (macs < 4) {
                trace(ERR, 0x3100008, "[HW_INIT_CMU]:no available MAC in CMU#%d/CPU#%d.", ul(c), ul(k));
                if (bmc_init_debug_flag & DEBUG_IGNORE_NO_MAC)
                    trace(INFO, 0x3100009, "[HW_INIT_CMU]:ignore no available MAC check for debug.");
                else
                    lacksMac[k] = true;
            }
            if (mems < 4) {
                trace(ERR, 0x310000a, "[HW_INIT_CMU]:no available MEM in CMU#%d/CPU#%d.", ul(c), ul(k));
                if (bmc_init_debug_flag & DEBUG_IGNORE_NO_MEM)
                    trace(INFO, 0x310000b, "[HW_INIT_CMU]:ignore no available MEM check for debug.");
                else
                    lacksMem[k] = true;
            }
            if (area.cpu[k].ioc.cpuAvailablePCIe & 0x80)
                setStatusLocked(component(COMPO_IOC, 0, cpu), STATUS_INSTALLED);
            setStatusLocked(component(COMPO_RNR, 0, cpu), STATUS_INSTALLED);
            setStatusLocked(component(COMPO_RNI, 0, cpu), STATUS_INSTALLED);
        }
    } catch (...) {
    }
    if (lacksCpu)
        zqpdklib_Set_Error_Buffer_compos("BFW_INITCMU_03", b, cmu, nullptr, nullptr, nullptr);
    // Each CPU reports under its own node's instance: CMU#3 has b = 7, so its CPU#1 reports under
    // 8.
    for (int k = 0; k < 2; ++k) {
        Component* cpu = component(COMPO_CPU, k, cmu);
        if (lacksMac[k])
            zqpdklib_Set_Error_Buffer_compos("BFW_INITCMU_04", b + k, cpu, nullptr, nullptr, nullptr);
        if (lacksMem[k])
            zqpdklib_Set_Error_Buffer_compos("BFW_INITCMU_05", b + k, cpu, nullptr, nullptr, nullptr);
    }
    trace(INFO, 0x310000c, "[HW_INIT_CMU_U]:set CMU#%d current_hard and genload start.", ul(c));
    // Comes before the load, so that the generation data goes into an initialised record.
    zqlib_hardinfo_init(cmu, nullptr);
    loadCmuHardInfo(cmu, mounted);
    trace(INFO, 0x310000d, "[HW_INIT_CMU_U]:set CMU#%d current_hard and genload end.", ul(c));
    trace(INFO, 0x3100010, "[HW_INIT_CMU_U]:CMU#%d stand-by initialize start.", ul(c));
    // The test machine does not run the stand-by table; all the other steps are the same there.
    if (!exists(TEST_MACHINE_FILE)) {
        static const int cmuc[] = {COMPO_CMUC, 0};
        Hap_Tbl_Exec(cmuc, c, "CMUC_STBYON");
    }
    trace(INFO, 0x3100012, "[HW_INIT_CMU_U]:CMU#%d stand-by initialize end.", ul(c));
    // Done before the enables are opened, so that a presence bit left over from the bring-up does
    // not raise an interrupt straight away.
    clearAocPresenceInterrupt(c, "cmu_init");
    if (openMask) {
        // Only the controller is opened here. The nodes are not initialised yet, and each node's
        // thread opens its own enable when it is done.
        const bool noNodes[2] = {false, false};
        cmuEnables(c, true, noNodes, true);
    }
    trace(INFO, 0x31000ff, "[HW_INIT_CMU_U]:CMU#%d Init_Hardware_Cmu_one end.", ul(c));
    DEBUG_LINE("CMU#%d initialize end", c);
}

// Brings up one node and its router. It relies on the CMU thread having finished, because it uses
// that CMU's controller and hangs cables below the CMU.
void initNodeOne(Component* node, bool openMask)
{
    const int n = node->getNo();
    trace(INFO, 0x3120000, "[HW_INIT_NODE_U]:NODE#%d Init_Hardware_Node_one start.", ul(n));
    markInstalled(node);
    markInstalled(component(COMPO_ROUTER, n));
    // The router's own record (coordinates, far ends, port identifiers) from
    // the generation data, as the CMU's units get theirs.
    if (Component* router = component(COMPO_ROUTER, n)) {
        // A failed router load is swallowed here, so the stand-by table and the unit checks still
        // run.
        try {
            sp::dataload::GenDataLoader loader;
            loader.setROUTERHardInfo(router);
        } catch (...) {
        }
    }
    if (!exists(TEST_MACHINE_FILE)) {
        static const int noderouter[] = {COMPO_NODE, COMPO_ROUTER, 0};
        Hap_Tbl_Exec(noderouter, n, "ROUTERNODE_STBYON");
    }
    // The cables belong to the CMU, not to a node, so only the even node handles them; otherwise
    // the two node threads of a CMU would do the work twice. NODE#6 handles those of CMU#3.
    if (n % 2 == 0) {
        const int c = n / 2;
        clearAocPresenceInterrupt(c, "node_init");
        uint32_t para[2] = {0, 0};
        uint32_t data[4] = {};
        Hap_Exec(COMPO_CMUC, c, "BOB_I_CMUC_UNIT_PRSNT", "READ_PRSNTSTATUS", para, data);
        trace(INFO, 0x3100014, "[HW_INIT_NODE_U]:CMU#%d aoc present status=%8.8x.", ul(c), data[0]);
        trace(INFO, 0x3100015, "[HW_INIT_NODE_U]:set install to under CMU#%d/aoc units start.", ul(c));
        Component* cmu = component(COMPO_CMU, c);
        // One bit per cable, set when present: a status of 0x5 marks AOC#0 and AOC#2.
        for (int i = 0; i < 3; ++i) {
            if (!(data[0] >> i & 1))
                continue;
            Component* aoc = component(COMPO_AOC, i, cmu);
            markInstalled(aoc);
            trace(INFO, 0x3100016, "[HW_INIT_NODE_U]:set CMU#%d/AOC#%d current_hard and genload start.", ul(c), ul(i));
            // Each cable has its own try block, so a failed load for one does not keep the next
            // from being marked and loaded.
            try {
                if (aoc) {
                    const uint16_t id[2] = {0, 257};
                    zqlib_hardinfo_init(aoc, id);
                    sp::dataload::GenDataLoader loader;
                    loader.setAOCHardInfo(aoc);
                }
            } catch (...) {
            }
            trace(INFO, 0x3100017, "[HW_INIT_NODE_U]:set CMU#%d/AOC#%d current_hard and genload end.", ul(c), ul(i));
        }
        trace(INFO, 0x3100018, "[HW_INIT_NODE_U]:set install to under CMU#%d/aoc units end.", ul(c));
    }
    uint32_t para[2] = {2, 0};
    uint32_t data[4] = {};
    Hap_Exec(COMPO_ROUTER, n, "BOB_R_ROUTER_GPIO", "READ_INPUT", para, data);
    trace(INFO, 0x3108002, "[HW_INIT_NODE_U]:NODE#%d. SSD/PCIECARD install check result=%8.8x.", ul(n), data[0]);
    Component* ssd = component(COMPO_SSD, 0, node);
    // These input bits are set when the unit is absent: a word of 0x8000 means the SSD is there
    // and the card is not. The force file makes the SSD count as absent whatever the bit says.
    if (!(data[0] & 0x4000) && !exists("/data/force_noSSD")) {
        markInstalled(ssd);
    } else {
        trace(ERR, 0x3108003, "[HW_INIT_NODE_U]:NODE#%d. SSD nothing.", ul(n));
        setStatus(ssd, 0, STATUS_INSTALLED);
    }
    Component* card = component(COMPO_PCIECARD, 0, node);
    Component* cable = component(COMPO_IOCABLE, 0, node);
    // Card and cable share this one bit and are marked or unmarked together.
    if (!(data[0] & 0x8000) && !exists("/data/force_noCARD")) {
        markInstalled(card);
        markInstalled(cable);
    } else {
        trace(ERR, 0x3108005, "[HW_INIT_NODE_U]:NODE#%d PCIECARD nothing.", ul(n));
        setStatus(card, 0, STATUS_INSTALLED);
        setStatus(cable, 0, STATUS_INSTALLED);
    }
    if (openMask) {
        // Picks this node alone: NODE#7 gives {false, true} for CMU#3. The other node may still be
        // starting up in its own thread.
        const bool self[2] = {n % 2 == 0, n % 2 == 1};
        cmuEnables(n / 2, false, self, true);
    }
    trace(INFO, 0x31200ff, "[HW_INIT_NODE_U]:NODE#%d Init_Hardware_Node_one end.", ul(n));
}

// The interrupt enables of an inserted CMU's controller and of its mounted
// nodes, opened once the nodes' sensors are initialised again.
void openInsertedMasks(int c, const bool mounted[2])
{
    // Controller and mounted nodes are opened in one call. A failure is only traced, and the
    // insertion goes on to its end.
    if (!cmuEnables(c, true, mounted, true))
        trace(ERR, 0x3040013, "[HW_INIT_CMU]:CMU#%d interrupt enables not opened.", ul(c));
}

// A CMU or node thread's argument: its number, and whether the thread
// leaves the controller's interrupt mask closed (an insertion opens it once
// the nodes' sensors are initialised again).
struct ThreadArg {
    int no = 0;
    bool keepMaskClosed = false;
};

void* cmuThread(void* arg)
{
    // The argument belongs to the caller's array, which must stay alive until this thread is
    // joined.
    const ThreadArg& a = *static_cast<ThreadArg*>(arg);
    const int c = a.no;
    trace(INFO, 0x3070000, "[HW_INIT_CMU_T]:CMU#%d Init_Cmu_Thread start.", ul(c));
    // A CMU without an object in the tree is skipped, and the thread ends normally.
    if (Component* cmu = component(COMPO_CMU, c))
        initCmuOne(cmu, !a.keepMaskClosed);
    trace(INFO, 0x30700ff, "[HW_INIT_CMU_T]:CMU#%d Init_Cmu_Thread end.", ul(c));
    return nullptr;
}

void* nodeThread(void* arg)
{
    const ThreadArg& a = *static_cast<ThreadArg*>(arg);
    const int n = a.no;
    trace(INFO, 0x3090000, "[HW_INIT_NODE_T]:NODE#%d Init_Node_Thread start.", ul(n));
    if (Component* node = component(COMPO_NODE, n))
        initNodeOne(node, !a.keepMaskClosed);
    trace(INFO, 0x30900ff, "[HW_INIT_NODE_T]:NODE#%d Init_Node_Thread end.", ul(n));
    return nullptr;
}

// Sets the type byte in the node's current information to 16. If the node or its record is
// missing, nothing is written and the trace shows type 0.
void decideIoNode(int n)
{
    trace(INFO, 0x3060000, "[HW_INIT_CMU_I]:NODE#%d Decision_IO_Node start.", ul(n));
    Component* node = component(COMPO_NODE, n);
    uint8_t type = 0;
    if (node) {
        try {
            // Covers both the read and the write back, so that the other fields go back unchanged.
            Component::WriteLock lock(node);
            std::vector<uint8_t> info(512, 0);
            const unsigned size = static_cast<unsigned>(node->getProperty(PROP_CURRENT_INFO, info.data(), 512));
            if (size > 0) {
                info[0] = 16; // current_node_info_t.type
                // Writes back only as many bytes as were read, so the property is not stretched to
                // the buffer's 512 bytes.
                node->setProperty(PROP_CURRENT_INFO, info.data(), size);
                type = info[0];
            }
        } catch (...) {
        }
    }
    trace(INFO, 0x30600ff, "[HW_INIT_CMU_I]:NODE#%d Decision_IO_Node end. type=%d", ul(n), type);
}

// A CMU inserted after start-up: its nodes' sensors, and the location LED
// restored from the saved state.
void afterInsertion(int no)
{
    // Both nodes' instances are initialised before the set call below: for CMU#3 these are 7 and
    // 8.
    for (int k = 0; k < 2; ++k) {
        trace(INFO, 0x3040011, "[HW_INIT_CMU]:BMCInst#%d sensor initialize for CMU insertion.", ul(2 * no + k + 1));
        zqpdklib_Init_Sensor_Node(2 * no + k + 1);
    }
    zqpdklib_Set_Sensor_Node(2 * no + 1);
    setup_system_info_t setup{};
    try {
        if (Component* root = Component::getRoot())
            root->getProperty(PROP_SETUP_INFO, &setup, sizeof setup);
    } catch (...) {
    }
    // The range is checked before the array is indexed. Entry 1 + no belongs to the CMU, so CMU#3
    // uses entry 4, and a value of 0 means there is no LED state to restore.
    if (no >= 0 && no < CMU_MAX && setup.maintenance_location_led[1 + no] != 0) {
        trace(INFO, 0x3040012, "[HW_INIT_CMU]:CMU#%d Location LED set. maintenance_location_led=%d", ul(no),
              setup.maintenance_location_led[1 + no]);
        zqpdklib_init_led(COMPO_CMU, no, 2, setup.maintenance_location_led[1 + no]);
    }
}

// Starts a thread; its id stays 0 when it cannot be created.
void start(pthread_t& tid, void* (*fn)(void*), ThreadArg* arg)
{
    // After a failed create the id's content is undefined, so it is set back to 0; the join loops
    // take 0 as "no thread here".
    if (pthread_create(&tid, nullptr, fn, arg) != 0) {
        tid = 0;
        DEBUG_LINE("Error creating thread \n");
    }
}

} // namespace

// Copies the internal-use area out of the CMU's FRU image. The area is cleared first, so on a
// false result it is all zero; the callers here ignore the result and work with that.
bool sp::platinit::readCmuArea(Component* cmu, cmu_intnl_use_area_info_t& area)
{
    std::memset(&area, 0, sizeof area);
    if (!cmu)
        return false;
    // The whole image is fetched into a buffer because the area lies at an offset inside it.
    std::vector<uint8_t> fru(CMU_FRU_SIZE, 0);
    try {
        cmu->getProperty(PROP_FRU_INFO, fru.data(), CMU_FRU_SIZE);
    } catch (...) {
        return false;
    }
    std::memcpy(&area, &fru[CMU_FRU_INTERNAL_AREA], sizeof area);
    return true;
}

extern "C" int zqpdklib_init_hardware_cmu(int no)
{
    trace(INFO, 0x3040000, "[HW_INIT_CMU]:zqpdklib_init_hardware_cmu start(no=%d).", ul(no));
    // The target range excludes its end: -1 gives 0 to 8, and CMU#3 gives 3 to 4.
    const int first = no == -1 ? 0 : no;
    const int end = no == -1 ? CMU_MAX : no + 1;
    trace(ERR, 0x3040001, "[HW_INIT_CMU]:target CMU(%d to %d) GIOU(%d to %d).", ul(first), ul(end), 0, 0);
    uint32_t para[1] = {0};
    uint32_t data[4] = {};
    // Read once, so that all the loops below agree on which CMUs are present even if one is
    // plugged or pulled meanwhile.
    Hap_Exec(COMPO_BOBC, 0, "BOB_I_BOBC_UNIT_PRSNT", "READ_PRSNTSTATUS", para, data);
    trace(INFO, 0x3040003, "[HW_INIT_CMU]:CMU/GIOU present status(%8.8x).", data[0]);
    // Bits 0-7 of the chassis controller's presence word are CMUs 0-7
    // (bits 8 and 9 the I/O units).
    const uint32_t present = data[0] & 0xff;
    // Looks at all eight CMUs, not only at the one inserted.
    if (present == 0) {
        trace(ERR, 0x3040004, "[HW_INIT_CMU]:no available CMU.");
        if (bmc_init_debug_flag & DEBUG_IGNORE_NO_CMU)
            trace(INFO, 0x3040005, "[HW_INIT_CMU]:ignore no available CMU check for debug.");
        else
            zqpdklib_Set_Error_Buffer_nopos("BFW_INITCMU_00", BMC_INIT_CHASSIS_INST, nullptr, nullptr);
    }
    // Used first for CMU threads and then for node threads, so an id must be back at 0 before its
    // second use.
    pthread_t tid[NODE_MAX] = {};
    // On an insertion the controllers' interrupt masks stay closed until
    // the nodes' sensors are initialised again: an error heard before that
    // would have its sensor states overwritten by the initialisation.
    ThreadArg targ[NODE_MAX];
    // CMU and node threads share these entries, as both need just the number and the same flag.
    // The array stays valid because all threads are joined before the function returns.
    for (int i = 0; i < NODE_MAX; ++i)
        targ[i] = {i, no != -1};
    // The range is tested before the shift, so the presence word is only shifted by a number
    // inside the target range.
    auto isPresent = [present, first, end](int c) { return c >= first && c < end && (present >> c & 1); };
    for (int c = first; c < end; ++c) {
        if (!isPresent(c))
            continue;
        start(tid[c], cmuThread, &targ[c]);
        trace(INFO, 0x3040006, "[HW_INIT_CMU]:creating CMU#%d initialize thread. tid=%d", ul(c),
              static_cast<unsigned long>(tid[c]));
    }
    trace(INFO, 0x3040007, "[HW_INIT_CMU]:waiting cmu initialize thread end.");
    for (int c = 0; c < CMU_MAX; ++c) {
        if (tid[c] == 0)
            continue;
        // All CMU threads must be done here: the code below reads the area again and checks the
        // CPUs whose records those threads filled.
        pthread_join(tid[c], nullptr);
        trace(INFO, 0x3040008, "[HW_INIT_CMU]:CMU#%d initialize thread(tid=%d) end.", ul(c),
              static_cast<unsigned long>(tid[c]));
        // Without this the later join loop would try to join a finished CMU thread a second time,
        // which is undefined.
        tid[c] = 0;
    }
    trace(INFO, 0x3040009, "[HW_INIT_CMU]:waiting cmu initialize thread completed.");
    bool mounted[CMU_MAX][2] = {};
    for (int c = first; c < end; ++c) {
        if (!isPresent(c))
            continue;
        cmu_intnl_use_area_info_t area;
        // Read again, because the threads hand nothing back. An unreadable area is zero and again
        // counts both CPUs as mounted.
        readCmuArea(component(COMPO_CMU, c), area);
        for (int k = 0; k < 2; ++k)
            mounted[c][k] = area.cpu[k].head.cpuUmount == 0;
        trace(INFO, 0x304000d, "[HW_INIT_CMU]:CMU#%d CPU#0 mount=%d. CPU#1 mount=%d.", ul(c), mounted[c][0],
              mounted[c][1]);
        for (int k = 0; k < 2; ++k) {
            if (!mounted[c][k])
                continue;
            // The node's type is settled before its CPU check, and both run one node at a time on
            // this thread.
            decideIoNode(2 * c + k);
            Config_Check_CPU(2 * c + k);
        }
    }
    // A loop of its own, so that no node thread starts before the CPUs of all target CMUs have
    // been checked.
    for (int c = first; c < end; ++c) {
        for (int k = 0; k < 2; ++k) {
            if (!isPresent(c) || !mounted[c][k])
                continue;
            const int n = 2 * c + k;
            start(tid[n], nodeThread, &targ[n]);
            trace(INFO, 0x304000e, "[HW_INIT_CMU]:creating NODE#%d initialize thread. tid=%d", ul(n),
                  static_cast<unsigned long>(tid[n]));
        }
    }
    trace(INFO, 0x304000f, "[HW_INIT_CMU]:waiting node initialize thread end.");
    for (int n = 0; n < NODE_MAX; ++n) {
        if (tid[n] == 0)
            continue;
        pthread_join(tid[n], nullptr);
        trace(INFO, 0x3040010, "[HW_INIT_CMU]:NODE#%d initialize thread(tid=%d) end.", ul(n),
              static_cast<unsigned long>(tid[n]));
    }
    // Only for an insertion. The sensors are initialised even if the CMU is no longer present, but
    // the enables are opened only for a present one and only for its mounted nodes.
    if (no != -1) {
        afterInsertion(no);
        if (isPresent(no))
            openInsertedMasks(no, mounted[no]);
    }
    trace(INFO, 0x30400ff, "[HW_INIT_CMU]:zqpdklib_init_hardware_cmu end(no=%d).", ul(no));
    if (bmc_init_comp_flag == 1)
        Regist_Buffered_Error();
    return 0;
}

// Opens or closes the interrupt enables of one CMU's controller, its nodes, or both, and leaves
// all other units as they are. True means that both masks were changed.
bool sp::platinit::cmuEnables(int c, bool controller, const bool nodes[2], bool open)
{
    if (c < 0 || c >= MBC_CMUC_MAX)
        return false;
    // An OR-set opens what its words have set; an AND-set keeps what its
    // words have set, so every unit left alone gets a word of all ones.
    const uint32_t rest = open ? 0u : ~0u;
    // For 0x200 this gives 0x200 when opening and 0xfffffdff when closing, so the AND clears just
    // that bit.
    auto word = [open](uint32_t bits) { return open ? bits : ~bits; };
    mbc_intr as{}, env{};
    as.fmt = env.fmt = MBC_BOARD_FMT;
    // Starts every unit with the neutral word; only the chosen ones are replaced below.
    as.u.quorva.bobc = env.u.quorva.bobc = rest;
    for (int k = 0; k < MBC_CMUC_MAX; ++k)
        as.u.quorva.cmuc[k] = env.u.quorva.cmuc[k] = rest;
    for (int k = 0; k < MBC_NODE_MAX; ++k)
        as.u.quorva.node[k] = env.u.quorva.node[k] = rest;
    if (controller) {
        as.u.quorva.cmuc[c] = word(0x200);
        env.u.quorva.cmuc[c] = word(0xc000);
    }
    for (int k = 0; k < 2; ++k) {
        if (!nodes[k])
            continue;
        // Nodes are numbered across the chassis: the second node of CMU#3 is entry 7.
        as.u.quorva.node[2 * c + k] = word(0x200);
        env.u.quorva.node[2 * c + k] = word(0x8000);
    }
    // Both requests are sent in any case: a failure of the first makes the result false but does
    // not hold back the second.
    const bool envDone =
        sp_dev_ioctl(global_sbcfd_env, open ? MBC_IOCTL_ORSET_ENV_MASK : MBC_IOCTL_ANDSET_ENV_MASK, &env) == 0;
    const bool asDone =
        sp_dev_ioctl(global_sbcfd_as, open ? MBC_IOCTL_ORSET_AS_MASK : MBC_IOCTL_ANDSET_AS_MASK, &as) == 0;
    return envDone && asDone;
}

// Reads or writes one register through the board driver. The size must not exceed 4, the length of
// the local buffer. On failure the caller's value stays as it was.
bool sp::platinit::boardReg(bool read, uint32_t address, uint32_t& value, unsigned size)
{
    mbc_reg_rw r{};
    r.cabinet = 0;
    r.address = address;
    r.size = size;
    unsigned char bytes[4] = {};
    // Copies the first bytes of the value, which on a little-endian processor are its low ones: a
    // size of 1 sends the 7 of the presence interrupt write as one byte.
    if (!read)
        std::memcpy(bytes, &value, size);
    r.data = bytes;
    if (sp_dev_ioctl(global_sbcfd_env, read ? MBC_IOCTL_SP_BOARD_R : MBC_IOCTL_SP_BOARD_W, &r) < 0)
        return false;
    if (read) {
        // Cleared first, so that a read of one byte does not leave old upper bytes in the caller's
        // value.
        value = 0;
        std::memcpy(&value, bytes, size);
    }
    return true;
}

