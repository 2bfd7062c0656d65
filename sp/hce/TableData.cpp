/*
 * Keeps the rows of one CSV table in memory and answers lookups by row, cell and definition key.
 * load() vets the path and reads the bytes, then passes them to loadFromStream(), which builds the
 * csv object the lookups read. This object owns csv; while it is null, lookups trace a record and
 * return 0, an empty string or -1.
 */
#include "hce/TableData.h"

#include "hce/FilePath.h"
#include "hce/HCE.h"
#include "hce/Logger.h"
#include "hce/Strtoul32.h"
#include "platform/RootPath.h"

#include "common/ReadFile.h"

#include <cstdlib>
#include <sstream>

namespace sp::hce::hce {

TableData::TableData() = default;

TableData::~TableData()
{
    unload();
}

void TableData::unload()
{
    delete csv;
    csv = nullptr;
}

int TableData::load(const std::string& p)
{
    if (p.empty()) {
        trace::error(0xa000000, HCE::getHCEID());
        return -1;
    }
    // The old rows go before the new path is vetted, so a load that fails from here on leaves no
    // rows, while an empty path leaves the earlier ones in place.
    unload();
    path = p;
    loadError.clear();
    FilePath ext(p);
    ext.eraseNotExtension();
    ext.toLower();
    if (ext.str() != "csv") {
        trace::error(0xa000001, HCE::getHCEID());
        return -1;
    }
    // Only a regular file is read: a FIFO or device in the table's place
    // neither blocks the load nor feeds it for ever.
    std::string bytes;
    if (sp::util::detail::readWholeFile(sp::platform::rootPath("/" + p), bytes, loadError) !=
        sp::util::detail::ReadResult::Ok) {
        FilePath name(p);
        name.erasePath();
        trace::errorText(0xa001000, name.str());
        return -1;
    }
    std::istringstream in(bytes);
    return loadFromStream(in);
}

int TableData::loadFromStream(std::istream& in)
{
    unload();
    // Both caches describe the previous rows; left set, they would make TblFmtFactory::getTblFmt
    // judge the new table by the old values.
    format = -1;
    version = -1;
    // Stored in the member before parsing, so the destructor still frees it if load() throws.
    csv = new sp::util::config::CommaSeparatedValues;
    csv->load(in);
    return 0;
}

unsigned int TableData::rowSize() const
{
    if (!csv) {
        trace::error(0xa002000, HCE::getHCEID());
        return 0;
    }
    return static_cast<unsigned int>(csv->rowCount());
}

unsigned int TableData::columnSize(const unsigned int& row) const
{
    if (!csv) {
        trace::error(0xa003000, HCE::getHCEID());
        return 0;
    }
    if (row >= static_cast<unsigned int>(csv->rowCount()))
        return 0;
    return static_cast<unsigned int>(csv->columnCount(static_cast<int>(row)));
}

std::string TableData::getMember(const unsigned int& row, const unsigned int& column) const
{
    if (!csv) {
        trace::debug2(0xa004000, HCE::getHCEID());
        return "";
    }
    unsigned int rows = static_cast<unsigned int>(csv->rowCount());
    // Ruled out first because rows - 1 in the next trace would wrap for an empty table.
    if (rows == 0) {
        trace::debug2(0xa004001, HCE::getHCEID(), row, column, 0);
        return "";
    }
    if (row >= rows) {
        trace::debug2(0xa004002, HCE::getHCEID(), row, column, rows - 1);
        return "";
    }
    unsigned int cells = static_cast<unsigned int>(csv->columnCount(static_cast<int>(row)));
    if (cells == 0)
        return "";
    if (column >= cells) {
        trace::debug2(0xa004004, HCE::getHCEID(), row, column, cells - 1);
        return "";
    }
    return (*(*csv)[static_cast<int>(row)])[column];
}

int64_t TableData::getTblDefKey(const std::string& key) const
{
    if (!csv) {
        trace::error(0xa005000, HCE::getHCEID());
        return -1;
    }
    if (key.empty()) {
        trace::error(0xa005001, HCE::getHCEID());
        return -1;
    }
    unsigned int rows = rowSize();
    unsigned int hits = 0;
    std::string value;
    // The scan goes on after the first hit so that a repeated key further down is noticed.
    for (unsigned int r = 0; r < rows; ++r) {
        if (getMember(r, 0) == key) {
            if (hits++ == 0)
                value = getMember(r, 1);
        }
    }
    if (hits != 1) {
        trace::errorText(0xa005002, key);
        return -1;
    }
    if (value.empty() || value.size() > 8) {
        trace::errorText(0xa005003, key);
        return -1;
    }
    bool whole = false;
    uint32_t v = strtoul32(value, 16, &whole);
    if (!whole) {
        trace::errorText(0xa005004, key);
        return -1;
    }
    // The signed cast turns "10" into 16 and "80000000" into -2147483648.
    return static_cast<int32_t>(v);
}

} // namespace sp::hce::hce
