/** @file
  Debug image info table of the simulated DXE core: loaded images by address,
  published as a configuration table of the system table.
**/
#include "HostEmuInternal.h"
#include <Guid/DebugImageInfoTable.h>
#include <Library/UefiBootServicesTableLib.h>
#include <string.h>

/* Builds the chain a debugger walks: table header, info array, normal image record, loaded image
   protocol. Slot N of the three arrays belongs to one image, and the header's TableSize doubles as
   the count of used slots. HostEmuInit resets the configuration tables just before these arrays,
   so no entry is left pointing at a cleared header. */
#define DEBUG_IMAGES_MAX  8

STATIC EFI_LOADED_IMAGE_PROTOCOL          mLoadedImages[DEBUG_IMAGES_MAX];
STATIC EFI_DEBUG_IMAGE_INFO_NORMAL        mNormalImages[DEBUG_IMAGES_MAX];
STATIC EFI_DEBUG_IMAGE_INFO               mDebugImageInfo[DEBUG_IMAGES_MAX];
STATIC EFI_DEBUG_IMAGE_INFO_TABLE_HEADER  mDebugImageTable;

VOID
HostEmuDebugImagesReset (VOID)
{
  memset (mLoadedImages, 0, sizeof (mLoadedImages));
  memset (mNormalImages, 0, sizeof (mNormalImages));
  memset (mDebugImageInfo, 0, sizeof (mDebugImageInfo));
  memset (&mDebugImageTable, 0, sizeof (mDebugImageTable));
}

BOOLEAN
HostEmuAddDebugImage (CONST VOID *ImageBase, UINT64 ImageSize)
{
  UINT32  N = mDebugImageTable.TableSize;

  if (N >= DEBUG_IMAGES_MAX) {
    return FALSE;
  }

  mLoadedImages[N].ImageBase                  = (VOID *)ImageBase;
  mLoadedImages[N].ImageSize                  = ImageSize;
  mNormalImages[N].ImageInfoType              = EFI_DEBUG_IMAGE_INFO_TYPE_NORMAL;
  mNormalImages[N].LoadedImageProtocolInstance = &mLoadedImages[N];
  mDebugImageInfo[N].NormalImage              = &mNormalImages[N];
  mDebugImageTable.TableSize                  = N + 1;
  mDebugImageTable.EfiDebugImageInfoTable     = mDebugImageInfo;
  /* The GUID is the same each time: the first image adds the configuration entry, later ones store
     the same pointer again. FALSE here means that the configuration table had no room. */
  return !EFI_ERROR (HostEmuInstallConfigurationTable (&gEfiDebugImageInfoTableGuid, &mDebugImageTable));
}
