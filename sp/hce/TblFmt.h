#pragma once
// The table format: TblFmtFactory picks the format object for a loaded
// table by its FORMAT row; TblFmt00 (the only format) checks the whole file
// and compiles its table area (START row to last END row) into a HAPTable.
// A malformed table is reported by error trace records and -1, never by an
// exception.
//
// Columns of format 00: 0 LABEL, 1 NUMBER, 2 COMMAND, 3 HAP/TABLE, 4 MODE,
// 5 ERROR, 6 PARA, 7 RSV1, 8 RSV2.

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

namespace sp::hce::hce {

class HAPTable;
class HAPTableCommand;
class TableData;
class TblCmdHAP;
class TblCmdStart;
class TblCmdTable;
class TblCmdWait;
class TblCmdCheck;
class TblCmdEnd;

class TblFmtFactory {
public:
    // One column to check and the character ranges its cell may use.
    struct item_check_list_t {
        std::string column;
        int32_t count = 0;
        std::pair<char, char> ranges[20];
    };

    // The format object of a loaded table, or null (unreadable or repeated
    // FORMAT/VERSION row, or a format other than 0). The caller owns it;
    // it owns `data` from then on.
    static TblFmtFactory* getTblFmt(const std::string& name, TableData* data);

    TblFmtFactory(const std::string& name, TableData* data);
    virtual ~TblFmtFactory();
    TblFmtFactory(const TblFmtFactory&) = delete;
    TblFmtFactory& operator=(const TblFmtFactory&) = delete;

    virtual int checkFormat() = 0;
    virtual HAPTable* createHAPTable() = 0;
    virtual int getColumn(const std::string& name);
    virtual std::string getMember(const unsigned int& row, const std::string& column);
    virtual std::string getMember(const unsigned int& row, const unsigned int& column);
    virtual std::vector<unsigned int> findEntry(const unsigned int& column, const std::string& value,
                                                const unsigned int& first, const unsigned int& last);
    virtual std::vector<unsigned int> findEntry(const unsigned int& column, const std::string& value);
    int checkItemString(const unsigned int& row, const int& count, item_check_list_t* list);

    TableData* getTableData() const { return tableData; }
    const std::string& getTableName() const { return tableName; }

protected:
    std::map<std::string, int32_t> columns;
    int32_t startRow = -1;
    int32_t endRow = -1;
    TableData* tableData;
    std::string tableName;
};

class TblFmt00 : public TblFmtFactory {
public:
    TblFmt00(const std::string& name, TableData* data);
    ~TblFmt00() override;

    int checkFormat() override;
    HAPTable* createHAPTable() override;
    virtual int checkTblCmd();

    int checkFileFmt();
    int checkNumber();
    int checkLabel();
    int checkCmdSTART(const unsigned int& row);
    int checkCmdEND(const unsigned int& row);
    int checkCmdTABLE(const unsigned int& row);
    int checkCmdWAIT(const unsigned int& row);
    int checkCmdCHECK(const unsigned int& row);
    int checkCmdHAP(const unsigned int& row);
    int getRowOfTblStart();
    int getRowOfTblEnd();
    int getRowOfTblArea(unsigned int& start, unsigned int& end);

    TblCmdStart* createCmdSTART(const unsigned int& number, const unsigned int& row);
    TblCmdHAP* createCmdHAP(const unsigned int& number, const unsigned int& row);
    TblCmdTable* createCmdTABLE(const unsigned int& number, const unsigned int& row);
    TblCmdWait* createCmdWAIT(const unsigned int& number, const unsigned int& row);
    TblCmdCheck* createCmdCHECK(const unsigned int& number, const unsigned int& row);
    TblCmdEnd* createCmdEND(const unsigned int& number, const unsigned int& row);

private:
    // One entry of the six-column item list (HAP/TABLE .. RSV2).
    enum class CharClass { Empty, Word, Label, Digits, HexWords };
    int checkCells(const unsigned int& row, const CharClass (&classes)[6]);
    // errMode and jumpIndex of an ERROR cell.
    void errorModeOf(const std::string& cell, bool hapRow, unsigned int& errMode, unsigned int& jumpIndex);
    int nextIndexOf(const unsigned int& row);

    bool checked_ = false;
};

} // namespace sp::hce::hce
