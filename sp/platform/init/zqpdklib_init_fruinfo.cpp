// The unit inventory files: "/tmp/fruinfo.txt" (presence and identity of
// the field-replaceable units), "/tmp/frueinfo.txt" (the same with CPU,
// memory, fan and version lines, board identifiers and the remote support
// identifier), and on request a hardware-configuration snapshot whose
// status columns come from the live sensors. Each file is written whole
// under a temporary name and renamed into place.

#include "platform/init/CmuFru.h"
#include "platform/init/FruArea.h"
#include "platform/init/PlatInit.h"
#include "platform/init/PlatInitInternal.h"

#include "baseutil/basefile.h"
#include "baseutil/firmup.h"
#include "baseutil/sputil.h"
#include "dataload/CpuHardInfo.h"
#include "ipmistack/IpmiStack.h"
#include "modelsysobj/ModelTypes.h"
#include "objtree/Component.h"
#include "platform/RootPath.h"
#include "prochelp/SystemRecords.h"
#include "prochelp/zqlib_util.h"

#include <stdarg.h>
#include <stdio.h>

#include <cctype>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

using namespace sp::platinit;
using sp::sysobj::Component;

namespace {

// Builds text inventories of the chassis and its units by walking the component tree, one line per
// unit, and stores them as files. The entry point takes the mutex, creates an Inventory for each
// Kind it needs, and hands the finished string to replaceFile. Inventory reads the root's records
// once, then its unit methods append to a shared Writer in a fixed order. The Kind decides which
// fields a line has and whether the status is plain presence or a sensor word read through
// HardConf_GetSensorReading. Units that are absent or cannot be read still get a line, with dashes
// for fields that are not known.
constexpr const char* FRUINFO_FILE = "/tmp/fruinfo.txt";
constexpr const char* FRUEINFO_FILE = "/tmp/frueinfo.txt";
constexpr const char* HARDCONF_DIR = "/tmp/hardconf";
constexpr int CHASSIS = BMC_INIT_CHASSIS_INST;
constexpr int FILE_CMUS = 4;
constexpr int FANUS = 4;

// Both status tables are indexed by bit number and need ten rows, because stateText accepts rows 0
// to 9 for either one. The order of the rows is therefore part of the sensor decoding.
const char* const ststbl[] = {"Not-Present", "Normal", "ResetRequest-C", "ResetRequest-U", "Warning",
                              "ReservedAlarm", "Alarm", "EAlarm", "RouterEAlarm", "EPO"};
const char* const e_ststbl[] = {"Not-Present", "Normal", "MCE", "CEI", "CERR", "CER", "DE", "UERR", "UE", "FE"};
const char* const pwrtbl[] = {"Off", "On"};
// Four entries here and eight in the vendor table match the masks 3 and 7 used in cpu(), so a
// masked field cannot index past the end.
const char* const sizetbl[] = {"8GB", "4GB", "16GB", "-"};
const char* const vendtbl[] = {"-", "Samsung", "-", "-", "-", "-", "SK Hynix", "-"};

// Held for the whole of zqpdklib_init_fruinfo_file, so two callers cannot interleave their
// building and replacing of the same files.
std::mutex fruinfofile_mutex;

// The three files: the presence file, the extended file, the snapshot.
enum Kind { FRU, FRUE, HARDCONF };

unsigned long ul(long v)
{
    return static_cast<unsigned long>(v);
}

// A state word's row; a word with no bit set or no row prints "Unknown".
const char* stateText(const char* const* table, uint16_t word)
{
    if (word == 0)
        return "Unknown";
    // The lowest set bit picks the row, so with several bits set the lower one wins: 0x0006 gives
    // row 1, "Normal", in both tables. Zero is handled above because it has no set bit to find.
    // Bits 10 and up have no row.
    const int row = sputil_ntz16(word);
    return row <= 9 ? table[row] : "Unknown";
}

// A text field of a record that need not end in NUL.
std::string text(const char* field, size_t size)
{
    size_t n = 0;
    // The size test comes first, so a field filled to its last byte is not read beyond its end.
    while (n < size && field[n] != '\0')
        ++n;
    return std::string(field, n);
}

// Collects the output in memory, so a file is only written once every line of it exists.
class Writer {
public:
    // The attribute counts the hidden object argument as 1, hence format 2 and arguments from 3.
    // It lets the compiler check each call's arguments against its format string.
    void line(const char* format, ...) __attribute__((format(printf, 2, 3)))
    {
        char buf[512];
        va_list ap;
        va_start(ap, format);
        // Text longer than 511 characters is cut here and still ends in NUL, so a long field
        // shortens its line but cannot overrun buf.
        vsnprintf(buf, sizeof buf, format, ap);
        va_end(ap);
        out_ += buf;
        out_ += '\n';
    }
    const std::string& str() const { return out_; }

private:
    std::string out_;
};

// A null component, a component not marked installed and a failed property read all count as
// absent. Callers can therefore pass the result of component() straight in.
bool installed(Component* c)
{
    if (!c)
        return false;
    try {
        current_common_info_t info{};
        c->getProperty(PROP_CURRENT_COMMON_INFO, &info, sizeof info);
        return info.isInstalled();
    } catch (...) {
        return false;
    }
}

// A property read into a zeroed buffer; a failed read leaves it zeroed.
void readProperty(Component* c, int key, void* buf, unsigned size)
{
    std::memset(buf, 0, size);
    if (!c)
        return;
    try {
        c->getProperty(key, buf, size);
    } catch (...) {
        // Cleared a second time because a read that threw may already have filled part of the
        // buffer, and callers rely on all or nothing.
        std::memset(buf, 0, size);
    }
}

struct Board {
    board_str_info_t str{};
    int boardId = 0;
};

// Reads the unit's whole FRU image and takes two things from it: the board area, decoded by
// get_board_info, and the board identifier. Both offsets must lie inside size, as the vector is
// indexed without a range check. After a failed read the image is all zeros, so the identifier is
// 0.
Board boardOf(Component* c, unsigned size, size_t boardArea, size_t internalArea)
{
    std::vector<uint8_t> fru(size);
    readProperty(c, PROP_FRU_INFO, fru.data(), size);
    Board b;
    board_area_t area;
    // Copied out rather than cast in place, because the area's offset in the byte image need not
    // suit the alignment of board_area_t.
    std::memcpy(&area, &fru[boardArea], sizeof area);
    get_board_info(&b.str, &area);
    // Only the low byte is used, so the printed BoardID lies between 0 and 255.
    b.boardId = fru[internalArea + FRU_BOARD_ID_LOW_BYTE];
    return b;
}

// Status and power words of a unit's sensors; false when a read failed.
bool readState(int sensor, int inst, uint16_t& word)
{
    return HardConf_GetSensorReading(static_cast<uint8_t>(sensor), inst, &word) == 0;
}

// One object serves one file. build() appends to w_ without clearing it, so a second call on the
// same object would repeat every line after the first set.
class Inventory {
public:
    explicit Inventory(Kind kind) : kind_(kind)
    {
        // The root's two records are read once here and shared by all unit methods. If the root is
        // missing they stay zeroed: the identity texts come out empty and, with zero PSU slots, no
        // PSU lines are written.
        root_ = Component::getRoot();
        readProperty(root_, PROP_SETUP_ID_INFO, &id_, sizeof id_);
        readProperty(root_, PROP_CURRENT_INFO, &sys_, sizeof sys_);
    }

