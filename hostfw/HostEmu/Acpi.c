/** @file
  ACPI side of the simulated DXE core: the ACPI table protocol, which keeps
  the installed tables behind an XSDT and an RSDP (revision 2) in the
  configuration table, and the embedded ACPI library's installation of the
  tables of a firmware-volume file.

  As the core's ACPI driver does: a table is installed as a copy with its
  checksum computed; the DSDT is not listed in the XSDT but linked from the
  FADT's X_DSDT; the XSDT takes the FADT's OEM ID, OEM table ID and OEM
  revision (before a FADT: the platform's defaults).
**/
#include "HostEmuInternal.h"
#include <Guid/Acpi.h>
#include <IndustryStandard/Acpi.h>
#include <Library/AcpiLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/AcpiTable.h>
#include <Protocol/FirmwareVolume2.h>
#include <stdlib.h>
#include <string.h>

// Keeps heap copies of the installed tables in a fixed array of slots and rebuilds the XSDT and
// RSDP after each install and uninstall. Tables arrive through the protocol's install entry,
// either from a direct caller or from the raw sections of a firmware-volume file, which take the
// same path. The Find, Count and Table functions read the slots directly. All state is static and
// unlocked, and HostEmuAcpiReset returns it to empty between uses.
#define ACPI_TABLES_MAX  64

// A slot owns its malloc'ed copy and is NULL when free. Uninstalling leaves gaps, so loops must
// scan the whole array.
STATIC EFI_ACPI_DESCRIPTION_HEADER                   *mTables[ACPI_TABLES_MAX];   // by key - 1
STATIC EFI_ACPI_DESCRIPTION_HEADER                   *mXsdt;
// The configuration table holds the address of this object, so later rebuilds update it in place
// instead of registering it again.
STATIC EFI_ACPI_2_0_ROOT_SYSTEM_DESCRIPTION_POINTER  mRsdp;
STATIC EFI_STATUS                                    mForcedStatus;
STATIC BOOLEAN                                       mPublished;

// Returns the byte that brings the sum of the range to 0 modulo 256, provided the checksum field
// inside the range is 0 beforehand. Bytes adding up to 0x1F0 leave Sum at 0xF0, and the result is
// 0x10.
STATIC UINT8
Checksum (CONST VOID *Data, UINTN Length)
{
  UINT8       Sum = 0;
  CONST UINT8 *P  = Data;

  for (UINTN I = 0; I < Length; I++) {
    Sum = (UINT8)(Sum + P[I]);
  }

  return (UINT8)(0 - Sum);
}

STATIC VOID
SetTableChecksum (EFI_ACPI_DESCRIPTION_HEADER *Table)
{
  Table->Checksum = 0;
  Table->Checksum = Checksum (Table, Table->Length);
}

STATIC EFI_ACPI_DESCRIPTION_HEADER *
Installed (UINT32 Signature)
{
  for (UINTN I = 0; I < ACPI_TABLES_MAX; I++) {
    if ((mTables[I] != NULL) && (mTables[I]->Signature == Signature)) {
      return mTables[I];
    }
  }

  return NULL;
}

