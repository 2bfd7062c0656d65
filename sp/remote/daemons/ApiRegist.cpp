// Registration events in the API daemon's child: a new registration with
// the support centre (18, with the hardware agent's configuration and setup
// from its plug-in file) and its update (19), through the service library,
// under semaphore 108 for the kinds that change the stored settings.

#include "remote/daemons/ApiDaemon.h"

#include <memory>
#include <string>
#include <vector>

#include "remote/gateway/ZugInternal.h"
#include "remote/gateway/ZugServices.h"
#include "remote/service/ZuComm.h"
#include "remote/service/ZuProgress.h"
#include "remote/service/ZuService.h"

namespace sp::remote::apid {

int call_Regist(uint32_t reqid, const char* data, int length, std::vector<char>& answer)
{
    ReqParams p;
    const int up = get_ReqParam(reqid, data, length, p);
    if (up != 0 || !p.f[0]) {
        make_AckExtData(reqid, up != 0 ? up : -205, nullptr, answer);
        return 0;
    }
    const int kind = *static_cast<const int32_t*>(p.f[0]);
    char config[1024] = "", setup[1024] = "";
    if ((reqid & ~0x10000u) == 18) {
        const int rc = get_PlaginConfig(apidState().devid, 0, 3, config, setup);
        if (rc != 0) {
            make_AckExtData(reqid, rc, nullptr, answer);
            return 0;
        }
    }
    std::vector<char> extText(1024, '\0');
    int32_t pair[2] = {0, 0};
    zu_extinfo2 ext {};
    init_extinfo2(&ext, extText.data(), static_cast<int>(extText.size()), pair);
    if (p.f[4])
        ext.para[5] = static_cast<const zu_extinfo2*>(p.f[4])->para[5];
    ZU_StartProgress(child().reqPid, 1, child().noWait);
    int rc;
    {
        std::unique_ptr<zug::SemHold> hold;
        if (kind == 1 || kind == 8 || kind == 12)
            hold = std::make_unique<zug::SemHold>(108);
        const auto* rcExt = static_cast<const zu_rc_ext2*>(p.f[3]);
        rc = ZU_OverSeaRegistration2(kind, static_cast<const zu_customer2*>(p.f[1]),
                                     static_cast<const zu_email*>(p.f[2]), config[0] ? config : nullptr,
                                     setup[0] ? setup : nullptr, nullptr, nullptr, rcExt, &ext);
        if (rc == 0 && hold && hold->held()) {
            std::string dir = rcExt && rcExt->data_dir ? rcExt->data_dir : settingsDir();
            if (!dir.empty() && dir.back() != '/')
                dir += '/';
            call_ZumraOrder(apidState().devid, (dir + "zusmidif.dft").c_str(), 0x3001e);
        }
    }
    ZU_EndProgress();
    make_AckExtData(reqid, rc, rc == 0 || !p.f[4] ? nullptr : &ext, answer);
    return 0;
}

} // namespace sp::remote::apid
