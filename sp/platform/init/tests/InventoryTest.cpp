// The inventory files on the default chassis' tree: the line of every unit
// in its file's form, the identity strings of the FRU areas, the snapshot
// file and its identifier, and a file that cannot be replaced.

#include "PlatInitTestSupport.h"
#include "platform/init/CmuFru.h"
#include "platform/init/FruArea.h"

#include "../../../log/eventlog/tests/LogTestSupport.h"

#include "ipmi/sensors/zqpdklib_sensor.h"
#include "modelsysobj/ModelTypes.h"
#include "objtree/Component.h"
#include "prochelp/SystemRecords.h"
#include "prochelp/zqlib_util.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace platinit_test;
using namespace sp::platinit;
using sp::sysobj::Component;

namespace {

// Builds a board area as it stands in a FRU image: the text is copied without a terminator and cut
// to the field. A type byte of 0 asks for one made from the text, so "SN12345" gets 0xc0 | 7 =
// 0xc7. To give a non-empty text the length zero, a case has to pass 0xc0, because 0 means derive.
board_area_t boardArea(const std::string& pn, const std::string& sn, uint8_t pnType = 0, uint8_t snType = 0)
{
    board_area_t a{};
    std::memcpy(a.partNumber, pn.data(), std::min(pn.size(), sizeof a.partNumber));
    std::memcpy(a.serialNumber, sn.data(), std::min(sn.size(), sizeof a.serialNumber));
    // The low six bits carry the length. It is taken from the whole text and not from the cut
    // copy, so a text longer than the field announces more than the field holds.
    a.partNumberType = pnType ? pnType : static_cast<uint8_t>(0xc0 | pn.size());
    a.serialNumberType = snType ? snType : static_cast<uint8_t>(0xc0 | sn.size());
    return a;
}

// Part number and revision share one field: the text up to the first blank is the part number, the
// next word the revision. With length 14, "CA05951-0001 A1" is cut to "CA05951-0001 A" before it
// is split, which gives revision "A"; with length 5 no blank is left and the revision is empty.
TEST(FruStrings, BoardAreaPartNumberRevisionAndSerial)
{
    struct Case {
        std::string pn, sn;
        uint8_t pnType, snType;
        const char *wantPn, *wantRv, *wantSn;
    } cases[] = {
        {"CA05951-0001 A1", "SN12345", 0, 0, "CA05951-0001", "A1", "SN12345"},
        {"CA05951-0001", "SN12345", 0, 0, "CA05951-0001", "", "SN12345"}, // no blank: no revision
        {"CA05951-0001 A1 junk", "SN 9", 0, 0, "CA05951-0001", "A1", "SN"},
        {"CA05951-0001 A1", "SN12345", 0xc0 | 14, 0xc0 | 3, "CA05951-0001", "A", "SN1"}, // lengths cut
        {"CA05951-0001 A1", "SN12345", 0xc0 | 5, 0xc0, "CA059", "", ""},
        // A length beyond the field reads no further than the field.
        {std::string(40, 'P'), std::string(12, 'S'), 0xff, 0xff, "PPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPP", "",
         "SSSSSSSSSSSS"},
        {"P " + std::string(30, 'R'), "", 0, 0, "P", "RRRRRRRRRRRRRRR", ""}, // revision at most 15
    };
    for (const Case& c : cases) {
        const board_area_t a = boardArea(c.pn, c.sn, c.pnType, c.snType);
        board_str_info_t s;
        // A non-zero pattern, so that a string left unwritten or without its terminator fails the
        // comparison.
        std::memset(&s, 0x55, sizeof s);
        get_board_info(&s, &a);
        EXPECT_STREQ(s.PN, c.wantPn) << c.pn;
        EXPECT_STREQ(s.RV, c.wantRv) << c.pn;
        EXPECT_STREQ(s.SN, c.wantSn) << c.pn;
    }
}

// Each string has its own length byte and ends at a blank or an unprintable byte as well as at
// that length. Both 9 and 0xc0 | 3 work as lengths, so the two top bits do not count; 0x3f asks
// for 63 characters and gets no more than the field.
TEST(FruStrings, PsuProductAreaStopsAtBlanksAndUnprintables)
{
    struct Case {
        std::string pn, sn, rv;
        uint8_t pnLen, snLen, rvLen;
        const char *wantPn, *wantSn, *wantRv;
    } cases[] = {
        {"PSU-2000W", "PS00000123", "R02", 9, 10, 3, "PSU-2000W", "PS00000123", "R02"},
        {"PSU 2000W", "PS\x01" "123", "R\x7f", 9, 6, 2, "PSU", "PS", "R"},
        {"PSU-2000W", "PS00000123", "R02", 0xc0 | 3, 0xc0 | 2, 0, "PSU", "PS", ""},
        {std::string(18, 'M'), std::string(14, 'S'), std::string(8, 'V'), 0x3f, 0x3f, 0x3f,
         "MMMMMMMMMMMMMMMMMM", "SSSSSSSSSSSSSS", "VVVVVVVV"},
    };
    for (const Case& c : cases) {
        psu_product_area_t a{};
        // These copies are not bounded by the field, unlike those in boardArea(), so a case's
        // strings must fit. Bytes behind a shorter string stay zero.
        std::memcpy(a.partModelNumber, c.pn.data(), c.pn.size());
        std::memcpy(a.serialNumber, c.sn.data(), c.sn.size());
        std::memcpy(a.version, c.rv.data(), c.rv.size());
        a.partModelNumberLength = c.pnLen;
        a.serialNumberLength = c.snLen;
        a.versionLength = c.rvLen;
        board_str_info_t s;
        std::memset(&s, 0x55, sizeof s);
        get_psu_info(&s, &a);
        EXPECT_STREQ(s.PN, c.wantPn) << c.pn;
        EXPECT_STREQ(s.SN, c.wantSn) << c.pn;
        EXPECT_STREQ(s.RV, c.wantRv) << c.pn;
    }
    char buf[12];
    std::memset(buf, 0x55, sizeof buf);
    // Without a blank the limit of 9 ends the copy and the terminator goes behind it, overwriting
    // the pattern; in the next call the blank after "1234" ends it earlier. The comparison uses
    // the returned pointer.
    EXPECT_STREQ(space_cut(buf, "123456789ABC", 9), "123456789");
    EXPECT_STREQ(space_cut(buf, "1234 6789", 9), "1234");
}

// Fixture with the default component tree on the temporary root. The tree is reached through
// Component::getRoot(), which lets the unit helpers be static; a test shapes the chassis by
// writing properties into it before it asks for a file.
class Inventory : public Fixture {
protected:
    void SetUp() override
    {
        // The base comes first because the tree is built on root_.
        Fixture::SetUp();
        tree_ = std::make_unique<sp::test::ScopedDefaultTree>(root_);
        root = Component::getRoot();
        ASSERT_NE(root, nullptr);
    }
    void TearDown() override
    {
        // The tree still exists while the base cleans up and goes last. The pointer in root must
        // not be used after that.
        Fixture::TearDown();
        tree_.reset();
    }

