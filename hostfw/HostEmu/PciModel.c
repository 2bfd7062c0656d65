/** @file
  PCI configuration-space model behind the root bridge I/O protocol, and PCI
  I/O instances with device paths for devices of the model.
**/
#include "HostEmuInternal.h"
#include <Library/BaseMemoryLib.h>
#include <Protocol/PciRootBridgeIo.h>
#include <Protocol/PciIo.h>
#include <Protocol/DevicePath.h>
#include <Library/UefiBootServicesTableLib.h>
#include <string.h>

#define PCI_DEVICES_MAX  32
#define PCI_FAILS_MAX    8

typedef struct {
  BOOLEAN              Used;
  UINT8                Bus, Device, Function;
  UINT8                Config[4096];
  EFI_PCI_IO_PROTOCOL  PciIo;
  UINT8                Path[16];
} PCI_DEVICE_MODEL;

STATIC PCI_DEVICE_MODEL  mDevices[PCI_DEVICES_MAX];
STATIC struct {
  UINT8   Bus, Device, Function;
  UINT32  Register;
} mFails[PCI_FAILS_MAX];
STATIC UINTN  mFailCount;

VOID
HostEmuPciReset (VOID)
{
  memset (mDevices, 0, sizeof (mDevices));
  mFailCount = 0;
}

STATIC PCI_DEVICE_MODEL *
FindDevice (UINT8 Bus, UINT8 Device, UINT8 Function)
{
  for (UINTN I = 0; I < PCI_DEVICES_MAX; I++) {
    if (mDevices[I].Used && (mDevices[I].Bus == Bus) && (mDevices[I].Device == Device) && (mDevices[I].Function == Function)) {
      return &mDevices[I];
    }
  }

  return NULL;
}

UINT8 *
HostEmuPciAddDevice (UINT8 Bus, UINT8 Device, UINT8 Function)
{
  PCI_DEVICE_MODEL *D = FindDevice (Bus, Device, Function);
  for (UINTN I = 0; (D == NULL) && (I < PCI_DEVICES_MAX); I++) {
    if (!mDevices[I].Used) {
      D           = &mDevices[I];
      D->Used     = TRUE;
      D->Bus      = Bus;
      D->Device   = Device;
      D->Function = Function;
    }
  }

  return (D != NULL) ? D->Config : NULL;
}

VOID
HostEmuPciFailRead (UINT8 Bus, UINT8 Device, UINT8 Function, UINT32 Register)
{
  if (mFailCount < PCI_FAILS_MAX) {
    mFails[mFailCount].Bus      = Bus;
    mFails[mFailCount].Device   = Device;
    mFails[mFailCount].Function = Function;
    mFails[mFailCount].Register = Register;
    mFailCount++;
  }
}

STATIC EFI_STATUS EFIAPI
RootBridgeAccess (BOOLEAN Write, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH Width, UINT64 Address, UINTN Count, VOID *Buffer)
{
  if ((Buffer == NULL) || (Width > EfiPciWidthUint64)) {
    return EFI_INVALID_PARAMETER;
  }

  UINT8   Bus = (UINT8)(Address >> 24), Dev = (UINT8)((Address >> 16) & 0x1F), Func = (UINT8)((Address >> 8) & 0x7);
  UINT32  Reg = (UINT32)(Address >> 32);
  UINTN   Size = (UINTN)1 << Width;

  if (Reg == 0) {
    Reg = (UINT32)(Address & 0xFF);
  }

  if (Reg + Size * Count > 4096) {
    return EFI_INVALID_PARAMETER;
  }

  for (UINTN I = 0; I < mFailCount; I++) {
    if ((mFails[I].Bus == Bus) && (mFails[I].Device == Dev) && (mFails[I].Function == Func) && (mFails[I].Register == Reg)) {
      return EFI_DEVICE_ERROR;
    }
  }

  PCI_DEVICE_MODEL *D = FindDevice (Bus, Dev, Func);
  if (Write) {
    if (D != NULL) {
      memcpy (D->Config + Reg, Buffer, Size * Count);
    }
  } else if (D != NULL) {
    memcpy (Buffer, D->Config + Reg, Size * Count);
  } else {
    memset (Buffer, 0xFF, Size * Count);   // no device: all ones
  }

  return EFI_SUCCESS;
}

STATIC EFI_STATUS EFIAPI
RootBridgeRead (EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH Width, UINT64 Address, UINTN Count, VOID *Buffer)
{
  (VOID)This;
  return RootBridgeAccess (FALSE, Width, Address, Count, Buffer);
}

STATIC EFI_STATUS EFIAPI
RootBridgeWrite (EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH Width, UINT64 Address, UINTN Count, VOID *Buffer)
{
  (VOID)This;
  return RootBridgeAccess (TRUE, Width, Address, Count, Buffer);
}

STATIC EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL  mRootBridge = {
  .Pci = { .Read = RootBridgeRead, .Write = RootBridgeWrite },
};

VOID
HostEmuPciInstallRootBridge (VOID)
{
  HostEmuInstallProtocol (&gEfiPciRootBridgeIoProtocolGuid, &mRootBridge);
}

STATIC EFI_STATUS EFIAPI
PciIoGetLocation (EFI_PCI_IO_PROTOCOL *This, UINTN *Segment, UINTN *Bus, UINTN *Device, UINTN *Function)
{
  PCI_DEVICE_MODEL *D = BASE_CR (This, PCI_DEVICE_MODEL, PciIo);
  if ((Segment == NULL) || (Bus == NULL) || (Device == NULL) || (Function == NULL)) {
    return EFI_INVALID_PARAMETER;
  }

  *Segment  = 0;
  *Bus      = D->Bus;
  *Device   = D->Device;
  *Function = D->Function;
  return EFI_SUCCESS;
}

EFI_HANDLE
HostEmuPciInstallPciIo (UINT8 Bus, UINT8 Device, UINT8 Function)
{
  if (HostEmuPciAddDevice (Bus, Device, Function) == NULL) {
    return NULL;
  }

  PCI_DEVICE_MODEL *D = FindDevice (Bus, Device, Function);
  D->PciIo.GetLocation = PciIoGetLocation;
  // A vendor hardware node of 6 bytes carrying the bus, the PCI node, the end.
  UINT8 Path[] = { 1, 4, 6, 0, Bus, 0, 1, 1, 6, 0, Function, Device, END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0 };
  STATIC_ASSERT (sizeof (Path) == sizeof (D->Path), "device path size");
  memcpy (D->Path, Path, sizeof (Path));
  EFI_HANDLE Handle = HostEmuInstallProtocol (&gEfiPciIoProtocolGuid, &D->PciIo);
  if (Handle != NULL) {
    gBS->InstallProtocolInterface (&Handle, &gEfiDevicePathProtocolGuid, EFI_NATIVE_INTERFACE, D->Path);
  }

  return Handle;
}
