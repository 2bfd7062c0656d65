/** @file
  SMBIOS memory records: per present CMG its HBM as a physical memory array
  (type 16) and a memory device (type 17), then one mapped address range
  (type 19) per memory information entry.
**/
#include <Uefi.h>
#include <Library/BaseLib.h>
#include <Library/DebugLib.h>
#include <Library/PrintLib.h>
#include <Library/QzkpQuorvaHwdAccessLib.h>
#include <Library/QzkpQuorvaMemoryLib.h>
#include "QzkpQuorvaSmbiosPlatformDxe.h"

STATIC CONST CHAR8 *CONST  mType17Strings[] = { "-", "n/a", "-", "-", "n/a", "-" };

EFI_STATUS
InstallCmgMemory (
  IN UINTN  Cmg
  )
{
  UINT8              Array[23]  = { 16, 23, (UINT8)(0x04 + Cmg), 0x20, 3, 3, 6 };
  UINT8              Device[40] = { 17, 40, (UINT8)(0x08 + Cmg), 0x20 };
  UINT64             Size       = HwdRead64 (HWD_TYPE_MEMORY, HWD_MEM_CMG_SIZE (Cmg));
  UINT64             Mib        = Size >> 20;
  UINT8              Maker      = HwdRead8 (HWD_TYPE_MEMORY, 36 + Cmg);
  EFI_SMBIOS_HANDLE  Handle;
  EFI_STATUS         Status;
  CHAR8              Text[20];

  SmbiosPut32 (Array, 7, 0x80000000);
  SmbiosPut16 (Array, 11, 0xFFFE);
  SmbiosPut16 (Array, 13, 1);
  SmbiosPut64 (Array, 15, Size);
  Status = SmbiosAddRecord (Array, sizeof (Array), NULL, 0, &Handle);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  SmbiosPut16 (Device, 4, (UINT16)(0x2004 + Cmg));
  SmbiosPut16 (Device, 6, 0xFFFE);
  SmbiosPut16 (Device, 8, 128);
  SmbiosPut16 (Device, 10, 128);
  // 0x7FFF in the size word means "see the extended size": exactly 0x7FFF MiB
  // is given there too.
  if (Mib < 0x7FFF) {
    SmbiosPut16 (Device, 12, (UINT16)Mib);
  } else if (Mib <= 0x7FFFFFFF) {
    SmbiosPut16 (Device, 12, 0x7FFF);
    SmbiosPut32 (Device, 28, (UINT32)Mib);
  } else {
    SmbiosPut16 (Device, 12, 0xFFFF);
  }

  Device[14] = 1;
  Device[16] = 1;
  Device[17] = 2;
  Device[18] = 1;
  SmbiosPut16 (Device, 19, 0x0080);
  Device[23] = 3;
  Device[24] = 4;
  Device[25] = 5;
  Device[26] = 6;
  Status = SmbiosAddRecord (Device, sizeof (Device), mType17Strings, ARRAY_SIZE (mType17Strings), &Handle);
  if (!EFI_ERROR (Status)) {
    AsciiSPrint (Text, sizeof (Text), "HBM%d", (UINT32)Cmg);
    Status = SmbiosSetString (Handle, 1, Text);
  }

  if (!EFI_ERROR (Status)) {
    Status = SmbiosSetString (Handle, 3, (Maker == 1) ? "Samsung" : (Maker == 6) ? "SK Hynix" : "Unknown");
  }

  if (!EFI_ERROR (Status)) {
    AsciiSPrint (Text, sizeof (Text), "%016lx", HwdRead64 (HWD_TYPE_MEMORY, 48 + 8 * Cmg));
    Status = SmbiosSetString (Handle, 4, Text);
  }

  if (!EFI_ERROR (Status)) {
    AsciiSPrint (Text, sizeof (Text), "0x%02x", HwdRead8 (HWD_TYPE_MEMORY, 40 + Cmg));
    Status = SmbiosSetString (Handle, 6, Text);
  }

  return Status;
}

EFI_STATUS
InstallMemoryTables (
  VOID
  )
{
  MEMORY_INFO_ENTRY  *Head;
  LIST_ENTRY         *Link;
  EFI_STATUS         Status;

  for (UINTN Cmg = 0; Cmg < QZKP_CMG_COUNT; Cmg++) {
    if (HwdRead8 (HWD_TYPE_MEMORY, HWD_MEM_CMG_STATUS (Cmg)) != HWD_STATUS_AVAILABLE) {
      continue;
    }

    Status = InstallCmgMemory (Cmg);
    if (EFI_ERROR (Status)) {
      return Status;
    }
  }

  Head = GetMemoryInfo ();
  for (Link = GetFirstNode (&Head->Link); !IsNull (&Head->Link, Link); Link = GetNextNode (&Head->Link, Link)) {
    MEMORY_INFO_ENTRY  *Range = MEMORY_INFO_FROM_LINK (Link);
    UINT8              F[31]  = { 19, 31, 0xFE, 0xFF };
    EFI_SMBIOS_HANDLE  Handle;

    SmbiosPut32 (F, 4, 0xFFFFFFFF);
    SmbiosPut32 (F, 8, 0xFFFFFFFF);
    SmbiosPut16 (F, 12, (UINT16)(0x2004 + Range->CmgNum));
    F[14] = 1;
    SmbiosPut64 (F, 15, Range->MemBase);
    SmbiosPut64 (F, 23, Range->MemBase + Range->MemSize - 1);
    Status = SmbiosAddRecord (F, sizeof (F), NULL, 0, &Handle);
    if (EFI_ERROR (Status)) {
      return Status;
    }
  }

  return EFI_SUCCESS;
}
