/** @file
  The node's memory as a list of ranges per core memory group (CMG), each
  system or job memory, built from the memory description (HWD type 3) and
  the fixed physical address windows of the CMGs.

  Entries come from a static pool of 256. The list head is always the first
  pool entry, so a new list makes the previous one unreachable; its entries
  are therefore handed out again, and any number of lists can be built in
  the life of a module.
**/
#include <Uefi.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/QzkpQuorvaHwdAccessLib.h>
#include <Library/QzkpQuorvaMemoryLib.h>

// Turns the size of each available CMG into a list of address ranges. GetMemoryInfo resets the
// pool, takes the head and has CreateCmgMemoryInfo append the ranges of one CMG after another.
// That function walks the CMG's windows from the top down in 32 MiB blocks, once to place job
// memory and once to list everything else as system memory. Neighbouring blocks of one kind fold
// into a single entry, so a list stays short. The pool is shared by all calls: a list is valid
// only until the next GetMemoryInfo, and nothing here locks it.
#define PAGE_64KB   0x10000ULL
#define CHUNK_32MB  0x2000000ULL
#define NO_BLOCK    (-1)

typedef struct {
  UINT64  CmgNum;
  UINT64  Base;
  UINT64  Size;
} CMG_WINDOW;

// The rows of one CMG must stay in ascending address order: GetCmgMemoryEnd fills them forwards,
// GetNextLowerBlock searches them backwards, and GetCmgFirstBase takes the first match. CMG 0 has
// 2 + 2 + 4 GiB in three separate windows, the others 8 GiB in one.
STATIC CONST CMG_WINDOW  mCmgWindow[] = {
  { 0, 0x80000000ULL,   0x80000000ULL  },
  { 0, 0x8000000000ULL, 0x80000000ULL  },
  { 0, 0x8100000000ULL, 0x100000000ULL },
  { 1, 0x8800000000ULL, 0x200000000ULL },
  { 2, 0x9000000000ULL, 0x200000000ULL },
  { 3, 0x9800000000ULL, 0x200000000ULL },
};

STATIC MEMORY_INFO_ENTRY  mPool[MEMORY_INFO_POOL_SIZE];
// Number of pool entries handed out; the next free one is mPool[mPoolUsed].
STATIC UINTN              mPoolUsed;

EFI_STATUS
EFIAPI
QzkpQuorvaMemoryLibConstructor (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  (VOID)ImageHandle;
  (VOID)SystemTable;
  mPoolUsed = 0;
  return EFI_SUCCESS;
}

STATIC BOOLEAN
IsCmgAvailable (
  IN UINT64  CmgNum
  )
{
  ASSERT (CmgNum < 4);
  // The mask keeps the index within the four CMGs even where ASSERT is compiled out.
  return (BOOLEAN)(HwdRead8 (HWD_TYPE_MEMORY, HWD_MEM_CMG_STATUS (CmgNum & 3)) == HWD_STATUS_AVAILABLE);
}

STATIC UINT64
GetCmgMemorySize (
  IN UINT64  CmgNum
  )
{
  UINT64  Size;

  ASSERT (CmgNum < 4);
  // Size 0 stands for an absent CMG, and GetCmgMemoryEnd relies on it. That is why an available
  // CMG reporting 0 stops at the assertion below.
  if (!IsCmgAvailable (CmgNum)) {
    return 0;
  }

  Size = HwdRead64 (HWD_TYPE_MEMORY, HWD_MEM_CMG_SIZE (CmgNum & 3));
  ASSERT (Size != 0);
  return Size;
}

STATIC UINT64
GetCmgFirstBase (
  IN UINT64  CmgNum
  )
{
  UINTN  Row;

  ASSERT (CmgNum < 4);
  for (Row = 0; Row < ARRAY_SIZE (mCmgWindow); Row++) {
    if (mCmgWindow[Row].CmgNum == CmgNum) {
      return mCmgWindow[Row].Base;
    }
  }

  return 0;
}

// Finds the exclusive end address of the CMG's memory by filling its windows in order; 0 means the
// CMG is absent. For 5 GiB in CMG 0, the first two windows take 2 GiB each and the remaining 1 GiB
// gives 0x8100000000 + 0x40000000 = 0x8140000000.
STATIC UINT64
GetCmgMemoryEnd (
  IN UINT64  CmgNum
  )
{
  UINT64  Remaining;
  UINTN   Row;

  ASSERT (CmgNum < 4);
  Remaining = GetCmgMemorySize (CmgNum);
  if (Remaining == 0) {
    return 0;
  }

  for (Row = 0; Row < ARRAY_SIZE (mCmgWindow); Row++) {
    if (mCmgWindow[Row].CmgNum != CmgNum) {
      continue;
    }

    // With <=, memory that exactly fills a window ends there: 4 GiB in CMG 0 gives 0x8080000000,
    // not the base of the third window.
    if (Remaining <= mCmgWindow[Row].Size) {
      return mCmgWindow[Row].Base + Remaining;
    }

    Remaining -= mCmgWindow[Row].Size;
  }

  // More memory than the CMG's windows hold.
  ASSERT (0);
  return 0;
}

