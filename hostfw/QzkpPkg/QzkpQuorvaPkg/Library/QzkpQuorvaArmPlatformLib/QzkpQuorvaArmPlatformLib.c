/** @file
  Core numbering of the node's CPU: four core memory groups (CMG, MPIDR
  affinity level 1) of 13 cores (affinity level 0) each.
**/
#include <Base.h>
#include <Library/ArmPlatformLib.h>

STATIC UINT32  mPrimaryCoreMpId;   // only its low 16 bits are used

UINTN
EFIAPI
GetCorePosition (
  IN UINTN  MpId
  )
{
  return ((MpId & 0xFF00) >> 8) * QZKP_CORES_PER_CMG + (MpId & 0xFF);
}

UINTN
EFIAPI
IsPrimaryCore (
  IN UINTN  MpId
  )
{
  return ((MpId & QZKP_PRIMARY_CORE_MASK) == (UINT16)mPrimaryCoreMpId) ? 1 : 0;
}

UINTN
EFIAPI
GetPrimaryCoreMpId (
  VOID
  )
{
  return (UINT16)mPrimaryCoreMpId;
}

VOID
EFIAPI
SetPrimaryCoreMpId (
  IN UINTN  MpId
  )
{
  mPrimaryCoreMpId = (UINT32)MpId;
}
