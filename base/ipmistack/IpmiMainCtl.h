#pragma once
// The control socket of the host process (owner-only, under the root). One
// request a connection: one line of fields separated by tabs, answered by one
// line "rc=<number>[ <text>]".
//   call<TAB>NAME[<TAB>ARG]...   call an exported entry; integer arguments
//                                (decimal or 0x hex) pass as integers, any
//                                other argument as a text pointer (at most 6)
//   ras<TAB>CODE<TAB>BMCInst     register an error by its RAS code
//   stop                         end the process

#define IPMIMAIN_CTL_SOCKET "/run/ipmimain.ctl"
// Libraries the host process loads at start, one system path a line.
#define IPMIMAIN_LIBS_FILE "/sp/etc/ipmimain/libraries.conf"
