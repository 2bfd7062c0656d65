/** @file
  Base library of the host layer.
**/
#include "../HostEmuInternal.h"
#include <Library/BaseLib.h>
#include <Library/DebugLib.h>

UINTN EFIAPI
AsciiStrLen (IN CONST CHAR8 *String)
{
  UINTN Length = 0;
  ASSERT (String != NULL);
  while (String[Length] != '\0') {
    Length++;
  }

  return Length;
}

UINTN EFIAPI
AsciiStrnLenS (IN CONST CHAR8 *String, IN UINTN MaxSize)
{
  UINTN Length = 0;
  if (String == NULL) {
    return 0;
  }

  while ((Length < MaxSize) && (String[Length] != '\0')) {
    Length++;
  }

  return Length;
}

UINTN EFIAPI
AsciiStrSize (IN CONST CHAR8 *String)
{
  return AsciiStrLen (String) + 1;
}

INTN EFIAPI
AsciiStrCmp (IN CONST CHAR8 *FirstString, IN CONST CHAR8 *SecondString)
{
  while ((*FirstString != '\0') && (*FirstString == *SecondString)) {
    FirstString++;
    SecondString++;
  }

  return (INTN)(UINT8)*FirstString - (INTN)(UINT8)*SecondString;
}

INTN EFIAPI
AsciiStrnCmp (IN CONST CHAR8 *FirstString, IN CONST CHAR8 *SecondString, IN UINTN Length)
{
  if (Length == 0) {
    return 0;
  }

  while ((*FirstString != '\0') && (*SecondString != '\0') && (*FirstString == *SecondString) && (Length > 1)) {
    FirstString++;
    SecondString++;
    Length--;
  }

  return (INTN)(UINT8)*FirstString - (INTN)(UINT8)*SecondString;
}

RETURN_STATUS EFIAPI
AsciiStrnCpyS (OUT CHAR8 *Destination, IN UINTN DestMax, IN CONST CHAR8 *Source, IN UINTN Length)
{
  if ((Destination == NULL) || (Source == NULL) || (DestMax == 0)) {
    return RETURN_INVALID_PARAMETER;
  }

  UINTN SourceLen = AsciiStrnLenS (Source, Length);
  if (SourceLen >= DestMax) {
    Destination[0] = '\0';
    return RETURN_BUFFER_TOO_SMALL;
  }

  for (UINTN I = 0; I < SourceLen; I++) {
    Destination[I] = Source[I];
  }

  Destination[SourceLen] = '\0';
  return RETURN_SUCCESS;
}

RETURN_STATUS EFIAPI
AsciiStrCpyS (OUT CHAR8 *Destination, IN UINTN DestMax, IN CONST CHAR8 *Source)
{
  return AsciiStrnCpyS (Destination, DestMax, Source, MAX_UINTN);
}

UINTN EFIAPI
StrLen (IN CONST CHAR16 *String)
{
  UINTN Length = 0;
  ASSERT (String != NULL);
  while (String[Length] != 0) {
    Length++;
  }

  return Length;
}

RETURN_STATUS EFIAPI
AsciiStrDecimalToUint64S (IN CONST CHAR8 *String, OUT CHAR8 **EndPointer OPTIONAL, OUT UINT64 *Data)
{
  if ((String == NULL) || (Data == NULL)) {
    return RETURN_INVALID_PARAMETER;
  }

  while ((*String == ' ') || (*String == '\t')) {
    String++;
  }

  while (*String == '0') {
    String++;
  }

  *Data = 0;
  while ((*String >= '0') && (*String <= '9')) {
    UINT64 Digit = (UINT64)(*String - '0');
    if (*Data > (MAX_UINT64 - Digit) / 10) {
      *Data = MAX_UINT64;
      if (EndPointer != NULL) {
        *EndPointer = (CHAR8 *)String;
      }

      return RETURN_UNSUPPORTED;
    }

    *Data = *Data * 10 + Digit;
    String++;
  }

  if (EndPointer != NULL) {
    *EndPointer = (CHAR8 *)String;
  }

  return RETURN_SUCCESS;
}

