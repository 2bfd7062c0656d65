/** @file
  Default exception handler of the compute node.

  Every exception that no registered handler takes is dumped on the debug
  output and then classified: a PCIe error that surfaced as a data abort in
  a PCIe window or as a restartable SError goes to the AER handler of the
  root port; a benign RAS record is reported as a status code and the core
  resumes; everything else is a fatal report.
**/
#include <PiDxe.h>
#include <Guid/DebugImageInfoTable.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/PrintLib.h>
#include <Library/ReportStatusCodeLib.h>
#include <Library/SerialPortLib.h>
#include <Library/QzkpQuorvaCcpAccessLib.h>
#include <Library/QzkpQuorvaDefaultExceptionHandlerLib.h>
#include <Library/QzkpQuorvaErrHndlLib.h>
#include <Library/QzkpQuorvaPciUtilityLib.h>
#include <Library/QzkpQuorvaTraceLib.h>

// Fields of the Arm exception syndrome register. For example, 0x96000045 gives EC 0x25 (data abort
// at the same level), IL 1 and ISS 0x45, whose low six bits hold fault status 5. The AET field is
// used here only for SError exceptions.
#define ESR_EC(Esr)   ((UINT32)(((Esr) >> 26) & 0x3F))
#define ESR_IL(Esr)   ((UINT32)(((Esr) >> 25) & 0x1))
#define ESR_ISS(Esr)  ((UINT32)((Esr) & 0x1FFFFFF))
#define ESR_AET(Esr)  ((UINT32)(((Esr) >> 10) & 0x7))

#define EC_SVC_AARCH64        0x15
#define EC_IABORT_LOWER       0x20
#define EC_IABORT_SAME        0x21
#define EC_PC_ALIGNMENT       0x22
#define EC_DABORT_LOWER       0x24
#define EC_DABORT_SAME        0x25
#define EC_SP_ALIGNMENT       0x23

#define AET_RESTARTABLE       2

#define PCI_AER_CAP_ID        0x0001
#define PCI_AER_ROOT_STATUS   0x30

/// Status code of a benign SError: software, ARM exception, OEM operation 0x8101.
#define RAS_REPORT_ONLY_CODE  0x03148101

/// Kind of the PCIe device in error (see GetPciErrorDevice).
#define PCI_KIND_UNDEFINED    8

/// Debug image info table (loaded images by address), when the core keeps one.
STATIC EFI_DEBUG_IMAGE_INFO_TABLE_HEADER  *mDebugImageTableHeader;

// Indexed by the UEFI AArch64 exception type, 0 to 3, so the order is fixed.
STATIC CONST CHAR8  *mExceptionTypeString[] = { "Synchronous", "IRQ", "FIQ", "SError" };

/// Correctable errors per device kind, searched in order; the end has kind
/// all ones.
STATIC struct {
  UINTN   Kind;
  UINT64  Count;
} mCeCountTable[] = {
  { 1, 0 }, { 2, 0 }, { 3, 0 }, { 4, 0 }, { 5, 0 }, { 6, 0 }, { 7, 0 }, { 8, 0 }, { MAX_UINTN, 0 }
};

// Returns a pointer into the table so that callers can raise or replace the count in place. A kind
// that is not listed gives NULL; the end marker stops the search before it can match.
STATIC UINT64 *
CeCounter (
  IN UINTN  Kind
  )
{
  UINTN  Index;

  for (Index = 0; mCeCountTable[Index].Kind != MAX_UINTN; Index++) {
    if (mCeCountTable[Index].Kind == Kind) {
      return &mCeCountTable[Index].Count;
    }
  }

  return NULL;
}

/// Fault status codes (ISS bits 5..0) and their texts; a leveled text
/// names the translation level from the low two bits of the code.
STATIC CONST struct {
  // First and Last are both inclusive. Codes in the gaps, such as 8 or 12, have no text.
  UINT8        First;
  UINT8        Last;
  BOOLEAN      Leveled;
  CONST CHAR8  *Text;
} mFaultStatusTexts[] = {
  { 0,  0,  FALSE, "Address size fault, zeroth level of translation or translation table base register" },
  { 1,  3,  TRUE,  "Address size fault" },
  { 4,  7,  TRUE,  "Translation fault" },
  { 9,  11, TRUE,  "Access flag fault" },
  { 13, 15, TRUE,  "Permission fault" },
  { 16, 16, FALSE, "Synchronous external abort" },
  { 17, 17, FALSE, "Asynchronous external abort" },
  { 20, 23, TRUE,  "Synchronous external abort on translation table walk" },
  { 24, 24, FALSE, "Synchronous parity error on memory access" },
  { 25, 25, FALSE, "Asynchronous parity error on memory access" },
  { 28, 31, TRUE,  "Synchronous parity error on memory access on translation table walk" },
  { 33, 33, FALSE, "Alignment fault" },
  { 34, 34, FALSE, "Debug event" },
  { 48, 48, FALSE, "TLB conflict abort" },
  { 51, 52, FALSE, "IMPLEMENTATION DEFINED" },
  { 53, 54, FALSE, "Domain fault" },
};

