/** @file
  Boot manager of the compute node.

  The DXE core calls the entry once all drivers are dispatched; it never
  returns. The boot script in the shared SRAM is the only boot
  configuration: the kind it names is booted (with the Ethernet boot
  falling back to the disk unless the script says "ether-only"), and when
  that fails or returns the node runs the UEFI shell for ever. Progress
  goes into the trace ring, failures to the service processor.
**/
#include "QzkpQuorvaBdsDxe.h"

#include <Guid/EventGroup.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/DevicePathLib.h>
#include <Library/DxeServicesTableLib.h>
#include <Library/IoLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/PrintLib.h>
#include <Library/ReportStatusCodeLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>
#include <Library/QzkpQuorvaErrHndlLib.h>
#include <Library/QzkpQuorvaIpmiLib.h>
#include <Protocol/FirmwareVolume2.h>
#include <Protocol/LoadedImage.h>

EFI_GUID  gBdsBootDeviceProtocolGuid = {
  0x09F435CC, 0x1A86, 0x4C03, { 0xBC, 0x53, 0xB8, 0x2B, 0x09, 0xF2, 0x5A, 0xA3 }
};
/// The UEFI shell application in the firmware volume.
EFI_GUID  gQzkpQuorvaUefiShellFileGuid = {
  0x7C04A583, 0x9E3E, 0x4F1C, { 0xAD, 0x65, 0xE0, 0x52, 0x68, 0xD0, 0xB4, 0xD1 }
};

STATIC EFI_BDS_ARCH_PROTOCOL  mBds = { QzkpQuorvaBdsEntry };

BDS_BOOT_DEVICE_PROTOCOL  gQzkpQuorvaBdsBootDevice = {
  QzkpQuorvaBdsRamBoot,
  QzkpQuorvaBdsDiskBoot,
  QzkpQuorvaBdsRiloBoot,
  QzkpQuorvaBdsEtherBoot
};

VOID
QzkpQuorvaBdsReportBootKind (
  IN EFI_STATUS_CODE_VALUE  Value,
  IN UINT32                 BootDevice,
  IN UINT64                 DeviceNum
  )
{
  UINT16  Data;

  Data = (UINT16)((BootDevice & 0xFF) | ((DeviceNum & 0xFF) << 8));
  REPORT_STATUS_CODE_WITH_EXTENDED_DATA (EFI_PROGRESS_CODE, Value, &Data, sizeof (Data));
}

STATIC VOID
EFIAPI
BdsEmptyCallback (
  IN EFI_EVENT  Event,
  IN VOID       *Context
  )
{
  (VOID)Event;
  (VOID)Context;
}

/// Connects every handle recursively and dispatches, while the dispatcher
/// still finds drivers that new devices brought in.
STATIC VOID
BdsConnectAllDrivers (
  VOID
  )
{
  EFI_HANDLE  *Handles;
  UINTN       HandleCount;

  do {
    if (!EFI_ERROR (gBS->LocateHandleBuffer (AllHandles, NULL, NULL, &HandleCount, &Handles))) {
      for (UINTN Index = 0; Index < HandleCount; Index++) {
        gBS->ConnectController (Handles[Index], NULL, NULL, TRUE);
      }

      FreePool (Handles);
    }
  } while (!EFI_ERROR (gDS->Dispatch ()));
}

EFI_STATUS
EFIAPI
QzkpQuorvaBdsLocateAppByGuidFromFv (
  IN  CONST EFI_GUID            *FileGuid,
  OUT EFI_DEVICE_PATH_PROTOCOL  **DevicePath
  )
{
  EFI_STATUS                         Status;
  EFI_HANDLE                         *Handles;
  UINTN                              HandleCount;
  EFI_FIRMWARE_VOLUME2_PROTOCOL      *Fv;
  UINTN                              Size;
  EFI_FV_FILETYPE                    Type;
  EFI_FV_FILE_ATTRIBUTES             Attributes;
  UINT32                             AuthenticationStatus;
  MEDIA_FW_VOL_FILEPATH_DEVICE_PATH  FileNode;

  *DevicePath = NULL;
  Status      = gBS->LocateHandleBuffer (ByProtocol, &gEfiFirmwareVolume2ProtocolGuid, NULL, &HandleCount, &Handles);
  if (EFI_ERROR (Status)) {
    DEBUG ((DEBUG_ERROR, "Not found UEFI FV2 protocol.\n"));
    ASSERT_EFI_ERROR (Status);
    return Status;
  }

  for (UINTN Index = 0; Index < HandleCount; Index++) {
    if (EFI_ERROR (gBS->HandleProtocol (Handles[Index], &gEfiFirmwareVolume2ProtocolGuid, (VOID **)&Fv))) {
      continue;
    }

    // The size query only: is the file in this volume?
    if (EFI_ERROR (Fv->ReadFile (Fv, FileGuid, NULL, &Size, &Type, &Attributes, &AuthenticationStatus))) {
      continue;
    }

    EfiInitializeFwVolDevicepathNode (&FileNode, FileGuid);
    *DevicePath = AppendDevicePathNode (DevicePathFromHandle (Handles[Index]), &FileNode.Header);
    FreePool (Handles);
    return (*DevicePath == NULL) ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
  }

  FreePool (Handles);
  return EFI_NOT_FOUND;
}