    std::string build()
    {
        // The presence file has no version line, so its first line is the chassis.
        if (kind_ != FRU)
            version();
        chassis();
        for (int i = 0; i < FILE_CMUS; ++i)
            cmu(i);
        board("BMCU#00", COMPO_BIOU, 0x30);
        board("BMCIF#00", COMPO_IORC, 0x44);
        for (int i = 0; i < FANUS; ++i)
            fanu(i);
        // The slot count comes from the root record, which zqpdklib_init_hardware_iorc fills from
        // a raw byte, so it is capped here. Slot 17 uses status sensor 0x32 + 17 = 0x43; one more
        // would reach 0x44, the sensor that the BMCIF#00 line uses.
        for (int n = 0; n < sys_.available_psu_slots && n < 18; ++n)
            psu(n);
        return w_.str();
    }

private:
    void version()
    {
        firmup_ver_control_t info;
        // The order of the tests matters: info is not initialised, so it may be looked at only
        // after the read has succeeded. A version whose first character is not printable, an empty
        // one included, is shown as a dash.
        if (zqlib_read_firmup_info_file(&info) == 0 && std::isprint(static_cast<unsigned char>(info.hcpversion[0])))
            w_.line("HCPVersion:%s;", text(info.hcpversion, sizeof info.hcpversion).c_str());
        else
            w_.line("HCPVersion:-;");
    }

