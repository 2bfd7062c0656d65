/** @file
  OEM secure-monitor calls to the node's EL3 firmware.
**/
#pragma once

#include <Uefi.h>
#include <Library/ArmSmcLib.h>

// These identifiers follow the SMC Calling Convention: bit 31 marks a fast call, bit 30 the 64-bit
// form, bits 29..24 the owner (3 is OEM), and the low 16 bits number the function from 0 to 3.
#define QZKP_OEM_SMC_FID_IPMI             0xC3000000u
#define QZKP_OEM_SMC_FID_FATAL_STOP       0xC3000001u
#define QZKP_OEM_SMC_FID_WATCHDOG_NOTICE  0xC3000002u
#define QZKP_OEM_SMC_FID_LOAD_FILE        0xC3000003u

/// Guard word passed unchanged in x1 of every OEM call; the EL3 firmware
/// of the platform expects the same value (build-time platform setting).
#ifndef QZKP_OEM_SMC_GUARD_WORD
#define QZKP_OEM_SMC_GUARD_WORD  0x514B5A50534D4331ULL
#endif

// Results are negative numbers seen through an unsigned register. The inner cast sign-extends
// first, so -2 becomes 0xFFFFFFFFFFFFFFFE and compares equal to a 64-bit result.
#define QZKP_OEM_SMC_SUCCESS        0
#define QZKP_OEM_SMC_BAD_PARAMETER  ((UINTN)(INTN)-2)
#define QZKP_OEM_SMC_NOT_FOUND      ((UINTN)(INTN)-6)

/// Descriptor of one IPMI exchange, its address in x2.
typedef struct {
  // Each buffer is a 64-bit address, a 32-bit length and a reserved word. The reserved word keeps
  // the next address on an 8-byte boundary, so four groups of 16 bytes make 64.
  UINT64  RequestPacket;
  UINT32  RequestLength;
  UINT32  Reserved0;
  UINT64  RequestData;
  UINT32  RequestDataLength;
  UINT32  Reserved1;
  UINT64  ResponsePacket;
  UINT32  ResponseLength;
  UINT32  Reserved2;
  UINT64  ResponseData;
  UINT32  ResponseDataLength;
  UINT32  Reserved3;
} IpmiSmcDescriptor;
// EL3 firmware reads this structure by offset, so a moved field must break the build here.
STATIC_ASSERT (sizeof (IpmiSmcDescriptor) == 64, "IPMI descriptor is 64 bytes");
STATIC_ASSERT (OFFSET_OF (IpmiSmcDescriptor, RequestData) == 0x10, "RequestData");
STATIC_ASSERT (OFFSET_OF (IpmiSmcDescriptor, ResponsePacket) == 0x20, "ResponsePacket");
STATIC_ASSERT (OFFSET_OF (IpmiSmcDescriptor, ResponseData) == 0x30, "ResponseData");
STATIC_ASSERT (OFFSET_OF (IpmiSmcDescriptor, ResponseDataLength) == 0x38, "ResponseDataLength");

VOID EFIAPI CallOemSmcCommon (IN UINTN Arg0, IN UINTN Arg1, IN UINTN Arg2, IN UINTN Arg3, IN UINTN Arg4,
                              IN UINTN Arg5, IN UINTN Arg6, IN UINTN Arg7, OUT ARM_SMC_ARGS *Args);
EFI_STATUS EFIAPI CallOemSmcIpmi (IN VOID *RequestPacket, IN UINT32 RequestLength, IN VOID *RequestData, IN UINT32 RequestDataLength,
                                  OUT VOID *ResponsePacket, IN UINT32 ResponseLength, OUT VOID *ResponseData, IN UINT32 ResponseDataLength);
VOID EFIAPI CallOemSmcFatalStop (IN UINTN Value0, IN UINTN Value1, IN UINTN Value2, IN UINTN Value3);
EFI_STATUS EFIAPI CallOemSmcWatchdogNotice (VOID);
EFI_STATUS EFIAPI CallOemSmcLoadFileFromBmc (IN OUT UINTN *BufferSize, IN VOID *Buffer);
EFI_STATUS EFIAPI QzkpQuorvaOemSmcLibConstructor (IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
