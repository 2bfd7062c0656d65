/*
 * Judges a flag file with lstat, so that a symbolic link is seen as itself and refused as not
 * regular.
 */
#include "platform/FlagFile.h"

#include "platform/RootPath.h"

#include <sys/stat.h>
#include <unistd.h>

namespace sp::platform {

bool trustedFlagFile(const std::string& systemPath)
{
    struct stat st;
    if (lstat(rootPath(systemPath).c_str(), &st) != 0) {
        return false;
    }
    return S_ISREG(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

} // namespace sp::platform
