#pragma once
// Conversion and bit functions of the interconnect controller plug-in, and
// the node's local GPIO outputs. Built once as a static library into every
// plug-in that uses them (the interconnect, I/O controller and CPU
// plug-ins): plug-ins do not link to each other.
//
// The functions keep C++ link names, so each keeps exactly the argument
// types given here.

#include "hce/HCEInfo.h"
#include "objtree/Component.h"

#include <stdint.h>

// The SBus request register of a ring as the CPU's JTAG port exchanges it
// (126 bits; scan bit n is bit 7 - n % 8 of byte n / 8). Each member holds
// its field in its low bits.
struct ijtag_memory_map_t {
    uint32_t reserved;   // not part of the image
    uint16_t SBUS_B109;
    uint8_t SBUS_B108;
    uint8_t SBUS_B107;
    uint8_t SBUS_B106;
    uint8_t SBUS_B105;
    uint8_t SBUS_DATA_ADDR;
    uint8_t SBUS_RCV_ADDR;
    uint8_t SBUS_COMMAND;   // 1 write, 2 read
    uint32_t SBUS_DATA_IN;
    uint8_t SBUS_B125;
    uint8_t SBUS_B47;
    uint8_t SBUS_B46;
    uint8_t SBUS_B45;
    uint8_t SBUS_EXECUTE;
    uint8_t SBUS_B37;
    uint8_t SBUS_B36;
    uint8_t SBUS_RCV_DATA_VALID;
    uint8_t SBUS_RESULT_CODE;
    uint32_t SBUS_DATA_OUT;
};

// The firmware setup record of one SerDes micro-controller target.
struct fw_setup_info_t {
    const char* fw_name;      // target name, for the caller's traces
    uint16_t fw_ptr;          // JTAG method: image position in the board controller's store (32-bit words)
    uint16_t fw_len;          // JTAG method: image length (32-bit words)
    uint16_t build_id;        // expected build id
    uint16_t revision_id;     // expected revision id
    uint8_t rcv_adr;          // 0xFD a ring's SBus master, 0xFF every SerDes of the ring
    uint32_t sbus_clk;        // ring targets: SBus controller register 0x0A
    uint32_t is_sbus;         // 1 a ring's SBus master, 0 the SerDes by broadcast
    uint32_t is_icc;          // 1 a target of the interconnect controller
    uint32_t reduced_serdes;  // the reduced PCIe SerDes set of node 4
    uint32_t access_method;   // 0 JTAG, 1 TWI, 2 CSR
    uint16_t ring_code;       // low 9 bits: the JTAG instruction of the ring's SBus
};

unsigned long long SUB_CPUICC_uint32to64(unsigned int const* w);
void SUB_CPUICC_uint64to32(unsigned long long v, unsigned int* w);
unsigned int SUB_CPUICC_PAtoCSR_ADR(unsigned long long address);
int SUB_CPUICC_ICC_BIT_CHK(unsigned long long v, unsigned char n);
int* SUB_CPUICC_ICC_ARG2ARRAY(unsigned int mask, int* a);
int SUB_CPUICC_IS_INVALID_TC_NO(unsigned int tc, HAP_ERR_T* err);
fw_setup_info_t SUB_CPUICC_GET_FW_INFO(unsigned int* words, int offset);
unsigned char SUB_CPUICC_SWAP_BIT_IN_BYTE(unsigned char b);
void SUB_CPUICC_PARSE_4BYTE(unsigned int v, unsigned char* out);
void SUB_CPUICC_PARSE_2BYTE(unsigned short v, unsigned char* out);
unsigned short SUB_CPUICC_SWAP_IR_FOR_JTAG_SCAN(unsigned short ir);
void SUB_CPUICC_CONV_IJTAG_MEMORY_to_DATA(ijtag_memory_map_t m, unsigned char* out);
ijtag_memory_map_t SUB_CPUICC_CONV_DATA_to_IJTAG_MEMORY(unsigned char* image);

// Node control signals of a GPIO unit (signal 0 to 5: M_RESET/PLL_RESET_L,
// TRST_L, NODE_I2C_CLK_EN, TCK_DRV_EN, POWER_ON_RESET_L, P_TAP_SEL), each
// one bit of output register 3. 0, or -1 when an API call failed with
// automatic return on or the signal is not in the table.
int LOCAL_GPIO_OUTPUT_READ_MODIFY_WRITE(sp::hce::hce::HCEInfo* info, sp::sysobj::Component* gpio, bool bank,
                                        unsigned char bit, bool value);
int LOCAL_GPIO_OUTPUT_ONOFF(sp::hce::hce::HCEInfo* info, sp::sysobj::Component* gpio, unsigned char signal,
                            bool value);
int LOCAL_GPIO_OUTPUT_ON(sp::hce::hce::HCEInfo* info, sp::sysobj::Component* gpio, unsigned char signal);
int LOCAL_GPIO_OUTPUT_OFF(sp::hce::hce::HCEInfo* info, sp::sysobj::Component* gpio, unsigned char signal);
