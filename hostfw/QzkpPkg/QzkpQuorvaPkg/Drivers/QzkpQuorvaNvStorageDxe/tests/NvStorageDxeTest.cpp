// NV storage driver: headers, block services, erase, runtime conversion,
// and variables kept in the store through the protocol (written, read,
// deleted and surviving a reload).
#include "HostFwTest.h"

#include <functional>
#include <map>
#include <optional>
#include <vector>

extern "C" {
#include <Guid/EventGroup.h>
#include <Library/DebugLib.h>
#include <Library/QzkpQuorvaDebugLib.h>
#include "QzkpQuorvaNvStorage.h"
}

using hostfw::test::HostFwTest;

namespace {

constexpr UINT64 kStore = 0x40000;   // window offset of the store

// A minimal variable store on top of the protocol, the way the variable
// driver of the platform keeps records: after the two headers, records of
// {start id 0x55AA, state, attributes, name size, data size, GUID, name,
// data}, 4-byte aligned; erased space (all ones) ends the list; deleting
// clears state bits (erase polarity 1: writes only clear bits).
class VariableStore {
public:
  static constexpr UINT16 kStartId = 0x55AA;
  static constexpr UINT8 kAdded = 0x3F, kDeleted = 0x3D;
  static constexpr UINTN kFirst = 100;

  explicit VariableStore (EFI_FIRMWARE_VOLUME_BLOCK2_PROTOCOL *fvb) : fvb_ (fvb) {}

  bool set (const std::string &name, const std::string &data)
  {
    if (auto at = find (name)) markDeleted (*at);
    std::optional<UINTN> end = freeOffset ();
    if (!end) return false;
    std::vector<UINT8> rec (32);
    UINT16 id = kStartId;
    UINT32 attrs = 7, nameSize = (UINT32)name.size () + 1, dataSize = (UINT32)data.size ();
    memcpy (&rec[0], &id, 2);
    rec[2] = kAdded;
    memcpy (&rec[4], &attrs, 4);
    memcpy (&rec[8], &nameSize, 4);
    memcpy (&rec[12], &dataSize, 4);
    rec.insert (rec.end (), name.begin (), name.end ());
    rec.push_back (0);
    rec.resize (align (rec.size ()), 0xFF);
    rec.insert (rec.end (), data.begin (), data.end ());
    rec.resize (align (rec.size ()), 0xFF);
    if (*end + rec.size () > 0x10000) return false;
    return write (*end, rec.data (), rec.size ());
  }

  std::optional<std::string> get (const std::string &name)
  {
    auto at = find (name);
    if (!at) return std::nullopt;
    UINT8 head[32];
    read (*at, head, 32);
    UINT32 nameSize, dataSize;
    memcpy (&nameSize, head + 8, 4);
    memcpy (&dataSize, head + 12, 4);
    std::string data (dataSize, '\0');
    read (*at + 32 + align (nameSize), (UINT8 *)data.data (), dataSize);
    return data;
  }

  bool del (const std::string &name)
  {
    auto at = find (name);
    return at && markDeleted (*at);
  }

  std::map<std::string, std::string> all ()
  {
    std::map<std::string, std::string> out;
    walk ([&] (UINTN at, UINT8 state, const std::string &n) {
      if (state == kAdded) out[n] = *get (n);
      (void)at;
      return false;
    });
    return out;
  }

private:
  static UINTN align (UINTN n) { return (n + 3) & ~(UINTN)3; }

  bool read (UINTN off, UINT8 *buf, UINTN n)
  {
    UINTN len = n;
    return fvb_->Read (fvb_, 0, off, &len, buf) == EFI_SUCCESS && len == n;
  }
  bool write (UINTN off, const UINT8 *buf, UINTN n)
  {
    UINTN len = n;
    return fvb_->Write (fvb_, 0, off, &len, (UINT8 *)buf) == EFI_SUCCESS && len == n;
  }
  bool markDeleted (UINTN at)
  {
    UINT8 state = kDeleted;
    return write (at + 2, &state, 1);
  }