    void chassis()
    {
        const std::string sn = text(id_.serialNo, sizeof id_.serialNo);
        const std::string pn = text(id_.systemID, sizeof id_.systemID);
        const unsigned brand = sys_.brand_data;
        // The presence file differs in more than length: its ID is the series name and stands
        // before PN, while the other two kinds print zumraID after SN.
        if (kind_ == FRU) {
            w_.line("/CHASSIS Status:Present; ID:%s; PN:%s; SN:%s; BRAND:%8.8x;",
                    text(id_.seriesName, sizeof id_.seriesName).c_str(), pn.c_str(), sn.c_str(), brand);
            return;
        }
        const std::string zid = text(id_.zumraID, sizeof id_.zumraID);
        if (kind_ == FRUE) {
            w_.line("/CHASSIS Status:Present; PN:%s; SN:%s; ID:%s; BRAND:%8.8x;", pn.c_str(), sn.c_str(), zid.c_str(),
                    brand);
            return;
        }
        uint16_t st = 0, pw = 0;
        // Both readings must succeed. If either fails, the identity fields are replaced by dashes
        // too, although they were read from the root, and only BRAND keeps its value.
        if (readState(0x21, CHASSIS, st) && readState(0, CHASSIS, pw))
            w_.line("/CHASSIS Status:%s; PWR:%s; PN:%s; SN:%s; ID:%s; BRAND:%8.8x;", stateText(ststbl, st),
                    pwrtbl[(pw & 1) ? 0 : 1], pn.c_str(), sn.c_str(), zid.c_str(), brand);
        else
            w_.line("/CHASSIS Status:-; PWR:-; PN:-; SN:-; ID:-; BRAND:%8.8x", brand);
    }

    // Writes the CMU's line, then its CPUs and memories except in the presence file, then its card
    // and SSD slots. The lines below an absent CMU are still written, as Not-Present, so the set
    // of lines does not depend on what is fitted.
    void cmu(int i)
    {
        Component* c = component(COMPO_CMU, i);
        const bool present = installed(c);
        // A CMU takes every second sensor instance, counted from 1: CMU 0 is instance 1 and CMU 3
        // is instance 7. cpu() uses the same numbering with the CPU number added.
        const int inst = 2 * i + 1;
        if (!present) {
            if (kind_ == FRU)
                w_.line("/CMU#%02d Status:Not-Present; PN:-; SN:-; RV:-;", i);
            else if (kind_ == FRUE)
                w_.line("/CMU#%02d Status:Not-Present; PN:-; SN:-; RV:-; BoardID:-;", i);
            else
                w_.line("/CMU#%02d Status:Not-Present; PWR:-; PN:-; SN:-; RV:-; BoardID:-;", i);
        } else {
            const Board b = boardOf(c, FRU_CMU_SIZE, FRU_CMU_BOARD_AREA, FRU_CMU_INTERNAL_AREA);
            if (kind_ == FRU) {
                w_.line("/CMU#%02d Status:Present; PN:%s; SN:%s; RV:%s;", i, b.str.PN, b.str.SN, b.str.RV);
            } else if (kind_ == FRUE) {
                w_.line("/CMU#%02d Status:Present; PN:%s; SN:%s; RV:%s; BoardID:%d;", i, b.str.PN, b.str.SN,
                        b.str.RV, b.boardId);
            } else {
                uint16_t st = 0, pw = 0;
                // Sensor 3 gives the status and sensor 1 the power word. Bit 0 of the power word
                // means off, so 0x0001 prints "Off" and a word with that bit clear prints "On".
                if (readState(3, inst, st) && readState(1, inst, pw))
                    w_.line("/CMU#%02d Status:%s; PWR:%s; PN:%s; SN:%s; RV:%s; BoardID:%d;", i,
                            stateText(ststbl, st), pwrtbl[(pw & 1) ? 0 : 1], b.str.PN, b.str.SN, b.str.RV,
                            b.boardId);
                else
                    w_.line("/CMU#%02d Status:-; PWR:-; PN:-; SN:-; RV:-; BoardID:-;", i);
            }
        }
        if (kind_ != FRU) {
            cmu_intnl_use_area_info_t area{};
            if (present)
                readCmuArea(c, area);
            // The test of present is needed because the area of an absent CMU stays zeroed, and a
            // zero cpuUmount means mounted. A CPU marked unmounted is passed as null, which cpu()
            // reports as absent.
            for (int j = 0; j < 2; ++j)
                cpu(i, j, present && area.cpu[j].head.cpuUmount == 0 ? component(COMPO_CPU, j, c) : nullptr);
        }
        // Slots are listed for all three kinds. For a CMU without a component, c is null and
        // slot() reports Not-Present.
        for (int k = 0; k < 2; ++k)
            slot(i, k, "PCIECARD", COMPO_PCIECARD, 8, c);
        for (int k = 0; k < 2; ++k)
            slot(i, k, "SSD", COMPO_SSD, 0x91, c);
    }

