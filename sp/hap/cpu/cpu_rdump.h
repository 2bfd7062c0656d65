#pragma once
// The core array dumps through a core group's scan ring: 2034 six-bit
// segment-insertion cells (12204 bits with every segment closed), the core
// block of core c the 138 cells from 240 + 138c on; a cell's bit 0 inserts
// its array segment just ahead of it.

#include "hap/cpu/cpu_frame.h"

#include <stdint.h>

#include <string>
#include <vector>

namespace cpu::rdump {

constexpr unsigned kCells = 2034;
constexpr unsigned kClosedBits = 6 * kCells;
constexpr unsigned kFirstCoreCell = 240;
constexpr unsigned kCoreCells = 138;
// With every segment open (the level-2 tag dump), as that dump scans it.
constexpr unsigned kOpenBits = 371337;
// The array delivers within this after its request.
constexpr unsigned kDeliveryWaitMs = 5000;

// The ring instruction of a one-hot core group word, the core of a one-hot
// core word (0x00080000 core 0 to 0x80000000 core 12); -1 for any other.
int ringOf(uint32_t para0);
int coreOf(uint32_t para1);

// Where a member's segments lie with exactly them open.
struct Layout {
    unsigned firstCell = 0, segments = 0, length = 0, openBits = 0;
    unsigned segmentStart(unsigned j) const { return 6 * firstCell + j * (length + 6); }
};
// Members 0 to 5: OPLBS, IFLBS, MTLB, OFTAG, OGTAG, IFTAG.
Layout layout(unsigned member, unsigned core);
int dump(HCEInfo* info, unsigned member, const char* mode, const unsigned int* para, unsigned int* data);
// A cell's segment length; cell e (0 to 15) of level-2 tag bank 0 to 3.
unsigned segmentLength(unsigned cell);
unsigned tagBankCell(unsigned bank, unsigned e);
int l2tag(HCEInfo* info, const char* mode, const unsigned int* para, unsigned int* data);

// The error record and return value of a context, kept across the calls
// after a failure (the node signal switched off, a ring written back).
class KeptError {
public:
    explicit KeptError(HCEInfo* info) : info_(info)
    {
        const auto& e = info->error;
        errCode_ = e.errCode;
        hapErrCode_ = e.hapErrCode;
        name_ = e.errHAPName;
        detail_ = e.hapErrDetail;
        units_ = e.errUnits;
        if (e.apiError && e.apiErrorSize)
            api_.assign(e.apiError, e.apiError + e.apiErrorSize);
        rtn_ = info->getAPIRtnValue();
    }
    void restore()
    {
        auto& e = info_->error;
        e.errCode = errCode_;
        e.hapErrCode = hapErrCode_;
        e.errHAPName = name_;
        e.hapErrDetail = detail_;
        e.errUnits = units_;
        if (!api_.empty())
            e.setAPIError(api_.data(), static_cast<int>(api_.size()));
        info_->setAPIRtnValue(rtn_);
    }

private:
    HCEInfo* info_;
    uint32_t errCode_ = 0, hapErrCode_ = 0;
    std::string name_;
    std::vector<unsigned char> detail_;
    std::vector<Component*> units_;
    std::vector<unsigned char> api_;
    int rtn_ = 0;
};

} // namespace cpu::rdump
