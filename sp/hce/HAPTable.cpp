#include "hce/HAPTable.h"

#include "hce/HAPController.h"
#include "hce/HCE.h"
#include "hce/HCEConfig.h"
#include "hce/HCEInfo.h"
#include "hce/Logger.h"
#include "hce/TblCtlInfo.h"
#include "platform/Clock.h"

#include <cstdlib>
#include <memory>
#include <new>

namespace sp::hce::hce {

// ------------------------------------------------------------------ HAPTable

HAPTable::HAPTable(const std::string& n, unsigned int v) : name(n), version(v) {}

HAPTable::~HAPTable()
{
    for (HAPTableCommand* c : entries)
        delete c;
}

void HAPTable::addEntry(HAPTableCommand* cmd)
{
    if (!cmd) {
        trace::error(0x3000000, HCE::getHCEID());
        return;
    }
    entries.push_back(cmd);
}

HAPTableCommand* HAPTable::getEntry(const int& index) const
{
    if (index < 0 || static_cast<size_t>(index) >= entries.size()) {
        trace::error(0x3001000, HCE::getHCEID(), static_cast<unsigned long>(index));
        return nullptr;
    }
    return entries[static_cast<size_t>(index)];
}

void HAPTable::deleteEntry()
{
    if (entries.empty()) {
        trace::info(0x3002000, HCE::getHCEID());
        return;
    }
    for (HAPTableCommand* c : entries)
        delete c;
    entries.clear();
}

// ----------------------------------------------------------------- commands

HAPTableCommand::HAPTableCommand(const unsigned int& n, const int& next) : number(n), nextIndex(next) {}
HAPTableCommand::~HAPTableCommand() = default;

TblCmdStart::TblCmdStart(const unsigned int& n, const int& next) : HAPTableCommand(n, next) {}
TblCmdHAP::TblCmdHAP(const unsigned int& n, const int& next) : HAPTableCommand(n, next) {}
TblCmdTable::TblCmdTable(const unsigned int& n, const int& next) : HAPTableCommand(n, next) {}
TblCmdWait::TblCmdWait(const unsigned int& n, const int& next)
    : HAPTableCommand(n, next), engineHandler(HCEConfig::getInstance().waitHandlerEngine)
{
}
TblCmdCheck::TblCmdCheck(const unsigned int& n, const int& next) : HAPTableCommand(n, next) {}
TblCmdEnd::TblCmdEnd(const unsigned int& n, const int& next) : HAPTableCommand(n, next) {}

TblCmdHAP::~TblCmdHAP()
{
    delete[] para;
    delete[] rtn;
}

void TblCmdHAP::setMember(const std::string& hap, const std::string& m, const unsigned int* p, unsigned int* r,
                          const unsigned int& em, const unsigned int& jump)
{
    if (para != p)
        delete[] para;
    if (rtn != r)
        delete[] rtn;
    hapName = hap;
    mode = m;
    para = p;
    rtn = r;
    errMode = em;
    jumpIndex = static_cast<int32_t>(jump);
}

namespace {
// The innermost table in progress; the driver runs commands only with one.
TblCtlInfo* current(HCEInfo* info)
{
    return info->getCurTblCtlInfo();
}

int advance(HCEInfo* info, int next)
{
    if (TblCtlInfo* cur = current(info))
        cur->nextIndex = next;
    return next;
}

void recordRow(HCEInfo* info, const TblCtlInfo* cur, uint32_t number)
{
    if (info->error.errTableName.empty() && cur) {
        info->error.errTableName = cur->tableName;
        info->error.errTableNumber = number;
    }
}
} // namespace

int TblCmdStart::exec(HCEInfo* info)
{
    trace::info(0x10000000, info->hceId, number);
    return advance(info, nextIndex);
}

int TblCmdHAP::exec(HCEInfo* info)
{
    trace::info(0xf000000, info->hceId, number);
    TblCtlInfo* cur = current(info);
    std::vector<Component*> none;
    std::vector<Component*>& units = cur ? cur->units : none;
    // Rows carry no data words: each call gets its own zeroed array, large
    // enough for any HAP's contract, so a HAP that writes its data words
    // cannot write outside it, and HAP rows of concurrent executions never
    // share one. calloc of this size maps fresh zero pages: no clearing.
    std::unique_ptr<unsigned int, void (*)(void*)> data(
        static_cast<unsigned int*>(std::calloc(TBL_HAP_DATA_WORDS, sizeof(unsigned int))), std::free);
    if (!rtn && !data)
        throw std::bad_alloc();
    unsigned int* words = rtn ? rtn : data.get();
    try {
        HCE::getInstance()->getHAPController()->execHAP(info, units, hapName, mode, para, words, isErrNop());
        return advance(info, nextIndex);
    } catch (const HCEException& e) {
        uint32_t c = e.getErrCode();
        if (isErrNop()) {
            trace::debug2(0xf000001, info->hceId, c);
            return advance(info, nextIndex);
        }
        if (isErrStack()) {
            trace::error(0xf000002, info->hceId, c);
            recordRow(info, cur, number);
            info->setTblCmdErrStack();
            return advance(info, nextIndex);
        }
        if (isErrJump()) {
            trace::error(0xf000003, info->hceId, c);
            recordRow(info, cur, number);
            return advance(info, jumpIndex);
        }
        trace::error(0xf000004, info->hceId, c);
        recordRow(info, cur, number);
        if (cur)
            cur->errEnd = true;
        return advance(info, -1);
    } catch (...) {
        trace::error(0xf000005, info->hceId);
        throw;
    }
}

int TblCmdTable::exec(HCEInfo* info)
{
    trace::info(0x11000000, info->hceId, number);
    trace::infoText(0x11000001, tableName);
    if (TblCtlInfo* cur = current(info)) {
        cur->subTableName = tableName;
        cur->nextIndex = nextIndex;
    }
    return -1;
}

int TblCmdWait::exec(HCEInfo* info)
{
    trace::info(0x12000000, info->hceId, number, waitTime);
    advance(info, nextIndex);
    if (waitTime == 0)
        return nextIndex;
    if (engineHandler) {
        sp::platform::clock::sleepMs(waitTime);
        TblCtlInfo* cur = current(info);
        return cur ? cur->nextIndex : nextIndex;
    }
    throw HCEException(EXP_TBL_WAIT, waitTime);
}

int TblCmdCheck::exec(HCEInfo* info)
{
    trace::info(0xd000000, info->hceId, number);
    if (info->isTblCmdErrStack()) {
        if (isErrJump()) {
            trace::error(0xd000001, info->hceId);
            return advance(info, jumpIndex);
        }
        trace::error(0xd000002, info->hceId);
        if (TblCtlInfo* cur = current(info))
            cur->errEnd = true;
        return advance(info, -1);
    }
    return advance(info, nextIndex);
}

int TblCmdEnd::exec(HCEInfo* info)
{
    if (!rtnMsg.empty()) {
        if (TblCtlInfo* cur = current(info))
            cur->errEnd = true;
        info->setTblRtnMsg(rtnMsg);
        trace::info(0xe000000, info->hceId, number);
    } else {
        trace::info(0xe000001, info->hceId, number);
    }
    return advance(info, nextIndex);
}

} // namespace sp::hce::hce
