/** @file
  ACPI table dump and check: the table list from the XSDT, the walk of a
  table by its control table, the value displays, the raw dump and the
  checks. No walk reads past the end of the table it walks: a field or a
  structure that would counts one failure and ends that table's walk.
**/
#include <Uefi.h>
#include <Guid/Acpi.h>
#include <IndustryStandard/Acpi.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/PrintLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>
#include <Library/QzkpQuorvaHwdAccessLib.h>
#include "QzkpQuorvaUefiTest.h"
#include "QzkpQuorvaUefiTestAcpi.h"

#define ACPI_HEADER_SIZE  36

UINT32  mPassCount;
UINT32  mFailCount;
UINT32  mSkipCount;

STATIC CONST UINT8  *mTableEnd;    // end of the table being walked

STATIC UINTN
BytesLeft (
  IN CONST UINT8  *Data
  )
{
  return (Data <= mTableEnd) ? (UINTN)(mTableEnd - Data) : 0;
}

STATIC VOID
Widen (
  OUT CHAR16       *Wide,
  IN  CONST CHAR8  *Narrow,
  IN  UINTN        Length
  )
{
  UINTN  Index;

  for (Index = 0; Index < Length && Narrow[Index] != '\0'; Index++) {
    Wide[Index] = (CHAR16)(UINT8)Narrow[Index];
  }

  Wide[Index] = L'\0';
}

STATIC UINT64
ReadNumber (
  IN CONST UINT8  *Data,
  IN UINT32       Size
  )
{
  UINT64  Value = 0;

  CopyMem (&Value, Data, Size);
  return Value;
}

// ---- checks -----------------------------------------------------------------------------

UINT32
CheckNothing (
  IN UINT8          TableType,
  IN CRL_TBL_ENTRY  *Row,
  IN CONST UINT8    *Data,
  IN UINT32         Index
  )
{
  (VOID)TableType;
  (VOID)Row;
  (VOID)Data;
  (VOID)Index;
  return CHECK_NONE;
}

UINT32
CheckNumber (
  IN UINT8          TableType,
  IN CRL_TBL_ENTRY  *Row,
  IN CONST UINT8    *Data,
  IN UINT32         Index
  )
{
  (VOID)TableType;
  (VOID)Index;
  if ((Row->Size != 1) && (Row->Size != 2) && (Row->Size != 4) && (Row->Size != 8)) {
    Print (L"ERROR: CheckNumber : unknown Member Size (Size = %d)\n", Row->Size);
    return CHECK_NG;
  }

  if (ReadNumber (Data, Row->Size) == Row->ExpectedNumber) {
    return CHECK_OK;
  }

  Print (L", ExpectedNumber=%lld(0x%llx)", Row->ExpectedNumber, Row->ExpectedNumber);
  return CHECK_NG;
}

UINT32
CheckString (
  IN UINT8          TableType,
  IN CRL_TBL_ENTRY  *Row,
  IN CONST UINT8    *Data,
  IN UINT32         Index
  )
{
  CHAR16  Expected[sizeof (Row->ExpectedString) + 1];

  (VOID)TableType;
  (VOID)Index;
  if ((Row->Size <= sizeof (Row->ExpectedString)) && (CompareMem (Data, Row->ExpectedString, Row->Size) == 0)) {
    return CHECK_OK;
  }

  Widen (Expected, Row->ExpectedString, MIN (Row->Size, sizeof (Row->ExpectedString)));
  Print (L", ExpectedString=\"%s\"", Expected);
  return CHECK_NG;
}

STATIC UINT32
SlitLocalities (
  VOID
  )
{
  return (HwdRead32 (HWD_TYPE_MEMORY, HWD_MEM_JOB_SIZE_MB) != 0) ? 8 : 4;
}

UINT32
CheckSlitEntry (
  IN UINT8          TableType,
  IN CRL_TBL_ENTRY  *Row,
  IN CONST UINT8    *Data,
  IN UINT32         Index
  )
{
  UINT32  N        = SlitLocalities ();
  UINT32  RowIndex = Index / N;
  UINT32  Column   = Index % N;
  UINT32  Expected = ((RowIndex > 3) != (Column > 3)) ? 30 : 0;
  UINT32  R        = RowIndex % 4;
  UINT32  C        = Column % 4;

  (VOID)TableType;
  (VOID)Row;
  if (R == C) {
    Expected += 10;
  } else if ((R % 2) == 0) {
    Expected += (C == R + 1) ? 20 : 30;
  } else {
    Expected += (C == R - 1) ? 20 : 30;
  }

  if (*Data == Expected) {
    return CHECK_OK;
  }

  Print (L", Row=%d, Col=%d, ExpectedNumber=%d(0x%x)", RowIndex, Column, Expected, Expected);
  return CHECK_NG;
}

