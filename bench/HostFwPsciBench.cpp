// The test application's multi-core groups on the simulated node and its
// EL3 firmware: mapping patterns per second (the mapping-table builder and,
// when the primary is not the boot core, the CPU_ON / hand-shake / CPU_OFF
// of the started core, over the 3 x 65535 patterns of the group in order)
// and CPU_ON / CPU_OFF round trips of one core per second.

#include <benchmark/benchmark.h>

#include "HostFwTest.h"

#include <array>
#include <vector>

extern "C" {
#include "QzkpQuorvaUefiTestMapping.h"
#include "QzkpQuorvaUefiTestPsciLib.h"
}

namespace {

void startNode ()
{
  HOST_EMU_SP_BOOT_DATA boot;
  HostEmuInit ();
  HostEmuSpDefaultBootData (&boot);
  HostEmuSpWriteBootData (&boot);
  hostfw::test::loadModule ();
}

struct Case {
  std::array<UINT8, MAPPING_PATTERN_LENGTH> pattern;
  UINT8                                     mode;
};

std::vector<Case> allPatterns ()
{
  std::vector<Case> cases;
  for (UINT8 mode : { MAPPING_IO_MODE_BIO, MAPPING_IO_MODE_NIO, MAPPING_IO_MODE_GIO }) {
    std::array<UINT8, MAPPING_PATTERN_LENGTH> p{};
    while (!EFI_ERROR (NextTestPattern (p.data (), p.size ()))) {
      cases.push_back ({ p, mode });
    }
  }

  return cases;
}

void BM_MappingPatterns (benchmark::State &state)
{
  static const std::vector<Case> cases = allPatterns ();
  size_t next = 0;
  startNode ();
  for (auto _ : state) {
    const Case &c = cases[next];
    next = (next + 1) % cases.size ();
    static const Case *current;
    current = &c;
    if (HostEmuRun ([] (VOID *) { MappingTableTestPattern (current->pattern.data (), current->mode); }, nullptr) != 0) {
      state.SkipWithError (HostEmuStopText ());
      break;
    }

    if ((next % 4096) == 0) {
      HostEmuConsoleClear ();    // the judgement's lines
    }
  }

  state.SetItemsProcessed (state.iterations ());
  state.counters["patterns"] = (double)cases.size ();
}
BENCHMARK (BM_MappingPatterns)->Unit (benchmark::kMicrosecond);

void BM_CpuOnOffRoundTrip (benchmark::State &state)
{
  startNode ();
  if (HostEmuRun ([] (VOID *) { SetupTestEnv (); }, nullptr) != 0) {
    state.SkipWithError (HostEmuStopText ());
    return;
  }

  for (auto _ : state) {
    if (HostEmuRun ([] (VOID *) { PowerOnCore (0x20C); PowerOffCore (0x20C); }, nullptr) != 0) {
      state.SkipWithError (HostEmuStopText ());
      break;
    }

    HostEmuConsoleClear ();
  }

  state.SetItemsProcessed (state.iterations ());
}
BENCHMARK (BM_CpuOnOffRoundTrip)->Unit (benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN ();
