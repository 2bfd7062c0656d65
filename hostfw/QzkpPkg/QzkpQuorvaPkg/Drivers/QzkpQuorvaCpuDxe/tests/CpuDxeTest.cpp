// CPU driver: protocol members, interrupt masks, exception handler
// registration and dispatch, the attribute encodings, SetMemoryAttributes
// over the translation tables and the GCD synchronisation at start.
#include "HostFwTest.h"

#include <cstdlib>
#include <vector>

extern "C" {
#include <Guid/IdleLoopEvent.h>
#include <Library/ArmLib.h>
#include <Library/IoLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include "QzkpQuorvaCpuDxe.h"
}

using hostfw::test::HostFwTest;

namespace {

constexpr UINT64 kGiB = 0x40000000ULL, kMiB2 = 0x200000ULL;
constexpr UINT64 kDaifMasks = HOST_EMU_DAIF_A | HOST_EMU_DAIF_I | HOST_EMU_DAIF_F;

// A translation table of the test: 4 KiB aligned, freed with the fixture.
struct Table {
  UINT64 *e;
  Table () : e (static_cast<UINT64 *>(std::aligned_alloc (4096, 4096))) { std::memset (e, 0, 4096); }
  ~Table () { std::free (e); }
  UINT64 table () const { return reinterpret_cast<UINTN>(e) | TT_TYPE_TABLE_ENTRY; }
};

UINT64 block (UINT64 address, UINT64 index, UINT64 extra = 0)
{
  return address | TT_AF | index | extra | TT_TYPE_BLOCK_ENTRY;
}

class CpuDxeTest : public HostFwTest {
protected:
  EFI_CPU_ARCH_PROTOCOL *cpu = nullptr;

  void SetUp () override
  {
    HostFwTest::SetUp ();
    HostEmuSpSetCcp32 (&boot, 0x34, 0x00100040);   // errors, information and GCD levels
    writeBootData ();
  }

  void start ()
  {
    ASSERT_EQ (QzkpQuorvaCpuDxeInitialize (gImageHandle, gST), EFI_SUCCESS);
    cpu = static_cast<EFI_CPU_ARCH_PROTOCOL *>(HostEmuFindProtocol (&gEfiCpuArchProtocolGuid));
    ASSERT_NE (cpu, nullptr);
  }

  static UINT64 daif () { return HostEmuReadSysReg (HostEmuSysRegDaif) & kDaifMasks; }