// The result is either a constant string or Buffer itself, so Buffer must live as long as the text
// is used. Code 6 falls in the range 4 to 7, its low two bits are 2, and the text becomes
// "Translation fault, second level". An unlisted code gives an empty string, never NULL.
STATIC CONST CHAR8 *
FaultStatusText (
  IN  UINT32  Fsc,
  OUT CHAR8   *Buffer,
  IN  UINTN   BufferSize
  )
{
  STATIC CONST CHAR8  *Level[] = { "zeroth level", "first level", "second level", "third level" };
  UINTN               Index;

  for (Index = 0; Index < ARRAY_SIZE (mFaultStatusTexts); Index++) {
    if ((Fsc >= mFaultStatusTexts[Index].First) && (Fsc <= mFaultStatusTexts[Index].Last)) {
      if (!mFaultStatusTexts[Index].Leveled) {
        return mFaultStatusTexts[Index].Text;
      }

      AsciiSPrint (Buffer, BufferSize, "%a, %a", mFaultStatusTexts[Index].Text, Level[Fsc & 3]);
      return Buffer;
    }
  }

  return "";
}

STATIC VOID
DescribeFaultStatus (
  IN CONST CHAR8  *Type,
  IN UINT32       Iss
  )
{
  // The longest levelled text has 81 characters, so it fits with its terminator.
  CHAR8  Buffer[100];

  DEBUG ((DEBUG_ERROR, "\n%a: %a\n", Type, FaultStatusText (Iss & 0x3F, Buffer, sizeof (Buffer))));
}

STATIC VOID
DescribeExceptionSyndrome (
  IN UINT64  Esr
  )
{
  CONST CHAR8  *Text = NULL;

  // Aborts print their own line from the fault status; the other listed classes only set Text. Any
  // other class prints nothing here, but its number is already in the ESR line of the dump.
  switch (ESR_EC (Esr)) {
    case EC_SVC_AARCH64:  Text = "SVC executed in AArch64"; break;
    case EC_PC_ALIGNMENT: Text = "PC alignment fault"; break;
    case EC_SP_ALIGNMENT: Text = "SP alignment fault"; break;
    case EC_IABORT_LOWER:
    case EC_IABORT_SAME:
      DescribeFaultStatus ("Instruction abort", ESR_ISS (Esr));
      break;
    case EC_DABORT_LOWER:
    case EC_DABORT_SAME:
      DescribeFaultStatus ("Data abort", ESR_ISS (Esr));
      break;
    default:
      break;
  }

  if (Text != NULL) {
    DEBUG ((DEBUG_ERROR, "\n %a \n", Text));
  }
}

STATIC UINT32
ImageRead32 (
  IN CONST UINT8  *Image,
  IN UINTN        Offset
  )
{
  UINT32  Value;

  // Copied rather than dereferenced because header offsets need not be aligned. There is no bounds
  // check here: the caller must have shown that Offset + 4 lies within the image.
  CopyMem (&Value, Image + Offset, sizeof (Value));
  return Value;
}

