/*
 * PCI Express root complex of the node: segment 0, buses 0 to 0x1F, its
 * configuration space at 0x30000000 (the MCFG window).
 */
DefinitionBlock ("SsdtPci.aml", "SSDT", 2, "QZM   ", "SSDT_PCI", 1)
{
  Scope (_SB)
  {
    Device (PCI0)
    {
      Name (_HID, EISAID ("PNP0A08"))
      Name (_CID, EISAID ("PNP0A03"))
      Name (_SEG, Zero)
      Name (_BBN, Zero)
      Name (_UID, Zero)
      Name (_CCA, One)
      Name (_CRS, ResourceTemplate ()
      {
        WordBusNumber (ResourceProducer, MinFixed, MaxFixed, PosDecode,
          0x0000, 0x0000, 0x001F, 0x0000, 0x0020)
        DWordMemory (ResourceProducer, PosDecode, MinFixed, MaxFixed, Cacheable, ReadWrite,
          0x00000000, 0x40000000, 0x4FFFFFFF, 0x00000000, 0x10000000)
      })

      Device (RES0)
      {
        Name (_HID, "PNP0C02")
        Name (_CRS, ResourceTemplate ()
        {
          QWordMemory (ResourceProducer, PosDecode, MinFixed, MaxFixed, NonCacheable, ReadWrite,
            0x0000000000000000, 0x0000000030000000, 0x0000000031FFFFFF, 0x0000000000000000, 0x0000000002000000)
        })
      }
    }
  }
}