  static std::vector<HOST_EMU_GCD_CALL> gcdCalls ()
  {
    std::vector<HOST_EMU_GCD_CALL> v;
    for (UINTN i = 0; i < HostEmuGcdCallCount (); i++) v.push_back (*HostEmuGcdCall (i));
    return v;
  }
};

// Handlers that record the dispatch.
EFI_EXCEPTION_TYPE gSeenType = -1;
EFI_SYSTEM_CONTEXT_AARCH64 *gSeenContext = nullptr;
UINT64 gSeenFar = 0;
void EFIAPI recordingHandler (const EFI_EXCEPTION_TYPE type, const EFI_SYSTEM_CONTEXT ctx)
{
  gSeenType = type;
  gSeenContext = ctx.SystemContextAArch64;
  gSeenFar = ctx.SystemContextAArch64->FAR;
  ctx.SystemContextAArch64->ELR += 4;   // a handler may move the return address
}
void EFIAPI otherHandler (const EFI_EXCEPTION_TYPE, const EFI_SYSTEM_CONTEXT) {}

TEST_F (CpuDxeTest, EntryInstallsTheProtocolsWithInterruptsMasked)
{
  HostEmuSetSysReg (HostEmuSysRegDaif, 0);   // whatever the earlier phase left
  start ();
  EXPECT_EQ (cpu->NumberOfTimers, 0u);
  EXPECT_EQ (cpu->DmaBufferAlignment, 4u);
  EXPECT_EQ (daif (), kDaifMasks);
  BOOLEAN state = TRUE;
  EXPECT_EQ (cpu->GetInterruptState (cpu, &state), EFI_SUCCESS);
  EXPECT_FALSE (state);
  EXPECT_EQ (cpu->GetInterruptState (cpu, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ (HostEmuReadSysReg (HostEmuSysRegVbar), reinterpret_cast<UINTN>(ExceptionHandlersStart));
  EXPECT_EQ (HostEmuReadSysReg (HostEmuSysRegVbar) & 0x7FF, 0u);
  EXPECT_EQ (cpu->Init (cpu, EfiCpuInit), EFI_UNSUPPORTED);
  UINT64 value;
  EXPECT_EQ (cpu->GetTimerValue (cpu, 0, &value, nullptr), EFI_UNSUPPORTED);

  // Both protocols on one handle.
  EFI_HANDLE *handles = nullptr;
  UINTN count = 0;
  ASSERT_EQ (gBS->LocateHandleBuffer (ByProtocol, &gEfiCpuArchProtocolGuid, nullptr, &count, &handles), EFI_SUCCESS);
  ASSERT_EQ (count, 1u);
  void *pages = nullptr;
  EXPECT_EQ (gBS->HandleProtocol (handles[0], &gVirtualUncachedPagesProtocolGuid, &pages), EFI_SUCCESS);
  EXPECT_EQ (pages, &gVirtualUncachedPages);
  gBS->FreePool (handles);

  // The idle event waits for an interrupt.
  EXPECT_EQ (HostEmuWfiCount (), 0u);
  HostEmuSignalEventGroup (&gIdleLoopEventGuid);
  EXPECT_EQ (HostEmuWfiCount (), 1u);
}

TEST_F (CpuDxeTest, EnableAndDisableMoveAllThreeMasks)
{
  start ();
  BOOLEAN state = FALSE;
  EXPECT_EQ (cpu->EnableInterrupt (cpu), EFI_SUCCESS);
  EXPECT_EQ (daif (), 0u);
  cpu->GetInterruptState (cpu, &state);
  EXPECT_TRUE (state);
  EXPECT_EQ (cpu->DisableInterrupt (cpu), EFI_SUCCESS);
  EXPECT_EQ (daif (), kDaifMasks);
  cpu->GetInterruptState (cpu, &state);
  EXPECT_FALSE (state);
}

TEST_F (CpuDxeTest, FlushDataCacheByType)
{
  start ();
  const struct {
    EFI_CPU_FLUSH_TYPE type;
    HOST_EMU_CACHE_OP op;
  } cases[] = {
    { EfiCpuFlushTypeWriteBackInvalidate, HostEmuCacheCleanInvalidate },
    { EfiCpuFlushTypeWriteBack, HostEmuCacheClean },
    { EfiCpuFlushTypeInvalidate, HostEmuCacheInvalidate },
  };
  for (const auto &c : cases) {
    UINTN before = HostEmuCacheCallCount ();
    EXPECT_EQ (cpu->FlushDataCache (cpu, 0x40001000, 0x80, c.type), EFI_SUCCESS);
    ASSERT_EQ (HostEmuCacheCallCount (), before + 1);
    EXPECT_EQ (HostEmuCacheCall (before)->Op, c.op);
    EXPECT_EQ (HostEmuCacheCall (before)->Address, 0x40001000u);
    EXPECT_EQ (HostEmuCacheCall (before)->Length, 0x80u);
  }
  EXPECT_EQ (cpu->FlushDataCache (cpu, 0x40001000, 0x80, static_cast<EFI_CPU_FLUSH_TYPE>(3)), EFI_INVALID_PARAMETER);
  EXPECT_EQ (HostEmuCacheCallCount (), 3u);
}

TEST_F (CpuDxeTest, HandlerRegistration)
{
  start ();
  EXPECT_EQ (cpu->RegisterInterruptHandler (cpu, 1, recordingHandler), EFI_SUCCESS);
  EXPECT_EQ (cpu->RegisterInterruptHandler (cpu, 1, otherHandler), EFI_ALREADY_STARTED);
  EXPECT_EQ (cpu->RegisterInterruptHandler (cpu, 1, nullptr), EFI_SUCCESS);
  EXPECT_EQ (cpu->RegisterInterruptHandler (cpu, 1, otherHandler), EFI_SUCCESS);
  EXPECT_EQ (cpu->RegisterInterruptHandler (cpu, 4, otherHandler), EFI_UNSUPPORTED);
  EXPECT_EQ (cpu->RegisterInterruptHandler (cpu, -1, otherHandler), EFI_UNSUPPORTED);
  // A fresh start forgets every handler.
  start ();
  EXPECT_EQ (cpu->RegisterInterruptHandler (cpu, 1, recordingHandler), EFI_SUCCESS);
}

TEST_F (CpuDxeTest, DispatchToTheRegisteredHandlerThroughTheVectorTable)
{
  start ();
  ASSERT_EQ (cpu->RegisterInterruptHandler (cpu, EXCEPT_AARCH64_SYNCHRONOUS_EXCEPTIONS, recordingHandler), EFI_SUCCESS);
  gSeenType = -1;
  // A read of device space with nothing behind it takes a data abort.
  EXPECT_EQ (MmioRead8 (0x30008010), 0xFF);
  EXPECT_EQ (gSeenType, EXCEPT_AARCH64_SYNCHRONOUS_EXCEPTIONS);
  EXPECT_EQ (gSeenFar, 0x30008010u);

  // The C dispatcher with a context record: the handler gets that record
  // and may change it.
  EFI_SYSTEM_CONTEXT_AARCH64 ctx{};
  ctx.ELR = 0x1000;
  ASSERT_EQ (cpu->RegisterInterruptHandler (cpu, EXCEPT_AARCH64_SERROR, recordingHandler), EFI_SUCCESS);
  CommonCExceptionHandler (EXCEPT_AARCH64_SERROR, EFI_SYSTEM_CONTEXT{ &ctx });
  EXPECT_EQ (gSeenType, EXCEPT_AARCH64_SERROR);
  EXPECT_EQ (gSeenContext, &ctx);
  EXPECT_EQ (ctx.ELR, 0x1004u);
}

TEST_F (CpuDxeTest, UnhandledExceptionsGoToTheDefaultHandler)
{
  start ();
  EFI_SYSTEM_CONTEXT_AARCH64 ctx{};
  ctx.ESR = 0x96000010;   // data abort, synchronous external abort
  ctx.FAR = 0x50000000;   // outside the PCIe window: fatal
  ctx.ELR = 0xE1E1;
  EXPECT_FATAL_STOP (CommonCExceptionHandler (EXCEPT_AARCH64_SYNCHRONOUS_EXCEPTIONS, EFI_SYSTEM_CONTEXT{ &ctx }),
                     "Synchronous Exception at 0x000000000000e1e1");
  writeBootData ();   // a fresh window: no panic log of the stop before
  EXPECT_FATAL_STOP (CommonCExceptionHandler (4, EFI_SYSTEM_CONTEXT{ &ctx }),
                     "Unknown exception type 4 from 000000000000e1e1\n(.|\n)*ASSERT");
  // Without the driver's vector table the core has nowhere to go.
  HostEmuSetSysReg (HostEmuSysRegVbar, 0);
  EXPECT_DEAD_LOOP (MmioWrite8 (0x30008010, 0), "no vector table");
}

TEST_F (CpuDxeTest, AttributeEncodingsBothWays)
{
  const struct {
    UINT64 efi, arm;
  } toArm[] = {
    { EFI_MEMORY_UC, 0x400 },
    { EFI_MEMORY_WC, 0x404 },
    { EFI_MEMORY_WT, 0x408 },
    { EFI_MEMORY_WB, 0x40C },
    { EFI_MEMORY_WB | EFI_MEMORY_WP, 0x4CC },
    { EFI_MEMORY_UC | EFI_MEMORY_XP, 0x400 | (1ULL << 53) },
    { EFI_MEMORY_WT | EFI_MEMORY_WP | EFI_MEMORY_XP | EFI_MEMORY_RUNTIME, 0x4C8 | (1ULL << 53) },
  };
  for (const auto &c : toArm) {
    EXPECT_EQ (EfiAttributeToArmAttribute (c.efi), c.arm) << std::hex << c.efi;
  }

  const struct {
    UINT64 arm, efi;
  } toGcd[] = {
    { 0x401, EFI_MEMORY_UC },
    { 0x405, EFI_MEMORY_WC },
    { 0x409, EFI_MEMORY_WT },
    { 0x40D, EFI_MEMORY_WB },
    { 0x40D | 0x80, EFI_MEMORY_WB | EFI_MEMORY_WP },
    { 0x40D | 0xC0, EFI_MEMORY_WB | EFI_MEMORY_WP },
    { 0x40D | 0x40, EFI_MEMORY_WB },                      // read-write at both levels
    { 0x401 | (1ULL << 53), EFI_MEMORY_UC | EFI_MEMORY_XP },
    { 0x401 | (1ULL << 54), EFI_MEMORY_UC | EFI_MEMORY_XP },
  };
  for (const auto &c : toGcd) {
    EXPECT_EQ (PageAttributeToGcdAttribute (c.arm), c.efi) << std::hex << c.arm;
  }

  EXPECT_FATAL_STOP (EfiAttributeToArmAttribute (EFI_MEMORY_UC | EFI_MEMORY_WB),
                     "EfiAttributeToArmAttribute: 0x9 attributes is not supported.\n(.|\n)*ASSERT");
  writeBootData ();   // a fresh window: no panic log of the stop before
  EXPECT_FATAL_STOP (EfiAttributeToArmAttribute (EFI_MEMORY_XP),
                     "EfiAttributeToArmAttribute: 0x4000 attributes is not supported.");
  writeBootData ();
  EXPECT_FATAL_STOP (PageAttributeToGcdAttribute (0x411),
                     "PageAttributeToGcdAttribute: PageAttributes:0x411 not supported.\n(.|\n)*ASSERT");
}

// The default tables: 0..1 GiB device, 1..1.5 GiB write-back and 1.5..2 GiB
// non-cacheable in 2 MiB blocks, 2..4 GiB write-back in 1 GiB blocks.
TEST_F (CpuDxeTest, SetMemoryAttributesChangesOnlyWhatDiffers)
{
  start ();
  const struct {
    UINT64 base, length, attributes;
    bool passedOn;
  } cases[] = {
    { kGiB + 0x1000, 0x1000, EFI_MEMORY_WB, false },               // inside a write-back run
    { kGiB, 256 * kMiB2, EFI_MEMORY_WB, false },                   // exactly the run
    { kGiB, 256 * kMiB2 + 0x1000, EFI_MEMORY_WB, true },           // reaches into the next run
    { kGiB + 0x1000, 0x1000, EFI_MEMORY_WC, true },                // other cache type
    { kGiB + 256 * kMiB2, 0x1000, EFI_MEMORY_WC, false },
    { kGiB + 0x1000, 0x1000, EFI_MEMORY_WB | EFI_MEMORY_XP, true },
    { 2 * kGiB, 2 * kGiB, EFI_MEMORY_WB, false },                  // two 1 GiB blocks alike
    { 0x10000000, 0x1000, EFI_MEMORY_UC, false },
  };
  for (const auto &c : cases) {
    UINTN before = HostEmuMmuCallCount ();
    EXPECT_EQ (cpu->SetMemoryAttributes (cpu, c.base, c.length, c.attributes), EFI_SUCCESS);
    ASSERT_EQ (HostEmuMmuCallCount (), before + (c.passedOn ? 1 : 0)) << std::hex << c.base << " " << c.attributes;
    if (c.passedOn) {
      EXPECT_EQ (HostEmuMmuCall (before)->Base, c.base);
      EXPECT_EQ (HostEmuMmuCall (before)->Length, c.length);
      EXPECT_EQ (HostEmuMmuCall (before)->Attributes, c.attributes);
    }
  }

  // Not on a page boundary: refused, nothing changed.
  EXPECT_EQ (cpu->SetMemoryAttributes (cpu, kGiB + 0x800, 0x1000, EFI_MEMORY_UC), EFI_UNSUPPORTED);
  EXPECT_EQ (HostEmuMmuCallCount (), 3u);
  // The MMU library's answer is the caller's.
  HostEmuSetMmuResult (EFI_OUT_OF_RESOURCES);
  EXPECT_EQ (cpu->SetMemoryAttributes (cpu, kGiB, 0x1000, EFI_MEMORY_UC), EFI_OUT_OF_RESOURCES);
}

TEST_F (CpuDxeTest, SetMemoryAttributesPassesOnWhereTheTablesHaveNoMapping)
{
  Table root;
  root.e[0] = block (0, TT_ATTR_INDX_MEMORY_WRITE_BACK);
  HostEmuSetSysReg (HostEmuSysRegTtbr0, reinterpret_cast<UINTN>(root.e));
  HostEmuSetSysReg (HostEmuSysRegTcr, 32);
  start ();
  EXPECT_EQ (cpu->SetMemoryAttributes (cpu, 0x1000, 0x1000, EFI_MEMORY_WB), EFI_SUCCESS);
  EXPECT_EQ (HostEmuMmuCallCount (), 0u);
  EXPECT_EQ (cpu->SetMemoryAttributes (cpu, kGiB, 0x1000, EFI_MEMORY_WB), EFI_SUCCESS);   // invalid entry
  EXPECT_EQ (cpu->SetMemoryAttributes (cpu, 8 * kGiB, 0x1000, EFI_MEMORY_WB), EFI_SUCCESS); // beyond T0SZ
  EXPECT_EQ (HostEmuMmuCallCount (), 2u);
}

TEST_F (CpuDxeTest, GcdFollowsTheCacheTypesOfTheTables)
{
  // 4 GiB input range: root level 1 with four entries. Entry 1 has a level 2
  // table whose first 2 MiB are a level 3 table of pages.
  Table root, l2, l3;
  root.e[0] = block (0, TT_ATTR_INDX_DEVICE_MEMORY, TT_PXN_MASK);
  root.e[1] = l2.table ();
  root.e[3] = block (3 * kGiB, TT_ATTR_INDX_MEMORY_WRITE_BACK, TT_AP_RO_RO);   // permissions not carried
  l2.e[0] = l3.table ();
  for (int i = 0; i < 512; i++) {
    l3.e[i] = (kGiB + i * 0x1000ULL) | TT_AF | TT_ATTR_INDX_MEMORY_WRITE_BACK | TT_TYPE_BLOCK_ENTRY_LEVEL3;
  }
  l3.e[511] = (kGiB + 511 * 0x1000ULL) | TT_AF | TT_ATTR_INDX_MEMORY_NON_CACHEABLE | TT_TYPE_BLOCK_ENTRY_LEVEL3;
  l2.e[1] = block (kGiB + kMiB2, TT_ATTR_INDX_MEMORY_NON_CACHEABLE);   // continues the page's run
  l2.e[2] = block (kGiB + 2 * kMiB2, TT_ATTR_INDX_MEMORY_WRITE_THROUGH);
  // l2.e[3..] invalid: ends the run; root.e[2] invalid.
  HostEmuSetSysReg (HostEmuSysRegTtbr0, reinterpret_cast<UINTN>(root.e));
  HostEmuSetSysReg (HostEmuSysRegTcr, 32);

  const UINT64 allCache = EFI_MEMORY_UC | EFI_MEMORY_WC | EFI_MEMORY_WT | EFI_MEMORY_WB;
  EFI_GCD_MEMORY_SPACE_DESCRIPTOR map[] = {
    { 0, kGiB, EFI_MEMORY_UC | EFI_MEMORY_RUNTIME, EFI_MEMORY_RUNTIME, EfiGcdMemoryTypeMemoryMappedIo, nullptr, nullptr },
    { kGiB, kMiB2, allCache | EFI_MEMORY_XP, EFI_MEMORY_XP | EFI_MEMORY_UC, EfiGcdMemoryTypeSystemMemory, nullptr, nullptr },
    { kGiB + kMiB2, kGiB - kMiB2, EFI_MEMORY_UC | EFI_MEMORY_WB, 0, EfiGcdMemoryTypeSystemMemory, nullptr, nullptr },
    { 2 * kGiB, kGiB, allCache, 0, EfiGcdMemoryTypeNonExistent, nullptr, nullptr },
    { 3 * kGiB, kGiB, allCache | EFI_MEMORY_WP, 0, EfiGcdMemoryTypeSystemMemory, nullptr, nullptr },
  };
  HostEmuSetGcdMap (map, 5);
  start ();

  const struct {
    UINT64 base, length, attributes;
  } want[] = {
    { 0, kGiB, EFI_MEMORY_RUNTIME | EFI_MEMORY_UC },                             // device run
    { kGiB, 511 * 0x1000ULL, EFI_MEMORY_XP | EFI_MEMORY_WB },                    // pages, write-back
    { kGiB + 511 * 0x1000ULL, 0x1000, EFI_MEMORY_XP | EFI_MEMORY_WC },           // one page, then the block:
    { kGiB + kMiB2, kMiB2, 0 },                                                  //   no WC capability there
    { kGiB + 2 * kMiB2, kMiB2, 0 },                                              // write-through, not capable
    { 3 * kGiB, kGiB, EFI_MEMORY_WB },                                           // no WP from the tables
  };
  auto calls = gcdCalls ();
  ASSERT_EQ (calls.size (), std::size (want));
  for (size_t i = 0; i < calls.size (); i++) {
    EXPECT_TRUE (calls[i].IsAttributes);
    EXPECT_EQ (calls[i].Base, want[i].base) << i;
    EXPECT_EQ (calls[i].Length, want[i].length) << i;
    EXPECT_EQ (calls[i].Value, want[i].attributes) << i;
  }
  EXPECT_NE (uart ().find ("SetGcdMemorySpaceAttributes[0x40000000; 0x401FF000] = 0x8\n"), std::string::npos) << uart ();
  EXPECT_NE (uart ().find ("SetGcdMemorySpaceAttributes[0x401FF000; 0x40400000] = 0x2\n"), std::string::npos);

  // The MMU must be on.
  HostEmuSetSysReg (HostEmuSysRegSctlr, 0);
  EXPECT_FATAL_STOP (QzkpQuorvaCpuDxeInitialize (gImageHandle, gST), "ArmMmuEnabled");
}

TEST_F (CpuDxeTest, UncachedPagesAliasThroughTheMmuLibrary)
{
  start ();
  UINT64 attributes = 0;
  EXPECT_EQ (gVirtualUncachedPages.ConvertPages (&gVirtualUncachedPages, kGiB + 0x10000, 0x2000, 1ULL << 40, &attributes),
             EFI_SUCCESS);
  EXPECT_EQ (attributes, EFI_MEMORY_WB);   // of the GCD map
  EXPECT_EQ (gVirtualUncachedPages.RevertPages (&gVirtualUncachedPages, kGiB + 0x10000, 0x2000, 1ULL << 40, EFI_MEMORY_WB),
             EFI_SUCCESS);
  const HOST_EMU_MMU_CALL want[] = {
    { kGiB + 0x10000, 0x2000, EFI_MEMORY_WP },
    { (1ULL << 40) | (kGiB + 0x10000), 0x2000, EFI_MEMORY_UC },
    { (1ULL << 40) | (kGiB + 0x10000), 0x2000, EFI_MEMORY_WP },
    { kGiB + 0x10000, 0x2000, EFI_MEMORY_WB },
  };
  ASSERT_EQ (HostEmuMmuCallCount (), std::size (want));
  for (size_t i = 0; i < std::size (want); i++) {
    EXPECT_EQ (HostEmuMmuCall (i)->Base, want[i].Base) << i;
    EXPECT_EQ (HostEmuMmuCall (i)->Attributes, want[i].Attributes) << i;
  }
}

}  // namespace