// ---- displays --------------------------------------------------------------------------

STATIC VOID
DumpText (
  IN CONST UINT8  *Data,
  IN UINT32       Size
  )
{
  UINT32  Index;

  if (Size == 0) {
    Print (L"---");
    return;
  }

  Print (L"\"");
  for (Index = 0; Index < Size && Data[Index] != 0; Index++) {
    Print (L"%c", (Data[Index] >= 32 && Data[Index] <= 126) ? (CHAR16)Data[Index] : L'.');
  }

  Print (L"\" (0x");
  for (Index = 0; Index < Size && Data[Index] != 0; Index++) {
    Print (L"%02x", Data[Index]);
  }

  Print (L")");
}

/// A value of 1, 2, 4 or 8 bytes with its formats (value, then its other
/// base) by width; a width of 0 shows "---".
STATIC VOID
DumpNumber (
  IN CONST UINT8   *Data,
  IN UINT32        Size,
  IN CONST CHAR16  *CONST Formats[4][2],
  IN CONST CHAR16  *Unknown
  )
{
  UINTN  Kind;

  switch (Size) {
    case 0: Print (L"---"); return;
    case 1: Kind = 0; break;
    case 2: Kind = 1; break;
    case 4: Kind = 2; break;
    case 8: Kind = 3; break;
    default:
      mFailCount++;
      Print (Unknown, Size);
      return;
  }

  if (Kind == 3) {
    Print (Formats[Kind][0], ReadNumber (Data, 8));
    Print (Formats[Kind][1], ReadNumber (Data, 8));
  } else {
    Print (Formats[Kind][0], (UINT32)ReadNumber (Data, Size));
    Print (Formats[Kind][1], (UINT32)ReadNumber (Data, Size));
  }
}

STATIC CONST CHAR16  *CONST  mDecFormats[4][2] = {
  { L"%d", L" (0x%02x)" }, { L"%d", L" (0x%04x)" }, { L"%d", L" (0x%08x)" }, { L"%lld", L" (0x%016llx)" }
};
STATIC CONST CHAR16  *CONST  mHexFormats[4][2] = {
  { L"0x%02X", L" (%d)" }, { L"0x%04X", L" (%d)" }, { L"0x%08X", L" (%d)" }, { L"0x%016llX", L" (%lld)" }
};

STATIC VOID
DumpRaw (
  IN CONST UINT8  *Data,
  IN UINT32       Length
  )
{
  CHAR16  Line[128];

  Print (L"----------------------------------------------------- \n");
  Print (L"               Dump Raw Table Data                    \n");
  Print (L"----------------------------------------------------- \n");
  Print (L"            0  1  2  3  4  5  6  7    8  9  a  b  c  d  e  f       0123456789abcdef\n");
  for (UINT32 Offset = 0; Offset < Length; Offset += 16) {
    UINT32 InLine = MIN (16, Length - Offset);
    UINTN  Pos    = UnicodeSPrint (Line, sizeof (Line), L" %08x", Offset);

    for (UINT32 Column = 0; Column < InLine; Column++) {
      if ((Column == 0) || (Column == 8)) {
        Pos += UnicodeSPrint (Line + Pos, sizeof (Line) - Pos * sizeof (CHAR16), L"  ");
      }

      Pos += UnicodeSPrint (Line + Pos, sizeof (Line) - Pos * sizeof (CHAR16), L"%02x ", Data[Offset + Column]);
    }

    for (UINT32 Column = InLine; Column < 16; Column++) {
      if ((Column % 8) == 0) {
        Pos += UnicodeSPrint (Line + Pos, sizeof (Line) - Pos * sizeof (CHAR16), L"  ");
      }

      Pos += UnicodeSPrint (Line + Pos, sizeof (Line) - Pos * sizeof (CHAR16), L"   ");
    }

    // A short last line shows only the bytes the table has.
    Line[Pos++] = L'|';
    for (UINT32 Column = 0; Column < 16; Column++) {
      UINT8 Byte = (Column < InLine) ? Data[Offset + Column] : ' ';
      Line[Pos++] = (Byte >= 32 && Byte <= 126) ? (CHAR16)Byte : L'.';
    }

    Line[Pos++] = L'|';
    Line[Pos]   = L'\0';
    Print (L"%s\n", Line);
  }
}