EFI_STATUS
EFIAPI
QzkpQuorvaBdsUefiShell (
  VOID
  )
{
  EFI_STATUS                Status;
  EFI_DEVICE_PATH_PROTOCOL  *DevicePath;
  EFI_HANDLE                ImageHandle;

  Status = QzkpQuorvaBdsLocateAppByGuidFromFv (&gQzkpQuorvaUefiShellFileGuid, &DevicePath);
  ASSERT_EFI_ERROR (Status);

  IpmiCmdReport (QZKP_NODE_STATUS_SHELL);
  Status = gBS->LoadImage (TRUE, gImageHandle, DevicePath, NULL, 0, &ImageHandle);
  if (!EFI_ERROR (Status)) {
    Status = gBS->StartImage (ImageHandle, NULL, NULL);
  }

  FreePool (DevicePath);
  return Status;
}

EFI_STATUS
EFIAPI
QzkpQuorvaBdsBootCommon (
  IN UINT32                    BootDevice,
  IN EFI_DEVICE_PATH_PROTOCOL  *DevicePath,
  IN VOID                      *SourceBuffer,
  IN UINTN                     SourceSize,
  IN CHAR16                    *KernelOption
  )
{
  EFI_STATUS                 Status;
  EFI_HANDLE                 ImageHandle;
  EFI_LOADED_IMAGE_PROTOCOL  *LoadedImage;

  Print (L"Boot Manager: Now Loading ...\n");
  Status = gBS->LoadImage (TRUE, gImageHandle, DevicePath, SourceBuffer, SourceSize, &ImageHandle);
  if (EFI_ERROR (Status)) {
    if ((Status == EFI_UNSUPPORTED) || (Status == EFI_LOAD_ERROR)) {
      DEBUG ((DEBUG_ERROR, "ERROR: Loaded image is corrupted[%r].\n", Status));
      ErrHndlReportBootFailure ((UINT8)BootDevice, QZKP_BDS_FAIL_CORRUPTED, Status);
    } else {
      DEBUG ((DEBUG_ERROR, "ERROR: Detect unexpected error[%r].\n", Status));
      ErrHndlReportBootFailure ((UINT8)BootDevice, QZKP_BDS_FAIL_OTHER, Status);
    }

    return Status;
  }

  Print (L"Boot Manager: Now Loading ... DONE.\n");

  LoadedImage = NULL;
  if (KernelOption != NULL) {
    Status = gBS->OpenProtocol (ImageHandle, &gEfiLoadedImageProtocolGuid, (VOID **)&LoadedImage, gImageHandle, NULL,
                                EFI_OPEN_PROTOCOL_GET_PROTOCOL);
    ASSERT_EFI_ERROR (Status);
    LoadedImage->LoadOptionsSize = (UINT32)StrSize (KernelOption);
    LoadedImage->LoadOptions     = KernelOption;
  }

  REPORT_STATUS_CODE (EFI_PROGRESS_CODE, QZKP_BDS_PROGRESS_IMAGE_START);
  // An undeliverable report halts the node inside the IPMI library.
  IpmiCmdReport (QZKP_NODE_STATUS_OS_START);
  gBS->SetWatchdogTimer (QZKP_BDS_WATCHDOG_DEFAULT, 0, 0, NULL);
  Status = gBS->StartImage (ImageHandle, NULL, NULL);

  // The image came back: the boot did not happen.
  gBS->SetWatchdogTimer (QZKP_BDS_WATCHDOG_DEFAULT, 0, 0, NULL);
  ErrHndlReportBootFailure ((UINT8)BootDevice, QZKP_BDS_FAIL_OTHER, Status);
  if (LoadedImage != NULL) {
    gBS->CloseProtocol (ImageHandle, &gEfiLoadedImageProtocolGuid, gImageHandle, NULL);
  }

  return Status;
}

