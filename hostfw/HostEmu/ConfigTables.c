/** @file
  Configuration table of the system table (InstallConfigurationTable): the
  debug image info table, the ACPI RSDP, the SMBIOS entry point.
**/
#include "HostEmuInternal.h"
#include <Library/BaseMemoryLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <string.h>

/* Keeps the configuration entries packed at the front of one static array that gST points to, so
   readers need only NumberOfTableEntries and ConfigurationTable. An install looks the GUID up
   first, then replaces, removes or appends. The reset and every successful install end in
   HostEmuSystemTableUpdated, called once count and pointer are both set. */
#define CONFIG_TABLES_MAX  8

STATIC EFI_CONFIGURATION_TABLE  mConfigurationTable[CONFIG_TABLES_MAX];

VOID
HostEmuConfigTablesReset (VOID)
{
  memset (mConfigurationTable, 0, sizeof (mConfigurationTable));
  gST->NumberOfTableEntries = 0;
  gST->ConfigurationTable   = NULL;
  HostEmuSystemTableUpdated ();
}

EFI_STATUS EFIAPI
HostEmuInstallConfigurationTable (EFI_GUID *Guid, VOID *Table)
{
  UINTN  N = gST->NumberOfTableEntries;

  if (Guid == NULL) {
    return EFI_INVALID_PARAMETER;
  }

  for (UINTN I = 0; I < N; I++) {
    if (CompareGuid (&mConfigurationTable[I].VendorGuid, Guid)) {
      if (Table != NULL) {
        mConfigurationTable[I].VendorTable = Table;
      } else {
        /* Closes the gap so the entries stay contiguous and in order: removing index 1 of 4 moves
           two entries down, removing the last moves none. */
        memmove (&mConfigurationTable[I], &mConfigurationTable[I + 1], (N - I - 1) * sizeof (mConfigurationTable[0]));
        gST->NumberOfTableEntries = N - 1;
      }

      gST->ConfigurationTable = (gST->NumberOfTableEntries != 0) ? mConfigurationTable : NULL;
      HostEmuSystemTableUpdated ();
      return EFI_SUCCESS;
    }
  }

  if (Table == NULL) {
    return EFI_NOT_FOUND;
  }

  /* Tested only after the search, so a full table still accepts replacements and removals. */
  if (N == CONFIG_TABLES_MAX) {
    return EFI_OUT_OF_RESOURCES;
  }

  mConfigurationTable[N].VendorGuid  = *Guid;
  mConfigurationTable[N].VendorTable = Table;
  gST->NumberOfTableEntries          = N + 1;
  gST->ConfigurationTable            = mConfigurationTable;
  HostEmuSystemTableUpdated ();
  return EFI_SUCCESS;
}

VOID *
HostEmuFindConfigurationTable (CONST EFI_GUID *Guid)
{
  for (UINTN I = 0; I < gST->NumberOfTableEntries; I++) {
    if (CompareGuid (&gST->ConfigurationTable[I].VendorGuid, Guid)) {
      return gST->ConfigurationTable[I].VendorTable;
    }
  }

  return NULL;
}
