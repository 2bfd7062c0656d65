/** @file
  hostfw-node: a compute node's boot on the simulated node. The service
  processor's boot data (with the given boot script) is placed in the SRAM
  window, the CPU driver and then the boot manager run with the devices
  given on the command line, until an image takes the node over. The tool
  prints the node's serial output and console, the boot services' record,
  the progress codes of the trace ring and what reached the service
  processor; on the chassis first the hardware description as the node's
  description and memory readers read it from the boot data.

  hostfw-node [options] [SCRIPT]
    SCRIPT          boot script text (default: disk boot of namespace 2)
    --disk N[:bad]  an EFI system partition on NVMe namespace N whose boot
                    file is an OS loader ("bad": one that returns an error)
    --nic F[:S]     an Ethernet port on PCI function F whose network boots
                    answer S (success, timeout, no-response, aborted,
                    no-media, tftp-error, not-found, device-error)
    --rilo          the interconnect driver with a boot image
    --ram           an image at the service processor for a RAM boot
    --chassis N     node N of the running simulated chassis (under $SP_ROOT):
                    the window and its boot data come from the node's SBC
                    RAM in vchassisd and go back there, IPMI requests go to
                    the IPMI stack stand-in; SCRIPT is not used then. The
                    node takes the interrupt requests its controller holds
                    when it starts and sends its serial output into the
                    controller's console transmit ring when it stops
**/
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <HostEmu/HostEmu.h>
#include <HostEmu/SpBootData.h>
#include <Library/BaseLib.h>
#include <Library/DebugLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/QzkpQuorvaCcpAccessLib.h>
#include <Library/QzkpQuorvaDebugLib.h>
#include <Library/QzkpQuorvaDefaultExceptionHandlerLib.h>
#include <Library/QzkpQuorvaErrHndlLib.h>
#include <Library/QzkpQuorvaGlobalVariableLib.h>
#include <Library/QzkpQuorvaHwdAccessLib.h>
#include <Library/QzkpQuorvaMemoryLib.h>
#include <Library/QzkpQuorvaOemSmcLib.h>
#include <Library/QzkpQuorvaTraceLib.h>
#include "QzkpQuorvaBdsDxe.h"
#include "QzkpQuorvaCpuDxe.h"

STATIC CONST struct {
  CONST CHAR8  *Name;
  EFI_STATUS   Status;
} mStatusNames[] = {
  { "success", EFI_SUCCESS }, { "timeout", EFI_TIMEOUT }, { "no-response", EFI_NO_RESPONSE },
  { "aborted", EFI_ABORTED }, { "no-media", EFI_NO_MEDIA }, { "tftp-error", EFI_TFTP_ERROR },
  { "not-found", EFI_NOT_FOUND }, { "device-error", EFI_DEVICE_ERROR },
};

#define HOSTFW_NODE_USAGE \
  "Usage: hostfw-node [--disk N[:bad]] [--nic F[:STATUS]] [--rilo] [--ram] [--chassis NODE] [SCRIPT]\n"

/// The hardware description as the node's readers read it from the boot
/// data: the node, the tables the header locates, the memory description
/// fields and the memory list the memory library builds from them.
STATIC VOID
PrintHardwareDescription (VOID)
{
  LIST_ENTRY         *Link;
  MEMORY_INFO_ENTRY  *Head;

  printf ("-- hardware description as the node reads it\n");
  for (UINT32 T = 1; T < HWD_TYPE_MAX; T++) {
    printf ("table %u size 0x%x\n", T, HwdGetTableSize (T));
  }

  if (HwdGetTableSize (HWD_TYPE_NODE) > HWD_NODE_TYPE) {
    printf ("node number %u type %u\n", HwdRead8 (HWD_TYPE_NODE, HWD_NODE_NUMBER), HwdRead8 (HWD_TYPE_NODE, HWD_NODE_TYPE));
  }

  if (HwdGetTableSize (HWD_TYPE_MEMORY) <= HWD_MEM_CMG_STATUS (QZKP_CMG_COUNT - 1)) {
    printf ("no memory description\n");
    return;
  }

  for (UINT32 I = 0; I < 32; I++) {
    UINT32 Word = HwdRead32 (HWD_TYPE_MEMORY, HWD_MEM_RESERVED_PAGE (I));
    if ((Word & 0x80000000) != 0) {
      printf ("reserved page %u: 0x%08x\n", I, Word);
    }
  }

  printf ("job memory %llu MiB\n", (unsigned long long)(HwdGetJobMemorySize () >> 20));
  for (UINT32 N = 0; N < QZKP_CMG_COUNT; N++) {
    printf ("CMG %u status 0x%02x size 0x%llx\n", N, HwdRead8 (HWD_TYPE_MEMORY, HWD_MEM_CMG_STATUS (N)),
            (unsigned long long)HwdRead64 (HWD_TYPE_MEMORY, HWD_MEM_CMG_SIZE (N)));
  }

  Head = GetMemoryInfo ();
  for (Link = GetFirstNode (&Head->Link); !IsNull (&Head->Link, Link); Link = GetNextNode (&Head->Link, Link)) {
    MEMORY_INFO_ENTRY *E = MEMORY_INFO_FROM_LINK (Link);
    printf ("memory CMG %u %s 0x%llx+0x%llx\n", (UINT32)E->CmgNum, E->IsSystem ? "system" : "job",
            (unsigned long long)E->MemBase, (unsigned long long)E->MemSize);
  }
}

