#pragma once
// One hardware-control table file as read: its CSV rows, and the answers
// the table format asks of cells and definition rows.

#include "common/CommaSeparatedValues.h"

#include <stdint.h>

#include <string>

namespace sp::hce::hce {

class TableData {
public:
    TableData();
    virtual ~TableData();
    TableData(const TableData&) = delete;
    TableData& operator=(const TableData&) = delete;

    // Reads "/" + path under the root; the file must end in ".csv" (any
    // case). 0 or -1.
    int load(const std::string& path);
    // Reads the rows from a stream (tools and tests that hold the text).
    int loadFromStream(std::istream& in);
    void unload();
    unsigned int rowSize() const;
    unsigned int columnSize(const unsigned int& row) const;
    // The cell, or "" when the row or the cell does not exist.
    std::string getMember(const unsigned int& row, const unsigned int& column) const;
    // Value of a definition row: cell 1 of the one row whose cell 0 is
    // `key`, 1 to 8 hexadecimal characters, as the service processor's
    // signed 32-bit int holds it: -1 means the key is missing, repeated or
    // malformed, and a value of FFFFFFFF reads as -1 as well (values from
    // 80000000 are negative).
    int64_t getTblDefKey(const std::string& key) const;

    const std::string& getPath() const { return path; }

    std::string path;
    sp::util::config::CommaSeparatedValues* csv = nullptr;
    // Cached FORMAT and VERSION values; -1 until read.
    int64_t format = -1;
    int64_t version = -1;
    // Why the last load could not read the file (path and reason).
    std::string loadError;
};

} // namespace sp::hce::hce
