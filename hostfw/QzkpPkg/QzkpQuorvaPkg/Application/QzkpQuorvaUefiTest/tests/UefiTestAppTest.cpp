// Test application on a simulated node whose ACPI platform driver has run:
// the menu and its keys, automatic execution of the full ACPI check, the
// check's findings on damaged or foreign tables, one table by key, and the
// UEFI-service groups.
#include "tests/AcpiTestNode.h"

#include <functional>
#include <regex>

extern "C" {
#include <Protocol/AcpiTable.h>
#include "QzkpQuorvaUefiTest.h"
}

using hostfw::test::AcpiNodeTest;

namespace {

// Counts occurrences of what in text. The search moves on by one character after each hit, so
// overlapping matches count too.
size_t count (const std::string &text, const std::string &what)
{
  size_t n = 0;
  for (size_t at = text.find (what); at != std::string::npos; at = text.find (what, at + 1)) {
    n++;
  }

  return n;
}

// A test may still change boot and tables after SetUp; start () then brings up the node with its
// ACPI tables, and run () drives the application with a string of keys. A test that leaves out
// start () sees a node without ACPI tables. The application's whole output is taken from the
// console, so most checks compare exact text.
class UefiTestAppTest : public AcpiNodeTest {
protected:
  void SetUp () override
  {
    AcpiNodeTest::SetUp ();
    // Exactly six characters, padded with blanks and without a terminator, as in an ACPI OEM ID.
    // Has to come after the base class's SetUp and before start ().
    std::memcpy (boot.OemId, "QZM   ", 6);
  }

  /// Runs the application with the operator's keys; the console text.
  std::string run (const char *keys)
  {
    HostEmuConsoleClear ();
    HostEmuQueueKeys (keys);
    // Static, because the lambda is passed as a plain function pointer and can't capture a local
    // variable.
    static EFI_STATUS status;
    // Set again on each run, as the static keeps the last result; the error value makes sure that
    // success comes from this run.
    status = EFI_DEVICE_ERROR;
    EXPECT_EQ (HostEmuRun ([] (VOID *) { status = QzkpQuorvaUefiTestMain (gImageHandle, gST); }, nullptr), 0)
      << HostEmuStopText ();
    EXPECT_EQ (status, EFI_SUCCESS);
    // The keys must match the prompts exactly: a leftover key means that the application left
    // earlier than the test assumed.
    EXPECT_EQ (HostEmuKeysLeft (), 0U);
    return HostEmuConsoleText ();
  }

  /// Installs one more table through the ACPI table protocol.
  static void install (std::string table)
  {
    UINT32 len = (UINT32)table.size ();
    // Fills in the length field at offset 4, so callers can leave it zero. The table is passed by
    // value, so their string stays unchanged.
    std::memcpy (&table[4], &len, 4);
    auto  *acpi = static_cast<EFI_ACPI_TABLE_PROTOCOL *>(HostEmuFindProtocol (&gEfiAcpiTableProtocolGuid));
    UINTN key;
    ASSERT_EQ (acpi->InstallAcpiTable (acpi, &table[0], table.size (), &key), EFI_SUCCESS);
  }

