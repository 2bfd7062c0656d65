#pragma once
// Small services of the status and web-interface support that the gateway and
// the service library use.

#ifdef __cplusplus
extern "C" {
#endif

// Hexadecimal digit value of the low byte of c: 0-9, A-F/a-f give 0 to 15,
// any other character 48.
int ChgCode(int c);

#ifdef __cplusplus
}
#endif
