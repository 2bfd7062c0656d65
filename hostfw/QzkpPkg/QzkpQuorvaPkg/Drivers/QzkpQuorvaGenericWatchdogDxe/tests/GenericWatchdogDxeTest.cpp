// Generic watchdog driver: periods in counter ticks at 24 MHz, the control
// block switch that keeps it off, a first-stage expiry ending in the panic
// log and the fatal stop, exit from boot services, and the pseudo-error hangs.
#include "HostFwTest.h"

#include <vector>

extern "C" {
#include <Guid/EventGroup.h>
#include <Library/QzkpQuorvaErrHndlLib.h>
#include <Library/QzkpQuorvaOemSmcLib.h>
#include "QzkpQuorvaGenericWatchdog.h"
}

using hostfw::test::HostFwTest;

namespace {

constexpr UINT32 kWcs = 0x000, kWor = 0x008, kWcv = 0x010;

class GenericWatchdogDxeTest : public HostFwTest {
protected:
  EFI_WATCHDOG_TIMER_ARCH_PROTOCOL *wdt = nullptr;

  void SetUp () override
  {
    HostFwTest::SetUp ();
    HostEmuInstallInterruptController ();
    start ();
  }

  // Loads the module and runs its entry point.
  void start ()
  {
    ASSERT_EQ (QzkpQuorvaGenericWatchdogInitialize (gImageHandle, gST), EFI_SUCCESS);
    wdt = static_cast<EFI_WATCHDOG_TIMER_ARCH_PROTOCOL *>(HostEmuFindProtocol (&gEfiWatchdogTimerArchProtocolGuid));
    ASSERT_NE (wdt, nullptr);
  }

  /// Control-frame writes from index `from` on, as {offset, value}.
  static std::vector<std::pair<UINT32, UINT64>> writes (UINTN from = 0)
  {
    std::vector<std::pair<UINT32, UINT64>> w;
    for (UINTN i = from; i < HostEmuWatchdogWriteCount (); i++) {
      w.emplace_back (HostEmuWatchdogWrite (i)->Offset, HostEmuWatchdogWrite (i)->Value);
    }
    return w;
  }

  UefiPanicLog panicLog ()
  {
    UefiPanicLog p;
    memcpy (&p, sram (workArea () + 0x880), sizeof p);
    return p;
  }

  static void exitBootServices () { HostEmuSignalEventGroup (&gEfiEventExitBootServicesGuid); }

