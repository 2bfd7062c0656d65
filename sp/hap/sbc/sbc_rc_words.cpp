// Word tables of the register collection reads, field by field in reading
// order: the HK and SK blocks of the chassis controller (kinds 1 and 5), of
// a CMU controller (2 and 6) and of a node controller (3 and 7).

#include "hap/sbc/sbc_rcread.h"

namespace sbc {
namespace {

const RcField BOBC_HK_RC[] = {
    {4, RcSrc::Sbc, 0x100400, 4, 0}, {5, RcSrc::Sbc, 0x100404, 4, 0}, {6, RcSrc::Sbc, 0x100408, 4, 0},
    {7, RcSrc::Sbc, 0x10040C, 4, 0}, {8, RcSrc::Sbc, 0x100410, 4, 0}, {9, RcSrc::Sbc, 0x100414, 4, 0},
    {10, RcSrc::Sbc, 0x100418, 4, 0}, {11, RcSrc::Sbc, 0x10041C, 4, 0}, {12, RcSrc::Sbc, 0x100420, 4, 0},
    {13, RcSrc::Sbc, 0x100424, 4, 0}, {14, RcSrc::Sbc, 0x100480, 4, 0}, {15, RcSrc::Sbc, 0x100490, 4, 0},
};
const RcField BOBC_SEM[] = {
    {69, RcSrc::Sbc, 0x100040, 4, 0}, {69, RcSrc::SemW1C, 0x100040, 4, 0}, {70, RcSrc::Sbc, 0x100044, 1, 0},
    {71, RcSrc::Sbc, 0x100048, 4, 0}, {72, RcSrc::Sbc, 0x10004C, 4, 0}, {73, RcSrc::Sbc, 0x101000, 4, 0},
};
const RcField BOBC_IO[] = {
    {74, RcSrc::Sbc, 0x10, 4, 0}, {75, RcSrc::Sbc, 0x14, 4, 0}, {76, RcSrc::Sbc, 0x20, 4, 0},
    {77, RcSrc::Sbc, 0x30, 1, 0}, {77, RcSrc::Sbc, 0x32, 1, 8}, {77, RcSrc::Sbc, 0x38, 2, 16},
    {78, RcSrc::Zero, 0x0, 4, 0}, {79, RcSrc::Sbc, 0x800, 2, 0}, {79, RcSrc::Sbc, 0x1000, 2, 16},
    {80, RcSrc::Sbc, 0x1004, 4, 0}, {81, RcSrc::Sbc, 0x150000, 2, 0}, {81, RcSrc::Sbc, 0x150002, 2, 16},
    {82, RcSrc::Sbc, 0x150004, 4, 0}, {83, RcSrc::Sbc, 0x150008, 4, 0}, {84, RcSrc::Sbc, 0x15000C, 4, 0},
    {85, RcSrc::Sbc, 0x150010, 1, 0}, {85, RcSrc::Sbc, 0x150018, 1, 8}, {86, RcSrc::Sbc, 0x150018, 4, 0},
    {87, RcSrc::Sbc, 0x150080, 1, 0}, {87, RcSrc::Sbc, 0x1500A0, 1, 8},
};
const RcField BOBC_PSUC[] = {
    {88, RcSrc::Psuc, 0x0, 1, 0}, {88, RcSrc::Psuc, 0x1, 1, 8}, {88, RcSrc::Psuc, 0x2, 1, 16},
    {88, RcSrc::Psuc, 0x3, 1, 24}, {89, RcSrc::Psuc, 0x4, 1, 0}, {89, RcSrc::Psuc, 0x5, 1, 8},
    {89, RcSrc::Psuc, 0x6, 1, 16}, {89, RcSrc::Psuc, 0x7, 1, 24}, {90, RcSrc::Psuc, 0x8, 1, 0},
    {90, RcSrc::Psuc, 0x14, 1, 8}, {90, RcSrc::Psuc, 0x16, 1, 16}, {91, RcSrc::Psuc, 0xC, 4, 0},
    {92, RcSrc::Psuc, 0x10, 4, 0}, {93, RcSrc::Psuc, 0x17, 1, 0}, {93, RcSrc::Psuc, 0x18, 2, 8},
    {94, RcSrc::Psuc, 0x20, 1, 0}, {94, RcSrc::Psuc, 0x21, 1, 8}, {94, RcSrc::Psuc, 0x22, 1, 16},
    {94, RcSrc::Psuc, 0x23, 1, 24}, {95, RcSrc::Psuc, 0x24, 1, 0}, {95, RcSrc::Psuc, 0x25, 1, 8},
    {95, RcSrc::Psuc, 0x26, 1, 16}, {95, RcSrc::Psuc, 0x27, 1, 24}, {96, RcSrc::Psuc, 0x28, 1, 0},
    {96, RcSrc::Psuc, 0x34, 1, 8}, {96, RcSrc::Psuc, 0x36, 1, 16}, {97, RcSrc::Psuc, 0x2C, 4, 0},
    {98, RcSrc::Psuc, 0x30, 4, 0}, {99, RcSrc::Psuc, 0x37, 1, 0}, {99, RcSrc::Psuc, 0x38, 2, 8},
    {100, RcSrc::Psuc, 0x40, 1, 0}, {100, RcSrc::Psuc, 0x41, 1, 8}, {100, RcSrc::Psuc, 0x42, 1, 16},
    {100, RcSrc::Psuc, 0x43, 1, 24}, {101, RcSrc::Psuc, 0x44, 1, 0}, {101, RcSrc::Psuc, 0x45, 1, 8},
    {101, RcSrc::Psuc, 0x46, 1, 16}, {101, RcSrc::Psuc, 0x47, 1, 24}, {102, RcSrc::Psuc, 0x48, 1, 0},
    {102, RcSrc::Psuc, 0x54, 1, 8}, {102, RcSrc::Psuc, 0x56, 1, 16}, {103, RcSrc::Psuc, 0x4C, 4, 0},
    {104, RcSrc::Psuc, 0x50, 4, 0}, {105, RcSrc::Psuc, 0x57, 1, 0}, {105, RcSrc::Psuc, 0x58, 2, 8},
    {106, RcSrc::Psuc, 0x80, 4, 0}, {107, RcSrc::Psuc, 0x84, 4, 0}, {108, RcSrc::Psuc, 0x88, 4, 0},
    {109, RcSrc::Psuc, 0x8C, 4, 0}, {110, RcSrc::Psuc, 0x90, 4, 0}, {111, RcSrc::Psuc, 0x94, 4, 0},
    {112, RcSrc::Psuc, 0x98, 4, 0}, {113, RcSrc::Psuc, 0xA0, 1, 0}, {113, RcSrc::Psuc, 0xA1, 2, 8},
    {113, RcSrc::Psuc, 0xA2, 1, 24}, {114, RcSrc::Psuc, 0xF0, 2, 0}, {114, RcSrc::Psuc, 0xFF, 1, 16},
    {115, RcSrc::Psuc, 0xB0, 1, 0}, {115, RcSrc::Psuc, 0xB2, 2, 8}, {115, RcSrc::Psuc, 0xA4, 1, 24},
};
const RcField BOBC_IRQ[] = {
    {116, RcSrc::Sbc, 0x180000, 4, 0}, {117, RcSrc::Sbc, 0x180080, 4, 0}, {118, RcSrc::Sbc, 0x180100, 4, 0},
    {119, RcSrc::Sbc, 0x40100, 4, 0}, {120, RcSrc::Sbc, 0x40180, 4, 0}, {121, RcSrc::Sbc, 0x40080, 4, 0},
    {122, RcSrc::Sbc, 0x400C0, 4, 0}, {123, RcSrc::Sbc, 0x400C4, 4, 0},
};
const RcField BOBC_MORE[] = {
    {124, RcSrc::Sbc, 0x110000, 2, 0}, {124, RcSrc::Sbc, 0x110008, 2, 16}, {125, RcSrc::Sbc, 0x11000C, 2, 0},
    {126, RcSrc::Sbc, 0x110018, 4, 0}, {127, RcSrc::Sbc, 0x11001C, 4, 0}, {128, RcSrc::Sbc, 0x130010, 2, 0},
    {129, RcSrc::Sbc, 0x130040, 1, 0}, {129, RcSrc::Sbc, 0x130041, 1, 8}, {129, RcSrc::Sbc, 0x130042, 1, 16},
    {129, RcSrc::Sbc, 0x130043, 1, 24}, {130, RcSrc::Sbc, 0x130044, 1, 0}, {130, RcSrc::Sbc, 0x130045, 1, 8},
    {130, RcSrc::Sbc, 0x130046, 1, 16}, {130, RcSrc::Sbc, 0x130047, 1, 24}, {131, RcSrc::Sbc, 0x130048, 1, 0},
    {131, RcSrc::Sbc, 0x130049, 1, 8}, {131, RcSrc::Sbc, 0x13004A, 1, 16}, {131, RcSrc::Sbc, 0x13004B, 1, 24},
    {132, RcSrc::Sbc, 0x13004C, 1, 0}, {132, RcSrc::Sbc, 0x13004D, 1, 8}, {132, RcSrc::Sbc, 0x13004E, 1, 16},
    {132, RcSrc::Sbc, 0x13004F, 1, 24}, {133, RcSrc::Zero, 0x0, 4, 0}, {134, RcSrc::Sbc, 0x100000, 2, 0},
    {134, RcSrc::Sbc, 0x100002, 2, 16}, {135, RcSrc::Sbc, 0x100020, 4, 0}, {136, RcSrc::Sbc, 0x100024, 4, 0},
    {137, RcSrc::Sbc, 0x100028, 4, 0}, {138, RcSrc::Sbc, 0x1000D0, 4, 0}, {139, RcSrc::Sbc, 0x100080, 1, 0},
    {139, RcSrc::Sbc, 0x100084, 1, 8}, {140, RcSrc::Sbc, 0x40010, 2, 0}, {140, RcSrc::Sbc, 0x40014, 2, 16},
    {141, RcSrc::Sbc, 0x180600, 1, 0}, {141, RcSrc::Sbc, 0x180602, 2, 8}, {142, RcSrc::Sbc, 0x180610, 2, 0},
    {142, RcSrc::Sbc, 0x180614, 2, 16}, {143, RcSrc::Sbc, 0x144010, 4, 0}, {144, RcSrc::Sbc, 0x144014, 4, 0},
    {145, RcSrc::Sbc, 0x14400C, 4, 0},
};
const RcField BOBC_SK_RC[] = {
    {2052, RcSrc::Sbc, 0x100500, 4, 0}, {2053, RcSrc::Sbc, 0x100504, 4, 0}, {2054, RcSrc::Sbc, 0x100580, 4, 0},
};
const RcField CMUC_HK_RC[] = {
    {4, RcSrc::Sbc, 0x100400, 4, 0}, {5, RcSrc::Sbc, 0x100404, 4, 0}, {6, RcSrc::Sbc, 0x100408, 4, 0},
    {7, RcSrc::Sbc, 0x10040C, 4, 0}, {8, RcSrc::Sbc, 0x100410, 4, 0}, {9, RcSrc::Sbc, 0x100414, 4, 0},
    {10, RcSrc::Sbc, 0x1004C0, 4, 0},
};
const RcField CMUC_RT[] = {
    {65, RcSrc::BobcSbc, 0x100040, 4, 0}, {65, RcSrc::BobcSemW1C, 0x100040, 4, 0},
    {66, RcSrc::BobcSbc, 0x100044, 1, 0}, {67, RcSrc::BobcSbc, 0x100048, 4, 0}, {68, RcSrc::BobcSbc, 0x10004C, 4, 0},
    {69, RcSrc::Sbc, 0x101000, 4, 0},
};
const RcField CMUC_MORE[] = {
    {70, RcSrc::Sbc, 0x10, 4, 0}, {71, RcSrc::Sbc, 0x14, 4, 0}, {72, RcSrc::Sbc, 0x20, 4, 0},
    {73, RcSrc::Sbc, 0x30, 1, 0}, {73, RcSrc::Sbc, 0x32, 1, 8}, {73, RcSrc::Sbc, 0x38, 2, 16},
    {74, RcSrc::Zero, 0x0, 4, 0}, {75, RcSrc::Sbc, 0x800, 2, 0}, {75, RcSrc::Sbc, 0x1000, 2, 16},
    {76, RcSrc::Sbc, 0x1004, 4, 0}, {77, RcSrc::Sbc, 0x120000, 2, 0}, {77, RcSrc::Sbc, 0x120002, 2, 16},
    {78, RcSrc::Sbc, 0x120004, 4, 0}, {79, RcSrc::Sbc, 0x120010, 2, 0}, {79, RcSrc::Sbc, 0x120012, 2, 16},
    {80, RcSrc::Sbc, 0x120014, 4, 0}, {81, RcSrc::Sbc, 0x12001C, 2, 8}, {81, RcSrc::Sbc, 0x120020, 1, 0},
    {82, RcSrc::Sbc, 0x120022, 2, 0}, {82, RcSrc::Sbc, 0x120024, 2, 16}, {83, RcSrc::Sbc, 0x120040, 2, 0},
    {84, RcSrc::Sbc, 0x18002, 1, 24}, {84, RcSrc::Sbc, 0x18012, 1, 16}, {84, RcSrc::Sbc, 0x18100, 2, 0},
    {85, RcSrc::Sbc, 0x18102, 1, 8}, {85, RcSrc::Sbc, 0x18104, 1, 0}, {86, RcSrc::Sbc, 0x18108, 4, 0},
    {87, RcSrc::Sbc, 0x18200, 4, 0}, {88, RcSrc::Sbc, 0x18204, 4, 0}, {89, RcSrc::Sbc, 0x18208, 4, 0},
    {90, RcSrc::Sbc, 0x1820C, 4, 0}, {91, RcSrc::Sbc, 0x18210, 4, 0}, {92, RcSrc::Sbc, 0x18214, 4, 0},
    {93, RcSrc::Sbc, 0x18218, 4, 0}, {94, RcSrc::Sbc, 0x1821C, 4, 0}, {95, RcSrc::Sbc, 0x18220, 4, 0},
    {96, RcSrc::Sbc, 0x18224, 4, 0}, {97, RcSrc::Sbc, 0x18228, 4, 0}, {98, RcSrc::Sbc, 0x1822C, 4, 0},
    {99, RcSrc::Sbc, 0x18230, 4, 0}, {100, RcSrc::Sbc, 0x18234, 4, 0}, {101, RcSrc::Sbc, 0x18238, 4, 0},
    {102, RcSrc::Sbc, 0x1823C, 4, 0}, {103, RcSrc::Sbc, 0x40100, 4, 0}, {104, RcSrc::Sbc, 0x40180, 4, 0},
    {105, RcSrc::Sbc, 0x40080, 4, 0}, {106, RcSrc::Sbc, 0x40084, 4, 0}, {107, RcSrc::Sbc, 0x400C0, 4, 0},
    {108, RcSrc::Sbc, 0x400C4, 4, 0}, {109, RcSrc::Sbc, 0x40008, 2, 16}, {109, RcSrc::Sbc, 0x40010, 1, 0},
    {109, RcSrc::Sbc, 0x40014, 1, 8}, {110, RcSrc::Sbc, 0x40040, 1, 0},
};
const RcField CMUC_SK_RC[] = {
    {2052, RcSrc::Sbc, 0x1005C0, 4, 0},
};
const RcField NODE_HK_RC[] = {
    {4, RcSrc::Sbc, 0x100400, 4, 0}, {5, RcSrc::Sbc, 0x100404, 4, 0}, {6, RcSrc::Sbc, 0x100408, 4, 0},
    {7, RcSrc::Sbc, 0x10040C, 4, 0}, {8, RcSrc::Sbc, 0x100410, 4, 0}, {9, RcSrc::Sbc, 0x100414, 4, 0},
    {10, RcSrc::Sbc, 0x100418, 4, 0}, {11, RcSrc::Sbc, 0x10041C, 4, 0}, {12, RcSrc::Sbc, 0x100420, 4, 0},
    {13, RcSrc::Sbc, 0x100424, 4, 0}, {14, RcSrc::Sbc, 0x100428, 4, 0}, {15, RcSrc::Sbc, 0x10042C, 4, 0},
    {16, RcSrc::Sbc, 0x100430, 4, 0}, {17, RcSrc::Sbc, 0x100434, 4, 0}, {18, RcSrc::Sbc, 0x100438, 4, 0},
    {19, RcSrc::Sbc, 0x10043C, 4, 0}, {20, RcSrc::Sbc, 0x100440, 4, 0}, {21, RcSrc::Sbc, 0x100480, 4, 0},
    {22, RcSrc::Sbc, 0x1004A0, 4, 0}, {23, RcSrc::Sbc, 0x1004C0, 4, 0},
};
const RcField NODE_RT[] = {
    {85, RcSrc::BobcSbc, 0x100040, 4, 0}, {85, RcSrc::BobcSemW1C, 0x100040, 4, 0}, {86, RcSrc::Sbc, 0x100044, 1, 0},
    {87, RcSrc::Sbc, 0x100048, 4, 0}, {88, RcSrc::Sbc, 0x10004C, 4, 0}, {89, RcSrc::Sbc, 0x101000, 4, 0},
};
const RcField NODE_IO[] = {
    {90, RcSrc::Sbc, 0x10, 4, 0}, {91, RcSrc::Sbc, 0x14, 4, 0}, {92, RcSrc::Sbc, 0x20, 4, 0},
    {93, RcSrc::Sbc, 0x30, 1, 0}, {93, RcSrc::Sbc, 0x32, 1, 8}, {93, RcSrc::Sbc, 0x38, 2, 16},
    {94, RcSrc::Zero, 0x0, 4, 0}, {95, RcSrc::Sbc, 0x800, 2, 0}, {95, RcSrc::Sbc, 0x1000, 2, 16},
    {96, RcSrc::Sbc, 0x1004, 4, 0}, {97, RcSrc::Sbc, 0x120000, 2, 0}, {97, RcSrc::Sbc, 0x120002, 2, 16},
    {98, RcSrc::Sbc, 0x120004, 4, 0}, {99, RcSrc::Sbc, 0x120010, 2, 0}, {99, RcSrc::Sbc, 0x120012, 2, 16},
    {100, RcSrc::Sbc, 0x120014, 4, 0}, {101, RcSrc::Sbc, 0x120018, 4, 0}, {102, RcSrc::Sbc, 0x12001C, 2, 8},
    {102, RcSrc::Sbc, 0x120020, 1, 0}, {103, RcSrc::Sbc, 0x120022, 2, 0}, {103, RcSrc::Sbc, 0x120024, 2, 16},
    {104, RcSrc::Sbc, 0x120040, 2, 0}, {105, RcSrc::Sbc, 0x140000, 2, 0}, {105, RcSrc::Sbc, 0x140002, 2, 16},
    {106, RcSrc::Sbc, 0x140004, 4, 0}, {107, RcSrc::Sbc, 0x140010, 2, 0}, {107, RcSrc::Sbc, 0x140012, 2, 16},
    {108, RcSrc::Sbc, 0x140014, 4, 0}, {109, RcSrc::Sbc, 0x140018, 4, 0}, {110, RcSrc::Sbc, 0x14001C, 2, 8},
    {110, RcSrc::Sbc, 0x140020, 1, 0}, {111, RcSrc::Sbc, 0x140022, 2, 0}, {111, RcSrc::Sbc, 0x140024, 2, 16},
    {112, RcSrc::Sbc, 0x150000, 2, 0}, {112, RcSrc::Sbc, 0x150002, 2, 16}, {113, RcSrc::Sbc, 0x150004, 4, 0},
    {114, RcSrc::Sbc, 0x150008, 4, 0}, {115, RcSrc::Sbc, 0x15000C, 4, 0}, {116, RcSrc::Sbc, 0x150010, 1, 0},
    {116, RcSrc::Sbc, 0x150018, 1, 8}, {117, RcSrc::Sbc, 0x150018, 4, 0}, {118, RcSrc::Sbc, 0x150080, 1, 0},
    {118, RcSrc::Sbc, 0x1500A0, 1, 8},
};
const RcField NODE_IRQ[] = {
    {119, RcSrc::Sbc, 0x40100, 4, 0}, {120, RcSrc::Sbc, 0x40180, 4, 0}, {121, RcSrc::Sbc, 0x40040, 1, 0},
    {121, RcSrc::Sbc, 0x40700, 1, 8}, {122, RcSrc::Sbc, 0x40080, 4, 0}, {123, RcSrc::Sbc, 0x40084, 4, 0},
    {124, RcSrc::Sbc, 0x400C0, 4, 0}, {125, RcSrc::Sbc, 0x400C4, 4, 0},
};
const RcField NODE_MORE[] = {
    {126, RcSrc::Sbc, 0xA0000, 4, 0}, {127, RcSrc::Sbc, 0xA0010, 4, 0}, {128, RcSrc::Sbc, 0xA0014, 4, 0},
    {129, RcSrc::Sbc, 0xA0018, 4, 0}, {130, RcSrc::Sbc, 0xA0040, 4, 0}, {131, RcSrc::Sbc, 0xA0044, 4, 0},
    {132, RcSrc::Sbc, 0xA0080, 4, 0}, {133, RcSrc::Sbc, 0xA0084, 4, 0}, {134, RcSrc::Sbc, 0xA00C0, 2, 0},
    {135, RcSrc::Sbc, 0xA0100, 4, 0}, {136, RcSrc::Sbc, 0xA0200, 4, 0}, {137, RcSrc::Sbc, 0xA0204, 4, 0},
    {138, RcSrc::Sbc, 0x130000, 2, 0}, {138, RcSrc::Sbc, 0x130002, 2, 16}, {139, RcSrc::Sbc, 0x130004, 4, 0},
    {140, RcSrc::Sbc, 0x130008, 4, 0}, {141, RcSrc::Sbc, 0x13000C, 4, 0}, {142, RcSrc::Sbc, 0x130010, 4, 0},
    {143, RcSrc::Sbc, 0x130018, 4, 0}, {144, RcSrc::Sbc, 0x13001C, 4, 0},
};
const RcField NODE_SK_RC[] = {
    {2052, RcSrc::Sbc, 0x100500, 4, 0}, {2053, RcSrc::Sbc, 0x100580, 4, 0}, {2054, RcSrc::Sbc, 0x1005A0, 4, 0},
    {2055, RcSrc::Sbc, 0x1005C0, 4, 0},
};

template <size_t N>
constexpr RcSection section(const char* trace, uint16_t endWord, const RcField (&fields)[N], bool counted,
                            bool psuc = false)
{
    return {trace, endWord, fields, N, counted, psuc, -1, 0, 0};
}

// One 32-bit read per register of an I2C history buffer (1024 registers),
// only with its select bit.
constexpr RcSection historyBuffer(int selectBit, uint32_t from, uint16_t firstWord)
{
    return {nullptr, static_cast<uint16_t>(firstWord + 1023), nullptr, 0, true, false, selectBit, from, firstWord};
}

template <size_t N>
constexpr RcBlockDef block(uint16_t first, uint32_t kind, uint32_t word2, const char* trace, const RcSection (&s)[N])
{
    return {first, kind, word2, trace, s, N};
}

const RcSection BOBC_HK[] = {
    section("hk_RC  / end idx = %d", 15, BOBC_HK_RC, true),
    section("SEM, ERAS RT  / end idx = %d", 73, BOBC_SEM, true),
    section("IO Access, Memory check regs  / end idx = %d", 87, BOBC_IO, true),
    section("PSUC regs  / end idx = %d", 115, BOBC_PSUC, true, true),
    section(" Interrupt, Emergency regs  / end idx = %d", 123, BOBC_IRQ, true),
    section(nullptr, 145, BOBC_MORE, true),
};
const RcSection BOBC_SK[] = {section("SK_RC     / end idx = %d", 2054, BOBC_SK_RC, false)};

const RcSection CMUC_HK[] = {
    section("HK_RC     / end idx = %d", 10, CMUC_HK_RC, false),
    section("RT     / end idx = %d", 69, CMUC_RT, true),
    section(nullptr, 110, CMUC_MORE, true),
};
const RcSection CMUC_SK[] = {section("SK_RC     / end idx = %d", 2052, CMUC_SK_RC, false)};

const RcSection NODE_HK[] = {
    section("HK_RC     / end idx = %d", 23, NODE_HK_RC, false),
    section("RT     / end idx = %d", 89, NODE_RT, true),
    section("IO Access, Memory check regs  / end idx = %d", 118, NODE_IO, true),
    section(" Interrupt, Emergency regs  / end idx = %d", 125, NODE_IRQ, true),
    section(nullptr, 144, NODE_MORE, true),
    historyBuffer(28, 0x128000, 145),
};
const RcSection NODE_SK[] = {
    section(nullptr, 2055, NODE_SK_RC, false),
    historyBuffer(29, 0x148000, 2117),
};

} // namespace

const RcBlockDef RC_BOBC_HK = block(0, 1, 0x40, "header / end idx = %d", BOBC_HK);
const RcBlockDef RC_BOBC_SK = block(2048, 5, 0x40, "SK_header / end idx = %d", BOBC_SK);
const RcBlockDef RC_CMUC_HK = block(0, 2, 0x40, "HK_header / end idx = %d", CMUC_HK);
const RcBlockDef RC_CMUC_SK = block(2048, 6, 0x40, "SK_header / end idx = %d", CMUC_SK);
const RcBlockDef RC_NODE_HK = block(0, 3, 0x50, "HK_header / end idx = %d", NODE_HK);
const RcBlockDef RC_NODE_SK = block(2048, 7, 0x40, "SK_header / end idx = %d", NODE_SK);

} // namespace sbc