    // Looks below the root, or below `under` for a unit whose number counts within its parent,
    // such as a CPU of a CMU. A missing unit is reported with type and number, but the null is
    // still returned, so callers depend on the default tree having it.
    static Component* unit(int type, int no, Component* under = nullptr)
    {
        Component* c = (under ? under : Component::getRoot())->getComponent(type, no);
        EXPECT_NE(c, nullptr) << type << "#" << no;
        return c;
    }
    static void setInstalled(Component* c, bool on)
    {
        current_common_info_t info{};
        c->getProperty(PROP_CURRENT_COMMON_INFO, &info, sizeof info);
        // Switching on adds the installed bit and keeps the rest of the status; switching off
        // clears the whole word, so no alarm or init bit of an absent unit remains.
        info.status = on ? (info.status | 0x80000000u) : 0;
        c->setProperty(PROP_CURRENT_COMMON_INFO, &info, sizeof info);
    }
    // Replaces the unit's whole FRU copy by a zeroed image of `size` bytes with `data` at offset
    // `at`; at + len must not exceed size. Earlier content of the property is lost.
    static void setFru(Component* c, size_t size, size_t at, const void* data, size_t len,
                       std::vector<std::pair<size_t, uint8_t>> bytes = {})
    {
        std::vector<uint8_t> fru(size, 0);
        std::memcpy(&fru[at], data, len);
        // Single bytes are patched after the block, so they win where the two overlap.
        for (const auto& b : bytes)
            fru[b.first] = b.second;
        c->setProperty(PROP_FRU_INFO, fru.data(), static_cast<unsigned>(size));
    }
    std::vector<std::string> lines(const std::string& file)
    {
        std::vector<std::string> out;
        // getline also yields a last line without a newline, so a missing final newline does not
        // show up here.
        std::istringstream in(root_.readFile(file));
        for (std::string l; std::getline(in, l);)
            out.push_back(l);
        return out;
    }
    static bool has(const std::vector<std::string>& ls, const std::string& l)
    {
        // Compares the whole line: a field in another order or with another blank counts as
        // missing.
        return std::find(ls.begin(), ls.end(), l) != ls.end();
    }

