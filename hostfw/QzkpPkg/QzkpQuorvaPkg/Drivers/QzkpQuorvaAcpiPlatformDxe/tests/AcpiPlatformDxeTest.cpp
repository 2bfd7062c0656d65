// ACPI platform driver: the tables it installs at the end of DXE from the
// hardware description the service processor wrote (standard and compatible
// CPU numbering, job memory, PCI present or not), the identity stamping, the
// static tables of the firmware image and their disassembly by iasl.
#include "AcpiTestNode.h"
#include "testsupport/TestRoot.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <vector>

extern "C" {
#include <Guid/Acpi.h>
#include <Library/QzkpQuorvaMemoryLib.h>
}

using hostfw::test::AcpiNodeTest;
using hostfw::test::get;

namespace {

// The packed mapping entry, read into aligned fields.
struct Mapping {
  UINT64 CorePos, Mpid;
  UINT32 Proximity;
  UINT8  Status, Madt, Srat;
};

// Copies the fields out because the gtest comparison macros take their arguments by reference, and
// a reference cannot bind to a member of a packed structure.
Mapping mapping (UINTN i)
{
  const CPU_MAPPING_TABLE_ENTRY &m = mCpuMappingTable[i];
  return { m.CorePos, m.Mpid, m.Proximity, m.Status, m.Madt, m.Srat };
}

class AcpiPlatformDxeTest : public AcpiNodeTest {
protected:
  struct Gicc {
    UINT32 uid, flags;
    UINT64 gicr, mpidr;
  };

  // Starts at 88, after the 44-byte MADT header, the 24-byte distributor and the 20-byte ITS
  // structure, and steps in 80-byte CPU interfaces. The bound leaves a truncated last structure
  // unread; the tests compare the count separately.
  static std::vector<Gicc> giccs (const UINT8 *madt)
  {
    std::vector<Gicc> v;
    for (UINT32 off = 88; off + 80 <= length (madt); off += 80) {
      EXPECT_EQ (madt[off], 0x0B);
      EXPECT_EQ (madt[off + 1], 80);
      v.push_back ({ get<UINT32> (madt, off + 8), get<UINT32> (madt, off + 12), get<UINT64> (madt, off + 60),
                     get<UINT64> (madt, off + 68) });
    }

    return v;
  }

  struct SratGicc {
    UINT32 domain, uid, flags;
  };
  struct SratMemory {
    UINT32 domain;
    UINT64 base, size;
  };