/// The debug file path of a PE/COFF image from its CodeView debug entry
/// (NULL when it has none); every offset is checked against the image size.
STATIC CONST CHAR8 *
PeCoffDebugPath (
  IN  CONST UINT8  *Image,
  IN  UINT64       ImageSize,
  OUT UINTN        *SizeOfHeaders
  )
{
  UINTN   Pe, Opt, Dir, DirSize, Entry, Raw;
  UINT32  RvaCount, Signature;
  UINT16  Magic;

  *SizeOfHeaders = 0;
  // The DOS header takes 0x40 bytes. This check covers the read at 0x3C and also keeps ImageSize -
  // 24 below from wrapping.
  if (ImageSize < 0x40) {
    return NULL;
  }

  // An image without the MZ mark is tried with its PE signature at offset 0. The subtraction form
  // of the bound avoids adding to an offset that comes from the image.
  Pe = ((Image[0] == 'M') && (Image[1] == 'Z')) ? ImageRead32 (Image, 0x3C) : 0;
  if ((Pe > ImageSize - 24) || (ImageRead32 (Image, Pe) != 0x00004550)) {
    return NULL;
  }

  // The optional header follows the 4-byte signature and the 20-byte COFF header. Requiring 112
  // bytes of it covers the furthest fixed field read below, the 32-bit directory count at offset
  // 108.
  Opt   = Pe + 24;
  if (Opt + 112 > ImageSize) {
    return NULL;
  }

  Magic          = (UINT16)(Image[Opt] | (Image[Opt + 1] << 8));
  *SizeOfHeaders = ImageRead32 (Image, Opt + 60);
  // PE32 (0x10B) and PE32+ (0x20B) differ in the width of some fields, which moves the directory
  // count from 92 to 108 and the directories from 96 to 112.
  if (Magic == 0x10B) {
    RvaCount = ImageRead32 (Image, Opt + 92);
    Dir      = Opt + 96;
  } else if (Magic == 0x20B) {
    RvaCount = ImageRead32 (Image, Opt + 108);
    Dir      = Opt + 112;
  } else {
    return NULL;
  }

  // The debug directory is data directory 6.
  if ((RvaCount <= 6) || (Dir + 7 * 8 > ImageSize)) {
    return NULL;
  }

  // A directory is an address followed by a size, 8 bytes together, so number 6 starts at Dir + 48
  // with its size at Dir + 52. The size must be read first, since the next line replaces Dir with
  // the address of the debug directory.
  DirSize = ImageRead32 (Image, Dir + 6 * 8 + 4);
  Dir     = ImageRead32 (Image, Dir + 6 * 8);
  // Debug entries are 28 bytes long. Each must lie completely inside both the directory and the
  // image before it is read.
  for (Entry = Dir; (DirSize >= 28) && (Entry + 28 <= Dir + DirSize) && (Entry + 28 <= ImageSize); Entry += 28) {
    if (ImageRead32 (Image, Entry + 12) != 2) {
      continue;   // not CodeView
    }

    // Field 20 is the address of the data in the loaded image, not its file position, and suits an
    // image that is already in memory. The check below leaves room for the signature and the
    // longest record header, 24 bytes.
    Raw = ImageRead32 (Image, Entry + 20);
    if (Raw + 24 >= ImageSize) {
      return NULL;
    }

    Signature = ImageRead32 (Image, Raw);
    // The path follows a header whose length depends on the signature. For RSDS that is 4 bytes of
    // signature, a 16-byte GUID and a 4-byte age, 24 in all.
    if (Signature == SIGNATURE_32 ('N', 'B', '1', '0')) {
      Raw += 16;
    } else if (Signature == SIGNATURE_32 ('R', 'S', 'D', 'S')) {
      Raw += 24;
    } else if (Signature == SIGNATURE_32 ('M', 'T', 'O', 'C')) {
      Raw += 20;
    } else {
      return NULL;
    }

    // The path must end inside the image.
    return (AsciiStrnLenS ((CONST CHAR8 *)Image + Raw, ImageSize - Raw) < ImageSize - Raw)
           ? (CONST CHAR8 *)Image + Raw : NULL;
  }

  return NULL;
}

/// The loaded image that holds Address: its base, the size of its PE/COFF
/// headers and its debug file path (NULL when none is found).
STATIC CONST CHAR8 *
GetImageName (
  IN  UINTN  Address,
  OUT UINTN  *ImageBase,
  OUT UINTN  *PeCoffSizeOfHeaders
  )
{
  EFI_DEBUG_IMAGE_INFO       *Table;
  EFI_LOADED_IMAGE_PROTOCOL  *Image;
  UINTN                      Base;
  UINTN                      Index;

  if ((mDebugImageTableHeader == NULL) || (mDebugImageTableHeader->EfiDebugImageInfoTable == NULL)) {
    return NULL;
  }

  Table = mDebugImageTableHeader->EfiDebugImageInfoTable;
  for (Index = 0; Index < mDebugImageTableHeader->TableSize; Index++) {
    // Table slots can be empty or describe another kind of image, so both are skipped before the
    // loaded image protocol is followed.
    if ((Table[Index].NormalImage == NULL) ||
        (Table[Index].NormalImage->ImageInfoType != EFI_DEBUG_IMAGE_INFO_TYPE_NORMAL))
    {
      continue;
    }

    Image = Table[Index].NormalImage->LoadedImageProtocolInstance;
    Base  = (UINTN)Image->ImageBase;
    if ((Address >= Base) && (Address <= Base + Image->ImageSize)) {
      *ImageBase = Base;
      // The first image that holds the address ends the search, even when it has no debug path.
      // ImageBase is then set although the result is NULL.
      return PeCoffDebugPath (Image->ImageBase, Image->ImageSize, PeCoffSizeOfHeaders);
    }
  }

  return NULL;
}