    // A CPU (null when absent) and its four memories.
    void cpu(int i, int j, Component* c)
    {
        // Instances run from 1 across all CMUs: CMU 1, CPU 1 gives 2 * 1 + 1 + 1 = 4. The memories
        // below use the same instance and differ by sensor number.
        const int inst = 2 * i + j + 1;
        if (!c) {
            w_.line("/CMU#%02d/CPU#%02d Status:Not-Present; SN:-; Type:-; Core:-;", i, j);
            // An absent CPU still yields its four memory lines, keeping the file's layout the same
            // for any configuration.
            for (int k = 0; k < 4; ++k)
                memAbsent(i, j, k);
            return;
        }
        // The record is read into a heap buffer of exactly its own size. hard and fru point into
        // raw, so raw must outlive their last use in the memory loop.
        std::vector<uint8_t> raw(sizeof(current_cpu_hard_info_t));
        readProperty(c, PROP_CURRENT_HARD_INFO, raw.data(), static_cast<unsigned>(raw.size()));
        const auto* hard = reinterpret_cast<const current_cpu_hard_info_t*>(raw.data());
        const intnl_use_area_cpu_t& fru = hard->fru_intnl_use_area;
        // Ten bytes leave room for the nine serial characters passed to space_cut and a closing
        // NUL.
        char sn[10];
        space_cut(sn, fru.cpuSerialNo, 9);
        uint16_t st = 0;
        if (kind_ == FRUE)
            w_.line("/CMU#%02d/CPU#%02d Status:Present; SN:%s; Type:%d; Core:%d;", i, j, sn, hard->info.cpu_type,
                    fru.cpuCoreNum);
        else if (readState(0x0e, inst, st))
            w_.line("/CMU#%02d/CPU#%02d Status:%s; SN:%s; Type:%d; Core:%d;", i, j, stateText(e_ststbl, st), sn,
                    hard->info.cpu_type, fru.cpuCoreNum);
        else
            w_.line("/CMU#%02d/CPU#%02d Status:-; SN:-; Type:-; Core:-;", i, j);
        for (int k = 0; k < 4; ++k) {
            const intnl_use_area_cpumem_t& m = fru.mem[k];
            // A nonzero flag means the memory is not mounted. This is tested before any sensor is
            // read, so an unmounted memory costs no sensor request.
            if (m.cpuHBMUnmount != 0) {
                memAbsent(i, j, k);
                continue;
            }
            const char* status = "Present";
            if (kind_ == HARDCONF) {
                // The four memories have a sensor each, 0x24 to 0x27. A failed read turns this
                // memory's line into dashes and the loop goes on with the next.
                if (!readState(0x24 + k, inst, st)) {
                    w_.line("/CMU#%02d/CPU#%02d/MEM#%02d Status:-; SN:-; Size:-; Vendor:-; MPN:-; Datecode:-; Freq:-;",
                            i, j, k);
                    continue;
                }
                status = stateText(e_ststbl, st);
            }
            // The rate is split into thousands and remainder, and %03d keeps the leading zeros:
            // 2050 prints as 2.050, not 2.50. The masks keep the table index in range, so capacity
            // 2 prints "16GB" and 3 prints a dash.
            w_.line("/CMU#%02d/CPU#%02d/MEM#%02d Status:%s; SN:%9.9llx; Size:%s; Vendor:%s; MPN:%d; Datecode:%4.4x; "
                    "Freq:%d.%03d;",
                    i, j, k, status, static_cast<unsigned long long>(m.cpuHBMSerial), sizetbl[m.cpuHBMCapacity & 3],
                    vendtbl[m.cpuHBMVendor & 7], m.cpuHBMPart, m.cpuHBMDateCode, m.cpuHBMRate / 1000,
                    m.cpuHBMRate % 1000);
        }
    }

