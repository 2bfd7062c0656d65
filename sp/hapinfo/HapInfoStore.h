#pragma once
// Persistent copy of a unit's current HAP data (the record of property
// PROP_CURRENT_HAP_INFO), kept by the base software for field-replaceable
// units so that it survives a restart of the service processor.
//
// The record is kept in "/var/nvrdisk/hapinfo/<tree path>.bin" (the tree
// path with '/' turned into '_', e.g. "_SYSTEM#0_CMU#1_CPU#0.bin"), written
// whole through a temporary file and a rename, so a reader never sees a
// half-written record.

namespace sp::sysobj {
class Component;
}

extern "C" {
// Stores the unit's whole current HAP data record (its property size in
// bytes, read from the record pointer). 0, or -1 for a null argument, a unit
// without the property, or a write failure.
int zqlib_hapinfo_store(sp::sysobj::Component* unit, unsigned char* record);
// Reads the stored record back into buf (at most size bytes). The number of
// bytes read, or -1 when nothing is stored.
int zqlib_hapinfo_load(sp::sysobj::Component* unit, unsigned char* buf, unsigned int size);
}
