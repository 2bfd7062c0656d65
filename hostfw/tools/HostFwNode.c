/** @file
  hostfw-node: one node's firmware libraries on the simulated node. The
  service processor's boot data (with the boot script given as the first
  argument, or a default one) is placed in the SRAM window; the firmware
  then reads the boot script, reports progress codes into the trace ring,
  reports a boot failure (error log record and IPMI notice), and the tool
  prints the node's serial output, the trace ring and what reached the
  service processor.
**/
#include <stdio.h>
#include <string.h>
#include <HostEmu/HostEmu.h>
#include <HostEmu/SpBootData.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ReportStatusCodeLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/QzkpQuorvaCcpAccessLib.h>
#include <Library/QzkpQuorvaDebugLib.h>
#include <Library/QzkpQuorvaErrHndlLib.h>
#include <Library/QzkpQuorvaGlobalVariableLib.h>
#include <Library/QzkpQuorvaHwdAccessLib.h>
#include <Library/QzkpQuorvaIpmiLib.h>
#include <Library/QzkpQuorvaOemSmcLib.h>
#include <Library/QzkpQuorvaTraceLib.h>
#include "QzkpQuorvaBdsBootScript.h"

int
main (int argc, char **argv)
{
  HOST_EMU_SP_BOOT_DATA  Boot;
  UINT32                 Kind = 0;
  UINT64                 Number = MAX_UINT64;
  CHAR8                  *Option = NULL;
  EFI_STATUS             Status;

  HostEmuInit ();
  HostEmuSpDefaultBootData (&Boot);
  Boot.BootScript = (argc > 1) ? argv[1]
                                : "# written by the service processor\n"
                                  "setenv boot-device disk 2\n"
                                  "setenv kernel-option \"console=ttyAMA0 root=/dev/sda2\"\n";
  HostEmuSpSetCcp32 (&Boot, CCP_OFFSET_DEBUG_PRINT_LEVEL, 0x00000040);   // errors and information
  HostEmuSpWriteBootData (&Boot);
  QzkpQuorvaCcpAccessLibConstructor (gImageHandle, gST);
  QzkpQuorvaDebugLibConstructor (gImageHandle, gST);
  QzkpQuorvaGlobalVariableLibConstructor (gImageHandle, gST);
  QzkpQuorvaOemSmcLibConstructor (gImageHandle, gST);
  QzkpQuorvaErrHndlLibConstructor (gImageHandle, gST);
  QzkpQuorvaHwdAccessLibConstructor (gImageHandle, gST);
  HostEmuUartClear ();

  REPORT_STATUS_CODE (EFI_PROGRESS_CODE, 0x03051001);
  Status = QzkpQuorvaBdsGetBootParameter (&Kind, &Number, &Option);
  REPORT_STATUS_CODE (EFI_PROGRESS_CODE, 0x03051002);
  if (Kind == BOOT_DEVICE_DISK) {
    IpmiCmdReport (QZKP_NODE_STATUS_OS_START);
  }

  // The disk is not there on a simulated node: a boot failure of type 3.
  ErrHndlReportBootFailure ((UINT8)Kind, 3, EFI_NOT_FOUND);

  printf ("-- serial output of the node\n%s", HostEmuUartText ());
  printf ("\n-- boot parameters: status %s, kind %u, device number %s%llu, kernel option [%s]\n",
          Status == EFI_SUCCESS ? "success" : "not found", Kind, Number == MAX_UINT64 ? "none " : "",
          Number == MAX_UINT64 ? 0ULL : (unsigned long long)Number, Option ? Option : "");
  if (Option != NULL) {
    FreePool (Option);
  }

  printf ("\n-- trace ring (window offset 0x11400), %u entries\n", *(UINT32 *)(UINTN)HOST_EMU_GLOBAL_VARIABLE_BASE);
  for (UINT32 I = 0; I < *(UINT32 *)(UINTN)HOST_EMU_GLOBAL_VARIABLE_BASE && I < TRACE_LOG_ENTRY_COUNT; I++) {
    TraceLogEntry E;
    memcpy (&E, (VOID *)(UINTN)(HOST_EMU_SRAM_BASE + 0x11400 + 64 * I), sizeof (E));
    printf ("[%u] kind 0x%02x type %u value 0x%08x\n", I, E.Kind, E.CodeType, E.Value);
  }

  printf ("\n-- requests that reached the service processor\n");
  for (UINTN I = 0; I < HostEmuIpmiCount (); I++) {
    CONST HOST_EMU_IPMI_RECORD *R = HostEmuIpmiRecord (I);
    printf ("NetFn 0x%02x Cmd 0x%02x, %u data bytes, completion code 0x%02x\n",
            R->Request[0] >> 2, R->Request[1], R->DataLength, R->Response[2]);
  }

  return 0;
}
