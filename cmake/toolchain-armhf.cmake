# Cross build for the service processor's 32-bit ARM target, with Debian's
# cross compiler and the distribution's armhf libraries (multiarch).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)
set(CMAKE_PREFIX_PATH /usr/lib/arm-linux-gnueabihf/cmake)
set(GTest_DIR /usr/lib/arm-linux-gnueabihf/cmake/GTest CACHE PATH "")
set(OPENSSL_ROOT_DIR /usr CACHE PATH "")
set(OPENSSL_INCLUDE_DIR /usr/include CACHE PATH "")
set(OPENSSL_SSL_LIBRARY /usr/lib/arm-linux-gnueabihf/libssl.so CACHE FILEPATH "")
set(OPENSSL_CRYPTO_LIBRARY /usr/lib/arm-linux-gnueabihf/libcrypto.so CACHE FILEPATH "")
# net-snmp: Debian's libsnmp-dev cannot be installed for two architectures
# at once, so the armhf build takes the host's headers (they differ only in
# SIZEOF_LONG, which no public header uses, and in path strings) and the
# armhf run-time library (libsnmp40:armhf).
set(NETSNMP_LIBRARY /usr/lib/arm-linux-gnueabihf/libnetsnmp.so.40 CACHE FILEPATH "")
# The distribution's multiarch loader and libraries (libc6:armhf); the cross
# toolchain's own older libc copy under /usr/arm-linux-gnueabihf must not be
# mixed with them at run time (threads and fork crash under qemu then).
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -L /)