/// Rebuilds the XSDT over every installed table but the DSDT, links the
/// DSDT from the FADT and publishes the RSDP.
STATIC EFI_STATUS
Publish (VOID)
{
  EFI_ACPI_DESCRIPTION_HEADER  *Fadt = Installed (EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE_SIGNATURE);
  EFI_ACPI_DESCRIPTION_HEADER  *Dsdt = Installed (EFI_ACPI_DIFFERENTIATED_SYSTEM_DESCRIPTION_TABLE_SIGNATURE);
  UINT32                       Count = 0;

  for (UINTN I = 0; I < ACPI_TABLES_MAX; I++) {
    // A missing DSDT is NULL, so the second test then excludes nothing. With FADT, DSDT and one
    // further table Count is 2, and the XSDT is 36 + 16 = 52 bytes long.
    Count += (mTables[I] != NULL) && (mTables[I] != Dsdt);
  }

  EFI_ACPI_DESCRIPTION_HEADER *Xsdt = calloc (1, sizeof (*Xsdt) + 8 * Count);
  if (Xsdt == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }

  Xsdt->Signature = EFI_ACPI_EXTENDED_SYSTEM_DESCRIPTION_TABLE_SIGNATURE;
  Xsdt->Length    = (UINT32)(sizeof (*Xsdt) + 8 * Count);
  Xsdt->Revision  = 1;
  memcpy (Xsdt->OemId, "QZM   ", 6);
  memcpy (&Xsdt->OemTableId, "KRLX/CMU", 8);
  Xsdt->OemRevision     = 1;
  memcpy (&Xsdt->CreatorId, "QZM ", 4);
  Xsdt->CreatorRevision = 1;
  if (Fadt != NULL) {
    memcpy (Xsdt->OemId, Fadt->OemId, 6);
    Xsdt->OemTableId  = Fadt->OemTableId;
    Xsdt->OemRevision = Fadt->OemRevision;
    // A shorter FADT has no X_DSDT field, and writing it would run past the end of the copy.
    // Without a DSDT the address stored is 0, which also clears the link after the DSDT is
    // uninstalled.
    if (Fadt->Length >= EFI_ACPI_FADT_X_DSDT_OFFSET + 8) {
      UINT64 Address = (UINTN)Dsdt;
      memcpy ((UINT8 *)Fadt + EFI_ACPI_FADT_X_DSDT_OFFSET, &Address, 8);
      // The link changed the FADT's bytes, so the checksum made at its installation no longer
      // holds.
      SetTableChecksum (Fadt);
    }
  }

  UINT8 *Entry = (UINT8 *)(Xsdt + 1);
  for (UINTN I = 0; I < ACPI_TABLES_MAX; I++) {
    if ((mTables[I] != NULL) && (mTables[I] != Dsdt)) {
      UINT64 Address = (UINTN)mTables[I];
      // Entries start right after the 36-byte header and so are not 8-byte aligned; memcpy avoids
      // a misaligned store.
      memcpy (Entry, &Address, 8);
      Entry += 8;
    }
  }

  SetTableChecksum (Xsdt);
  // The old XSDT is freed only after its replacement is complete; the RSDP gets the new address
  // below.
  free (mXsdt);
  mXsdt = Xsdt;

  mRsdp.Signature   = EFI_ACPI_ROOT_SYSTEM_DESCRIPTION_POINTER_SIGNATURE;
  memcpy (mRsdp.OemId, Xsdt->OemId, 6);
  mRsdp.Revision    = 2;
  mRsdp.RsdtAddress = 0;
  mRsdp.Length      = sizeof (mRsdp);
  mRsdp.XsdtAddress = (UINTN)Xsdt;
  mRsdp.Checksum    = 0;
  // The first checksum covers only the 20 bytes of the original RSDP layout. It must be final
  // before the extended one, whose range includes it.
  mRsdp.Checksum    = Checksum (&mRsdp, 20);
  mRsdp.ExtendedChecksum = 0;
  mRsdp.ExtendedChecksum = Checksum (&mRsdp, sizeof (mRsdp));
  if (!mPublished) {
    mPublished = TRUE;
    return HostEmuInstallConfigurationTable (&gEfiAcpi20TableGuid, &mRsdp);
  }

  return EFI_SUCCESS;
}

STATIC EFI_STATUS EFIAPI
AcpiInstallTable (EFI_ACPI_TABLE_PROTOCOL *This, VOID *Buffer, UINTN Size, UINTN *TableKey)
{
  (VOID)This;
  // The header is read only after Size is known to cover it, and its Length must equal Size
  // because later checksums run over Length bytes of the copy.
  if ((Buffer == NULL) || (TableKey == NULL) || (Size < sizeof (EFI_ACPI_DESCRIPTION_HEADER)) ||
      (((EFI_ACPI_DESCRIPTION_HEADER *)Buffer)->Length != Size))
  {
    return EFI_INVALID_PARAMETER;
  }

  // A forced status comes after the argument checks, so bad arguments still give
  // EFI_INVALID_PARAMETER, and nothing is stored.
  if (mForcedStatus != EFI_SUCCESS) {
    return mForcedStatus;
  }

  // The lowest free slot is taken, so a key can be reused after an uninstall. Slot 0 gives key 1,
  // which leaves 0 as an invalid key.
  for (UINTN I = 0; I < ACPI_TABLES_MAX; I++) {
    if (mTables[I] == NULL) {
      EFI_ACPI_DESCRIPTION_HEADER *T = malloc (Size);
      if (T == NULL) {
        return EFI_OUT_OF_RESOURCES;
      }

      memcpy (T, Buffer, Size);
      SetTableChecksum (T);
      mTables[I] = T;
      *TableKey  = I + 1;
      return Publish ();
    }
  }

  return EFI_OUT_OF_RESOURCES;
}

