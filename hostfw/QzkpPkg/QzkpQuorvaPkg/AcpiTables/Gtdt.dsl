/*
 * Generic timer description table: the architected timers, one memory-mapped
 * timer frame and the non-secure and secure generic watchdogs.
 */
[0004]                          Signature : "GTDT"    [Generic Timer Description Table]
[0004]                       Table Length : 000000E8
[0001]                           Revision : 02
[0001]                           Checksum : 5D
[0006]                             Oem ID : "QZM   "
[0008]                       Oem Table ID : "KRLX/CMU"
[0004]                       Oem Revision : 00000001
[0004]                    Asl Compiler ID : "INTL"
[0004]              Asl Compiler Revision : 20190108

[0008]              Counter Block Address : FFFFFFFFFFFFFFFF
[0004]                           Reserved : 00000000

[0004]               Secure EL1 Interrupt : 0000001D
[0004]          EL1 Flags (decoded below) : 00000001
                             Trigger Mode : 1
                                 Polarity : 0
                                Always On : 0

[0004]           Non-Secure EL1 Interrupt : 0000001E
[0004]         NEL1 Flags (decoded below) : 00000001
                             Trigger Mode : 1
                                 Polarity : 0
                                Always On : 0

[0004]            Virtual Timer Interrupt : 0000001B
[0004]           VT Flags (decoded below) : 00000001
                             Trigger Mode : 1
                                 Polarity : 0
                                Always On : 0

[0004]           Non-Secure EL2 Interrupt : 0000001A
[0004]         NEL2 Flags (decoded below) : 00000001
                             Trigger Mode : 1
                                 Polarity : 0
                                Always On : 0
[0008]         Counter Read Block Address : 000000002A010000

[0004]               Platform Timer Count : 00000003
[0004]              Platform Timer Offset : 00000060

[0001]                      Subtable Type : 00 [Generic Timer Block]
[0002]                             Length : 003C
[0001]                           Reserved : 00
[0008]                      Block Address : 000000002A810000
[0004]                        Timer Count : 00000001
[0004]                       Timer Offset : 00000014

[0001]                       Frame Number : 00
[0003]                           Reserved : 000000
[0008]                       Base Address : 000000002A830000
[0008]                   EL0 Base Address : 0000000000000000
[0004]                    Timer Interrupt : 0000003A
[0004]        Timer Flags (decoded below) : 00000001
                             Trigger Mode : 1
                                 Polarity : 0
[0004]            Virtual Timer Interrupt : 0000003B
[0004] Virtual Timer Flags (decoded below) : 00000001
                             Trigger Mode : 1
                                 Polarity : 0
[0004]       Common Flags (decoded below) : 00000000
                                   Secure : 0
                                Always On : 0

[0001]                      Subtable Type : 01 [Generic Watchdog Timer]
[0002]                             Length : 001C
[0001]                           Reserved : 00
[0008]              Refresh Frame Address : 000000002A450000
[0008]              Control Frame Address : 000000002A040000
[0004]                    Timer Interrupt : 00000022
[0004]        Timer Flags (decoded below) : 00000001
                             Trigger Mode : 1
                                 Polarity : 0
                                 Security : 0

[0001]                      Subtable Type : 01 [Generic Watchdog Timer]
[0002]                             Length : 001C
[0001]                           Reserved : 00
[0008]              Refresh Frame Address : 000000002A460000
[0008]              Control Frame Address : 000000002A470000
[0004]                    Timer Interrupt : 00000023
[0004]        Timer Flags (decoded below) : 00000001
                             Trigger Mode : 1
                                 Polarity : 0
                                 Security : 1