  // A 36-byte ACPI table header: signature at offset 0, OEM ID at 10, OEM table ID at 16, all
  // other bytes zero.
  static std::string header (const char *signature, const char *oemId = "QZM   ")
  {
    std::string h (36, '\0');
    std::memcpy (&h[0], signature, 4);
    std::memcpy (&h[10], oemId, 6);
    std::memcpy (&h[16], "KRLX/CMU", 8);
    return h;
  }
};

constexpr const char *kMenu =
  "===================================================== \n"
  "=                 UEFI Test                         = \n"
  "===================================================== \n"
  "please select test type \n"
  "0 : Test Auto Execute \r\n"
  "1 : Dump&Check All Acpi Tables \r\n"
  "2 : Dump&Check One Acpi Table \r\n"
  "3 : HW PE Number - OS CPU Number Mapping Test \r\n"
  "a : Test for uefi boot services \r\n"
  "b : Test for uefi runtime services \r\n"
  "T : EL3FW PSCI Running Test \r\n"
  "U : EL3FW PSCI Function Test \r\n"
  "V : EL3FW PSCI_SYSTEM_RESET Test \r\n"
  "W : EL3FW PSCI_SYSTEM_RESET on OtherCore Test \r\n"
  "X : EL3FW PSCI_SYSTEM_OFF Test \r\n"
  "Y : EL3FW PSCI_SYSTEM_OFF on OtherCore Test \r\n"
  "S : EL3FW NS-GWDT SPI to POFF Core Test \r\n"
  "> ";

TEST_F (UefiTestAppTest, MenuKeysAndLeaving)
{
  // Builds the node's tables; the run after it passes through the menu twice.
  start ();
  // 'x' runs nothing, 'Q' returns to the menu, 'q' ends.
  std::string out = run ("xQxq");
  // The complete menu text is compared, so a changed, added or moved entry needs kMenu changed as
  // well.
  EXPECT_EQ (count (out, kMenu), 2U) << out;
  EXPECT_EQ (count (out, "NG : NO TEST EXECUTED\r\n"), 2U);
  EXPECT_EQ (count (out, "q      : exit test.\nothers : return menu.\n> "), 2U);
  EXPECT_NE (out.find ("---- [0000/0000] : Dump&Check All Acpi Tables \n"), std::string::npos);
  // No group announced itself, so 'x' was not taken for any of the entries.
  EXPECT_EQ (out.find ("Start."), std::string::npos);
  // The last entry of the boot log, so nothing set the watchdog again afterwards.
  EXPECT_STREQ (HostEmuBootLog (HostEmuBootLogCount () - 1), "SetWatchdogTimer 0") << "the watchdog is off";
}

TEST_F (UefiTestAppTest, AutoExecuteChecksTheNodesTables)
{
  start ();
  std::string out = run ("0q");
  EXPECT_NE (out.find ("======= Dump&Check All Acpi Tables : Start. \r\n"), std::string::npos);
  // Automatic execution leaves out the group that would need a key to choose a table.
  EXPECT_EQ (out.find ("======= Dump&Check One Acpi Table : Start."), std::string::npos);
  EXPECT_EQ (out.find (" ==> NG"), std::string::npos) << out;
  EXPECT_EQ (out.find ("ERROR"), std::string::npos) << out;
  EXPECT_TRUE (std::regex_search (out, std::regex ("1 : PASS \\[\\d{4}/\\d{4}\\] : Dump&Check All Acpi Tables \n")));
  EXPECT_NE (out.find ("2 : ---- [0000/0000] : Dump&Check One Acpi Table \n"), std::string::npos);
  EXPECT_NE (out.find ("OK : ALL TEST PASS\r\n"), std::string::npos);
  // Every table of the list was walked and dumped, the DSDT last.
  EXPECT_EQ (count (out, "Dump Raw Table Data"), 1 + HostEmuAcpiTableCount ());
  // All 52 cores of the MADT, each by its own structure.
  EXPECT_EQ (count (out, "GIC [  80] : ---"), 52U);
  // NOT_CHECK marks a field that is printed but not judged, so it counts neither as OK nor as NG.
  EXPECT_NE (out.find ("[   0000:0000      ]                      Signature [   4] : \"XSDT\" (0x58534454) ==> NOT_CHECK\n"),
             std::string::npos);
  EXPECT_NE (out.find ("[   0004:0000      ]                          OemId [   6] : \"QZM   \" (0x515a4d202020) ==> OK\n"),
             std::string::npos);
  EXPECT_NE (out.find ("            0  1  2  3  4  5  6  7    8  9  a  b  c  d  e  f       0123456789abcdef\n"
                       " 00000000  58 53 44 54 "),
             std::string::npos);
  // The last line of the 65-byte SPMI: one byte, the rest of the line blank.
  EXPECT_NE (out.find (" 00000040  00 " + std::string (2 + 15 * 3, ' ') + "|.               |\n"), std::string::npos);
}

TEST_F (UefiTestAppTest, FindingsOnForeignOrDamagedTables)
{
  // setUp changes what the driver builds its tables from; after acts on the finished tables,
  // either by installing one more or by changing the data the check compares with.
  struct Case {
    const char                       *name;
    std::function<void (HOST_EMU_SP_BOOT_DATA &)> setUp;   // before the driver runs
    std::function<bool (HOST_EMU_SP_BOOT_DATA &)> after;   // after it; true: write the boot data again
    std::vector<std::string>         lines;
  } cases[] = {
    { "a foreign OEM ID", [] (HOST_EMU_SP_BOOT_DATA &b) { std::memcpy (b.OemId, "OTHER ", 6); }, nullptr,
      { "OemId [   6] : \"OTHER \" (0x4f5448455220), ExpectedString=\"QZM   \" ==> NG\n" } },
    { "a SLIT of the wrong size", nullptr,
      [] (HOST_EMU_SP_BOOT_DATA &b) {
        // The SLIT was built with 4 localities from the earlier boot data; only the check sees the
        // new value.
        b.JobMemoryMb = 1024;      // the check now expects 8 localities
        return true;
      },
      { "NumberOfSystemLocalities [   8] : 4 (0x0000000000000004), ExpectedNumber=8(0x8) ==> NG\n" } },
    { "an unknown signature", nullptr, [] (HOST_EMU_SP_BOOT_DATA &) { install (header ("PPTT")); return false; },
      { "ERROR: ACPITableDump : Can't find Entry to MANAGEMENT_TABLE_ENTRY\n" } },
    { "an SRAT structure of another type", nullptr,
      [] (HOST_EMU_SP_BOOT_DATA &) {
        // The explicit lengths keep the zero bytes, at which a plain literal would end. 36 + 4 + 8
        // = 48 bytes lead up to the first structure.
        std::string srat = header ("SRAT") + std::string ("\x01\0\0\0", 4) + std::string (8, '\0');
        // Type 2, length 0x10: two bytes here and 14 zeros, so the structure is well formed and
        // only its type is unknown to the check.
        srat += std::string ("\x02\x10", 2) + std::string (14, '\0');
        install (srat);
        return false;
      },
      { "ERROR : unknown structure type (2)\n" } },
    { "an SRAT structure of length 0", nullptr,
      [] (HOST_EMU_SP_BOOT_DATA &) {
        std::string srat = header ("SRAT") + std::string ("\x01\0\0\0", 4) + std::string (8, '\0');
        // Stepping on by a length of 0 would stay on the same structure for ever, so the walk has
        // to end with an error.
        install (srat + std::string ("\x03\x00", 2) + std::string (16, '\0'));
        return false;
      },
      { "ERROR : structure type 3 of length 0 does not fit the table\n" } },
    { "an IORT shorter than its node array", nullptr,
      [] (HOST_EMU_SP_BOOT_DATA &) {
        // Five nodes are announced from offset 0x30 = 48, but the table ends after 36 + 8 = 44
        // bytes.
        install (header ("IORT") + std::string ("\x05\0\0\0\x30\0\0\0", 8));
        return false;
      },
      { "ERROR : ACPITableTestByCrlTbl : field beyond the table's end\n" } },
  };

  for (const auto &c : cases) {
    SCOPED_TRACE (c.name);
    HostEmuInit ();
    // Resets what the previous case changed in boot, such as its OEM ID or memory size; the
    // expected OEM ID then has to be put back.
    HostEmuSpDefaultBootData (&boot);
    std::memcpy (boot.OemId, "QZM   ", 6);
    if (c.setUp) {
      c.setUp (boot);
    }

    // The driver builds the tables here, so this has to stay between setUp and after.
    start ();
    if (c.after && c.after (boot)) {
      writeBootData ();
    }

    std::string out = run ("1q");
    for (const auto &line : c.lines) {
      EXPECT_NE (out.find (line), std::string::npos) << line;
    }

    EXPECT_TRUE (std::regex_search (out, std::regex ("1 : FAIL \\[\\d{4}/\\d{4}\\] : Dump&Check All Acpi Tables \n")));
    EXPECT_NE (out.find ("NG : SOME TEST FAILED\r\n"), std::string::npos);
  }
}

TEST_F (UefiTestAppTest, DumpOneTableByKey)
{
  start ();
  // Element 0 of the list is the XSDT, so this count is also the index of the last element, the
  // DSDT.
  UINTN tables = HostEmuAcpiTableCount ();   // XSDT entries and the DSDT
  struct Case {
    // '2' picks the group, the second key the table as one hexadecimal digit, and 'q' leaves.
    const char *keys;
    const char *walked;     // signature of the table walked, nullptr: none
  } cases[] = {
    { "21q", "FACP" },
    { "2zq", "XSDT" },      // not a hexadecimal digit: element 0
    { "2fq", nullptr },     // beyond the list
  };

  for (const auto &c : cases) {
    SCOPED_TRACE (c.keys);
    std::string out = run (c.keys);
    EXPECT_NE (out.find ("Select Table Number :\n0 : XSDT KRLX/CMU \n"), std::string::npos);
    // The index is printed as one hexadecimal digit, which serves lists of up to 16 elements.
    EXPECT_NE (out.find (std::string (1, "0123456789abcdef"[tables]) + " : DSDT KRLX/CMU \n"), std::string::npos);
    EXPECT_EQ (count (out, "Dump Raw Table Data"), c.walked ? 1U : 0U);
    if (c.walked) {
      EXPECT_NE (out.find (std::string ("Signature [   4] : \"") + c.walked), std::string::npos);
      EXPECT_TRUE (std::regex_search (out, std::regex ("2 : PASS \\[\\d{4}/\\d{4}\\] : Dump&Check One Acpi Table \n")));
    } else {
      EXPECT_NE (out.find ("ERROR : DumpAcpiTable : no table f in the list\n"), std::string::npos);
      // A selection beyond the list prints an error but runs no check, so the group passes with 0
      // of 0.
      EXPECT_NE (out.find ("2 : PASS [0000/0000] : Dump&Check One Acpi Table \n"), std::string::npos);
    }
  }
}

// Without a FADT the list's DSDT element stays empty: listed, never walked.
TEST_F (UefiTestAppTest, NoFadtLeavesTheDsdtElementEmpty)
{
  // Removed before start (), so the driver never sees it. The DSDT is reached through the FADT and
  // is lost with it.
  tables.erase (tables.begin () + 1);   // the FADT
  start ();
  // The element is still listed at its usual place, so its digit can still be typed.
  char        last = "0123456789abcdef"[HostEmuAcpiTableCount ()];
  // Selects the empty element, returns to the menu with 'Q', then runs the automatic check and
  // leaves.
  std::string keys = std::string ("2") + last + "Q0q";
  std::string out  = run (keys.c_str ());
  EXPECT_NE (out.find (std::string (1, last) + " : (none) \n"), std::string::npos);
  EXPECT_NE (out.find (std::string ("ERROR : DumpAcpiTable : element ") + last + " holds no table\n"), std::string::npos);
  EXPECT_NE (out.find ("2 : PASS [0000/0000] : Dump&Check One Acpi Table \n"), std::string::npos);
  // The full check still walks every other table.
  EXPECT_NE (out.find ("OK : ALL TEST PASS\r\n"), std::string::npos);
}

TEST_F (UefiTestAppTest, UefiServiceGroupsAndMissingTables)
{
  // No ACPI tables at all: the ACPI group finds no RSDP and walks nothing.
  writeBootData ();
  // Three cycles: 'a', 'b' and '1', with 'Q' returning to the menu after the first two.
  std::string out = run ("aQbQ1q");
  EXPECT_NE (out.find ("a : PASS [0000/0000] : Test for uefi boot services \n"), std::string::npos);
  EXPECT_NE (out.find ("Test RT->GetWakeupTime(): [0001/0001]\nTest RT->SetWakeupTime(): [0001/0001]\n"),
             std::string::npos);
  EXPECT_NE (out.find ("b : PASS [0002/0002] : Test for uefi runtime services \n"), std::string::npos);
  EXPECT_NE (out.find ("ERROR : DumpAcpiTable : Not found. [RSDP] \n"), std::string::npos);
  // Without a table there is nothing to check: the missing RSDP is printed as an error, yet the
  // group passes with 0 of 0.
  EXPECT_NE (out.find ("1 : PASS [0000/0000] : Dump&Check All Acpi Tables \n"), std::string::npos);
  // A second cycle cleared the first one's results.
  size_t last = out.rfind ("Test Result");
  // Searched from the last result list on, as the first one shows 'a' as passed.
  EXPECT_NE (out.find ("a : ---- [0000/0000]", last), std::string::npos);
}

}  // namespace