STATIC VOID
Usage (CONST CHAR8 *Why)
{
  fprintf (stderr, "hostfw-node: %s\n" HOSTFW_NODE_USAGE, Why);
  exit (2);
}

/// A decimal number of at most Max, the whole text.
STATIC UINT32
Number (CONST CHAR8 *Text, UINT32 Max, CONST CHAR8 *What)
{
  CHAR8          *End;
  unsigned long  Value = strtoul (Text, &End, 10);

  if ((End == Text) || ((*End != '\0') && (*End != ':')) || (Value > Max)) {
    fprintf (stderr, "hostfw-node: %s: not a number up to %u: %s\n", What, Max, Text);
    exit (2);
  }

  return (UINT32)Value;
}

STATIC HOST_EMU_IMAGE
Image (CONST CHAR8 *Name, BOOLEAN Returns)
{
  HOST_EMU_IMAGE  I;

  HostEmuMakeImage (&I, Name, Returns ? HOST_EMU_IMAGE_ALWAYS_RETURNS : 0, EFI_LOAD_ERROR);
  return I;
}

STATIC VOID
RunBoot (VOID *Context)
{
  EFI_BDS_ARCH_PROTOCOL  *Bds;

  (VOID)Context;
  QzkpQuorvaCpuDxeInitialize (gImageHandle, gST);
  QzkpQuorvaBdsInitialize (gImageHandle, gST);
  Bds = HostEmuFindProtocol (&gEfiBdsArchProtocolGuid);
  Bds->Entry (Bds);
}

