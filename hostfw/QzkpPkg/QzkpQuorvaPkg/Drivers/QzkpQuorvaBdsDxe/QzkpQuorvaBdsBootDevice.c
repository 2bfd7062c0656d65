/** @file
  The boot-device functions of the boot manager: an image from the service
  processor (RAM boot), the removable-media boot file of an EFI system
  partition on NVMe (disk boot), and network boots over the interconnect
  and over the Ethernet port of PCI function 0. Every failure is reported
  as a boot failure and the function returns, so that the boot manager can
  fall back.
**/
#include "QzkpQuorvaBdsDxe.h"

#include <Library/BaseLib.h>
#include <Library/BdsLib.h>
#include <Library/DebugLib.h>
#include <Library/DevicePathLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ReportStatusCodeLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>
#include <Library/QzkpQuorvaCcpAccessLib.h>
#include <Library/QzkpQuorvaErrHndlLib.h>
#include <Library/QzkpQuorvaIpmiLib.h>
#include <Library/QzkpQuorvaOemSmcLib.h>
#include <Protocol/BlockIo.h>
#include <Protocol/NetworkInterfaceIdentifier.h>
#include <Protocol/NvmExpressPassthru.h>
#include <Protocol/PciIo.h>
#include <Protocol/RiloIo.h>

// The entry points for RAM, disk, interconnect and Ethernet assert their device kind, report the
// start of the device, and get an image that ends up in QzkpQuorvaBdsBootCommon (). The two
// network paths differ in how they pick a handle and then share QzkpQuorvaNetBoot (). The watchdog
// is set again before the long steps, with a time chosen for each. Control can come back after an
// image was handed over, so buffers are released after that call and a status goes to the caller.
#define BOOT_FILE_NAME         L"\\EFI\\BOOT\\BOOTAA64.EFI"
// As the highest UINT32 it doubles as the start value of the search for the lowest namespace: any
// real ID is below it.
#define NAMESPACE_NONE         0xFFFFFFFF
/// Route check results with a meaning here.
#define ROUTE_RESULT_RETRY     0x02   // go on with the network boot
#define ROUTE_RESULT_DEVICE    0x10   // a device error the interconnect driver reported itself

// Loads in two calls to the service processor, one without a buffer for the size and one for the
// data, and repeats both after an aborted transfer. Returns the load error, or whatever
// QzkpQuorvaBdsBootCommon () returned.
EFI_STATUS
EFIAPI
QzkpQuorvaBdsRamBoot (
  IN BDS_BOOT_DEVICE_PROTOCOL  *This,
  IN UINT32                    BootDevice,
  IN UINT64                    DeviceNum,
  IN CHAR16                    *KernelOption
  )
{
  EFI_STATUS            Status;
  EFI_PHYSICAL_ADDRESS  Image;
  UINTN                 ImageSize;
  UINTN                 Pages;
  UINTN                 Attempt;

  (VOID)This;
  ASSERT (BootDevice == BOOT_DEVICE_RAM);
  QzkpQuorvaBdsReportBootKind (QZKP_BDS_PROGRESS_DEVICE_START, BootDevice, DeviceNum);

  Image = 0;
  Pages = 0;
  for (Attempt = 0; ; Attempt++) {
    REPORT_STATUS_CODE (EFI_PROGRESS_CODE, QZKP_BDS_PROGRESS_LOAD_START);
    gBS->SetWatchdogTimer (QZKP_BDS_WATCHDOG_RAM_LOAD, 0, 0, NULL);

    // The previous attempt left its size here, so it is cleared before a NULL buffer asks for the
    // size again.
    ImageSize = 0;
    Status    = CallOemSmcLoadFileFromBmc (&ImageSize, NULL);
    DEBUG ((DEBUG_INFO, "Boot Manager: %a(L.%d): CallOemSmcLoadFileFromBmc(): %r \n", __func__, __LINE__, Status));
    DEBUG ((DEBUG_INFO, "Boot Manager: %a(L.%d): ImageSize = 0x%lx Bytes. \n", __func__, __LINE__, (UINT64)ImageSize));
    if (Status == EFI_NOT_FOUND) {
      ErrHndlReportBootFailure ((UINT8)BootDevice, QZKP_BDS_FAIL_NOT_FOUND, Status);
      break;
    }

    ASSERT ((Status == EFI_BUFFER_TOO_SMALL) && (ImageSize != 0));

    // Whole pages of boot services code: page-aligned, as the load-file
    // call wants its buffer (16-byte aligned at least).
    Pages = EFI_SIZE_TO_PAGES (ImageSize);
    Image = 0;
    gBS->AllocatePages (AllocateAnyPages, EfiBootServicesCode, Pages, &Image);
    DEBUG ((DEBUG_INFO, "Boot Manager: %a(L.%d): Image buffer address is 0x%p \n", __func__, __LINE__, (VOID *)(UINTN)Image));
    ASSERT (Image != 0);

    Status = CallOemSmcLoadFileFromBmc (&ImageSize, (VOID *)(UINTN)Image);
    DEBUG ((DEBUG_INFO, "Boot Manager: %a(L.%d): CallOemSmcLoadFileFromBmc(): %r \n", __func__, __LINE__, Status));
    if (!EFI_ERROR (Status)) {
      REPORT_STATUS_CODE (EFI_PROGRESS_CODE, QZKP_BDS_PROGRESS_LOAD_END);
      Status = QzkpQuorvaBdsBootCommon (BootDevice, NULL, (VOID *)(UINTN)Image, ImageSize, KernelOption);
      break;
    }

    // Any other answer of the service processor than an aborted transfer
    // is a broken platform.
    ASSERT (Status == EFI_ABORTED);
    gBS->FreePages (Image, Pages);
    // Marks the pages as released, so the clean-up after the loop does not free them a second
    // time.
    Image = 0;
    // Attempt counts from 0, so with a limit of 3 the abort at Attempt 2 is the last and gets
    // reported.
    if (Attempt + 1 >= QZKP_BDS_RAM_LOAD_ATTEMPTS) {
      ErrHndlReportBootFailure ((UINT8)BootDevice, QZKP_BDS_FAIL_NOT_FOUND, Status);
      break;
    }
  }

  if (Image != 0) {
    gBS->FreePages (Image, Pages);
  }

  return Status;
}