STATIC VOID
DumpExceptionContext (
  IN UINTN                       ExceptionType,
  IN EFI_SYSTEM_CONTEXT_AARCH64  *Ctx
  )
{
  CHAR8   Buffer[100];
  CHAR8   Name[4][8];
  UINTN   Length;
  UINTN   Index;
  UINTN   Column;

  Length = AsciiSPrint (Buffer, sizeof (Buffer), "\n\n%a Exception at 0x%016lx\n",
                        (ExceptionType < ARRAY_SIZE (mExceptionTypeString)) ? mExceptionTypeString[ExceptionType] : "Unknown",
                        Ctx->ELR);
  // Written straight to the serial port, so this line appears whatever the debug print mask says.
  // The register dump below goes through DEBUG and is filtered.
  SerialPortWrite ((UINT8 *)Buffer, Length);

  DEBUG_CODE_BEGIN ();
  CONST CHAR8  *Pdb;
  UINTN        ImageBase;
  UINTN        HeaderSize;

  Pdb = GetImageName ((UINTN)Ctx->ELR, &ImageBase, &HeaderSize);
  // ImageBase has a value only if an image was found, so it may be printed only behind this test.
  if (Pdb != NULL) {
    DEBUG ((DEBUG_ERROR, "%a loaded at 0x%016lx \n", Pdb, (UINT64)ImageBase));
  }
  DEBUG_CODE_END ();

  // Seven rows of four cover X0 to X27. X28 follows on its own row with FP and LR, which the
  // context keeps as separate fields instead of X29 and X30.
  for (Index = 0; Index < 28; Index += 4) {
    for (Column = 0; Column < 4; Column++) {
      AsciiSPrint (Name[Column], sizeof (Name[Column]), "X%d", (INT32)(Index + Column));
    }

    DEBUG ((DEBUG_ERROR, "%a%4a 0x%016lx %4a 0x%016lx %4a 0x%016lx %4a 0x%016lx\n", (Index == 0) ? "\n" : "",
            Name[0], Ctx->X[Index], Name[1], Ctx->X[Index + 1], Name[2], Ctx->X[Index + 2], Name[3], Ctx->X[Index + 3]));
  }

  DEBUG ((DEBUG_ERROR, "  X28 0x%016lx   FP 0x%016lx   LR 0x%016lx  \n", Ctx->X[28], Ctx->FP, Ctx->LR));
  for (Index = 0; Index < 32; Index += 2) {
    AsciiSPrint (Name[0], sizeof (Name[0]), "V%d", (INT32)Index);
    AsciiSPrint (Name[1], sizeof (Name[1]), "V%d", (INT32)(Index + 1));
    // The upper half is printed first, so the two words read as one 128-bit number.
    DEBUG ((DEBUG_ERROR, "%a%4a 0x%016lx %016lx %4a 0x%016lx %016lx\n", (Index == 0) ? "\n" : "",
            Name[0], Ctx->V[Index][1], Ctx->V[Index][0], Name[1], Ctx->V[Index + 1][1], Ctx->V[Index + 1][0]));
  }

  DEBUG ((DEBUG_ERROR, "\n  SP 0x%016lx  ELR 0x%016lx  SPSR 0x%08lx  FPSR 0x%08lx\n ESR 0x%08lx          FAR 0x%016lx\n",
          Ctx->SP, Ctx->ELR, Ctx->SPSR, Ctx->FPSR, Ctx->ESR, Ctx->FAR));
  DEBUG ((DEBUG_ERROR, "\n ESR : EC 0x%02x  IL 0x%x  ISS 0x%08x\n", ESR_EC (Ctx->ESR), ESR_IL (Ctx->ESR), ESR_ISS (Ctx->ESR)));
  DescribeExceptionSyndrome (Ctx->ESR);
}

/// Finds the AER capability of the root port 0:0.0.
STATIC EFI_STATUS
LocateRootPortAer (
  OUT EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL  **RootBridgeIo,
  OUT UINT32                           *Offset
  )
{
  if (EFI_ERROR (GetPciRootBridgeIo (RootBridgeIo)) || (*RootBridgeIo == NULL)) {
    return EFI_NOT_FOUND;
  }

  if (EFI_ERROR (LocatePciExpressCapabilityRegBlockPciRootBridgeIo (*RootBridgeIo, EFI_PCI_ADDRESS (0, 0, 0, 0),
                                                                      PCI_AER_CAP_ID, Offset)))
  {
    return EFI_NOT_FOUND;
  }

  // PCIe extended capabilities start at 0x100 in configuration space; a lower offset cannot be
  // one.
  ASSERT (*Offset >= 0x100);
  return EFI_SUCCESS;
}

