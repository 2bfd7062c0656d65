/*
 * Loads a specification file with everything it includes and answers lookups by section and key.
 * load parses one file into rows, loads each included file into a nested Specification, then
 * collects the section names and indexes each entry as a half-open range of rows. getEntries
 * searches this file before the nested ones and returns a cursor into rows that the Specification
 * still owns, so the Specification has to outlive its cursors and their entries.
 */
#include "objtree/Specification.h"

#include <algorithm>
#include <sstream>
#include <memory>

#include "common/ReadFile.h"
#include "objtree/SysobjException.h"
#include "objtree/TreeTrace.h"
#include "platform/RootPath.h"

namespace sp::sysobj {

// All instances share this map without a lock, so loads have to run one at a time.
std::map<std::string, int> Specification::loadcounter;

Specification::Specification() = default;

// nested_ owns its objects through raw pointers, which load released from their unique_ptr.
Specification::~Specification()
{
    for (Specification* s : nested_)
        delete s;
}

// A missing row and a row of empty cells such as ",," both count as blank. A comment row does not,
// so a name directly below a comment is not taken for a section header.
bool Specification::rowBlank(int r) const
{
    const std::vector<std::string>* cells = row(r);
    if (!cells)
        return true;
    for (const auto& c : *cells)
        if (!c.empty())
            return false;
    return true;
}

std::string Specification::firstCell(int r) const
{
    const std::vector<std::string>* cells = row(r);
    return cells && !cells->empty() ? (*cells)[0] : std::string();
}

// Finds the next row that starts something, passing over continuation rows (empty first cell) and
// comments. Pass -1 to begin at row 0; -1 comes back at the end.
int Specification::getNext(int r) const
{
    for (int i = r + 1; i < rowCount(); ++i) {
        const std::string first = firstCell(i);
        if (!first.empty() && first[0] != '#')
            return i;
    }
    return -1;
}

std::string Specification::getKey(const std::string& section, const std::string& key)
{
    return section + "." + key;
}

// If A includes B and B includes A, the inner load of A finds its count at 1 and returns without
// rows, which ends the cycle with an empty nested object.
void Specification::load(const std::string& path)
{
    auto it = loadcounter.emplace(path, 0).first;
    if (it->second != 0)
        return;  // loaded further up the include chain
    // Only a regular file is read (no blocking open of a FIFO, no endless
    // read of a device); the reason names the file.
    std::string bytes, why;
    if (sp::util::detail::readWholeFile(sp::platform::rootPath(path), bytes, why) != sp::util::detail::ReadResult::Ok) {
        trace::errorText(0x10200, path);
        // The exception leaves every load in the chain before its count is taken back. Counts left
        // behind would make a later load of those paths return empty.
        loadcounter.clear();
        throwSysobj("Specification", "load", 109, "invalid args (" + why + ")");
    }
    std::istringstream in(bytes);
    rows_.load(in);
    ++loadcounter[path];
    try {
        for (int r = 0; r < rowCount(); ++r) {
            const std::vector<std::string>* cells = row(r);
            if (cells && cells->size() >= 2 && (*cells)[0] == "include") {
                auto nested = std::make_unique<Specification>();
                nested->load((*cells)[1]);
                nested_.push_back(nested.release());
            }
        }
    } catch (...) {
        // the counters were cleared by the failing load
        throw;
    }
    // The count covers only the load in progress, so two rows may include the same file and each
    // gets its own copy.
    auto again = loadcounter.find(path);
    if (again != loadcounter.end() && again->second > 0)
        --again->second;
    // The includes have to be loaded by now, since index() also treats the section names of nested
    // files as headers.
    fillNames();
    index();
}

// The output list doubles as the record of visited files: a path is added before its rows are
// followed, so a cycle stops at the repeat.
void Specification::sourceFiles(const std::string& path, std::vector<std::string>& out)
{
    if (std::find(out.begin(), out.end(), path) != out.end())
        return;
    out.push_back(path);
    std::string bytes, why;
    if (sp::util::detail::readWholeFile(sp::platform::rootPath(path), bytes, why) != sp::util::detail::ReadResult::Ok)
        return;
    std::istringstream in(bytes);
    sp::util::config::CommaSeparatedValues rows;
    rows.load(in);
    for (int r = 0; r < rows.size(); ++r) {
        const std::vector<std::string>* cells = rows[r];
        if (cells && cells->size() >= 2 && (*cells)[0] == "include")
            sourceFiles((*cells)[1], out);
    }
}

void Specification::fillNames()
{
    if (namesFilled_)
        return;
    namesFilled_ = true;
    for (int r = getNext(-1); r >= 0; r = getNext(r)) {
        const std::string first = firstCell(r);
        if (first == "include")
            continue;
        if (r == 0 || rowBlank(r - 1))
            names_.push_back(first);
    }
}

bool Specification::empty()
{
    fillNames();
    if (!names_.empty())
        return false;
    for (Specification* s : nested_) {
        s->fillNames();
        if (!s->names_.empty())
            return false;
    }
    return true;
}

void Specification::getSectionNames(std::vector<std::string>& out)
{
    fillNames();
    out.insert(out.end(), names_.begin(), names_.end());
    for (Specification* s : nested_)
        s->getSectionNames(out);
}

// A negative first means that no key row is open yet. When a section repeats a key, the first
// range stays and the later one is only traced.
void Specification::addIndex(const std::string& section, const std::string& key, int first, int end)
{
    if (first < 0)
        return;
    const std::string k = getKey(section, key);
    if (index_.count(k)) {
        trace::debugText(0x10201, k);
        return;
    }
    index_[k] = {first, end};
}

// An entry is closed by the next row with a first cell. With "Fan" in row 0, "speed" in row 1, its
// continuation in row 2 and "name" in row 3, reaching row 3 stores "Fan.speed" as {1, 3}. A header
// sets first to -1 so that it opens no entry itself.
void Specification::index()
{
    std::vector<std::string> all;
    getSectionNames(all);
    std::string section;
    std::string key;
    int first = -1;
    for (int r = getNext(-1); r >= 0; r = getNext(r)) {
        addIndex(section, key, first, r);
        const std::string cell = firstCell(r);
        if (std::find(all.begin(), all.end(), cell) != all.end()) {
            section = cell;
            first = -1;
        } else {
            key = cell;
            first = r;
        }
    }
    // No row follows the last entry to close it, so it ends at the row count.
    addIndex(section, key, first, rowCount());
}

// Searches the rows directly when the index has no such key. {0, 0} means not found: it is an
// empty range, which the first < second test in getEntries turns down.
std::pair<int, int> Specification::getRange(const std::string& section, const std::string& key)
{
    std::vector<std::string> all;
    getSectionNames(all);
    int r = getNext(-1);
    while (r >= 0 && firstCell(r) != section)
        r = getNext(r);
    if (r < 0)
        return {0, 0};
    for (r = getNext(r); r >= 0; r = getNext(r)) {
        const std::string cell = firstCell(r);
        if (std::find(all.begin(), all.end(), cell) != all.end())
            return {0, 0};
        if (cell == key) {
            int next = getNext(r);
            return {r, next >= 0 ? next : rowCount()};
        }
    }
    return {0, 0};
}

Specification::Entries* Specification::getEntries(const std::string& section, const std::string& key)
{
    std::pair<int, int> range;
    auto it = index_.find(getKey(section, key));
    if (it != index_.end())
        range = it->second;
    else
        range = getRange(section, key);
    if (range.first < range.second) {
        // The first row with at least two cells decides. An entry whose rows hold no value cell
        // counts as absent here, and the nested files are asked instead.
        for (int r = range.first; r < range.second; ++r) {
            const std::vector<std::string>* cells = row(r);
            if (cells && cells->size() >= 2) {
                if ((*cells)[0].empty() || (*cells)[0] == key)
                    return new Entries(range.first, range.second, key, this);
                break;
            }
        }
    }
    for (Specification* s : nested_) {
        Entries* e = s->getEntries(section, key);
        if (e)
            return e;
    }
    return nullptr;
}

// Rows without a value cell are skipped, and a row starting with another key ends the entry. The
// Entry points at the owner's row, so writing through it changes the Specification. Once the end
// is reached, further calls keep returning null.
Specification::Entry* Specification::Entries::getNextEntry()
{
    while (current_ < end_) {
        std::vector<std::string>* cells = owner_->row(current_);
        if (!cells || cells->size() < 2) {
            ++current_;
            continue;
        }
        if (!(*cells)[0].empty() && (*cells)[0] != key_) {
            current_ = end_;
            return nullptr;
        }
        ++current_;
        return new Entry(cells);
    }
    current_ = end_;
    return nullptr;
}

} // namespace sp::sysobj