VOID
EFIAPI
QzkpQuorvaBdsGenPanicError (
  VOID
  )
{
  UINT16  Param;

  if (IsPseudoError (1, &Param)) {
    if (Param == 1) {
      DEBUG ((DEBUG_INFO, "Boot Manager: %a(L.%d): RAS_EG: Generate unhandled synchronous exception.\n", __func__, __LINE__));
      MmioRead8 (QZKP_BDS_ABORT_ADDRESS);
      CpuDeadLoop ();
    } else if (Param == 6) {
      DEBUG ((DEBUG_INFO, "Boot Manager: %a(L.%d): RAS_EG: Generate internal error.\n", __func__, __LINE__));
      ASSERT (((BOOLEAN)(0==1)));
      CpuDeadLoop ();
    }
  } else if (IsPseudoError (2, NULL)) {
    DEBUG ((DEBUG_INFO, "Boot Manager: %a(L.%d): RAS_EG: Generate unhandled asynchronous exception(UEO).\n", __func__, __LINE__));
    MmioWrite8 (QZKP_BDS_ABORT_ADDRESS, 0);
    CpuDeadLoop ();
  } else if (IsPseudoError (3, NULL)) {
    DEBUG ((DEBUG_INFO, "Boot Manager: %a(L.%d): RAS_EG: Generate fatal error.\n", __func__, __LINE__));
    ASSERT (((BOOLEAN)(0==1)));
    CpuDeadLoop ();
  }
}

BOOLEAN
EFIAPI
QzkpQuorvaBdsGenBootFailureError (
  IN UINT32  BootDevice
  )
{
  UINT16  Param;

  if (!IsPseudoError (8, &Param) || (((Param >> 8) & 0xF) != BootDevice)) {
    return FALSE;
  }

  DEBUG ((DEBUG_INFO, "Boot Manager: %a(L.%d): RAS_EG: Generate boot failure error [Device:%d, Type:%d].\n",
          __func__, __LINE__, (Param >> 8) & 0xF, Param & 0xF));
  ErrHndlReportBootFailure ((UINT8)BootDevice, Param & 0xF, EFI_ABORTED);
  return TRUE;
}

