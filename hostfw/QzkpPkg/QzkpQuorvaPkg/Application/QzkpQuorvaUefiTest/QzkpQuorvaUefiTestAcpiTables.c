/** @file
  Catalogue of the ACPI table check: the management table and every control
  table with the values the node's tables must carry.
**/
#include "QzkpQuorvaUefiTestAcpi.h"

// Rows: no check, CheckNumber, CheckString, CheckNothing, composite; the
// ...X forms repeat the field Count times.
#define R(N, T, S)            { N, T, S, 1, NULL, NULL, 0, "" }
#define RX(N, T, S, C)        { N, T, S, C, NULL, NULL, 0, "" }
#define RN(N, T, S, V)        { N, T, S, 1, NULL, CheckNumber, V, "" }
#define RNX(N, T, S, C, V)    { N, T, S, C, NULL, CheckNumber, V, "" }
#define RS(N, T, S, V)        { N, T, S, 1, NULL, CheckString, 0, V }
#define RV(N, T, S)           { N, T, S, 1, NULL, CheckNothing, 0, "" }
#define RC(N, S, Sub)         { N, CRL_TYPE_SUBTABLE, S, 1, Sub, NULL, 0, "" }
#define RCX(N, S, C, Sub)     { N, CRL_TYPE_SUBTABLE, S, C, Sub, NULL, 0, "" }
#define END_ROW               { "END", CRL_TYPE_END, 0, 0, NULL, NULL, 0, "" }
#define VAR                   CRL_RUNTIME

// The OEM ID is checked against the template identity: the installed
// tables carry the service processor's OEM ID, so a node passes only where
// the service processor writes "QZM   ".
CRL_TBL_ENTRY  mCrlCommonHeader[] = {
  RV ("Signature", 1, 4),
  R ("Length", 2, 4),
  R ("Revision", 3, 1),
  R ("Checksum", 3, 1),
  RS ("OemId", 4, 6, "QZM   "),
  R ("OemTableId", 4, 8),
  R ("OemRevision", 3, 4),
  RV ("CreatorId", 4, 4),
  RV ("CreatorRevision", 3, 4),
  END_ROW
};

CRL_TBL_ENTRY  mCrlGenericAddress[] = {
  RN ("AddressSpaceId", 2, 1, 0),
  R ("RegisterBitWidth", 2, 1),
  RN ("RegisterBitOffset", 2, 1, 0),
  R ("AccessSize", 2, 1),
  R ("Address", 3, 8),
  END_ROW
};

CRL_TBL_ENTRY  mCrlXsdt[] = {
  RC ("CommonHeader", 36, mCrlCommonHeader),
  RX ("Entry", 3, 8, VAR),
  END_ROW
};

// The MADT's structures are walked by their type and length: the fixed
// part, then one of the three structure tables per structure.
CRL_TBL_ENTRY  mCrlMadt[] = {
  RC ("CommonHeader", 36, mCrlCommonHeader),
  RN ("LocalApicAddress", 3, 4, 0),
  RN ("Flags", 3, 4, 0),
  END_ROW
};

CRL_TBL_ENTRY  mCrlMadtGicc[] = {
  RN ("Type", 3, 1, 0xB),
  RN ("Length", 2, 1, 0x50),
  RN ("Reserved", 3, 2, 0),
  RN ("CPUInterfaceNumber", 2, 4, 0),
  R ("AcpiProcessorUid", 2, 4),
  R ("Flags", 3, 4),
  RN ("ParkingProtocolVersion", 3, 4, 0),
  RN ("PerformanceInterruptGsiv", 2, 4, 0x17),
  RN ("ParkedAddress", 3, 8, 0),
  RN ("PhysicalBaseAddress", 3, 8, 0),
  RN ("GICV", 3, 8, 0),
  RN ("GICH", 3, 8, 0),
  RN ("VGICMaintenanceInterrupt", 2, 4, 0x19),
  R ("GICRBaseAddress", 3, 8),
  R ("MPIDR", 3, 8),
  RN ("ProcessorPowerEfficiencyClass", 3, 1, 0),
  RNX ("Reserved2", 3, 1, 3, 0),
  END_ROW
};

