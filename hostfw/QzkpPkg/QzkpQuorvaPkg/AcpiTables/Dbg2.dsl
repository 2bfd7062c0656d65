/*
 * Debug port table: the console UART as an SBSA generic UART.
 */
[0004]                          Signature : "DBG2"    [Debug Port table type 2]
[0004]                       Table Length : 000000B2
[0001]                           Revision : 00
[0001]                           Checksum : BA
[0006]                             Oem ID : "QZM   "
[0008]                       Oem Table ID : "KRLX/CMU"
[0004]                       Oem Revision : 00000001
[0004]                    Asl Compiler ID : "INTL"
[0004]              Asl Compiler Revision : 20131115

[0004]                        Info Offset : 0000002C
[0004]                         Info Count : 00000001

[0001]                           Revision : 00
[0002]                             Length : 0031
[0001]                     Register Count : 01
[0002]                    Namepath Length : 000B
[0002]                    Namepath Offset : 0026
[0002]                    OEM Data Length : 0000 [Optional field not present]
[0002]                    OEM Data Offset : 0000 [Optional field not present]
[0002]                          Port Type : 8000
[0002]                       Port Subtype : 000E
[0002]                           Reserved : 0000
[0002]                Base Address Offset : 0016
[0002]                Address Size Offset : 0022

[0012]              Base Address Register : [Generic Address Structure]
[0001]                           Space ID : 00 [SystemMemory]
[0001]                          Bit Width : 20
[0001]                         Bit Offset : 00
[0001]               Encoded Access Width : 03 [DWord Access:32]
[0008]                            Address : 000000001C050000


[0004]                       Address Size : 00000008

[0011]                           Namepath : "\_SB_.COM0"