/// Reads or writes Count registers of the root port's AER capability from
/// Register on.
STATIC EFI_STATUS
AccessRootPortAer (
  IN     BOOLEAN  Write,
  IN     UINT32   Register,
  IN     UINTN    Count,
  IN OUT UINT32   *Buffer
  )
{
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL  *RootBridgeIo;
  UINT32                           Offset;
  UINT64                           Address;
  EFI_STATUS                       Status;

  Status = LocateRootPortAer (&RootBridgeIo, &Offset);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  // Extended register numbers go in the upper half of the address.
  Address = EFI_PCI_ADDRESS (0, 0, 0, 0) | ((UINT64)(Offset + Register) << 32);
  // Count is in 32-bit registers, not bytes. With the capability at 0x100, the root error status
  // at 0x30 is reached through extended register 0x130 in bits 63..32 of Address.
  return (Write ? RootBridgeIo->Pci.Write : RootBridgeIo->Pci.Read)(RootBridgeIo, EfiPciWidthUint32, Address, Count,
                                                                     Buffer);
}

STATIC EFI_STATUS
ReadRootPortAer (
  OUT PciAerRegisters  *Aer
  )
{
  // The structure is filled as a run of 32-bit registers from the start of the capability, so its
  // fields must keep the register order.
  return AccessRootPortAer (FALSE, 0, sizeof (*Aer) / sizeof (UINT32), (UINT32 *)Aer);
}

STATIC EFI_STATUS
ClearRootErrorStatus (
  IN UINT32  Value
  )
{
  // Write-one-to-clear: the bits that were reported.
  return AccessRootPortAer (TRUE, PCI_AER_ROOT_STATUS, 1, &Value);
}

// Replaces parts of the register copy in Aer to imitate an error of one device kind; the hardware
// registers stay untouched. The parameter is the kind in bits 11..8 plus a low byte: for kind 3,
// 0x30E asks for an uncorrectable error, 0x30D for a correctable one and 0x30C for the counter
// jump alone. Kinds whose bus entry is not valid are skipped.
STATIC VOID
InsertPseudoAerError (
  IN OUT PciAerRegisters  *Aer,
  IN     UINTN            Kind
  )
{
  // Kind -> bus information index and device number (kind 8: bus 10).
  STATIC CONST INT8   IndexOfKind[] = { -1, 4, 5, 1, 0, 2, 3, 6 };
  STATIC CONST UINT8  DeviceOfKind[] = { 0, 0, 0, 4, 0, 0, 9, 0 };
  PciBusInfo          *Info;
  UINT8               Bus;
  UINT8               Device;
  UINT16              Base;
  UINT64              *Count;

  ASSERT ((Kind >= 1) && (Kind <= 8));
  if ((Kind < 1) || (Kind > 8)) {
    return;
  }

  // The tables above end at index 7, so kind 8 has to be handled before they are indexed.
  Device = (Kind == 8) ? 0 : DeviceOfKind[Kind];
  if (Kind == 8) {
    Bus = 10;
  } else {
    Info = GetPciBusInfoByIndex ((UINT32)IndexOfKind[Kind]);
    if (Info->Valid == 0) {
      return;
    }

    Bus = Info->Bus;
  }

  Base  = (UINT16)((Kind << 8) & 0xF00);
  Count = CeCounter (Kind);
  if (IsPseudoErrorParam (0x0A, Base | 0x0E)) {
    DEBUG ((DEBUG_ERROR, "Insert Pseudo Error: Device=%d(%d:%d:%d) UE\n", (INT32)Kind, Bus, Device, 0));
    // The whole status is replaced, but only one half of the source register is. A source
    // identifier is bus << 8 | device << 3, so bus 3, device 9 is 0x0348; uncorrectable sources go
    // in the upper half, correctable ones in the lower.
    Aer->RootErrorStatus           = PCI_AER_ROOT_ERR_UNCOR_RECEIVED;
    Aer->ErrorSourceIdentification = (Aer->ErrorSourceIdentification & 0xFFFF) |
                                     ((UINT32)((Bus << 8) | (Device << 3)) << 16);
  } else if (IsPseudoErrorParam (0x0A, Base | 0x0D)) {
    DEBUG ((DEBUG_ERROR, "Insert Pseudo Error: Device=%d(%d:%d:%d) CE\n", (INT32)Kind, Bus, Device, 0));
    Aer->RootErrorStatus           = PCI_AER_ROOT_ERR_COR_RECEIVED;
    Aer->ErrorSourceIdentification = (Aer->ErrorSourceIdentification & 0xFFFF0000) | (UINT32)((Bus << 8) | (Device << 3));
    // The jump happens only at exactly 5, so it is not repeated while the count goes on from 4995.
    // This runs before the handler adds the current error.
    if (*Count == 5) {
      DEBUG ((DEBUG_ERROR, "Insert Pseudo Error: Device=%d(%d:%d:%d) CE Count 5->4995\n", (INT32)Kind, Bus, Device, 0));
      *Count = 4995;
    }
  } else if (IsPseudoErrorParam (0x0A, Base | 0x0C)) {
    if (*Count == 5) {
      DEBUG ((DEBUG_ERROR, "Insert Pseudo Error: Device=%d CE(%d:%d:%d) Count 5->4995\n", (INT32)Kind, Bus, Device, 0));
      *Count = 4995;
    }
  }
}