CRL_TBL_ENTRY  mCrlMadtGicd[] = {
  RN ("Type", 3, 1, 0xC),
  RN ("Length", 2, 1, 0x18),
  RN ("Reserved1", 3, 2, 0),
  RN ("GicId", 2, 4, 0),
  RN ("PhysicalBaseAddress", 3, 8, 0x2BF00000),
  RN ("SystemVectorBase", 2, 4, 0),
  RN ("GicVersion", 2, 1, 3),
  RNX ("Reserved2", 3, 1, 3, 0),
  END_ROW
};

CRL_TBL_ENTRY  mCrlMadtIts[] = {
  RN ("Type", 3, 1, 0xF),
  RN ("Length", 2, 1, 0x14),
  RN ("Reserved", 3, 2, 0),
  RN ("GicItsId", 2, 4, 0),
  RN ("PhysicalBaseAddress", 3, 8, 0x2BF20000),
  RN ("Reserved2", 3, 4, 0),
  END_ROW
};

CRL_TBL_ENTRY  mCrlMadtGiccStructure[] = { RC ("GIC", 80, mCrlMadtGicc), END_ROW };
CRL_TBL_ENTRY  mCrlMadtGicdStructure[] = { RC ("GICD", 24, mCrlMadtGicd), END_ROW };
CRL_TBL_ENTRY  mCrlMadtItsStructure[]  = { RC ("ITS", 20, mCrlMadtIts), END_ROW };

CRL_TBL_ENTRY  mCrlSpcr[] = {
  RC ("CommonHeader", 36, mCrlCommonHeader),
  RN ("InterfaceType", 2, 1, 3),
  RNX ("Reserved1", 2, 1, 3, 0),
  RC ("BaseAddress", 12, mCrlGenericAddress),
  RN ("InterruptType", 2, 1, 8),
  RN ("Irq", 2, 1, 0),
  RN ("GlobalSystemInterrupt", 2, 4, 0x27),
  RN ("BaudRate", 2, 1, 7),
  RN ("Parity", 2, 1, 0),
  RN ("StopBits", 2, 1, 1),
  RN ("FlowControl", 2, 1, 2),
  RN ("TerminalType", 2, 1, 0),
  RN ("Reserved2", 2, 1, 0),
  RN ("PciDeviceId", 3, 2, 0xFFFF),
  RN ("PciVendorId", 3, 2, 0xFFFF),
  RN ("PciBusNumber", 2, 1, 0),
  RN ("PciDeviceNumber", 2, 1, 0),
  RN ("PciFunctionNumber", 2, 1, 0),
  RN ("PciFlags", 2, 4, 0),
  RN ("PciSegment", 2, 1, 0),
  RN ("Reserved3", 2, 1, 0),
  END_ROW
};

CRL_TBL_ENTRY  mCrlGtdt[] = {
  RC ("CommonHeader", 36, mCrlCommonHeader),
  RN ("CntControlBasePhysicalAddress", 3, 8, 0xFFFFFFFFFFFFFFFFULL),
  RN ("Reserved", 2, 4, 0),
  RN ("SecurePL1TimerGSIV", 2, 4, 0x1D),
  R ("SecurePL1TimerFlags", 3, 4),
  RN ("NonSecurePL1TimerGSIV", 2, 4, 0x1E),
  R ("NonSecurePL1TimerFlags", 3, 4),
  RN ("VirtualTimerGSIV", 2, 4, 0x1B),
  R ("VirtualTimerFlags", 3, 4),
  RN ("NonSecurePL2TimerGSIV", 2, 4, 0x1A),
  R ("NonSecurePL2TimerFlags", 3, 4),
  RN ("CntReadBasePhysicalAddress", 3, 8, 0x2A010000),
  RN ("PlatformTimerCount", 2, 4, 3),
  RN ("PlatformTimerOffset", 2, 4, 0x60),
  END_ROW
};

CRL_TBL_ENTRY  mCrlMcfgAllocation[] = {
  RN ("BaseAddress", 3, 8, 0x30000000),
  RN ("PciSegmentGroupNumber", 2, 2, 0),
  RN ("StartBusNumber", 2, 1, 0),
  RN ("EndBusNumber", 2, 1, 0x1F),
  RN ("Reserved", 2, 4, 0),
  END_ROW
};

CRL_TBL_ENTRY  mCrlMcfg[] = {
  RC ("CommonHeader", 36, mCrlCommonHeader),
  RN ("Reserved", 3, 8, 0),
  RC ("StaticResourceAllocation", 16, mCrlMcfgAllocation),
  END_ROW
};

