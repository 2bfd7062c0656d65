// Correctable PCIe errors handled per second by the node's default exception
// handler: a data abort in a PCIe window with an ERR_COR pending at the root
// port, dumped, classified, counted and cleared (below the reporting
// threshold), on the simulated node of the host layer.

#include "DbusYardstick.h"

#include <benchmark/benchmark.h>

#include <cstring>

extern "C" {
#include <HostEmu/HostEmu.h>
#include <HostEmu/SpBootData.h>
#include <Library/QzkpQuorvaCcpAccessLib.h>
#include <Library/QzkpQuorvaDebugLib.h>
#include <Library/QzkpQuorvaDefaultExceptionHandlerLib.h>
#include <Library/QzkpQuorvaErrHndlLib.h>
#include <Library/QzkpQuorvaGlobalVariableLib.h>
#include <Library/QzkpQuorvaHwdAccessLib.h>
#include <Library/QzkpQuorvaOemSmcLib.h>
#include <Library/QzkpQuorvaPciUtilityLib.h>
#include <Library/UefiBootServicesTableLib.h>
}

namespace {

constexpr UINT32 kRootStatus = HOST_EMU_PCI_AER_CAP + 0x30;
constexpr UINT32 kSourceId = HOST_EMU_PCI_AER_CAP + 0x34;

UINT8 *setUpNode()
{
    HostEmuInit();
    HOST_EMU_SP_BOOT_DATA boot;
    HostEmuSpDefaultBootData(&boot);
    HostEmuSpWriteBootData(&boot);
    QzkpQuorvaCcpAccessLibConstructor(gImageHandle, gST);
    QzkpQuorvaDebugLibConstructor(gImageHandle, gST);
    QzkpQuorvaGlobalVariableLibConstructor(gImageHandle, gST);
    QzkpQuorvaOemSmcLibConstructor(gImageHandle, gST);
    QzkpQuorvaErrHndlLibConstructor(gImageHandle, gST);
    QzkpQuorvaHwdAccessLibConstructor(gImageHandle, gST);
    DefaultExceptionHandlerConstructor(gImageHandle, gST);
    HostEmuPciInstallRootBridge();
    UINT8* root = HostEmuPciAddExpressDevice(0, 0, 0, 0x01, 4);
    SetPciBusInfo(GetPciBusInfoBase(), PCI_DEV_ROOT_PORT, 0, 0);
    SetPciBusInfo(GetPciBusInfoBase(), PCI_DEV_SSD, 5, 5);
    return root;
}

void BM_CorrectableAerError(benchmark::State& state)
{
    UINT8* root = setUpNode();
    EFI_SYSTEM_CONTEXT_AARCH64 ctx{};
    ctx.ESR = (0x25ULL << 26) | 0x10;   // data abort, synchronous external abort
    ctx.FAR = 0x30000000;               // PCIe window
    const UINT32 errCor = 1, ssd = 5u << 8;
    std::memcpy(root + kSourceId, &ssd, 4);
    UINT64 handled = 0;
    sp::bench::LoopClock clock;
    for (auto _ : state) {
        std::memcpy(root + kRootStatus, &errCor, 4);
        DefaultExceptionHandler(0, EFI_SYSTEM_CONTEXT{&ctx});
        // Stay below the reporting threshold: a fresh module every so often.
        if (++handled % (PCI_CE_THRESHOLD - 1) == 0)
            DefaultExceptionHandlerConstructor(gImageHandle, gST);
        if ((handled & 0xFFF) == 0)
            HostEmuUartClear();
    }
    state.counters["errors_per_s"] = benchmark::Counter(double(handled), benchmark::Counter::kIsRate);
    sp::bench::reportAgainstDbus(state, clock.nsPer(state));
}
BENCHMARK(BM_CorrectableAerError);

} // namespace

BENCHMARK_MAIN();