STATIC VOID
InsertPseudoPciErrors (
  IN OUT PciAerRegisters  *Aer
  )
{
  STATIC CONST UINT8  Order[] = { 4, 3, 5, 6, 1, 2, 7, 8 };
  UINTN               Index;

  if (!IsPseudoError (0x0A, NULL)) {
    return;
  }

  // All kinds work on the same copy, so when several are requested the later one in Order decides
  // the root status.
  for (Index = 0; Index < ARRAY_SIZE (Order); Index++) {
    InsertPseudoAerError (Aer, Order[Index]);
  }
}

EFI_STATUS
EFIAPI
GetPciErrorInformation (
  OUT PciErrorInfo  *PciError
  )
{
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL  *RootBridgeIo;
  PciAerRegisters                  Aer;
  EFI_STATUS                       Status;

  ZeroMem (PciError, sizeof (*PciError));
  if (EFI_ERROR (GetPciRootBridgeIo (&RootBridgeIo))) {
    return EFI_NOT_FOUND;
  }

  ZeroMem (&Aer, sizeof (Aer));
  Status = ReadRootPortAer (&Aer);
  if (EFI_ERROR (Status)) {
    // Where assertions are enabled the node stops here; the return serves builds or phases in
    // which they are quiet.
    ASSERT_EFI_ERROR (Status);
    return EFI_NOT_FOUND;
  }

  InsertPseudoPciErrors (&Aer);
  DEBUG ((DEBUG_INFO, "%a(): Aer.RootErrorStatus = 0x%08x\n", "GetPciErrorInformation", Aer.RootErrorStatus));
  DEBUG ((DEBUG_INFO, "%a(): Aer.ErrorSourceIdentification = 0x%08x\n", "GetPciErrorInformation",
          Aer.ErrorSourceIdentification >> 16));
  DEBUG ((DEBUG_INFO, "%a(): Aer.CorrectableErrorSourceIdentification = 0x%08x\n", "GetPciErrorInformation",
          Aer.ErrorSourceIdentification & 0xFFFF));

  PciError->RootErrorStatus           = Aer.RootErrorStatus;
  PciError->ErrorSourceIdentification = Aer.ErrorSourceIdentification;
  // Severity is 1 for correctable, 2 for uncorrectable non-fatal and 3 for fatal errors. The
  // uncorrectable test comes second on purpose of order: when both bits are set, its higher
  // severity replaces the 1.
  if ((Aer.RootErrorStatus & PCI_AER_ROOT_ERR_COR_RECEIVED) != 0) {
    PciError->CorrectableReceived = 1;
    PciError->Severity            = 1;
  }

  if ((Aer.RootErrorStatus & PCI_AER_ROOT_ERR_UNCOR_RECEIVED) != 0) {
    PciError->UncorrectableReceived = 1;
    PciError->Severity              = ((Aer.RootErrorStatus & PCI_AER_ROOT_FATAL_RECEIVED) != 0) ? 3 : 2;
  }

  // Both identifiers are copied regardless of the status bits, so use each one only when its
  // received flag is set.
  PciError->CorrectableSourceId      = (UINT16)(Aer.ErrorSourceIdentification & 0xFFFF);
  PciError->UncorrectableSourceId    = (UINT16)(Aer.ErrorSourceIdentification >> 16);
  PciError->UncorrectableErrorStatus = Aer.UncorrectableErrorStatus;
  PciError->CorrectableErrorStatus   = Aer.CorrectableErrorStatus;
  return EFI_SUCCESS;
}

UINTN
EFIAPI
GetPciErrorDevice (
  IN UINT16  *ErrorSource
  )
{
  UINT8       Bus, Device, Function;
  UINTN       Kind;
  PciBusInfo  *Info;

  Bus      = (UINT8)(*ErrorSource >> 8);
  Device   = (UINT8)((*ErrorSource >> 3) & 0x1F);
  Function = (UINT8)(*ErrorSource & 0x7);
  DEBUG ((DEBUG_INFO, "%a(): {Bus,Dev,Func}={0x%x, 0x%x, 0x%x}\n", __func__, Bus, Device, Function));
  // The two fixed root bus devices are matched before the bus table is searched. Source 0x0020
  // splits into bus 0, device 4, function 0 and gives kind 3. Results are always 1 to 8, and each
  // of these has an entry in mCeCountTable.
  if ((Bus == 0) && (Device == 0) && (Function == 0)) {
    Kind = 4;
  } else if ((Bus == 0) && (Device == 4) && (Function == 0)) {
    Kind = 3;
  } else {
    Info = FindPciBusInfoByBus (Bus);
    if (Info == NULL) {
      Kind = PCI_KIND_UNDEFINED;
    } else {
      switch (Info->Device) {
        case PCI_DEV_ROOT_PORT:
        case PCI_DEV_ROOT_SECOND:
          Kind = 4;
          break;
        case PCI_DEV_SWITCH_UP:
          Kind = 5;
          break;
        case PCI_DEV_SWITCH_INTERNAL:
          Kind = 6;
          break;
        case PCI_DEV_SSD:
          Kind = 1;
          break;
        case PCI_DEV_GBE:
          Kind = 2;
          break;
        case PCI_DEV_PCI_SLOT:
          Kind = 7;
          break;
        default:
          Kind = PCI_KIND_UNDEFINED;
          break;
      }
    }
  }

  DEBUG ((DEBUG_INFO, "%a(): PciErrorDevice = 0x%x\n", __func__, (UINT32)Kind));
  return Kind;
}

