// A plug-in library whose constructor crashes the process that loads it.

#include <signal.h>

extern "C" int tp_Never(void*) { return 0; }

__attribute__((constructor)) static void crashOnLoad() { raise(SIGSEGV); }
