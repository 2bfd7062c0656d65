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

// A first argument that looks like an option the program does not know
// (begins with '-', is not "-" alone nor a negative number, which stays an
// argument for the program's own check): refused on standard error with a
// pointer to --help, nothing else done. True when refused (main returns 2).
inline bool optionRefused(int argc, char* const* argv, const char* name)
{
    if (argc < 2 || argv[1] == nullptr || argv[1][0] != '-' || argv[1][1] == '\0' ||
        (argv[1][1] >= '0' && argv[1][1] <= '9'))
        return false;
    std::fprintf(stderr, "%s: unknown option %s (see %s --help)\n", name, argv[1], name);
    return true;
}

// Both answers at the start of main: -1 when the program goes on, else
// main's exit code (0 after the usage, 2 after a refused option).
inline int helpOrRefusal(int argc, char* const* argv, const char* name, const char* usage)
{
    if (helpAsked(argc, argv))
        return printHelp(usage);
    return optionRefused(argc, argv, name) ? 2 : -1;
}

} // namespace sp::platform
