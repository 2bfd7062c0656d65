#pragma once
// The execution context of one table or HAP request, the record of one HAP
// call in progress, and the error record that a request leaves behind.
//
// A caller creates an HCEInfo, hands it to the engine (HCE::execHAP /
// HCE::execTable) and reads the result from it afterwards. One execution at
// a time uses a context; the error record, the table stack and the table
// flags stay between executions until initialize().

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

class SPTrace;

namespace sp::sysobj {
class Component;
}

// The HAP error record as HAPs fill it: a 32-bit code and 31 detail words
// whose meaning each HAP defines (128 bytes).
struct HAP_ERR_T {
    uint32_t code;
    uint32_t detail[31];
};
static_assert(sizeof(HAP_ERR_T) == 128, "HAP error record is 128 bytes");
static_assert(offsetof(HAP_ERR_T, detail) == 4, "detail follows the code");

namespace sp::hce::hapapi {
class HAPAPI;

// Extension record that the API side may keep with a context; the context
// owns and deletes it.
class HAPAPIExpandData {
public:
    virtual ~HAPAPIExpandData();
};
} // namespace sp::hce::hapapi

namespace sp::hce::hce {

class TblCtlInfo;
using sp::sysobj::Component;

// Detail bytes of a HAP error record.
constexpr unsigned int HAP_ERR_DETAIL_SIZE = 124;

// One HAP call in progress; lives on the stack of the call.
class HAPCtlInfo {
public:
    HAPCtlInfo(std::vector<Component*>& units, const std::string& hapName, const std::string& mode,
               const unsigned int* para, unsigned int* rtn, bool errDisable);
    virtual ~HAPCtlInfo();

    // Assigns the caller's units to out (out unchanged when none).
    void getUnitList(std::vector<Component*>& out) const;

    std::vector<Component*>* units;
    const std::string* hapName;
    const std::string* mode;
    const unsigned int* para;
    unsigned int* rtn;
    int apiAutoRtn = 1;
    int apiRtnValue = 0;
    // The negative API return value is the HAP's own error record
    // (setHAPErr), not a failed API call.
    bool apiRtnOwnError = false;
    bool errDisable;
};

// The error record of a context.
class HCEError {
public:
    HCEError();
    HCEError(const HCEError&) = delete;
    HCEError& operator=(const HCEError&) = delete;
    virtual ~HCEError();

    // Everything but the failing HAP's name back to "no error".
    void clear();

    void setErrCode(const unsigned int& code) { errCode = code; }
    unsigned int getErrCode() const { return errCode; }
    void setErrHAPName(const std::string& name) { errHAPName = name; }
    std::string getErrHAPName() const { return errHAPName; }

    // Stores a copy of the API's error record; a null record or a size
    // below 1 is refused (traced) and the previous record stays.
    void setAPIError(void* data, int size);
    void* getAPIError() const { return apiError; }
    unsigned int getAPIErrorSize() const { return apiErrorSize; }

    // errCode = hapErrCode = code; detail = the `size` bytes at detail.
    void setHAPError(const unsigned int& code, const unsigned int* detail, unsigned int size);
    void setHAPError(HAP_ERR_T* e);
    unsigned int getHAPErrorCode() const { return hapErrCode; }
    unsigned int getHAPErrorDetailSize() const { return static_cast<unsigned int>(hapErrDetail.size()); }
    // Zero-fills `size` bytes at out, then copies what fits of the detail.
    void getHAPErrorDetail(unsigned int* out, unsigned int size) const;
    void getHAPError(HAP_ERR_T* out) const;

    void addErrUnit(Component* unit);
    void addErrUnitList(std::vector<Component*>& units);
    void getErrUnitList(std::vector<Component*>& out) const { out = errUnits; }
    void clearErrUnitList() { errUnits.clear(); }

