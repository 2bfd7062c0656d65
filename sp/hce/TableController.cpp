#include "hce/TableController.h"

#include "hce/FilePath.h"
#include "hce/HAPTable.h"
#include "hce/HCE.h"
#include "hce/HCEConfig.h"
#include "hce/HCEInfo.h"
#include "hce/Logger.h"
#include "hce/TableData.h"
#include "hce/TblCtlInfo.h"
#include "hce/TblFmt.h"
#include "platform/RootPath.h"

#include <memory>

namespace sp::hce::hce {

// ----------------------------------------------------------------- TableList

TableList::TableList() = default;

TableList::~TableList()
{
    for (auto& t : tables)
        delete t.second;
}

void TableList::addTable(HAPTable* table)
{
    if (!table) {
        trace::error(0xc000000, HCE::getHCEID());
        return;
    }
    auto it = tables.find(table->getName());
    if (it != tables.end()) {
        trace::infoText(0xc000001, table->getName());
        delete it->second;
        it->second = table;
        return;
    }
    tables[table->getName()] = table;
}

HAPTable* TableList::getTable(const std::string& name)
{
    auto it = tables.find(name);
    if (it == tables.end()) {
        trace::errorText(0xc001000, name);
        return nullptr;
    }
    return it->second;
}

void TableList::clear()
{
    if (tables.empty())
        return;
    trace::debug(0xc002001, HCE::getHCEID());
    for (auto& t : tables)
        delete t.second;
    tables.clear();
}

// ----------------------------------------------------------- TableController

TableController::TableController() = default;
TableController::~TableController() = default;

std::string TableController::tableNameOf(const std::string& file)
{
    FilePath fp(file);
    fp.erasePath();
    fp.eraseFileExtension();
    return fp.str();
}

void TableController::load(std::vector<std::string>& files)
{
    tables.clear();
    HCEConfig& conf = HCEConfig::getInstance();
    nestLimit = conf.tblNestLimit;
    const bool stopOnError = conf.tblLoadErrMode;
    for (const std::string& file : files) {
        FilePath fname(file);
        fname.erasePath();
        std::string name = tableNameOf(file);
        if (name.empty()) {
            if (stopOnError) {
                trace::errorText(0x9000002, fname.str());
                throw HCEException(EXP_E_TBL_LOAD, file + ": no table name in the file name");
            }
            trace::debug2Text(0x9000000, fname.str());
            trace::debug2(0x9000001);
            continue;
        }
        auto data = std::make_unique<TableData>();
        int loaded;
        try {
            loaded = data->load(file);
        } catch (...) {
            trace::error(0x9000006, HCE::getHCEID());
            throw;
        }
        if (loaded != 0) {
            if (stopOnError) {
                trace::errorText(0x9000005, fname.str());
                trace::error(0x9000006, HCE::getHCEID());
                throw HCEException(EXP_E_TBL_LOAD,
                                   data->loadError.empty() ? file + ": not a table file (.csv)" : data->loadError);
            }
            trace::debug2Text(0x9000003, fname.str());
            trace::debug2(0x9000004);
            continue;
        }
        std::unique_ptr<TblFmtFactory> fmt(TblFmtFactory::getTblFmt(name, data.get()));
        if (!fmt) {
            if (stopOnError) {
                trace::errorText(0x9000009, fname.str());
                throw HCEException(EXP_E_TBL_LOAD, sp::platform::rootPath("/" + file) + ": no known FORMAT row");
            }
            trace::debug2Text(0x9000007, fname.str());
            trace::debug2(0x9000008);
            continue;
        }
        data.release(); // the format object owns the rows now
        if (fmt->checkFormat() != 0) {
            if (stopOnError) {
                trace::errorText(0x900000c, fname.str());
                throw HCEException(EXP_E_TBL_LOAD, sp::platform::rootPath("/" + file) + ": malformed table");
            }
            trace::debug2Text(0x900000a, fname.str());
            trace::debug2(0x900000b);
            continue;
        }
        tables.addTable(fmt->createHAPTable());
    }
}

void TableController::execTable(HCEInfo* info)
{
    if (!info) {
        trace::error(0x9001000, HCE::getHCEID());
        throw HCEException(EXP_E_HCEINFO);
    }
    TableDriver driver(static_cast<int>(nestLimit));
    try {
        driver.execTable(info, &tables);
    } catch (const HCEException&) {
        throw;
    } catch (...) {
        trace::error(0x9001001, info->hceId);
        throw;
    }
}

// --------------------------------------------------------------- TableDriver

TableDriver::TableDriver(int limit) : nestLimit(limit) {}
TableDriver::~TableDriver() = default;

void TableDriver::releaseAllTblCtlInfo(HCEInfo* info)
{
    while (!info->isTblCtlInfoEmpty())
        delete info->popTblCtlInfo();
}

void TableDriver::execTable(HCEInfo* info, TableList* tables)
{
    if (info->isTblCtlInfoEmpty()) {
        info->pushTblCtlInfo(new TblCtlInfo(info->getTableName(), info->getTableUnitList()));
        trace::infoText(0xb000000, info->getTableName());
    } else {
        trace::infoText(0xb000001, info->getTableName());
    }
    HCE* hce = HCE::getInstance();
    for (;;) {
        TblCtlInfo* cur = info->getCurTblCtlInfo();
        if (!cur) {
            if (info->isTblErrEnd()) {
                trace::error(0xb000004, info->hceId);
                throw HCEException(EXP_E_TBL_EXEC);
            }
            return;
        }
        HAPTable* table = tables->getTable(cur->tableName);
        if (table) {
            int index = cur->nextIndex;
            while (index >= 0) {
                if (hce->isStop()) {
                    trace::info(0xb000003, info->hceId);
                    releaseAllTblCtlInfo(info);
                    throw HCEException(EXP_PROC_BREAK);
                }
                HAPTableCommand* cmd = table->getEntry(index);
                if (!cmd) {
                    // A compiled table names only its own commands; should
                    // an index fall outside, end the table with an error
                    // rather than run anything.
                    cur->nextIndex = -1;
                    cur->errEnd = true;
                    break;
                }
                index = cmd->exec(info);
            }
        } else {
            trace::errorText(0xb000002, cur->tableName);
            info->error.setErrCode(HCE_ERR_TBLNAME);
            cur->nextIndex = -1;
            cur->errEnd = true;
        }
        try {
            endCurrentTable(info);
        } catch (...) {
            releaseAllTblCtlInfo(info);
            throw;
        }
    }
}

void TableDriver::endCurrentTable(HCEInfo* info)
{
    TblCtlInfo* cur = info->getCurTblCtlInfo();
    if (!cur)
        return;
    if (!cur->subTableName.empty()) {
        if (nestLimit < info->getSameNameTblNestCount(cur->subTableName)) {
            trace::errorText(0xb001000, cur->subTableName);
            throw HCEException(EXP_E_TBL_EXEC);
        }
        auto* sub = new TblCtlInfo(cur->subTableName, cur->units);
        cur->subTableName.clear();
        info->pushTblCtlInfo(sub);
        return;
    }
    if (cur->errEnd)
        info->setTblErrEnd();
    delete info->popTblCtlInfo();
    TblCtlInfo* caller = info->getCurTblCtlInfo();
    if (caller && info->isTblErrEnd()) {
        caller->nextIndex = -1;
        trace::debug2Text(0xb001001, caller->tableName);
    }
}

} // namespace sp::hce::hce
