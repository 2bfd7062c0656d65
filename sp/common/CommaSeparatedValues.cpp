/*
 * Splits comma-separated text into rows of string cells; quotes have no meaning, so a comma inside
 * them still splits. The path overload reads the whole file, then the stream overload cuts lines
 * and Column::load cuts cells. Row numbers count blank lines but not lines starting with '#'.
 */
#include "common/CommaSeparatedValues.h"

#include "common/ReadFile.h"

#include <sstream>

namespace sp::util::config {

std::istream& CommaSeparatedValues::Column::load(std::istream& in)
{
    std::string cell;
    for (;;) {
        std::getline(in, cell, ',');
        bool ended = in.eof() || in.fail();
        size_t cut = cell.find_first_of("\r\n");
        if (cut != std::string::npos) {
            cell.resize(cut);
        }
        push_back(cell);
        if (ended) {
            break;
        }
    }
    // Drops one empty last cell: "a,b," gives two cells, "a,b,," three, a blank line none.
    if (!empty() && back().empty()) {
        pop_back();
    }
    return in;
}

std::istream& CommaSeparatedValues::load(std::istream& in)
{
    rows_.clear();
    overlong_ = 0;
    if (in.fail()) {
        return in;
    }
    // The end of input shows only in a read that finds nothing more, so an
    // input ending in '\n' gives one last row without cells.
    std::string line;
    for (;;) {
        std::getline(in, line);
        bool ended = in.eof() || in.fail();
        // An overlong line is counted here, not cut or rejected.
        if (line.size() > kMaxLine) {
            ++overlong_;
        }
        if (line.empty() || line[0] != '#') {
            auto row = std::make_unique<Column>();
            std::istringstream text(line);
            row->load(text);
            rows_.push_back(std::move(row));
        }
        if (ended) {
            break;
        }
    }
    return in;
}

bool CommaSeparatedValues::load(const std::string& path)
{
    std::string data;
    // A failed read returns before the rows are cleared, so earlier ones stay.
    if (detail::readWholeFile(path, data, lastError_) != detail::ReadResult::Ok) {
        return false;
    }
    std::istringstream in(data);
    load(in);
    return true;
}

// The row stays owned by this object; the next stream load frees it.
CommaSeparatedValues::Column* CommaSeparatedValues::operator[](int row) const
{
    if (row < 0 || static_cast<size_t>(row) >= rows_.size()) {
        return nullptr;
    }
    return rows_[static_cast<size_t>(row)].get();
}

int CommaSeparatedValues::columnCount(int row) const
{
    const Column* c = (*this)[row];
    return c == nullptr ? 0 : static_cast<int>(c->size());
}

} // namespace sp::util::config
