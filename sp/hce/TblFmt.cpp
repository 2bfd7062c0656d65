/*
 * Validates a loaded CSV table and turns its command rows into a HAPTable. getTblFmt() reads the
 * definition rows and wraps the data in a format object; checkFormat() then runs its four checks,
 * and createHAPTable() makes one command per row from START to the last END. Checking and
 * compiling share the row lookups and the cached startRow and endRow, so the rows must not change
 * once a format object works on them. Commands refer to each other by index, counted from the
 * START row as 0, which holds only while each row of the area yields exactly one entry.
 */
#include "hce/TblFmt.h"

#include "hce/FilePath.h"
#include "hce/HAPTable.h"
#include "hce/HCE.h"
#include "hce/Logger.h"
#include "hce/Strtoul32.h"
#include "hce/TableData.h"

#include <memory>
#include <new>
#include <set>

namespace sp::hce::hce {

namespace {

const char* const COL_LABEL = "LABEL";
const char* const COL_NUMBER = "NUMBER";
const char* const COL_COMMAND = "COMMAND";
const char* const COL_HAPTABLE = "HAP/TABLE";
const char* const COL_MODE = "MODE";
const char* const COL_ERROR = "ERROR";
const char* const COL_PARA = "PARA";
const char* const COL_RSV1 = "RSV1";
const char* const COL_RSV2 = "RSV2";

// These positions must agree with the order of the names in the TblFmt00 constructor: the checks
// mostly look cells up by position, the compiling step by name.
constexpr unsigned int IDX_LABEL = 0;
constexpr unsigned int IDX_NUMBER = 1;
constexpr unsigned int IDX_COMMAND = 2;
constexpr unsigned int IDX_ERROR = 5;
constexpr unsigned int IDX_PARA = 6;

// Every record of the format starts with the caller's execution id.
void rec(unsigned long id, unsigned long a = 0, unsigned long b = 0, unsigned long c = 0)
{
    trace::error(id, HCE::getHCEID(), a, b, c);
}

void addRange(TblFmtFactory::item_check_list_t& e, char first, char last)
{
    // ranges has room for 20 pairs and further ones are dropped; the largest class in use needs
    // five.
    if (e.count < 20)
        e.ranges[e.count++] = std::make_pair(first, last);
}

} // namespace

// ------------------------------------------------------------ TblFmtFactory

TblFmtFactory* TblFmtFactory::getTblFmt(const std::string& name, TableData* data)
{
    // On each null return the data stays with the caller, who must still delete it; ownership
    // passes only with a returned object.
    if (!data)
        return nullptr;
    // -1 stands both for "not read yet" and for "unreadable", so a failed lookup is not remembered
    // and a later call searches the rows again.
    if (data->format == -1) {
        data->format = data->getTblDefKey("FORMAT");
        if (data->format == -1)
            return nullptr;
    }
    if (data->version == -1) {
        data->version = data->getTblDefKey("VERSION");
        if (data->version == -1)
            return nullptr;
    }
    if (data->format != 0)
        return nullptr;
    return new TblFmt00(name, data);
}

TblFmtFactory::TblFmtFactory(const std::string& name, TableData* data) : tableData(data), tableName(name) {}

TblFmtFactory::~TblFmtFactory()
{
    // The data came in through the constructor as a raw pointer, so whoever passed it must not
    // delete it after this object exists.
    delete tableData;
}

int TblFmtFactory::getColumn(const std::string& name)
{
    auto it = columns.find(name);
    return it == columns.end() ? -1 : it->second;
}

std::string TblFmtFactory::getMember(const unsigned int& row, const std::string& column)
{
    // An unknown column name gives the same empty string as a missing cell, so a misspelt name
    // does not show up as an error here.
    int c = getColumn(column);
    if (c < 0)
        return "";
    return getMember(row, static_cast<unsigned int>(c));
}

std::string TblFmtFactory::getMember(const unsigned int& row, const unsigned int& column)
{
    return tableData ? tableData->getMember(row, column) : std::string();
}

std::vector<unsigned int> TblFmtFactory::findEntry(const unsigned int& column, const std::string& value,
                                                   const unsigned int& first, const unsigned int& last)
{
    std::vector<unsigned int> hits;
    unsigned int rows = tableData ? tableData->rowSize() : 0;
    // The range includes both ends, and one that reaches past the table yields no hits instead of
    // being cut to fit. As last is below rows, the loop counter cannot wrap.
    if (rows == 0 || last >= rows || last < first)
        return hits;
    for (unsigned int r = first; r <= last; ++r) {
        // A missing cell reads as "", so searching for an empty value would also match rows too
        // short to have the column. The label lookups below therefore deal with empty cells first.
        if (getMember(r, column) == value)
            hits.push_back(r);
    }
    return hits;
}

std::vector<unsigned int> TblFmtFactory::findEntry(const unsigned int& column, const std::string& value)
{
    unsigned int rows = tableData ? tableData->rowSize() : 0;
    // Without this test rows - 1 would wrap to the highest unsigned value.
    if (rows == 0)
        return {};
    return findEntry(column, value, 0, rows - 1);
}

int TblFmtFactory::checkItemString(const unsigned int& row, const int& count, item_check_list_t* list)
{
    if (count < 1 || !list)
        return 0;
    for (int i = 0; i < count; ++i) {
        const item_check_list_t& e = list[i];
        std::vector<std::pair<char, char> > ranges;
        // The count is clamped to the array size, so a bad value in the list cannot make the copy
        // run past ranges.
        int n = e.count < 0 ? 0 : (e.count > 20 ? 20 : e.count);
        ranges.assign(e.ranges, e.ranges + n);
        FilePath cell(getMember(row, e.column));
        // Stops at the first cell that uses a character outside its ranges, so one record names
        // one column even if several are bad.
        if (!cell.isUsedValidChars(ranges)) {
            rec(0x14000000, row, static_cast<unsigned long>(getColumn(e.column)));
            return -1;
        }
    }
    return 0;
}

// ----------------------------------------------------------------- TblFmt00

TblFmt00::TblFmt00(const std::string& name, TableData* data) : TblFmtFactory(name, data)
{
    const char* names[] = {COL_LABEL, COL_NUMBER, COL_COMMAND, COL_HAPTABLE, COL_MODE,
                           COL_ERROR, COL_PARA,   COL_RSV1,    COL_RSV2};
    for (int i = 0; i < 9; ++i)
        columns[names[i]] = i;
}

TblFmt00::~TblFmt00() = default;

int TblFmt00::checkFormat()
{
    // This check has to come first: the later ones take their row range from the START and END
    // rows whose presence and order it establishes. A failure leaves a detailed record from most
    // checks, followed by one here that names the step.
    if (checkFileFmt() != 0) {
        rec(0x13000000);
        return -1;
    }
    if (checkNumber() != 0) {
        rec(0x13000001);
        return -1;
    }
    if (checkLabel() != 0) {
        rec(0x13000002);
        return -1;
    }
    if (checkTblCmd() != 0) {
        rec(0x13000003);
        return -1;
    }
    // Set only after all four checks pass, so createHAPTable() repeats the check on a table that
    // failed and refuses it again.
    checked_ = true;
    return 0;
}

int TblFmt00::checkFileFmt()
{
    // These searches cover the whole file, not just the table area. A command row labelled FORMAT
    // or VERSION therefore counts as a second definition row and fails the table.
    auto fmt = findEntry(IDX_LABEL, "FORMAT");
    auto ver = findEntry(IDX_LABEL, "VERSION");
    auto start = findEntry(IDX_COMMAND, "START");
    auto end = findEntry(IDX_COMMAND, "END");
    if (fmt.size() != 1) {
        rec(0x13001000);
        return -1;
    }
    if (ver.size() != 1) {
        rec(0x13001001);
        return -1;
    }
    if (start.size() != 1) {
        rec(0x13001002);
        return -1;
    }
    // Several END rows are allowed, for instance one for each outcome that jumps can lead to; only
    // their absence is an error.
    if (end.empty()) {
        rec(0x13001003);
        return -1;
    }
    if (fmt[0] > start[0] || ver[0] > start[0]) {
        rec(0x13001004);
        return -1;
    }
    // Hits come in ascending row order, so end[0] is the first END. With START in row 4, END rows
    // 3 and 9 fail, while 7 and 9 pass.
    if (start[0] > end[0]) {
        rec(0x13001005);
        return -1;
    }
    return 0;
}

int TblFmt00::getRowOfTblStart()
{
    // The row is searched for once and then kept. A failed search leaves -1, so the next call
    // searches and traces again.
    if (startRow != -1)
        return startRow;
    auto rows = findEntry(IDX_COMMAND, "START");
    if (rows.empty()) {
        rec(0x13004000);
        return -1;
    }
    startRow = static_cast<int32_t>(rows.front());
    return startRow;
}

int TblFmt00::getRowOfTblEnd()
{
    if (endRow != -1)
        return endRow;
    auto rows = findEntry(IDX_COMMAND, "END");
    if (rows.empty()) {
        rec(0x13005000);
        return -1;
    }
    // The last END closes the area, so earlier END rows lie inside it and are checked and compiled
    // like other commands. It also means the final row of the area is an END, which needs no
    // following command.
    endRow = static_cast<int32_t>(rows.back());
    return endRow;
}

int TblFmt00::getRowOfTblArea(unsigned int& start, unsigned int& end)
{
    int s = getRowOfTblStart();
    // The outputs are written before the test, so after a failure one of them may hold -1 as
    // 4294967295; callers must look at the result first.
    start = static_cast<unsigned int>(s);
    int e = getRowOfTblEnd();
    end = static_cast<unsigned int>(e);
    if (s == -1 || e == -1) {
        rec(0x13006000);
        return -1;
    }
    return 0;
}

int TblFmt00::checkNumber()
{
    unsigned int s, e;
    if (getRowOfTblArea(s, e) != 0) {
        rec(0x13002000);
        return -1;
    }
    // Numbers are compared by value and not by text, so 1a and 1A in two rows count as a repeat.
    // START and END rows need a number of their own too.
    std::set<uint32_t> seen;
    // The r >= s part ends the loop should r wrap past the highest unsigned value; the other walks
    // over the area use the same condition.
    for (unsigned int r = s; r <= e && r >= s; ++r) {
        bool whole = false;
        uint32_t v = strtoul32(getMember(r, IDX_NUMBER), 16, &whole);
        if (!whole) {
            rec(0x13002001, r, IDX_NUMBER, 0);
            return -1;
        }
        if (!seen.insert(v).second) {
            rec(0x13002002, r, IDX_NUMBER, v);
            return -1;
        }
    }
    return 0;
}

int TblFmt00::checkLabel()
{
    unsigned int s, e;
    if (getRowOfTblArea(s, e) != 0) {
        rec(0x13003000);
        return -1;
    }
    std::set<std::string> seen;
    for (unsigned int r = s; r <= e && r >= s; ++r) {
        std::string label = getMember(r, IDX_LABEL);
        // Labels are optional, so any number of rows may leave the cell empty; only filled ones
        // must be unique, because a jump has to resolve to a single row.
        if (label.empty())
            continue;
        if (seen.count(label)) {
            rec(0x13003001, r, IDX_LABEL, 0);
            return -1;
        }
        item_check_list_t item;
        item.column = COL_LABEL;
        addRange(item, '0', '9');
        addRange(item, 'a', 'z');
        addRange(item, 'A', 'Z');
        addRange(item, '_', '_');
        addRange(item, '-', '-');
        if (checkItemString(r, 1, &item) != 0)
            return -1;
        seen.insert(label);
    }
    return 0;
}

int TblFmt00::checkTblCmd()
{
    unsigned int s, e;
    if (getRowOfTblArea(s, e) != 0)
        return -1;
    // Each row of the area must hold a known command, spelt in capitals. A row with an empty
    // command cell fails as well, which keeps row offsets equal to command indices when compiling.
    for (unsigned int r = s; r <= e && r >= s; ++r) {
        std::string cmd = getMember(r, IDX_COMMAND);
        int res;
        if (cmd == "HAP")
            res = checkCmdHAP(r);
        else if (cmd == "TABLE")
            res = checkCmdTABLE(r);
        else if (cmd == "CHECK")
            res = checkCmdCHECK(r);
        else if (cmd == "WAIT")
            res = checkCmdWAIT(r);
        else if (cmd == "START")
            res = checkCmdSTART(r);
        else if (cmd == "END")
            res = checkCmdEND(r);
        else {
            trace::errorText(0x13007000, cmd);
            return -1;
        }
        if (res != 0)
            return -1;
    }
    return 0;
}

int TblFmt00::checkCells(const unsigned int& row, const CharClass (&classes)[6])
{
    // The classes passed in follow this order, one for each column. LABEL, NUMBER and COMMAND are
    // absent because checkLabel(), checkNumber() and checkTblCmd() deal with them.
    const char* cols[6] = {COL_HAPTABLE, COL_MODE, COL_ERROR, COL_PARA, COL_RSV1, COL_RSV2};
    item_check_list_t items[6];
    for (int i = 0; i < 6; ++i) {
        item_check_list_t& it = items[i];
        it.column = cols[i];
        switch (classes[i]) {
        // No range is added, so the list permits no character for this cell.
        case CharClass::Empty:
            break;
        case CharClass::Word:
        case CharClass::Label:
            addRange(it, '0', '9');
            addRange(it, 'a', 'z');
            addRange(it, 'A', 'Z');
            addRange(it, '_', '_');
            // Label is Word plus '-', giving the same set that checkLabel() accepts for the LABEL
            // column.
            if (classes[i] == CharClass::Label)
                addRange(it, '-', '-');
            break;
        case CharClass::Digits:
            addRange(it, '0', '9');
            break;
        case CharClass::HexWords:
            addRange(it, '0', '9');
            addRange(it, 'a', 'f');
            addRange(it, 'A', 'F');
            addRange(it, ' ', ' ');
            addRange(it, '-', '-');
            break;
        }
    }
    return checkItemString(row, 6, items);
}

int TblFmt00::checkCmdSTART(const unsigned int& row)
{
    using C = CharClass;
    static const C classes[6] = {C::Empty, C::Empty, C::Empty, C::Empty, C::Empty, C::Empty};
    return checkCells(row, classes) == 0 ? 0 : -1;
}

int TblFmt00::checkCmdEND(const unsigned int& row)
{
    using C = CharClass;
    // END may carry text in HAP/TABLE; createCmdEND() passes it on as the return message.
    static const C classes[6] = {C::Label, C::Empty, C::Empty, C::Empty, C::Empty, C::Empty};
    return checkCells(row, classes) == 0 ? 0 : -1;
}

int TblFmt00::checkCmdTABLE(const unsigned int& row)
{
    using C = CharClass;
    static const C classes[6] = {C::Word, C::Empty, C::Empty, C::Empty, C::Empty, C::Empty};
    return checkCells(row, classes) == 0 ? 0 : -1;
}

int TblFmt00::checkCmdWAIT(const unsigned int& row)
{
    using C = CharClass;
    // MODE holds the waiting time in decimal digits, which createCmdWAIT() parses in base 10,
    // unlike the hexadecimal NUMBER and PARA cells.
    static const C classes[6] = {C::Empty, C::Digits, C::Empty, C::Empty, C::Empty, C::Empty};
    return checkCells(row, classes) == 0 ? 0 : -1;
}

int TblFmt00::checkCmdCHECK(const unsigned int& row)
{
    using C = CharClass;
    static const C classes[6] = {C::Empty, C::Empty, C::Label, C::Empty, C::Empty, C::Empty};
    if (checkCells(row, classes) != 0)
        return -1;
    unsigned int s, e;
    if (getRowOfTblArea(s, e) != 0) {
        rec(0x1300c001);
        return -1;
    }
    std::string target = getMember(row, IDX_ERROR);
    // An empty ERROR cell is valid and compiles to TBL_ERR_STOP, so there is no label to resolve.
    if (target.empty())
        return 0;
    // The search is limited to the table area, since a label outside it has no command index to
    // jump to.
    if (findEntry(IDX_LABEL, target, s, e).size() != 1) {
        rec(0x1300c002, row, IDX_ERROR, 0);
        return -1;
    }
    return 0;
}

int TblFmt00::checkCmdHAP(const unsigned int& row)
{
    using C = CharClass;
    static const C classes[6] = {C::Word, C::Word, C::Word, C::HexWords, C::Empty, C::Empty};
    if (checkCells(row, classes) != 0)
        return -1;
    FilePath para(getMember(row, IDX_PARA));
    for (const std::string& w : para.getSpecificStringSplitValue(' ')) {
        // Eight hexadecimal digits fill the 32 bits of one parameter, so a longer word could not
        // be kept whole.
        if (w.empty() || w.size() > 8) {
            rec(0x1300a001, row, IDX_PARA, 0);
            return -1;
        }
    }
    unsigned int s, e;
    if (getRowOfTblArea(s, e) != 0) {
        rec(0x1300a002);
        return -1;
    }
    std::string err = getMember(row, IDX_ERROR);
    // NOP and STACK are taken as error modes before any label lookup, so a HAP row cannot jump to
    // a label of either name. errorModeOf() must recognise the same two words.
    if (err.empty() || err == "NOP" || err == "STACK")
        return 0;
    if (findEntry(IDX_LABEL, err, s, e).size() != 1) {
        rec(0x1300a003, row, IDX_ERROR, 0);
        return -1;
    }
    return 0;
}

// ---------------------------------------------------------------- compiling

int TblFmt00::nextIndexOf(const unsigned int& row)
{
    int s = getRowOfTblStart();
    if (s == -1)
        return 0;
    // With START in row 4, row 6 is command 2 and gets next index 3: (6 + 1) - 4. The area ends
    // with an END row, which does not use this, so the result stays inside the table.
    return static_cast<int>(row + 1) - s;
}

void TblFmt00::errorModeOf(const std::string& cell, bool hapRow, unsigned int& errMode, unsigned int& jumpIndex)
{
    // Modes other than a jump keep this all-ones value, so a real index cannot be mistaken for
    // theirs.
    jumpIndex = 0xFFFFFFFFu;
    if (cell.empty()) {
        errMode = TBL_ERR_STOP;
        return;
    }
    // The two words are special on HAP rows only; on a CHECK row the same text is looked up as a
    // label.
    if (hapRow && cell == "NOP") {
        errMode = TBL_ERR_NOP;
        return;
    }
    if (hapRow && cell == "STACK") {
        errMode = TBL_ERR_STACK;
        return;
    }
    errMode = TBL_ERR_JUMP;
    unsigned int s, e;
    int start = getRowOfTblStart();
    if (getRowOfTblArea(s, e) != 0 || start == -1) {
        jumpIndex = 0;
        return;
    }
    auto hits = findEntry(IDX_LABEL, cell, s, e);
    // The label's row becomes a command index by subtracting the START row: a label in row 9 with
    // START in row 4 gives 5. In a table that passed checkFormat() the label is found exactly
    // once.
    jumpIndex = hits.empty() ? 0xFFFFFFFFu : hits.front() - static_cast<unsigned int>(start);
}

TblCmdStart* TblFmt00::createCmdSTART(const unsigned int& number, const unsigned int& row)
{
    return new TblCmdStart(number, nextIndexOf(row));
}

TblCmdHAP* TblFmt00::createCmdHAP(const unsigned int& number, const unsigned int& row)
{
    std::string hap = getMember(row, COL_HAPTABLE);
    std::string mode = getMember(row, COL_MODE);
    unsigned int errMode, jump;
    errorModeOf(getMember(row, COL_ERROR), true, errMode, jump);
    FilePath paraCell(getMember(row, COL_PARA));
    std::vector<std::string> parts = paraCell.getSpecificStringSplitValue(' ');
    // Declared outside the try block so both handlers can free it, and left null when there are no
    // words, which delete[] accepts.
    unsigned int* para = nullptr;
    try {
        if (!parts.empty()) {
            para = new unsigned int[parts.size()];
            for (size_t i = 0; i < parts.size(); ++i)
                para[i] = strtoul32(parts[i], 16);
        }
        auto* cmd = new TblCmdHAP(number, nextIndexOf(row));
        cmd->setMember(hap, mode, para, nullptr, errMode, jump);
        // The bare array does not carry its length, so the number of words is recorded beside it.
        cmd->paraCount = static_cast<unsigned int>(parts.size());
        return cmd;
    } catch (const std::bad_alloc&) {
        // Running out of memory gets its own record id; either way the exception goes on to the
        // caller.
        rec(0x1300e000, number, row, 0);
        delete[] para;
        throw;
    } catch (...) {
        rec(0x1300e001, number, row, 0);
        delete[] para;
        throw;
    }
}

TblCmdTable* TblFmt00::createCmdTABLE(const unsigned int& number, const unsigned int& row)
{
    std::string name = getMember(row, COL_HAPTABLE);
    auto* cmd = new TblCmdTable(number, nextIndexOf(row));
    cmd->setTableName(name);
    return cmd;
}

TblCmdWait* TblFmt00::createCmdWAIT(const unsigned int& number, const unsigned int& row)
{
    std::string cell = getMember(row, COL_MODE);
    auto* cmd = new TblCmdWait(number, nextIndexOf(row));
    uint32_t ms = strtoul32(cell, 10);
    // Longer times are cut to the limit without a record: the cell check looks only at the
    // characters, not at the size of the number.
    cmd->setTime(ms > TBL_WAIT_MAX_MS ? TBL_WAIT_MAX_MS : ms);
    return cmd;
}

TblCmdCheck* TblFmt00::createCmdCHECK(const unsigned int& number, const unsigned int& row)
{
    unsigned int errMode, jump;
    // Passing false makes NOP and STACK ordinary labels here, in step with checkCmdCHECK().
    errorModeOf(getMember(row, COL_ERROR), false, errMode, jump);
    auto* cmd = new TblCmdCheck(number, nextIndexOf(row));
    cmd->setErrMode(errMode, jump);
    return cmd;
}

TblCmdEnd* TblFmt00::createCmdEND(const unsigned int& number, const unsigned int& row)
{
    std::string msg = getMember(row, COL_HAPTABLE);
    // -1 as the next index marks that no command follows, even for an END that has further rows
    // below it.
    auto* cmd = new TblCmdEnd(number, -1);
    cmd->setRtnMsg(msg);
    return cmd;
}

HAPTable* TblFmt00::createHAPTable()
{
    // Compiling trusts the checks (labels resolve, numbers parse, every
    // row of the area is a command): a table that was not checked is
    // checked here first and refused when it fails.
    if (!checked_ && checkFormat() != 0)
        return nullptr;
    unsigned int s, e;
    if (getRowOfTblArea(s, e) != 0)
        return nullptr;
    if (tableData->version == -1)
        tableData->version = tableData->getTblDefKey("VERSION");
    // The table keeps the definition's 32 bits (80000000 and above read as
    // negative numbers).
    const auto version = static_cast<uint32_t>(tableData->version);
    // Held by a smart pointer so that an exception from a later row frees the partly built table.
    std::unique_ptr<HAPTable> table(new HAPTable(tableName, version));
    // Rows are added in order, starting with START, so the entry for row r has index r - s.
    // Skipping or reordering a row here would shift the targets worked out by nextIndexOf() and
    // errorModeOf().
    for (unsigned int r = s; r <= e && r >= s; ++r) {
        std::string cmd = getMember(r, COL_COMMAND);
        unsigned int number = strtoul32(getMember(r, COL_NUMBER), 16);
        HAPTableCommand* c = nullptr;
        if (cmd == "HAP")
            c = createCmdHAP(number, r);
        else if (cmd == "TABLE")
            c = createCmdTABLE(number, r);
        else if (cmd == "CHECK")
            c = createCmdCHECK(number, r);
        else if (cmd == "WAIT")
            c = createCmdWAIT(number, r);
        else if (cmd == "START")
            c = createCmdSTART(number, r);
        else if (cmd == "END")
            c = createCmdEND(number, r);
        if (c)
            table->addEntry(c);
    }
    // Ownership passes to the caller. The commands were built from the cell texts, while this
    // object goes on owning the table data.
    return table.release();
}

} // namespace sp::hce::hce