// ---- walk -------------------------------------------------------------------------------

STATIC BOOLEAN
PrintLevelPrefix (
  IN UINT32  PrintLevel,
  IN UINT32  First,
  IN UINT32  Second
  )
{
  switch (PrintLevel) {
    case 1: Print (L"[%04d:%04d         ] ", First, Second); return TRUE;
    case 2: Print (L"[   %04d:%04d      ] ", First, Second); return TRUE;
    case 3: Print (L"[      %04d:%04d   ] ", First, Second); return TRUE;
    case 4: Print (L"[         %04d:%04d] ", First, Second); return TRUE;
    default:
      mFailCount++;
      Print (L"ERROR: Unknown PrintLevel=%d] ", PrintLevel);
      return FALSE;
  }
}

STATIC BOOLEAN
DumpIORTNode (
  IN MANAGEMENT_TABLE_ENTRY  *Entry,
  IN CONST UINT8             *Data,
  IN UINT32                  PrintLevel
  )
{
  CONST UINT8  *Node = Data;

  Print (L"---\n");
  for (UINT32 Index = 0; Index < (UINT32)mCrlIort[1].ExpectedNumber; Index++) {
    CRL_TBL_ENTRY  *Control;
    UINT8          Type;
    UINT16         Length;
    UINT32         Mappings;
    UINT32         IdArray;

    if (BytesLeft (Node) < 16) {
      mFailCount++;
      Print (L"ERROR : DumpIORTNode : node %d beyond the table's end\n", Index);
      return FALSE;
    }

    Type     = Node[0];
    Length   = (UINT16)ReadNumber (Node + 1, 2);
    Mappings = (UINT32)ReadNumber (Node + 8, 4);
    IdArray  = (UINT32)ReadNumber (Node + 12, 4);
    if ((Length < 16) || (Length > BytesLeft (Node))) {
      mFailCount++;
      Print (L"ERROR : DumpIORTNode : node %d of length %d does not fit the table\n", Index, Length);
      return FALSE;
    }

    PrintLevelPrefix (PrintLevel, Index, 0);
    Print (L"%30.30s [%4d] : ---\n", L"IORTNode", Length);
    switch (Type) {
      case 0:
        Control = mCrlIortItsGroup;
        break;
      case 1:
        Control            = mCrlIortNamedComponent;
        Control[9].Size    = IdArray - 29;
        Control[11].Count  = Mappings;
        break;
      case 2:
        Control           = mCrlIortRootComplex;
        Control[9].Count  = Mappings;
        break;
      case 4:
        Control           = mCrlIortSmmuV3;
        Control[15].Count = Mappings;
        break;
      default:
        Control = NULL;
        Print (L"ERROR : DumpIORTNode : unkown IORT NodeType (%d)\n", Type);
        break;
    }

    if ((Control != NULL) && !ACPITableTestByCrlTbl (Entry, Control, Node, PrintLevel + 1)) {
      return FALSE;
    }

    Node += Length;
  }

  return TRUE;
}