// Finds the NVMe controller above a partition or disk handle and lets it translate the namespace
// part of the device path into an ID. Fails without writing Nsid when no controller is found on
// the path; later errors are asserted.
EFI_STATUS
EFIAPI
GetNsidFromHandle (
  IN  EFI_HANDLE  Handle,
  OUT UINT32      *Nsid
  )
{
  EFI_STATUS                          Status;
  EFI_DEVICE_PATH_PROTOCOL            *Remaining;
  EFI_HANDLE                          NvmeHandle;
  EFI_NVM_EXPRESS_PASS_THRU_PROTOCOL  *PassThru;

  Remaining = DevicePathFromHandle (Handle);
  // Moves Remaining past the controller's part of the path, so it then points to the namespace
  // node that GetNamespace () decodes.
  Status    = gBS->LocateDevicePath (&gEfiNvmExpressPassThruProtocolGuid, &Remaining, &NvmeHandle);
  if (EFI_ERROR (Status)) {
    DEBUG ((DEBUG_ERROR, "WARNING: [%r] Can't locate NVMe protocol.\n", Status));
    return Status;
  }

  Status = gBS->OpenProtocol (NvmeHandle, &gEfiNvmExpressPassThruProtocolGuid, (VOID **)&PassThru, gImageHandle, NULL,
                              EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  ASSERT_EFI_ERROR (Status);
  Status = PassThru->GetNamespace (PassThru, Remaining, Nsid);
  ASSERT_EFI_ERROR (Status);
  gBS->CloseProtocol (NvmeHandle, &gEfiNvmExpressPassThruProtocolGuid, gImageHandle, NULL);
  return Status;
}

// Sorts load errors into the failure types of the boot report: EFI_NO_MEDIA, for example, becomes
// a media failure, and a status without a case becomes QZKP_BDS_FAIL_OTHER.
STATIC UINTN
DiskLoadFailureType (
  IN EFI_STATUS  Status
  )
{
  switch (Status) {
    case EFI_UNSUPPORTED:
      return QZKP_BDS_FAIL_DISK_UNSUPPORTED;
    case EFI_DEVICE_ERROR:
    case EFI_VOLUME_CORRUPTED:
    case EFI_NO_MEDIA:
    case EFI_MEDIA_CHANGED:
      return QZKP_BDS_FAIL_DISK_MEDIA;
    case EFI_NOT_FOUND:
      return QZKP_BDS_FAIL_NOT_FOUND;
    default:
      return QZKP_BDS_FAIL_OTHER;
  }
}

// Searches the block devices for EFI system partitions, picks one by NVMe namespace and loads the
// boot file from it. The returned status is that of the search or the load; the result of
// QzkpQuorvaBdsBootCommon () is not passed on.
EFI_STATUS
EFIAPI
QzkpQuorvaBdsDiskBoot (
  IN BDS_BOOT_DEVICE_PROTOCOL  *This,
  IN UINT32                    BootDevice,
  IN UINT64                    DeviceNum,
  IN CHAR16                    *KernelOption
  )
{
  EFI_STATUS                Status;
  EFI_HANDLE                *Handles;
  UINTN                     HandleCount;
  EFI_HANDLE                Selected;
  BOOLEAN                   SawSystemPartition;
  UINT32                    Target;
  UINT32                    Nsid;
  VOID                      *Interface;
  EFI_DEVICE_PATH_PROTOCOL  *FilePath;
  EFI_PHYSICAL_ADDRESS      Image;
  UINTN                     FileSize;

  (VOID)This;
  ASSERT (BootDevice == BOOT_DEVICE_DISK);
  QzkpQuorvaBdsReportBootKind (QZKP_BDS_PROGRESS_DEVICE_START, BootDevice, DeviceNum);

  Status = gBS->LocateHandleBuffer (ByProtocol, &gEfiBlockIoProtocolGuid, NULL, &HandleCount, &Handles);
  if (EFI_ERROR (Status) || (HandleCount == 0)) {
    DEBUG ((DEBUG_ERROR, "ERROR: NVMe(or Boot Disk) device not found.\n"));
    ErrHndlReportBootFailure ((UINT8)BootDevice, QZKP_BDS_FAIL_NO_DEVICE, Status);
    return Status;
  }

  DEBUG ((DEBUG_INFO, "Boot Manager: %a(L.%d): Detect %d handles installed BLOCK_IO_PROTOCOL.\n", __func__, __LINE__,
          (UINT32)HandleCount));

  // An exact namespace match wins only when no lower namespace came first;
  // without a device number the lowest namespace wins.
  Target             = (DeviceNum == BOOT_DEVICE_NUM_NONE) ? NAMESPACE_NONE : (UINT32)DeviceNum;
  Selected           = NULL;
  SawSystemPartition = FALSE;
  for (UINTN Index = 0; Index < HandleCount; Index++) {
    // The partition type GUID serves as a marker on the handle; the interface behind it is not
    // used.
    Status = gBS->HandleProtocol (Handles[Index], &gEfiPartTypeSystemPartGuid, &Interface);
    if (EFI_ERROR (Status)) {
      continue;
    }

    SawSystemPartition = TRUE;
    DEBUG ((DEBUG_INFO, "Boot Manager: %a(L.%d): Detect EFI system partition on block io handle#%d.\n", __func__, __LINE__,
            (UINT32)Index));
    Status = GetNsidFromHandle (Handles[Index], &Nsid);
    // A system partition on something other than NVMe has no namespace and is passed over, though
    // it still counts for the failure type chosen below.
    if (EFI_ERROR (Status)) {
      continue;
    }

    DEBUG ((DEBUG_INFO, "Boot Manager: %a(L.%d): Detect name space id #%d.\n", __func__, __LINE__, Nsid));
    if (Nsid == Target) {
      Selected = Handles[Index];
      break;
    }

    // Target shrinks to the lowest ID so far. Asked for 2, the order 3, 2 selects 2 by the exact
    // match, while 1, 2 settles on 1 and no longer matches 2. Without a device number, 3, 1 moves
    // Target to 3 and then to 1.
    if ((Nsid != NAMESPACE_NONE) && (Nsid < Target)) {
      Selected = Handles[Index];
      Target   = Nsid;
    }
  }

  // A Target still at NAMESPACE_NONE also rejects a handle that matched because its own ID is
  // 0xFFFFFFFF.
  if ((Target == NAMESPACE_NONE) || (Selected == NULL)) {
    ErrHndlReportBootFailure ((UINT8)BootDevice,
                              SawSystemPartition ? QZKP_BDS_FAIL_INVALID_KIND : QZKP_BDS_FAIL_NO_SYSTEM_PART, Status);
    FreePool (Handles);
    return Status;
  }

  FilePath = FileDevicePath (Selected, BOOT_FILE_NAME);
  ASSERT (FilePath != NULL);
  gBS->SetWatchdogTimer (QZKP_BDS_WATCHDOG_DEFAULT, 0, 0, NULL);
  REPORT_STATUS_CODE (EFI_PROGRESS_CODE, QZKP_BDS_PROGRESS_LOAD_START);
  Status = BdsLoadImage (FilePath, AllocateAnyPages, &Image, &FileSize);
  REPORT_STATUS_CODE (EFI_PROGRESS_CODE, QZKP_BDS_PROGRESS_LOAD_END);
  if (!EFI_ERROR (Status)) {
    QzkpQuorvaBdsBootCommon (BootDevice, FilePath, (VOID *)(UINTN)Image, FileSize, KernelOption);
  } else {
    ErrHndlReportBootFailure ((UINT8)BootDevice, DiskLoadFailureType (Status), Status);
  }

  FreePool (FilePath);
  FreePool (Handles);
  return Status;
}

// EFI_TFTP_ERROR counts as not found, together with a missing file; both kinds of silence, no
// response and time-out, share one type.
STATIC UINTN
NetLoadFailureType (
  IN EFI_STATUS  Status
  )
{
  switch (Status) {
    case EFI_NO_RESPONSE:
    case EFI_TIMEOUT:
      return QZKP_BDS_FAIL_NET_NO_RESPONSE;
    case EFI_ABORTED:
      return QZKP_BDS_FAIL_NET_ABORTED;
    case EFI_NO_MEDIA:
      return QZKP_BDS_FAIL_NET_NO_MEDIA;
    case EFI_NOT_FOUND:
    case EFI_TFTP_ERROR:
      return QZKP_BDS_FAIL_NOT_FOUND;
    default:
      return QZKP_BDS_FAIL_OTHER;
  }
}

// Loads over the network interface of NiiHandle, up to Attempts times, and boots the result. Zero
// attempts return success without trying. Success is also returned when a loaded image was booted
// and control came back, whatever QzkpQuorvaBdsBootCommon () returned, so callers cannot read a
// boot error from it.
EFI_STATUS
EFIAPI
QzkpQuorvaNetBoot (
  IN BDS_BOOT_DEVICE_PROTOCOL  *This,
  IN EFI_HANDLE                NiiHandle,
  IN UINT32                    BootDevice,
  IN CHAR16                    *KernelOption,
  IN UINTN                     Attempts
  )
{
  EFI_STATUS                Status;
  EFI_DEVICE_PATH_PROTOCOL  *DevicePath;
  EFI_PHYSICAL_ADDRESS      Image;
  UINTN                     FileSize;

  (VOID)This;
  if (Attempts == 0) {
    return EFI_SUCCESS;
  }

  DevicePath = DevicePathFromHandle (NiiHandle);
  Status     = EFI_NOT_FOUND;
  for (UINTN Attempt = 0; Attempt < Attempts; Attempt++) {
    REPORT_STATUS_CODE (EFI_PROGRESS_CODE, QZKP_BDS_PROGRESS_LOAD_START);
    gBS->SetWatchdogTimer (QZKP_BDS_WATCHDOG_NET_LOAD, 0, 0, NULL);
    // For a network path the loader runs DHCP and TFTP.
    Status = BdsLoadImage (DevicePath, AllocateAnyPages, &Image, &FileSize);
    REPORT_STATUS_CODE (EFI_PROGRESS_CODE, QZKP_BDS_PROGRESS_LOAD_END);
    if (!EFI_ERROR (Status)) {
      break;
    }

    DEBUG ((DEBUG_ERROR, "PXE boot[%d] status 0x%016lx\n", (UINT32)Attempt, (UINT64)Status));
    // Only a time-out is worth another try.
    if (Status != EFI_TIMEOUT) {
      break;
    }
  }

  // Status is that of the last attempt: time-out, time-out, success boots the image, while
  // time-out, not found ends with the second error reported.
  if (!EFI_ERROR (Status)) {
    QzkpQuorvaBdsBootCommon (BootDevice, DevicePath, (VOID *)(UINTN)Image, FileSize, KernelOption);
    return EFI_SUCCESS;
  }

  ErrHndlReportBootFailure ((UINT8)BootDevice, NetLoadFailureType (Status), Status);
  return Status;
}

/// A network boot without its driver or port: reported as no boot device.
STATIC EFI_STATUS
NoNetworkDevice (
  IN UINT32       BootDevice,
  IN CONST CHAR8  *Message
  )
{
  // Passed through %a, so a percent sign in the message is not taken as a format.
  DEBUG ((DEBUG_ERROR, "%a", Message));
  ErrHndlReportBootFailure ((UINT8)BootDevice, QZKP_BDS_FAIL_NO_DEVICE, EFI_NOT_FOUND);
  return EFI_NOT_FOUND;
}

// Waits for the boot node, checks the interconnect route and then boots over the one interconnect
// handle. A failed route check skips the network boot unless its result asks to go on.
EFI_STATUS
EFIAPI
QzkpQuorvaBdsRiloBoot (
  IN BDS_BOOT_DEVICE_PROTOCOL  *This,
  IN UINT32                    BootDevice,
  IN UINT64                    DeviceNum,
  IN CHAR16                    *KernelOption
  )
{
  EFI_STATUS        Status;
  EFI_HANDLE        *RiloHandles;
  UINTN             RiloHandleCount;
  RILO_IO_PROTOCOL  *RiloIo;
  UINT64            Result;
  UINT8             NodeStatus;
  UINT8             NodeType;

  ASSERT (BootDevice == BOOT_DEVICE_RILO);
  QzkpQuorvaBdsReportBootKind (QZKP_BDS_PROGRESS_DEVICE_START, BootDevice, DeviceNum);

  Status = gBS->LocateHandleBuffer (ByProtocol, &gRiloIoProtocolGuid, NULL, &RiloHandleCount, &RiloHandles);
  if (EFI_ERROR (Status)) {
    return NoNetworkDevice (BootDevice, "ERROR: Can not find UEFI Rilo Driver.\n");
  }

  ASSERT (RiloHandleCount == 1);
  REPORT_STATUS_CODE (EFI_PROGRESS_CODE, QZKP_BDS_PROGRESS_RILO_FOUND);

  if ((CcpRead8 (CCP_OFFSET_SKIP_BOOT_NODE_WAIT) & BIT0) != 0) {
    Print (L"Boot Manager: SKIP bio node status check.\n");
  } else {
    // The boot node serves the image once the service processor reports it
    // ready; there is no limit on the wait.
    NodeStatus = 0;
    for ( ; ; ) {
      // Set again on each poll, so the unlimited wait does not run into the watchdog as long as
      // polling goes on.
      gBS->SetWatchdogTimer (QZKP_BDS_WATCHDOG_DEFAULT, 0, 0, NULL);
      IpmiCmdNodeStat (&NodeStatus, &NodeType);
      if (NodeStatus == QZKP_BOOT_NODE_STATUS_READY) {
        break;
      }

      gBS->Stall (QZKP_BDS_NODE_STATUS_WAIT_US);
    }
  }

  gBS->SetWatchdogTimer (QZKP_BDS_WATCHDOG_ROUTE_CHECK, 0, 0, NULL);
  Status = gBS->OpenProtocol (RiloHandles[0], &gRiloIoProtocolGuid, (VOID **)&RiloIo, gImageHandle, NULL,
                              EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  ASSERT_EFI_ERROR (Status);
  // Cleared so that a route check failing without a result falls into the general error branch
  // instead of matching one of the known codes.
  Result = 0;
  Status = RiloIo->RouteCheck (RiloIo, &Result);
  if (!EFI_ERROR (Status) || (Result == ROUTE_RESULT_RETRY)) {
    Status = QzkpQuorvaNetBoot (This, RiloHandles[0], BootDevice, KernelOption, QZKP_BDS_RILO_LOAD_ATTEMPTS);
  } else if (Result == ROUTE_RESULT_DEVICE) {
    // The interconnect driver has reported the device error itself.
    DEBUG ((DEBUG_ERROR, "ERROR: Failed to rilo route check due to device error[%r:%08x].\n", Status, (UINT32)Result));
  } else {
    DEBUG ((DEBUG_ERROR, "ERROR: Failed to rilo route check [%r:%08x].\n", Status, (UINT32)Result));
    ErrHndlReportBootFailure ((UINT8)BootDevice, QZKP_BDS_FAIL_ROUTE_CHECK, Status);
  }

  // The handle in the buffer is used up to here, by the network boot as well, so closing and
  // freeing come last.
  gBS->CloseProtocol (RiloHandles[0], &gRiloIoProtocolGuid, gImageHandle, NULL);
  FreePool (RiloHandles);
  return Status;
}

/// PCI function number of the device a network interface sits on, when its
/// device path ends in a MAC address node.
STATIC BOOLEAN
MacPortFunction (
  IN  EFI_HANDLE  NiiHandle,
  IN  UINTN       Index,
  OUT UINTN       *Function
  )
{
  EFI_STATUS                Status;
  EFI_DEVICE_PATH_PROTOCOL  *Path, *Node, *Last, *Remaining;
  EFI_HANDLE                PciHandle;
  EFI_PCI_IO_PROTOCOL       *PciIo;
  UINTN                     Nodes, Segment, Bus, Device;

  Path = DevicePathFromHandle (NiiHandle);
  if (Path == NULL) {
    return FALSE;
  }

  Last = Path;
  for (Node = Path, Nodes = 0; !IsDevicePathEnd (Node); Node = NextDevicePathNode (Node)) {
    Nodes++;
    ASSERT (Nodes <= QZKP_BDS_DEVICE_PATH_NODES_MAX);
    // Backs up the assertion where assertions are compiled out: a path without an end node would
    // otherwise be followed without limit.
    if (Nodes > QZKP_BDS_DEVICE_PATH_NODES_MAX) {
      return FALSE;
    }

    Last = Node;
  }

  // Last is the node before the end node. A path that goes on after the MAC address, with an IP
  // node for instance, is refused.
  if ((DevicePathType (Last) != MESSAGING_DEVICE_PATH) || (DevicePathSubType (Last) != MSG_MAC_ADDR_DP)) {
    return FALSE;
  }

  DEBUG ((DEBUG_INFO, "BootManager: Detect MAC address device path[%d].\n", (UINT32)Index));
  // LocateDevicePath () moves the pointer it is given, so a copy is passed; the match is the
  // closest PCI device above the network interface.
  Remaining = Path;
  Status    = gBS->LocateDevicePath (&gEfiPciIoProtocolGuid, &Remaining, &PciHandle);
  ASSERT_EFI_ERROR (Status);
  Status = gBS->OpenProtocol (PciHandle, &gEfiPciIoProtocolGuid, (VOID **)&PciIo, gImageHandle, NULL,
                              EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  ASSERT_EFI_ERROR (Status);
  Status = PciIo->GetLocation (PciIo, &Segment, &Bus, &Device, Function);
  ASSERT_EFI_ERROR (Status);
  Status = gBS->CloseProtocol (PciHandle, &gEfiPciIoProtocolGuid, gImageHandle, NULL);
  ASSERT_EFI_ERROR (Status);
  return TRUE;
}

// Takes the first network interface whose path ends in a MAC node and whose PCI function is 0.
// With ports on functions 1 and 0, in that order, the first is skipped and the second boots.
EFI_STATUS
EFIAPI
QzkpQuorvaBdsEtherBoot (
  IN BDS_BOOT_DEVICE_PROTOCOL  *This,
  IN UINT32                    BootDevice,
  IN UINT64                    DeviceNum,
  IN CHAR16                    *KernelOption
  )
{
  EFI_STATUS  Status;
  EFI_HANDLE  *Handles;
  UINTN       HandleCount;
  EFI_HANDLE  Selected;
  UINTN       Function;

  ASSERT (BootDevice == BOOT_DEVICE_ETHER);
  QzkpQuorvaBdsReportBootKind (QZKP_BDS_PROGRESS_DEVICE_START, BootDevice, DeviceNum);

  Status = gBS->LocateHandleBuffer (ByProtocol, &gEfiNetworkInterfaceIdentifierProtocolGuid_31, NULL, &HandleCount, &Handles);
  if (EFI_ERROR (Status)) {
    return NoNetworkDevice (BootDevice, "ERROR: Can not find UEFI Ethernet Driver.\n");
  }

  DEBUG ((DEBUG_INFO, "Detect Nii Handle[%d].\n", (UINT32)HandleCount));
  Selected = NULL;
  for (UINTN Index = 0; (Index < HandleCount) && (Selected == NULL); Index++) {
    // Function is written only when the helper returns TRUE, so the order of the two conditions
    // matters.
    if (MacPortFunction (Handles[Index], Index, &Function) && (Function == 0)) {
      Selected = Handles[Index];
    }
  }

  if (Selected != NULL) {
    Status = QzkpQuorvaNetBoot (This, Selected, BootDevice, KernelOption, QZKP_BDS_ETHER_LOAD_ATTEMPTS);
  } else {
    Status = NoNetworkDevice (BootDevice, "ERROR: Can not find UEFI Ethernet Driver.\n");
  }

  FreePool (Handles);
  return Status;
}
