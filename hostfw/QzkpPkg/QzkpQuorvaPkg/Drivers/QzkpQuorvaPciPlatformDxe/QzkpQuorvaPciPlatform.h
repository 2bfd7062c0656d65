/** @file
  PCI platform driver of the compute node: builds the PCI bus information
  after bus numbering and switches on error reporting of every controller.
**/
#pragma once

#include <Uefi.h>
#include <Protocol/PciPlatform.h>

// Configuration registers of the error reporting settings.
#define QZKP_PCI_VENDOR_ID_OFFSET        0x00
#define QZKP_PCI_HEADER_TYPE_OFFSET      0x0E
#define QZKP_PCI_BRIDGE_CONTROL_OFFSET   0x3E
#define QZKP_PCI_HEADER_TYPE_MASK        0x7F
#define QZKP_PCI_HEADER_P2P_BRIDGE       1
#define QZKP_PCI_HEADER_CARDBUS_BRIDGE   2
#define QZKP_PCI_BRIDGE_SERR_ENABLE      0x0002

#define QZKP_PCI_EXPRESS_CAP_ID          0x10
#define QZKP_PCIE_CAPABILITIES_OFFSET    0x02
#define QZKP_PCIE_DEVICE_CONTROL_OFFSET  0x08
#define QZKP_PCIE_ROOT_CONTROL_OFFSET    0x1C
#define QZKP_PCIE_PORT_TYPE_ROOT_PORT    4
/// Correctable, non-fatal and fatal error reporting (device control) and
/// system error on them (root control).
#define QZKP_PCIE_ERROR_ENABLE_BITS      0x0007

EFI_STATUS EFIAPI QzkpQuorvaPciPlatformDxeInitialize (IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
EFI_STATUS EFIAPI QzkpQuorvaPciIoRasRegisterSetting (IN EFI_PCI_CONFIGURATION_ADDRESS PciAddress);
