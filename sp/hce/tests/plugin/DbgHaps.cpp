// A debug module: loaded only by load(true).
extern "C" int DBGX_HELLO(void*, const char*, const unsigned int*, unsigned int* data)
{
    if (data)
        data[0] = 0xdb9;
    return 0;
}