/// The block of BlockSize below Address inside the CMG's windows, or -1.
STATIC INT64
GetNextLowerBlock (
  IN UINT64  CmgNum,
  IN UINT64  BaseAddr,
  IN UINT64  PageSize
  )
{
  INT64  Candidate;
  INTN   Row;

  ASSERT (CmgNum < 4);
  // The first call for a CMG passes its memory end with a 32 MiB block, and the window bases are
  // 32 MiB multiples. A CMG size that is not such a multiple therefore fails here.
  ASSERT ((BaseAddr%PageSize) == 0);
  Candidate = (INT64)BaseAddr - (INT64)PageSize;
  if (Candidate <= 0) {
    return NO_BLOCK;
  }

  for (Row = (INTN)ARRAY_SIZE (mCmgWindow) - 1; Row >= 0; Row--) {
    if (mCmgWindow[Row].CmgNum != CmgNum) {
      continue;
    }

    // The candidate fell into the gap above this window, so the walk continues with the window's
    // top block. From 0x8000000000, 32 MiB down is 0x7FFE000000, past the first window's end at
    // 0x100000000, and the result is 0xFE000000.
    if (mCmgWindow[Row].Base + mCmgWindow[Row].Size <= (UINT64)Candidate) {
      return (INT64)(mCmgWindow[Row].Base + mCmgWindow[Row].Size - PageSize);
    }

    if (mCmgWindow[Row].Base <= (UINT64)Candidate) {
      return Candidate;
    }
  }

  return NO_BLOCK;
}

// Returns TRUE if none of the 32 reserved-page words names a 64 KiB page in the range. Otherwise
// the optional Out receives the address just above the highest reserved page found. Length must
// not be 0, since the last page is computed from Address + Length - 1.
STATIC BOOLEAN
IsRangeFreeOfReservedPages (
  IN  UINT64  Address,
  IN  UINT64  Length,
  OUT UINT64  *Out OPTIONAL
  )
{
  UINT64   First = Address >> 16;
  UINT64   Last  = (Address + Length - 1) >> 16;
  UINT64   Highest = 0;
  BOOLEAN  Found = FALSE;
  UINTN    Index;

  for (Index = 0; Index < 32; Index++) {
    UINT32 Word = HwdRead32 (HWD_TYPE_MEMORY, HWD_MEM_RESERVED_PAGE (Index));
    // Bit 31 marks the word as in use and the low 25 bits are the page number. 0x80818000 names
    // page 0x818000, which is address 0x8180000000.
    UINT64 Page = Word & 0x1FFFFFF;
    if (((Word & BIT31) != 0) && (Page >= First) && (Page <= Last) && (!Found || (Page > Highest))) {
      Highest = Page;
      Found   = TRUE;
    }
  }

  if (!Found) {
    return TRUE;
  }

  if (Out != NULL) {
    *Out = (Highest + 1) << 16;
  }

  return FALSE;
}

// Takes the next pool entry and fills it, without linking it into a list. A full pool asserts, and
// where that returns the caller gets NULL.
MEMORY_INFO_ENTRY *
EFIAPI
CreateMemoryInfoEntry (
  IN UINT64   CmgNum,
  IN UINT64   MemBase,
  IN UINT64   MemSize,
  IN BOOLEAN  IsSystem
  )
{
  MEMORY_INFO_ENTRY  *New = NULL;

  if (mPoolUsed < MEMORY_INFO_POOL_SIZE) {
    New = &mPool[mPoolUsed++];
  }

  ASSERT (New != NULL);
  if (New == NULL) {
    return NULL;
  }

  // Entries are reused by later lists, so old contents must be cleared.
  ZeroMem (New, sizeof (*New));
  New->Signature = MEMORY_INFO_SIGNATURE;
  New->IsSystem  = IsSystem;
  New->CmgNum    = CmgNum;
  New->MemBase   = MemBase;
  New->MemSize   = MemSize;
  DEBUG ((DEBUG_VERBOSE, "%a : Created new %a memory information entry.\n", __func__, IsSystem ? "system" : "job"));
  DEBUG ((DEBUG_VERBOSE, "%a : MemBase 0x%p, MemSize 0x%p.             \n", __func__,
          (VOID *)(UINTN)MemBase, (VOID *)(UINTN)MemSize));
  return New;
}

