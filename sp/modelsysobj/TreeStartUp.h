#pragma once
// What a host program does with the component tree at start-up, once for
// every program of the system, the tests and the benchmarks.

namespace sp::sysobj {
class Factory;
}

namespace sp::model {

// Registers the model's persistent databases ("SETUP" and "FRU", files of
// class BMCRelationalDB made by the factory) with the resource manager,
// unless a resource of that name is there already. A host program calls it
// before it builds or joins the tree; otherwise the builder would make them
// in-memory stores and setup and FRU data would not survive a restart.
void registerDatabases(sp::sysobj::Factory& factory);

// Registers the databases, then builds the component tree from the
// installed configuration ("/sp/etc/sysobj.prop" and its action list), or
// joins the tree another process built. The factory must live as long as
// the tree. Throws what the builder throws.
void startTree(sp::sysobj::Factory& factory);

} // namespace sp::model
