/** @file
  ACPI platform driver of the compute node: the CPU mapping table and the
  tables built from the hardware description (MADT, SRAT, SLIT, MCFG, IORT).
**/
#pragma once

#include <Uefi.h>
#include <IndustryStandard/Acpi.h>
#include <Protocol/AcpiTable.h>

#define QZKP_ACPI_OEM_ID            "QZM   "
#define QZKP_ACPI_OEM_TABLE_ID      SIGNATURE_64 ('K', 'R', 'L', 'X', '/', 'C', 'M', 'U')
#define QZKP_ACPI_OEM_REVISION      1
#define QZKP_ACPI_CREATOR_ID        SIGNATURE_32 ('Q', 'Z', 'M', ' ')
#define QZKP_ACPI_CREATOR_REVISION  1
#define QZKP_ACPI_RUNTIME_CREATOR_ID  SIGNATURE_32 ('Z', 'Q', ' ', ' ')

/// A table header carrying the template identity.
#define QZKP_ACPI_HEADER(Signature, Length, Revision) \
  { (Signature), (Length), (Revision), 0, { 'Q', 'Z', 'M', ' ', ' ', ' ' }, QZKP_ACPI_OEM_TABLE_ID, \
    QZKP_ACPI_OEM_REVISION, QZKP_ACPI_CREATOR_ID, QZKP_ACPI_CREATOR_REVISION }

#define QZKP_CORE_COUNT            52
#define QZKP_CMG_CORES             13
#define QZKP_CMG_MAX               4
#define CPU_MAPPING_TABLE_ENTRIES  60

#pragma pack(1)
typedef struct {
  UINT64  CorePos;     ///< ACPI processor UID; all ones when empty
  UINT64  Mpid;        ///< CMG in bits 8..15, core 0..12 in bits 0..7
  UINT32  Proximity;
  UINT8   Status;      ///< the core's HWD status; 4 = usable
  UINT8   Madt;        ///< listed in the MADT (and enabled in the SRAT)
  UINT8   Srat;        ///< listed in the SRAT
} CPU_MAPPING_TABLE_ENTRY;

// ---- MADT ----------------------------------------------------------------------------
typedef struct {
  UINT8   Type;
  UINT8   Length;
  UINT16  Reserved;
  UINT32  CPUInterfaceNumber;
  UINT32  AcpiProcessorUid;
  UINT32  Flags;
  UINT32  ParkingProtocolVersion;
  UINT32  PerformanceInterruptGsiv;
  UINT64  ParkedAddress;
  UINT64  PhysicalBaseAddress;
  UINT64  GICV;
  UINT64  GICH;
  UINT32  VGICMaintenanceInterrupt;
  UINT64  GICRBaseAddress;
  UINT64  MPIDR;
  UINT8   ProcessorPowerEfficiencyClass;
  UINT8   Reserved2[3];
} QZKP_MADT_GICC;

typedef struct {
  UINT8   Type;
  UINT8   Length;
  UINT16  Reserved1;
  UINT32  GicId;
  UINT64  PhysicalBaseAddress;
  UINT32  SystemVectorBase;
  UINT8   GicVersion;
  UINT8   Reserved2[3];
} QZKP_MADT_GICD;

typedef struct {
  UINT8   Type;
  UINT8   Length;
  UINT16  Reserved;
  UINT32  GicItsId;
  UINT64  PhysicalBaseAddress;
  UINT32  Reserved2;
} QZKP_MADT_ITS;

typedef struct {
  EFI_ACPI_DESCRIPTION_HEADER  Header;
  UINT32                       LocalApicAddress;
  UINT32                       Flags;
  QZKP_MADT_GICD               Gicd;
  QZKP_MADT_ITS                Its;
} QZKP_MADT_TEMPLATE;

// ---- SRAT ----------------------------------------------------------------------------
typedef struct {
  EFI_ACPI_DESCRIPTION_HEADER  Header;
  UINT32                       Reserved1;
  UINT64                       Reserved2;
} QZKP_SRAT_TEMPLATE;

typedef struct {
  UINT8   Type;
  UINT8   Length;
  UINT32  ProximityDomain;
  UINT32  AcpiProcessorUid;
  UINT32  Flags;
  UINT32  ClockDomain;
} QZKP_SRAT_GICC_AFFINITY;