    // The chassis of the tests: identity, PSUs 0-2 (0 a standard supply
    // shown without identity, 1 a custom one of this board), CMU 2 absent,
    // CPU 1 of CMU 0 not mounted, memory 0 of CMU 0's CPU 0 at 3200. The
    // default chassis has no PCIe card or SSD slot on its CMUs.
    void buildChassis()
    {
        // overwrite_existing keeps the copy from throwing when the root already has such a file.
        std::filesystem::copy_file(std::string(sp::test::sourceDir()) + "/data/sp/etc/firmup_info.bin",
                                   root_.path("/sp/etc/firmup_info.bin"),
                                   std::filesystem::copy_options::overwrite_existing);
        // The record starts zeroed and the texts are copied without terminators. In the files,
        // systemID comes out as PN and serialNo as SN, while ID is seriesName in fruinfo.txt but
        // zumraID in frueinfo.txt.
        setup_system_id_info_t id{};
        std::memcpy(id.serialNo, "CHSN0001", 8);
        std::memcpy(id.systemID, "SYS-PN-01", 9);
        std::memcpy(id.zumraID, "REMOTE-ID-42", 12);
        std::memcpy(id.seriesName, "SERIES-A", 8);
        root->setProperty(PROP_SETUP_ID_INFO, &id, sizeof id);
        current_system_info_t sys{};
        // Read first, so that the fields not set here keep the tree's values. The brand 0x1234 is
        // printed with eight digits, as 00001234.
        root->getProperty(PROP_CURRENT_INFO, &sys, sizeof sys);
        sys.brand_data = 0x1234;
        sys.available_psu_slots = 3;
        sys.bobid = 0;
        setPsuTypeByte(sys, 0, 0x4);
        setPsuTypeByte(sys, 1, 0x1);
        setPsuTypeByte(sys, 2, 0x1);
        root->setProperty(PROP_CURRENT_INFO, &sys, sizeof sys);
        // PSUs 1 and 2 belong to this board (local numbers 1, 2).
        // IORC board block: board id, generation, PSU slots, PSU kind, then
        // owner board and local number of each PSU.
        uint8_t iorc[42] = {};
        iorc[4] = 3;
        iorc[5] = 1;
        // Two bytes for each of the 18 supplies: the last pair lands at 6 + 34 = 40 and 41, which
        // fills the 42 bytes exactly. Owner 0 equals the bobid set above; 255 marks the numbers
        // from 3 on as not owned by this board.
        for (int n = 0; n < 18; ++n) {
            iorc[6 + 2 * n] = n < 3 ? 0 : 255;
            iorc[7 + 2 * n] = static_cast<uint8_t>(n);
        }
        const board_area_t bmcif = boardArea("CA20001-B01X 03", "IFSN01");
        Component* iorcUnit = unit(COMPO_IORC, 0);
        std::vector<uint8_t> fru(FRU_MODEL_SIZE, 0);
        std::memcpy(&fru[FRU_MODEL_BOARD_AREA], &bmcif, sizeof bmcif);
        // The block starts at offset 18 of the internal area, so iorc[1] falls on offset 19, the
        // byte set as board id for the BMCU and the CMUs below. It stays 0, in line with
        // "BoardID:0" in the snapshot's BMCIF line.
        std::memcpy(&fru[FRU_MODEL_INTERNAL_AREA + 18], iorc, sizeof iorc);
        iorcUnit->setProperty(PROP_FRU_INFO, fru.data(), FRU_MODEL_SIZE);
        setInstalled(iorcUnit, true);
        // Comes after the IORC's FRU copy is written, so that PSU data cached before does not hide
        // the new owners.
        zqlib_psucache_purge();

        const board_area_t bmcu = boardArea("CA20002-B02X 01", "BMSN02");
        setFru(unit(COMPO_BIOU, 0), FRU_MODEL_SIZE, FRU_MODEL_BOARD_AREA, &bmcu, sizeof bmcu,
               {{FRU_MODEL_INTERNAL_AREA + 19, 0x21}});
        setInstalled(unit(COMPO_BIOU, 0), true);

        for (int i = 0; i < 4; ++i) {
            Component* cmu = unit(COMPO_CMU, i);
            // CMU 2 gets a full FRU image like the others and lacks just the installed bit. The
            // dashes in its line therefore come from the status and not from missing data.
            setInstalled(cmu, i != 2);
            const board_area_t b = boardArea("CA07000-C0" + std::to_string(i) + " B" + std::to_string(i), "CMUSN" + std::to_string(i));
            cmu_intnl_use_area_info_t area{};
            area.cpu[1].head.cpuUmount = i == 0 ? 1 : 0;
            std::vector<uint8_t> cfru(FRU_CMU_SIZE, 0);
            std::memcpy(&cfru[FRU_CMU_BOARD_AREA], &b, sizeof b);
            std::memcpy(&cfru[FRU_CMU_INTERNAL_AREA], &area, sizeof area);
            // Set after the area is copied, which would otherwise overwrite the byte if it reaches
            // that far. CMU 0 gets 0x10, printed as BoardID:16.
            cfru[FRU_CMU_INTERNAL_AREA + 19] = static_cast<uint8_t>(0x10 + i);
            cmu->setProperty(PROP_FRU_INFO, cfru.data(), FRU_CMU_SIZE);
        }
        Component* cpu = unit(COMPO_CPU, 0, unit(COMPO_CMU, 0));
        // The buffer has the size of the whole record: it is read, changed in place through `hard`
        // and written back with the same size, so the fields not named here survive.
        std::vector<uint8_t> raw(sizeof(current_cpu_hard_info_t), 0);
        cpu->getProperty(PROP_CURRENT_HARD_INFO, raw.data(), static_cast<unsigned>(raw.size()));
        auto* hard = reinterpret_cast<current_cpu_hard_info_t*>(raw.data());
        hard->info.cpu_type = 2;
        std::memcpy(hard->fru_intnl_use_area.cpuSerialNo, "CPUSN0001", 9);
        hard->fru_intnl_use_area.cpuCoreNum = 50;
        for (int k = 0; k < 4; ++k) {
            intnl_use_area_cpumem_t& m = hard->fru_intnl_use_area.mem[k];
            m = intnl_use_area_cpumem_t{};
            // Memory 3 is marked unmounted but has the same data as the others, so its dashes show
            // that the mark decides. The serial number counts up with k: memory 1 has abc123457. A
            // rate of 3200 is printed as 3.200.
            m.cpuHBMUnmount = k == 3 ? 1 : 0;
            m.cpuHBMVendor = 6;
            m.cpuHBMCapacity = 2;
            m.cpuHBMPart = 7;
            m.cpuHBMDateCode = 0x2117;
            m.cpuHBMSerial = 0xabc123456ULL + k;
            m.cpuHBMRate = k == 0 ? 3200 : 2800;
        }
        cpu->setProperty(PROP_CURRENT_HARD_INFO, raw.data(), static_cast<unsigned>(raw.size()));

        for (int u = 0; u < 4; ++u) {
            Component* f = unit(COMPO_FANU, u);
            setInstalled(f, u != 3);
            // Fan unit 3 is absent with both its fans; fan 1 of unit 1 is absent in a unit that is
            // present, so a fan's line has to follow the fan's own status.
            for (int k = 0; k < 2; ++k)
                setInstalled(unit(COMPO_FAN, k, f), u != 3 && !(u == 1 && k == 1));
        }
        for (int n = 0; n < 3; ++n) {
            Component* p = unit(COMPO_PSU, n);
            setInstalled(p, true);
            psu_product_area_t a{};
            // All three supplies get an identity, number 0 too: that its line still shows dashes
            // comes from its type byte 0x4.
            const std::string pn = "PSU-3000W", sn = "PSUSN0000" + std::to_string(n), rv = "R0" + std::to_string(n);
            std::memcpy(a.partModelNumber, pn.data(), pn.size());
            std::memcpy(a.serialNumber, sn.data(), sn.size());
            std::memcpy(a.version, rv.data(), rv.size());
            a.partModelNumberLength = static_cast<uint8_t>(0xc0 | pn.size());
            a.serialNumberLength = static_cast<uint8_t>(0xc0 | sn.size());
            a.versionLength = static_cast<uint8_t>(0xc0 | rv.size());
            setFru(p, FRU_PSU_SIZE, FRU_PSU_PRODUCT_AREA, &a, sizeof a);
        }
        // Has to follow the loop, which marks each of the three supplies installed.
        setInstalled(unit(COMPO_PSU, 2), false);
    }

