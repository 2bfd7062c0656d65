// The session keeper as plug-in functions, for the [SendGuiSession] and
// [SendGuiSessionExt] sections of the plug-in file: the first cookie value
// handed over is valid (1) when the sign-in stand-in recorded it as a
// session, else not (0). The further values of the extended question (the
// other cookies named in SKeyName) decide nothing here.

#include "WebSigninSession.h"

extern "C" {

int ws_SendGuiSession(void* id, int, void*, void*, void*)
{
    return id && sp::websignin::recorded(static_cast<const char*>(id)) ? 1 : 0;
}

int ws_SendGuiSessionExt(void* id, int, void*)
{
    return id && sp::websignin::recorded(static_cast<const char*>(id)) ? 1 : 0;
}

} // extern "C"