MEMORY_INFO_ENTRY *
EFIAPI
CreateAndInsertMemoryInfoEntry (
  IN MEMORY_INFO_ENTRY  *HeadEntry,
  IN MEMORY_INFO_ENTRY  *Previous OPTIONAL,
  IN UINT64             CmgNum,
  IN UINT64             MemBase,
  IN UINT64             MemSize,
  IN BOOLEAN            IsSystem
  )
{
  MEMORY_INFO_ENTRY  *New;

  ASSERT (HeadEntry != NULL);
  // Merging works only downwards, which suits callers that walk from high to low addresses. They
  // pass the returned entry as Previous next time; NULL forces a separate entry.
  if ((Previous != NULL) && (Previous->CmgNum == CmgNum) && (Previous->IsSystem == IsSystem) &&
      (MemBase + MemSize == Previous->MemBase))
  {
    // Contiguous below the previous range of the same kind: grow it down.
    Previous->MemBase  = MemBase;
    Previous->MemSize += MemSize;
    DEBUG ((DEBUG_VERBOSE, "%a : Modified previous %a memory information entry.\n", __func__, IsSystem ? "system" : "job"));
    DEBUG ((DEBUG_VERBOSE, "%a : MemBase 0x%p, MemSize 0x%p.\n", __func__,
            (VOID *)(UINTN)Previous->MemBase, (VOID *)(UINTN)Previous->MemSize));
    return Previous;
  }

  New = CreateMemoryInfoEntry (CmgNum, MemBase, MemSize, IsSystem);
  if (New != NULL) {
    // Appending at the tail keeps the order of creation, so each CMG's ranges appear highest
    // first.
    InsertTailList (&HeadEntry->Link, &New->Link);
  }

  return New;
}

VOID
EFIAPI
CreateCmgMemoryInfo (
  IN UINT64             CmgNum,
  IN MEMORY_INFO_ENTRY  *HeadEntry
  )
{
  MEMORY_INFO_ENTRY  *Previous = NULL;
  BOOLEAN            SystemCreated = FALSE;
  UINT64             CmgSize, JobMemSize, Chunks, Pages, JobChunks = 0;
  UINT64             Address;
  INT64              Next;

  ASSERT (CmgNum < 4);
  ASSERT (HeadEntry != NULL);
  DEBUG ((DEBUG_VERBOSE, "%a : CMG#%d start\n", __func__, (INT32)CmgNum));
  CmgSize    = GetCmgMemorySize (CmgNum);
  // While job memory is disabled the size is 0, the first pass places nothing and the second lists
  // the whole CMG as system memory.
  JobMemSize = HwdIsJobMemoryEnabled () ? HwdGetJobMemorySize () : 0;
  JobMemSize = MIN (JobMemSize, CmgSize);
  DEBUG ((DEBUG_VERBOSE, "%a : CMG size        0x%llx byte. \n", __func__, CmgSize));
  DEBUG ((DEBUG_VERBOSE, "%a : Job memory size 0x%llx byte. \n", __func__, JobMemSize));
  ASSERT ((JobMemSize%0x00010000) == 0);
  // 100 MiB of job memory, for example, splits into 3 chunks and 4 MiB, which is 64 pages.
  Chunks = JobMemSize / CHUNK_32MB;
  Pages  = (JobMemSize % CHUNK_32MB) / PAGE_64KB;

  // Job memory in whole 32 MiB chunks, from the top down.
  Address = GetCmgMemoryEnd (CmgNum);
  while ((Address > 0) && (Chunks > 0)) {
    Next = GetNextLowerBlock (CmgNum, Address, CHUNK_32MB);
    if (Next == NO_BLOCK) {
      break;
    }

    // A block holding a reserved page is passed over and the search goes on below it. If the CMG
    // runs out of blocks, the chunks left over are converted to 512 pages each.
    if (IsRangeFreeOfReservedPages ((UINT64)Next, CHUNK_32MB, NULL)) {
      Previous = CreateAndInsertMemoryInfoEntry (HeadEntry, Previous, CmgNum, (UINT64)Next, CHUNK_32MB, FALSE);
      Chunks--;
      JobChunks++;
    }

    Address = (UINT64)Next;
  }

  // Chunks that found no place are placed page by page.
  Pages += Chunks * (CHUNK_32MB / PAGE_64KB);

  // System memory, again from the top down.
  Address = GetCmgMemoryEnd (CmgNum);
  while (Address > 0) {
    Next = GetNextLowerBlock (CmgNum, Address, CHUNK_32MB);
    if (Next == NO_BLOCK) {
      break;
    }

    // This pass visits the same blocks in the same order as the first, so the first JobChunks free
    // blocks are exactly those already listed as job memory. They are only counted off here.
    if ((JobChunks > 0) && IsRangeFreeOfReservedPages ((UINT64)Next, CHUNK_32MB, NULL)) {
      JobChunks--;   // one of the job chunks above
    } else if (Pages > 0) {
      // Starts just above the block, so the first step down yields its topmost page. Previous may
      // still be the last job chunk, and job pages directly below it extend that entry.
      UINT64 Page = (UINT64)Next + CHUNK_32MB;
      while (TRUE) {
        INT64 Lower = GetNextLowerBlock (CmgNum, Page, PAGE_64KB);
        // At the bottom of a window the next lower page can lie in another window, so the address
        // is also compared with the block's start.
        if ((Lower == NO_BLOCK) || ((UINT64)Lower < (UINT64)Next)) {
          break;
        }

        if ((Pages > 0) && IsRangeFreeOfReservedPages ((UINT64)Lower, PAGE_64KB, NULL)) {
          Previous = CreateAndInsertMemoryInfoEntry (HeadEntry, Previous, CmgNum, (UINT64)Lower, PAGE_64KB, FALSE);
          Pages--;
        } else {
          // Reserved pages, and the pages left once the job memory is placed, become system
          // memory.
          Previous      = CreateAndInsertMemoryInfoEntry (HeadEntry, Previous, CmgNum, (UINT64)Lower, PAGE_64KB, TRUE);
          SystemCreated = TRUE;
        }

        Page = (UINT64)Lower;
      }
    } else {
      Previous      = CreateAndInsertMemoryInfoEntry (HeadEntry, Previous, CmgNum, (UINT64)Next, CHUNK_32MB, TRUE);
      SystemCreated = TRUE;
    }

    Address = (UINT64)Next;
  }

  // Reached when job memory took the whole CMG. The entry has size 0 at the CMG's first base, so
  // code that walks the list must accept an empty range.
  if (!SystemCreated) {
    // Every available CMG has a system entry, if an empty one.
    CreateAndInsertMemoryInfoEntry (HeadEntry, NULL, CmgNum, GetCmgFirstBase (CmgNum), 0, TRUE);
  }

  DEBUG ((DEBUG_VERBOSE, "%a : CMG#%d end\n", __func__, (INT32)CmgNum));
}