  // Calls fn(at, state, name) per record; returns the end offset, or none
  // when the store holds something that is neither a record nor free space.
  template <class Fn>
  std::optional<UINTN> walk (Fn fn)
  {
    UINTN at = kFirst;
    while (at + 32 <= 0x10000) {
      UINT8 head[32];
      if (!read (at, head, 32)) return std::nullopt;
      UINT16 id;
      memcpy (&id, head, 2);
      if (id == 0xFFFF) return at;
      if (id != kStartId) return std::nullopt;
      UINT32 nameSize, dataSize;
      memcpy (&nameSize, head + 8, 4);
      memcpy (&dataSize, head + 12, 4);
      std::string name (nameSize, '\0');
      read (at + 32, (UINT8 *)name.data (), nameSize);
      name.resize (strnlen (name.c_str (), nameSize));
      if (fn (at, head[2], name)) return at;
      at += 32 + align (nameSize) + align (dataSize);
    }
    return at;
  }

  std::optional<UINTN> find (const std::string &name)
  {
    std::optional<UINTN> found;
    walk ([&] (UINTN at, UINT8 state, const std::string &n) {
      if (state == kAdded && n == name) found = at;
      return false;
    });
    return found;
  }

  std::optional<UINTN> freeOffset ()
  {
    return walk ([] (UINTN, UINT8, const std::string &) { return false; });
  }

  EFI_FIRMWARE_VOLUME_BLOCK2_PROTOCOL *fvb_;
};

class NvStorageDxeTest : public HostFwTest {
protected:
  EFI_FIRMWARE_VOLUME_BLOCK2_PROTOCOL *fvb = nullptr;

  void SetUp () override
  {
    HostFwTest::SetUp ();
    // A store as a fresh SRAM brings it: erased, no headers.
    memset (sram (kStore), 0xFF, NV_STORAGE_SIZE);
    load ();
  }

  void load ()
  {
    hostfw::test::loadModule ();
    ASSERT_EQ (QzkpQuorvaNvStorageSetupDxeInitialise (gImageHandle, gST), EFI_SUCCESS);
    fvb = (EFI_FIRMWARE_VOLUME_BLOCK2_PROTOCOL *)HostEmuFindProtocol (&gEfiFirmwareVolumeBlockProtocolGuid);
    ASSERT_NE (fvb, nullptr);
  }