    void memAbsent(int i, int j, int k)
    {
        w_.line("/CMU#%02d/CPU#%02d/MEM#%02d Status:Not-Present; SN:-; Size:-; Vendor:-; MPN:-; Datecode:-; Freq:-;", i,
                j, k);
    }

    void slot(int i, int k, const char* name, int type, int sensor, Component* cmu)
    {
        // The parent is checked before the lookup, so a null CMU gives a null slot component,
        // which installed() treats as absent.
        Component* c = cmu ? component(type, k, cmu) : nullptr;
        if (!installed(c)) {
            w_.line("/CMU#%02d/%s#%02d Status:Not-Present;", i, name, k);
            return;
        }
        uint16_t st = 0;
        // The sensor is read for the snapshot only. Its instance is numbered like a CPU's: CMU 2,
        // slot 1 gives 2 * 2 + 1 + 1 = 6.
        if (kind_ != HARDCONF)
            w_.line("/CMU#%02d/%s#%02d Status:Present;", i, name, k);
        else if (readState(sensor, 2 * i + k + 1, st))
            w_.line("/CMU#%02d/%s#%02d Status:%s;", i, name, k, stateText(ststbl, st));
        else
            w_.line("/CMU#%02d/%s#%02d Status:-;", i, name, k);
    }

    // Serves the two single boards, which have no parent number: instance 0 of the type is looked
    // up and the sensor is read at the chassis instance.
    void board(const char* name, int type, int sensor)
    {
        Component* c = component(type, 0);
        if (!installed(c)) {
            if (kind_ == FRU)
                w_.line("/%s Status:Not-Present; PN:-; SN:-; RV:-;", name);
            else
                w_.line("/%s Status:Not-Present; PN:-; SN:-; RV:-; BoardID:-;", name);
            return;
        }
        const Board b = boardOf(c, FRU_MODEL_SIZE, FRU_MODEL_BOARD_AREA, FRU_MODEL_INTERNAL_AREA);
        uint16_t st = 0;
        if (kind_ == FRU)
            w_.line("/%s Status:Present; PN:%s; SN:%s; RV:%s;", name, b.str.PN, b.str.SN, b.str.RV);
        else if (kind_ == FRUE)
            w_.line("/%s Status:Present; PN:%s; SN:%s; RV:%s; BoardID:%d;", name, b.str.PN, b.str.SN, b.str.RV,
                    b.boardId);
        else if (readState(sensor, CHASSIS, st))
            w_.line("/%s Status:%s; PN:%s; SN:%s; RV:%s; BoardID:%d;", name, stateText(ststbl, st), b.str.PN,
                    b.str.SN, b.str.RV, b.boardId);
        else
            w_.line("/%s Status:-; PN:-; SN:-; RV:-; BoardID:-;", name);
    }

