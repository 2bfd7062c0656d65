#pragma once
// What the generation data loader needs of a unit: its identity, its
// properties by key and its inter-process write lock. The component tree's
// units are reached through an adapter of `sp::sysobj::Component`; tests and
// tools may supply their own.

#include "modelsysobj/ModelTypes.h"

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
constexpr int kPropSetupInfo = PROP_SETUP_INFO;
constexpr int kPropCurrentCommonInfo = PROP_CURRENT_COMMON_INFO;
constexpr int kPropCurrentHardInfo = PROP_CURRENT_HARD_INFO;

constexpr int kCompoSystem = COMPO_SYSTEM;
constexpr int kCompoCmu = COMPO_CMU;
constexpr int kCompoCpu = COMPO_CPU;
constexpr int kCompoIoc = COMPO_IOC;
constexpr int kCompoRni = COMPO_RNI;
constexpr int kCompoRnr = COMPO_RNR;
constexpr int kCompoAoc = COMPO_AOC;
constexpr int kCompoBiou = COMPO_BIOU;
constexpr int kCompoGiou = COMPO_GIOU;

constexpr unsigned kSetupSystemInfoSize = 768;   // setup_system_info_t
constexpr unsigned kCommonInfoSize = 32;         // current_common_info_t
constexpr uint32_t kStatusInstalled = 0x80000000u;

} // namespace sp::dataload
