/** @file
  Fuzz target: the ACPI table builders over any hardware description the
  service processor might write (core and CMG statuses, CMG and job memory
  sizes, OEM ID), in both CPU numberings, with and without PCI. The input is
  kept to what the platform defines (a CMG holds at most its 8 GiB of
  windows; the boot core leads the compatible table): every stop is a
  finding.
**/
#include <stdint.h>
#include <string.h>
#include "FuzzNode.h"
#include <Guid/EventGroup.h>
#include <Library/QzkpQuorvaMemoryLib.h>
#include "QzkpQuorvaAcpiPlatformDxe.h"

int
LLVMFuzzerTestOneInput (const uint8_t *Data, size_t Size)
{
  static HOST_EMU_SP_BOOT_DATA  Boot;
  UINT8                         In[52 + 4 + 4 + 2 + 6 + 1];
  UINTN                         Pos = 0;

  FuzzNodeOnce (&Boot);
  memset (In, 0, sizeof (In));
  memcpy (In, Data, Size < sizeof (In) ? Size : sizeof (In));

  HostEmuInit ();
  HostEmuSetStopAction (HostEmuStopAbort);
  HostEmuSpDefaultBootData (&Boot);
  for (UINTN I = 0; I < 52; I++, Pos++) {
    Boot.CoreStatus[I] = (In[Pos] & 1) ? 4 : In[Pos];
  }

  for (UINTN N = 0; N < 4; N++, Pos++) {
    Boot.CmgStatus[N] = (In[Pos] & 1) ? 4 : In[Pos];
  }

  for (UINTN N = 0; N < 4; N++, Pos++) {
    Boot.CmgSize[N] = (UINT64)(In[Pos] % 8 + 1) << 30;   // a present CMG has 1 to 8 GiB
  }

  Boot.JobMemoryMb = (UINT64)In[Pos] | ((UINT64)In[Pos + 1] << 8);
  Pos += 2;
  memcpy (Boot.OemId, In + Pos, 6);
  Pos += 6;
  UINT8 Flags = In[Pos];
  Boot.Ccp[CCP_OFFSET_FLAGS1]  = (Flags & 4) ? 2 : 0;
  Boot.Ccp[CCP_OFFSET_FLAGS15] = (Flags & 8) ? 1 : 0;

  // The boot core: the highest usable core of CMG 0 (one there at least).
  UINTN BootCore = 12;
  for (UINTN K = 0; K < 13; K++) {
    if (Boot.CoreStatus[K] == 4) {
      BootCore = K;
    }
  }

  Boot.CoreStatus[BootCore] = 4;
  HostEmuSetSysReg (HostEmuSysRegMpidr, 0x80000000 | BootCore);
  HostEmuSetPcdBool ("PcdStandardCpuNumbering", (Flags & 1) != 0);
  HostEmuSpWriteBootData (&Boot);
  FuzzNodeLoadModule ();
  QzkpQuorvaMemoryLibConstructor (gImageHandle, gST);

  HostEmuInstallAcpiTableProtocol ();
  if (Flags & 2) {
    HostEmuPciInstallRootBridge ();
  }

  QzkpQuorvaAcpiPlatformDxeEntry (gImageHandle, gST);
  HostEmuSignalEventGroup (&gEfiEndOfDxeEventGroupGuid);
  return 0;
}
