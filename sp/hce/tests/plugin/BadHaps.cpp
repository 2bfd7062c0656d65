// A plug-in that names a symbol no library provides: opening it with
// immediate binding must fail at load, not at its first call.
extern "C" int tst_symbol_nobody_defines(int);

extern "C" int BAD_CALL(void*, const char*, const unsigned int*, unsigned int*)
{
    return tst_symbol_nobody_defines(1);
}