  // A reload of the node's firmware: protocols and events gone, the SRAM
  // window kept.
  void reboot ()
  {
    std::vector<UINT8> keep (sram (0), sram (0) + HOST_EMU_SRAM_SIZE);
    HostEmuInit ();
    memcpy (sram (0), keep.data (), keep.size ());
    load ();
  }
};

TEST_F (NvStorageDxeTest, FreshStoreGetsBothHeaders)
{
  EFI_FIRMWARE_VOLUME_HEADER fv;
  memcpy (&fv, sram (kStore), sizeof fv);
  EXPECT_EQ (fv.Signature, EFI_FVH_SIGNATURE);
  EXPECT_EQ (fv.FvLength, 0x30000u);
  EXPECT_EQ (fv.Attributes, 0xE36u);
  EXPECT_EQ (fv.HeaderLength, 72);
  EXPECT_EQ (fv.Revision, 2);
  EXPECT_EQ (fv.BlockMap[0].NumBlocks, 3u);
  EXPECT_EQ (fv.BlockMap[0].Length, 0x10000u);
  EXPECT_EQ (sramValue<UINT64> (kStore + 64), 0u);   // terminator
  UINT16 sum = 0;
  for (int i = 0; i < 72; i += 2) sum = (UINT16)(sum + sramValue<UINT16> (kStore + i));
  EXPECT_EQ (sum, 0);
  VARIABLE_STORE_HEADER vs;
  memcpy (&vs, sram (kStore + 72), sizeof vs);
  EXPECT_EQ (vs.Size, 65464u);
  EXPECT_EQ (vs.Format, 0x5A);
  EXPECT_EQ (vs.State, 0xFE);
  EXPECT_EQ (*sram (kStore + 100), 0xFF);   // the rest is not touched
  EXPECT_EQ (ValidateVariableFvHeader (NV_STORAGE_BASE, 0x10000, 3), EFI_SUCCESS);
}

TEST_F (NvStorageDxeTest, ValidHeadersAreLeftAlone)
{
  *sram (kStore + 0x200) = 0x42;
  UINT8 before[100];
  memcpy (before, sram (kStore), 100);
  reboot ();
  EXPECT_EQ (0, memcmp (before, sram (kStore), 100));
  EXPECT_EQ (*sram (kStore + 0x200), 0x42);
}

TEST_F (NvStorageDxeTest, BrokenHeadersAreRewrittenAndTheRestKept)
{
  struct Damage {
    UINT64 offset;
    UINT8 value;
    const char *message;
  } damages[] = {
    { 50, 0x12, "FV checksum is invalid" },
    { 72 + 16, 0x00, "Variable Store Length does not match" },
    { 72, 0x00, "Variable Store Guid non-compatible" },
    { 16, 0x00, "Firmware Volume Guid non-compatible" },
    { 40, 0x00, "Firmware Volume header is not present" },
  };
  for (const Damage &d : damages) {
    *sram (kStore + 0x300) = 0x77;
    *sram (kStore + d.offset) ^= (d.value ? d.value : 0xFF);
    HostEmuSpSetCcp32 (&boot, 0x34, 0x80000040);
    std::vector<UINT8> keep (sram (0), sram (0) + HOST_EMU_SRAM_SIZE);
    HostEmuInit ();
    memcpy (sram (0), keep.data (), keep.size ());
    HostEmuSpSetCcp32 (&boot, 0x34, 0);
    *(UINT32 *)sram (0x70000 + 0x4800 + 0x34) = 0x80000040;   // information level
    load ();
    EXPECT_NE (uart ().find (d.message), std::string::npos) << d.message << "\n" << uart ();
    EXPECT_EQ (ValidateVariableFvHeader (NV_STORAGE_BASE, 0x10000, 3), EFI_SUCCESS) << d.message;
    EXPECT_EQ (*sram (kStore + 0x300), 0x77);
  }
}

TEST_F (NvStorageDxeTest, ReadAndWriteStayInsideTheBlock)
{
  UINT8 data[16] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16 };
  UINTN n = 16;
  EXPECT_EQ (fvb->Write (fvb, 1, 0x100, &n, data), EFI_SUCCESS);
  UINT8 back[16] = {};
  n = 16;
  EXPECT_EQ (fvb->Read (fvb, 1, 0x100, &n, back), EFI_SUCCESS);
  EXPECT_EQ (0, memcmp (data, back, 16));
  EXPECT_EQ (*sram (kStore + 0x10100), 1);

