// The page templates of the web interface: page buffer slots, request
// parameters and definition values put into template lines, line blocks
// repeated by a definition value, and the finished page written at once.
//
// Only the template's own text and the values of definition files are
// scanned for tags: a value taken from a request parameter or a page slot
// is put in as it stands, so a parameter can never name a definition file.

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "remote/gateway/ZugGateway.h"
#include "remote/gateway/ZugInternal.h"
#include "remote/gateway/ZugWebGui.h"
#include "remote/service/ZuInternal.h"
#include "remote/service/ZuService.h"

using namespace sp::remote::zu;
using namespace sp::remote::zug;

namespace {

constexpr size_t kTemplateLineMax = 6143;
constexpr int kBodyMax = 1024;
constexpr const char* kOpenings[] = {"%CGI:", "%PRM:", "%FILE:"};

const char* const kJsFiles[5] = {"check_data.js", "check_smtpcert.js", "custdata_check.js", "next_win.js",
                                 "schedule_data.js"};

int colons(const std::string& s) { return static_cast<int>(std::count(s.begin(), s.end(), ':')); }

// The value of one tag (the text from its opening to its closing "%").
int tagValue(const std::string& tag, const char* category, std::string& value)
{
    if (tag.compare(0, 5, "%CGI:") == 0) {
        char out[ZUG_CGI_PRM_SIZE];
        if (CnvCGIFmt(tag.c_str(), out) != 0)
            return -200;
        value = out;
        return 0;
    }
    if (tag.compare(0, 5, "%PRM:") == 0) {
        std::vector<char> out(ZUG_CGI_PRM_SIZE);
        const int rc = CnvPRMFmt(tag.c_str(), static_cast<int>(out.size()), out.data());
        if (rc == -200)
            return -200;
        value = rc == 0 ? out.data() : "";
        return 0;
    }
    char out[1024];
    if (CnvFILEFmt(tag.c_str(), category, sizeof out, out) != 0)
        return -200;
    value = out;
    return 0;
}

// Expands the tags of the enabled kinds in one pass over `text`.
int expand(const std::string& text, const bool kinds[3], const char* category, std::string& out)
{
    out.clear();
    size_t pos = 0;
    while (pos < text.size()) {
        size_t best = std::string::npos;
        for (int k = 0; k < 3; ++k) {
            if (!kinds[k])
                continue;
            const size_t at = text.find(kOpenings[k], pos);
            if (at < best)
                best = at;
        }
        if (best == std::string::npos) {
            out.append(text, pos, std::string::npos);
            break;
        }
        out.append(text, pos, best - pos);
        // The tag runs up to the "%" after the opening one, else to the end.
        const size_t close = text.find('%', best + 1);
        const std::string tag = close == std::string::npos ? text.substr(best) : text.substr(best, close - best + 1);
        std::string value;
        if (tagValue(tag, category, value) != 0)
            return -200;
        out += value;
        pos = best + tag.size();
    }
    return out.size() <= kTemplateLineMax ? 0 : -200;
}

bool appendPage(ZugPageText* page, const std::string& text)
{
    const int32_t need = page->length + static_cast<int32_t>(text.size());
    if (need >= page->capacity) {
        int32_t cap = page->capacity;
        while (cap <= need)
            cap += 1024;
        char* grown = static_cast<char*>(calloc(static_cast<size_t>(cap), 1));
        if (!grown)
            return false;
        memcpy(grown, page->text, static_cast<size_t>(page->length));
        free(page->text);
        page->text = grown;
        page->capacity = cap;
    }
    memcpy(page->text + page->length, text.data(), text.size());
    page->length = need;
    page->text[need] = '\0';
    return true;
}

// Reads one template line (at most kTemplateLineMax characters); false at the end
// of the file, with `error` set on a read error.
bool readLine(FILE* f, std::string& line, bool& error)
{
    char buf[kTemplateLineMax + 1];
    if (!fgets(buf, sizeof buf, f)) {
        error = ferror(f) != 0;
        return false;
    }
    line = buf;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
        line.pop_back();
    return true;
}

} // namespace