STATIC VOID
FillPciIoErrorData (
  OUT PciIoErrorData      *Data,
  IN  UINT16              Source,
  IN  UINTN               Kind,
  IN  CONST PciErrorInfo  *Info
  )
{
  ZeroMem (Data, sizeof (*Data));
  Data->Bus                      = Source >> 8;
  Data->Device                   = (Source >> 3) & 0x1F;
  Data->Function                 = Source & 0x7;
  Data->Kind                     = Kind;
  Data->Severity                 = Info->Severity;
  Data->RootErrorStatus          = Info->RootErrorStatus;
  Data->UncorrectableErrorStatus = Info->UncorrectableErrorStatus;
  Data->CorrectableErrorStatus   = Info->CorrectableErrorStatus;
}

// TRUE tells the caller that the exception was a PCIe error and has been dealt with; FALSE leaves
// it to the caller to classify. An uncorrectable error is examined first and does not return, so a
// correctable one received at the same time is not counted.
BOOLEAN
EFIAPI
QzkpQuorvaPciIoRasHandler (
  IN UINTN               ExceptionType,
  IN EFI_SYSTEM_CONTEXT  SystemContext
  )
{
  PciErrorInfo    Info;
  PciIoErrorData  Data;
  UINTN           Kind;
  UINT64          *Count;
  UINT64          CeCount;
  UINT16          Source;

  if (EFI_ERROR (GetPciErrorInformation (&Info))) {
    return FALSE;
  }

  if (Info.UncorrectableReceived != 0) {
    Source = Info.UncorrectableSourceId;
    Kind   = GetPciErrorDevice (&Source);
    FillPciIoErrorData (&Data, Source, Kind, &Info);
    ErrHndlReportPciError (ExceptionType, &SystemContext, &Data);
    // The error log record and its notice tell the service processor.
    CpuDeadLoop ();
    return TRUE;
  }

  if (Info.CorrectableReceived == 0) {
    return FALSE;
  }

  Source = Info.CorrectableSourceId;
  Kind   = GetPciErrorDevice (&Source);
  Count  = CeCounter (Kind);
  ASSERT (Count != NULL);
  if (Count == NULL) {
    return FALSE;
  }

  DEBUG ((DEBUG_VERBOSE, "%a(): Device=%d : Count=%d\n", __func__, (INT32)Kind, (INT32)*Count));
  // The current error is included before the comparison, so the report starts with the error that
  // brings the count up to the threshold. The assertion catches a wrap to zero.
  CeCount = ++*Count;
  ASSERT (CeCount != 0);
  if (CeCount < PCI_CE_THRESHOLD) {
    // Below the threshold the error is only counted. Writing back the status that was read clears
    // those bits, and the interrupted code can go on.
    ClearRootErrorStatus (Info.RootErrorStatus);
    return TRUE;
  }

  FillPciIoErrorData (&Data, Source, Kind, &Info);
  ErrHndlReportPciError (ExceptionType, &SystemContext, &Data);
  return TRUE;
}

