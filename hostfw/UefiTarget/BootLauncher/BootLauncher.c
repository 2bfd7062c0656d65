/** @file
  Runs the lines of the disk's startup.nsh (see BootLauncher.inf). Each
  image's end is reported on the serial port as
  "startup.nsh: <image> returned <status>".
**/
#include <Uefi.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
#include <Protocol/LoadedImage.h>
#include <UefiTarget.h>

#define LINE_MAX  256

STATIC VOID
RunLine (IN CHAR8 *Line)
{
  CHAR16                     Options[LINE_MAX];
  CHAR16                     File[LINE_MAX];
  UINTN                      Length;
  VOID                       *Data;
  UINTN                      Size;
  EFI_HANDLE                 Child;
  EFI_LOADED_IMAGE_PROTOCOL  *Own;
  EFI_LOADED_IMAGE_PROTOCOL  *Loaded;
  EFI_STATUS                 Status;

  for (Length = 0; Line[Length] != '\0' && Line[Length] != ' '; Length++) {
  }

  if (EFI_ERROR (AsciiStrToUnicodeStrS (Line, Options, LINE_MAX))) {
    UefiTargetSerialPrint ("startup.nsh: line too long\n");
    return;
  }

  CopyMem (File, Options, Length * sizeof (CHAR16));
  File[Length] = L'\0';
  Status = UefiTargetReadFile (File, &Data, &Size);
  if (!EFI_ERROR (Status)) {
    Status = gBS->LoadImage (FALSE, gImageHandle, NULL, Data, Size, &Child);
    FreePool (Data);
  }

  if (!EFI_ERROR (Status)) {
    // The image sees the disk it came from and its command line, as a
    // shell gives them.
    gBS->HandleProtocol (gImageHandle, &gEfiLoadedImageProtocolGuid, (VOID **)&Own);
    gBS->HandleProtocol (Child, &gEfiLoadedImageProtocolGuid, (VOID **)&Loaded);
    Loaded->DeviceHandle    = Own->DeviceHandle;
    Loaded->LoadOptions     = Options;
    Loaded->LoadOptionsSize = (UINT32)StrSize (Options);
    Status = gBS->StartImage (Child, NULL, NULL);
  }

  UefiTargetSerialPrint ("startup.nsh: %s returned %r\n", File, Status);
}

EFI_STATUS
EFIAPI
BootLauncherMain (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  CHAR8       *Script;
  CHAR8       *Line;
  CHAR8       *End;
  UINTN       Size;
  EFI_STATUS  Status;

  Status = UefiTargetReadFile (L"startup.nsh", (VOID **)&Script, &Size);
  if (EFI_ERROR (Status)) {
    UefiTargetSerialPrint ("startup.nsh: cannot be read: %r\n", Status);
  } else {
    for (Line = Script; *Line != '\0'; Line = End) {
      for (End = Line; *End != '\0' && *End != '\n'; End++) {
      }

      if (*End == '\n') {
        *End++ = '\0';
      }

      for (UINTN Index = AsciiStrLen (Line); Index > 0 && (Line[Index - 1] == '\r' || Line[Index - 1] == ' '); Index--) {
        Line[Index - 1] = '\0';
      }

      if ((Line[0] == '\0') || (Line[0] == '#') || (Line[0] == '@') || (AsciiStrCmp (Line, "fs0:") == 0)) {
        continue;
      }

      if (AsciiStrCmp (Line, "reset") == 0) {
        break;
      }

      RunLine (Line);
    }
  }

  UefiTargetSerialPrint ("startup.nsh: done\n");
  gRT->ResetSystem (EfiResetShutdown, EFI_SUCCESS, 0, NULL);
  return EFI_SUCCESS;
}
