/** @file
  Base library class: strings, lists, decimal conversion and CPU helpers.
**/
#pragma once

#include <Base.h>

UINTN   EFIAPI AsciiStrLen (IN CONST CHAR8 *String);
UINTN   EFIAPI AsciiStrnLenS (IN CONST CHAR8 *String, IN UINTN MaxSize);
UINTN   EFIAPI AsciiStrSize (IN CONST CHAR8 *String);
INTN    EFIAPI AsciiStrCmp (IN CONST CHAR8 *FirstString, IN CONST CHAR8 *SecondString);
INTN    EFIAPI AsciiStrnCmp (IN CONST CHAR8 *FirstString, IN CONST CHAR8 *SecondString, IN UINTN Length);
RETURN_STATUS EFIAPI AsciiStrCpyS (OUT CHAR8 *Destination, IN UINTN DestMax, IN CONST CHAR8 *Source);
RETURN_STATUS EFIAPI AsciiStrnCpyS (OUT CHAR8 *Destination, IN UINTN DestMax, IN CONST CHAR8 *Source, IN UINTN Length);
UINTN   EFIAPI StrLen (IN CONST CHAR16 *String);
UINTN   EFIAPI StrSize (IN CONST CHAR16 *String);
INTN    EFIAPI StrCmp (IN CONST CHAR16 *FirstString, IN CONST CHAR16 *SecondString);
/// Widens Source into Destination (DestMax characters with the terminator).
RETURN_STATUS EFIAPI AsciiStrToUnicodeStrS (IN CONST CHAR8 *Source, OUT CHAR16 *Destination, IN UINTN DestMax);

/// Decimal conversion: leading blanks, tabs and zeros are skipped, the
/// conversion stops at the first non-digit. The checked form returns
/// RETURN_UNSUPPORTED when the value does not fit in 64 bits.
RETURN_STATUS EFIAPI AsciiStrDecimalToUint64S (IN CONST CHAR8 *String, OUT CHAR8 **EndPointer OPTIONAL, OUT UINT64 *Data);
/// Unchecked form: an overflow is an internal error (assertion).
UINT64  EFIAPI AsciiStrDecimalToUint64 (IN CONST CHAR8 *String);

LIST_ENTRY * EFIAPI InitializeListHead (IN OUT LIST_ENTRY *ListHead);
LIST_ENTRY * EFIAPI InsertTailList (IN OUT LIST_ENTRY *ListHead, IN OUT LIST_ENTRY *Entry);
LIST_ENTRY * EFIAPI InsertHeadList (IN OUT LIST_ENTRY *ListHead, IN OUT LIST_ENTRY *Entry);
LIST_ENTRY * EFIAPI RemoveEntryList (IN CONST LIST_ENTRY *Entry);
LIST_ENTRY * EFIAPI GetFirstNode (IN CONST LIST_ENTRY *List);
LIST_ENTRY * EFIAPI GetNextNode (IN CONST LIST_ENTRY *List, IN CONST LIST_ENTRY *Node);
BOOLEAN EFIAPI IsListEmpty (IN CONST LIST_ENTRY *ListHead);
BOOLEAN EFIAPI IsNull (IN CONST LIST_ENTRY *List, IN CONST LIST_ENTRY *Node);

/// Stops the core in place. On the host the test process ends (see HostEmu).
VOID EFIAPI CpuDeadLoop (VOID);
VOID EFIAPI CpuPause (VOID);
VOID EFIAPI CpuBreakpoint (VOID);
