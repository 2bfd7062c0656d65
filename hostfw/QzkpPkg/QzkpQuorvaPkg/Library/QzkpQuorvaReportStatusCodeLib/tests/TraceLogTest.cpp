// Trace ring: slots and header copy from the shared counter, entry layouts
// by kind, string chunks, sizes, and modules of several processes sharing
// the counter.
#include "HostFwTest.h"

#include <sys/wait.h>
#include <unistd.h>

#include <set>

extern "C" {
#include <Guid/StatusCodeDataTypeId.h>
#include <Library/ReportStatusCodeLib.h>
#include <Library/UefiLib.h>
#include <Library/QzkpQuorvaTraceLib.h>
#include <Library/QzkpQuorvaErrHndlLib.h>
}

using hostfw::test::HostFwTest;

namespace {

class TraceLogTest : public HostFwTest {
protected:
  volatile UINT32 *counter () { return (volatile UINT32 *)(UINTN)HOST_EMU_GLOBAL_VARIABLE_BASE; }
  TraceLogEntry slot (unsigned i)
  {
    TraceLogEntry e;
    memcpy (&e, sram (traceRing () + 64 * i), sizeof e);
    return e;
  }
  UINT16 headerCopy () { return sramValue<UINT16> (workArea ()); }

  EFI_STATUS reportString (const char *text)
  {
    // What follows the data header: the string type, then the pointer.
    struct __attribute__ ((packed)) {
      UINT32 StringType;
      const char *Ascii;
    } payload = { EfiStringAscii, text };
    static_assert (sizeof payload == 12, "string payload");
    // The header is added by the library: the pointer lands at offset 24.
    return ReportStatusCodeEx (EFI_PROGRESS_CODE, 0x01020304, 0, nullptr, &gEfiStatusCodeDataTypeStringGuid,
                               &payload, sizeof payload);
  }

