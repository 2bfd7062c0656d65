/** @file
  ACPI table dump and check: the management table maps a signature to the
  control table that lists the table's fields with their display kind,
  width, repetition and check.
**/
#pragma once

#include <Uefi.h>

#define CRL_TYPE_TEXT       1
#define CRL_TYPE_DEC        2
#define CRL_TYPE_HEX        3
#define CRL_TYPE_STRING     4
#define CRL_TYPE_SUBTABLE   5
#define CRL_TYPE_IORT_NODES 6
#define CRL_TYPE_DSDT_AML   7
#define CRL_TYPE_SSDT_AML   8
#define CRL_TYPE_RAW        9
#define CRL_TYPE_END        255

#define CRL_RUNTIME         0xFFFFFFFFU   ///< Size or Count set before each walk

#define CHECK_NG            0
#define CHECK_OK            1
#define CHECK_NONE          2

typedef struct _CRL_TBL_ENTRY CRL_TBL_ENTRY;

typedef UINT32 (*CRL_CHECK_FUNCTION)(IN UINT8 TableType, IN CRL_TBL_ENTRY *Row, IN CONST UINT8 *Data, IN UINT32 Index);

struct _CRL_TBL_ENTRY {
  CHAR8               Name[32];
  UINT8               Type;
  UINT32              Size;
  UINT32              Count;
  CRL_TBL_ENTRY       *SubTable;
  CRL_CHECK_FUNCTION  Check;
  UINT64              ExpectedNumber;
  CHAR8               ExpectedString[16];
};

typedef struct _MANAGEMENT_TABLE_ENTRY MANAGEMENT_TABLE_ENTRY;

typedef VOID (*MANAGEMENT_CALLBACK)(IN MANAGEMENT_TABLE_ENTRY *Entry, IN CONST UINT8 *Table);

struct _MANAGEMENT_TABLE_ENTRY {
  CHAR8                Signature[5];
  UINT8                TableType;
  CRL_TBL_ENTRY        *ControlTable;
  MANAGEMENT_CALLBACK  Callback;
};

#define TABLE_TYPE_XSDT  0
#define TABLE_TYPE_APIC  1
#define TABLE_TYPE_IORT  6
#define TABLE_TYPE_SLIT  7
#define TABLE_TYPE_SRAT  9
#define TABLE_TYPE_DSDT  10
#define TABLE_TYPE_SSDT  11
#define TABLE_TYPE_END   13

// The catalogue.
extern MANAGEMENT_TABLE_ENTRY  mManagementTable[];
extern CRL_TBL_ENTRY           mCrlIort[];
extern CRL_TBL_ENTRY           mCrlIortItsGroup[];
extern CRL_TBL_ENTRY           mCrlIortNamedComponent[];
extern CRL_TBL_ENTRY           mCrlIortRootComplex[];
extern CRL_TBL_ENTRY           mCrlIortSmmuV3[];
extern CRL_TBL_ENTRY           mCrlMadtGiccStructure[];
extern CRL_TBL_ENTRY           mCrlMadtGicdStructure[];
extern CRL_TBL_ENTRY           mCrlMadtItsStructure[];
extern CRL_TBL_ENTRY           mCrlSlit[];
extern CRL_TBL_ENTRY           mCrlSratGiccAffinity[];
extern CRL_TBL_ENTRY           mCrlSratMemoryAffinity[];

// Walks.
VOID   CommonWalk (IN MANAGEMENT_TABLE_ENTRY *Entry, IN CONST UINT8 *Table);
VOID   MadtWalk (IN MANAGEMENT_TABLE_ENTRY *Entry, IN CONST UINT8 *Table);
VOID   SlitWalk (IN MANAGEMENT_TABLE_ENTRY *Entry, IN CONST UINT8 *Table);
VOID   SratWalk (IN MANAGEMENT_TABLE_ENTRY *Entry, IN CONST UINT8 *Table);
VOID   ACPITableDump (IN CONST UINT8 *Table);
BOOLEAN ACPITableTestByCrlTbl (IN MANAGEMENT_TABLE_ENTRY *Entry, IN CRL_TBL_ENTRY *Control, IN CONST UINT8 *Data, IN UINT32 PrintLevel);

// Checks.
UINT32 CheckNothing (IN UINT8 TableType, IN CRL_TBL_ENTRY *Row, IN CONST UINT8 *Data, IN UINT32 Index);
UINT32 CheckNumber (IN UINT8 TableType, IN CRL_TBL_ENTRY *Row, IN CONST UINT8 *Data, IN UINT32 Index);
UINT32 CheckString (IN UINT8 TableType, IN CRL_TBL_ENTRY *Row, IN CONST UINT8 *Data, IN UINT32 Index);
UINT32 CheckSlitEntry (IN UINT8 TableType, IN CRL_TBL_ENTRY *Row, IN CONST UINT8 *Data, IN UINT32 Index);

// Counters of the current group run.
extern UINT32  mPassCount;
extern UINT32  mFailCount;
extern UINT32  mSkipCount;