typedef struct {
  UINT8   Type;
  UINT8   Length;
  UINT32  ProximityDomain;
  UINT16  Reserved1;
  UINT32  AddressBaseLow;
  UINT32  AddressBaseHigh;
  UINT32  LengthLow;
  UINT32  LengthHigh;
  UINT32  Reserved2;
  UINT32  Flags;
  UINT64  Reserved3;
} QZKP_SRAT_MEMORY_AFFINITY;

// ---- SLIT, MCFG ----------------------------------------------------------------------
typedef struct {
  EFI_ACPI_DESCRIPTION_HEADER  Header;
  UINT64                       NumberOfSystemLocalities;
} QZKP_SLIT_TEMPLATE;

typedef struct {
  EFI_ACPI_DESCRIPTION_HEADER  Header;
  UINT64                       Reserved;
  UINT64                       BaseAddress;
  UINT16                       PciSegmentGroupNumber;
  UINT8                        StartBusNumber;
  UINT8                        EndBusNumber;
  UINT32                       Reserved2;
} QZKP_MCFG_TEMPLATE;

// ---- IORT ----------------------------------------------------------------------------
typedef struct {
  UINT8   Type;
  UINT16  Length;
  UINT8   Revision;
  UINT32  Reserved;
  UINT32  NumIdMappings;
  UINT32  IdReference;
} QZKP_IORT_NODE;

typedef struct {
  UINT32  InputBase;
  UINT32  NumIds;
  UINT32  OutputBase;
  UINT32  OutputReference;
  UINT32  Flags;
} QZKP_IORT_ID_MAPPING;

typedef struct {
  QZKP_IORT_NODE  Node;
  UINT32          NumItsIdentifiers;
  UINT32          ItsIdentifier;
} QZKP_IORT_ITS_NODE;

typedef struct {
  EFI_ACPI_DESCRIPTION_HEADER  Header;
  UINT32                       NumNodes;
  UINT32                       NodeOffset;
  UINT32                       Reserved;
  QZKP_IORT_ITS_NODE           ItsNode;
} QZKP_IORT_TEMPLATE;

typedef struct {
  QZKP_IORT_NODE        Node;
  UINT64                Base;
  UINT32                Flags;
  UINT32                Reserved;
  UINT64                VatosAddress;
  UINT32                Model;
  UINT32                Event;
  UINT32                Pri;
  UINT32                Gerr;
  UINT32                Sync;
  UINT32                ProximityDomain;
  UINT32                DeviceIdMappingIndex;
  QZKP_IORT_ID_MAPPING  Mapping[2];
} QZKP_IORT_SMMUV3_NODE;

typedef struct {
  QZKP_IORT_NODE        Node;
  UINT32                CacheCoherency;
  UINT8                 AllocationHints;
  UINT16                Reserved;
  UINT8                 MemoryAccessFlags;
  UINT32                AtsAttribute;
  UINT32                PciSegmentNumber;
  QZKP_IORT_ID_MAPPING  Mapping;
} QZKP_IORT_RC_NODE;

typedef struct {
  QZKP_IORT_SMMUV3_NODE  Smmu;
  QZKP_IORT_RC_NODE      RootComplex;
} QZKP_IORT_PCI_NODES;
#pragma pack()

