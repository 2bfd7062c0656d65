/** @file
  hostfw-tables: the node's description to the operating system on the
  simulated node. The service processor's boot data is placed in the SRAM
  window, the ACPI platform driver (with the static tables of the firmware
  image) and the SMBIOS platform driver run to ready-to-boot, then the test
  application runs with the operator's keys. The tool prints the console
  and writes the SMBIOS table as a dmidecode dump.

  hostfw-tables AMLDIR SMBIOSDUMP [KEYS]
    AMLDIR      folder of the compiled static tables (Dsdt.aml, ...)
    SMBIOSDUMP  file the SMBIOS entry point and table are written to
    KEYS        the operator's keys (default "0q": the automatic run, then leave)
**/
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <HostEmu/HostEmu.h>
#include <HostEmu/SpBootData.h>
#include <Guid/EventGroup.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/QzkpQuorvaCcpAccessLib.h>
#include <Library/QzkpQuorvaDebugLib.h>
#include <Library/QzkpQuorvaErrHndlLib.h>
#include <Library/QzkpQuorvaGlobalVariableLib.h>
#include <Library/QzkpQuorvaHwdAccessLib.h>
#include <Library/QzkpQuorvaMemoryLib.h>
#include <Library/QzkpQuorvaOemSmcLib.h>
#include <Library/QzkpQuorvaPciUtilityLib.h>
#include "QzkpQuorvaAcpiPlatformDxe.h"
#include "QzkpQuorvaSmbiosPlatformDxe.h"
#include "QzkpQuorvaUefiTest.h"

STATIC CONST CHAR8 *CONST  mStaticTables[] = { "Dsdt", "Fadt", "Gtdt", "Spcr", "Spmi", "Dbg2", "SsdtVio", "SsdtPci" };

/// The whole of a file (NULL when it cannot be read).
STATIC VOID *
ReadFile (CONST CHAR8 *Path)
{
  FILE  *F = fopen (Path, "rb");
  long  Size;
  VOID  *Data;

  if ((F == NULL) || (fseek (F, 0, SEEK_END) != 0) || ((Size = ftell (F)) < 36) || (fseek (F, 0, SEEK_SET) != 0)) {
    if (F != NULL) {
      fclose (F);
    }

    return NULL;
  }

  Data = malloc ((size_t)Size);
  if ((Data != NULL) && (fread (Data, (size_t)Size, 1, F) != 1)) {
    free (Data);
    Data = NULL;
  }

  fclose (F);
  return Data;
}

STATIC VOID
RunApplication (VOID *Context)
{
  (VOID)Context;
  QzkpQuorvaUefiTestMain (gImageHandle, gST);
}

int
main (int Argc, char **Argv)
{
  HOST_EMU_SP_BOOT_DATA  Boot;
  CONST VOID             *Tables[ARRAY_SIZE (mStaticTables)];
  STATIC CONST UINT8     Mac[6] = { 0x02, 0x51, 0x5A, 0x4B, 0x50, 0x05 };
  CHAR8                  Path[4096];

  if ((Argc >= 2) && (strcmp (Argv[1], "--help") == 0)) {
    fputs (
      "Usage: hostfw-tables AMLDIR SMBIOSDUMP [KEYS]\n"
      "The ACPI and SMBIOS platform drivers of a node on the host layer: installs the tables\n"
      "compiled into AMLDIR, writes the SMBIOS records to SMBIOSDUMP and runs the test\n"
      "application's menu with KEYS as its input.\n",
      stdout
      );
    return 0;
  }

  if ((Argc < 3) || (Argc > 4)) {
    fprintf (stderr, "Usage: hostfw-tables AMLDIR SMBIOSDUMP [KEYS]\n");
    return 2;
  }

  for (UINTN I = 0; I < ARRAY_SIZE (mStaticTables); I++) {
    snprintf (Path, sizeof (Path), "%s/%s.aml", Argv[1], mStaticTables[I]);
    Tables[I] = ReadFile (Path);
    if (Tables[I] == NULL) {
      fprintf (stderr, "hostfw-tables: cannot read the ACPI table %s\n", Path);
      return 1;
    }
  }

  HostEmuInit ();
  HostEmuSpDefaultBootData (&Boot);
  memcpy (Boot.OemId, "QZM   ", 6);
  HostEmuSpWriteBootData (&Boot);
  QzkpQuorvaCcpAccessLibConstructor (gImageHandle, gST);
  QzkpQuorvaDebugLibConstructor (gImageHandle, gST);
  QzkpQuorvaGlobalVariableLibConstructor (gImageHandle, gST);
  QzkpQuorvaOemSmcLibConstructor (gImageHandle, gST);
  QzkpQuorvaErrHndlLibConstructor (gImageHandle, gST);
  QzkpQuorvaHwdAccessLibConstructor (gImageHandle, gST);
  QzkpQuorvaMemoryLibConstructor (gImageHandle, gST);

  // What the PCI enumeration left: the SSD, the Ethernet port and the card slot.
  SetPciBusInfo (GetPciBusInfoBase (), PCI_DEV_SSD, 0x04, 0x04);
  SetPciBusInfo (GetPciBusInfoBase (), PCI_DEV_GBE, 0x05, 0x05);
  HostEmuAddSimpleNetwork (0x05, 0, 0, Mac);
  HostEmuPciInstallRootBridge ();
  HostEmuInstallAcpiTableProtocol ();
  HostEmuInstallSmbiosProtocol ();
  HostEmuFvAddAcpiFile (HostEmuAddFirmwareVolume (), &gQzkpQuorvaAcpiTableFileGuid, Tables, ARRAY_SIZE (Tables));

  QzkpQuorvaAcpiPlatformDxeEntry (gImageHandle, gST);
  QzkpQuorvaSmbiosPlatformDxeEntry (gImageHandle, gST);
  HostEmuSignalEventGroup (&gEfiEndOfDxeEventGroupGuid);
  HostEmuSignalEventGroup (&gEfiEventReadyToBootGuid);
  if (!HostEmuSmbiosWriteDump (Argv[2])) {
    fprintf (stderr, "hostfw-tables: cannot write %s\n", Argv[2]);
    return 1;
  }

  for (UINTN I = 0; I < ARRAY_SIZE (Tables); I++) {
    free ((VOID *)Tables[I]);     // the protocol keeps its own copies
  }

  HostEmuQueueKeys ((Argc == 4) ? Argv[3] : "0q");
  INT32 Stop = HostEmuRun (RunApplication, NULL);
  fputs (HostEmuConsoleText (), stdout);
  fflush (stdout);
  if (Stop != 0) {
    fprintf (stderr, "hostfw-tables: the node stopped: %s\n", HostEmuStopText ());
    return 1;
  }

  return 0;
}