int
main (int argc, char **argv)
{
  HOST_EMU_SP_BOOT_DATA  Boot;
  CONST CHAR8            *Script = "# written by the service processor\n"
                                   "setenv boot-device disk 2\n"
                                   "setenv kernel-option \"console=ttyAMA0 root=/dev/nvme0n2p2\"\n";
  EFI_HANDLE             Nvme = NULL;
  HOST_EMU_IMAGE         Img;
  INT32                  Code;
  INT32                  ChassisNode = -1;
  BOOLEAN                PanicRequest = FALSE, PowerOffRequest = FALSE;
  UINT16                 SpReady = 0;

  if ((argc >= 2) && (strcmp (argv[1], "--help") == 0)) {
    fputs (
      HOSTFW_NODE_USAGE
      "The host firmware of one node on the host layer: the CPU driver and the boot manager run\n"
      "the boot SCRIPT (default: disk 2) with the NVMe namespaces of --disk, the network answers\n"
      "of --nic, the boot over the interconnect (--rilo); --chassis NODE attaches the node to the\n"
      "simulated chassis of $SP_ROOT and takes its boot data from there.\n",
      stdout
      );
    return 0;
  }
  HostEmuInit ();
  // The firmware volume with the shell, which runs until someone boots by hand.
  Img = Image ("UEFI shell", FALSE);
  HostEmuFvAddFile (HostEmuAddFirmwareVolume (), &gQzkpQuorvaUefiShellFileGuid, &Img, sizeof (Img));

  for (int I = 1; I < argc; I++) {
    CONST CHAR8  *Arg = argv[I];
    if ((strcmp (Arg, "--disk") == 0) && (I + 1 < argc)) {
      CONST CHAR8  *Value = argv[++I];
      UINT32       Nsid   = Number (Value, MAX_UINT32 - 1, "--disk");
      CONST CHAR8  *Colon = strchr (Value, ':');
      if ((Colon != NULL) && (strcmp (Colon, ":bad") != 0)) {
        Usage ("--disk takes N or N:bad");
      }

      CHAR8 Name[24];
      snprintf (Name, sizeof (Name), "OS loader on ns%u", Nsid);
      Img  = Image (Name, Colon != NULL);
      Nvme = (Nvme != NULL) ? Nvme : HostEmuAddNvmeController (1);
      HostEmuSetDeviceFile (HostEmuAddNvmeNamespace (Nvme, Nsid, TRUE), (CONST CHAR16 *)L"\\EFI\\BOOT\\BOOTAA64.EFI", &Img,
                            sizeof (Img));
    } else if ((strcmp (Arg, "--nic") == 0) && (I + 1 < argc)) {
      CONST CHAR8  *Value    = argv[++I];
      UINT32       Function  = Number (Value, 7, "--nic");
      CONST CHAR8  *Colon    = strchr (Value, ':');
      EFI_STATUS   Result    = EFI_SUCCESS;
      BOOLEAN      Known     = (Colon == NULL);
      for (UINTN N = 0; (Colon != NULL) && (N < ARRAY_SIZE (mStatusNames)); N++) {
        if (strcmp (Colon + 1, mStatusNames[N].Name) == 0) {
          Result = mStatusNames[N].Status;
          Known  = TRUE;
        }
      }

      if (!Known) {
        Usage ("unknown network boot answer");
      }

      EFI_HANDLE Nic = HostEmuAddNetworkInterface (3, 0, (UINT8)Function, TRUE);
      Img = Image ("OS over PXE", FALSE);
      HostEmuSetDeviceFile (Nic, NULL, &Img, sizeof (Img));
      HostEmuSetLoadResults (Nic, &Result, 1);
    } else if (strcmp (Arg, "--rilo") == 0) {
      EFI_HANDLE Rilo = HostEmuAddInterconnect (EFI_SUCCESS, 0);
      Img = Image ("OS over the interconnect", FALSE);
      HostEmuSetDeviceFile (Rilo, NULL, &Img, sizeof (Img));
    } else if ((strcmp (Arg, "--chassis") == 0) && (I + 1 < argc)) {
      ChassisNode = (INT32)Number (argv[++I], 15, "--chassis");
    } else if (strcmp (Arg, "--ram") == 0) {
      Img = Image ("OS from the service processor", FALSE);
      HostEmuSetLoadFile (&Img, sizeof (Img));
    } else if ((Arg[0] == '-') && (Arg[1] == '-')) {
      Usage ("unknown option");
    } else {
      Script = Arg;
    }
  }

  HostEmuSpDefaultBootData (&Boot);
  if (ChassisNode >= 0) {
    // The service processor has written the boot data.
    if (!HostEmuAttachChassis ((UINT32)ChassisNode) ||
        !HostEmuChassisTakeRequests (&PanicRequest, &PowerOffRequest, &SpReady))
    {
      fprintf (stderr, "hostfw-node: node %d of the chassis: %s\n", ChassisNode, HostEmuChassisError ());
      return 2;
    }
  } else {
    Boot.BootScript = Script;
    HostEmuSpSetCcp32 (&Boot, CCP_OFFSET_DEBUG_PRINT_LEVEL, 0x00000040);   // errors and information
    HostEmuSpWriteBootData (&Boot);
  }

  QzkpQuorvaCcpAccessLibConstructor (gImageHandle, gST);
  QzkpQuorvaDebugLibConstructor (gImageHandle, gST);
  QzkpQuorvaGlobalVariableLibConstructor (gImageHandle, gST);
  QzkpQuorvaOemSmcLibConstructor (gImageHandle, gST);
  QzkpQuorvaErrHndlLibConstructor (gImageHandle, gST);
  QzkpQuorvaHwdAccessLibConstructor (gImageHandle, gST);
  QzkpQuorvaMemoryLibConstructor (gImageHandle, gST);
  DefaultExceptionHandlerConstructor (gImageHandle, gST);
  if (ChassisNode >= 0) {
    // What the service processor wrote, read through the node's own readers
    // before the boot uses it.
    PrintHardwareDescription ();
  }

  HostEmuUartClear ();

  Code = HostEmuRun (RunBoot, NULL);
  if ((ChassisNode >= 0) && !HostEmuChassisConsole (HostEmuUartText ())) {
    fprintf (stderr, "hostfw-node: the console ring: %s\n", HostEmuChassisError ());
  }

  if ((ChassisNode >= 0) && !HostEmuDetachChassis ()) {
    fprintf (stderr, "hostfw-node: writing the window back: %s\n", HostEmuChassisError ());
  }

  printf ("-- serial output of the node\n%s", HostEmuUartText ());
  printf ("\n-- console\n%s", HostEmuConsoleText ());
  printf ("\n-- boot services (watchdog, loads, starts)\n");
  for (UINTN I = 0; I < HostEmuBootLogCount (); I++) {
    CONST CHAR8 *L = HostEmuBootLog (I);
    if ((strncmp (L, "SetWatchdogTimer", 16) == 0) || (strstr (L, "Load") != NULL) || (strncmp (L, "StartImage", 10) == 0) ||
        (strncmp (L, "Stall", 5) == 0))
    {
      printf ("%s\n", L);
    }
  }

  UINT32 Count = *(UINT32 *)(UINTN)HOST_EMU_GLOBAL_VARIABLE_BASE;
  UINT32 InterLog;   // the internal log area of the layout header in the window
  memcpy (&InterLog, (VOID *)(UINTN)(HOST_EMU_SRAM_BASE + 0x10000 + 0x30), 4);
  printf ("\n-- progress codes in the trace ring (%u entries)\n", Count);
  for (UINT32 I = 0; I < Count && I < TRACE_LOG_ENTRY_COUNT; I++) {
    TraceLogEntry E;
    memcpy (&E, (VOID *)(UINTN)(HOST_EMU_SRAM_BASE + 0x10000 + InterLog + 64 * I), sizeof (E));
    if ((E.Value & 0xFFFFFF00) == QZKP_BDS_PROGRESS_ENTRY) {
      UINT16 Data;
      memcpy (&Data, E.Data, 2);
      if ((E.Value == QZKP_BDS_PROGRESS_PARAMETERS) || (E.Value == QZKP_BDS_PROGRESS_DEVICE_START)) {
        printf ("0x%08x data 0x%04x\n", E.Value, Data);
      } else {
        printf ("0x%08x\n", E.Value);
      }
    }
  }

  printf ("\n-- requests that reached the service processor\n");
  for (UINTN I = 0; I < HostEmuIpmiCount () && I < HOST_EMU_IPMI_LOG_MAX; I++) {
    CONST HOST_EMU_IPMI_RECORD *R = HostEmuIpmiRecord (I);
    if (R->Request[1] == 0x01) {
      printf ("node status %u\n", R->Request[2]);
    } else if (R->Request[1] == 0x30) {
      UINT64 ErrorCode;
      memcpy (&ErrorCode, R->Data + 0x40, 8);
      printf ("error log %.16s: boot kind %u, failure type %u\n", (CONST CHAR8 *)R->Data,
              (UINT32)((ErrorCode >> 48) & 0xFF), (UINT32)(ErrorCode & 0xFFFFFFFF));
    } else {
      printf ("NetFn 0x%02x Cmd 0x%02x\n", R->Request[0] >> 2, R->Request[1]);
    }
  }

  if (ChassisNode >= 0) {
    printf ("\n-- the node controller at the start: service processor ready 0x%04x, panic interrupt %s, power-off interrupt %s\n",
            SpReady, PanicRequest ? "requested" : "none", PowerOffRequest ? "requested" : "none");
  }

  printf ("\n-- the node: %s\n", (Code == HOST_EMU_EXIT_IMAGE_TOOK_OVER) ? HostEmuStopText () : "stopped");
  if (Code != HOST_EMU_EXIT_IMAGE_TOOK_OVER) {
    printf ("%s\n", HostEmuStopText ());
  }

  return (Code == HOST_EMU_EXIT_IMAGE_TOOK_OVER) ? 0 : 1;
}
