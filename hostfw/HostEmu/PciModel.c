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

// One slot per PCI function. PciIo is embedded rather than pointed to, because PciIoGetLocation
// gets back from the protocol pointer to the slot that contains it.
typedef struct {
  BOOLEAN              Used;
  UINT8                Bus, Device, Function;
  UINT8                Config[4096];
  EFI_PCI_IO_PROTOCOL  PciIo;
  UINT8                Path[16];
  UINT32               LastCap, LastExtCap;   // 0: none yet
  UINT32               ExtEnd;                // end of the last extended capability
  UINT32               AerCap;                // 0: none
} PCI_DEVICE_MODEL;

STATIC PCI_DEVICE_MODEL  mDevices[PCI_DEVICES_MAX];
STATIC struct {
  UINT8   Bus, Device, Function;
  UINT32  Register;
} mFails[PCI_FAILS_MAX];
STATIC UINTN  mFailCount;
STATIC UINTN  mWriteCount;

// Clearing Used frees all slots and zeroes their Config, so a pointer handed out earlier by
// HostEmuPciAddDevice no longer belongs to a device. Entries in mFails stay in place but count for
// nothing once mFailCount is 0.
VOID
HostEmuPciReset (VOID)
{
  memset (mDevices, 0, sizeof (mDevices));
  mFailCount  = 0;
  mWriteCount = 0;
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
  // A function that already exists keeps its slot and contents, which lets the capability helpers
  // below call this freely. The loop stops as soon as D is set, so one free slot at most is taken;
  // with none free the result is NULL.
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

UINTN
HostEmuPciWriteCount (VOID)
{
  return mWriteCount;
}

// Conventional capabilities take 0x40 bytes each from 0x40 on.
#define CAP_SLOT  0x40

UINT32
HostEmuPciAddCapability (UINT8 Bus, UINT8 Device, UINT8 Function, UINT8 CapId)
{
  UINT8             *Config = HostEmuPciAddDevice (Bus, Device, Function);
  PCI_DEVICE_MODEL  *D      = FindDevice (Bus, Device, Function);
  UINT32            Offset;

  if (Config == NULL) {
    return 0;
  }

  // Slots go to 0x40, 0x80 and 0xC0. A fourth would start at 0x100, outside the conventional
  // space, so the call returns 0 and leaves the list as it was.
  Offset = (D->LastCap == 0) ? CAP_SLOT : D->LastCap + CAP_SLOT;
  if (Offset + CAP_SLOT > 0x100) {
    return 0;
  }

  Config[0x06] |= 0x10;                         // status: capability list
  // The first capability is linked from the header's pointer at 0x34, a later one from the next
  // byte of its predecessor. The new entry's own next byte is 0 and ends the list.
  if (D->LastCap == 0) {
    Config[0x34] = (UINT8)Offset;
  } else {
    Config[D->LastCap + 1] = (UINT8)Offset;
  }

  Config[Offset]     = CapId;
  Config[Offset + 1] = 0;
  D->LastCap         = Offset;
  return Offset;
}

UINT32
HostEmuPciAddExtendedCapability (UINT8 Bus, UINT8 Device, UINT8 Function, UINT16 CapId, UINT8 Version, UINT32 Size)
{
  UINT8             *Config = HostEmuPciAddDevice (Bus, Device, Function);
  PCI_DEVICE_MODEL  *D      = FindDevice (Bus, Device, Function);
  UINT32            Offset, Header, Prev;

  if (Config == NULL) {
    return 0;
  }

  // The extended list has to start at 0x100; later entries follow directly on the previous one.
  // Sizes are rounded up to whole dwords to keep headers aligned: after a first entry of 0x48
  // bytes the next lands at 0x148, and a size of 5 takes 8.
  Offset = (D->LastExtCap == 0) ? 0x100 : D->ExtEnd;
  Size   = (Size < 4) ? 4 : (Size + 3) & ~3u;
  if (Offset + Size > 4096) {
    return 0;
  }

  // Bits 31:20 of an extended header hold the next offset, so only those are replaced in the
  // predecessor. Linking to 0x148 puts 0x14800000 over its id and version.
  if (D->LastExtCap != 0) {
    memcpy (&Prev, Config + D->LastExtCap, 4);
    Prev = (Prev & 0x000FFFFF) | (Offset << 20);
    memcpy (Config + D->LastExtCap, &Prev, 4);
  }

  Header = (UINT32)CapId | ((UINT32)(Version & 0xF) << 16);
  memcpy (Config + Offset, &Header, 4);
  D->LastExtCap = Offset;
  D->ExtEnd     = Offset + Size;
  // The first AER capability fixes where PciModelWrite applies its write-one-to-clear rule.
  if ((CapId == 0x0001) && (D->AerCap == 0)) {
    D->AerCap = Offset;
  }
  return Offset;
}

UINT8 *
HostEmuPciAddExpressDevice (UINT8 Bus, UINT8 Device, UINT8 Function, UINT8 HeaderType, UINT8 PortType)
{
  UINT8   *Config = HostEmuPciAddDevice (Bus, Device, Function);
  UINT32  Cap;
  UINT16  Capabilities;

  if (Config == NULL) {
    return NULL;
  }

  Config[0x00] = 0xE5;                 // vendor and device id
  Config[0x01] = 0x1E;
  Config[0x02] = 0x01;
  Config[0x03] = 0x80;
  Config[0x0E] = HeaderType;
  Cap          = HostEmuPciAddCapability (Bus, Device, Function, 0x10);
  // Capability version 2 in bits 3:0, port type in bits 7:4: type 4, a root port, gives 0x0042.
  Capabilities = (UINT16)(2 | ((PortType & 0xF) << 4));
  memcpy (Config + Cap + 2, &Capabilities, 2);
  // Advanced error reporting: 0x48 bytes with the root port's registers.
  HostEmuPciAddExtendedCapability (Bus, Device, Function, 0x0001, 2, 0x48);
  return Config;
}

// RootBridgeAccess checks these entries before it looks at the direction, so writes starting at
// Register fail too. Entries last until HostEmuPciReset; beyond PCI_FAILS_MAX they are dropped
// silently.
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

// Error status registers of the AER capability: write one to clear.
STATIC CONST UINT32  mAerW1c[] = { 0x04, 0x10, 0x30 };

STATIC VOID
PciModelWrite (PCI_DEVICE_MODEL *D, UINT32 Reg, CONST UINT8 *Data, UINTN Size)
{
  // Deciding per byte lets one access span a status register and its neighbours. With AER at
  // 0x100, bytes 0x104-0x107, 0x110-0x113 and 0x130-0x133 clear: writing 0x10 over 0x30 there
  // leaves 0x20, elsewhere 0x10.
  for (UINTN I = 0; I < Size; I++) {
    UINT32   At    = Reg + (UINT32)I;
    BOOLEAN  Clear = FALSE;
    for (UINTN R = 0; (D->AerCap != 0) && (R < ARRAY_SIZE (mAerW1c)); R++) {
      Clear |= (At >= D->AerCap + mAerW1c[R]) && (At < D->AerCap + mAerW1c[R] + 4);
    }

    D->Config[At] = Clear ? (UINT8)(D->Config[At] & ~Data[I]) : Data[I];
  }
}

STATIC EFI_STATUS EFIAPI
RootBridgeAccess (BOOLEAN Write, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH Width, UINT64 Address, UINTN Count, VOID *Buffer)
{
  // The FIFO and fill widths come after EfiPciWidthUint64 in the enumeration and are refused.
  if ((Buffer == NULL) || (Width > EfiPciWidthUint64)) {
    return EFI_INVALID_PARAMETER;
  }

  UINT8   Bus = (UINT8)(Address >> 24), Dev = (UINT8)((Address >> 16) & 0x1F), Func = (UINT8)((Address >> 8) & 0x7);
  UINT32  Reg = (UINT32)(Address >> 32);
  // The accepted widths are powers of two: EfiPciWidthUint32 is 2, giving 4 bytes.
  UINTN   Size = (UINTN)1 << Width;

  // The extended register field in the upper half wins when it is not zero; otherwise the low byte
  // is the register. 0x0000010401020000 means bus 1, device 2, function 0, register 0x104.
  if (Reg == 0) {
    Reg = (UINT32)(Address & 0xFF);
  }

  if (Reg + Size * Count > 4096) {
    return EFI_INVALID_PARAMETER;
  }

  // Only the starting register is compared, so a longer access that merely runs across a failing
  // register succeeds. The check comes before the device lookup and therefore works for absent
  // devices too.
  for (UINTN I = 0; I < mFailCount; I++) {
    if ((mFails[I].Bus == Bus) && (mFails[I].Device == Dev) && (mFails[I].Function == Func) && (mFails[I].Register == Reg)) {
      return EFI_DEVICE_ERROR;
    }
  }

  PCI_DEVICE_MODEL *D = FindDevice (Bus, Dev, Func);
  if (Write) {
    // Counts accepted calls, not elements, including those to absent devices, whose data is
    // dropped.
    mWriteCount++;
    if (D != NULL) {
      PciModelWrite (D, Reg, Buffer, Size * Count);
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
  // The installed interface is a pointer to the path, so the bytes must live in the device's slot
  // and not in this function's local array.
  memcpy (D->Path, Path, sizeof (Path));
  EFI_HANDLE Handle = HostEmuInstallProtocol (&gEfiPciIoProtocolGuid, &D->PciIo);
  if (Handle != NULL) {
    // Passing the handle just created puts the device path on the same handle as PCI I/O.
    gBS->InstallProtocolInterface (&Handle, &gEfiDevicePathProtocolGuid, EFI_NATIVE_INTERFACE, D->Path);
  }

  return Handle;
}
