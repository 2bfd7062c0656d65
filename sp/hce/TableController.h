#pragma once
// Loading and running hardware-control tables. The controller reads every
// configured table file, has the table format check and compile it, and
// keeps the tables by name; a TableDriver runs a table on an execution
// context, keeping its position in the context's table stack.

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

namespace sp::hce::hce {

class HAPTable;
class HCEInfo;

class TableList {
public:
    TableList();
    virtual ~TableList();
    TableList(const TableList&) = delete;
    TableList& operator=(const TableList&) = delete;

    // Stores a table under its name, replacing (deleting) one of that name.
    void addTable(HAPTable* table);
    HAPTable* getTable(const std::string& name);
    void clear();
    size_t size() const { return tables.size(); }

    std::map<std::string, HAPTable*> tables;
};

class TableDriver {
public:
    explicit TableDriver(int nestLimit);
    virtual ~TableDriver();

    void execTable(HCEInfo* info, TableList* tables);
    void endCurrentTable(HCEInfo* info);
    void releaseAllTblCtlInfo(HCEInfo* info);

    int nestLimit;
};

class TableController {
public:
    TableController();
    virtual ~TableController();
    TableController(const TableController&) = delete;
    TableController& operator=(const TableController&) = delete;

    // Replaces all tables with those of the listed files; throws (the
    // engine reports 0x70006) when a file stops the load.
    void load(std::vector<std::string>& files);
    void execTable(HCEInfo* info);
    void releaseTable() { tables.clear(); }

    // Table name of a table file: path and extension dropped, case kept.
    static std::string tableNameOf(const std::string& file);

    TableList tables;
    uint32_t nestLimit = 10;
};

} // namespace sp::hce::hce
