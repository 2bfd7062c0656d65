/** @file
  Library classes of the target build: the modules' boot-service, memory,
  I/O, serial, PCD and HOB libraries over the real firmware that loaded the
  image. The host layer's freestanding libraries (base, print, memory
  compare, GUIDs, the service processor's boot data writer) are linked
  beside this file; what the host layer simulates (SRAM window, secure
  monitor, service processor) is here either real memory the image reserves
  or reported as unsupported.

  Build parameters (-D): QZKP_SRAM_BASE (the SRAM window), QZKP_UART_BASE
  (the PL011 the debug library writes to), QZKP_SMC_CONDUIT (0: no secure
  monitor answers, every call is reported on the serial port and refused
  with SMCCC NOT_SUPPORTED; 1: SMC).
**/
#include <Uefi.h>
#include <PiDxe.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/ArmSmcLib.h>
#include <Library/HobLib.h>
#include <Library/IoLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/PrintLib.h>
#include <Library/SerialPortLib.h>
#include <Library/SynchronizationLib.h>
#include <Library/UefiLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
#include <Library/DxeServicesTableLib.h>
#include <Library/DebugLib.h>
#include <HostEmu/HostEmu.h>
#include <HostEmu/SpBootData.h>
#include <Protocol/SimpleTextIn.h>
#include "UefiTarget.h"

#ifndef QZKP_UART_BASE
#error "QZKP_UART_BASE: the PL011 of the target (a build parameter)"
#endif
#ifndef QZKP_SMC_CONDUIT
#error "QZKP_SMC_CONDUIT: 0 when no secure monitor answers, 1 for SMC"
#endif

EFI_HANDLE            gImageHandle;
EFI_SYSTEM_TABLE      *gST;
EFI_BOOT_SERVICES     *gBS;
EFI_RUNTIME_SERVICES  *gRT;
// The DXE services table of the host layer is not in the PI layout; the
// GCD services are for drivers of the platform's own firmware image only.
DXE_SERVICES          *gDS;

STATIC EFI_GUID  mHobListGuid = { 0x7739F24C, 0x93D7, 0x11D4, { 0x9A, 0x3A, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D } };

// ---- compiler support: the compiler emits calls to these itself --------

VOID *
memcpy (VOID *Dest, CONST VOID *Src, UINTN Length)
{
  UINT8        *D = Dest;
  CONST UINT8  *S = Src;

  while (Length-- > 0) {
    *D++ = *S++;
  }

  return Dest;
}

VOID *
memmove (VOID *Dest, CONST VOID *Src, UINTN Length)
{
  UINT8        *D = Dest;
  CONST UINT8  *S = Src;

  if ((D < S) || (D >= S + Length)) {
    return memcpy (Dest, Src, Length);
  }

  while (Length-- > 0) {
    D[Length] = S[Length];
  }

  return Dest;
}

VOID *
memset (VOID *Buffer, int Value, UINTN Length)
{
  UINT8  *B = Buffer;

  while (Length-- > 0) {
    *B++ = (UINT8)Value;
  }

  return Buffer;
}

int
memcmp (CONST VOID *A, CONST VOID *B, UINTN Length)
{
  CONST UINT8  *X = A;
  CONST UINT8  *Y = B;

  for (UINTN Index = 0; Index < Length; Index++) {
    if (X[Index] != Y[Index]) {
      return (int)X[Index] - (int)Y[Index];
    }
  }

  return 0;
}

UINTN
strlen (CONST CHAR8 *String)
{
  UINTN  Length = 0;

  while (String[Length] != '\0') {
    Length++;
  }

  return Length;
}

// ---- relocation and start-up --------------------------------------------

typedef struct {
  INT64   Tag;
  UINT64  Value;
} ELF_DYN;

typedef struct {
  UINT64  Offset;
  UINT64  Info;
  INT64   Addend;
} ELF_RELA;

#define DT_RELA            7
#define DT_RELASZ          8
#define DT_RELAENT         9
#define R_AARCH64_RELATIVE 1027

