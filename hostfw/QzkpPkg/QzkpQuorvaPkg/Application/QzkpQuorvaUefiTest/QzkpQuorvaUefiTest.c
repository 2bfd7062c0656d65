/** @file
  Test application: the menu loop, group selection, the result table and
  the UEFI-service groups.
**/
#include <Uefi.h>
#include <Library/BaseLib.h>
#include <Library/DebugLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
#include <Protocol/SimpleTextIn.h>
#include "QzkpQuorvaUefiTest.h"
#include "QzkpQuorvaUefiTestMapping.h"
#include "QzkpQuorvaUefiTestPsci.h"

STATIC CONST CHAR16  mBanner[] = L"===================================================== \n";

UEFI_TEST_ENTRY  mTestTable[] = {
  // The pseudo-entry of automatic execution carries only its menu line; its
  // callback value is never called but keeps the table from ending there.
  { (UEFI_TEST_CALLBACK)(UINTN)1, L'0', 0, 0, 0, 0, 0, L"Test Auto Execute" },
  { AcpiDumpAndCheckAll, L'1', 0xFFFFFFFF80000004ULL, 0, 0, 0, 0, L"Dump&Check All Acpi Tables" },
  { AcpiDumpAndCheckOne, L'2', 4, 0, 0, 0, 0, L"Dump&Check One Acpi Table" },
  { CpuMappingTest, L'3', 4, 0, 0, 0, 0, L"HW PE Number - OS CPU Number Mapping Test" },
  { UefiBootServicesTest, L'a', 4, 0, 0, 0, 0, L"Test for uefi boot services" },
  { UefiRuntimeServicesTest, L'b', 4, 0, 0, 0, 0, L"Test for uefi runtime services" },
  { El3fwPsciRunningTest, L'T', 4, 0, 0, 0, 0, L"EL3FW PSCI Running Test" },
  { El3fwPsciFunctionTest, L'U', 4, 0, 0, 0, 0, L"EL3FW PSCI Function Test" },
  { El3fwPsciTestSystemReset, L'V', 4, 0, 0, 0, 0, L"EL3FW PSCI_SYSTEM_RESET Test" },
  { El3fwPsciTestSystemResetOther, L'W', 4, 0, 0, 0, 0, L"EL3FW PSCI_SYSTEM_RESET on OtherCore Test" },
  { El3fwPsciTestSystemOff, L'X', 4, 0, 0, 0, 0, L"EL3FW PSCI_SYSTEM_OFF Test" },
  { El3fwPsciTestSystemOffOther, L'Y', 4, 0, 0, 0, 0, L"EL3FW PSCI_SYSTEM_OFF on OtherCore Test" },
  { El3fwPsciTestCpuOffWatchdog, L'S', 4, 0, 0, 0, 0, L"EL3FW NS-GWDT SPI to POFF Core Test" },
  { NULL, 0, 0, 0, 0, 0, 0, L"" }
};

// ---- console keys -------------------------------------------------------------------

VOID
WaitForKey (
  IN OUT CHAR16  *Key
  )
{
  EFI_INPUT_KEY  InputKey;
  UINTN          Index;

  gBS->WaitForEvent (1, &gST->ConIn->WaitForKey, &Index);
  if (!EFI_ERROR (gST->ConIn->ReadKeyStroke (gST->ConIn, &InputKey))) {
    *Key = InputKey.UnicodeChar;
  }
}

VOID
DrainKeys (
  VOID
  )
{
  EFI_INPUT_KEY  InputKey;

  while (!EFI_ERROR (gST->ConIn->ReadKeyStroke (gST->ConIn, &InputKey))) {
  }
}

VOID
EchoKey (
  IN CHAR16  Key
  )
{
  Print (L"%c \n", Key);
}

BOOLEAN
ReportTestResult (
  IN CONST CHAR8  *TestName,
  IN BOOLEAN      Passed
  )
{
  Print (Passed ? L" %a ..... OK.  \n" : L" %a ..... NG.  \n", TestName);
  return Passed;
}

// ---- UEFI-service groups -----------------------------------------------------------------

STATIC UINT32
EFIAPI
TestGetWakeupTime (
  OUT UINT64  *Total,
  OUT UINT64  *Passed
  )
{
  BOOLEAN   Enabled;
  BOOLEAN   Pending;
  EFI_TIME  Time;

  *Total  = 1;
  *Passed = (gRT->GetWakeupTime (&Enabled, &Pending, &Time) == EFI_UNSUPPORTED) ? 1 : 0;
  return 1;
}

STATIC UINT32
EFIAPI
TestSetWakeupTime (
  OUT UINT64  *Total,
  OUT UINT64  *Passed
  )
{
  *Total  = 1;
  *Passed = (gRT->SetWakeupTime (FALSE, NULL) == EFI_UNSUPPORTED) ? 1 : 0;
  return 1;
}

STATIC CONST UEFI_SUB_TEST_ENTRY  mRuntimeServiceTests[] = {
  { TestGetWakeupTime, 0, L"Test RT->GetWakeupTime()" },
  { TestSetWakeupTime, 0, L"Test RT->SetWakeupTime()" },
  { NULL, 0, NULL }
};

STATIC CONST UEFI_SUB_TEST_ENTRY  mBootServiceTests[] = {
  { NULL, 0, NULL }
};