  void setPseudoError (UINT16 id, UINT16 param)
  {
    HostEmuSpSetCcp16 (&boot, 0x380, id);
    HostEmuSpSetCcp16 (&boot, 0x382, param);
    writeBootData ();
  }
};

TEST_F (GenericWatchdogDxeTest, StartsOffWithoutTouchingTheFrame)
{
  UINT64 period = 1;
  EXPECT_EQ (wdt->GetTimerPeriod (wdt, &period), EFI_SUCCESS);
  EXPECT_EQ (period, 0u);
  EXPECT_EQ (wdt->GetTimerPeriod (wdt, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ (wdt->RegisterHandler (wdt, nullptr), EFI_UNSUPPORTED);
  EXPECT_EQ (HostEmuWatchdogWriteCount (), 0u);
}

TEST_F (GenericWatchdogDxeTest, PeriodsInTicksOfTheCounter)
{
  struct Case {
    UINT64 period;       // 100 ns units
    UINT64 ticks;        // at 24 MHz
    bool viaCompare;     // beyond the 32-bit offset register
  } cases[] = {
    { 10000000, 24000000, false },              // 1 s
    { 3000000000, 7200000000, true },           // 300 s, the re-arm period
    { 18000000000, 43200000000, true },         // 1800 s of the boot manager
    { 1789569706, 0xFFFFFFFF - 1, false },      // just below the offset limit
    { 1, 2, false },
    // A day: frequency x period would overflow 64 bits.
    { 864000000000, 2073600000000, true },
  };
  for (const Case &c : cases) {
    SCOPED_TRACE (c.period);
    UINTN from = HostEmuWatchdogWriteCount ();
    ASSERT_EQ (wdt->SetTimerPeriod (wdt, c.period), EFI_SUCCESS);
    auto w = writes (from);
    if (c.viaCompare) {
      ASSERT_EQ (w.size (), 3u);
      EXPECT_EQ (w[0], std::make_pair (kWor, (UINT64)0xFFFFFFFF));
      EXPECT_EQ (w[1], std::make_pair (kWcs, (UINT64)1));
      EXPECT_EQ (w[2].first, kWcv);
      // The compare value counts from the counter read after the enable.
      UINT64 now = HostEmuReadSysReg (HostEmuSysRegCntPct);
      EXPECT_GE (w[2].second, c.ticks);
      EXPECT_LT (w[2].second, now + c.ticks);
      EXPECT_EQ (HostEmuWatchdogCompare (), w[2].second);
    } else {
      ASSERT_EQ (w.size (), 2u);
      EXPECT_EQ (w[0], std::make_pair (kWor, c.ticks));
      EXPECT_EQ (w[1], std::make_pair (kWcs, (UINT64)1));
    }
    UINT64 back = 0;
    EXPECT_EQ (wdt->GetTimerPeriod (wdt, &back), EFI_SUCCESS);
    // The tick count converted back (exact for whole ticks).
    EXPECT_EQ (back, (UINT64)((unsigned __int128)c.ticks * 10000000 / 24000000));
  }
  EXPECT_EQ (HostEmuWatchdogControl (), 1u);

  ASSERT_EQ (wdt->SetTimerPeriod (wdt, 0), EFI_SUCCESS);
  EXPECT_EQ (HostEmuWatchdogControl (), 0u);
  UINT64 back = 1;
  wdt->GetTimerPeriod (wdt, &back);
  EXPECT_EQ (back, 0u);
}

TEST_F (GenericWatchdogDxeTest, OtherCounterFrequency)
{
  HostEmuSetSysReg (HostEmuSysRegCntFrq, 100000000);   // 100 MHz
  HostEmuInit ();
  writeBootData ();
  HostEmuSetSysReg (HostEmuSysRegCntFrq, 100000000);
  HostEmuInstallInterruptController ();
  start ();
  wdt->SetTimerPeriod (wdt, 10000000);
  EXPECT_EQ (HostEmuWatchdogOffset (), 100000000u);
}

TEST_F (GenericWatchdogDxeTest, ControlBlockSwitchKeepsItOff)
{
  boot.Ccp[2] = BIT2;
  writeBootData ();
  HostEmuSetWatchdogControl (0);
  for (UINT64 period : { 10000000ULL, 3000000000ULL }) {
    UINTN from = HostEmuWatchdogWriteCount ();
    wdt->SetTimerPeriod (wdt, period);
    for (auto &w : writes (from)) {
      EXPECT_NE (w.first, kWcs) << "enabled for " << period;
    }
  }
  EXPECT_EQ (HostEmuWatchdogOffset (), 0xFFFFFFFFu);
  EXPECT_EQ (HostEmuWatchdogControl (), 0u);

  // Other bits of the byte leave the switch off.
  boot.Ccp[2] = (UINT8)~BIT2;
  writeBootData ();
  wdt->SetTimerPeriod (wdt, 10000000);
  EXPECT_EQ (HostEmuWatchdogControl (), 1u);
}

TEST_F (GenericWatchdogDxeTest, ExpiryWritesThePanicLogAndStops)
{
  wdt->SetTimerPeriod (wdt, 10000000);
  EFI_SYSTEM_CONTEXT_AARCH64 ctx{};
  ctx.ELR = 0xFEED0000;
  ctx.X[0] = 0xA0;
  EXPECT_FATAL_STOP (HostEmuDeliverInterrupt (QZKP_WDOG_INTERRUPT, &ctx),
                     "UEFI Error detected(.|\n)*fatal stop 0x31410000[0-9a-f]{8} ");
  // Re-armed for 300 s before the report, and the interrupt ended.
  EXPECT_EQ (HostEmuWatchdogOffset (), 0xFFFFFFFFu);
  EXPECT_EQ (HostEmuWatchdogControl (), 1u);
  EXPECT_EQ (HostEmuEndOfInterruptCount (QZKP_WDOG_INTERRUPT), 1u);
  UefiPanicLog p = panicLog ();
  EXPECT_NE (p.TimeStamp, 0u);
  EFI_SYSTEM_CONTEXT_AARCH64 saved;
  memcpy (&saved, p.Context, sizeof saved);
  EXPECT_EQ (saved.ELR, 0xFEED0000u);
  EXPECT_EQ (saved.X[0], 0xA0u);
}

TEST_F (GenericWatchdogDxeTest, ExitBootServicesNoticeThenOff)
{
  wdt->SetTimerPeriod (wdt, 3000000000ULL);
  UINTN smcBefore = HostEmuSmcCallCount ();
  exitBootServices ();
  ASSERT_EQ (HostEmuSmcCallCount (), smcBefore + 1);
  const HOST_EMU_SMC_CALL *call = HostEmuSmcCall (smcBefore);
  EXPECT_EQ ((UINT32)call->X[0], QZKP_OEM_SMC_FID_WATCHDOG_NOTICE);
  EXPECT_EQ (call->X[2], 1u);
  EXPECT_EQ (HostEmuWatchdogControl (), 0u);
  EXPECT_EQ (HostEmuWatchdogWrite (HostEmuWatchdogWriteCount () - 1)->Offset, kWcs);
  UINT64 back = 1;
  wdt->GetTimerPeriod (wdt, &back);
  EXPECT_EQ (back, 0u);
}

TEST_F (GenericWatchdogDxeTest, PseudoErrorHangAtExitEndsInTheTimeoutReport)
{
  setPseudoError (1, 7);
  // The core spins with the watchdog armed for 1 s; its expiry is reported.
  EXPECT_FATAL_STOP (exitBootServices (), "fatal stop 0x31410000[0-9a-f]{8} ");
  EXPECT_NE (panicLog ().TimeStamp, 0u);
  // No notice was sent before the hang.
  for (UINTN i = 0; i < HostEmuSmcCallCount (); i++) {
    EXPECT_NE ((UINT32)HostEmuSmcCall (i)->X[0], QZKP_OEM_SMC_FID_WATCHDOG_NOTICE);
  }
}

TEST_F (GenericWatchdogDxeTest, PseudoErrorHangsBeforeAndAfterTheNotice)
{
  struct Case {
    UINT16 param;
    bool noticeSent;
  } cases[] = { { 2, false }, { 1, true } };
  for (const Case &c : cases) {
    SCOPED_TRACE (c.param);
    HostEmuInit ();
    HostEmuSpDefaultBootData (&boot);
    HostEmuInstallInterruptController ();
    setPseudoError (4, c.param);
    start ();
    // Hangs at exit and again in the handler: no report, no end of interrupt.
    EXPECT_DEAD_LOOP (exitBootServices (), "CpuDeadLoop");
    EXPECT_EQ (panicLog ().TimeStamp, 0u);
    EXPECT_EQ (HostEmuEndOfInterruptCount (QZKP_WDOG_INTERRUPT), 0u);
    EXPECT_EQ (HostEmuWatchdogOffset (), 24000000u);   // armed for 1 s, not re-armed
    bool notice = false;
    for (UINTN i = 0; i < HostEmuSmcCallCount (); i++) {
      notice |= (UINT32)HostEmuSmcCall (i)->X[0] == QZKP_OEM_SMC_FID_WATCHDOG_NOTICE;
    }
    EXPECT_EQ (notice, c.noticeSent);
  }
}

TEST_F (GenericWatchdogDxeTest, SecondInstanceAsserts)
{
  EXPECT_FATAL_STOP (QzkpQuorvaGenericWatchdogInitialize (gImageHandle, gST),
                     "already installed in database");
}

}  // namespace