    // Held by pointer because it can be built only once root_ is ready, in SetUp(), and has to go
    // at a chosen moment in TearDown().
    std::unique_ptr<sp::test::ScopedDefaultTree> tree_;
    Component* root = nullptr;
};

// Mode 0 writes two files in one call: fruinfo.txt with the short lines and frueinfo.txt with a
// version line, CPUs, memories, fans and board ids as well.
TEST_F(Inventory, InventoryFilesListEveryUnitInItsFileForm)
{
    buildChassis();
    zqpdklib_init_fruinfo_file(0, nullptr);
    const auto fru = lines("/tmp/fruinfo.txt");
    const std::vector<std::string> want = {
        "/CHASSIS Status:Present; ID:SERIES-A; PN:SYS-PN-01; SN:CHSN0001; BRAND:00001234;",
        "/CMU#00 Status:Present; PN:CA07000-C00; SN:CMUSN0; RV:B0;",
        "/CMU#00/PCIECARD#00 Status:Not-Present;",
        "/CMU#00/PCIECARD#01 Status:Not-Present;",
        "/CMU#00/SSD#00 Status:Not-Present;",
        "/CMU#00/SSD#01 Status:Not-Present;",
        "/CMU#01 Status:Present; PN:CA07000-C01; SN:CMUSN1; RV:B1;",
        "/CMU#01/PCIECARD#00 Status:Not-Present;",
        "/CMU#01/PCIECARD#01 Status:Not-Present;",
        "/CMU#01/SSD#00 Status:Not-Present;",
        "/CMU#01/SSD#01 Status:Not-Present;",
        "/CMU#02 Status:Not-Present; PN:-; SN:-; RV:-;",
        "/CMU#02/PCIECARD#00 Status:Not-Present;",
        "/CMU#02/PCIECARD#01 Status:Not-Present;",
        "/CMU#02/SSD#00 Status:Not-Present;",
        "/CMU#02/SSD#01 Status:Not-Present;",
        "/CMU#03 Status:Present; PN:CA07000-C03; SN:CMUSN3; RV:B3;",
        "/CMU#03/PCIECARD#00 Status:Not-Present;",
        "/CMU#03/PCIECARD#01 Status:Not-Present;",
        "/CMU#03/SSD#00 Status:Not-Present;",
        "/CMU#03/SSD#01 Status:Not-Present;",
        "/BMCU#00 Status:Present; PN:CA20002-B02X; SN:BMSN02; RV:01;",
        "/BMCIF#00 Status:Present; PN:CA20001-B01X; SN:IFSN01; RV:03;",
        "/FANU#00 Status:Present;",
        "/FANU#01 Status:Present;",
        "/FANU#02 Status:Present;",
        "/FANU#03 Status:Not-Present;",
        "/PSU#00 Status:Present; PN:-; SN:-; RV:-;",
        "/PSU#01 Status:Present; PN:PSU-3000W; SN:PSUSN00001; RV:R01;",
        "/PSU#02 Status:Not-Present; PN:-; SN:-; RV:-;",
    };
    // Compares the complete list, so order and number of lines count too. The lines of CMU cards
    // and SSDs are present although the chassis has no such units.
    EXPECT_EQ(fru, want);

    const auto e = lines("/tmp/frueinfo.txt");
    ASSERT_FALSE(e.empty());
    EXPECT_EQ(e[0], "HCPVersion:1.4.0;");
    EXPECT_EQ(e[1], "/CHASSIS Status:Present; PN:SYS-PN-01; SN:CHSN0001; ID:REMOTE-ID-42; BRAND:00001234;");
    // version, chassis, 4 x (CMU, 2 x (CPU + 4 MEM), 2 PCIECARD, 2 SSD), BMCU,
    // BMCIF, 4 x (FANU + 2 FAN), 3 PSU
    EXPECT_EQ(e.size(), 2u + 4 * 15 + 2 + 12 + 3);
    // A selection of lines, each looked up anywhere in the file; their order is not checked here.
    for (const char* l : {
             "/CMU#00 Status:Present; PN:CA07000-C00; SN:CMUSN0; RV:B0; BoardID:16;",
             "/CMU#00/CPU#00 Status:Present; SN:CPUSN0001; Type:2; Core:50;",
             "/CMU#00/CPU#00/MEM#00 Status:Present; SN:abc123456; Size:16GB; Vendor:SK Hynix; MPN:7; Datecode:2117; "
             "Freq:3.200;",
             "/CMU#00/CPU#00/MEM#01 Status:Present; SN:abc123457; Size:16GB; Vendor:SK Hynix; MPN:7; Datecode:2117; "
             "Freq:2.800;",
             "/CMU#00/CPU#00/MEM#03 Status:Not-Present; SN:-; Size:-; Vendor:-; MPN:-; Datecode:-; Freq:-;",
             // not mounted although the CMU is present
             "/CMU#00/CPU#01 Status:Not-Present; SN:-; Type:-; Core:-;",
             "/CMU#00/CPU#01/MEM#00 Status:Not-Present; SN:-; Size:-; Vendor:-; MPN:-; Datecode:-; Freq:-;",
             "/CMU#02 Status:Not-Present; PN:-; SN:-; RV:-; BoardID:-;",
             "/CMU#02/CPU#00 Status:Not-Present; SN:-; Type:-; Core:-;",
             "/CMU#02/CPU#01/MEM#03 Status:Not-Present; SN:-; Size:-; Vendor:-; MPN:-; Datecode:-; Freq:-;",
             "/BMCU#00 Status:Present; PN:CA20002-B02X; SN:BMSN02; RV:01; BoardID:33;",
             "/FANU#01/FAN#00 Status:Present;",
             "/FANU#01/FAN#01 Status:Not-Present;",
             "/FANU#03/FAN#00 Status:Not-Present;",
             "/PSU#01 Status:Present; PN:PSU-3000W; SN:PSUSN00001; RV:R01;",
         })
        EXPECT_TRUE(has(e, l)) << l;
    // Absent CMU 2 keeps its two CPU and eight memory lines.
    int cmu2 = 0;
    // rfind with position 0 is a prefix test. It takes the CPU lines and the memory lines below
    // them, 2 + 2 * 4 = 10, and leaves out the CMU's own line and its cards.
    for (const auto& l : e)
        cmu2 += l.rfind("/CMU#02/CPU#", 0) == 0 && l.find("Not-Present") != std::string::npos;
    EXPECT_EQ(cmu2, 10);
    // The files are rewritten whole, owner-only.
    zqpdklib_init_fruinfo_file(0, nullptr);
    // The same list again after a second run: nothing was appended to the first content.
    EXPECT_EQ(lines("/tmp/fruinfo.txt"), want);
    struct stat st {};
    ASSERT_EQ(stat(root_.path("/tmp/frueinfo.txt").c_str(), &st), 0);
    // The mask drops the file type bits, leaving the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(buffered().empty());
}

// Mode 1 writes one snapshot named after the identifier and leaves the two files of mode 0 alone.
// Status here can be Normal or Alarm, taken from sensors, where mode 0 says Present.
TEST_F(Inventory, SnapshotTakesStatusFromTheSensorsAndOnlySafeIdentifiers)
{
    buildChassis();
    // Known old content, so that any write to these files by the snapshot would show.
    root_.writeFile("/tmp/fruinfo.txt", "old\n");
    root_.writeFile("/tmp/frueinfo.txt", "old e\n");
    zqpdklib_exSetSensorWoS(0x30, 1, 17); // BMCU: normal
    zqpdklib_exSetSensorWoS(0x44, 6, 17); // BMCIF: alarm
    char id[] = "job-7_a";
    zqpdklib_init_fruinfo_file(1, id);
    EXPECT_EQ(root_.readFile("/tmp/fruinfo.txt"), "old\n");
    EXPECT_EQ(root_.readFile("/tmp/frueinfo.txt"), "old e\n");
    const auto c = lines("/tmp/hardconf/hardconf_job-7_a.txt");
    // A CMU takes 1 + 2 * (1 + 4) + 2 + 2 = 15 lines, so the total is 2 + 60 + 2 + 12 + 3 = 79,
    // the same as in frueinfo.txt.
    EXPECT_EQ(c.size(), 2u + 4 * 15 + 2 + 12 + 3);
    EXPECT_TRUE(has(c, "/BMCU#00 Status:Normal; PN:CA20002-B02X; SN:BMSN02; RV:01; BoardID:33;"));
    EXPECT_TRUE(has(c, "/BMCIF#00 Status:Alarm; PN:CA20001-B01X; SN:IFSN01; RV:03; BoardID:0;"));
    EXPECT_TRUE(has(c, "/CMU#02 Status:Not-Present; PWR:-; PN:-; SN:-; RV:-; BoardID:-;"));
    EXPECT_TRUE(has(c, "/PSU#02 Status:Not-Present; PWR:-; PN:-; SN:-; RV:-;"));
    EXPECT_TRUE(buffered().empty());

    // An identifier that could leave the folder, or none, writes nothing.
    for (const char* bad : {"../x", "a/b", "", "x y", ".."}) {
        // Emptied for each identifier, so the one expected error belongs to this call.
        dropBuffer();
        std::string s = bad;
        // The function takes a writable char pointer. For the empty string, &s[0] points at the
        // terminator and is valid.
        zqpdklib_init_fruinfo_file(1, &s[0]);
        EXPECT_EQ(buffered(), std::vector<std::string>{"BFW_INTERNAL"}) << bad;
    }
    zqpdklib_init_fruinfo_file(2, nullptr);
    EXPECT_FALSE(root_.exists("/tmp/hardconf_x.txt"));
    EXPECT_FALSE(root_.exists("/tmp/x.txt"));
    // The folder's listing proves that none of the refused identifiers left a file beside the good
    // snapshot.
    std::vector<std::string> names;
    for (const auto& f : std::filesystem::directory_iterator(root_.path("/tmp/hardconf")))
        names.push_back(f.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"hardconf_job-7_a.txt"});
    dropBuffer();
}