    void fanu(int i)
    {
        Component* u = component(COMPO_FANU, i);
        const bool present = installed(u);
        uint16_t st = 0;
        // present is tested before the sensor, so a missing fan unit reads Not-Present instead of
        // a sensor state.
        if (kind_ != HARDCONF || !present)
            w_.line("/FANU#%02d Status:%s;", i, present ? "Present" : "Not-Present");
        else if (readState(0xc9 + i, CHASSIS, st))
            w_.line("/FANU#%02d Status:%s;", i, stateText(e_ststbl, st));
        else
            w_.line("/FANU#%02d Status:-;", i);
        if (kind_ == FRU)
            return;
        for (int f = 0; f < 2; ++f) {
            // A fan counts as fitted only if its unit is. In the snapshot each fan has its own
            // sensor: unit 3, fan 1 uses 0xd1 + 2 * 3 + 1 = 0xd8, while the four units use 0xc9 to
            // 0xcc.
            const bool fan = present && installed(component(COMPO_FAN, f, u));
            if (kind_ != HARDCONF || !fan)
                w_.line("/FANU#%02d/FAN#%02d Status:%s;", i, f, fan ? "Present" : "Not-Present");
            else if (readState(0xd1 + 2 * i + f, CHASSIS, st))
                w_.line("/FANU#%02d/FAN#%02d Status:%s;", i, f, stateText(e_ststbl, st));
            else
                w_.line("/FANU#%02d/FAN#%02d Status:-;", i, f);
        }
    }

    void psu(int n)
    {
        Component* c = component(COMPO_PSU, n);
        if (!installed(c)) {
            if (kind_ == HARDCONF)
                w_.line("/PSU#%02d Status:Not-Present; PWR:-; PN:-; SN:-; RV:-;", n);
            else
                w_.line("/PSU#%02d Status:Not-Present; PN:-; SN:-; RV:-;", n);
            return;
        }
        const uint8_t type = psuTypeByte(sys_, n);
        int info = 0;
        const int ctl = zqlib_psu_ctlinfo(n, &info);
        // The FRU image is read and decoded only when bits 2 and 3 of the type byte are clear and
        // the control value lies between 0 and 5. Otherwise the supply is still listed as present,
        // with dashes for its identity.
        const bool identity = !(type & 0xc) && ctl >= 0 && ctl <= 5;
        board_str_info_t s{};
        if (identity) {
            std::vector<uint8_t> fru(FRU_PSU_SIZE);
            readProperty(c, PROP_FRU_INFO, fru.data(), FRU_PSU_SIZE);
            psu_product_area_t area;
            std::memcpy(&area, &fru[FRU_PSU_PRODUCT_AREA], sizeof area);
            get_psu_info(&s, &area);
        }
        if (kind_ != HARDCONF) {
            if (identity)
                w_.line("/PSU#%02d Status:Present; PN:%s; SN:%s; RV:%s;", n, s.PN, s.SN, s.RV);
            else
                w_.line("/PSU#%02d Status:Present; PN:-; SN:-; RV:-;", n);
            return;
        }
        uint16_t st = 0, pw = 0;
        // The power word is decoded unlike that of the chassis and the CMUs: here bit 10 (0x400)
        // set means "On". That bit comes from bit 2 of the sensor's optional status byte.
        if (!readState(0x32 + n, CHASSIS, st) || !readState(0x6f + n, CHASSIS, pw))
            w_.line("/PSU#%02d Status:-; PWR:-; PN:-; SN:-; RV:-;", n);
        else if (identity)
            w_.line("/PSU#%02d Status:%s; PWR:%s; PN:%s; SN:%s; RV:%s;", n, stateText(ststbl, st),
                    pwrtbl[(pw & 0x400) ? 1 : 0], s.PN, s.SN, s.RV);
        else
            w_.line("/PSU#%02d Status:%s; PWR:%s; PN:-; SN:-; RV:-;", n, stateText(ststbl, st),
                    pwrtbl[(pw & 0x400) ? 1 : 0]);
    }