STATIC EFI_STATUS EFIAPI
AcpiUninstallTable (EFI_ACPI_TABLE_PROTOCOL *This, UINTN TableKey)
{
  (VOID)This;
  if ((TableKey == 0) || (TableKey > ACPI_TABLES_MAX) || (mTables[TableKey - 1] == NULL)) {
    return EFI_NOT_FOUND;
  }

  free (mTables[TableKey - 1]);
  // The slot must be empty before Publish runs, or the new XSDT would list the freed table.
  mTables[TableKey - 1] = NULL;
  return Publish ();
}

STATIC EFI_ACPI_TABLE_PROTOCOL  mAcpiTableProtocol = { AcpiInstallTable, AcpiUninstallTable };

// Pointers obtained from the lookup functions are invalid afterwards. Clearing mPublished makes
// the next install register the RSDP again.
VOID
HostEmuAcpiReset (VOID)
{
  for (UINTN I = 0; I < ACPI_TABLES_MAX; I++) {
    free (mTables[I]);
    mTables[I] = NULL;
  }

  free (mXsdt);
  mXsdt         = NULL;
  mPublished    = FALSE;
  mForcedStatus = EFI_SUCCESS;
  memset (&mRsdp, 0, sizeof (mRsdp));
}

VOID
HostEmuInstallAcpiTableProtocol (VOID)
{
  HostEmuInstallProtocol (&gEfiAcpiTableProtocolGuid, &mAcpiTableProtocol);
}

// The status applies to every later install until it is set to EFI_SUCCESS or the state is reset;
// uninstalling ignores it.
VOID
HostEmuForceAcpiInstallStatus (EFI_STATUS Status)
{
  mForcedStatus = Status;
}

CONST VOID *
HostEmuFindAcpiTable (UINT32 Signature, UINTN Instance)
{
  for (UINTN I = 0; I < ACPI_TABLES_MAX; I++) {
    // Instance is decremented only on a signature match, so 0 means the first match and 1 the
    // second, in slot order, which need not be installation order.
    if ((mTables[I] != NULL) && (mTables[I]->Signature == Signature) && (Instance-- == 0)) {
      return mTables[I];
    }
  }

  return NULL;
}

UINTN
HostEmuAcpiTableCount (VOID)
{
  UINTN  N = 0;

  for (UINTN I = 0; I < ACPI_TABLES_MAX; I++) {
    N += (mTables[I] != NULL);
  }

  return N;
}

CONST VOID *
HostEmuAcpiTable (UINTN Index)
{
  for (UINTN I = 0; I < ACPI_TABLES_MAX; I++) {
    // Index counts occupied slots only: with slots 0 and 2 in use, Index 1 gives slot 2.
    if ((mTables[I] != NULL) && (Index-- == 0)) {
      return mTables[I];
    }
  }

  return NULL;
}

// ---- firmware-volume file of ACPI tables --------------------------------------------
// A file of raw sections: a 4-byte common header (24-bit size including the
// header, type), each section starting on a 4-byte boundary.
#define SECTION_RAW  0x19
#define ALIGN_UP4(x)  (((x) + 3) & ~(UINTN)3)

VOID
HostEmuFvAddAcpiFile (EFI_HANDLE Volume, CONST EFI_GUID *Name, CONST VOID *CONST *Tables, UINTN Count)
{
  UINTN  Size = 0;

  for (UINTN I = 0; I < Count; I++) {
    // Each section is header plus table, rounded up: a 45-byte table makes a section of 49 bytes
    // and takes 52. The filling loop must advance by the same amounts.
    Size += ALIGN_UP4 (4 + ((CONST EFI_ACPI_DESCRIPTION_HEADER *)Tables[I])->Length);
  }

  // Zeroed memory supplies the padding between sections. At least one byte is requested, so NULL
  // means failure even for an empty file.
  UINT8 *File = calloc (1, Size ? Size : 1);
  UINTN  Pos  = 0;
  if (File == NULL) {
    return;
  }

  for (UINTN I = 0; I < Count; I++) {
    UINT32 Length  = ((CONST EFI_ACPI_DESCRIPTION_HEADER *)Tables[I])->Length;
    UINT32 Section = 4 + Length;
    File[Pos]     = (UINT8)Section;
    File[Pos + 1] = (UINT8)(Section >> 8);
    File[Pos + 2] = (UINT8)(Section >> 16);
    File[Pos + 3] = SECTION_RAW;
    memcpy (File + Pos + 4, Tables[I], Length);
    Pos += ALIGN_UP4 (Section);
  }

  HostEmuFvAddFile (Volume, Name, File, Size);
  free (File);
}