STATIC VOID
HandleSErrorRas (
  IN UINTN               ExceptionType,
  IN EFI_SYSTEM_CONTEXT  SystemContext
  )
{
  EFI_SYSTEM_CONTEXT_AARCH64  *Ctx;
  CpufwCommonEventData        Event;
  UINT64                      Status;
  UINT32                      Ierr;
  BOOLEAN                     Fatal;

  // PCIe errors can also arrive as SErrors, so the root port is asked before the core's own error
  // record is judged.
  if (QzkpQuorvaPciIoRasHandler (ExceptionType, SystemContext)) {
    return;
  }

  Ctx    = SystemContext.SystemContextAArch64;
  Status = ReadErxStatusEl1 ();
  Fatal  = FALSE;
  // Only records with 1 in the low byte can be fatal here; the next five bits then decide. Status
  // 0x0401 gives 4, which is fatal unless bit 7 of control block byte 7 is set, so an all-zero
  // block makes it fatal. Values 1 and 2 are benign, and any value not listed is fatal.
  if ((Status & 0xFF) == 1) {
    Ierr = (UINT32)((Status >> 8) & 0x1F);
    switch (Ierr) {
      case 1:
      case 2:
        break;
      case 4:
      case 5:
        Fatal = (CcpRead8 (7) & BIT7) == 0;
        break;
      default:
        Fatal = TRUE;
        break;
    }
  }

  if (Fatal) {
    ErrHndlReportRasError (ExceptionType, &SystemContext);
    CpuDeadLoop ();
    return;
  }

  ZeroMem (&Event, sizeof (Event));
  CopyGuid (&Event.Guid, &gQzkpCpufwCommonEventGuid);
  // Packs four leading digits, the low 16 status bits and the low 32 ESR bits into one word.
  // Exception type 3 with status 0x0101 and ESR 0xBE000800 gives 0x32130101BE000800.
  Event.ErrorCode = (0x3ULL << 60) | (2ULL << 56) | (1ULL << 52) | ((UINT64)(ExceptionType & 0xF) << 48) |
                    ((Status & 0xFFFF) << 32) | (Ctx->ESR & 0xFFFFFFFF);
  Event.Info1 = ReadErxAddrEl1 ();
  Event.Info2 = Ctx->ELR;
  Event.Info3 = Ctx->FAR;
  // Reporting does not stop the node: control returns through the callers and the interrupted code
  // resumes.
  REPORT_STATUS_CODE_WITH_EXTENDED_DATA (EFI_ERROR_CODE, RAS_REPORT_ONLY_CODE, &Event, sizeof (Event));
}

STATIC BOOLEAN
InPcieWindow (
  IN UINT64  Address
  )
{
  // Bounds are inclusive. The three windows span 32 MiB, 256 MiB and 256 GiB.
  return ((Address >= 0x30000000) && (Address <= 0x31FFFFFF)) ||
         ((Address >= 0x70000000) && (Address <= 0x7FFFFFFF)) ||
         ((Address >= 0x4000000000ULL) && (Address <= 0x7FFFFFFFFFULL));
}

STATIC VOID
ClassifyRasException (
  IN UINTN               ExceptionType,
  IN EFI_SYSTEM_CONTEXT  SystemContext
  )
{
  EFI_SYSTEM_CONTEXT_AARCH64  *Ctx = SystemContext.SystemContextAArch64;

  // The fault address is compared with the windows only for a data abort taken at the same
  // exception level. If the root port shows no error, control falls through to the fatal report
  // below, whereas the restartable SError branch always returns or stops by itself.
  if ((ExceptionType == EXCEPT_AARCH64_SYNCHRONOUS_EXCEPTIONS) && (ESR_EC (Ctx->ESR) == EC_DABORT_SAME) &&
      InPcieWindow (Ctx->FAR))
  {
    if (QzkpQuorvaPciIoRasHandler (ExceptionType, SystemContext)) {
      return;
    }
  } else if ((ExceptionType == EXCEPT_AARCH64_SERROR) && (ESR_AET (Ctx->ESR) == AET_RESTARTABLE)) {
    HandleSErrorRas (ExceptionType, SystemContext);
    return;
  }

  ErrHndlReportException (ExceptionType, &SystemContext);
  CpuDeadLoop ();
}

EFI_STATUS
EFIAPI
DefaultExceptionHandlerConstructor (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  UINTN  Index;

  (VOID)ImageHandle;
  // A fresh module: no correctable errors counted yet.
  for (Index = 0; mCeCountTable[Index].Kind != MAX_UINTN; Index++) {
    mCeCountTable[Index].Count = 0;
  }

  mDebugImageTableHeader = NULL;
  // Without a system table the loop does not run. If the debug image table is absent the pointer
  // stays NULL, GetImageName finds nothing, and the dump merely lacks its image line.
  for (Index = 0; (SystemTable != NULL) && (Index < SystemTable->NumberOfTableEntries); Index++) {
    if (CompareGuid (&SystemTable->ConfigurationTable[Index].VendorGuid, &gEfiDebugImageInfoTableGuid)) {
      mDebugImageTableHeader = SystemTable->ConfigurationTable[Index].VendorTable;
      return EFI_SUCCESS;
    }
  }

  return EFI_NOT_FOUND;
}

VOID
EFIAPI
DefaultExceptionHandler (
  IN UINTN                   ExceptionType,
  IN OUT EFI_SYSTEM_CONTEXT  SystemContext
  )
{
  // The dump must come first, because classification may stop the node and never return.
  DumpExceptionContext (ExceptionType, SystemContext.SystemContextAArch64);
  ClassifyRasException (ExceptionType, SystemContext);
}
