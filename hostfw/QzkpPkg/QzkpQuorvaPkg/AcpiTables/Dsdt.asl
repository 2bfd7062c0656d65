/*
 * Differentiated system description table of the compute node: the console
 * UART and the node's management controller interface.
 */
DefinitionBlock ("Dsdt.aml", "DSDT", 2, "QZM   ", "KRLX/CMU", 1)
{
  Scope (_SB)
  {
    // PL011 console, also the debug port of the DBG2 table.
    Device (COM0)
    {
      Name (_HID, "ARMH0011")
      Name (_UID, Zero)
      Name (_CRS, ResourceTemplate ()
      {
        Memory32Fixed (ReadWrite, 0x1C050000, 0x00001000)
        Interrupt (ResourceConsumer, Level, ActiveHigh, Exclusive) { 0x27 }
      })
    }

    // KCS interface of the management controller (SPMI).
    Device (IPI0)
    {
      Name (_HID, "IPI0001")
      Name (_STR, Unicode ("IPMI_KCS"))
      Name (_UID, Zero)
      Name (_CRS, ResourceTemplate ()
      {
        Memory32Fixed (ReadWrite, 0x1C070000, 0x00000010)
        Interrupt (ResourceConsumer, Level, ActiveHigh, Exclusive) { 0x29 }
      })
    }
  }
}
