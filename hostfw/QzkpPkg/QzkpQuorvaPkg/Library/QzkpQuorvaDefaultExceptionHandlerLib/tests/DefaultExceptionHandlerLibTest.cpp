// Default exception handler: the dump, fault status texts, the RAS
// classification of data aborts and SErrors, the root port's AER path with
// its correctable-error threshold, and the pseudo PCIe errors.
#include "HostFwTest.h"
#include "testsupport/TempRoot.h"

#include <fstream>
#include <sstream>

#include <regex>
#include <vector>

extern "C" {
#include <Library/QzkpQuorvaDefaultExceptionHandlerLib.h>
#include <Library/QzkpQuorvaErrHndlLib.h>
#include <Library/QzkpQuorvaPciUtilityLib.h>
#include <Library/QzkpQuorvaTraceLib.h>
#include "QzkpQuorvaCpuDxe.h"
}

using hostfw::test::HostFwTest;

namespace {

// Both offsets are relative to the emulated port's configuration space and are added to rootPort.
// In the PCIe AER capability the root error status sits at 0x30 and the error source
// identification at 0x34.
constexpr UINT32 kRootStatus = HOST_EMU_PCI_AER_CAP + 0x30;
constexpr UINT32 kSourceId = HOST_EMU_PCI_AER_CAP + 0x34;
// The exception class occupies ESR bits 31:26, so 0x25, a data abort taken without a change of
// exception level, becomes 0x94000000. The low bits stay free for the fault status.
constexpr UINT64 kDataAbortSameEl = 0x25ULL << 26;
constexpr UINT8 kSsdBus = 5;

// Fixture that plays both sides of an exception. A test writes error state into the emulated root
// port and a CPU state into ctx, calls handle, then looks at the UART text, the IPMI count, the
// error log in SRAM or the trace ring. Changes to boot take effect only through reload, so they
// have to come before it.
class DefaultExceptionHandlerLibTest : public HostFwTest {
protected:
  UINT8 *rootPort = nullptr;
  EFI_SYSTEM_CONTEXT_AARCH64 ctx{};

  void SetUp () override
  {
    HostFwTest::SetUp ();
    HostEmuSpSetCcp32 (&boot, 0x34, 0x00000040);   // error and information levels on
    HostEmuPciInstallRootBridge ();
    // The returned pointer gives direct access to the port's configuration bytes, which pend and
    // rootStatus use. The port must exist before reload runs the module's constructor.
    rootPort = HostEmuPciAddExpressDevice (0, 0, 0, 0x01, 4);
    reload ();
  }

  /// Writes the boot data (which clears the window), reloads the module and
  /// puts back the PCI bus information of the node.
  void reload ()
  {
    writeBootData ();
    DefaultExceptionHandlerConstructor (gImageHandle, gST);
    PciBusInfo *info = GetPciBusInfoBase ();
    SetPciBusInfo (info, PCI_DEV_ROOT_PORT, 0, 0);
    SetPciBusInfo (info, PCI_DEV_ROOT_SECOND, 0, 0);
    SetPciBusInfo (info, PCI_DEV_SSD, kSsdBus, kSsdBus);
    SetPciBusInfo (info, PCI_DEV_GBE, 6, 7);
  }

  // Overwrites the status and source registers, so nothing from an earlier call is left and pend
  // (0, 0) means no error. The correctable source goes in the low half and the uncorrectable one
  // in the high half: sources 0x0500 and 0x0600 give 0x06000500.
  void pend (UINT32 rootStatus, UINT16 corSource, UINT16 uncorSource = 0)
  {
    UINT32 src = ((UINT32)uncorSource << 16) | corSource;
    memcpy (rootPort + kRootStatus, &rootStatus, 4);
    memcpy (rootPort + kSourceId, &src, 4);
  }
  UINT32 rootStatus () const
  {
    UINT32 v;
    memcpy (&v, rootPort + kRootStatus, 4);
    return v;
  }

