/** @file
  Fuzz target: the default exception handler's classification and the PCIe
  AER path over any exception syndrome, fault address, RAS error status,
  root port AER registers and PCI bus information the service processor
  might leave. A defined stop (fatal stop, dead loop) ends the input; any
  other fault is a finding.
**/
#include <setjmp.h>
#include <stdint.h>
#include <string.h>
#include "FuzzNode.h"
#include <Library/QzkpQuorvaDefaultExceptionHandlerLib.h>
#include <Library/QzkpQuorvaPciUtilityLib.h>

#define AER  HOST_EMU_PCI_AER_CAP

typedef struct __attribute__ ((packed)) {
  UINT8       Type;            // & 3
  UINT64      Esr, Far, ErxStatus;
  UINT8       CcpByte7;
  UINT16      PseudoParam;     // pseudo error 0x0A with this parameter when nonzero
  UINT32      RootStatus, SourceId, UncorrectableStatus, CorrectableStatus;
  UINT8       NoAer;           // bit 0: the root port has no AER capability
  PciBusInfo  BusInfo[PCI_DEV_MAX];
} FUZZ_INPUT;

int
LLVMFuzzerTestOneInput (const uint8_t *Data, size_t Size)
{
  static HOST_EMU_SP_BOOT_DATA  Boot;
  static jmp_buf                Jump;
  FUZZ_INPUT                    In;
  EFI_SYSTEM_CONTEXT_AARCH64    Ctx;
  UINT8                         *Root;

  FuzzNodeOnce (&Boot);
  memset (&In, 0, sizeof (In));
  memcpy (&In, Data, Size < sizeof (In) ? Size : sizeof (In));

  // A fresh node for every input: no panic log or counts of the one before.
  Boot.Ccp[7] = In.CcpByte7;
  HostEmuSpSetCcp16 (&Boot, 0x380, In.PseudoParam != 0 ? 0x0A : 0);
  HostEmuSpSetCcp16 (&Boot, 0x382, In.PseudoParam);
  HostEmuInit ();
  HostEmuSpWriteBootData (&Boot);
  HostEmuPciInstallRootBridge ();
  if ((In.NoAer & 1) != 0) {
    Root = HostEmuPciAddDevice (0, 0, 0);
    Root[0x00] = 0xE5;
  } else {
    Root = HostEmuPciAddExpressDevice (0, 0, 0, 0x01, 4);
    memcpy (Root + AER + 0x04, &In.UncorrectableStatus, 4);
    memcpy (Root + AER + 0x10, &In.CorrectableStatus, 4);
    memcpy (Root + AER + 0x30, &In.RootStatus, 4);
    memcpy (Root + AER + 0x34, &In.SourceId, 4);
  }

  FuzzNodeLoadModule ();
  DefaultExceptionHandlerConstructor (gImageHandle, gST);
  memcpy (GetPciBusInfoBase (), In.BusInfo, sizeof (In.BusInfo));
  HostEmuSetSysReg (HostEmuSysRegErxStatus, In.ErxStatus);

  memset (&Ctx, 0, sizeof (Ctx));
  Ctx.ESR = In.Esr;
  Ctx.FAR = In.Far;
  Ctx.ELR = 0x40000000;
  HostEmuSetStopAction (HostEmuStopJump);
  HostEmuSetStopJump (&Jump);
  if (setjmp (Jump) == 0) {
    EFI_SYSTEM_CONTEXT  Context = { &Ctx };
    DefaultExceptionHandler (In.Type & 3, Context);
  }

  HostEmuSetStopJump (NULL);
  HostEmuSetStopAction (HostEmuStopAbort);
  HostEmuUartClear ();
  return 0;
}
