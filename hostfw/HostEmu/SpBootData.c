/** @file
  Service-processor side preparation of the SRAM window for the tests.
**/
#include <HostEmu/HostEmu.h>
#include <HostEmu/SpBootData.h>
#include <string.h>

/* Fills a boot data structure with a default node and lays it out in the SRAM window at the
   offsets the structure itself names. Callers take the defaults, change fields, then call
   HostEmuSpWriteBootData, which clears the window first; changes to the structure have no effect
   on the window until then. Area offsets count from the layout header, and table offsets from the
   start of the hardware description area. The writer also remembers where the core status bytes
   went, so that they can be read back later. */
#define LAYOUT_HEADER   0x10000
#define HWD_SCRIPT      0x4000
#define HWD_CCP         0x4800

VOID
HostEmuSpDefaultBootData (OUT HOST_EMU_SP_BOOT_DATA *D)
{
  /* One row per table type: offset within the hardware description area, then size. Row 0 is a
     placeholder, since the writer starts at type 1. */
  static const UINT32 Tables[HOST_EMU_SP_HWD_TYPES][2] = {
    { 0, 0 }, { 0x80, 256 }, { 0x180, 4096 }, { 0x1180, 4096 }, { 0x2380, 64 },
    { 0x23C0, 64 }, { 0x2400, 64 }, { 0x2480, 128 }, { 0x2500, 128 }
  };

  memset (D, 0, sizeof (*D));
  D->LayoutWord0    = 2;
  D->WorkAreaOffset = 0x3400;
  D->WorkAreaSize   = 0x2000;
  D->FurtherOffset  = 0x4F0000;
  D->FurtherSize    = 0x300000;
  D->PnvOffset      = 0x30000;
  D->PnvSize        = 0x30000;
  D->HwdAreaOffset  = 0x60000;
  D->HwdAreaSize    = 0x490000;
  D->InterLogOffset = 0x1400;
  D->InterLogSize   = 0x2000;
  memcpy (D->HwdTable, Tables, sizeof (Tables));
  D->NodeNumber     = 5;
  D->NodeType       = 1;
  D->FwVersionMajor = 1;
  D->FwVersionMinor = 2;
  /* Six bytes without a terminator; readers must supply their own NUL. */
  memcpy (D->OemId, "QZKPQV", 6);
  memset (D->CoreStatus, 4, sizeof (D->CoreStatus));
  memset (D->CmgStatus, 4, sizeof (D->CmgStatus));
  D->CmgSize[0] = 8ULL << 30;
  D->CmgSize[1] = 8ULL << 30;
  D->CmgSize[2] = 8ULL << 30;
  D->CmgSize[3] = 8ULL << 30;
  D->BootScript = "setenv boot-device disk\n";
}

STATIC VOID
Put (UINT64 Offset, CONST VOID *Data, UINTN Length)
{
  /* Data that does not fit entirely is dropped without a report, never cut. Testing Offset first
     keeps the subtraction from wrapping. */
  if ((Offset < HOST_EMU_SRAM_SIZE) && (Length <= HOST_EMU_SRAM_SIZE - Offset)) {
    memcpy ((UINT8 *)(UINTN)(HOST_EMU_SRAM_BASE + Offset), Data, Length);
  }
}

STATIC VOID Put16 (UINT64 Offset, UINT16 V) { Put (Offset, &V, 2); }
STATIC VOID Put32 (UINT64 Offset, UINT32 V) { Put (Offset, &V, 4); }
STATIC VOID Put64 (UINT64 Offset, UINT64 V) { Put (Offset, &V, 8); }

/* Window offset of the core status bytes, set by HostEmuSpWriteBootData. Zero means nothing has
   been written yet, and HostEmuSpCoreStatus then answers 4, the default status. */
STATIC UINT64  mCoreStatusOffset;

UINT8
HostEmuSpCoreStatus (UINTN Position)
{
  if ((mCoreStatusOffset == 0) || (Position >= HOST_EMU_SP_CORES)) {
    return 4;
  }

  /* Read from the window on each call, so a status changed there since the boot data was written
     is seen. */
  return *(volatile UINT8 *)(UINTN)(HOST_EMU_SRAM_BASE + mCoreStatusOffset + Position);
}

