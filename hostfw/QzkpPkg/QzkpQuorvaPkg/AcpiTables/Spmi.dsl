/*
 * Server platform management interface: the KCS interface of the node's
 * management controller.
 */
[0004]                          Signature : "SPMI"    [Server Platform Management Interface table]
[0004]                       Table Length : 00000041
[0001]                           Revision : 05
[0001]                           Checksum : 00
[0006]                             Oem ID : "QZM   "
[0008]                       Oem Table ID : "KRLX/CMU"
[0004]                       Oem Revision : 00000001
[0004]                    Asl Compiler ID : "INTL"
[0004]              Asl Compiler Revision : 20140114

[0001]                     Interface Type : 01
[0001]                           Reserved : 01
[0002]                  IPMI Spec Version : 0200
[0001]                     Interrupt Type : 02
[0001]                         GPE Number : 00
[0001]                           Reserved : 00
[0001]                    PCI Device Flag : 00
[0004]                          Interrupt : 00000029

[0012]                      IPMI Register : [Generic Address Structure]
[0001]                           Space ID : 00 [SystemMemory]
[0001]                          Bit Width : 08
[0001]                         Bit Offset : 00
[0001]               Encoded Access Width : 01 [Byte Access:8]
[0008]                            Address : 000000001C070000

[0001]                        PCI Segment : 00
[0001]                            PCI Bus : 00
[0001]                         PCI Device : 00
[0001]                       PCI Function : 00
[0001]                           Reserved : 00
