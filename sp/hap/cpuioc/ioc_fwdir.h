#pragma once
// The SPICO firmware directory at the start of the board controller's
// firmware area (48 words from internal address 0x140000): per image a
// word pointer << 16 | length and a build << 16 | revision word. The PCIe
// SBus master's pair lies at byte 0x30 and the SerDes' at 0x48 for CPUs of
// revision 0x41; the other revisions' pairs lie 0x30 bytes further on.

#include "hap/cpuioc/cpuioc.h"

namespace ioc {

constexpr unsigned int kFwDirAddress = 0x140000;
constexpr unsigned kFwDirBytes = 0xC0;
constexpr unsigned kFwDirWords = kFwDirBytes / 4;

// The CPU's cpu_rev word (its high byte is the revision byte); -1 when the
// read failed.
int cpuRevision(icc::Frame& f, Component* cpu);
// Byte offsets of the SBus master and SerDes pairs for a revision byte.
inline unsigned sbusMasterOffset(int rev) { return rev == 0x41 ? 0x30 : 0x60; }
inline unsigned serdesOffset(int rev) { return rev == 0x41 ? 0x48 : 0x78; }

} // namespace ioc
