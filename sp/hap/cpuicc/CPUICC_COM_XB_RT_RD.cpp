// Crossbar status, crossbar history and router monitor registers, as 472
// 32-bit words (each CSR high word first) for the capture reads.

#include "hap/cpuicc/cpuicc.h"

#include <vector>

// Fills words in three stretches that join without gaps: 58 words of status, 80 of history and 334
// of router monitor data. Status registers are read one by one, the history 16 entries per
// selector, and the monitor blocks as bursts. The selector must be written before its history is
// read, and the last one stays set on return. A failed access returns -1 and leaves the words
// stored so far in place.
int CPUICC_COM_XB_RT_RD(HCEInfo* info, Component* unit, unsigned int* words)
{
    icc::Frame f(info, "CPUICC_COM_XB_RT_RD.cpp");
    // The list comes to 1 + 8 + 3 + 4 + 13 = 29 registers, or 58 words. The history offsets below
    // start at a fixed 58, so a change here means moving them and the block offsets as well.
    std::vector<uint64_t> status;
    status.push_back(0x4A000030);
    for (uint64_t a = 0x4A000050; a <= 0x4A000088; a += 8)
        status.push_back(a);
    for (uint64_t a : {0x4A0000B8ull, 0x4A0000C0ull, 0x4A0000C8ull})
        status.push_back(a);
    for (uint64_t a = 0x4A0001E8; a <= 0x4A000200; a += 8)
        status.push_back(a);
    for (uint64_t a = 0x4A000220; a <= 0x4A000280; a += 8)
        status.push_back(a);

    f.print(__LINE__, "Read Status");
    unsigned w = 0;
    for (uint64_t a : status) {
        unsigned long long v = 0;
        if (f.csrRead(unit, a, 1, 0, &v) < 0)
            return -1;
        f.print(__LINE__, "Read ADRS = %010llx", static_cast<unsigned long long>(a));
        SUB_CPUICC_uint64to32(v, &words[w]);
        f.print(__LINE__, "Read DATA[%03d] = %08x", w, words[w]);
        f.print(__LINE__, "Read DATA[%03d] = %08x", w + 1, words[w + 1]);
        w += 2;
    }

    f.print(__LINE__, "Read History");
    for (unsigned s = 0; s < 3; ++s) {
        unsigned long long sel = kHistorySelectors[s];
        f.print(__LINE__, "Write ICC_XB_HISTORYCONTROL : address=%010llx data=%016llx",
                static_cast<unsigned long long>(kHistoryControl), sel);
        if (f.csrWrite(unit, kHistoryControl, 1, &sel) < 0)
            return -1;
        f.print(__LINE__, "Read ICC_XB_HISTORYACCESS : address = %010llx",
                static_cast<unsigned long long>(kHistoryAccess));
        unsigned long long entry[16] = {};
        if (f.csrRead(unit, kHistoryAccess, 16, 0, entry) < 0)
            return -1;
        for (unsigned k = 0; k < 16; ++k) {
            unsigned int pair[2];
            SUB_CPUICC_uint64to32(entry[k], pair);
            // Entry k: the low half of the first history, both halves of the others.
            if (s == 0) {
                words[58 + 5 * k] = pair[1];
                f.print(__LINE__, "Read DATA[%03d] = %08x", 58 + 5 * k, pair[1]);
            } else {
                // An entry takes 5 words: one from selector 0, then two each from selectors 1 and
                // 2. For k = 2 and s = 2, at = 58 + 10 + 1 + 2 = 71, and the whole entry fills
                // words 68 to 72.
                const unsigned at = 58 + 5 * k + 1 + 2 * (s - 1);
                words[at] = pair[0];
                words[at + 1] = pair[1];
                f.print(__LINE__, "Read DATA[%03d] = %08x", at, pair[0]);
                f.print(__LINE__, "Read DATA[%03d] = %08x", at + 1, pair[1]);
            }
        }
    }

    struct Block {
        const char* name;
        uint64_t first;
        unsigned count;
        unsigned at;
    };
    // Each register gives two words, so the starts follow from the counts: 138 + 2 * 5 = 148, 148
    // + 2 * 144 = 436, and 436 + 2 * 18 = 472, the end of the output.
    const Block blocks[] = {{"Read RouterMonitorRetain", 0x4A000360, 5, 138},
                            {"Read FullTimeoutLogPort", 0x4A000400, 144, 148},
                            {"Read RouterMinorRetain", 0x4A000880, 18, 436}};
    for (const Block& b : blocks) {
        f.print(__LINE__, "%s", b.name);
        std::vector<unsigned long long> v(b.count);
        if (f.csrRead(unit, b.first, b.count, 1, v.data()) < 0)
            return -1;
        for (unsigned i = 0; i < b.count; ++i) {
            const unsigned at = b.at + 2 * i;
            SUB_CPUICC_uint64to32(v[i], &words[at]);
            f.print(__LINE__, "Read ADRS = %010llx", static_cast<unsigned long long>(b.first + 8 * i));
            f.print(__LINE__, "Read DATA[%03d] = %08x", at, words[at]);
            f.print(__LINE__, "Read DATA[%03d] = %08x", at + 1, words[at + 1]);
        }
    }
    return 0;
}