BOOLEAN
ACPITableTestByCrlTbl (
  IN MANAGEMENT_TABLE_ENTRY  *Entry,
  IN CRL_TBL_ENTRY           *Control,
  IN CONST UINT8             *Data,
  IN UINT32                  PrintLevel
  )
{
  CHAR16  Name[sizeof (Control->Name) + 1];

  for (UINT32 Row = 0; Control[Row].Type != CRL_TYPE_END; Row++) {
    CRL_TBL_ENTRY  *R = &Control[Row];

    for (UINT32 Index = 0; Index < R->Count; Index++) {
      PrintLevelPrefix (PrintLevel, Row, Index);
      Widen (Name, R->Name, sizeof (R->Name));
      Print (L"%30.30s [%4d] : ", Name, R->Size);
      if (R->Size > BytesLeft (Data)) {
        mFailCount++;
        Print (L"ERROR : ACPITableTestByCrlTbl : field beyond the table's end\n");
        return FALSE;
      }

      if (R->Type == CRL_TYPE_SUBTABLE) {
        Print (L"---\n");
        if (!ACPITableTestByCrlTbl (Entry, R->SubTable, Data, PrintLevel + 1)) {
          return FALSE;
        }
      } else {
        mPassCount++;
        switch (R->Type) {
          case CRL_TYPE_TEXT:
          case CRL_TYPE_STRING:
            DumpText (Data, R->Size);
            break;
          case CRL_TYPE_DEC:
            DumpNumber (Data, R->Size, mDecFormats, L"ERROR: DumpDec : unknown Dec Type (Len = %d)\n");
            break;
          case CRL_TYPE_HEX:
            DumpNumber (Data, R->Size, mHexFormats, L"ERROR: DumpHex : unknown Hex Type (Len = %d)\n");
            break;
          case CRL_TYPE_IORT_NODES:
            if (!DumpIORTNode (Entry, Data, PrintLevel + 1)) {
              return FALSE;
            }

            break;
          case CRL_TYPE_DSDT_AML:
          case CRL_TYPE_SSDT_AML:
            Print (L"---");
            break;
          case CRL_TYPE_RAW:
            DumpRaw (Data, R->Size);
            break;
          default:
            Print (L"ERROR : ACPITableTestByCrlTbl : unkown type (%d)\n", R->Type);
            mPassCount--;
            mFailCount++;
            break;
        }
      }

      if (R->Check != NULL) {
        switch (R->Check (Entry->TableType, R, Data, Index)) {
          case CHECK_OK:
            mPassCount++;
            Print (L" ==> OK");
            break;
          case CHECK_NG:
            mFailCount++;
            Print (L" ==> NG");
            break;
          case CHECK_NONE:
            Print (L" ==> NOT_CHECK");
            break;
          default:
            mFailCount++;
            Print (L" ==> ERROR : ACPITableTestByCrlTbl : Unknown Check Result(%d)", 0);
            break;
        }
      } else if ((R->Type != CRL_TYPE_SUBTABLE) && (R->Type != CRL_TYPE_IORT_NODES)) {
        Print (L" ==> SKIP");
        mSkipCount++;
      }

      if (R->Type != CRL_TYPE_SUBTABLE) {
        Print (L"\n");
      }

      Data += R->Size;
    }
  }

  return TRUE;
}

VOID
CommonWalk (
  IN MANAGEMENT_TABLE_ENTRY  *Entry,
  IN CONST UINT8             *Table
  )
{
  ACPITableTestByCrlTbl (Entry, Entry->ControlTable, Table, 1);
}

VOID
SlitWalk (
  IN MANAGEMENT_TABLE_ENTRY  *Entry,
  IN CONST UINT8             *Table
  )
{
  UINT32  N = SlitLocalities ();

  Entry->ControlTable[1].ExpectedNumber = N;
  Entry->ControlTable[2].Count          = N * N;
  CommonWalk (Entry, Table);
}

/// Walks the structures after the fixed part of a table by their type and
/// length: Types[i] is walked with Controls[i]; any other type is a failure.
STATIC VOID
WalkStructures (
  IN MANAGEMENT_TABLE_ENTRY  *Entry,
  IN CONST UINT8             *Table,
  IN UINT32                  Offset,
  IN CONST UINT8             *Types,
  IN CRL_TBL_ENTRY           **Controls,
  IN UINTN                   Kinds
  )
{
  CONST UINT8  *Structure = Table + Offset;

  if (!ACPITableTestByCrlTbl (Entry, Entry->ControlTable, Table, 1)) {
    return;
  }

  while (BytesLeft (Structure) > 0) {
    UINT8  Type;
    UINT8  Length;
    UINTN  Kind;

    if (BytesLeft (Structure) < 2) {
      mFailCount++;
      Print (L"ERROR : structure header beyond the table's end\n");
      return;
    }

    Type   = Structure[0];
    Length = Structure[1];
    if ((Length < 2) || (Length > BytesLeft (Structure))) {
      // A zero length would never advance.
      mFailCount++;
      Print (L"ERROR : structure type %d of length %d does not fit the table\n", Type, Length);
      return;
    }

    for (Kind = 0; Kind < Kinds && Types[Kind] != Type; Kind++) {
    }

    if (Kind == Kinds) {
      mFailCount++;
      Print (L"ERROR : unknown structure type (%d)\n", Type);
    } else if (!ACPITableTestByCrlTbl (Entry, Controls[Kind], Structure, 1)) {
      return;
    }

    Structure += Length;
  }
}