  // Returns nothing because the ASSERT macros of gtest need a void function. Results are appended
  // to the two vectors, so callers pass empty ones. A fatal failure ends just this helper, and the
  // caller's size checks run next.
  static void srat (std::vector<SratGicc> &gicc, std::vector<SratMemory> &memory)
  {
    const UINT8 *t = table ("SRAT");
    ASSERT_NE (t, nullptr);
    EXPECT_EQ (get<UINT32> (t, 36), 1U);
    for (UINT32 off = 48; off < length (t);) {
      UINT8 type = t[off], len = t[off + 1];
      // A zero length would keep the offset in place and loop forever.
      ASSERT_GT (len, 0);
      if (type == 3) {
        EXPECT_EQ (len, 18);
        gicc.push_back ({ get<UINT32> (t, off + 2), get<UINT32> (t, off + 6), get<UINT32> (t, off + 10) });
      } else {
        ASSERT_EQ (type, 1);
        EXPECT_EQ (len, 40);
        EXPECT_EQ (get<UINT32> (t, off + 28), 1U) << "enabled";
        // Base and size are stored as two 32-bit halves, low half first.
        memory.push_back ({ get<UINT32> (t, off + 2),
                            get<UINT32> (t, off + 8) | (UINT64)get<UINT32> (t, off + 12) << 32,
                            get<UINT32> (t, off + 16) | (UINT64)get<UINT32> (t, off + 20) << 32 });
      }

      off += len;
    }
  }
};

// ---- processors: MADT, SRAT and the CPU mapping table ---------------------------------

TEST_F (AcpiPlatformDxeTest, StandardNumbering_UsableCoresInPositionOrder)
{
  struct Case {
    const char          *name;
    std::vector<UINTN>  unusable;    // core positions
  } cases[] = {
    { "all 52 usable", {} },
    { "core 5 of CMG 1 unusable", { 18 } },
    { "first and last unusable", { 0, 51 } },
  };

  for (const auto &c : cases) {
    SCOPED_TRACE (c.name);
    // start () asserts that no ACPI table is installed before the end of DXE, so the emulated node
    // is set up anew for each case.
    HostEmuInit ();
    HostEmuSpDefaultBootData (&boot);
    for (UINTN p : c.unusable) {
      // A value other than 4 makes a core unusable to the driver; the compatible-numbering test
      // uses 0 for the same purpose.
      boot.CoreStatus[p] = 2;
    }

    start ();
    const UINT8 *madt = table ("APIC");
    ASSERT_NE (madt, nullptr);
    size_t usable = 52 - c.unusable.size ();
    // 80 bytes per listed core: 4248 with 52 usable cores, 4168 with 51.
    EXPECT_EQ (length (madt), 88 + 80 * usable);
    EXPECT_EQ (madt[8], 3) << "revision";
    // Distributor and ITS before the CPU interfaces.
    EXPECT_EQ (madt[44], 0x0C);
    EXPECT_EQ (get<UINT64> (madt, 52), 0x2BF00000U);
    EXPECT_EQ (madt[64], 3) << "GIC version";
    EXPECT_EQ (madt[68], 0x0F);
    EXPECT_EQ (get<UINT64> (madt, 76), 0x2BF20000U);

    auto g = giccs (madt);
    std::vector<SratGicc>   sg;
    std::vector<SratMemory> sm;
    srat (sg, sm);
    ASSERT_EQ (g.size (), usable);
    ASSERT_EQ (sg.size (), usable);
    // Counts listed cores while pos counts all positions. With position 18 unusable, position 19
    // is checked against g[18] and sg[18], yet its UID stays 19.
    UINTN i = 0;
    for (UINT32 pos = 0; pos < 52; pos++) {
      const Mapping e = mapping (pos);
      bool skip = std::count (c.unusable.begin (), c.unusable.end (), pos) != 0;
      // Entries stay at their position whether listed or not.
      EXPECT_EQ (e.CorePos, pos);
      EXPECT_EQ (e.Mpid, (UINT64)((pos / 13) << 8 | pos % 13));
      EXPECT_EQ (e.Proximity, pos / 13);
      EXPECT_EQ (e.Status, skip ? 2 : 4);
      EXPECT_EQ (e.Madt, skip ? 0 : 1);
      EXPECT_EQ (e.Srat, skip ? 0 : 1);
      if (skip) {
        continue;
      }

      EXPECT_EQ (g[i].uid, pos);
      EXPECT_EQ (g[i].flags, 1U);
      EXPECT_EQ (g[i].mpidr, e.Mpid);
      // Frames are 0x20000 apart by core position, and an unusable core leaves its gap: position
      // 19 is at 0x2C260000 whether or not core 18 is listed.
      EXPECT_EQ (g[i].gicr, 0x2C000000ULL + pos * 0x20000ULL) << "frame found by GICR_TYPER";
      // Standard order is already grouped by domain.
      EXPECT_EQ (sg[i].uid, pos);
      EXPECT_EQ (sg[i].domain, pos / 13);
      EXPECT_EQ (sg[i].flags, 1U);
      i++;
    }

    // Standard mode fills 52 entries, so the rest must still hold the markers set before the mode
    // runs.
    for (UINTN e = 52; e < CPU_MAPPING_TABLE_ENTRIES; e++) {
      EXPECT_EQ (mapping (e).CorePos, MAX_UINT64);
      EXPECT_EQ (mapping (e).Proximity, MAX_UINT32);
      EXPECT_EQ (mapping (e).Status, 0xFF);
    }

    EXPECT_NE (uart ().find ("Init Mapping Table : standard mode"), std::string::npos);
    EXPECT_NE (uart ().find ("[18]:CorePos=0x00000012,Mpid=0x00000105,Proximity=01,"), std::string::npos);
  }
}

TEST_F (AcpiPlatformDxeTest, CompatibleNumbering_OneCorePerCmgFirst)
{
  struct Case {
    const char          *name;
    // Must name the highest usable core of the lowest selected CMG, or the driver's assertions
    // stop the run.
    UINT64              bootMpid;
    std::vector<UINTN>  unusable;
    UINT64              jobMemoryMb;
    std::vector<UINT64> first;        // Mpid of entries 0..n
  } cases[] = {
    { "all usable, boot core 12 of CMG 0", 0x0C, {}, 0, { 0x00C, 0x10C, 0x20C, 0x30C } },
    // No other CMG is full: CMG 1 (one core missing) has the most usable
    // cores; CMGs 2 and 3 follow with their highest unusable core.
    { "partly usable CMGs", 0x0C, { 13 + 12, 26 + 0, 26 + 5, 39 + 1, 39 + 2, 39 + 3 }, 0, { 0x00C, 0x10B, 0x205, 0x303 } },
    // A full CMG is selected besides the boot CMG and the best of the rest.
    { "two full CMGs besides the boot CMG", 0x0C, { 39 + 1, 39 + 2 }, 0, { 0x00C, 0x10C, 0x20C, 0x302 } },
    { "job memory moves the remaining cores", 0x0C, {}, 1024, { 0x00C, 0x10C, 0x20C, 0x30C } },
  };

  for (const auto &c : cases) {
    SCOPED_TRACE (c.name);
    HostEmuInit ();
    HostEmuSpDefaultBootData (&boot);
    HostEmuSetPcdBool ("PcdStandardCpuNumbering", FALSE);
    // Bit 31 reads as one in a real MPIDR; the driver masks the value to its low 16 bits before
    // comparing it with a core.
    HostEmuSetSysReg (HostEmuSysRegMpidr, 0x80000000 | c.bootMpid);
    for (UINTN p : c.unusable) {
      boot.CoreStatus[p] = 0;
    }

    boot.JobMemoryMb = c.jobMemoryMb;
    start ();
    EXPECT_NE (uart ().find ("Init Mapping Table : Quorva BoB NIO compatible mode"), std::string::npos);

    for (UINTN e = 0; e < c.first.size (); e++) {
      UINT64 mpid = c.first[e];
      EXPECT_EQ (mapping (e).Mpid, mpid) << e;
      EXPECT_EQ (mapping (e).CorePos, (mpid >> 8) * 13 + (mpid & 0xFF));
      EXPECT_EQ (mapping (e).Proximity, mpid >> 8);
    }

    // Compatible mode writes no status into its placeholders, so they show the 0xFF of the initial
    // fill.
    for (UINTN e = 4; e < 12; e++) {
      EXPECT_EQ (mapping (e).CorePos, e | 0xFF00) << "placeholder " << e;
      EXPECT_EQ (mapping (e).Proximity, e % 4);
      EXPECT_EQ (mapping (e).Status, 0xFF);
    }

    // Each CMG's other cores from entry 12 (c + 1) on: usable ones first.
    UINT32 offset = c.jobMemoryMb ? 4 : 0;
    std::set<UINT64> seen;
    for (UINTN cmg = 0; cmg < 4; cmg++) {
      // Set at the first unusable core in the block; a usable one after it breaks the order.
      bool usableDone = false;
      // Twelve entries per CMG: 12 to 23 for CMG 0, 48 to 59 for CMG 3.
      for (UINTN e = 12 * (cmg + 1); e < 12 * (cmg + 2); e++) {
        const Mapping m = mapping (e);
        EXPECT_EQ (m.Mpid >> 8, cmg) << e;
        EXPECT_EQ (m.Proximity, cmg + offset) << e;
        if (m.Status != 4) {
          usableDone = true;
        } else {
          EXPECT_FALSE (usableDone) << "usable after unusable at " << e;
        }
      }
    }

    // 4 leading cores, 8 placeholders and 48 remaining cores make 60 entries, so without
    // duplicates every one of the 52 cores is present.
    for (UINTN e = 0; e < CPU_MAPPING_TABLE_ENTRIES; e++) {
      EXPECT_TRUE (seen.insert (mapping (e).CorePos).second) << "twice: " << mapping (e).CorePos;
    }

    // Every entry is in both tables, enabled.
    const UINT8 *madt = table ("APIC");
    ASSERT_NE (madt, nullptr);
    auto g = giccs (madt);
    ASSERT_EQ (g.size (), 60U);
    EXPECT_EQ (g[0].uid, c.first[0]);
    EXPECT_EQ (g[4].uid, 0xFF04U);
    EXPECT_EQ (g[4].gicr, 0x2C000000U) << "a placeholder matches no frame";
    std::vector<SratGicc>   sg;
    std::vector<SratMemory> sm;
    srat (sg, sm);
    ASSERT_EQ (sg.size (), 60U);
    // The mapping table itself runs through domains 0 to 3 several times before its per-CMG
    // blocks, so the SRAT cannot be a plain copy in table order.
    for (size_t i = 1; i < sg.size (); i++) {
      EXPECT_LE (sg[i - 1].domain, sg[i].domain) << "grouped by domain";
      EXPECT_EQ (sg[i].flags, 1U);
    }

    std::set<UINT32> memoryDomains;
    for (auto &m : sm) {
      memoryDomains.insert (m.domain);
    }

    EXPECT_EQ (*memoryDomains.rbegin () >= 4, c.jobMemoryMb != 0) << "job memory in domains 4 to 7";
  }
}

TEST_F (AcpiPlatformDxeTest, CompatibleNumbering_BootCoreMustLeadTheTable)
{
  // Every core is usable here, so entry 0 is core 12 of CMG 0 in both cases, which differs from
  // either boot core.
  struct Case {
    UINT64      bootMpid;
    const char *assertion;
  } cases[] = {
    { 0x10C, "CmgIndex == PrimaryCmgNum" },   // CMG 0 is full, so it comes first
    { 0x003, "Mpid == PrimaryMpid" },         // not the highest usable core
  };

  for (const auto &c : cases) {
    HostEmuInit ();
    HostEmuSpDefaultBootData (&boot);
    HostEmuSetPcdBool ("PcdStandardCpuNumbering", FALSE);
    HostEmuSetSysReg (HostEmuSysRegMpidr, 0x80000000 | c.bootMpid);
    // The text is matched against the asserted expression, so renaming CmgIndex, Mpid or the
    // primary variables in the driver breaks these cases.
    EXPECT_FATAL_STOP (start (), c.assertion);
  }
}

TEST_F (AcpiPlatformDxeTest, RedistributorFrameByTyperAffinity)
{
  HostEmuInit ();
  HostEmuSpDefaultBootData (&boot);
  writeBootData ();
  // Aff3 (MPIDR bits 32..39) is looked up in bits 24..31 of the affinity.
  HostEmuSetMmioValue (0x2C000000 + 7 * 0x20000 + 8, 0x0100020300000000ULL);
  // The frame's TYPER register holds the affinity in its upper half, 0x01000203, which stands for
  // MPIDR 0x100000203; frame 7 starts at 0x2C0E0000.
  EXPECT_EQ (FindGicrBase (0x100000203ULL), 0x2C000000ULL + 7 * 0x20000);
  EXPECT_EQ (FindGicrBase (0x0000000105ULL), 0x2C000000ULL + 18 * 0x20000);
  EXPECT_EQ (FindGicrBase (0x0000000F0FULL), 0x2C000000ULL) << "no match: the first frame";
}

// ---- memory: SRAT memory affinity and SLIT ------------------------------------------

TEST_F (AcpiPlatformDxeTest, MemoryAffinityPerRangeAndSlitBySize)
{
  struct Case {
    const char *name;
    bool        standard;
    UINT64      jobMemoryMb;
    // Follows the configured job memory, not its use: the second case needs 8 localities although
    // its SRAT names none above 3.
    UINT32      localities;
  } cases[] = {
    { "no job memory", true, 0, 4 },
    { "job memory configured but not enabled", true, 2048, 8 },
    { "job memory enabled", false, 2048, 8 },
  };

  for (const auto &c : cases) {
    SCOPED_TRACE (c.name);
    HostEmuInit ();
    HostEmuSpDefaultBootData (&boot);
    HostEmuSetPcdBool ("PcdStandardCpuNumbering", c.standard);
    // Core 12 of CMG 0, as the compatible numbering demands of the boot core.
    HostEmuSetSysReg (HostEmuSysRegMpidr, 0x8000000C);
    boot.JobMemoryMb = c.jobMemoryMb;
    boot.CmgStatus[2] = 0;     // an absent CMG has no memory
    start ();

    std::vector<SratGicc>   sg;
    std::vector<SratMemory> sm;
    srat (sg, sm);
    // One structure per memory range, in list order.
    std::vector<SratMemory> expected;
    MEMORY_INFO_ENTRY *head = GetMemoryInfo ();
    // The list is circular and its head carries no range, so the walk starts after the head and
    // ends on reaching it again.
    for (LIST_ENTRY *l = head->Link.ForwardLink; l != &head->Link; l = l->ForwardLink) {
      MEMORY_INFO_ENTRY *m = MEMORY_INFO_FROM_LINK (l);
      // A job range of CMG 1 is expected in domain 5, a system range in domain 1.
      expected.push_back ({ (UINT32)(m->IsSystem ? m->CmgNum : m->CmgNum + 4), m->MemBase, m->MemSize });
    }

    ASSERT_EQ (sm.size (), expected.size ());
    for (size_t i = 0; i < sm.size (); i++) {
      EXPECT_EQ (sm[i].domain, expected[i].domain) << i;
      EXPECT_EQ (sm[i].base, expected[i].base) << i;
      EXPECT_EQ (sm[i].size, expected[i].size) << i;
      EXPECT_NE (sm[i].domain, 2U);
      EXPECT_FALSE (c.standard && sm[i].domain >= 4);
    }

    EXPECT_EQ (std::any_of (sm.begin (), sm.end (), [] (const SratMemory &m) { return m.domain >= 4; }), !c.standard);

    const UINT8 *slit = table ("SLIT");
    ASSERT_NE (slit, nullptr);
    UINT32 n = c.localities;
    // 36 bytes of header, 8 of locality count and one byte per pair: 60 bytes for 4 localities,
    // 108 for 8.
    EXPECT_EQ (length (slit), 44 + n * n);
    EXPECT_EQ (get<UINT64> (slit, 36), n);
    static const UINT8 base[4][4] = { { 10, 20, 30, 30 }, { 20, 10, 30, 30 }, { 30, 30, 10, 20 }, { 30, 30, 20, 10 } };
    for (UINT32 i = 0; i < n; i++) {
      for (UINT32 j = 0; j < n; j++) {
        // Localities 4 to 7 repeat the CMG distances of 0 to 3, and 30 is added when just one of
        // the two is in the upper half: 0 to 5 is 20 + 30 = 50.
        EXPECT_EQ (slit[44 + i * n + j], base[i % 4][j % 4] + (((i >= 4) != (j >= 4)) ? 30 : 0)) << i << "," << j;
      }
    }

    // Fixed numbers for a few pairs, so a mistake in the formula above does not hide one in the
    // table.
    if (n == 8) {
      EXPECT_EQ (slit[44 + 4], 40);
      EXPECT_EQ (slit[44 + 5], 50);
      EXPECT_EQ (slit[44 + 7], 60);
      EXPECT_EQ (slit[44 + 4 * 8 + 5], 20);
    }
  }
}

// ---- PCI tables and IORT ----------------------------------------------------------------

TEST_F (AcpiPlatformDxeTest, PciTablesAndIortNodes)
{
  for (bool withPci : { false, true }) {
    SCOPED_TRACE (withPci ? "PCI root bridge" : "no PCI");
    HostEmuInit ();
    HostEmuSpDefaultBootData (&boot);
    // start () reads this fixture member to decide on the root bridge, so it is set beforehand.
    pci = withPci;
    start ();

    const UINT8 *iort = table ("IORT");
    ASSERT_NE (iort, nullptr);
    EXPECT_EQ (iort[8], 0) << "revision";
    EXPECT_EQ (get<UINT32> (iort, 40), 48U);
    EXPECT_EQ (iort[48], 0) << "ITS group node";
    EXPECT_EQ (get<UINT16> (iort, 49), 24);
    EXPECT_EQ (get<UINT32> (iort, 64), 1U) << "one ITS";
    EXPECT_EQ (table ("MCFG") != nullptr, withPci);
    bool pciSsdt = false;
    // Several SSDTs share one signature, so the OEM table ID tells them apart; the walk ends at
    // the first missing instance.
    for (UINTN i = 0; table ("SSDT", i) != nullptr; i++) {
      pciSsdt |= oemTableId (table ("SSDT", i)) == "SSDT_PCI";
    }

    EXPECT_EQ (pciSsdt, withPci);
    if (!withPci) {
      EXPECT_EQ (length (iort), 72U);
      EXPECT_EQ (get<UINT32> (iort, 36), 1U);
      continue;
    }

    // ITS group at 48 (24 bytes), SMMUv3 at 72 (108), root complex at 180 (52), ending at 232.
    EXPECT_EQ (length (iort), 232U);
    EXPECT_EQ (get<UINT32> (iort, 36), 3U);
    // SMMUv3 at 72: two mappings to the ITS group node.
    EXPECT_EQ (iort[72], 4);
    // 68 bytes of node plus two 20-byte ID mappings, which therefore start at offsets 68 and 88 of
    // the node.
    EXPECT_EQ (get<UINT16> (iort, 73), 108);
    EXPECT_EQ (iort[75], 1);
    EXPECT_EQ (get<UINT32> (iort, 72 + 8), 2U);
    EXPECT_EQ (get<UINT32> (iort, 72 + 12), 68U);
    EXPECT_EQ (get<UINT64> (iort, 72 + 16), 0x2EF00000U);
    EXPECT_EQ (get<UINT32> (iort, 72 + 64), 1U) << "device ID mapping index";
    EXPECT_EQ (get<UINT32> (iort, 72 + 68 + 4), 0x2000U);
    EXPECT_EQ (get<UINT32> (iort, 72 + 68 + 12), 48U);
    EXPECT_EQ (get<UINT32> (iort, 72 + 88 + 8), 0x400FU);
    EXPECT_EQ (get<UINT32> (iort, 72 + 88 + 12), 48U);
    EXPECT_EQ (get<UINT32> (iort, 72 + 88 + 16), 1U) << "single mapping";
    // Root complex at 180, mapped to the SMMUv3 node.
    EXPECT_EQ (iort[180], 2);
    EXPECT_EQ (get<UINT16> (iort, 181), 52);
    EXPECT_EQ (get<UINT32> (iort, 180 + 16), 1U) << "cache coherent";
    EXPECT_EQ (iort[180 + 23], 3) << "memory access flags";
    // Output references are node offsets from the start of the table, so 72 here names the SMMUv3
    // and 48 above the ITS group.
    EXPECT_EQ (get<UINT32> (iort, 180 + 32 + 12), 72U);

    const UINT8 *mcfg = table ("MCFG");
    EXPECT_EQ (length (mcfg), 60U);
    EXPECT_EQ (get<UINT64> (mcfg, 44), 0x30000000U);
    EXPECT_EQ (mcfg[55], 0x1F) << "end bus";
  }
}

// ---- static tables, identity ---------------------------------------------------------------

TEST_F (AcpiPlatformDxeTest, VirtualIoSsdtOnlyWithBothSwitches)
{
  for (int flags = 0; flags < 4; flags++) {
    HostEmuInit ();
    HostEmuSpDefaultBootData (&boot);
    // The off values set every bit but the tested one, so the driver must look at that bit alone
    // and not at the byte being non-zero.
    boot.Ccp[CCP_OFFSET_FLAGS1]  = (flags & 1) ? 0x02 : 0xFD;
    boot.Ccp[CCP_OFFSET_FLAGS15] = (flags & 2) ? 0x01 : 0xFE;
    start ();
    bool vio = false;
    for (UINTN i = 0; table ("SSDT", i) != nullptr; i++) {
      vio |= oemTableId (table ("SSDT", i)) == "SSDT_VIO";
    }

    EXPECT_EQ (vio, flags == 3) << flags;
    EXPECT_NE (uart ().find (flags == 3 ? "- 'SSDT' ACPI Table ... installed." : "- 'SSDT' ACPI Table ... ignored."),
               std::string::npos);
  }
}

TEST_F (AcpiPlatformDxeTest, IdentityStamping)
{
  // A table of the image with an identity of its own.
  std::string foreign = tables[2];   // the GTDT
  // Offsets in the common ACPI header: 10 is the OEM ID, 28 the creator ID, 0 the signature. The
  // changed signature lets table () find this copy apart from the real GTDT.
  std::memcpy (&foreign[10], "OTHER1", 6);
  std::memcpy (&foreign[28], "QZM ", 4);
  std::memcpy (&foreign[0], "HEST", 4);
  tables.push_back (foreign);

  struct Case {
    const char *hwdOemId;   // 6 bytes
    const char *expected;
  } cases[] = {
    { "QZKPQV", "QZKPQV" },
    { "AB\0\0\0\0", "AB    " },
    { "QZM   ", "QZM   " },
  };

  for (const auto &c : cases) {
    SCOPED_TRACE (c.expected);
    HostEmuInit ();
    HostEmuSpDefaultBootData (&boot);
    // A copy by length rather than a string copy, as the second OEM ID contains NUL bytes; these
    // are expected as spaces in the tables.
    std::memcpy (boot.OemId, c.hwdOemId, 6);
    start ();
    for (const char *sig : { "APIC", "SRAT", "SLIT", "IORT", "MCFG", "FACP", "DSDT", "GTDT", "SPCR", "SPMI", "DBG2" }) {
      const UINT8 *t = table (sig);
      ASSERT_NE (t, nullptr) << sig;
      EXPECT_EQ (oemId (t), c.expected) << sig;
    }

    // Built tables take the run-time creator; iasl's tables keep their own.
    EXPECT_EQ (creatorId (table ("APIC")), "ZQ  ");
    EXPECT_EQ (creatorId (table ("IORT")), "ZQ  ");
    EXPECT_EQ (creatorId (table ("FACP")), "INTL");
    EXPECT_EQ (oemTableId (table ("APIC")), "KRLX/CMU");
    const UINT8 *hest = table ("HEST");
    ASSERT_NE (hest, nullptr);
    EXPECT_EQ (oemId (hest), "OTHER1") << "a foreign OEM ID is kept";
    EXPECT_EQ (creatorId (hest), "ZQ  ");
    // The XSDT follows the FADT.
    auto *rsdp = static_cast<const EFI_ACPI_2_0_ROOT_SYSTEM_DESCRIPTION_POINTER *>(
      HostEmuFindConfigurationTable (&gEfiAcpi20TableGuid));
    ASSERT_NE (rsdp, nullptr);
    const UINT8 *xsdt = reinterpret_cast<const UINT8 *>((UINTN)rsdp->XsdtAddress);
    EXPECT_EQ (oemId (xsdt), c.expected);
  }
}

TEST_F (AcpiPlatformDxeTest, FailuresStopTheFirmware)
{
  // No ACPI table protocol.
  EXPECT_FATAL_STOP (
    {
      writeBootData ();
      QzkpQuorvaAcpiPlatformDxeEntry (gImageHandle, gST);
      HostEmuSignalEventGroup (&gEfiEndOfDxeEventGroupGuid);
    },
    "ASSERT_EFI_ERROR \\(Status = Not Found\\)");
  // An installation that fails.
  EXPECT_FATAL_STOP (
    {
      HostEmuForceAcpiInstallStatus (EFI_OUT_OF_RESOURCES);
      start ();
    },
    "ASSERT_EFI_ERROR \\(Status = Out of Resources\\)");
}

// Every table as installed (checksums, lengths, structures) disassembles
// with iasl without an error.
TEST_F (AcpiPlatformDxeTest, InstalledTablesDisassemble)
{
  sp::test::TempRoot root;
  // Turns on the optional tables together: job memory with compatible numbering and the virtual
  // I/O SSDT, while the PCI root bridge is on by default in the fixture.
  HostEmuSetPcdBool ("PcdStandardCpuNumbering", FALSE);
  HostEmuSetSysReg (HostEmuSysRegMpidr, 0x8000000C);
  boot.JobMemoryMb = 1024;
  boot.Ccp[CCP_OFFSET_FLAGS1]  = 0x02;
  boot.Ccp[CCP_OFFSET_FLAGS15] = 0x01;
  start ();

  auto *rsdp = static_cast<const EFI_ACPI_2_0_ROOT_SYSTEM_DESCRIPTION_POINTER *>(
    HostEmuFindConfigurationTable (&gEfiAcpi20TableGuid));
  ASSERT_NE (rsdp, nullptr);
  // The XSDT is taken from the RSDP, the others from the list of installed tables.
  std::vector<const UINT8 *> all = { reinterpret_cast<const UINT8 *>((UINTN)rsdp->XsdtAddress) };
  for (UINTN i = 0; i < HostEmuAcpiTableCount (); i++) {
    all.push_back (static_cast<const UINT8 *>(HostEmuAcpiTable (i)));
  }

  EXPECT_EQ (all.size (), 1 + 8 + 5U) << "XSDT, the image's tables, MADT, MCFG, SRAT, SLIT, IORT";
  for (size_t i = 0; i < all.size (); i++) {
    std::string sig (reinterpret_cast<const char *>(all[i]), 4);
    SCOPED_TRACE (sig);
    // Numbered names keep the SSDTs, which share a signature, from overwriting one another.
    std::string base = root.dir () + "/t" + std::to_string (i);
    std::string file = base + ".dat";
    std::ofstream (file, std::ios::binary).write (reinterpret_cast<const char *>(all[i]), length (all[i]));
    std::string out;
    ASSERT_EQ (sp::test::runProgram ({ HOSTFW_IASL, "-p", base, "-d", file }, &out), 0) << out;
    std::ifstream     dsl (base + ".dsl");
    std::stringstream text;
    text << dsl.rdbuf ();
    // The listing is searched as well as the exit status, since iasl can note a bad checksum in
    // its output and still finish.
    EXPECT_EQ (text.str ().find ("Incorrect checksum"), std::string::npos) << text.str ();
    EXPECT_EQ (text.str ().find ("**** "), std::string::npos) << text.str ();
    EXPECT_EQ (text.str ().find ("Invalid"), std::string::npos) << text.str ();
    // The quoted signature shows that the listing is for the right table and is not empty.
    EXPECT_NE (text.str ().find ("\"" + sig + "\""), std::string::npos) << text.str ();
  }
}

}  // namespace
