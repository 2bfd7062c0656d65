/** @file
  A simulated node for the fuzz targets: mapped once per process, stops
  turned into aborts so the fuzzer keeps the input that caused one.
**/
#pragma once

#include <HostEmu/HostEmu.h>
#include <HostEmu/SpBootData.h>
#include <Library/DebugLib.h>
#include <Library/QzkpQuorvaCcpAccessLib.h>
#include <Library/QzkpQuorvaDebugLib.h>
#include <Library/QzkpQuorvaErrHndlLib.h>
#include <Library/QzkpQuorvaGlobalVariableLib.h>
#include <Library/QzkpQuorvaHwdAccessLib.h>
#include <Library/QzkpQuorvaOemSmcLib.h>
#include <Library/UefiBootServicesTableLib.h>

static inline void
FuzzNodeLoadModule (void)
{
  QzkpQuorvaCcpAccessLibConstructor (gImageHandle, gST);
  QzkpQuorvaDebugLibConstructor (gImageHandle, gST);
  QzkpQuorvaGlobalVariableLibConstructor (gImageHandle, gST);
  QzkpQuorvaOemSmcLibConstructor (gImageHandle, gST);
  QzkpQuorvaErrHndlLibConstructor (gImageHandle, gST);
  QzkpQuorvaHwdAccessLibConstructor (gImageHandle, gST);
  HostEmuUartClear ();
}

/// First call: maps the node and writes the service processor's boot data.
static inline void
FuzzNodeOnce (HOST_EMU_SP_BOOT_DATA *Boot)
{
  static int  Ready;

  if (!Ready) {
    HostEmuInit ();
    HostEmuSetStopAction (HostEmuStopAbort);
    HostEmuSpDefaultBootData (Boot);
    HostEmuSpWriteBootData (Boot);
    FuzzNodeLoadModule ();
    // The control block is read with the service processor's own layout
    // (the first print of a module); the inputs then vary the tables.
    GetDebugPrintErrorLevel ();
    Ready = 1;
  }
}
