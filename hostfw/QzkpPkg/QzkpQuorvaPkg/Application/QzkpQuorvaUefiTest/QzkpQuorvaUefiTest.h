/** @file
  Test application of the compute node: menu, test framework and the test
  groups (UEFI services, ACPI table dump and check).
**/
#pragma once

#include <Uefi.h>

#define TEST_RESULT_NONE  0
#define TEST_RESULT_PASS  1
#define TEST_RESULT_FAIL  2

/// Bits 31 to 63 of a group mask: the group belongs to automatic execution.
#define TEST_GROUP_AUTO_MASK  0xFFFFFFFF80000000ULL
#define TEST_GROUP_NODE       4

typedef struct {
  EFI_HANDLE  ImageHandle;
  UINT32      Group;          ///< always TEST_GROUP_NODE
  UINT8       AutoExecute;    ///< 1 when the operator pressed '0'
} UEFI_TEST_CONTEXT;

/// A group's run function: writes counts[0] (passed) and counts[1] (checks),
/// returns TEST_RESULT_PASS or TEST_RESULT_FAIL.
typedef UINT32 (EFIAPI *UEFI_TEST_CALLBACK)(IN UEFI_TEST_CONTEXT *Context, OUT UINT64 *Counts);

typedef struct {
  UEFI_TEST_CALLBACK  Callback;
  CHAR16              Key;
  UINT64              GroupMask;
  UINT8               Selected;
  UINT32              Result;
  UINT64              PassCount;
  UINT64              TotalCount;
  CHAR16              Name[64];
} UEFI_TEST_ENTRY;

/// A sub-test of the UEFI-service groups: sets *Total and *Passed, returns 1.
typedef UINT32 (EFIAPI *UEFI_SUB_TEST_FUNCTION)(OUT UINT64 *Total, OUT UINT64 *Passed);

typedef struct {
  UEFI_SUB_TEST_FUNCTION  Function;
  UINT64                  Key;
  CONST CHAR16            *Name;
} UEFI_SUB_TEST_ENTRY;

extern UEFI_TEST_ENTRY  mTestTable[];

EFI_STATUS EFIAPI QzkpQuorvaUefiTestMain (IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);

// Console keys.
VOID    WaitForKey (IN OUT CHAR16 *Key);
VOID    DrainKeys (VOID);
VOID    EchoKey (IN CHAR16 Key);
BOOLEAN ReportTestResult (IN CONST CHAR8 *TestName, IN BOOLEAN Passed);

// Groups.
UINT32 EFIAPI UefiBootServicesTest (IN UEFI_TEST_CONTEXT *Context, OUT UINT64 *Counts);
UINT32 EFIAPI UefiRuntimeServicesTest (IN UEFI_TEST_CONTEXT *Context, OUT UINT64 *Counts);
UINT32 EFIAPI AcpiDumpAndCheckAll (IN UEFI_TEST_CONTEXT *Context, OUT UINT64 *Counts);
UINT32 EFIAPI AcpiDumpAndCheckOne (IN UEFI_TEST_CONTEXT *Context, OUT UINT64 *Counts);
