#pragma once
// Holder of the hardware access API object of a command-line tool.
//
// The engine owns the API object once it is installed (HCE::setHAPAPI
// deletes the one it replaces). The manager creates the object and owns it
// only until handOver() passes it to the engine, so it is deleted exactly
// once: by the manager when it was never installed, by the engine
// otherwise.

namespace sp::hce::hapapi {
class HAPAPI;
}

namespace sp::cmd::hcecmd {

class HAPAPIManager {
public:
    HAPAPIManager() = default;
    virtual ~HAPAPIManager();
    HAPAPIManager(const HAPAPIManager&) = delete;
    HAPAPIManager& operator=(const HAPAPIManager&) = delete;

    // Creates the API object when none is held; returns the held object.
    virtual sp::hce::hapapi::HAPAPI* createHAPAPI() = 0;
    // Deletes the held object (when owned), then holds `api`.
    virtual void holdHAPAPI(sp::hce::hapapi::HAPAPI* api);
    virtual sp::hce::hapapi::HAPAPI* getHAPAPI();
    // Deletes the held object (when owned) and clears the pointer.
    virtual void releaseHAPAPI();
    virtual bool hasHAPAPI();
    // The engine has taken the held object: keep pointing at it, never
    // delete it.
    virtual void handOver();
    bool ownsHAPAPI() const { return owned_; }

protected:
    sp::hce::hapapi::HAPAPI* api_ = nullptr;
    bool owned_ = false;
};

// Creates the product API object (HAPAPIImpl where the hardware access API
// library is built, the base API otherwise).
class ProductHAPAPIManager : public HAPAPIManager {
public:
    ~ProductHAPAPIManager() override;
    sp::hce::hapapi::HAPAPI* createHAPAPI() override;
};

} // namespace sp::cmd::hcecmd