UINT64 EFIAPI
AsciiStrDecimalToUint64 (IN CONST CHAR8 *String)
{
  UINT64         Result = 0;
  RETURN_STATUS  Status = AsciiStrDecimalToUint64S (String, NULL, &Result);

  ASSERT (Status == RETURN_SUCCESS);
  return Status == RETURN_SUCCESS ? Result : MAX_UINT64;
}

LIST_ENTRY * EFIAPI
InitializeListHead (IN OUT LIST_ENTRY *ListHead)
{
  ASSERT (ListHead != NULL);
  ListHead->ForwardLink = ListHead;
  ListHead->BackLink    = ListHead;
  return ListHead;
}

LIST_ENTRY * EFIAPI
InsertTailList (IN OUT LIST_ENTRY *ListHead, IN OUT LIST_ENTRY *Entry)
{
  Entry->ForwardLink            = ListHead;
  Entry->BackLink               = ListHead->BackLink;
  Entry->BackLink->ForwardLink  = Entry;
  ListHead->BackLink            = Entry;
  return ListHead;
}

LIST_ENTRY * EFIAPI
InsertHeadList (IN OUT LIST_ENTRY *ListHead, IN OUT LIST_ENTRY *Entry)
{
  Entry->ForwardLink            = ListHead->ForwardLink;
  Entry->BackLink               = ListHead;
  Entry->ForwardLink->BackLink  = Entry;
  ListHead->ForwardLink         = Entry;
  return ListHead;
}

LIST_ENTRY * EFIAPI
RemoveEntryList (IN CONST LIST_ENTRY *Entry)
{
  Entry->ForwardLink->BackLink = Entry->BackLink;
  Entry->BackLink->ForwardLink = Entry->ForwardLink;
  return Entry->ForwardLink;
}

LIST_ENTRY * EFIAPI
GetFirstNode (IN CONST LIST_ENTRY *List)
{
  return List->ForwardLink;
}

LIST_ENTRY * EFIAPI
GetNextNode (IN CONST LIST_ENTRY *List, IN CONST LIST_ENTRY *Node)
{
  (VOID)List;
  return Node->ForwardLink;
}

BOOLEAN EFIAPI
IsListEmpty (IN CONST LIST_ENTRY *ListHead)
{
  return (BOOLEAN)(ListHead->ForwardLink == ListHead);
}

BOOLEAN EFIAPI
IsNull (IN CONST LIST_ENTRY *List, IN CONST LIST_ENTRY *Node)
{
  return (BOOLEAN)(Node == List);
}

VOID EFIAPI
CpuDeadLoop (VOID)
{
  HostEmuWatchdogCatchDeadLoop ();
  HostEmuStop (HOST_EMU_EXIT_DEAD_LOOP, "CpuDeadLoop");
}

VOID EFIAPI
CpuBreakpoint (VOID)
{
}

UINTN EFIAPI
StrSize (IN CONST CHAR16 *String)
{
  return (StrLen (String) + 1) * sizeof (CHAR16);
}

RETURN_STATUS EFIAPI
AsciiStrToUnicodeStrS (IN CONST CHAR8 *Source, OUT CHAR16 *Destination, IN UINTN DestMax)
{
  if ((Source == NULL) || (Destination == NULL) || (DestMax == 0)) {
    return RETURN_INVALID_PARAMETER;
  }

  UINTN Length = AsciiStrnLenS (Source, DestMax);
  if (Length >= DestMax) {
    Destination[0] = 0;
    return RETURN_BUFFER_TOO_SMALL;
  }

  for (UINTN I = 0; I < Length; I++) {
    Destination[I] = (UINT8)Source[I];
  }

  Destination[Length] = 0;
  return RETURN_SUCCESS;
}

INTN EFIAPI
StrCmp (IN CONST CHAR16 *FirstString, IN CONST CHAR16 *SecondString)
{
  while ((*FirstString != 0) && (*FirstString == *SecondString)) {
    FirstString++;
    SecondString++;
  }

  return (INTN)*FirstString - (INTN)*SecondString;
}