extern "C" {

int CnvCGIFmt(const char* tag, char* out)
{
    if (!tag || !out)
        return -200;
    const std::string t = tag;
    if (t.size() < 7 || t.back() != '%' || colons(t) != 1 || t.compare(0, 5, "%CGI:") != 0)
        return -200;
    const std::string num = t.substr(5, t.size() - 6);
    if (num.empty() || num.size() > 3 || num.find_first_not_of("0123456789") != std::string::npos)
        return -200;
    const int slot = atoi(num.c_str());
    if (slot >= ZUG_CGI_BUF_SLOTS)
        return -200;
    const char* v = CGI_Buf[slot] ? CGI_Buf[slot] : "";
    snprintf(out, ZUG_CGI_PRM_SIZE, "%s", v);
    return 0;
}

int CnvPRMFmt(const char* tag, int size, char* out)
{
    if (!tag || !out || size <= 0 || !cgi_prm || !*cgi_prm)
        return -200;
    const std::string t = tag;
    if (t.size() < 7 || t.back() != '%' || colons(t) != 1 || t.compare(0, 5, "%PRM:") != 0)
        return -200;
    const std::string name = t.substr(5, t.size() - 6) + "=";
    std::vector<char> raw(ZUG_CGI_PRM_SIZE), text(ZUG_CGI_PRM_SIZE);
    int rc = CGIPrmSrch(cgi_prm, name.c_str(), static_cast<int>(raw.size()), raw.data());
    if (rc != 0)
        return rc;
    rc = CnvCGIParamToText(raw.data(), static_cast<int>(text.size()), text.data());
    if (rc != 0)
        return rc;
    return CnvDispData(text.data(), size, out);
}

int CnvFILEFmt(const char* tag, const char* category, int size, char* out)
{
    if (!tag || !out || size <= 0)
        return -200;
    const std::string t = tag;
    if (t.size() < 9 || t.back() != '%' || colons(t) != 3 || t.compare(0, 6, "%FILE:") != 0)
        return -200;
    const std::string body = t.substr(6, t.size() - 7);
    const size_t a = body.find(':'), b = body.find(':', a + 1);
    std::string path = body.substr(0, a), section = body.substr(a + 1, b - a - 1), key = body.substr(b + 1);
    if (path.size() > 1023 || section.size() > 1023 || key.size() > 1023)
        return -200;
    if (!section.empty() && section.back() == '_' && category)
        section += category;
    std::vector<char> value(static_cast<size_t>(size));
    if (GetDefFileData(path.c_str(), section.c_str(), key.c_str(), size, value.data()) != 0)
        return -200;
    if (strstr(value.data(), "%CGI:")) {
        char expanded[ZUG_CGI_PRM_SIZE];
        if (ChgFormatData(value.data(), "%CGI:", category, expanded) != 0 || strlen(expanded) >= static_cast<size_t>(size))
            return -200;
        snprintf(out, static_cast<size_t>(size), "%s", expanded);
        return 0;
    }
    snprintf(out, static_cast<size_t>(size), "%s", value.data());
    return 0;
}

int ChgFormatData(const char* text, const char* opening, const char* category, char* out)
{
    if (!text || !opening || !out)
        return -200;
    bool kinds[3] = {false, false, false};
    bool known = false;
    for (int k = 0; k < 3; ++k)
        if (strcmp(opening, kOpenings[k]) == 0)
            kinds[k] = known = true;
    if (!known)
        return -200;
    std::string result;
    if (expand(text, kinds, category, result) != 0)
        return -200;
    memcpy(out, result.c_str(), result.size() + 1);
    return 0;
}

int CnvLOOPFmt(const char* line, const char* category)
{
    if (!line)
        return -200;
    const std::string l = line;
    if (l.size() < 2 || l.front() != '%' || l.back() != '%' || l.compare(0, 6, "%LOOP:") != 0)
        return -200;
    char expanded[ZUG_CGI_PRM_SIZE];
    if (ChgFormatData(line, "%CGI:", category, expanded) != 0)
        return -200;
    const std::string tag = std::string("%FILE:") + (expanded + 6);
    char value[1024];
    if (CnvFILEFmt(tag.c_str(), category, sizeof value, value) != 0)
        return -200;
    return atoi(value);
}

int Set_JSFileDate_TO_CGIBuf(void)
{
    for (int i = 0; i < 5; ++i) {
        const std::string path = std::string(ZUG_JSDIR) + kJsFiles[i];
        struct stat st {};
        if (::stat(real(path).c_str(), &st) != 0 && ::stat(real(path + ".gz").c_str(), &st) != 0) {
            glog('E', "ZUSGUI", "Set_JSFileDate_TO_CGIBuf", fmt("stat(%s) error(%d)\n", path.c_str(), errno).c_str());
            return -200;
        }
        if (CGI_Buf[200 + i])
            snprintf(CGI_Buf[200 + i], 21, "%ld", static_cast<long>(st.st_mtime));
    }
    return 0;
}

int GetCtgryName(char* out)
{
    if (!out)
        return -200;
    out[0] = '\0';
    char devid[41] = {0};
    if (readMachineId(devid) != 0)
        return -200;
    int32_t kind = 1;
    uint32_t state = 1;
    if (devid[0]) {
        kind = call_APICommunicate(devid, 0x2000c, nullptr);
        if (kind == -200)
            return -200;
        void* record[2] = {nullptr, &state};
        if (call_APICommunicate(devid, 0x20009, record) != 0)
            return -200;
    }
    const char* s;
    switch (state) {
    case 1: case 2: case 4: case 8: case 16: s = "NoEnd"; break;
    case 32: s = "Nrml"; break;
    case 0x10000: s = "Mnt"; break;
    case 0x20000: case 0x30000: s = "Stp"; break;
    default: return -200;
    }
    const char* c = (kind == 0 || kind == 2 || kind == 3) ? "Int" : "Smtp";
    snprintf(out, 10, "%s%s", s, c);
    return 0;
}

int TplOutPut(char** lines, int count, int round, const char* category, ZugPageText* page)
{
    if (!page || (count > 0 && !lines))
        return -200;
    static const bool kAll[3] = {true, true, true};
    for (int i = 0; i < count; ++i) {
        std::string line = lines[i] ? std::string(lines[i]).substr(0, kTemplateLineMax) : "";
        char num[16];
        snprintf(num, sizeof num, "%d", round);
        for (size_t at; (at = line.find("%LOOPCNT%")) != std::string::npos;)
            line.replace(at, 9, num);
        std::string out;
        if (expand(line, kAll, category, out) != 0)
            return -200;
        if (!appendPage(page, out + "\n"))
            return -213;
    }
    return 0;
}

void TplOutputToBrowser(const ZugPageText* page)
{
    if (!page)
        return;
    printf("Content-type: text/html\nExpires: 0\nPragma: no-cache\nCache-Control: no-store\nContent-length: %d\n\n",
           page->length);
    fwrite(page->text, 1, static_cast<size_t>(page->length), stdout);
    fflush(stdout);
}

int TplMain(const char* path)
{
    if (create_CGI_Buf2(200, 5, 21) != 0) {
        free_CGI_Buf2(200, 5);
        return -213;
    }
    struct Slots {
        ~Slots() { free_CGI_Buf2(200, 5); }
    } slots;
    if (Set_JSFileDate_TO_CGIBuf() != 0)
        return -200;
    ZugPageText page {8192, 0, static_cast<char*>(calloc(8192, 1))};
    if (!page.text)
        return -213;
    struct Page {
        ZugPageText& p;
        ~Page() { free(p.text); }
    } pageHold{page};
    char category[16] = {0};
    if (GetCtgryName(category) != 0)
        category[0] = '\0';
    if (!path)
        return -200;
    FILE* f = fopen(real(path).c_str(), "r");
    if (!f)
        return -200;
    struct File {
        FILE* f;
        ~File() { fclose(f); }
    } file{f};

    std::vector<std::string> body;
    bool inLoop = false;
    int rounds = 0;
    std::string line;
    bool error = false;
    while (readLine(f, line, error)) {
        if (line.find("%LOOP:") != std::string::npos) {
            if (inLoop || GetSrchCnt(line.c_str(), "%LOOP:") != 1)
                return -200;
            std::string trimmed = line.substr(line.find_first_not_of(" \t"));
            rounds = CnvLOOPFmt(trimmed.c_str(), category);
            if (rounds == -200)
                return -200;
            inLoop = true;
            body.clear();
            continue;
        }
        if (inLoop) {
            if (line.find("%LOOPEND%") != std::string::npos) {
                inLoop = false;
                std::vector<char*> ptrs;
                for (std::string& s : body)
                    ptrs.push_back(s.data());
                for (int r = 1; r <= rounds; ++r) {
                    const int rc = TplOutPut(ptrs.data(), static_cast<int>(ptrs.size()), r, category, &page);
                    if (rc != 0)
                        return rc;
                }
                body.clear();
                continue;
            }
            if (static_cast<int>(body.size()) >= kBodyMax)
                return -204;
            body.push_back(line);
            continue;
        }
        char* one = line.data();
        const int rc = TplOutPut(&one, 1, 1, category, &page);
        if (rc != 0)
            return rc;
    }
    if (error)
        return -200;
    TplOutputToBrowser(&page);
    return 0;
}

} // extern "C"
