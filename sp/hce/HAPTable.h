#pragma once
// A compiled hardware-control table: a vector of command objects, each
// naming the index of the command that follows. Tables are built once at
// load and only read afterwards, by any number of executions at once; all
// state of a run lives in the execution context.

#include <stdint.h>

#include <string>
#include <vector>

namespace sp::hce::hce {

class HCEInfo;

// Error modes of HAP and CHECK rows (ERROR column).
constexpr uint32_t TBL_ERR_STOP = 0;
constexpr uint32_t TBL_ERR_NOP = 0x1;
constexpr uint32_t TBL_ERR_STACK = 0x2;
constexpr uint32_t TBL_ERR_JUMP = 0x4;

// Bytes of data words that the largest HAP contract writes (the core
// history read: 479,232 bytes), rounded up to 512 KiB. A HAP is passed no
// length, so every data array the system hands to a HAP it does not know
// (a table's HAP row, the command-line tools) is at least this large.
constexpr unsigned int HAP_DATA_MAX_BYTES = 0x80000;

// A HAP row hands its HAP a fresh zeroed data array of this many 32-bit
// words on every call; what the HAP writes there is dropped when the row
// ends. Tables carry no data words of their own.
constexpr unsigned int TBL_HAP_DATA_WORDS = HAP_DATA_MAX_BYTES / 4;

// Longest wait of a WAIT row, in milliseconds.
constexpr uint32_t TBL_WAIT_MAX_MS = 3600000;

class HAPTableCommand {
public:
    HAPTableCommand(const unsigned int& number, const int& nextIndex);
    virtual ~HAPTableCommand();
    HAPTableCommand(const HAPTableCommand&) = delete;
    HAPTableCommand& operator=(const HAPTableCommand&) = delete;

    // Runs the command; the index of the next command, or -1.
    virtual int exec(HCEInfo* info) = 0;
    virtual int getNextIndex() { return nextIndex; }
    virtual unsigned int getNumber() { return number; }

    uint32_t number;
    int32_t nextIndex;
};

class TblCmdStart : public HAPTableCommand {
public:
    TblCmdStart(const unsigned int& number, const int& nextIndex);
    int exec(HCEInfo* info) override;
};

class TblCmdHAP : public HAPTableCommand {
public:
    TblCmdHAP(const unsigned int& number, const int& nextIndex);
    ~TblCmdHAP() override;
    int exec(HCEInfo* info) override;
    // Takes ownership of both arrays (array delete).
    virtual void setMember(const std::string& hap, const std::string& mode, const unsigned int* para,
                           unsigned int* rtn, const unsigned int& errMode, const unsigned int& jumpIndex);
    virtual bool isErrStop() { return errMode == TBL_ERR_STOP; }
    virtual bool isErrNop() { return (errMode & TBL_ERR_NOP) != 0; }
    virtual bool isErrStack() { return (errMode & TBL_ERR_STACK) != 0; }
    virtual bool isErrJump() { return (errMode & TBL_ERR_JUMP) != 0; }

    std::string hapName;
    std::string mode;
    const unsigned int* para = nullptr;
    unsigned int* rtn = nullptr;
    // Number of PARA words (the HAP gets the array alone).
    unsigned int paraCount = 0;
    uint32_t errMode = TBL_ERR_STOP;
    int32_t jumpIndex = -1;
};

class TblCmdTable : public HAPTableCommand {
public:
    TblCmdTable(const unsigned int& number, const int& nextIndex);
    int exec(HCEInfo* info) override;
    virtual void setTableName(const std::string& name) { tableName = name; }

    std::string tableName;
};

class TblCmdWait : public HAPTableCommand {
public:
    // Copies the WAIT handler setting of the engine configuration.
    TblCmdWait(const unsigned int& number, const int& nextIndex);
    int exec(HCEInfo* info) override;
    virtual void setTime(const unsigned int& ms) { waitTime = ms; }

    uint32_t waitTime = 0;
    bool engineHandler;
};

class TblCmdCheck : public HAPTableCommand {
public:
    TblCmdCheck(const unsigned int& number, const int& nextIndex);
    int exec(HCEInfo* info) override;
    virtual void setErrMode(const unsigned int& mode, const unsigned int& jump)
    {
        errMode = mode;
        jumpIndex = static_cast<int32_t>(jump);
    }
    virtual bool isErrStop() { return errMode == TBL_ERR_STOP; }
    virtual bool isErrJump() { return (errMode & TBL_ERR_JUMP) != 0; }

    uint32_t errMode = TBL_ERR_STOP;
    int32_t jumpIndex = -1;
};

class TblCmdEnd : public HAPTableCommand {
public:
    TblCmdEnd(const unsigned int& number, const int& nextIndex);
    int exec(HCEInfo* info) override;
    virtual void setRtnMsg(const std::string& msg) { rtnMsg = msg; }

    std::string rtnMsg;
};

class HAPTable {
public:
    HAPTable(const std::string& name, unsigned int version);
    virtual ~HAPTable();
    HAPTable(const HAPTable&) = delete;
    HAPTable& operator=(const HAPTable&) = delete;

    void addEntry(HAPTableCommand* cmd);
    HAPTableCommand* getEntry(const int& index) const;
    void deleteEntry();
    size_t size() const { return entries.size(); }
    const std::string& getName() const { return name; }
    unsigned int getVersion() const { return version; }

    std::string name;
    uint32_t version;
    std::vector<HAPTableCommand*> entries;
};

} // namespace sp::hce::hce
