/** @file
  PCI group of the ACPI tables, present only with a PCI root bridge: the
  PCI SSDT of the firmware image, the MCFG and the IORT's SMMUv3 and root
  complex nodes.
**/
#include <Uefi.h>
#include <Library/AcpiLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/PciRootBridgeIo.h>
#include "QzkpQuorvaAcpiPlatformDxe.h"

STATIC CONST QZKP_MCFG_TEMPLATE  mMcfgTemplate = {
  QZKP_ACPI_HEADER (EFI_ACPI_PCI_EXPRESS_MEMORY_MAPPED_CONFIGURATION_SPACE_BASE_ADDRESS_DESCRIPTION_TABLE_SIGNATURE,
                    sizeof (QZKP_MCFG_TEMPLATE), 1),
  0,
  0x30000000, 0, 0, 0x1F, 0
};

// Output references are relative here; they become node offsets when the
// nodes are appended.
STATIC CONST QZKP_IORT_PCI_NODES  mIortPciNodes = {
  {
    { 4, sizeof (QZKP_IORT_SMMUV3_NODE), 1, 0, 2, OFFSET_OF (QZKP_IORT_SMMUV3_NODE, Mapping) },
    0x2EF00000,
    1,                       // coherent access override
    0, 0, 0,
    0, 0, 0, 0,              // event, PRI, GERR, sync interrupts
    0,                       // proximity domain
    1,                       // device ID mapping index
    {
      { 0, 0x2000, 0, 0, 0 },
      { 0, 1, 0x400F, 0, 1 },  // single mapping
    }
  },
  {
    { 2, sizeof (QZKP_IORT_RC_NODE), 0, 0, 1, OFFSET_OF (QZKP_IORT_RC_NODE, Mapping) },
    1, 0, 0, 3,              // cache coherent, no hints, memory access flags
    0,                       // ATS attribute
    0,                       // PCI segment
    { 0, 0x2000, 0, 0, 0 }
  }
};

EFI_STATUS
InstallPciTables (
  VOID
  )
{
  EFI_STATUS           Status;
  VOID                 *RootBridgeIo;
  QZKP_IORT_PCI_NODES  Nodes;
  QZKP_MCFG_TEMPLATE   Mcfg;

  Status = gBS->LocateProtocol (&gEfiPciRootBridgeIoProtocolGuid, NULL, &RootBridgeIo);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  LocateAndInstallAcpiFromFvConditional (&gQzkpQuorvaAcpiTableFileGuid, CheckPciSsdt);

  CopyMem (&Mcfg, &mMcfgTemplate, sizeof (Mcfg));
  PatchAcpiHeader (&Mcfg.Header);
  InstallAcpiTableOrStop (&Mcfg, sizeof (Mcfg));
  DEBUG ((DEBUG_INFO, "  MCFG ... installed.\n"));

  CopyMem (&Nodes, &mIortPciNodes, sizeof (Nodes));
  Nodes.Smmu.Mapping[0].OutputReference    += GetIortItsNodeOffset ();
  Nodes.Smmu.Mapping[1].OutputReference    += GetIortItsNodeOffset ();
  Nodes.RootComplex.Mapping.OutputReference += GetIortCurrentSize ();
  AppendIortNodes (&Nodes, sizeof (Nodes), 2);
  return EFI_SUCCESS;
}