CRL_TBL_ENTRY  mCrlFadt[] = {
  RC ("CommonHeader", 36, mCrlCommonHeader),
  RN ("FirmwareCtrl", 2, 4, 0),
  RN ("Dsdt", 3, 4, 0),
  RN ("Reserved0", 2, 1, 0),
  RN ("PreferredPmProfile", 2, 1, 7),
  RN ("SciInt", 2, 2, 0),
  RN ("SmiCmd", 2, 4, 0),
  RN ("AcpiEnable", 2, 1, 0),
  RN ("AcpiDisable", 2, 1, 0),
  RN ("S4BiosReq", 2, 1, 0),
  RN ("PstateCnt", 2, 1, 0),
  RN ("Pm1aEvtBlk", 2, 4, 0),
  RN ("Pm1bEvtBlk", 2, 4, 0),
  RN ("Pm1aCntBlk", 2, 4, 0),
  RN ("Pm1bCntBlk", 2, 4, 0),
  RN ("Pm2CntBlk", 2, 4, 0),
  RN ("PmTmrBlk", 2, 4, 0),
  RN ("Gpe0Blk", 2, 4, 0),
  RN ("Gpe1Blk", 2, 4, 0),
  RN ("Pm1EvtLen", 2, 1, 0),
  RN ("Pm1CntLen", 2, 1, 0),
  RN ("Pm2CntLen", 2, 1, 0),
  RN ("PmTmrLen", 2, 1, 0),
  RN ("Gpe0BlkLen", 2, 1, 0),
  RN ("Gpe1BlkLen", 2, 1, 0),
  RN ("Gpe1Base", 2, 1, 0),
  RN ("CstCnt", 2, 1, 0),
  RN ("PLvl2Lat", 2, 2, 0),
  RN ("PLvl3Lat", 2, 2, 0),
  RN ("FlushSize", 2, 2, 0),
  RN ("FlushStride", 2, 2, 0),
  RN ("DutyOffset", 2, 1, 0),
  RN ("DutyWidth", 2, 1, 0),
  RN ("DayAlrm", 2, 1, 0),
  RN ("MonAlrm", 2, 1, 0),
  RN ("Century", 2, 1, 0),
  RN ("IaPcBootArch", 2, 2, 0),
  RN ("Reserved1", 2, 1, 0),
  R ("Flags", 3, 4),
  RC ("ResetReg", 12, mCrlGenericAddress),
  RN ("ResetValue", 2, 1, 0),
  R ("ArmBootArch", 3, 2),
  RN ("MinorVersion", 2, 1, 0),
  RN ("XFirmwareCtrl", 3, 8, 0),
  R ("XDsdt", 3, 8),
  RC ("XPm1aEvtBlk", 12, mCrlGenericAddress),
  RC ("XPm1bEvtBlk", 12, mCrlGenericAddress),
  RC ("XPm1aCntBlk", 12, mCrlGenericAddress),
  RC ("XPm1bCntBlk", 12, mCrlGenericAddress),
  RC ("XPm2CntBlk", 12, mCrlGenericAddress),
  RC ("XPmTmrBlk", 12, mCrlGenericAddress),
  RC ("XGpe0Blk", 12, mCrlGenericAddress),
  RC ("XGpe1Blk", 12, mCrlGenericAddress),
  RC ("SleepControlReg", 12, mCrlGenericAddress),
  RC ("SleepStatusReg", 12, mCrlGenericAddress),
  RN ("HypervisorVendorIdentity", 3, 8, 0),
  END_ROW
};

CRL_TBL_ENTRY  mCrlIort[] = {
  RC ("CommonHeader", 36, mCrlCommonHeader),
  RN ("NumOfNodes", 2, 4, 0xFFFFFFFF),
  RN ("Offset", 2, 4, 0x30),
  RN ("Reserved", 2, 4, 0),
  RV ("Padding", 3, 0),
  { "ArrayOfIORTNodes", CRL_TYPE_IORT_NODES, VAR, 1, NULL, NULL, 0, "" },
  END_ROW
};

CRL_TBL_ENTRY  mCrlIortItsGroup[] = {
  RN ("Type", 3, 1, 0),
  RN ("Length", 2, 2, 0x18),
  RN ("Revision", 3, 1, 0),
  RN ("Reserved", 3, 4, 0),
  RN ("NumOfIdMappings", 2, 4, 0),
  RN ("ReferenceToIdArray", 3, 4, 0),
  RN ("NumIfITSs", 2, 4, 1),
  RN ("GICITSIdArray", 3, 4, 0),
  END_ROW
};

