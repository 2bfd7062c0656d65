#pragma once
// What the generation data loader needs of a unit: its identity, its
// properties by key and its inter-process write lock. The component tree's
// units are reached through an adapter of `sp::sysobj::Component`; tests and
// tools may supply their own.

#include <cstdint>

namespace sp::dataload {

class HardInfoUnit {
public:
    virtual ~HardInfoUnit() = default;
    virtual int getType() = 0;
    virtual int getNo() = 0;
    virtual int getComponentId() = 0;
    // Byte blocks by key, from offset 0; the number of bytes copied, 0 on failure.
    virtual unsigned getProperty(int key, void* buffer, unsigned size) = 0;
    virtual unsigned setProperty(int key, const void* buffer, unsigned size) = 0;
    virtual void writeLock() = 0;
    virtual void writeUnlock() = 0;
};

// Property keys and component types of the model that the loader uses.
constexpr int kPropSetupInfo = 258;          // PROP_SETUP_INFO
constexpr int kPropCurrentCommonInfo = 262;  // PROP_CURRENT_COMMON_INFO
constexpr int kPropCurrentHardInfo = 264;    // PROP_CURRENT_HARD_INFO

constexpr int kCompoSystem = 257;
constexpr int kCompoCmu = 258;
constexpr int kCompoCpu = 260;
constexpr int kCompoIoc = 264;
constexpr int kCompoRni = 265;
constexpr int kCompoRnr = 266;
constexpr int kCompoAoc = 278;
constexpr int kCompoBiou = 279;
constexpr int kCompoGiou = 310;

constexpr unsigned kSetupSystemInfoSize = 768;   // setup_system_info_t
constexpr unsigned kCommonInfoSize = 32;         // current_common_info_t
constexpr uint32_t kStatusInstalled = 0x80000000u;

} // namespace sp::dataload