VOID
MadtWalk (
  IN MANAGEMENT_TABLE_ENTRY  *Entry,
  IN CONST UINT8             *Table
  )
{
  STATIC CONST UINT8  Types[]    = { 0x0B, 0x0C, 0x0F };
  CRL_TBL_ENTRY       *Controls[] = { mCrlMadtGiccStructure, mCrlMadtGicdStructure, mCrlMadtItsStructure };

  WalkStructures (Entry, Table, 44, Types, Controls, ARRAY_SIZE (Types));
}

VOID
SratWalk (
  IN MANAGEMENT_TABLE_ENTRY  *Entry,
  IN CONST UINT8             *Table
  )
{
  STATIC CONST UINT8  Types[]    = { 3, 1 };
  CRL_TBL_ENTRY       *Controls[] = { mCrlSratGiccAffinity, mCrlSratMemoryAffinity };

  WalkStructures (Entry, Table, 48, Types, Controls, ARRAY_SIZE (Types));
}

VOID
ACPITableDump (
  IN CONST UINT8  *Table
  )
{
  MANAGEMENT_TABLE_ENTRY  *Entry;
  UINT32                  Length;

  Print (L"\n\n");
  Print (L"==============================================================\n");
  for (Entry = mManagementTable; Entry->TableType != TABLE_TYPE_END; Entry++) {
    if (CompareMem (Table, Entry->Signature, AsciiStrLen (Entry->Signature)) == 0) {
      break;
    }
  }

  if (Entry->TableType == TABLE_TYPE_END) {
    mFailCount++;
    Print (L"ERROR: ACPITableDump : Can't find Entry to MANAGEMENT_TABLE_ENTRY\n");
    return;
  }

  mPassCount++;
  Length = (UINT32)ReadNumber (Table + 4, 4);
  if (Length < ACPI_HEADER_SIZE) {
    mFailCount++;
    Print (L"ERROR: ACPITableDump : table length %d is below its header\n", Length);
    return;
  }

  mTableEnd = Table + Length;
  switch (Entry->TableType) {
    case TABLE_TYPE_XSDT:
      Entry->ControlTable[1].Count = (Length - ACPI_HEADER_SIZE) / Entry->ControlTable[1].Size;
      break;
    case TABLE_TYPE_IORT:
      Entry->ControlTable[5].Size           = Length - 48;
      Entry->ControlTable[1].ExpectedNumber = (Length >= 40) ? ReadNumber (Table + 36, 4) : 0;
      break;
    case TABLE_TYPE_DSDT:
    case TABLE_TYPE_SSDT:
      Entry->ControlTable[1].Size = Length - ACPI_HEADER_SIZE;
      break;
    default:
      break;
  }

  Entry->Callback (Entry, Table);
  DumpRaw (Table, Length);
}

// ---- groups -----------------------------------------------------------------------------

