#pragma once
// Copies the IPMI files the system ships in data/ into a test root.

#include "testsupport/TempRoot.h"

#include <gtest/gtest.h>

#include <stdio.h>

#include <fstream>
#include <iterator>
#include <string>

namespace ipmistack_test {

// The shipped file at a system path into root; false when it is missing.
inline bool installShipped(const sp::test::TempRoot& root, const std::string& name)
{
    std::ifstream in(sp::test::sourceDir() + "/data" + name);
    if (!in)
        return false;
    root.writeFile(name, std::string(std::istreambuf_iterator<char>(in), {}));
    return true;
}

inline std::string sensorTableName(int inst)
{
    char name[64];
    snprintf(name, sizeof name, "/sp/etc/ipmistack/sensors_inst%02d.txt", inst);
    return name;
}

inline void installShippedSensorTables(const sp::test::TempRoot& root)
{
    for (int inst = 1; inst <= 17; ++inst)
        ASSERT_TRUE(installShipped(root, sensorTableName(inst))) << sensorTableName(inst);
}

} // namespace ipmistack_test
