#pragma once
// What a host program does with the component tree at start-up, once for
// every program of the system, the tests and the benchmarks.

#include <string>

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

// Gives stored properties that were never written their installed
// defaults: `file` (under the system root) holds rows "unit path,property
// key name,byte offset,width (1, 2, 4 or 8),value[,field name]"; '#' starts
// a comment line. A property of a unit that was never written is written
// once, as zeros of its size with the rows' fields (host byte order); a
// property that holds data is left alone. A missing file installs nothing;
// a bad row is traced with the file and line and skipped.
void installSetupDefaults(const std::string& file);

// Registers the databases, then builds the component tree from the
// installed configuration ("/sp/etc/sysobj.prop" and its action list), or
// joins the tree another process built, and installs the setup defaults
// of "/sp/etc/setup_default.csv". The factory must live as long as
// the tree. Throws what the builder throws.
void startTree(sp::sysobj::Factory& factory);

} // namespace sp::model