// The two files fail independently: an error on one is buffered with its detail text, and the
// other keeps its old content.
TEST_F(Inventory, FileThatCannotBeReplacedIsAStartUpErrorAndLeavesTheOtherAlone)
{
    root_.writeFile("/tmp/frueinfo.txt", "old e\n");
    // A directory stands where the file should go; a file cannot be renamed over a directory, not
    // even by root, whom file permissions would not stop.
    std::filesystem::create_directories(root_.path("/tmp/fruinfo.txt"));
    zqpdklib_init_fruinfo_file(0, nullptr);
    EXPECT_EQ(buffered(), std::vector<std::string>{"BFW_INTERNAL"});
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bmc_init_error_buffer[0].detail)), "fruinfo mk fail");
    EXPECT_EQ(root_.readFile("/tmp/frueinfo.txt"), "old e\n");
    // No temporary file is left behind.
    int files = 0;
    // Counts the names in /tmp that begin with "fru": the directory fruinfo.txt and the file
    // frueinfo.txt make two, so a third would be a leftover.
    for (const auto& f : std::filesystem::directory_iterator(root_.path("/tmp")))
        files += f.path().filename().string().rfind("fru", 0) == 0;
    EXPECT_EQ(files, 2);
    dropBuffer();
}

} // namespace