  // Fault status 0x10 is a synchronous external abort. ctx keeps these values between calls to
  // handle, so one call serves a whole loop of exceptions.
  void dataAbortInPcieWindow (UINT64 far = 0x30000000)
  {
    ctx.ESR = kDataAbortSameEl | 0x10;
    ctx.FAR = far;
    ctx.ELR = 0x1234;
  }
  // Exceptions arrive as the CPU driver's vector table delivers them: its
  // dispatcher, with no handler registered, passes them to this library.
  void handle (UINTN type) { CommonCExceptionHandler ((EFI_EXCEPTION_TYPE)type, EFI_SYSTEM_CONTEXT{ &ctx }); }

  // Returns a copy taken at the time of the call; call it again after another exception to see a
  // newer log.
  CpufwErrorLog errorLog ()
  {
    CpufwErrorLog l;
    memcpy (&l, sram (workArea () + 0x80), sizeof l);
    return l;
  }
  /// A common-event trace entry (status code 0x8101) with this error code.
  bool traced (UINT64 errorCode)
  {
    // Scans all 128 slots of 64 bytes instead of following a write position, so the entry may be
    // anywhere in the ring. The error code is the eight bytes at offset 16 of an entry.
    for (unsigned i = 0; i < 128; i++) {
      TraceLogEntry e;
      memcpy (&e, sram (traceRing () + 64 * i), sizeof e);
      UINT64 code;
      memcpy (&code, reinterpret_cast<UINT8 *>(&e) + 16, 8);
      if (e.Kind == TRACE_KIND_COMMON_8101 && code == errorCode) return true;
    }
    return false;
  }
};

TEST_F (DefaultExceptionHandlerLibTest, DumpOfTheContext)
{
  for (int i = 0; i < 29; i++) ctx.X[i] = 0x1000 + i;
  ctx.FP = 0xF0;
  ctx.LR = 0x1F0;
  ctx.SP = 0x5F0;
  // Index 1 is the upper half of the vector register and is printed first, which is why the
  // expected V31 text shows aaaa before bbbb.
  ctx.V[31][1] = 0xAAAA;
  ctx.V[31][0] = 0xBBBB;
  ctx.ELR = 0xE1E1;
  ctx.SPSR = 0x3C5;
  // Splits into class 0x25 (bits 31:26), IL 1 (bit 25) and ISS 0x10, the three values expected on
  // the "ESR :" line below.
  ctx.ESR = 0x96000010;   // data abort, synchronous external abort
  ctx.FAR = 0x30000000;
  pend (0, 0);            // no PCIe error: the fatal path
  EXPECT_FATAL_STOP (
      handle (0),
      "\n\nSynchronous Exception at 0x000000000000e1e1\n"
      "\n  X0 0x0000000000001000   X1 0x0000000000001001   X2 0x0000000000001002   X3 0x0000000000001003\n"
      "(.|\n)*"
      " X24 0x0000000000001018  X25 0x0000000000001019  X26 0x000000000000101a  X27 0x000000000000101b\n"
      "  X28 0x000000000000101c   FP 0x00000000000000f0   LR 0x00000000000001f0  \n"
      "\n  V0 0x0000000000000000 0000000000000000   V1 0x0000000000000000 0000000000000000\n"
      "(.|\n)*"
      " V30 0x0000000000000000 0000000000000000  V31 0x000000000000aaaa 000000000000bbbb\n"
      "\n  SP 0x00000000000005f0  ELR 0x000000000000e1e1  SPSR 0x000003c5  FPSR 0x00000000\n"
      " ESR 0x96000010          FAR 0x0000000030000000\n"
      "\n ESR : EC 0x25  IL 0x1  ISS 0x00000010\n"
      "\nData abort: Synchronous external abort\n");
}

// A PE32+ image with a CodeView (RSDS) debug entry naming Path.
std::vector<UINT8> peImage (const std::string &path, size_t size = 0x400)
{
  // The image is filled with zeros, which also supplies the terminator of the path. size must be
  // larger than 0x358, where the path starts, or the subtraction in the copy below wraps around.
  std::vector<UINT8> img (size, 0);
  auto put32 = [&] (size_t off, UINT32 v) { memcpy (&img[off], &v, 4); };
  img[0] = 'M';
  img[1] = 'Z';
  put32 (0x3C, 0x80);
  put32 (0x80, 0x00004550);            // "PE\0\0"
  // The optional header follows the 4-byte signature and the 20-byte file header: 0x80 + 4 + 20 =
  // 0x98.
  const size_t opt = 0x98;
  img[opt] = 0x0B;                     // PE32+
  img[opt + 1] = 0x02;
  put32 (opt + 60, 0x200);             // SizeOfHeaders
  put32 (opt + 108, 16);               // NumberOfRvaAndSizes
  // PE32+ data directories start 112 bytes into the optional header and take 8 bytes each; number
  // 6 is the debug directory. Its size of 28 is exactly one entry.
  put32 (opt + 112 + 6 * 8, 0x300);    // debug directory
  put32 (opt + 112 + 6 * 8 + 4, 28);
  put32 (0x300 + 12, 2);               // CodeView
  put32 (0x300 + 20, 0x340);
  memcpy (&img[0x340], "RSDS", 4);
  // The path follows the 4-byte signature, a 16-byte GUID and a 4-byte age, so 0x340 + 24 = 0x358.
  // A path that fills the remaining space is left without a terminator.
  memcpy (&img[0x358], path.data (), std::min (path.size (), size - 0x358));
  return img;
}

TEST_F (DefaultExceptionHandlerLibTest, ImageOfTheFaultingAddressIsNamed)
{
  // Two images are registered and the fault lies in the second, so a lookup that just takes the
  // first one fails the test.
  std::vector<UINT8> other = peImage ("/build/Other.dll");
  std::vector<UINT8> cpu = peImage ("/build/QzkpQuorvaCpuDxe.dll");
  ASSERT_TRUE (HostEmuAddDebugImage (other.data (), other.size ()));
  ASSERT_TRUE (HostEmuAddDebugImage (cpu.data (), cpu.size ()));
  reload ();
  ctx.ELR = (UINT64)(UINTN)cpu.data () + 0x120;
  // The load address differs from run to run, so the expected line is built here. It starts with
  // the line break after the exception address, which ties the image line to that place in the
  // dump.
  char line[128];
  snprintf (line, sizeof line, "\n/build/QzkpQuorvaCpuDxe.dll loaded at 0x%016llx \n\n  X0 ",
            (unsigned long long)(UINTN)cpu.data ());
  EXPECT_FATAL_STOP (handle (0), std::string ("Exception at 0x[0-9a-f]+") + line);

  // Outside every image, or no path ending inside the image: no image line.
  for (UINT64 elr : { (UINT64)0x10, (UINT64)(UINTN)cpu.data () + cpu.size () + 1 }) {
    reload ();   // no panic log of the case before
    ctx.ELR = elr;
    // The blank line and X0 must follow the address directly; an image line in between would break
    // the match.
    EXPECT_FATAL_STOP (handle (0), "Exception at 0x[0-9a-f]+\n\n  X0 ");
  }
}

TEST_F (DefaultExceptionHandlerLibTest, ImageWithoutUsableDebugEntry)
{
  // 0x400 - 0x358 is 168 characters, which fill the image to its last byte.
  std::vector<UINT8> cut = peImage (std::string (0x400 - 0x358, 'a'));   // path never ends
  std::vector<UINT8> bad = peImage ("/x.dll");
  bad[0x340] = 'X';                                                     // unknown CodeView kind
  // Too short to hold even the header offset at 0x3C.
  std::vector<UINT8> tiny (0x20, 0);
  for (auto *img : { &cut, &bad, &tiny }) {
    // Starts the emulator afresh so that each case has just its own image registered. The bridge
    // and port are then set up again, and rootPort must be fetched anew.
    HostEmuInit ();
    HostEmuPciInstallRootBridge ();
    rootPort = HostEmuPciAddExpressDevice (0, 0, 0, 0x01, 4);
    ASSERT_TRUE (HostEmuAddDebugImage (img->data (), img->size ()));
    reload ();
    // Offset 4 lies inside even the 32-byte image, so the address always belongs to the image
    // under test.
    ctx.ELR = (UINT64)(UINTN)img->data () + 4;
    EXPECT_FATAL_STOP (handle (0), "Exception at 0x[0-9a-f]+\n\n  X0 ");
  }
}

TEST_F (DefaultExceptionHandlerLibTest, DumpMatchesTheGoldenFile)
{
  HostEmuSpSetCcp32 (&boot, 0x34, 0);   // error level only
  reload ();
  // Each register repeats its own number in every byte, for example X28 is 0x1C1C1C1C1C1C1C1C, so
  // a swapped or truncated register shows up in the comparison.
  for (int i = 0; i < 29; i++) ctx.X[i] = 0x0101010101010101ULL * (UINT64)i;
  ctx.FP = 0xFFFF0000;
  ctx.LR = 0xFFFF0010;
  ctx.SP = 0xFFFF8000;
  for (int i = 0; i < 32; i++) {
    ctx.V[i][0] = 0x1111000000000000ULL + (UINT64)i;   // lower half
    ctx.V[i][1] = 0x2222000000000000ULL + (UINT64)i;   // upper half
  }
  ctx.ELR = 0x40001234;
  ctx.SPSR = 0x600003C5;
  ctx.FPSR = 0x10;
  // Class 0x2F is an SError; the value 2 in bits 12:10 is 0x800.
  ctx.ESR = 0xBE000800 | (2u << 10);   // SError, restartable
  ctx.FAR = 0xDEADBEEF;
  HostEmuSetSysReg (HostEmuSysRegErxStatus, 0x0102);   // SERR 2: report only, the core resumes
  // This call has to return, since the complete UART text is compared afterwards.
  handle (3);
  std::ifstream in (sp::test::sourceDir () +
                    "/hostfw/QzkpPkg/QzkpQuorvaPkg/Library/QzkpQuorvaDefaultExceptionHandlerLib/tests/data/SErrorDump.txt");
  ASSERT_TRUE (in.good ());
  std::stringstream golden;
  golden << in.rdbuf ();
  EXPECT_EQ (uart (), golden.str ());
}

TEST_F (DefaultExceptionHandlerLibTest, SyndromeTexts)
{
  // For the translation, access flag and permission faults, the low two bits of iss give the table
  // level: 0x0B is an access flag fault at level 3, 0x0D a permission fault at level 1. 0x08, the
  // access flag code with level 0, is expected to print no text after the colon.
  struct Case {
    UINT32 ec, iss;
    const char *text;
  } cases[] = {
    { 0x15, 0, "\n SVC executed in AArch64 \n" },
    { 0x20, 0x00, "\nInstruction abort: Address size fault, zeroth level of translation or translation table base register\n" },
    { 0x21, 0x06, "\nInstruction abort: Translation fault, second level\n" },
    { 0x22, 0, "\n PC alignment fault \n" },
    { 0x23, 0, "\n SP alignment fault \n" },
    { 0x24, 0x0B, "\nData abort: Access flag fault, third level\n" },
    { 0x25, 0x0D, "\nData abort: Permission fault, first level\n" },
    { 0x25, 0x11, "\nData abort: Asynchronous external abort\n" },
    { 0x25, 0x14, "\nData abort: Synchronous external abort on translation table walk, zeroth level\n" },
    { 0x25, 0x19, "\nData abort: Asynchronous parity error on memory access\n" },
    { 0x25, 0x1F, "\nData abort: Synchronous parity error on memory access on translation table walk, third level\n" },
    { 0x25, 0x21, "\nData abort: Alignment fault\n" },
    { 0x25, 0x22, "\nData abort: Debug event\n" },
    { 0x25, 0x30, "\nData abort: TLB conflict abort\n" },
    { 0x25, 0x34, "\nData abort: IMPLEMENTATION DEFINED\n" },
    { 0x25, 0x35, "\nData abort: Domain fault\n" },
    { 0x25, 0x08, "\nData abort: \n" },
  };
  for (const Case &c : cases) {
    SCOPED_TRACE (c.text);
    reload ();   // a fresh node: no earlier panic log
    ctx.ESR = ((UINT64)c.ec << 26) | c.iss;
    ctx.FAR = 0;   // outside the PCIe windows: fatal
    // The text is used as a pattern, so parentheses are turned into dots to keep them from forming
    // a group.
    EXPECT_FATAL_STOP (handle (0), std::regex_replace (c.text, std::regex ("[()]"), "."));
  }
}

TEST_F (DefaultExceptionHandlerLibTest, DataAbortInPcieWindowWithoutAerErrorIsFatal)
{
  // No error is pended on the root port, so an address in a PCIe window alone must not let the
  // handler return.
  for (UINT64 far : { 0x30000000ULL, 0x7FFFFFFFULL, 0x4000000000ULL }) {
    reload ();
    dataAbortInPcieWindow (far);
    EXPECT_FATAL_STOP (handle (0), "fatal stop 0x311");
  }
}

TEST_F (DefaultExceptionHandlerLibTest, CorrectableErrorsClearedUpToTheThreshold)
{
  dataAbortInPcieWindow ();
  const UINT16 ssd = (UINT16)(kSsdBus << 8);
  // Stops one short of the threshold. The error is pended anew on every pass because the handler
  // clears it, and ASSERT ends the test at the first failure instead of repeating it thousands of
  // times.
  for (int n = 1; n < PCI_CE_THRESHOLD; n++) {
    pend (PCI_AER_ROOT_ERR_COR_RECEIVED, ssd);
    handle (0);
    ASSERT_EQ (rootStatus (), 0u) << n;
  }
  EXPECT_EQ (HostEmuIpmiCount (), 0u);
  // From the 5000th on: a report every time, the status stays set.
  for (int n = 0; n < 3; n++) {
    pend (PCI_AER_ROOT_ERR_COR_RECEIVED, ssd);
    handle (0);
    EXPECT_EQ (rootStatus (), (UINT32)PCI_AER_ROOT_ERR_COR_RECEIVED);
    EXPECT_EQ (HostEmuIpmiCount (), (UINTN)n + 1);
  }
  // Taking exactly 16 bytes keeps the read inside the field even when no terminator is present;
  // c_str then cuts at the first zero.
  EXPECT_STREQ (std::string (errorLog ().ras_id, 16).c_str (), "IOC_O_MSGC_Bssd");
  // Another kind has its own counter.
  pend (PCI_AER_ROOT_ERR_COR_RECEIVED, 6 << 8);
  handle (0);
  EXPECT_EQ (rootStatus (), 0u);
}

TEST_F (DefaultExceptionHandlerLibTest, UncorrectableErrorIsReportedAndStops)
{
  dataAbortInPcieWindow ();
  // Both kinds are pending with different sources: bus 5 for the correctable error, bus 6 for the
  // uncorrectable one. The single report must name the latter.
  pend (PCI_AER_ROOT_ERR_UNCOR_RECEIVED | PCI_AER_ROOT_FATAL_RECEIVED | PCI_AER_ROOT_ERR_COR_RECEIVED,
        (UINT16)(kSsdBus << 8), (UINT16)(6 << 8));
  EXPECT_DEAD_LOOP (handle (0), "UEFI Error detected");
  EXPECT_EQ (HostEmuIpmiCount (), 1u);
  EXPECT_NE (std::string (errorLog ().ras_id, 16).find ("gbe"), std::string::npos);
}

TEST_F (DefaultExceptionHandlerLibTest, ErrorInformationAndDeviceKinds)
{
  pend (PCI_AER_ROOT_ERR_UNCOR_RECEIVED | PCI_AER_ROOT_ERR_COR_RECEIVED, 0x0508, 0x0600);
  PciErrorInfo info;
  ASSERT_EQ (GetPciErrorInformation (&info), EFI_SUCCESS);
  EXPECT_EQ (info.Severity, 2u);
  EXPECT_EQ (info.CorrectableSourceId, 0x0508);
  EXPECT_EQ (info.UncorrectableSourceId, 0x0600);
  // A source holds the bus in bits 15:8, the device in 7:3 and the function in 2:0. Thus 0x0020 is
  // device 4 on bus 0 and 0x0008 is device 1. 0x0700 checks the upper end of the bus range 6 to 7,
  // and 0x0900 lies outside every range set in reload.
  struct Case {
    UINT16 source;
    UINTN kind;
  } cases[] = {
    { 0x0000, 4 }, { 0x0020, 3 }, { 0x0008, 4 }, { 0x0500, 1 }, { 0x0700, 2 }, { 0x0900, 8 },
  };
  for (const Case &c : cases) {
    UINT16 s = c.source;
    EXPECT_EQ (GetPciErrorDevice (&s), c.kind) << std::hex << c.source;
  }
  // No AER capability: not found, and the handler declines.
  HostEmuPciFailRead (0, 0, 0, HOST_EMU_PCI_AER_CAP);
  EXPECT_FATAL_STOP (GetPciErrorInformation (&info), "ASSERT");
}

TEST_F (DefaultExceptionHandlerLibTest, SErrorClassification)
{
  // The low byte of erxStatus is SERR and the next one IERR, so 0x0401 is SERR 1 with IERR 4. That
  // value appears with the boot data bit on and off, while 0x0801 stays fatal even with it on.
  struct Case {
    UINT32 aet;
    UINT64 erxStatus;
    bool ccpByte7Bit7;
    bool fatal;
    const char *stop;
  } cases[] = {
    { 2, 0x0101, false, false, "" },                     // SERR 1, IERR 1: report only
    { 2, 0x0201, false, false, "" },
    { 2, 0x0401, true, false, "" },                      // IERR 4 switched to report only
    { 2, 0x0401, false, true, "fatal stop 0x322" },
    { 2, 0x0501, false, true, "fatal stop 0x322" },
    { 2, 0x0801, true, true, "fatal stop 0x322" },
    { 2, 0x0402, false, false, "" },                     // SERR not 1: report only
    { 0, 0x0101, false, true, "fatal stop 0x31" },       // not restartable: exception report
    { 3, 0x0101, false, true, "fatal stop 0x31" },
  };
  for (const Case &c : cases) {
    SCOPED_TRACE (std::to_string (c.aet) + "/" + std::to_string (c.erxStatus));
    // Must precede reload, which writes boot out before the constructor runs.
    boot.Ccp[7] = c.ccpByte7Bit7 ? 0x80 : 0x00;
    reload ();
    HostEmuSetSysReg (HostEmuSysRegErxStatus, c.erxStatus);
    ctx.ESR = (0x2FULL << 26) | (c.aet << 10);
    if (c.fatal) {
      EXPECT_FATAL_STOP (handle (3), c.stop);
    } else {
      handle (3);
      // The upper 16 bits are 0x3213, followed by the low half of the error status and the ESR:
      // the first case gives 0x32130101BC000800. The cases that return have different status
      // values, so an entry of one cannot satisfy another.
      EXPECT_TRUE (traced ((0x3ULL << 60) | (2ULL << 56) | (1ULL << 52) | (3ULL << 48) |
                           ((c.erxStatus & 0xFFFF) << 32) | (ctx.ESR & 0xFFFFFFFF)));
    }
  }
}

TEST_F (DefaultExceptionHandlerLibTest, PseudoCorrectableErrorJumpsTheCount)
{
  HostEmuSpSetCcp16 (&boot, 0x380, 0x0A);
  HostEmuSpSetCcp16 (&boot, 0x382, 0x10D);
  reload ();
  dataAbortInPcieWindow ();
  // Nothing is pended; the handler inserts the error itself. Passes 1 to 5 count normally, pass 6
  // jumps from 5 to 4995 and counts on to 4996, and pass 9 reaches 4999, still below the reporting
  // threshold.
  for (int n = 1; n <= 9; n++) {
    // Without clearing, the jump message of pass 6 would still be found in passes 7 to 9.
    HostEmuUartClear ();
    handle (0);
    EXPECT_NE (uart ().find ("Insert Pseudo Error: Device=1(5:0:0) CE\n"), std::string::npos) << n;
    EXPECT_EQ (uart ().find ("Count 5->4995") != std::string::npos, n == 6) << n;
  }
  EXPECT_EQ (HostEmuIpmiCount (), 0u);
  handle (0);   // the tenth: count 5000
  EXPECT_EQ (HostEmuIpmiCount (), 1u);
  EXPECT_STREQ (std::string (errorLog ().ras_id, 16).c_str (), "IOC_O_MSGC_Bssd");
}

TEST_F (DefaultExceptionHandlerLibTest, PseudoUncorrectableErrorOnTheRootPortStops)
{
  HostEmuSpSetCcp16 (&boot, 0x380, 0x0A);
  HostEmuSpSetCcp16 (&boot, 0x382, 0x40E);
  reload ();
  dataAbortInPcieWindow ();
  // The parentheses are escaped because the expected text is a pattern. The report is counted
  // after the loop is caught, so it must have been sent before the handler stopped.
  EXPECT_DEAD_LOOP (handle (0), "Insert Pseudo Error: Device=4\\(0:0:0\\) UE");
  EXPECT_EQ (HostEmuIpmiCount (), 1u);
}

}  // namespace
