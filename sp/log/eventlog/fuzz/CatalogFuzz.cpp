// Catalogs and the unit settings file are installed data: any bytes must
// load (or be refused) without reading outside them, and lookups and name
// formatting over what was loaded must stay bounded. First byte: which
// reader; the rest: the file's contents.
#include "log/eventlog/ErrCodeConvTable.h"
#include "log/eventlog/SplogApi.h"
#include "testsupport/TestRoot.h"

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

namespace {

// A root of the run's own, removed at its end.
bool setUp()
{
    static sp::test::TempRoot root;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = setUp();
    if (!ready || size < 1)
        return 0;
    ErrCodeConvTable& t = ErrCodeConvTable::getInstance();
    const uint8_t* body = data + 1;
    const size_t n = size - 1;
    switch (data[0] % 4) {
    case 0: {
        t.reload();
        t.loadRasMatrixData(body, n);
        // Every message, RAS code and error code found resolves.
        errCode c{};
        selRec s{};
        if (n >= 24) {
            char ras[17] = {};
            memcpy(ras, body, 16);
            if (t.convRASCodeToErrCode(ras, &c) == 0) {
                errMsgData d;
                t.convErrCodeToErrMsgData(c, &d);
                t.convErrCodeToSelRec(c, &s);
            }
            memcpy(&s, body + 20, 4);
            splogMsg m;
            t.convSelRecToMsg(s, &m);
        }
        break;
    }
    case 1: {
        t.reload();
        t.loadNPRData(body, n);
        // A name format from the data, printed with six positions.
        splog_error_log rec{};
        char fmt[64];
        if (n >= 1 && t.convUPIDToNPR(body[0], fmt, 1) == 0) {
            char out[128];
            zqlib_logmsg_get_data(LOGMSG_ITEM_PART_NAME, &rec, out);
        }
        break;
    }
    case 2: {
        t.reload();
        t.loadSensorTableData(body, n);
        if (n >= 8) {
            unit_position_id_t u{};
            u.nameID = body[0];
            memcpy(u.partLayer, body + 2, 6);
            splog_msg_sensor_info info;
            t.convUPIDToSensorData(u, body[1], 0, &info, 1 + body[0] % 17);
            int parent = 0, inst = 1 + body[1] % 17;
            t.getParentSensorNum(body[4], &parent, inst);
        }
        break;
    }
    default:
        t.loadConfigText(std::string(reinterpret_cast<const char*>(body), n));
        break;
    }
    return 0;
}
