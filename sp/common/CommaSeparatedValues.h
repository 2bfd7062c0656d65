#pragma once
// A table of text cells from comma-separated lines, one row per line. No
// quoting, escaping or trimming; a line whose first character is '#' gives
// no row; each cell ends at a carriage return or line feed; one trailing
// empty cell is dropped. The format's lines hold at most 1023 characters:
// longer lines are read whole (nothing is lost) and counted in
// overlongLines().

#include <istream>
#include <memory>
#include <string>
#include <vector>

namespace sp::util::config {

class CommaSeparatedValues {
public:
    static constexpr size_t kMaxLine = 1023;

    // One row: its cells, indexed and counted directly.
    class Column : public std::vector<std::string> {
    public:
        // Appends the cells of one line's text.
        std::istream& load(std::istream& in);
    };

    CommaSeparatedValues() = default;
    virtual ~CommaSeparatedValues() = default;
    CommaSeparatedValues(const CommaSeparatedValues&) = delete;
    CommaSeparatedValues& operator=(const CommaSeparatedValues&) = delete;

    // Replaces all rows with those read until the stream ends.
    std::istream& load(std::istream& in);
    // False, with the rows untouched, when the file cannot be opened or read.
    bool load(const std::string& path);

    // The row, or null for an index outside 0 .. rowCount() - 1.
    Column* operator[](int row) const;
    int size() const { return static_cast<int>(rows_.size()); }
    int rowCount() const { return size(); }
    // Cells of the row; 0 for an index outside the table.
    int columnCount(int row) const;

    // Lines of the last load longer than kMaxLine characters.
    int overlongLines() const { return overlong_; }
    // Why the last load(path) failed ("" after a success).
    const std::string& lastError() const { return lastError_; }

private:
    std::vector<std::unique_ptr<Column>> rows_;
    int overlong_ = 0;
    std::string lastError_;
};

} // namespace sp::util::config
