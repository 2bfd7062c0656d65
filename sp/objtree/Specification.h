#pragma once
// One sectioned specification file (comma-separated rows): include rows
// load further files, a section header follows a blank row (or is the first
// row), a key row starts an entry, rows with an empty first cell continue
// it. Entries are found by section and key.

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/CommaSeparatedValues.h"

namespace sp::sysobj {

class Specification {
public:
    // One row of an entry: its values are the cells after the key cell.
    class Entry {
    public:
        explicit Entry(std::vector<std::string>* row) : row_(row) {}
        unsigned size() const { return row_->empty() ? 0u : static_cast<unsigned>(row_->size() - 1); }
        std::string& operator[](unsigned i) { return (*row_)[i + first_]; }

    private:
        std::vector<std::string>* row_;
        int first_ = 1;
    };

    // Cursor over the rows of one entry.
    class Entries {
    public:
        Entries(int current, int end, const std::string& key, Specification* owner)
            : current_(current), end_(end), key_(key), owner_(owner)
        {
        }
        // The next row of the entry (the caller deletes it), null at its end.
        Entry* getNextEntry();

    private:
        int current_;
        int end_;
        std::string key_;
        Specification* owner_;
    };

    Specification();
    virtual ~Specification();
    Specification(const Specification&) = delete;
    Specification& operator=(const Specification&) = delete;

    // Reads the file (a system path) and everything it includes. Throws
    // SysobjException "invalid args" when a file cannot be opened.
    virtual void load(const std::string& path);
    virtual bool empty();
    virtual void getSectionNames(std::vector<std::string>& out);
    // The entry `key` of `section` (the caller deletes it), null when none.
    virtual Entries* getEntries(const std::string& section, const std::string& key);

    // Appends path and every file it includes, directly or further down,
    // each once (system paths). Only the include rows are read; a file that
    // cannot be read is listed and not followed.
    static void sourceFiles(const std::string& path, std::vector<std::string>& out);

    // Loads in progress by path (an include cycle stops at the repeat).
    static std::map<std::string, int> loadcounter;

private:
    friend class Entries;
    int rowCount() const { return rows_.size(); }
    std::vector<std::string>* row(int r) const { return rows_[r]; }
    bool rowBlank(int r) const;
    std::string firstCell(int r) const;
    int getNext(int r) const;
    static std::string getKey(const std::string& section, const std::string& key);
    void fillNames();
    void index();
    void addIndex(const std::string& section, const std::string& key, int first, int end);
    std::pair<int, int> getRange(const std::string& section, const std::string& key);

    std::vector<std::string> names_;
    bool namesFilled_ = false;
    sp::util::config::CommaSeparatedValues rows_;
    std::vector<Specification*> nested_;
    std::map<std::string, std::pair<int, int>> index_;
};

} // namespace sp::sysobj