/// The XSDT, its entries and the DSDT (NULL when no FADT names one); NULL
/// when there is no RSDP or XSDT.
STATIC CONST UINT8 **
BuildTableList (
  OUT UINTN  *Count
  )
{
  EFI_ACPI_2_0_ROOT_SYSTEM_DESCRIPTION_POINTER  *Rsdp = NULL;
  CONST UINT8                                   *Xsdt;
  CONST UINT8                                   **List;
  UINT32                                        Length;
  UINTN                                         N;

  for (UINTN Index = 0; Index < gST->NumberOfTableEntries; Index++) {
    if (CompareGuid (&gST->ConfigurationTable[Index].VendorGuid, &gEfiAcpi20TableGuid)) {
      Rsdp = gST->ConfigurationTable[Index].VendorTable;
    }
  }

  if (Rsdp == NULL) {
    Print (L"ERROR : DumpAcpiTable : Not found. [RSDP] \n");
    return NULL;
  }

  if (Rsdp->XsdtAddress == 0) {
    Print (L"ERROR : DumpAcpiTable : Not found. [XSDT] \n");
    return NULL;
  }

  Xsdt   = (CONST UINT8 *)(UINTN)Rsdp->XsdtAddress;
  Length = (UINT32)ReadNumber (Xsdt + 4, 4);
  N      = (Length > ACPI_HEADER_SIZE) ? (Length - ACPI_HEADER_SIZE) / 8 : 0;
  List   = AllocateZeroPool ((N + 3) * sizeof (*List));
  if (List == NULL) {
    return NULL;
  }

  List[0] = Xsdt;
  for (UINTN Index = 0; Index < N; Index++) {
    List[1 + Index] = (CONST UINT8 *)(UINTN)ReadNumber (Xsdt + ACPI_HEADER_SIZE + 8 * Index, 8);
  }

  for (UINTN Index = 1; Index <= N; Index++) {
    if ((List[Index] != NULL) && (CompareMem (List[Index], "FACP", 4) == 0) &&
        (ReadNumber (List[Index] + 4, 4) >= EFI_ACPI_FADT_X_DSDT_OFFSET + 8))
    {
      List[N + 1] = (CONST UINT8 *)(UINTN)ReadNumber (List[Index] + EFI_ACPI_FADT_X_DSDT_OFFSET, 8);
    }
  }

  *Count = N + 2;
  return List;
}

STATIC VOID
DumpElement (
  IN CONST UINT8  **List,
  IN UINTN        Index
  )
{
  if (List[Index] == NULL) {
    Print (L"\n\nERROR : DumpAcpiTable : element %x holds no table\n", Index);
    return;
  }

  ACPITableDump (List[Index]);
}

STATIC UINT32
FinishGroup (
  OUT UINT64  *Counts
  )
{
  Counts[0] = mPassCount;
  Counts[1] = (UINT64)mPassCount + mFailCount;
  return (mFailCount != 0) ? TEST_RESULT_FAIL : TEST_RESULT_PASS;
}

UINT32
EFIAPI
AcpiDumpAndCheckAll (
  IN  UEFI_TEST_CONTEXT  *Context,
  OUT UINT64             *Counts
  )
{
  CONST UINT8  **List;
  UINTN        Count = 0;

  (VOID)Context;
  mPassCount = 0;
  mFailCount = 0;
  List       = BuildTableList (&Count);
  for (UINTN Index = 0; List != NULL && Index < Count; Index++) {
    DumpElement (List, Index);
  }

  if (List != NULL) {
    FreePool (List);
  }

  return FinishGroup (Counts);
}

UINT32
EFIAPI
AcpiDumpAndCheckOne (
  IN  UEFI_TEST_CONTEXT  *Context,
  OUT UINT64             *Counts
  )
{
  CONST UINT8  **List;
  UINTN        Count = 0;
  CHAR16       Key   = 0;
  UINTN        Chosen;

  (VOID)Context;
  mPassCount = 0;
  mFailCount = 0;
  List       = BuildTableList (&Count);
  if (List == NULL) {
    return FinishGroup (Counts);
  }

  Print (L"Select Table Number :\n");
  for (UINTN Index = 0; Index < Count; Index++) {
    CHAR16 Signature[5];
    CHAR16 OemTableId[9];

    if (List[Index] == NULL) {
      Print (L"%x : (none) \n", Index);
      continue;
    }

    Widen (Signature, (CONST CHAR8 *)List[Index], 4);
    Widen (OemTableId, (CONST CHAR8 *)List[Index] + 16, 8);
    Print (L"%x : %s %s \n", Index, Signature, OemTableId);
  }

  Print (L"> ");
  WaitForKey (&Key);
  EchoKey (Key);
  if ((Key >= L'0') && (Key <= L'9')) {
    Chosen = Key - L'0';
  } else if ((Key >= L'a') && (Key <= L'f')) {
    Chosen = Key - L'a' + 10;
  } else if ((Key >= L'A') && (Key <= L'F')) {
    Chosen = Key - L'A' + 10;
  } else {
    Chosen = 0;
  }

  if (Chosen < Count) {
    DumpElement (List, Chosen);
  } else {
    Print (L"ERROR : DumpAcpiTable : no table %x in the list\n", Chosen);
  }

  FreePool (List);
  return FinishGroup (Counts);
}