  static std::string text (const TraceLogEntry &e) { return std::string ((const char *)e.Data, strnlen ((const char *)e.Data, 24)); }
};

TEST_F (TraceLogTest, SlotsFollowTheSharedCounter)
{
  for (int i = 1; i <= 130; i++) {
    ASSERT_EQ (ReportStatusCode (EFI_PROGRESS_CODE, (UINT32)i), EFI_SUCCESS);
    if (i == 1) {
      EXPECT_EQ (slot (0).Value, 1u);
      EXPECT_EQ (headerCopy (), 1);
    }

    if (i == 129) {
      EXPECT_EQ (slot (0).Value, 129u);
      EXPECT_EQ (headerCopy (), 129);
    }
  }

  EXPECT_EQ (slot (1).Value, 130u);
  EXPECT_EQ (*counter (), 130u);
}

TEST_F (TraceLogTest, CounterWrapWritesSlot127)
{
  *counter () = 0xFFFFFFFE;
  ReportStatusCode (EFI_PROGRESS_CODE, 1);
  ReportStatusCode (EFI_PROGRESS_CODE, 2);
  EXPECT_EQ (slot (126).Value, 1u);   // counter 0xFFFFFFFF
  EXPECT_EQ (slot (127).Value, 2u);   // counter 0
  EXPECT_EQ (headerCopy (), 0);
}

TEST_F (TraceLogTest, ModuleSpecificEntryLayout)
{
  ReportStatusCode (EFI_ERROR_CODE | EFI_ERROR_MAJOR, 0x03058101);
  TraceLogEntry e = slot (0);
  EXPECT_EQ (e.Kind, TRACE_KIND_ERROR);
  EXPECT_EQ (e.Version, 3);
  EXPECT_NE (e.TimeStamp, 0u);
  EXPECT_EQ (e.CodeType, 2);
  EXPECT_EQ (e.Severity, 0x80);
  EXPECT_EQ (e.Value, 0x03058101u);
  EXPECT_EQ (0, memcmp (&e.CallerId, &gEfiCallerIdGuid, 16));   // the module's own GUID
  EXPECT_EQ ((UINT16)e.DataType, TRACE_DATA_NONE);
}

TEST_F (TraceLogTest, CommonEventGetsItsOwnKindOnlyAsAnErrorCode)
{
  CpufwCommonEventData data = { gQzkpCpufwCommonEventGuid, 0x3210000000000001ULL, 2, 3, 4 };
  ReportStatusCodeWithExtendedData (EFI_ERROR_CODE, 0x03058101, &data, sizeof data);
  ReportStatusCodeWithExtendedData (EFI_PROGRESS_CODE, 0x03058101, &data, sizeof data);
  ReportStatusCodeWithExtendedData (EFI_ERROR_CODE, 0x03058102, &data, sizeof data);
  TraceLogEntry common = slot (0);
  EXPECT_EQ (common.Kind, TRACE_KIND_COMMON_8101);
  UINT64 words[4];
  memcpy (words, (UINT8 *)&common + 16, 32);
  EXPECT_EQ (words[0], 0x3210000000000001ULL);
  EXPECT_EQ (words[3], 4u);
  for (int i = 48; i < 64; i++) EXPECT_EQ (((UINT8 *)&common)[i], 0) << i;
  EXPECT_EQ (slot (1).Kind, TRACE_KIND_OTHER);
  EXPECT_EQ ((UINT16)slot (1).DataType, TRACE_DATA_DATA);
  EXPECT_EQ (slot (2).Kind, TRACE_KIND_COMMON_8102);
}

struct StringCase {
  size_t length;
  std::vector<size_t> chunks;
};

class TraceStringTest : public TraceLogTest, public ::testing::WithParamInterface<StringCase> {};

TEST_P (TraceStringTest, StringIsSplitInto23CharacterChunks)
{
  std::string s;
  for (size_t i = 0; i < GetParam ().length; i++) s += (char)('A' + (i % 26));
  EXPECT_EQ (reportString (s.c_str ()), EFI_SUCCESS);
  const auto &chunks = GetParam ().chunks;
  EXPECT_EQ (*counter (), chunks.size ());
  size_t pos = 0;
  for (size_t i = 0; i < chunks.size (); i++) {
    TraceLogEntry e = slot ((unsigned)i);
    EXPECT_EQ ((UINT16)e.DataType, TRACE_DATA_STRING);
    // Each chunk holds only its own characters, zero behind them.
    EXPECT_EQ (text (e), s.substr (pos, chunks[i])) << "entry " << i;
    pos += chunks[i];
  }
}

INSTANTIATE_TEST_SUITE_P (Table, TraceStringTest,
                          ::testing::Values (StringCase{ 0, { 0 } }, StringCase{ 23, { 23 } }, StringCase{ 24, { 23, 1 } },
                                             StringCase{ 50, { 23, 23, 4 } },
                                             StringCase{ 600, { 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23,
                                                                23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 6 } }));

TEST_F (TraceLogTest, DataIsCutAt24Bytes)
{
  UINT8 data[30];
  for (int i = 0; i < 30; i++) data[i] = (UINT8)(i + 1);
  ReportStatusCodeWithExtendedData (EFI_DEBUG_CODE, 7, data, sizeof data);
  TraceLogEntry e = slot (0);
  EXPECT_EQ ((UINT16)e.DataType, TRACE_DATA_DATA);
  EXPECT_EQ (0, memcmp (e.Data, data, 24));
  EXPECT_EQ (*counter (), 1u);
}

TEST_F (TraceLogTest, OversizedExtendedDataWritesNothing)
{
  std::vector<UINT8> big (493, 1);
  EXPECT_EQ (ReportStatusCodeWithExtendedData (EFI_DEBUG_CODE, 7, big.data (), big.size ()), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ (*counter (), 0u);
  std::vector<UINT8> max (492, 1);
  EXPECT_EQ (ReportStatusCodeWithExtendedData (EFI_DEBUG_CODE, 7, max.data (), max.size ()), EFI_SUCCESS);
}

TEST_F (TraceLogTest, NoGlobalVariableAreaWritesNothing)
{
  HostEmuHobReset ();
  hostfw::test::loadModule ();
  EXPECT_EQ (ReportStatusCode (EFI_PROGRESS_CODE, 1), EFI_NOT_FOUND);
  EXPECT_EQ (slot (0).Kind, 0);
  EXPECT_EQ (headerCopy (), 0);
}

TEST_F (TraceLogTest, SmallTraceAreaIsFatal)
{
  boot.InterLogSize = 0x1000;
  writeBootData ();
  EXPECT_FATAL_STOP (ReportStatusCode (EFI_PROGRESS_CODE, 1), "Layout.InterLogSize >= 0x00002000");
}

TEST_F (TraceLogTest, VerboseLevelDumpsTheEntry)
{
  HostEmuSpSetCcp32 (&boot, 0x34, 0x80400000);
  writeBootData ();
  ReportStatusCode (EFI_PROGRESS_CODE, 0x11);
  std::string out = uart ();
  EXPECT_NE (out.find ("TRACE_LIB: func QzkpRegisterTrace(L."), std::string::npos);
  EXPECT_NE (out.find ("TRACE_LIB: TraceEntryIndex    = 0x0000\n"), std::string::npos);
  EXPECT_NE (out.find ("TRACE_LIB: TRACE_LOG[38] 00 00 00 00 00 00 00 00\n"), std::string::npos);
  EXPECT_NE (out.find ("TRACE_LIB: DataType=NoneData\n"), std::string::npos);
}

TEST_F (TraceLogTest, ModulesInSeveralProcessesShareTheCounter)
{
  // Each child stands for another module (its own copy of the library) on
  // another core; the counter in the global variable area is the only
  // shared state.
  constexpr int kModules = 4, kEntries = 30;
  for (int m = 0; m < kModules; m++) {
    pid_t pid = fork ();
    ASSERT_GE (pid, 0);
    if (pid == 0) {
      hostfw::test::loadModule ();
      for (int i = 0; i < kEntries; i++) {
        ReportStatusCode (EFI_PROGRESS_CODE, (UINT32)((m << 8) | i));
      }
      _exit (0);
    }
  }
  for (int m = 0; m < kModules; m++) {
    int status = 0;
    wait (&status);
    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0);
  }
  EXPECT_EQ (*counter (), (UINT32)(kModules * kEntries));
  std::set<UINT32> values;
  for (unsigned i = 0; i < kModules * kEntries; i++) values.insert (slot (i).Value);
  EXPECT_EQ (values.size (), (size_t)(kModules * kEntries));   // no slot written twice
}

}  // namespace
