/** @file
  Default exception handler of the CPU driver: the dump of an exception and
  its RAS meaning, with the PCIe AER handler of the root port.
**/
#pragma once

#include <Uefi.h>

/// AER extended capability of the root port, as read (18 registers).
typedef struct {
  UINT32  Header;
  UINT32  UncorrectableErrorStatus;
  UINT32  UncorrectableErrorMask;
  UINT32  UncorrectableErrorSeverity;
  UINT32  CorrectableErrorStatus;
  UINT32  CorrectableErrorMask;
  UINT32  AdvancedErrorCapabilitiesAndControl;
  UINT32  HeaderLog[4];
  UINT32  RootErrorCommand;
  UINT32  RootErrorStatus;
  UINT32  ErrorSourceIdentification;   ///< 15..0 ERR_COR source, 31..16 ERR_FATAL/NONFATAL source
  UINT32  TlpPrefixLog[4];
} PciAerRegisters;
STATIC_ASSERT (sizeof (PciAerRegisters) == 18 * 4, "AER register block");
STATIC_ASSERT (OFFSET_OF (PciAerRegisters, RootErrorStatus) == 0x30, "Root Error Status at 0x30");

typedef struct {
  UINT32  RootErrorStatus;
  UINT32  ErrorSourceIdentification;
  UINT8   UncorrectableReceived;
  UINT8   CorrectableReceived;
  UINT16  CorrectableSourceId;
  UINT16  UncorrectableSourceId;
  UINT32  UncorrectableErrorStatus;
  UINT32  CorrectableErrorStatus;
  UINT64  Severity;    ///< 1 correctable, 2 non-fatal, 3 fatal, 0 none
} PciErrorInfo;
STATIC_ASSERT (sizeof (PciErrorInfo) == 32, "PCI error information is 32 bytes");

// Root Error Status bits.
#define PCI_AER_ROOT_ERR_COR_RECEIVED       0x01
#define PCI_AER_ROOT_ERR_UNCOR_RECEIVED     0x04
#define PCI_AER_ROOT_FATAL_RECEIVED         0x40

/// Correctable errors of one device kind up to which the error is only cleared.
#define PCI_CE_THRESHOLD  5000

EFI_STATUS EFIAPI DefaultExceptionHandlerConstructor (IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
VOID       EFIAPI DefaultExceptionHandler (IN UINTN ExceptionType, IN OUT EFI_SYSTEM_CONTEXT SystemContext);
BOOLEAN    EFIAPI QzkpQuorvaPciIoRasHandler (IN UINTN ExceptionType, IN EFI_SYSTEM_CONTEXT SystemContext);
EFI_STATUS EFIAPI GetPciErrorInformation (OUT PciErrorInfo *PciError);
UINTN      EFIAPI GetPciErrorDevice (IN UINT16 *ErrorSource);
