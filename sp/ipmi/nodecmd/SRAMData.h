#pragma once
// The blocks of a node's boot data in SBC RAM: the two layout records, the
// hardware description, the boot parameter blocks and the pseudo
// non-volatile area. Each block is zero-filled when built; makeData fills
// it from the component tree or a file.

#include <stddef.h>
#include <stdint.h>

#include <array>
#include <string>

class SRAMData {
public:
    SRAMData(int node, int releaseKind) : node_(node), releaseKind_(releaseKind) {}
    virtual ~SRAMData() {}
    virtual int makeData() { return 0; }
    virtual unsigned char* getData() { return nullptr; }
    virtual uint32_t getDataSize() { return 0; }

protected:
    int node_;
    int releaseKind_; // 1 after power-on, 2 after a node reset
};

template <size_t N> class SRAMBlock : public SRAMData {
public:
    SRAMBlock(int node, int releaseKind) : SRAMData(node, releaseKind) { block_.fill(0); }
    unsigned char* getData() override { return block_.data(); }
    uint32_t getDataSize() override { return static_cast<uint32_t>(N); }

protected:
    void put8(size_t off, uint8_t v) { block_[off] = v; }
    void put16(size_t off, uint16_t v);
    void put32(size_t off, uint32_t v);
    void put64(size_t off, uint64_t v);
    std::array<unsigned char, N> block_;
};

class SecureBufLayoutData : public SRAMBlock<0x400> {
public:
    using SRAMBlock::SRAMBlock;
    int makeData() override;
};

class NonSecureBufLayoutData : public SRAMBlock<0x400> {
public:
    using SRAMBlock::SRAMBlock;
    int makeData() override;
};

class HWDData : public SRAMBlock<0x4000> {
public:
    using SRAMBlock::SRAMBlock;
    int makeData() override;
    int readHWD();
    int makeDescriptorHeader();
    int makeNodeDescriptor();
    int makePEDescriptor();
    int makeMemoryDescriptor();
    int makeGICDescriptor();
    int makeSMMUDescriptor();
    int makeSouthBridgeDescriptor();
    int makePCIDescriptor();
    int makeRiloDescriptor();
    static void set_status(unsigned char* status, unsigned char value);
};

class OSBootParamData : public SRAMBlock<0x800> {
public:
    using SRAMBlock::SRAMBlock;
    int makeData() override;
};

class ASTBootParamData : public SRAMBlock<0x400> {
public:
    using SRAMBlock::SRAMBlock;
    int makeData() override;
};

class CPUFWParamData : public SRAMBlock<0x400> {
public:
    using SRAMBlock::SRAMBlock;
    int makeData() override;
    uint32_t getParamDataSize() { return 0x40; }
};

class PseudoNVAreaData : public SRAMBlock<0x30000> {
public:
    using SRAMBlock::SRAMBlock;
    int makeData() override;
};

namespace nodecmd {

// The boot script file of a script number and node type
// ("/conf/sp/bootscr/bootscrNN.txt", system path).
std::string bootScriptPath(uint8_t bootScriptNo, uint8_t nodeType);
// The pseudo non-volatile area file of a node (system path).
std::string pnvPath(int node);
// The first two numbers of a firmware version line ("FW_VERSION=1.2.3"),
// false when the line does not start with one.
bool parseFwVersion(const char* line, int& major, int& minor);

} // namespace nodecmd
