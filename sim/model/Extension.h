#pragma once
// Device models added to the simulated chassis from outside the core
// model. An extension registers itself once (a static Registrar in its own
// source file); every Chassis then installs it at construction and keeps
// the state the installer returns, and vchassis offers its commands.

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sp::sim {

class Chassis;

struct ModelExtension {
    std::string name;
    // Attaches the extension's devices to a new chassis; the returned
    // state lives as long as the chassis (Chassis::extension(name)).
    std::function<std::shared_ptr<void>(Chassis&)> install;
    // A vchassis command: false when the command is not the extension's;
    // otherwise `out` is the text to print and `ok` says whether it was
    // valid. Runs with the chassis lock held.
    std::function<bool(Chassis&, const std::vector<std::string>&, std::string& out, bool& ok)> command;
    // Lines added to the vchassis usage text.
    std::string usage;
};

void registerModelExtension(ModelExtension e);
std::vector<ModelExtension> modelExtensions();
// The extension whose devices extension `name` uses (installed before it),
// empty for none.
std::string modelExtensionAfter(const std::string& name);

struct ModelExtensionRegistrar {
    explicit ModelExtensionRegistrar(ModelExtension e) { registerModelExtension(std::move(e)); }
    ModelExtensionRegistrar(ModelExtension e, const std::string& after);
};

} // namespace sp::sim
