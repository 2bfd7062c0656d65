// hapinvoke: runs one HAP on units of the component tree from the shell.
#include "tools/hapcmd/ToolFrame.h"

int main(int argc, char** argv)
{
    return sp::cmd::hcecmd::runTool(sp::cmd::hcecmd::Tool::HapInvoke, argc, argv);
}