  n = 16;
  EXPECT_EQ (fvb->Read (fvb, 2, 0xFFF8, &n, back), EFI_BAD_BUFFER_SIZE);
  EXPECT_EQ (n, 8u);
  n = 4;
  EXPECT_EQ (fvb->Read (fvb, 0, 0x10000, &n, back), EFI_BAD_BUFFER_SIZE);
  EXPECT_EQ (n, 0u);
  n = 4;
  EXPECT_EQ (fvb->Read (fvb, 0, 0x10001, &n, back), EFI_BAD_BUFFER_SIZE);
  EXPECT_EQ (n, 0u);
  n = 4;
  EXPECT_EQ (fvb->Write (fvb, 3, 0, &n, data), EFI_BAD_BUFFER_SIZE);
  EXPECT_EQ (n, 0u);
  n = 4;
  EXPECT_EQ (fvb->Read (fvb, 0, 0, &n, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ (fvb->Read (fvb, 0, 0, nullptr, back), EFI_INVALID_PARAMETER);
}

TEST_F (NvStorageDxeTest, GeometryAndAttributes)
{
  UINTN size = 0, count = 0;
  EXPECT_EQ (fvb->GetBlockSize (fvb, 2, &size, &count), EFI_SUCCESS);
  EXPECT_EQ (size, 0x10000u);
  EXPECT_EQ (count, 3u);
  EFI_FVB_ATTRIBUTES_2 attrs = 0;
  EXPECT_EQ (fvb->GetAttributes (fvb, &attrs), EFI_SUCCESS);
  EXPECT_EQ (attrs, 0xE36u);
  EXPECT_NE (attrs & EFI_FVB2_ERASE_POLARITY, 0u);
  EXPECT_EQ (fvb->SetAttributes (fvb, &attrs), EFI_UNSUPPORTED);
  EFI_PHYSICAL_ADDRESS addr = 0;
  EXPECT_EQ (fvb->GetPhysicalAddress (fvb, &addr), EFI_SUCCESS);
  EXPECT_EQ (addr, 0x11040000u);
}

TEST_F (NvStorageDxeTest, EraseGivesTheErasedStateOfPolarityOne)
{
  memset (sram (kStore), 0x11, NV_STORAGE_SIZE);
  EXPECT_EQ (fvb->EraseBlocks (fvb, (EFI_LBA)1, (UINTN)2, EFI_LBA_LIST_TERMINATOR), EFI_SUCCESS);
  EXPECT_EQ (*sram (kStore + 0xFFFF), 0x11);
  for (UINT64 off = 0x10000; off < 0x30000; off += 0x1FFF) EXPECT_EQ (*sram (kStore + off), 0xFF) << off;
  EXPECT_EQ (*sram (kStore + 0x2FFFF), 0xFF);
}

TEST_F (NvStorageDxeTest, EraseChecksEveryRangeFirst)
{
  memset (sram (kStore), 0x11, NV_STORAGE_SIZE);
  EXPECT_EQ (fvb->EraseBlocks (fvb, (EFI_LBA)0, (UINTN)1, (EFI_LBA)2, (UINTN)2, EFI_LBA_LIST_TERMINATOR), EFI_INVALID_PARAMETER);
  EXPECT_EQ (fvb->EraseBlocks (fvb, (EFI_LBA)0, (UINTN)0, EFI_LBA_LIST_TERMINATOR), EFI_INVALID_PARAMETER);
  EXPECT_EQ (fvb->EraseBlocks (fvb, (EFI_LBA)5, (UINTN)1, EFI_LBA_LIST_TERMINATOR), EFI_INVALID_PARAMETER);
  EXPECT_EQ (*sram (kStore), 0x11);   // nothing erased
}

TEST_F (NvStorageDxeTest, EraseWorksAtRuntime)
{
  // After ExitBootServices no pool can be had, and after the virtual address
  // change the store is reached through its new mapping: an erase still
  // gives erased blocks.
  memset (sram (kStore), 0x11, NV_STORAGE_SIZE);
  HostEmuSignalEventGroup (&gEfiEventExitBootServicesGuid);
  HostEmuSetVirtualSramBase (0x61000000);
  HostEmuSignalEventGroup (&gEfiEventVirtualAddressChangeGuid);
  EXPECT_EQ (fvb->EraseBlocks (fvb, (EFI_LBA)1, (UINTN)1, EFI_LBA_LIST_TERMINATOR), EFI_SUCCESS);
  EXPECT_EQ (*sram (kStore + 0xFFFF), 0x11);
  for (UINT64 off = 0x10000; off < 0x20000; off += 0xFFF) EXPECT_EQ (*sram (kStore + off), 0xFF) << off;
  EXPECT_EQ (*sram (kStore + 0x20000), 0x11);
}

TEST_F (NvStorageDxeTest, NoBlockBufferAtStartIsFatal)
{
  // Valid headers are in the window, so the block buffer is the only
  // allocation of the start.
  std::vector<UINT8> keep (sram (0), sram (0) + HOST_EMU_SRAM_SIZE);
  HostEmuInit ();
  memcpy (sram (0), keep.data (), keep.size ());
  ASSERT_EQ (ValidateVariableFvHeader (NV_STORAGE_BASE, 0x10000, 3), EFI_SUCCESS);
  hostfw::test::loadModule ();
  HostEmuFailAllocationsAfter (0);
  EXPECT_FATAL_STOP (QzkpQuorvaNvStorageSetupDxeInitialise (gImageHandle, gST),
                     "ASSERT_EFI_ERROR \\(Status = Out of Resources\\)");
}

TEST_F (NvStorageDxeTest, EveryServiceEndsItsTrace)
{
  *(UINT32 *)sram (0x70000 + 0x4800 + 0x34) = 0x80400000;   // verbose
  reboot ();
  UINT8 byte = 0;
  UINTN n = 1;
  struct Case {
    const char *service;
    std::function<EFI_STATUS ()> call;
    EFI_STATUS status;
  } cases[] = {
    { "FwVolBlockGetAttributes", [&] { return fvb->GetAttributes (fvb, nullptr); }, EFI_INVALID_PARAMETER },
    { "FwVolBlockGetPhysicalAddress", [&] { return fvb->GetPhysicalAddress (fvb, nullptr); }, EFI_INVALID_PARAMETER },
    { "FwVolBlockGetBlockSize", [&] { return fvb->GetBlockSize (fvb, 0, nullptr, &n); }, EFI_INVALID_PARAMETER },
    { "FwVolBlockReadBlock", [&] { return fvb->Read (fvb, 0, 0, nullptr, &byte); }, EFI_INVALID_PARAMETER },
    { "FwVolBlockReadBlock", [&] { n = 1; return fvb->Read (fvb, 3, 0, &n, &byte); }, EFI_BAD_BUFFER_SIZE },
    { "FwVolBlockWriteBlock", [&] { n = 1; return fvb->Write (fvb, 0, 0x10001, &n, &byte); }, EFI_BAD_BUFFER_SIZE },
    { "FwVolBlockEraseBlock",
      [&] { return fvb->EraseBlocks (fvb, (EFI_LBA)2, (UINTN)2, EFI_LBA_LIST_TERMINATOR); }, EFI_INVALID_PARAMETER },
  };
  for (const Case &c : cases) {
    HostEmuUartClear ();
    EXPECT_EQ (c.call (), c.status) << c.service;
    std::string text = uart ();
    size_t start = text.find (std::string (c.service) + " start");
    EXPECT_NE (start, std::string::npos) << c.service << "\n" << text;
    EXPECT_NE (text.find (std::string (c.service) + " end", start), std::string::npos) << c.service << "\n" << text;
  }
}

TEST_F (NvStorageDxeTest, VariablesSurviveAReloadAndDeletion)
{
  {
    VariableStore store (fvb);
    EXPECT_TRUE (store.set ("BootOrder", std::string ("\x01\x00\x02\x00", 4)));
    EXPECT_TRUE (store.set ("Lang", "en-US"));
    EXPECT_TRUE (store.set ("Lang", "ja-JP"));   // replaces
    EXPECT_EQ (store.get ("Lang"), "ja-JP");
  }
  reboot ();
  {
    VariableStore store (fvb);
    EXPECT_EQ (store.get ("Lang"), "ja-JP");
    EXPECT_EQ (store.get ("BootOrder")->size (), 4u);
    EXPECT_TRUE (store.del ("BootOrder"));
    EXPECT_FALSE (store.get ("BootOrder").has_value ());
  }
  reboot ();
  VariableStore store (fvb);
  EXPECT_EQ (store.all (), (std::map<std::string, std::string>{ { "Lang", "ja-JP" } }));
}

TEST_F (NvStorageDxeTest, ErasedStoreTakesNewVariables)
{
  VariableStore before (fvb);
  ASSERT_TRUE (before.set ("Old", "x"));
  // Wipe the whole store and start again: the headers are rewritten and
  // the erased space reads as free space.
  ASSERT_EQ (fvb->EraseBlocks (fvb, (EFI_LBA)0, (UINTN)3, EFI_LBA_LIST_TERMINATOR), EFI_SUCCESS);
  reboot ();
  VariableStore store (fvb);
  EXPECT_TRUE (store.all ().empty ());
  EXPECT_TRUE (store.set ("New", "y"));
  EXPECT_EQ (store.get ("New"), "y");
}

TEST_F (NvStorageDxeTest, WindowGoesIntoTheRuntimeMap)
{
  ASSERT_EQ (HostEmuGcdCallCount (), 2u);
  const HOST_EMU_GCD_CALL *add = HostEmuGcdCall (0), *set = HostEmuGcdCall (1);
  EXPECT_FALSE (add->IsAttributes);
  EXPECT_EQ (add->GcdType, (UINT32)EfiGcdMemoryTypeMemoryMappedIo);
  EXPECT_EQ (add->Base, 0x11040000u);
  EXPECT_EQ (add->Length, 0x30000u);
  EXPECT_EQ (add->Value, 0x8000000000000001ULL);
  EXPECT_TRUE (set->IsAttributes);
  EXPECT_EQ (set->Value, 0x8000000000000001ULL);
}

TEST_F (NvStorageDxeTest, ControlBlockSwitchAddsTheDeviceRange)
{
  boot.Ccp[0x3A] = 1;
  writeBootData ();
  memset (sram (kStore), 0xFF, NV_STORAGE_SIZE);
  HostEmuInit ();
  HostEmuSpWriteBootData (&boot);
  load ();
  ASSERT_EQ (HostEmuGcdCallCount (), 4u);
  EXPECT_EQ (HostEmuGcdCall (2)->Base, 0x04000000u);
  EXPECT_EQ (HostEmuGcdCall (2)->Length, 0x0C000000u);
}

TEST_F (NvStorageDxeTest, FailingMemorySpaceCallIsFatal)
{
  HostEmuInit ();
  HostEmuSpWriteBootData (&boot);
  hostfw::test::loadModule ();
  HostEmuFailGcdCalls (TRUE);
  EXPECT_FATAL_STOP (QzkpQuorvaNvStorageSetupDxeInitialise (gImageHandle, gST),
                     "ASSERT_EFI_ERROR \\(Status = Access Denied\\)");
}

TEST_F (NvStorageDxeTest, VirtualAddressChangeMovesTheStore)
{
  HostEmuSetVirtualSramBase (0x61000000);
  HostEmuSignalEventGroup (&gEfiEventVirtualAddressChangeGuid);
  EFI_PHYSICAL_ADDRESS addr = 0;
  EXPECT_EQ (fvb->GetPhysicalAddress (fvb, &addr), EFI_SUCCESS);
  EXPECT_EQ (addr, 0x61040000u);
  UINT8 byte = 0x5C;
  UINTN n = 1;
  EXPECT_EQ (fvb->Write (fvb, 2, 7, &n, &byte), EFI_SUCCESS);
  EXPECT_EQ (*sram (kStore + 0x20007), 0x5C);   // same memory through the new mapping
}

TEST_F (NvStorageDxeTest, RuntimeDebugGoesQuietAfterExitBootServices)
{
  *(UINT32 *)sram (0x70000 + 0x4800 + 0x34) = 0x80400000;   // verbose
  reboot ();
  HostEmuUartClear ();
  UINTN size, count;
  fvb->GetBlockSize (fvb, 0, &size, &count);
  EXPECT_NE (uart ().find ("FwVolBlockGetBlockSize start"), std::string::npos);
  HostEmuSignalEventGroup (&gEfiEventExitBootServicesGuid);
  EXPECT_TRUE (QzkpQuorvaDebugLibAtRuntime ());
  HostEmuUartClear ();
  fvb->GetBlockSize (fvb, 0, &size, &count);
  DEBUG ((DEBUG_ERROR, "not printed"));
  ASSERT (FALSE);   // assertions are off at runtime: no stop
  EXPECT_EQ (uart (), "");
}

}  // namespace