STATIC_ASSERT (sizeof (CPU_MAPPING_TABLE_ENTRY) == 23, "CPU mapping entry is 23 packed bytes");
STATIC_ASSERT (sizeof (QZKP_MADT_GICC) == 80, "GICC structure is 80 bytes");
STATIC_ASSERT (sizeof (QZKP_MADT_GICD) == 24, "GICD structure is 24 bytes");
STATIC_ASSERT (sizeof (QZKP_MADT_ITS) == 20, "ITS structure is 20 bytes");
STATIC_ASSERT (sizeof (QZKP_MADT_TEMPLATE) == 88, "MADT template is 88 bytes");
STATIC_ASSERT (OFFSET_OF (QZKP_MADT_TEMPLATE, Gicd) == 44, "GICD at 44");
STATIC_ASSERT (OFFSET_OF (QZKP_MADT_TEMPLATE, Its) == 68, "ITS at 68");
STATIC_ASSERT (sizeof (QZKP_SRAT_TEMPLATE) == 48, "SRAT template is 48 bytes");
STATIC_ASSERT (sizeof (QZKP_SRAT_GICC_AFFINITY) == 18, "GICC affinity is 18 bytes");
STATIC_ASSERT (sizeof (QZKP_SRAT_MEMORY_AFFINITY) == 40, "memory affinity is 40 bytes");
STATIC_ASSERT (sizeof (QZKP_SLIT_TEMPLATE) == 44, "SLIT template is 44 bytes");
STATIC_ASSERT (sizeof (QZKP_MCFG_TEMPLATE) == 60, "MCFG template is 60 bytes");
STATIC_ASSERT (sizeof (QZKP_IORT_TEMPLATE) == 72, "IORT template is 72 bytes");
STATIC_ASSERT (OFFSET_OF (QZKP_IORT_TEMPLATE, ItsNode) == 48, "ITS group node at 48");
STATIC_ASSERT (sizeof (QZKP_IORT_SMMUV3_NODE) == 108, "SMMUv3 node is 108 bytes");
STATIC_ASSERT (OFFSET_OF (QZKP_IORT_SMMUV3_NODE, Mapping) == 68, "SMMUv3 ID mappings at 68");
STATIC_ASSERT (sizeof (QZKP_IORT_RC_NODE) == 52, "root complex node is 52 bytes");
STATIC_ASSERT (OFFSET_OF (QZKP_IORT_RC_NODE, Mapping) == 32, "root complex ID mapping at 32");
STATIC_ASSERT (sizeof (QZKP_IORT_PCI_NODES) == 160, "PCI IORT nodes are 160 bytes");

#define QZKP_GICR_BASE        0x2C000000ULL
#define QZKP_GICR_FRAME_SIZE  0x20000ULL

extern CPU_MAPPING_TABLE_ENTRY  mCpuMappingTable[CPU_MAPPING_TABLE_ENTRIES];
extern UINT8                    mCoreStatus[QZKP_CORE_COUNT];
extern EFI_ACPI_TABLE_PROTOCOL  *mAcpiTableProtocol;

EFI_STATUS EFIAPI QzkpQuorvaAcpiPlatformDxeEntry (IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
VOID EFIAPI QzkpQuorvaInstallAcpiTablesEventFunction (IN EFI_EVENT Event, IN VOID *Context);

/// Reads the run-time OEM ID from the hardware description.
VOID    InitAcpiIdentity (VOID);
/// Puts the run-time identity into a header that carries the template's.
VOID    PatchAcpiHeader (IN OUT EFI_ACPI_DESCRIPTION_HEADER *AcpiHeader);
BOOLEAN EFIAPI CheckAcpiTable (IN EFI_ACPI_DESCRIPTION_HEADER *AcpiHeader);
BOOLEAN EFIAPI CheckPciSsdt (IN EFI_ACPI_DESCRIPTION_HEADER *AcpiHeader);
/// Installs a table, stopping the firmware when that fails.
VOID    InstallAcpiTableOrStop (IN VOID *Table, IN UINTN Length);

VOID    InitCpuMappingTable (VOID);
UINT64  FindGicrBase (IN UINT64 Mpid);
VOID    AddGicc (OUT QZKP_MADT_GICC *GiccStructure, IN CONST CPU_MAPPING_TABLE_ENTRY *Entry);
VOID    InstallMadt (VOID);
VOID    QzkpQuorvaInstallSrat (VOID);
VOID    AppendSratEntry (IN OUT EFI_ACPI_DESCRIPTION_HEADER **Srat, IN CONST VOID *Entry);
VOID    QzkpQuorvaInstallSlit (VOID);
EFI_STATUS InstallPciTables (VOID);
VOID    IortStart (VOID);
VOID    AppendIortNodes (IN CONST VOID *Nodes, IN UINT32 Size, IN UINT32 Count);
UINT32  GetIortItsNodeOffset (VOID);
UINT32  GetIortCurrentSize (VOID);
VOID    InstallIort (VOID);

/// The firmware-volume file of the static tables.
extern EFI_GUID  gQzkpQuorvaAcpiTableFileGuid;
