// haptableinvoke: runs one hardware-control table on units of the component
// tree from the shell.
#include "tools/hapcmd/ToolFrame.h"

int main(int argc, char** argv)
{
    return sp::cmd::hcecmd::runTool(sp::cmd::hcecmd::Tool::HapTableInvoke, argc, argv);
}
