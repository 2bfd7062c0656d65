// The compiled specification cache: round trip, and refusal of damaged or
// unsafe files.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "objtree/ComponentCSVCache.h"
#include "objtree/NameResolver.h"
#include "objtree/Specification.h"
#include "testsupport/TempRoot.h"

namespace sp::sysobj {
namespace {

// Blank lines separate the sections, and a row with an empty first field continues the kind of the
// row above, so ",Z,0" is a second component row. C and Z have no section of their own, and 70000
// does not fit in 16 bits; the round trip test relies on both.
const char* SPEC =
    "A\n"
    "component,C,2\n"
    ",Z,0\n"
    "property,sysobj.db,KEY1,16\n"
    ",setup.db,KEY2,70000\n"
    "action,POWER_ON\n"
    "feature,F1,F2,F3\n"
    "\n"
    "B\n"
    "component,C,70000\n";

class ComponentCSVCacheTest : public sp::test::RootedTest {
protected:
    void SetUp() override
    {
        // The numbers given to the resolver here are the ones the round trip test expects to find
        // in the cache records.
        root_.writeFile("/sp/etc/spec.csv", SPEC);
        spec_.load("/sp/etc/spec.csv");
        resolver_.setPropertyKey("KEY1", 300);
        resolver_.setPropertyKey("KEY2", 301);
        resolver_.setActionId("POWER_ON", 5);
    }
    // Saves a cache from the fixture's specification and returns its raw bytes, which the damage
    // cases then alter.
    std::string write()
    {
        ComponentCSVCacheSave save(&spec_, &resolver_);
        EXPECT_TRUE(save.save(path_));
        return root_.readFile(path_);
    }
    // Replaces the cache file with the given bytes. The old file is unlinked first, so neither its
    // mode nor a link at that path carries over, and 0644 keeps the file unwritable by others;
    // otherwise load() would stop at "unsafe file" before it looked at the contents.
    void put(const std::string& bytes)
    {
        ::unlink(root_.path(path_).c_str());
        int fd = ::open(root_.path(path_).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
        ::close(fd);
    }

    Specification spec_;
    NameResolver resolver_;
    const std::string path_ = "/tmp/cache.test";
};

TEST_F(ComponentCSVCacheTest, Cache_RoundTripKeepsEveryRecord)
{
    write();
    ComponentCSVCache cache;
    ASSERT_TRUE(cache.load(path_)) << cache.lastError();
    const auto& specs = cache.specs();
    // A, B, then C (a sub-component only), then NullComponent; Z has count 0.
    ASSERT_EQ(specs.size(), 4u);
    EXPECT_EQ(cache.string(specs[0]->component->nameId), "A");
    EXPECT_EQ(cache.string(specs[1]->component->nameId), "B");
    EXPECT_EQ(cache.string(specs[2]->component->nameId), "C");
    EXPECT_EQ(cache.string(specs[3]->component->nameId), "NullComponent");
    EXPECT_EQ(specs[3]->component->type, 0);
    // A is given no number in SetUp, so the expected type is asked of the same resolver the saver
    // used.
    EXPECT_EQ(specs[0]->component->type, resolver_.getComponentType("A"));

    ASSERT_EQ(specs[0]->propertyCount, 2);
    EXPECT_EQ(cache.string(specs[0]->properties[0].nameId), "sysobj.db");
    EXPECT_EQ(specs[0]->properties[0].key, 300);
    EXPECT_EQ(specs[0]->properties[0].size, 16u);
    EXPECT_EQ(specs[0]->properties[1].key, 301);
    ASSERT_EQ(specs[0]->componentCount, 2);
    // Z keeps its component record although its count is 0; it only gets no specification entry of
    // its own.
    EXPECT_EQ(specs[0]->components[1].count, 0);
    ASSERT_EQ(specs[0]->actionCount, 1);
    EXPECT_EQ(specs[0]->actions[0].id, 5);
    ASSERT_EQ(specs[0]->featureCount, 3);
    EXPECT_EQ(cache.string(specs[0]->features[2].nameId), "F3");
    // A count of 70000 is stored whole; readers use its low 16 bits.
    EXPECT_EQ(specs[1]->components[0].count, 70000);
    // 70000 - 65536 = 4464.
    EXPECT_EQ(uint16_t(specs[1]->components[0].count), 4464);
    // An id past the string table throws instead of giving an empty string.
    EXPECT_THROW(cache.string(999), SysobjException);
}

TEST_F(ComponentCSVCacheTest, Cache_DamagedFilesAreRefused)
{
    const std::string good = write();
    // damage takes its bytes by value, so each case starts from the same good cache; reason is a
    // part of the text expected in lastError().
    struct Case {
        const char* name;
        std::function<std::string(std::string)> damage;
        const char* reason;
    };
    // The offsets follow the file's layout: magic at 0, version at 4 with its low byte first,
    // records from 8, then an end record that starts with four 0xff bytes, the string count and
    // the string offsets.
    const Case cases[] = {
        {"magic COMP", [](std::string b) { memcpy(&b[0], "COMP", 4); return b; }, "invalid magic"},
        {"version 0x00010002", [](std::string b) { b[4] = 2; return b; }, "different version"},
        {"cut in a record", [](std::string b) { return b.substr(0, 30); }, "out of range"},
        {"cut before the end record", [](std::string b) { return b.substr(0, b.size() / 2); }, "out of range"},
        {"header only", [](std::string b) { return b.substr(0, 8); }, "out of range"},
        {"string table cut",
         [](std::string b) { return b.substr(0, b.size() - 3); },
         "out of range"},
        {"string count huge",
         [](std::string b) {
             // the string count follows the 16-byte end record
             size_t end = b.find(std::string("\xff\xff\xff\xff", 4));
             // At four bytes an offset, 0x40000000 strings would need 2^32 bytes, which wraps to 0
             // in 32-bit arithmetic. The size check must still see that the file is too short.
             uint32_t n = 0x40000000u;
             memcpy(&b[end + 16], &n, 4);
             return b;
         },
         "out of range"},
        {"name id outside the strings",
         [](std::string b) {
             // Byte 8 is the first word after the header, the name id of the first record.
             uint32_t id = 777;
             memcpy(&b[8], &id, 4);
             return b;
         },
         "out of range"},
        {"string offset outside the strings",
         [](std::string b) {
             size_t end = b.find(std::string("\xff\xff\xff\xff", 4));
             // The first string offset lies right behind the count, 16 + 4 bytes from the start of
             // the end record.
             uint32_t off = 0x7fff0000u;
             memcpy(&b[end + 20], &off, 4);
             return b;
         },
         "out of range"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        put(c.damage(good));
        ComponentCSVCache cache;
        EXPECT_FALSE(cache.load(path_));
        EXPECT_NE(cache.lastError().find(c.reason), std::string::npos) << cache.lastError();
        // A refused file must leave no partly loaded specifications behind.
        EXPECT_TRUE(cache.specs().empty());
    }
    // With zero bytes there is not even a header to read; just the refusal is checked, not its
    // reason.
    put("");
    ComponentCSVCache empty;
    EXPECT_FALSE(empty.load(path_));
}

TEST_F(ComponentCSVCacheTest, Cache_UnsafeFilesAreNotTrusted)
{
    const std::string good = write();
    ComponentCSVCache cache;
    ASSERT_TRUE(cache.load(path_));

    // Writable by others.
    ASSERT_EQ(::chmod(root_.path(path_).c_str(), 0666), 0);
    EXPECT_FALSE(cache.load(path_));
    EXPECT_EQ(cache.lastError(), "unsafe file");

    // A symbolic link planted at the cache path is neither read nor followed
    // on writing: the new cache replaces the link itself.
    ::unlink(root_.path(path_).c_str());
    root_.writeFile("/tmp/victim", "keep me");
    // symlink() is a plain system call that knows nothing of the test root, so both paths are
    // mapped by hand.
    ASSERT_EQ(::symlink(root_.path("/tmp/victim").c_str(), root_.path(path_).c_str()), 0);
    EXPECT_FALSE(cache.load(path_));
    ComponentCSVCacheSave save(&spec_, &resolver_);
    EXPECT_TRUE(save.save(path_));
    EXPECT_EQ(root_.readFile("/tmp/victim"), "keep me");
    struct stat st{};
    // lstat looks at the path itself; stat would follow a remaining link and report the regular
    // file behind it.
    ASSERT_EQ(::lstat(root_.path(path_).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // The same cache object loads again after two refusals, so a failed load does not stick.
    EXPECT_TRUE(cache.load(path_));

    // Giving a file away needs root, so other users skip this step. Root could read the file all
    // the same, which leaves its owner as the ground for refusal.
    if (::geteuid() == 0) {
        // Another user's file.
        ASSERT_EQ(::chown(root_.path(path_).c_str(), 65534, 65534), 0);
        EXPECT_FALSE(cache.load(path_));
    }
}

TEST_F(ComponentCSVCacheTest, Cache_SaveFailsCleanlyWhenTheFolderIsMissing)
{
    ComponentCSVCacheSave save(&spec_, &resolver_);
    // Failure is reported by the return value; an exception here would fail the test.
    EXPECT_FALSE(save.save("/nowhere/dir/cache"));
}

} // namespace
} // namespace sp::sysobj