CRL_TBL_ENTRY  mCrlIortIdMapping[] = {
  R ("Input base", 3, 4),
  R ("NumberOfIds", 3, 4),
  R ("OutputBase", 3, 4),
  R ("OutputReference", 3, 4),
  R ("Flags", 3, 4),
  END_ROW
};

CRL_TBL_ENTRY  mCrlIortNamedComponent[] = {
  R ("Type", 3, 1),
  R ("Length", 2, 2),
  R ("Revision", 3, 1),
  R ("Reserved", 3, 4),
  R ("NumOfIdMappings", 2, 4),
  R ("ReferenceToIdArray", 3, 4),
  R ("NodeFlags", 3, 4),
  R ("MemoryAccessProp", 3, 8),
  R ("DeviceMemoryAddrSizeLimit", 3, 1),
  R ("DeviceObjectName", 4, VAR),
  RV ("Padding", 3, 0),
  RCX ("ArrayOfIDMappings", 20, VAR, mCrlIortIdMapping),
  END_ROW
};

CRL_TBL_ENTRY  mCrlIortRootComplex[] = {
  R ("Type", 3, 1),
  R ("Length", 2, 2),
  R ("Revision", 3, 1),
  R ("Reserved", 3, 4),
  R ("NumOfIdMappings", 2, 4),
  R ("ReferenceToIdArray", 3, 4),
  R ("MemoryAccessProp", 3, 8),
  R ("AtsAttribute", 3, 4),
  R ("PCISegmentNum", 3, 4),
  RCX ("ArrayOfIDMappings", 20, VAR, mCrlIortIdMapping),
  END_ROW
};

CRL_TBL_ENTRY  mCrlIortSmmuV3[] = {
  R ("Type", 3, 1),
  R ("Length", 2, 2),
  R ("Revision", 3, 1),
  R ("Reserved1", 3, 4),
  R ("NumOfIdMappings", 2, 4),
  R ("ReferenceToIdArray", 3, 4),
  R ("BaseAddr", 3, 8),
  R ("Flags", 3, 4),
  R ("Reserved2", 3, 4),
  R ("VATOSAddr", 3, 8),
  R ("Model", 3, 4),
  R ("Event", 3, 4),
  R ("PRI", 3, 4),
  R ("GERR", 3, 4),
  R ("Sync", 3, 4),
  RCX ("ArrayOfIDMappings", 20, VAR, mCrlIortIdMapping),
  END_ROW
};

CRL_TBL_ENTRY  mCrlSlit[] = {
  RC ("CommonHeader", 36, mCrlCommonHeader),
  RN ("NumberOfSystemLocalities", 2, 8, 0),
  { "Entry", 2, 1, VAR, NULL, CheckSlitEntry, 0, "" },
  END_ROW
};

CRL_TBL_ENTRY  mCrlSpmi[] = {
  RC ("CommonHeader", 36, mCrlCommonHeader),
  RN ("InterfaceType", 2, 1, 1),
  RN ("Reserved1", 2, 1, 1),
  RN ("SpecRevision", 3, 2, 0x200),
  RN ("InterruptType", 2, 1, 2),
  RN ("Gpe", 2, 1, 0),
  RN ("Reserved2", 2, 1, 0),
  RN ("PciDeviceFlag", 2, 1, 0),
  RN ("GlobalSystemInterrupt", 2, 4, 0x29),
  RC ("BaseAddress", 12, mCrlGenericAddress),
  RN ("PciSegNum", 2, 1, 0),
  RN ("PciBusNum", 2, 1, 0),
  RN ("PciDevNum", 2, 1, 0),
  RN ("PciFucNum", 2, 1, 0),
  RN ("Reserved3", 2, 1, 0),
  END_ROW
};

CRL_TBL_ENTRY  mCrlSrat[] = {
  RC ("CommonHeader", 36, mCrlCommonHeader),
  RN ("Reserved1", 2, 4, 1),
  RN ("Reserved2", 2, 8, 0),
  END_ROW
};