/// Applies the image's relative relocations; any other kind refuses the image.
EFI_STATUS
UefiTargetRelocate (UINTN Base, CONST ELF_DYN *Dyn)
{
  ELF_RELA  *Rela   = NULL;
  UINTN     Size    = 0;
  UINTN     Entry   = sizeof (ELF_RELA);

  for ( ; Dyn->Tag != 0; Dyn++) {
    if (Dyn->Tag == DT_RELA) {
      Rela = (ELF_RELA *)(Base + Dyn->Value);
    } else if (Dyn->Tag == DT_RELASZ) {
      Size = Dyn->Value;
    } else if (Dyn->Tag == DT_RELAENT) {
      Entry = Dyn->Value;
    }
  }

  for ( ; (Rela != NULL) && (Size >= Entry); Size -= Entry, Rela = (ELF_RELA *)((UINT8 *)Rela + Entry)) {
    if ((UINT32)Rela->Info != R_AARCH64_RELATIVE) {
      return EFI_LOAD_ERROR;
    }

    *(UINT64 *)(Base + Rela->Offset) = Base + (UINT64)Rela->Addend;
  }

  return EFI_SUCCESS;
}

// The build generates these for each module from its .inf.
EFI_STATUS EFIAPI UefiTargetRunConstructors (IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
EFI_STATUS EFIAPI UefiTargetModuleEntry (IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
extern CONST BOOLEAN  gUefiTargetUsesSram;

STATIC BOOLEAN  mSramReserved;

// The global variable area of the earlier phase (the trace counter).
STATIC EFI_GUID  mGlobalVariableHobGuid = { 0x7DBC7D73, 0xDDBE, 0x45AE, { 0x9A, 0xFB, 0x30, 0xC6, 0x60, 0x70, 0x6B, 0x10 } };

/// What the platform prepares before a module starts, on memory the image
/// reserves: the SRAM window with the service processor's boot data (the
/// values the host layer's tests use) and the global variable area.
STATIC EFI_STATUS
PlatformStart (VOID)
{
  HOST_EMU_SP_BOOT_DATA  Boot;
  UINT64                 GlobalVariables;
  EFI_STATUS             Status;

  Status = UefiTargetReserveSram ();
  if (EFI_ERROR (Status)) {
    return Status;
  }

  HostEmuSpDefaultBootData (&Boot);
  HostEmuSpWriteBootData (&Boot);
  GlobalVariables = (UINT64)(UINTN)AllocateZeroPool (EFI_PAGE_SIZE);
  if (GlobalVariables == 0) {
    return EFI_OUT_OF_RESOURCES;
  }

  return UefiTargetAddGuidHob (&mGlobalVariableHobGuid, &GlobalVariables, sizeof (GlobalVariables));
}

EFI_STATUS
EFIAPI
UefiTargetStart (IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable)
{
  EFI_STATUS  Status;

  gImageHandle = ImageHandle;
  gST          = SystemTable;
  gBS          = SystemTable->BootServices;
  gRT          = SystemTable->RuntimeServices;

  Status = gUefiTargetUsesSram ? PlatformStart () : EFI_SUCCESS;
  if (!EFI_ERROR (Status)) {
    Status = UefiTargetRunConstructors (ImageHandle, SystemTable);
  }

  if (!EFI_ERROR (Status)) {
    Status = UefiTargetModuleEntry (ImageHandle, SystemTable);
  }

  // The next image reserves the window anew.
  if (mSramReserved) {
    mSramReserved = FALSE;
    gBS->FreePages (QZKP_SRAM_BASE, EFI_SIZE_TO_PAGES (QZKP_SRAM_SIZE));
  }

  return Status;
}

/// The host layer's stop: on the target the module ends with the reason on
/// the serial port.
VOID
HostEmuStop (INT32 ExitCode, CONST CHAR8 *What)
{
  UefiTargetSerialPrint ("Stopped: %a (%d)\n", What, ExitCode);
  gBS->Exit (gImageHandle, EFI_ABORTED, 0, NULL);
  for ( ; ; ) {
  }
}

/// The generic watchdog of the platform catches a dead loop on the host
/// layer; on the target nothing is to be done before the stop.
VOID
HostEmuWatchdogCatchDeadLoop (VOID)
{
}

/// For an image that links no debug library of the package (the boot
/// image): assertions stop the image with their place on the serial port.
__attribute__ ((weak)) BOOLEAN EFIAPI
DebugAssertEnabled (VOID)
{
  return TRUE;
}

__attribute__ ((weak)) VOID EFIAPI
DebugAssert (IN CONST CHAR8 *FileName, IN UINTN LineNumber, IN CONST CHAR8 *Description)
{
  UefiTargetSerialPrint ("ASSERT %a(%d): %a\n", FileName, (INT32)LineNumber, Description);
  HostEmuStop (1, "assertion");
}

// ---- memory allocation ---------------------------------------------------

VOID * EFIAPI
AllocatePool (IN UINTN AllocationSize)
{
  VOID  *Buffer;

  if (EFI_ERROR (gBS->AllocatePool (EfiBootServicesData, AllocationSize, &Buffer))) {
    return NULL;
  }

  return Buffer;
}

VOID * EFIAPI
AllocateZeroPool (IN UINTN AllocationSize)
{
  VOID  *Buffer = AllocatePool (AllocationSize);

  return (Buffer != NULL) ? ZeroMem (Buffer, AllocationSize) : NULL;
}

VOID * EFIAPI
AllocateRuntimeZeroPool (IN UINTN AllocationSize)
{
  VOID  *Buffer;

  if (EFI_ERROR (gBS->AllocatePool (EfiRuntimeServicesData, AllocationSize, &Buffer))) {
    return NULL;
  }

  return ZeroMem (Buffer, AllocationSize);
}

VOID * EFIAPI
AllocateCopyPool (IN UINTN AllocationSize, IN CONST VOID *Buffer)
{
  VOID  *Copy = AllocatePool (AllocationSize);

  return (Copy != NULL) ? CopyMem (Copy, Buffer, AllocationSize) : NULL;
}

VOID EFIAPI
FreePool (IN VOID *Buffer)
{
  gBS->FreePool (Buffer);
}

VOID * EFIAPI
ReallocatePool (IN UINTN OldSize, IN UINTN NewSize, IN VOID *OldBuffer OPTIONAL)
{
  VOID  *Buffer = AllocateZeroPool (NewSize);

  if ((Buffer != NULL) && (OldBuffer != NULL)) {
    CopyMem (Buffer, OldBuffer, MIN (OldSize, NewSize));
    FreePool (OldBuffer);
  }

  return Buffer;
}

// ---- I/O, synchronisation, HOBs, PCDs -----------------------------------

#define MMIO_READ(Bits) \
  UINT##Bits EFIAPI MmioRead##Bits (IN UINTN Address) { return *(volatile UINT##Bits *)Address; }
#define MMIO_WRITE(Bits) \
  UINT##Bits EFIAPI MmioWrite##Bits (IN UINTN Address, IN UINT##Bits Value) { *(volatile UINT##Bits *)Address = Value; return Value; }
MMIO_READ (8)
MMIO_READ (16)
MMIO_READ (32)
MMIO_READ (64)
MMIO_WRITE (8)
MMIO_WRITE (16)
MMIO_WRITE (32)
MMIO_WRITE (64)

UINT32 EFIAPI
InterlockedIncrement (IN volatile UINT32 *Value)
{
  return __atomic_add_fetch (Value, 1, __ATOMIC_SEQ_CST);
}

typedef struct {
  UINT16  HobType;
  UINT16  HobLength;
  UINT32  Reserved;
} HOB_HEADER;

typedef struct {
  HOB_HEADER  Header;
  EFI_GUID    Name;
} HOB_GUID_TYPE;

#define HOB_TYPE_GUID_EXTENSION  0x0004
#define HOB_TYPE_END_OF_HOB_LIST 0xFFFF

VOID * EFIAPI
GetHobList (VOID)
{
  for (UINTN Index = 0; Index < gST->NumberOfTableEntries; Index++) {
    if (CompareGuid (&gST->ConfigurationTable[Index].VendorGuid, &mHobListGuid)) {
      return gST->ConfigurationTable[Index].VendorTable;
    }
  }

  return NULL;
}

VOID * EFIAPI
GetNextGuidHob (IN CONST EFI_GUID *Guid, IN CONST VOID *HobStart)
{
  CONST HOB_HEADER  *Hob = HobStart;

  while ((Hob != NULL) && (Hob->HobType != HOB_TYPE_END_OF_HOB_LIST) && (Hob->HobLength >= sizeof (HOB_HEADER))) {
    if ((Hob->HobType == HOB_TYPE_GUID_EXTENSION) && CompareGuid (&((CONST HOB_GUID_TYPE *)Hob)->Name, Guid)) {
      return (VOID *)Hob;
    }

    Hob = (CONST HOB_HEADER *)((CONST UINT8 *)Hob + Hob->HobLength);
  }

  return NULL;
}

// HOBs the application adds for what the platform's earlier phase would have
// handed over (the firmware's own list cannot grow), ended by an end HOB.
STATIC UINT64  mAddedHobs[64] = { HOB_TYPE_END_OF_HOB_LIST | (sizeof (HOB_HEADER) << 16) };
STATIC UINTN   mAddedHobsUsed;   // bytes before the end HOB

EFI_STATUS
UefiTargetAddGuidHob (IN CONST EFI_GUID *Guid, IN CONST VOID *Data, IN UINTN Size)
{
  UINTN          Length = (sizeof (HOB_GUID_TYPE) + Size + 7) & ~(UINTN)7;
  HOB_GUID_TYPE  *Hob   = (HOB_GUID_TYPE *)((UINT8 *)mAddedHobs + mAddedHobsUsed);
  HOB_HEADER     *End;

  if (mAddedHobsUsed + Length + sizeof (HOB_HEADER) > sizeof (mAddedHobs)) {
    return EFI_OUT_OF_RESOURCES;
  }

  Hob->Header.HobType   = HOB_TYPE_GUID_EXTENSION;
  Hob->Header.HobLength = (UINT16)Length;
  Hob->Header.Reserved  = 0;
  CopyGuid (&Hob->Name, Guid);
  CopyMem (Hob + 1, Data, Size);
  mAddedHobsUsed += Length;
  End            = (HOB_HEADER *)((UINT8 *)mAddedHobs + mAddedHobsUsed);
  End->HobType   = HOB_TYPE_END_OF_HOB_LIST;
  End->HobLength = sizeof (HOB_HEADER);
  End->Reserved  = 0;
  return EFI_SUCCESS;
}

VOID * EFIAPI
GetFirstGuidHob (IN CONST EFI_GUID *Guid)
{
  VOID  *Hob = GetNextGuidHob (Guid, mAddedHobs);

  return (Hob != NULL) ? Hob : GetNextGuidHob (Guid, GetHobList ());
}

/// The package's PCDs fixed at build (the .dsc's values).
BOOLEAN EFIAPI
HostEmuPcdGetBool (IN CONST CHAR8 *TokenName)
{
  if (AsciiStrCmp (TokenName, "PcdStandardCpuNumbering") == 0) {
    return TRUE;
  }

  return FALSE;
}

// ---- secure-monitor calls -----------------------------------------------

VOID UefiTargetSmc (IN OUT ARM_SMC_ARGS *Args);

#define SMCCC_NOT_SUPPORTED  ((UINTN)-1)

VOID EFIAPI
ArmCallSmc (IN OUT ARM_SMC_ARGS *Args)
{
  if (QZKP_SMC_CONDUIT == 0) {
    // No secure monitor answers on this platform: an SMC would be an
    // undefined instruction. The call is reported and the caller sees the
    // SMCCC refusal, which the libraries treat as the call's failure.
    UefiTargetSerialPrint ("Secure-monitor call 0x%08x: unsupported on this platform\n", (UINT32)Args->Arg0);
    Args->Arg0 = SMCCC_NOT_SUPPORTED;
    return;
  }

  UefiTargetSmc (Args);
}

// ---- serial port and console --------------------------------------------

#define PL011_DR    0x000
#define PL011_FR    0x018
#define PL011_FR_TXFF  0x20

RETURN_STATUS EFIAPI
SerialPortInitialize (VOID)
{
  // The firmware has set the port up; its settings are kept.
  return RETURN_SUCCESS;
}

UINTN EFIAPI
SerialPortWrite (IN UINT8 *Buffer, IN UINTN NumberOfBytes)
{
  for (UINTN Index = 0; Index < NumberOfBytes; Index++) {
    while ((MmioRead32 (QZKP_UART_BASE + PL011_FR) & PL011_FR_TXFF) != 0) {
    }

    MmioWrite32 (QZKP_UART_BASE + PL011_DR, Buffer[Index]);
  }

  return NumberOfBytes;
}

UINTN
UefiTargetSerialPrint (IN CONST CHAR8 *Format, ...)
{
  CHAR8    Buffer[512];
  VA_LIST  Marker;
  UINTN    Length;

  VA_START (Marker, Format);
  Length = AsciiVSPrint (Buffer, sizeof (Buffer), Format, Marker);
  VA_END (Marker);
  return SerialPortWrite ((UINT8 *)Buffer, Length);
}

typedef struct {
  VOID        *Reset;
  EFI_STATUS (EFIAPI *OutputString)(IN VOID *This, IN CHAR16 *String);
} TARGET_TEXT_OUTPUT;

// The host layer's formatter of a UCS-2 format string (to ASCII text).
UINTN HostEmuVSPrintUcs2Format (CHAR8 *Text, UINTN TextSize, CONST CHAR16 *Format, VA_LIST Marker);

STATIC VOID
ConsoleWrite (IN CONST CHAR8 *Text)
{
  CHAR16  Wide[512];

  AsciiStrToUnicodeStrS (Text, Wide, ARRAY_SIZE (Wide));
  ((TARGET_TEXT_OUTPUT *)gST->ConOut)->OutputString (gST->ConOut, Wide);
}

/// The firmware's console output (the serial port under QEMU).
UINTN EFIAPI
Print (IN CONST CHAR16 *Format, ...)
{
  CHAR8    Buffer[512];
  VA_LIST  Marker;
  UINTN    Length;

  VA_START (Marker, Format);
  Length = HostEmuVSPrintUcs2Format (Buffer, sizeof (Buffer), Format, Marker);
  VA_END (Marker);
  ConsoleWrite (Buffer);
  return Length;
}

UINTN EFIAPI
AsciiPrint (IN CONST CHAR8 *Format, ...)
{
  CHAR8    Buffer[512];
  VA_LIST  Marker;
  UINTN    Length;

  VA_START (Marker, Format);
  Length = AsciiVSPrint (Buffer, sizeof (Buffer), Format, Marker);
  VA_END (Marker);
  ConsoleWrite (Buffer);
  return Length;
}

VOID EFIAPI
EfiSignalEventReadyToBoot (VOID)
{
}

// ---- the SRAM window and files of the boot disk --------------------------

EFI_STATUS
UefiTargetReserveSram (VOID)
{
  EFI_PHYSICAL_ADDRESS  Base = QZKP_SRAM_BASE;
  EFI_STATUS            Status;

  Status = gBS->AllocatePages (AllocateAddress, EfiBootServicesData, EFI_SIZE_TO_PAGES (QZKP_SRAM_SIZE), &Base);
  if (EFI_ERROR (Status)) {
    UefiTargetSerialPrint ("The SRAM window at 0x%lx cannot be reserved: %r\n", (UINT64)QZKP_SRAM_BASE, Status);
    return Status;
  }

  mSramReserved = TRUE;
  ZeroMem ((VOID *)(UINTN)Base, QZKP_SRAM_SIZE);
  return EFI_SUCCESS;
}

typedef struct _TARGET_FILE TARGET_FILE;
struct _TARGET_FILE {
  UINT64  Revision;
  EFI_STATUS (EFIAPI *Open)(TARGET_FILE *This, TARGET_FILE **New, CHAR16 *Name, UINT64 Mode, UINT64 Attributes);
  EFI_STATUS (EFIAPI *Close)(TARGET_FILE *This);
  VOID  *Delete;
  EFI_STATUS (EFIAPI *Read)(TARGET_FILE *This, UINTN *Size, VOID *Buffer);
  VOID  *Write;
  VOID  *GetPosition;
  VOID  *SetPosition;
  EFI_STATUS (EFIAPI *GetInfo)(TARGET_FILE *This, EFI_GUID *Type, UINTN *Size, VOID *Buffer);
};

typedef struct {
  UINT64  Revision;
  EFI_STATUS (EFIAPI *OpenVolume)(VOID *This, TARGET_FILE **Root);
} TARGET_FILE_SYSTEM;

typedef struct {
  UINT64    Size;
  UINT64    FileSize;
  UINT64    PhysicalSize;
  EFI_TIME  Times[3];
  UINT64    Attribute;
  CHAR16    FileName[1];
} TARGET_FILE_INFO;

STATIC EFI_GUID  mLoadedImageGuid = { 0x5B1B31A1, 0x9562, 0x11D2, { 0x8E, 0x3F, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B } };
STATIC EFI_GUID  mFileSystemGuid  = { 0x964E5B22, 0x6459, 0x11D2, { 0x8E, 0x39, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B } };
STATIC EFI_GUID  mFileInfoGuid    = { 0x09576E92, 0x6D3F, 0x11D2, { 0x8E, 0x39, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B } };

typedef struct {
  UINT32      Revision;
  EFI_HANDLE  ParentHandle;
  VOID        *SystemTable;
  EFI_HANDLE  DeviceHandle;
} TARGET_LOADED_IMAGE_HEAD;

EFI_STATUS
UefiTargetReadFile (IN CONST CHAR16 *Name, OUT VOID **Data, OUT UINTN *Size)
{
  TARGET_LOADED_IMAGE_HEAD  *Image;
  TARGET_FILE_SYSTEM        *Fs;
  TARGET_FILE               *Root;
  TARGET_FILE               *File;
  UINT8                     InfoBuffer[512];
  UINTN                     InfoSize = sizeof (InfoBuffer);
  EFI_STATUS                Status;

  *Data = NULL;
  *Size = 0;
  Status = gBS->HandleProtocol (gImageHandle, &mLoadedImageGuid, (VOID **)&Image);
  if (!EFI_ERROR (Status)) {
    Status = gBS->HandleProtocol (Image->DeviceHandle, &mFileSystemGuid, (VOID **)&Fs);
  }

  if (!EFI_ERROR (Status)) {
    Status = Fs->OpenVolume (Fs, &Root);
  }

  if (EFI_ERROR (Status)) {
    return Status;
  }

  Status = Root->Open (Root, &File, (CHAR16 *)Name, 1 /* read */, 0);
  Root->Close (Root);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  Status = File->GetInfo (File, &mFileInfoGuid, &InfoSize, InfoBuffer);
  if (!EFI_ERROR (Status)) {
    *Size = (UINTN)((TARGET_FILE_INFO *)InfoBuffer)->FileSize;
    *Data = AllocateZeroPool (*Size + 1);
    Status = (*Data == NULL) ? EFI_OUT_OF_RESOURCES : File->Read (File, Size, *Data);
  }

  File->Close (File);
  if (EFI_ERROR (Status) && (*Data != NULL)) {
    FreePool (*Data);
    *Data = NULL;
  }

  return Status;
}