STATIC UINT32
RunSubTests (
  IN  CONST UEFI_SUB_TEST_ENTRY  *List,
  OUT UINT64                     *Counts
  )
{
  Counts[0] = 0;
  Counts[1] = 0;
  for ( ; List->Function != NULL; List++) {
    UINT64 Total  = 0;
    UINT64 Passed = 0;

    List->Function (&Total, &Passed);
    Print (L"%s: [%04d/%04d]\n", List->Name, (UINT32)Passed, (UINT32)Total);
    Counts[0] += Passed;
    Counts[1] += Total;
  }

  return (Counts[0] == Counts[1]) ? TEST_RESULT_PASS : TEST_RESULT_FAIL;
}

UINT32
EFIAPI
UefiBootServicesTest (
  IN  UEFI_TEST_CONTEXT  *Context,
  OUT UINT64             *Counts
  )
{
  (VOID)Context;
  return RunSubTests (mBootServiceTests, Counts);
}

UINT32
EFIAPI
UefiRuntimeServicesTest (
  IN  UEFI_TEST_CONTEXT  *Context,
  OUT UINT64             *Counts
  )
{
  (VOID)Context;
  return RunSubTests (mRuntimeServiceTests, Counts);
}

// ---- menu ---------------------------------------------------------------------------------

STATIC VOID
PrintResultTable (
  VOID
  )
{
  BOOLEAN  AnyRun  = FALSE;
  BOOLEAN  AnyFail = FALSE;

  Print (mBanner);
  Print (L"=                  Test Result                      = \n");
  Print (mBanner);
  for (UEFI_TEST_ENTRY *Entry = &mTestTable[1]; Entry->Callback != NULL; Entry++) {
    Print (L"%c : ", Entry->Key);
    switch (Entry->Result) {
      case TEST_RESULT_PASS:
        Print (L"PASS [%04d/%04d] : ", (UINT32)Entry->PassCount, (UINT32)Entry->TotalCount);
        AnyRun = TRUE;
        break;
      case TEST_RESULT_FAIL:
        Print (L"FAIL [%04d/%04d] : ", (UINT32)Entry->PassCount, (UINT32)Entry->TotalCount);
        AnyRun  = TRUE;
        AnyFail = TRUE;
        break;
      case TEST_RESULT_NONE:
        Print (L"---- [0000/0000] : ");
        break;
      default:
        ASSERT (FALSE);
        break;
    }

    Print (L"%s \n", Entry->Name);
  }

  Print (L"\n");
  Print (mBanner);
  if (!AnyRun) {
    Print (L"NG : NO TEST EXECUTED\r\n");
  } else if (AnyFail) {
    Print (L"NG : SOME TEST FAILED\r\n");
  } else {
    Print (L"OK : ALL TEST PASS\r\n");
  }
}

STATIC VOID
MenuCycle (
  IN OUT UEFI_TEST_CONTEXT  *Context
  )
{
  CHAR16  Key = 0;
  UINT64  GroupMask;

  Print (mBanner);
  Print (L"=                 UEFI Test                         = \n");
  Print (mBanner);
  DrainKeys ();
  Print (L"please select test type \n");
  for (UEFI_TEST_ENTRY *Entry = &mTestTable[0]; Entry->Callback != NULL; Entry++) {
    Print (L"%c : %s \r\n", Entry->Key, Entry->Name);
  }

  Print (L"> ");
  WaitForKey (&Key);
  EchoKey (Key);
  Context->AutoExecute = (Key == L'0') ? 1 : 0;

  // The group word is sign-extended to 64 bits.
  GroupMask = (UINT64)(INT64)(INT32)Context->Group;
  for (UEFI_TEST_ENTRY *Entry = &mTestTable[1]; Entry->Callback != NULL; Entry++) {
    BOOLEAN Chosen = Context->AutoExecute ? ((Entry->GroupMask & TEST_GROUP_AUTO_MASK) != 0) : (Entry->Key == Key);

    Entry->Selected   = (Chosen && ((Entry->GroupMask & GroupMask) != 0)) ? 1 : 0;
    Entry->Result     = TEST_RESULT_NONE;
    Entry->PassCount  = 0;
    Entry->TotalCount = 0;
  }

  for (UEFI_TEST_ENTRY *Entry = &mTestTable[1]; Entry->Callback != NULL; Entry++) {
    UINT64 Counts[2] = { 0, 0 };

    if (!Entry->Selected) {
      continue;
    }

    Print (L"======= %s : Start. \r\n", Entry->Name);
    Entry->Result     = Entry->Callback (Context, Counts);
    Entry->PassCount  = Counts[0];
    Entry->TotalCount = Counts[1];
    Print (L"======= %s : End. \r\n", Entry->Name);
  }

  PrintResultTable ();
}

EFI_STATUS
EFIAPI
QzkpQuorvaUefiTestMain (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  UEFI_TEST_CONTEXT  Context;
  CHAR16             Key = 0;

  (VOID)SystemTable;
  gBS->SetWatchdogTimer (0, 0, 0, NULL);
  Context.ImageHandle = ImageHandle;
  Context.Group       = TEST_GROUP_NODE;
  Context.AutoExecute = 0;
  do {
    MenuCycle (&Context);
    DrainKeys ();
    Print (L"\n");
    Print (L"q      : exit test.\n");
    Print (L"others : return menu.\n");
    Print (L"> ");
    WaitForKey (&Key);
    EchoKey (Key);
  } while (Key != L'q');

  return EFI_SUCCESS;
}