    Kind kind_;
    Component* root_ = nullptr;
    setup_system_id_info_t id_{};
    current_system_info_t sys_{};
    Writer w_;
};

// An identifier of a snapshot file: letters, digits, '-' and '_', at most
// 64 characters, so that the name stays in its folder.
bool validId(const char* id)
{
    if (!id || !*id)
        return false;
    size_t n = 0;
    for (; id[n] != '\0'; ++n) {
        // isalnum is defined only for unsigned char values and EOF, so a char that may be negative
        // is converted first.
        const unsigned char c = static_cast<unsigned char>(id[n]);
        // n is the index of a character that is not NUL, so 64 characters pass and the 65th fails.
        if (n >= 64 || !(std::isalnum(c) || c == '-' || c == '_'))
            return false;
    }
    return true;
}

// Traces the failure under the caller's number and records an internal error against the chassis.
// It does not stop the caller.
void createFailed(unsigned long id, const char* what)
{
    trace(ERR, id, what);
    zqpdklib_Set_Error_Buffer_nopos("BFW_INTERNAL", CHASSIS, "fruinfo mk fail", nullptr);
}

} // namespace

// Asks the board controller for one sensor and folds the two status bytes into a word. On failure
// the word is set to 0 and -1 is returned, so callers must check the result and not the word.
extern "C" int HardConf_GetSensorReading(uint8_t SensorNum, int BMCInst, uint16_t* Status)
{
    uint8_t req[1] = {SensorNum};
    GetSensorReadingRes_T res{};
    // Preset to a failure code, so a request that leaves the response untouched is not taken for a
    // success.
    res.CompletionCode = 0xff;
    GetSensorReading(req, 1, reinterpret_cast<uint8_t*>(&res), BMCInst);
    if (res.CompletionCode != 0) {
        *Status = 0;
        trace(ERR, 0x3700013, "[HW_INIT]:zqpdklib_init_fruinfo_file GetSensorReading Error BMCInst=%d SNS=%d.",
              ul(BMCInst), SensorNum);
        return -1;
    }
    *Status = static_cast<uint16_t>(res.ComparisonStatus | (res.OptionalStatus & 0x7f) << 8);
    return 0;
}

// Mode 0 rewrites the two standing files and ignores FromID; any other mode writes a snapshot
// named after FromID. Nothing is returned, so failures show only in the trace and the error
// record.
extern "C" void zqpdklib_init_fruinfo_file(int mode, char* FromID)
{
    std::lock_guard<std::mutex> lock(fruinfofile_mutex);
    trace(INFO, 0x3700000, "[HW_INIT]:zqpdklib_init_fruinfo_file start.");
    if (mode == 0) {
        // Both texts are complete before either file is replaced. If the first replacement fails,
        // the second file is left as it was.
        const std::string fru = Inventory(FRU).build();
        const std::string frue = Inventory(FRUE).build();
        if (replaceFile(FRUINFO_FILE, fru.data(), fru.size()) != 0)
            createFailed(0x3700001, "[HW_INIT]:zqpdklib_init_fruinfo_file file create failed.");
        else if (replaceFile(FRUEINFO_FILE, frue.data(), frue.size()) != 0)
            createFailed(0x3700011, "[HW_INIT]:zqpdklib_init_fruinfo_file efile create failed.");
    } else if (!validId(FromID)) {
        // The identifier becomes part of a path: nothing outside the
        // snapshot folder may be named by it.
        trace(ERR, 0x3700014, "[HW_INIT]:zqpdklib_init_fruinfo_file bad hardconf id.");
        // A rejected identifier is recorded with the same number as a snapshot that could not be
        // written; the trace just before tells the two apart.
        createFailed(0x3700012, "[HW_INIT]:zqpdklib_init_fruinfo_file hardconffile create failed.");
    } else {
        const std::string conf = Inventory(HARDCONF).build();
        char path[128];
        // The longest name has 13 + 10 + 64 + 4 = 91 characters, so with the limit in validId the
        // path cannot be cut.
        snprintf(path, sizeof path, "%s/hardconf_%s.txt", HARDCONF_DIR, FromID);
        // The folder must exist before the file is put into it. Mode 0700 gives access to the
        // owner only.
        sp::platform::makeDirs(sp::platform::rootPath(HARDCONF_DIR), 0700);
        if (replaceFile(path, conf.data(), conf.size()) != 0)
            createFailed(0x3700012, "[HW_INIT]:zqpdklib_init_fruinfo_file hardconffile create failed.");
    }
    trace(INFO, 0x37000ff, "[HW_INIT]:zqpdklib_init_fruinfo_file end.");
}