VOID
HostEmuSpWriteBootData (IN CONST HOST_EMU_SP_BOOT_DATA *D)
{
  /* Clears everything left in the window, including what earlier code stored there. The boot
     script's terminator also relies on these zeros. */
  memset ((VOID *)(UINTN)HOST_EMU_SRAM_BASE, 0, HOST_EMU_SRAM_SIZE);

  Put16 (LAYOUT_HEADER + 0x00, D->LayoutWord0);
  Put16 (LAYOUT_HEADER + 0x02, 0);
  Put32 (LAYOUT_HEADER + 0x10, D->WorkAreaOffset);
  Put32 (LAYOUT_HEADER + 0x14, D->WorkAreaSize);
  Put32 (LAYOUT_HEADER + 0x18, D->FurtherOffset);
  Put32 (LAYOUT_HEADER + 0x1C, D->FurtherSize);
  Put32 (LAYOUT_HEADER + 0x20, D->PnvOffset);
  Put32 (LAYOUT_HEADER + 0x24, D->PnvSize);
  Put32 (LAYOUT_HEADER + 0x28, D->HwdAreaOffset);
  Put32 (LAYOUT_HEADER + 0x2C, D->HwdAreaSize);
  Put32 (LAYOUT_HEADER + 0x30, D->InterLogOffset);
  Put32 (LAYOUT_HEADER + 0x34, D->InterLogSize);

  /* With the defaults this is 0x10000 + 0x60000 = 0x70000. */
  UINT64 Hwd = (UINT64)LAYOUT_HEADER + D->HwdAreaOffset;
  Put16 (Hwd, 2);
  for (UINTN T = 1; T < HOST_EMU_SP_HWD_TYPES; T++) {
    /* Type T uses directory slot T - 1, as type 0 has none. Type 1 lands at 0x10 and 0x14, type 8
       at 0x48 and 0x4C. */
    Put32 (Hwd + 0x10 + 8 * (T - 1), D->HwdTable[T][0]);
    Put32 (Hwd + 0x14 + 8 * (T - 1), D->HwdTable[T][1]);
  }

  UINT64 Node = Hwd + D->HwdTable[1][0];
  UINT8  Byte = D->NodeNumber;
  Put (Node + 8, &Byte, 1);
  Byte = D->NodeType;
  Put (Node + 9, &Byte, 1);
  Put (Node + 194, D->OemId, 6);
  Put (Node + 240, &D->FwVersionMajor, 1);
  Put (Node + 241, &D->FwVersionMinor, 1);

  Put (Hwd + D->HwdTable[2][0], D->CoreStatus, sizeof (D->CoreStatus));
  mCoreStatusOffset = Hwd + D->HwdTable[2][0];
  Put (Hwd + D->HwdTable[2][0] + 128, &D->PeFeatures, 1);

  UINT64 Mem = Hwd + D->HwdTable[3][0];
  for (UINTN I = 0; I < 32; I++) {
    Put32 (Mem + 96 + 4 * I, D->ReservedPage[I]);
  }

  Put64 (Mem + 0xF0, D->JobMemoryMb);
  /* Sizes are 16 bytes apart, statuses one byte apart: CMG 3 has its size at 256 + 48 = 304 and
     its status at 387. */
  for (UINTN N = 0; N < HOST_EMU_SP_CMGS; N++) {
    Put64 (Mem + 256 + 16 * N, D->CmgSize[N]);
    Put (Mem + 384 + N, &D->CmgStatus[N], 1);
  }

  /* A raw script takes precedence over the text one and may fill all 2048 bytes, leaving no
     terminator. The text form stops at 2047, so a NUL from the cleared window always follows it. */
  if (D->BootScriptRaw != NULL) {
    Put (Hwd + HWD_SCRIPT, D->BootScriptRaw, D->BootScriptRawLength < 2048 ? D->BootScriptRawLength : 2048);
  } else if (D->BootScript != NULL) {
    UINTN Len = strlen (D->BootScript);
    Put (Hwd + HWD_SCRIPT, D->BootScript, Len < 2047 ? Len : 2047);
  }

  Put (Hwd + HWD_CCP, D->Ccp, sizeof (D->Ccp));
}

VOID
HostEmuSpSetCcp32 (IN OUT HOST_EMU_SP_BOOT_DATA *D, UINTN Offset, UINT32 Value)
{
  /* Changes the structure only; HostEmuSpWriteBootData must follow for it to reach the window. An
     offset whose four bytes would run past the end of Ccp is ignored. */
  if (Offset + 4 <= sizeof (D->Ccp)) {
    memcpy (D->Ccp + Offset, &Value, 4);
  }
}

VOID
HostEmuSpSetCcp16 (IN OUT HOST_EMU_SP_BOOT_DATA *D, UINTN Offset, UINT16 Value)
{
  if (Offset + 2 <= sizeof (D->Ccp)) {
    memcpy (D->Ccp + Offset, &Value, 2);
  }
}
