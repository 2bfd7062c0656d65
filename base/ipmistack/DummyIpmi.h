#pragma once
// The IPMI command service of the host process, reachable with
// "ipmitool -I dummy": one Unix socket per instance under the root
// ("/tmp/.ipmi_dummy" for the chassis, instance 17; "/tmp/.ipmi_dummy.<n>"
// for node instance n). A request is the client's native request record
// (netfn, lun, cmd, target_cmd, u16 data length, data pointer) followed by
// the data bytes; the answer is the native response record (netfn, cmd, seq,
// lun, completion code, int data length, data pointer) followed by the data.

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

namespace ipmistack {

struct DummyRequestHead {
    struct {
        uint8_t netfn;
        uint8_t lun;
        uint8_t cmd;
        uint8_t target_cmd;
        uint16_t data_len;
        uint8_t* data;
    } msg;
};

struct DummyResponseHead {
    struct {
        uint8_t netfn;
        uint8_t cmd;
        uint8_t seq;
        uint8_t lun;
    } msg;
    uint8_t ccode;
    int data_len;
    uint8_t* data;
};

// The largest request data the service accepts (an IPMI message body).
constexpr size_t DUMMY_MAX_DATA = 255;

struct IpmiAnswer {
    uint8_t ccode = 0;
    std::vector<uint8_t> data;
};

// Answers one request of instance BMCInst. Never fails: malformed or unknown
// requests get a completion code.
IpmiAnswer handleIpmiRequest(int BMCInst, uint8_t netfn, uint8_t lun, uint8_t cmd, const uint8_t* data, size_t len);

// The node firmware's OEM commands (NetFn 0x38): command number to entry
// name and argument layout (see NodeOem.cpp).
#define NODE_OEM_COMMAND_TABLE "/sp/etc/ipmimain/node_oemcmd.conf"
// (Re)reads the table; bad lines are reported in the debug log and skipped.
// The number of commands it binds (0: none, or no table).
size_t loadNodeOemTable();
// Answers one NetFn 0x38 request of instance BMCInst through the loaded
// entry its command is bound to; 0xC1 when none is.
IpmiAnswer nodeOemRequest(int BMCInst, uint8_t cmd, const uint8_t* data, size_t len);

// The socket path of an instance (a system path).
std::string dummySocketPath(int BMCInst);

// A listening Unix stream socket at a system path under the root,
// owner-only; -1 with errno set (and a debug log line) when it cannot be made.
int listenUnix(const std::string& systemPath);

// Accepts connections and hands each to serveOne (closed after it) until
// serveOne returns false or stopFd becomes readable.
void acceptUntil(int listenFd, int stopFd, const std::function<bool(int)>& serveOne);

// Serves every instance's socket until stopDummyService(); 0 when started.
int startDummyService();
void stopDummyService();

} // namespace ipmistack
