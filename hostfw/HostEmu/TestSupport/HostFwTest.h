// Test fixture for the host firmware libraries: a fresh simulated node per
// test, the service processor's boot data in the SRAM window, and the
// module's library constructors run as the firmware's loader would.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

extern "C" {
#include <HostEmu/HostEmu.h>
#include <HostEmu/SpBootData.h>
}

// Library constructors of the platform libraries every module links, and
// (weak) of those only some modules link.
#define HOSTFW_CONSTRUCTOR(Name) \
  extern "C" EFI_STATUS EFIAPI Name (EFI_HANDLE, EFI_SYSTEM_TABLE *)
HOSTFW_CONSTRUCTOR (QzkpQuorvaDebugLibConstructor);
HOSTFW_CONSTRUCTOR (QzkpQuorvaCcpAccessLibConstructor);
HOSTFW_CONSTRUCTOR (QzkpQuorvaGlobalVariableLibConstructor);
HOSTFW_CONSTRUCTOR (QzkpQuorvaOemSmcLibConstructor);
HOSTFW_CONSTRUCTOR (QzkpQuorvaErrHndlLibConstructor);
HOSTFW_CONSTRUCTOR (QzkpQuorvaHwdAccessLibConstructor);
HOSTFW_CONSTRUCTOR (QzkpQuorvaMemoryLibConstructor) __attribute__ ((weak));
HOSTFW_CONSTRUCTOR (DefaultExceptionHandlerConstructor) __attribute__ ((weak));

extern "C" EFI_SYSTEM_TABLE *gST;
extern "C" EFI_HANDLE gImageHandle;

namespace hostfw::test {

/// Runs the constructors in the order the module's library instances list
/// them: every module-local cache starts afresh, as after a module load.
inline void loadModule ()
{
  EFI_STATUS (EFIAPI *const ctors[])(EFI_HANDLE, EFI_SYSTEM_TABLE *) = {
    QzkpQuorvaCcpAccessLibConstructor, QzkpQuorvaDebugLibConstructor,
    QzkpQuorvaGlobalVariableLibConstructor, QzkpQuorvaOemSmcLibConstructor,
    QzkpQuorvaErrHndlLibConstructor, QzkpQuorvaHwdAccessLibConstructor,
    QzkpQuorvaMemoryLibConstructor, DefaultExceptionHandlerConstructor,
  };
  for (auto *ctor : ctors) {
    if (ctor != nullptr) {
      ctor (gImageHandle, gST);
    }
  }
}

class HostFwTest : public ::testing::Test {
protected:
  HOST_EMU_SP_BOOT_DATA boot{};

  void SetUp () override
  {
    // Death tests fork without exec: the child's writes to the (shared)
    // SRAM window stay visible to the parent.
    GTEST_FLAG_SET (death_test_style, "fast");
    HostEmuInit ();
    HostEmuSpDefaultBootData (&boot);
    writeBootData ();
  }

  /// Writes the boot data and reloads the module.
  void writeBootData ()
  {
    HostEmuSpWriteBootData (&boot);
    HostEmuUartClear ();
    loadModule ();
  }

  static std::string uart () { return std::string (HostEmuUartText (), HostEmuUartLength ()); }

  static UINT8 *sram (UINT64 offset) { return reinterpret_cast<UINT8 *>(HOST_EMU_SRAM_BASE + offset); }

  template <class T>
  static T sramValue (UINT64 offset)
  {
    T v;
    std::memcpy (&v, sram (offset), sizeof v);
    return v;
  }

  // Window offsets of the default layout.
  UINT64 workArea () const { return 0x10000 + boot.WorkAreaOffset; }
  UINT64 hwdArea () const { return 0x10000 + boot.HwdAreaOffset; }
  UINT64 traceRing () const { return 0x10000 + boot.InterLogOffset; }
};

}  // namespace hostfw::test

/// Death test expectations of the two ways the node stops.
#define EXPECT_DEAD_LOOP(Statement, Regex) \
  EXPECT_EXIT (Statement, ::testing::ExitedWithCode (HOST_EMU_EXIT_DEAD_LOOP), Regex)
#define EXPECT_FATAL_STOP(Statement, Regex) \
  EXPECT_EXIT (Statement, ::testing::ExitedWithCode (HOST_EMU_EXIT_FATAL_STOP), Regex)
