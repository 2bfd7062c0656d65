/** @file
  SMBIOS platform driver of the compute node: the records of the node built
  from templates and filled from the hardware description, the PCI bus
  information, the memory information, MIDR_EL1 and the MAC address.
**/
#pragma once

#include <Uefi.h>
#include <Protocol/Smbios.h>

#define QZKP_SMBIOS_HANDLER_SLOTS  15

extern EFI_SMBIOS_PROTOCOL  *mSmbios;
extern UINT8                mNodeNumber;
extern UINT32               mUsableCores;

/// A record's template: its formatted area (type, length and handle first)
/// and its strings.
typedef struct {
  CONST UINT8          *Formatted;
  UINTN                Length;
  CONST CHAR8 *CONST   *Strings;
  UINTN                StringCount;
} SMBIOS_TEMPLATE;

/// Adds a record: the formatted area given (a filled copy of a template's)
/// with the template's strings; *Handle is the handle used.
EFI_STATUS SmbiosAddRecord (IN UINT8 *Formatted, IN UINTN Length, IN CONST CHAR8 *CONST *Strings, IN UINTN StringCount,
                            OUT EFI_SMBIOS_HANDLE *Handle);
/// Sets string StringNumber of a record; an empty string is skipped.
EFI_STATUS SmbiosSetString (IN EFI_SMBIOS_HANDLE Handle, IN UINTN StringNumber, IN CONST CHAR8 *String);
/// Run-time strings of a record, set in order until the first failure.
typedef struct {
  UINTN        Number;
  CONST CHAR8  *Text;
} SMBIOS_STRING_VALUE;
EFI_STATUS SmbiosSetStrings (IN EFI_SMBIOS_HANDLE Handle, IN CONST SMBIOS_STRING_VALUE *Values, IN UINTN Count);
/// A text field of the hardware description, up to its first NUL.
VOID       SmbiosHwdString (IN UINT32 Type, IN UINTN Offset, IN UINTN Length, OUT CHAR8 *Buffer);
VOID       SmbiosPut16 (OUT UINT8 *Formatted, IN UINTN Offset, IN UINT16 Value);
VOID       SmbiosPut32 (OUT UINT8 *Formatted, IN UINTN Offset, IN UINT32 Value);
VOID       SmbiosPut64 (OUT UINT8 *Formatted, IN UINTN Offset, IN UINT64 Value);

EFI_STATUS SmbiosGetSystemMacAddress (OUT UINT8 *MacAddress);
EFI_STATUS InstallType01SystemInfo (VOID);
EFI_STATUS InstallType09SystemSlots (VOID);
EFI_STATUS InstallMemoryTables (VOID);
/// The type 16 and 17 records of one CMG's HBM.
EFI_STATUS InstallCmgMemory (IN UINTN Cmg);

EFI_STATUS EFIAPI QzkpQuorvaSmbiosPlatformDxeEntry (IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
VOID EFIAPI QzkpQuorvaInstallSmbiosTablesEventFunction (IN EFI_EVENT Event, IN VOID *Context);