namespace {

// LED requests keep the state of the system's and the fan units' LEDs in
// the root's record, whatever the plug-in answers (no engine runs here, so
// every request fails and is buffered); other kinds are not kept, a CPU is
// no LED unit, and the test machine's fan units have no LEDs.
TEST_F(Inventory, LedStatesAreKeptForTheSystemAndTheFanUnits)
{
    // Reads the root's record anew at each call, so a comparison sees what was stored and not an
    // earlier copy.
    auto saved = [this] {
        current_system_info_t sys{};
        root->getProperty(PROP_CURRENT_INFO, &sys, sizeof sys);
        return std::vector<uint8_t>(sys.ledsave, sys.ledsave + 16);
    };
    std::vector<uint8_t> want(16, 0);
    // The third argument selects the LED and the fourth is the state kept: LED 2 of the system
    // goes to byte 2 with value 3, LED 1 of fan unit 2 to byte 14 with value 1.
    EXPECT_EQ(zqpdklib_init_led(COMPO_SYSTEM, 0, 2, 3), 0);
    want[2] = 3;
    EXPECT_EQ(zqpdklib_init_led(COMPO_FANU, 2, 1, 1), 0);
    want[14] = 1;
    EXPECT_EQ(zqpdklib_init_led(COMPO_CMU, 1, 2, 1), 0);
    EXPECT_EQ(zqpdklib_init_led(COMPO_BIOU, 0, 4, 2), 0);
    // The requests for the CMU and the BIOU changed none of the sixteen bytes, though they were
    // sent and failed like the first two.
    EXPECT_EQ(saved(), want);
    EXPECT_EQ(buffered().size(), 4u) << "each failed request is a start-up error";
    dropBuffer();
    EXPECT_EQ(zqpdklib_init_led(COMPO_CPU, 0, 1, 1), 0);
    // This file marks the test machine. It is written only now because the earlier fan unit
    // request has to be carried out and kept; from here on such a request returns 0 without an
    // error or a change.
    root_.writeFile("/data/Morvel_on_Quorva_TM", "");
    EXPECT_EQ(zqpdklib_init_led(COMPO_FANU, 3, 1, 1), 0);
    EXPECT_EQ(saved(), want);
    EXPECT_TRUE(buffered().empty());
}

} // namespace
