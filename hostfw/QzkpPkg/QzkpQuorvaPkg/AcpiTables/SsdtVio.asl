/*
 * Virtual I/O devices of the node, published only when the control block
 * enables them.
 */
DefinitionBlock ("SsdtVio.aml", "SSDT", 2, "QZM   ", "SSDT_VIO", 1)
{
  Scope (_SB)
  {
    Device (VIO0)
    {
      Name (_HID, "LNRO0005")
      Name (_UID, Zero)
      Name (_CCA, One)
      Name (_CRS, ResourceTemplate ()
      {
        Memory32Fixed (ReadWrite, 0x1C130000, 0x00000200)
        Interrupt (ResourceConsumer, Level, ActiveHigh, Exclusive) { 0x4A }
      })
    }
  }
}
