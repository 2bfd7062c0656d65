/** @file
  PSCI and EL3 firmware call tests of the test application.
**/
#pragma once

#include "QzkpQuorvaUefiTest.h"

/// A test of the function test list: TRUE when it found nothing.
typedef BOOLEAN (*PSCI_TEST_FUNCTION)(VOID);

typedef struct {
  PSCI_TEST_FUNCTION  Function;
  UINT64              Key;
  CONST CHAR16        *Name;
} PSCI_TEST_ENTRY;

typedef struct {
  UINT32  Supported;
  UINT32  FunctionId;
} PSCI_FUNCTION_ID_ENTRY;

extern CONST PSCI_TEST_ENTRY         mPsciFunctionTests[];
extern CONST PSCI_FUNCTION_ID_ENTRY  mPsciFunctionIds[];
extern CONST UINT32                  mGeneralServiceQueries[];

// The tests and their steps.
BOOLEAN ArmArchCallTest (VOID);
BOOLEAN PsciTestCpuOnOff (VOID);
BOOLEAN PsciTestFeatures (VOID);
BOOLEAN PsciTestNotSupport (VOID);
BOOLEAN PsciTestCpuSuspend (VOID);
BOOLEAN PsciTestGenSerQue (VOID);
BOOLEAN PsciTestCpuOnOffRunning (VOID);
VOID    PsciTestCpuOnOff_001 (VOID);
VOID    PsciTestCpuOnOff_002 (VOID);
VOID    PsciTestCpuOnOff_003 (VOID);
VOID    PsciTestCpuOnOff_004 (VOID);
VOID    PsciTestCpuOnOff_003_Common (IN UINT64 Target);
VOID    PsciTestCpuSuspend_00_Common (IN UINT8 State);
VOID    PsciTestCpuSuspend_01_Common (IN UINT8 State);

// Menu groups.
UINT32 EFIAPI El3fwPsciFunctionTest (IN UEFI_TEST_CONTEXT *Context, OUT UINT64 *Counts);
UINT32 EFIAPI El3fwPsciRunningTest (IN UEFI_TEST_CONTEXT *Context, OUT UINT64 *Counts);
UINT32 EFIAPI El3fwPsciTestSystemReset (IN UEFI_TEST_CONTEXT *Context, OUT UINT64 *Counts);
UINT32 EFIAPI El3fwPsciTestSystemResetOther (IN UEFI_TEST_CONTEXT *Context, OUT UINT64 *Counts);
UINT32 EFIAPI El3fwPsciTestSystemOff (IN UEFI_TEST_CONTEXT *Context, OUT UINT64 *Counts);
UINT32 EFIAPI El3fwPsciTestSystemOffOther (IN UEFI_TEST_CONTEXT *Context, OUT UINT64 *Counts);
UINT32 EFIAPI El3fwPsciTestCpuOffWatchdog (IN UEFI_TEST_CONTEXT *Context, OUT UINT64 *Counts);
