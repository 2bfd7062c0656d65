/*
 * Takes node keys from an input CSV, looks each one up in the ERAS database and writes what it
 * finds as one wide output row. A second, unrelated entry overwrites an error record in memory
 * with the raw bytes of a one-shot file. The dump shares no state with that hook. File names pass
 * through rootPath before they are opened.
 */
#include "ras/hwerrlog/HLogTreeDump.h"

#include "common/CommaSeparatedValues.h"
#include "platform/FlagFile.h"
#include "platform/RootPath.h"
#include "prochelp/zqlib_util.h"
#include "ras/hwerrlog/HLogERASTreeDB.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace sp::hardlog;

namespace {

std::string num(unsigned v) { return std::to_string(v); }

// Joins six bytes as decimal numbers with no separator, so 1,0,0,0,0,0 gives "100000".
std::string position(const unsigned char* p)
{
    std::string s;
    for (int i = 0; i < 6; ++i) {
        s += num(p[i]);
    }
    return s;
}

// The columns of one node.
std::string dumpLine(HLogERASTreeDB* db, const std::vector<std::string>& f)
{
    const auto byte = [](const std::string& s) { return static_cast<uint8_t>(strtoul(s.c_str(), nullptr, 10)); };
    // Input columns run register, bit, group, level, while eras_info_t takes level before group,
    // hence f[3] ahead of f[2]. The narrowing to 8 bits turns 256 into 0, and text that is no
    // number also becomes 0; the echoed columns keep the input text.
    const eras_info_t node{byte(f[0]), byte(f[1]), byte(f[3]), byte(f[2])};
    std::vector<std::string> cols(f.begin(), f.begin() + 4);
    // Preset to 255 in each field, so a lookup that writes nothing shows as 255,255,255,255.
    eras_info_t parent{0xFF, 0xFF, 0xFF, 0xFF};
    db->getParent(&parent, node);
    for (uint8_t v : {parent.regNo, parent.bitNo, parent.group, parent.level}) {
        cols.push_back(num(v));
    }
    eras_info_t child{0xFF, 0xFF, 0xFF, 0xFF};
    db->getChildren(&child, node);
    for (uint8_t v : {child.regNo, child.bitNo, child.group, child.level}) {
        cols.push_back(num(v));
    }
    std::vector<std::string> codes;
    db->getRASCode(codes, node);
    // Only the first code is shown. Without one, the quiet and error-level lookups below are
    // skipped and their columns keep "-" and 0.
    cols.push_back(codes.empty() ? "-" : codes[0]);
    // Two positions back to back: bytes 0 to 5 and 6 to 11.
    unsigned char pos[12] = {};
    db->getPos(pos, node);
    cols.push_back(position(pos));
    cols.push_back(position(pos + 6));
    std::string quiet = "-";
    unsigned threshold = 0, period = 0;
    if (!codes.empty()) {
        db->getQuietInfo(codes[0], &threshold, &period, quiet);
    }
    cols.push_back(quiet);
    cols.push_back(num(threshold));
    cols.push_back(num(period));
    eras_unit_t unit{0, 0, 0};
    db->getUnitInfo(&unit, node);
    cols.push_back(num(unit.category));
    cols.push_back(num(unit.location));
    unsigned short level = 0;
    if (!codes.empty()) {
        db->getErrLv(&level, codes[0]);
    }
    cols.push_back(num(level));
    std::vector<unsigned char> rcb;
    db->getRCBNo(rcb, node);
    cols.push_back(num(rcb.empty() ? 255 : rcb[0]));
    char path[64] = {};
    int rc = -2;
    for (int slot = 0; slot < kHapSlots; ++slot) {
        std::string hap;
        // Cleared on each round, so after the loop path and rc describe the last slot alone.
        memset(path, 0, sizeof path);
        rc = db->getHAPName(node, slot, hap, path, 1);
        cols.push_back(hap);
    }
    cols.push_back(rc == 0 && path[0] != '\0' ? path : "no unit");
    std::string line;
    for (size_t i = 0; i < cols.size(); ++i) {
        line += cols[i];
        line += i + 1 < cols.size() ? "," : "\n";
    }
    return line;
}

} // namespace

extern "C" {

int HLogERASTreeTEST()
{
    HLogERASTreeDB* db = HLogERASTreeDB::getInstance();
    sp::util::config::CommaSeparatedValues csv;
    if (!csv.load(sp::platform::rootPath(HLOG_TREE_INPUT_FILE))) {
        return -4;
    }
    FILE* out = fopen(sp::platform::rootPath(HLOG_TREE_OUTPUT_FILE).c_str(), "w");
    if (out == nullptr) {
        return -4;
    }
    // Every row with the four fields is dumped, the last one too when the
    // file does not end in a newline.
    for (int r = 0; r < csv.rowCount(); ++r) {
        const auto* row = csv[r];
        // dumpLine reads f[0] to f[3] without a check of its own, so shorter rows must stop here.
        if (row == nullptr || row->size() < 4) {
            continue;
        }
        const std::string line = dumpLine(db, *row);
        fwrite(line.data(), 1, line.size(), out);
        // Flushed per row, so finished rows are already in the file if a later lookup ends the
        // process.
        fflush(out);
    }
    fclose(out);
    return 0;
}

int HLogTestStart()
{
    zqlib_proc_initialize();
    return 0;
}

void debug_ras_change(splog_info* record)
{
    // Only a flag file of our own: /tmp is shared with other users.
    if (record == nullptr || !sp::platform::trustedFlagFile(HLOG_DEBUG_ERROR_FILE)) {
        return;
    }
    const std::string path = sp::platform::rootPath(HLOG_DEBUG_ERROR_FILE);
    FILE* f = fopen(path.c_str(), "rb");
    if (f == nullptr) {
        return;
    }
    puts("DEBUG:CHANG RAS_CODE");
    unsigned char buf[sizeof(splog_info)];
    const size_t n = fread(buf, 1, sizeof buf, f);
    // The extra fgetc catches a file that is too long: with one surplus byte the fread still fills
    // the buffer, but no EOF follows.
    const bool whole = n == sizeof buf && fgetc(f) == EOF;
    fclose(f);
    // The file works once, whatever it held.
    if (remove(path.c_str()) != 0) {
        printf("DEBUG:error remove %s\n", HLOG_DEBUG_ERROR_FILE);
    }
    if (!whole) {
        printf("DEBUG:%s is bad read\n", HLOG_DEBUG_ERROR_FILE);
        return;
    }
    // Copied only after the size check, so a bad file leaves the caller's record as it was.
    memcpy(record, buf, sizeof buf);
    // The precision bounds the print at 16 characters, as file bytes need not hold a NUL.
    printf("DEBUG:ras_code:%.16s\n", record->ras_code);
    printf("DEBUG:rBMCInst:%d\n", record->BMCInst);
    printf("DEBUG:pos1    :0x%d%d%d%d%d%d\n", buf[20], buf[21], buf[22], buf[23], buf[24], buf[25]);
    printf("DEBUG:pos2    :0x%d%d%d%d%d%d\n", buf[26], buf[27], buf[28], buf[29], buf[30], buf[31]);
    fflush(stdout);
}

} // extern "C"
