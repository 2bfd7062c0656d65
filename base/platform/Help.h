#pragma once
// The answer of every program to "--help" as its first argument: its usage
// on standard output and exit code 0, with nothing else done (no root, no
// file, no daemon, no device touched).

#include <cstdio>
#include <cstring>

namespace sp::platform {

// True when the first argument is "--help".
inline bool helpAsked(int argc, char* const* argv)
{
    return argc >= 2 && argv[1] != nullptr && std::strcmp(argv[1], "--help") == 0;
}

// Prints the usage text to standard output; returns 0, main's exit code.
inline int printHelp(const char* usage)
{
    std::fputs(usage, stdout);
    std::fflush(stdout);
    return 0;
}

} // namespace sp::platform