VOID
EFIAPI
QzkpQuorvaBdsEntry (
  IN EFI_BDS_ARCH_PROTOCOL  *This
  )
{
  EFI_STATUS  Status;
  EFI_EVENT   EndOfDxeEvent;
  UINT32      BootDevice;
  UINT64      DeviceNum;
  CHAR8       *KernelOptionAscii;
  CHAR16      *KernelOption;
  BOOLEAN     DiskFallback;
  UINTN       Size;

  (VOID)This;
  DEBUG ((DEBUG_VERBOSE, "Boot Manager: %a(L.%d): start.\n", __func__, __LINE__));
  gBS->SetWatchdogTimer (QZKP_BDS_WATCHDOG_DEFAULT, 0, 0, NULL);
  REPORT_STATUS_CODE (EFI_PROGRESS_CODE, QZKP_BDS_PROGRESS_ENTRY);

  QzkpQuorvaBdsGenPanicError ();

  Status = gBS->CreateEventEx (EVT_NOTIFY_SIGNAL, TPL_CALLBACK, BdsEmptyCallback, NULL, &gEfiEndOfDxeEventGroupGuid,
                               &EndOfDxeEvent);
  if (!EFI_ERROR (Status)) {
    DEBUG ((DEBUG_INFO, "Boot Manager: %a(L.%d): Signal EndOfDxeEvent.\n", __func__, __LINE__));
    gBS->SignalEvent (EndOfDxeEvent);
  }

  // (The DXE performance measurement would end here; it is not built in.)
  REPORT_STATUS_CODE (EFI_PROGRESS_CODE, QZKP_BDS_PROGRESS_END_OF_DXE);

  gST->FirmwareVendor = AllocateZeroPool (QZKP_BDS_FIRMWARE_VENDOR_SIZE);
  ASSERT (gST->FirmwareVendor != NULL);
  UnicodeSPrint (gST->FirmwareVendor, QZKP_BDS_FIRMWARE_VENDOR_SIZE, L"%a EFI %a %a", "MIRKANO-KVL", __DATE__, __TIME__);
  gST->FirmwareRevision = QZKP_BDS_FIRMWARE_REVISION;
  gST->Hdr.CRC32        = 0;
  gBS->CalculateCrc32 ((VOID *)gST, sizeof (EFI_SYSTEM_TABLE), &gST->Hdr.CRC32);

  DEBUG ((DEBUG_INFO, "Boot Manager: %a(L.%d): Connect all devices start.\n", __func__, __LINE__));
  BdsConnectAllDrivers ();
  REPORT_STATUS_CODE (EFI_PROGRESS_CODE, QZKP_BDS_PROGRESS_CONNECTED);
  DEBUG ((DEBUG_INFO, "Boot Manager: %a(L.%d): Connect all devices end.\n", __func__, __LINE__));
  EfiSignalEventReadyToBoot ();

  BootDevice        = BOOT_DEVICE_NONE;
  DeviceNum         = BOOT_DEVICE_NUM_NONE;
  KernelOptionAscii = NULL;
  Status            = QzkpQuorvaBdsGetBootParameter (&BootDevice, &DeviceNum, &KernelOptionAscii);
  ASSERT (Status != EFI_OUT_OF_RESOURCES);

  DEBUG ((DEBUG_INFO, "Boot Manager: %a(L.%d): Boot Type     is [0x%x].\n", __func__, __LINE__, BootDevice));
  DEBUG ((DEBUG_INFO, "Boot Manager: %a(L.%d): Device Num    is [0x%lx].\n", __func__, __LINE__, DeviceNum));
  DEBUG ((DEBUG_INFO, "Boot Manager: %a(L.%d): Kernel Option is [%a].\n", __func__, __LINE__, KernelOptionAscii));
  QzkpQuorvaBdsReportBootKind (QZKP_BDS_PROGRESS_PARAMETERS, BootDevice, DeviceNum);

  KernelOption = NULL;
  if (KernelOptionAscii != NULL) {
    Size         = AsciiStrLen (KernelOptionAscii) + 1;
    KernelOption = AllocateZeroPool (Size * sizeof (CHAR16));
    ASSERT (KernelOption != NULL);
    AsciiStrToUnicodeStrS (KernelOptionAscii, KernelOption, Size);
  }

  if (!QzkpQuorvaBdsGenBootFailureError (BootDevice)) {
    DiskFallback = TRUE;
    if (BootDevice == BOOT_DEVICE_ETHER_ONLY) {
      BootDevice   = BOOT_DEVICE_ETHER;
      DiskFallback = FALSE;
    }

    switch (BootDevice) {
      case BOOT_DEVICE_DISK:
        Print (L"Boot Manager: Start Disk Boot process.\n");
        gQzkpQuorvaBdsBootDevice.DiskBoot (&gQzkpQuorvaBdsBootDevice, BOOT_DEVICE_DISK, DeviceNum, KernelOption);
        break;
      case BOOT_DEVICE_ETHER:
        Print (L"Boot Manager: Start Ethernet Network Boot process.\n");
        gQzkpQuorvaBdsBootDevice.EtherBoot (&gQzkpQuorvaBdsBootDevice, BOOT_DEVICE_ETHER, DeviceNum, KernelOption);
        if (DiskFallback) {
          Print (L"Boot Manager: Start Disk Boot process.\n");
          gQzkpQuorvaBdsBootDevice.DiskBoot (&gQzkpQuorvaBdsBootDevice, BOOT_DEVICE_DISK, DeviceNum, NULL);
        }

        break;
      case BOOT_DEVICE_RILO:
        Print (L"Boot Manager: Start Rilo Network Boot process.\n");
        gQzkpQuorvaBdsBootDevice.RiloBoot (&gQzkpQuorvaBdsBootDevice, BOOT_DEVICE_RILO, DeviceNum, KernelOption);
        break;
      case BOOT_DEVICE_RAM:
        Print (L"Boot Manager: Start Ram Boot process.\n");
        gQzkpQuorvaBdsBootDevice.RamBoot (&gQzkpQuorvaBdsBootDevice, BOOT_DEVICE_RAM, DeviceNum, KernelOption);
        break;
      case BOOT_DEVICE_SHELL:
        break;
      default:
        ErrHndlReportBootFailure ((UINT8)BootDevice, QZKP_BDS_FAIL_INVALID_KIND, EFI_INVALID_PARAMETER);
        break;
    }
  }

  if (KernelOptionAscii != NULL) {
    FreePool (KernelOptionAscii);
  }

  if (KernelOption != NULL) {
    FreePool (KernelOption);
  }

  for ( ; ; ) {
    Print (L"Boot Manager: Start UEFI Shell.\n");
    Status = QzkpQuorvaBdsUefiShell ();
    Print (L"Boot Manager: Exit from UEFI Shell[%r].\n", Status);
  }
}

EFI_STATUS
EFIAPI
QzkpQuorvaBdsInitialize (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  EFI_STATUS  Status;
  EFI_HANDLE  Handle;

  (VOID)SystemTable;
  Handle = ImageHandle;
  Status = gBS->InstallMultipleProtocolInterfaces (&Handle, &gEfiBdsArchProtocolGuid, &mBds, &gBdsBootDeviceProtocolGuid,
                                                   &gQzkpQuorvaBdsBootDevice, NULL);
  ASSERT_EFI_ERROR (Status);
  return Status;
}