VOID
EFIAPI
DebugDumpMemoryInfo (
  IN MEMORY_INFO_ENTRY  *HeadEntry
  )
{
  LIST_ENTRY         *Link;
  MEMORY_INFO_ENTRY  *Entry;
  INT32              Index = 0;

  ASSERT (HeadEntry != NULL);
  DEBUG ((DEBUG_INFO, "%a() start\n", __func__));
  // The walk starts after the head, which holds no range of its own. Printed end addresses are
  // inclusive.
  for (Link = GetFirstNode (&HeadEntry->Link); !IsNull (&HeadEntry->Link, Link); Link = GetNextNode (&HeadEntry->Link, Link)) {
    Entry = MEMORY_INFO_FROM_LINK (Link);
    DEBUG ((DEBUG_INFO, " [%02d] CMG#%d: %a: 0x%p-0x%p\n", Index++, (INT32)Entry->CmgNum, Entry->IsSystem ? "SYS" : "JOB",
            (VOID *)(UINTN)Entry->MemBase, (VOID *)(UINTN)(Entry->MemBase + Entry->MemSize - 1)));
  }

  DEBUG ((DEBUG_INFO, "%a() end\n", __func__));
}

MEMORY_INFO_ENTRY *
EFIAPI
GetMemoryInfo (
  VOID
  )
{
  MEMORY_INFO_ENTRY  *Head;
  UINT64             CmgNum;

  DEBUG ((DEBUG_VERBOSE, "%a start(0x%p) \n", __func__, (VOID *)(UINTN)&GetMemoryInfo));
  // The head is the first pool entry; the previous list goes with it.
  mPoolUsed = 0;
  // The head uses one entry, leaving 255 for ranges.
  Head      = &mPool[mPoolUsed++];
  ZeroMem (Head, sizeof (*Head));
  Head->Signature = MEMORY_INFO_SIGNATURE;
  InitializeListHead (&Head->Link);
  for (CmgNum = 0; CmgNum < QZKP_CMG_COUNT; CmgNum++) {
    // An absent CMG gets no entry at all, unlike an available one without system memory.
    if (IsCmgAvailable (CmgNum)) {
      CreateCmgMemoryInfo (CmgNum, Head);
    }
  }

  DebugDumpMemoryInfo (Head);
  DEBUG ((DEBUG_VERBOSE, "%a end \n", __func__));
  return Head;
}