CRL_TBL_ENTRY  mCrlSratGiccAffinityStructure[] = {
  RN ("Type ", 2, 1, 3),
  RN ("Length ", 2, 1, 0x12),
  R ("ProximityDomain ", 2, 4),
  R ("AcpiProcessorUid ", 2, 4),
  RN ("Flags ", 2, 4, 1),
  RN ("ClockDomain ", 2, 4, 0),
  END_ROW
};

CRL_TBL_ENTRY  mCrlSratGiccAffinity[] = { RC ("GICCAffinity", 18, mCrlSratGiccAffinityStructure), END_ROW };

CRL_TBL_ENTRY  mCrlSratMemoryAffinityStructure[] = {
  RN ("Type ", 2, 1, 1),
  RN ("Length ", 2, 1, 0x28),
  R ("ProximityDomain ", 2, 4),
  RN ("Reserved1 ", 2, 2, 0),
  R ("AddressBaseLow ", 2, 4),
  R ("AddressBaseHigh ", 2, 4),
  R ("LengthLow ", 2, 4),
  R ("LengthHigh ", 2, 4),
  RN ("Reserved2 ", 2, 4, 0),
  RN ("Flags ", 2, 4, 1),
  RN ("Reserved3 ", 2, 8, 0),
  END_ROW
};

CRL_TBL_ENTRY  mCrlSratMemoryAffinity[] = { RC ("MemoryAffinity", 40, mCrlSratMemoryAffinityStructure), END_ROW };

CRL_TBL_ENTRY  mCrlDsdt[] = {
  RC ("CommonHeader", 36, mCrlCommonHeader),
  R ("Definition Block", CRL_TYPE_DSDT_AML, VAR),
  END_ROW
};

CRL_TBL_ENTRY  mCrlSsdt[] = {
  RC ("CommonHeader", 36, mCrlCommonHeader),
  R ("Definition Block", CRL_TYPE_SSDT_AML, VAR),
  END_ROW
};

CRL_TBL_ENTRY  mCrlDbg2DeviceInformation[] = {
  RN ("Revision", 2, 1, 0),
  RN ("Length", 2, 2, 0x31),
  RN ("NumberofGenericAddressRegisters", 2, 1, 1),
  RN ("NameSpaceStringLength", 2, 2, 0xB),
  RN ("NameSpaceStringOffset", 2, 2, 0x26),
  RN ("OemDataLength", 2, 2, 0),
  RN ("OemDataOffset", 2, 2, 0),
  RN ("PortType", 3, 2, 0x8000),
  RN ("PortSubtype", 3, 2, 0xE),
  RNX ("Reserved", 2, 1, 2, 0),
  RN ("BaseAddressRegisterOffset", 2, 2, 0x16),
  RN ("AddressSizeOffset", 2, 2, 0x22),
  END_ROW
};

CRL_TBL_ENTRY  mCrlDbg2[] = {
  RC ("CommonHeader", 36, mCrlCommonHeader),
  RN ("OffsetDbgDeviceInfo", 3, 4, 0x2C),
  RN ("NumberDbgDeviceInfo", 3, 4, 1),
  RC ("DebugDeviceInformation", 22, mCrlDbg2DeviceInformation),
  RC ("BaseAddress", 12, mCrlGenericAddress),
  RN ("AddressSize", 2, 4, 8),
  RS ("NameSpaceString", 4, 11, "\\_SB_.COM0"),
  END_ROW
};

MANAGEMENT_TABLE_ENTRY  mManagementTable[] = {
  { "XSDT", 0, mCrlXsdt, CommonWalk },
  { "APIC", 1, mCrlMadt, MadtWalk },
  { "SPCR", 2, mCrlSpcr, CommonWalk },
  { "GTDT", 3, mCrlGtdt, CommonWalk },
  { "MCFG", 4, mCrlMcfg, CommonWalk },
  { "FACP", 5, mCrlFadt, CommonWalk },
  { "IORT", 6, mCrlIort, CommonWalk },
  { "SLIT", 7, mCrlSlit, SlitWalk },
  { "SPMI", 8, mCrlSpmi, CommonWalk },
  { "SRAT", 9, mCrlSrat, SratWalk },
  { "DSDT", 10, mCrlDsdt, CommonWalk },
  { "SSDT", 11, mCrlSsdt, CommonWalk },
  { "DBG2", 12, mCrlDbg2, CommonWalk },
  { "END", TABLE_TYPE_END, NULL, NULL },
};