    uint32_t errCode = 0;
    std::string errHAPName;
    // First table row that failed in a table run (set by the HAP row).
    std::string errTableName;
    uint32_t errTableNumber = 0;
    uint32_t hapErrCode = 0;
    std::vector<unsigned char> hapErrDetail;
    std::vector<Component*> errUnits;
    unsigned char* apiError = nullptr;
    uint32_t apiErrorSize = 0;
};

class HCEInfo {
public:
    static constexpr int TBL_ENTRY_NORMAL = 0;
    static constexpr int TBL_ENTRY_ERROR = 1;
    static constexpr int TBL_NORMAL_END = 0;
    static constexpr int TBL_ERROR_END = 1;

    HCEInfo();
    explicit HCEInfo(unsigned int traceModule);
    HCEInfo(unsigned int hceId, unsigned int traceModule);
    HCEInfo(const HCEInfo&) = delete;
    HCEInfo& operator=(const HCEInfo&) = delete;
    virtual ~HCEInfo();

    void setAPI(sp::hce::hapapi::HAPAPI* a) { api = a; }
    sp::hce::hapapi::HAPAPI* getAPI() const { return api; }
    // The API's product trace of this context, made on first use.
    SPTrace* getProductHAPAPITrace();

    int pushHAPCtlInfo(HAPCtlInfo* rec);
    HAPCtlInfo* popHAPCtlInfo();
    bool isHAPCtlInfoEmpty() const { return hapStack.empty(); }
    int getSameNameHAPNestCount(const std::string& name) const;
    void releaseHAPCtlInfo() { hapStack.clear(); }
    void getHAPUnitList(std::vector<Component*>& out) const;
    // Innermost HAP call's flags; 1 and 0 with no HAP in progress.
    void setAPIAutoRtn(int v);
    int getAPIAutoRtn() const;
    // Setting the API return value forgets where a negative one came from.
    void setAPIRtnValue(int v);
    int getAPIRtnValue() const;
    // Marks the negative API return value as set by the HAP's own error
    // record rather than by a failed API call; true while it is so.
    void setAPIRtnOwnError();
    bool isAPIRtnOwnError() const;
    bool isErrDisables() const;

    sp::hce::hapapi::HAPAPIExpandData* getHAPAPIExpandData() const { return expandData; }
    void setHAPAPIExpandData(sp::hce::hapapi::HAPAPIExpandData* d) { expandData = d; }

    std::vector<Component*>& getTableUnitList() { return tableUnits; }
    void setTableUnitList(const std::vector<Component*>& units) { tableUnits = units; }
    void setTableName(const std::string& name) { tableName = name; }
    std::string getTableName() const { return tableName; }

    int pushTblCtlInfo(TblCtlInfo* rec);
    TblCtlInfo* popTblCtlInfo();
    TblCtlInfo* getCurTblCtlInfo() const { return tableStack.empty() ? nullptr : tableStack.back(); }
    bool isTblCtlInfoEmpty() const { return tableStack.empty(); }
    int getSameNameTblNestCount(const std::string& name) const;
    void releaseTblCtlInfo();

    void initialize();

    void setTblCmdErrStack() { tblCmdErrStack = TBL_ENTRY_ERROR; }
    void delTblCmdErrStack() { tblCmdErrStack = TBL_ENTRY_NORMAL; }
    bool isTblCmdErrStack() const { return tblCmdErrStack != TBL_ENTRY_NORMAL; }
    void setTblErrEnd() { tblErrEnd = TBL_ERROR_END; }
    bool isTblErrEnd() const { return tblErrEnd != TBL_NORMAL_END; }
    void setTblRtnMsg(const std::string& m) { tblRtnMsg = m; }
    std::string getTblRtnMsg() const { return tblRtnMsg; }

    sp::hce::hapapi::HAPAPI* api = nullptr;
    sp::hce::hapapi::HAPAPIExpandData* expandData = nullptr;
    HCEError error;
    uint32_t hceId;
    uint32_t traceModule;
    SPTrace* productTrace = nullptr;
    std::vector<HAPCtlInfo*> hapStack;
    std::string tableName;
    std::vector<Component*> tableUnits;
    std::vector<TblCtlInfo*> tableStack;
    int tblCmdErrStack = TBL_ENTRY_NORMAL;
    int tblErrEnd = TBL_NORMAL_END;
    std::string tblRtnMsg;
    bool errDisables = false;
};

} // namespace sp::hce::hce