STATIC VOID
InstallFromFile (EFI_ACPI_TABLE_PROTOCOL *Acpi, UINT8 *File, UINTN Size, EFI_LOCATE_ACPI_CHECK Check)
{
  UINTN  Pos = 0;

  while (Size - Pos >= 4) {
    UINT32 Section = File[Pos] | ((UINT32)File[Pos + 1] << 8) | ((UINT32)File[Pos + 2] << 16);
    // A size below 4 cannot hold its own header, and 0 would keep the loop at the same position.
    if ((Section < 4) || (Section > Size - Pos)) {
      break;                        // a damaged file: the rest is not read
    }

    EFI_ACPI_DESCRIPTION_HEADER *Table = (EFI_ACPI_DESCRIPTION_HEADER *)(File + Pos + 4);
    // Sections of another type or too small for a table are skipped, not treated as damage. A
    // table Length below the header size passes here but is refused by AcpiInstallTable.
    if ((File[Pos + 3] == SECTION_RAW) && (Section - 4 >= sizeof (*Table)) && (Table->Length <= Section - 4)) {
      CONST CHAR8 *S = (CONST CHAR8 *)&Table->Signature;
      UINTN       Key;
      DEBUG ((DEBUG_INFO, "- Found '%c%c%c%c' ACPI Table\n", S[0], S[1], S[2], S[3]));
      if ((Check == NULL) || Check (Table)) {
        Acpi->InstallAcpiTable (Acpi, Table, Table->Length, &Key);
      }
    }

    Pos += ALIGN_UP4 (Section);
    // The last section may lack its padding: one of 49 bytes ending the file moves Pos to 52, and
    // the unsigned Size - Pos would wrap to a huge value.
    if (Pos > Size) {
      break;
    }
  }
}

EFI_STATUS EFIAPI
LocateAndInstallAcpiFromFvConditional (IN CONST EFI_GUID *AcpiFile, IN EFI_LOCATE_ACPI_CHECK CheckAcpiTableFunction)
{
  EFI_ACPI_TABLE_PROTOCOL  *Acpi;
  EFI_HANDLE               *Handles;
  UINTN                    Count;
  EFI_STATUS               Status;
  BOOLEAN                  Found = FALSE;

  Status = gBS->LocateProtocol (&gEfiAcpiTableProtocolGuid, NULL, (VOID **)&Acpi);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  Status = gBS->LocateHandleBuffer (ByProtocol, &gEfiFirmwareVolume2ProtocolGuid, NULL, &Count, &Handles);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  for (UINTN I = 0; I < Count; I++) {
    EFI_FIRMWARE_VOLUME2_PROTOCOL  *Fv;
    // With a NULL buffer ReadFile allocates one from pool, which is freed here after use.
    VOID                           *File = NULL;
    UINTN                          Size  = 0;
    EFI_FV_FILETYPE                Type;
    EFI_FV_FILE_ATTRIBUTES         Attributes;
    UINT32                         Authentication;

    if (EFI_ERROR (gBS->HandleProtocol (Handles[I], &gEfiFirmwareVolume2ProtocolGuid, (VOID **)&Fv)) ||
        EFI_ERROR (Fv->ReadFile (Fv, AcpiFile, &File, &Size, &Type, &Attributes, &Authentication)))
    {
      continue;
    }

    // Success means some volume held the file, even if the check refused its tables. The search
    // goes on, so copies in several volumes are all processed.
    Found = TRUE;
    InstallFromFile (Acpi, File, Size, CheckAcpiTableFunction);
    FreePool (File);
  }

  FreePool (Handles);
  return Found ? EFI_SUCCESS : EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI
LocateAndInstallAcpiFromFv (IN CONST EFI_GUID *AcpiFile)
{
  return LocateAndInstallAcpiFromFvConditional (AcpiFile, NULL);
}
