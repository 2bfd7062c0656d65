/** @file
  The host layer attached to the simulated chassis: the node's shared SRAM
  window is its SBC RAM from 0x800000 in vchassisd, and its IPMI requests go
  to the service processor's IPMI stack stand-in. Both are reached through
  their own interfaces only: vchassisd's control commands "ram" and
  "ramwrite" on $SP_ROOT/run/vchassisd.sock, and the node instance's
  dummy-interface socket $SP_ROOT/tmp/.ipmi_dummy.<node + 1>.

  The window is read whole when the node attaches. What the firmware
  changed in it goes back before every IPMI request (the service processor
  reads what the request announces) and when the node detaches.
**/
#define _GNU_SOURCE
#include "HostEmuInternal.h"
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#define FRAME_MAGIC      0x56445053u   // "SPDV"
#define OP_CONTROL       4u
#define OP_REPLY         0x80u
#define READ_CHUNK       0x10000u      // the largest "ram" read
#define WRITE_CHUNK      1000u         // bytes per "ramwrite" (vchassisd takes at most 1024 words per command)
#define PAGE             4096u
#define SECURE_HWD         0x10400u    // SBC RAM: the hardware description
#define SECURE_HWD_SIZE    0x4000u
#define SECURE_SCRIPT      0x14400u    // SBC RAM: the boot script
#define SECURE_SCRIPT_SIZE 0x800u
#define WINDOW_HWD         0x70000u    // where the host libraries read them
#define WINDOW_SCRIPT      0x74000u
#define CONSOLE_RING       0x2000u     // the node controller's console transmit ring
#define HWD_MEMORY_WORD    0x20u       // hardware description header: the memory table's offset
#define MEM_MAC_STATUS     0x00u       // memory table: status of memory controller n (the service processor's)
#define MEM_STACK_STATUS   0x20u       // memory table: status of HBM stack n (the service processor's)
#define MEM_CMG_SIZE       0x100u      // memory table: bytes of CMG n, 16 apart (the bring-up's report)
#define MEM_CMG_STATUS     0x180u      // memory table: status of CMG n (the bring-up's report)
#define MEM_TABLE_SIZE     0x1000u
#define CMGS               4u
#define CMG_MEMORY         (8ULL << 30) // one HBM stack: the whole memory window of its CMG

STATIC INT32  mNode = -1;
STATIC UINT8  *mShadow;               // the window as the chassis last had it
STATIC CHAR8  mError[160];

CONST CHAR8 *HostEmuChassisError (VOID) { return mError; }
BOOLEAN HostEmuChassisAttached (VOID) { return mNode >= 0; }

STATIC BOOLEAN
Fail (CONST CHAR8 *What)
{
  snprintf (mError, sizeof (mError), "%s", What);
  return FALSE;
}

STATIC int
ConnectUnder (CONST CHAR8 *SystemPath)
{
  CONST CHAR8         *Root = getenv ("SP_ROOT");
  struct sockaddr_un  Addr;
  int                 Fd;

  memset (&Addr, 0, sizeof (Addr));
  Addr.sun_family = AF_UNIX;
  if ((Root == NULL) || (Root[0] == '\0') ||
      ((size_t)snprintf (Addr.sun_path, sizeof (Addr.sun_path), "%s%s", Root, SystemPath) >= sizeof (Addr.sun_path)))
  {
    return -1;
  }

  Fd = socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if ((Fd >= 0) && (connect (Fd, (struct sockaddr *)&Addr, sizeof (Addr)) != 0)) {
    close (Fd);
    Fd = -1;
  }

  return Fd;
}

STATIC BOOLEAN
WriteAll (int Fd, CONST VOID *Data, size_t Length)
{
  CONST UINT8 *P = Data;
  while (Length > 0) {
    ssize_t N = write (Fd, P, Length);
    if ((N < 0) && (errno == EINTR)) {
      continue;
    }

    if (N <= 0) {
      return FALSE;
    }

    P      += N;
    Length -= (size_t)N;
  }

  return TRUE;
}

STATIC BOOLEAN
ReadAll (int Fd, VOID *Data, size_t Length)
{
  UINT8 *P = Data;
  while (Length > 0) {
    ssize_t N = read (Fd, P, Length);
    if ((N < 0) && (errno == EINTR)) {
      continue;
    }

    if (N <= 0) {
      return FALSE;
    }

    P      += N;
    Length -= (size_t)N;
  }

  return TRUE;
}

/// One control command of vchassisd; its answer text (malloc'd) when it
/// succeeded.
STATIC CHAR8 *
Control (UINT32 Argc, CONST CHAR8 **Argv)
{
  UINT32  Length = 4, Head[3], Ok, TextLength;
  UINT8   *Payload, *P;
  CHAR8   *Text = NULL;
  int     Fd;

  for (UINT32 I = 0; I < Argc; I++) {
    Length += 4 + (UINT32)strlen (Argv[I]);
  }

  if ((Payload = malloc (Length)) == NULL) {
    return NULL;
  }

  P = Payload;
  memcpy (P, &Argc, 4);
  P += 4;
  for (UINT32 I = 0; I < Argc; I++) {
    UINT32 N = (UINT32)strlen (Argv[I]);
    memcpy (P, &N, 4);
    memcpy (P + 4, Argv[I], N);
    P += 4 + N;
  }

  Head[0] = FRAME_MAGIC;
  Head[1] = OP_CONTROL;
  Head[2] = Length;
  Fd      = ConnectUnder ("/run/vchassisd.sock");
  if ((Fd >= 0) && WriteAll (Fd, Head, sizeof (Head)) && WriteAll (Fd, Payload, Length) && ReadAll (Fd, Head, sizeof (Head)) &&
      (Head[0] == FRAME_MAGIC) && (Head[1] == OP_REPLY) && (Head[2] >= 8) && ReadAll (Fd, &Ok, 4) &&
      ReadAll (Fd, &TextLength, 4) && (TextLength == Head[2] - 8) && ((Text = malloc (TextLength + 1)) != NULL))
  {
    if (!ReadAll (Fd, Text, TextLength) || (Ok == 0)) {
      Text[MIN (TextLength, (UINT32)sizeof (mError) - 1)] = '\0';
      Fail (Text);
      free (Text);
      Text = NULL;
    } else {
      Text[TextLength] = '\0';
    }
  } else {
    Fail ("vchassisd does not answer");
  }

  if (Fd >= 0) {
    close (Fd);
  }

  free (Payload);
  return Text;
}

STATIC BOOLEAN
ReadRam (UINT64 Address, UINT32 Length, UINT8 *Out)
{
  CHAR8       Channel[8], Addr[24], Len[16];
  CONST CHAR8 *Argv[] = { "ram", Channel, Addr, Len };
  CHAR8       *Text, *Line;
  UINT32      Got = 0;

  snprintf (Channel, sizeof (Channel), "node%d", mNode);
  snprintf (Addr, sizeof (Addr), "0x%llx", (unsigned long long)Address);
  snprintf (Len, sizeof (Len), "0x%x", Length);
  if ((Text = Control (4, Argv)) == NULL) {
    return FALSE;
  }

  // Lines "AAAAAAAA: bb bb ..." of 16 bytes.
  for (Line = Text; (Line != NULL) && (*Line != '\0') && (Got < Length); ) {
    CHAR8 *Next = strchr (Line, '\n');
    CHAR8 *P    = strchr (Line, ':');
    if (Next != NULL) {
      *Next++ = '\0';
    }

    while ((P != NULL) && (Got < Length)) {
      CHAR8         *End;
      unsigned long B = strtoul (P + 1, &End, 16);
      if ((End == P + 1) || (B > 0xFF)) {
        break;
      }

      Out[Got++] = (UINT8)B;
      P          = End;
    }

    Line = Next;
  }

  free (Text);
  return (Got == Length) ? TRUE : Fail ("short SBC RAM read");
}

STATIC BOOLEAN
WriteRam (UINT64 Address, CONST UINT8 *Data, UINT32 Length)
{
  CONST CHAR8  *Argv[3 + WRITE_CHUNK];
  CHAR8        Channel[8], Addr[24];
  CHAR8        Bytes[WRITE_CHUNK][5];

  snprintf (Channel, sizeof (Channel), "node%d", mNode);
  for (UINT32 Done = 0; Done < Length; ) {
    UINT32 N = MIN (Length - Done, WRITE_CHUNK);
    snprintf (Addr, sizeof (Addr), "0x%llx", (unsigned long long)(Address + Done));
    Argv[0] = "ramwrite";
    Argv[1] = Channel;
    Argv[2] = Addr;
    for (UINT32 I = 0; I < N; I++) {
      snprintf (Bytes[I], sizeof (Bytes[I]), "0x%02x", Data[Done + I]);
      Argv[3 + I] = Bytes[I];
    }

    CHAR8 *Text = Control (3 + N, Argv);
    if (Text == NULL) {
      return FALSE;
    }

    free (Text);
    Done += N;
  }

  return TRUE;
}

BOOLEAN
HostEmuChassisSync (VOID)
{
  UINT8 *Window = (UINT8 *)(UINTN)HOST_EMU_SRAM_BASE;

  if (mNode < 0) {
    return TRUE;
  }

  // Page by page, the span of bytes that changed.
  for (UINT32 Page = 0; Page < HOST_EMU_SRAM_SIZE; Page += PAGE) {
    if (memcmp (Window + Page, mShadow + Page, PAGE) == 0) {
      continue;
    }

    UINT32 First = 0, Last = PAGE - 1;
    while (Window[Page + First] == mShadow[Page + First]) {
      First++;
    }

    while (Window[Page + Last] == mShadow[Page + Last]) {
      Last--;
    }

    if (!WriteRam (HOST_EMU_CHASSIS_WINDOW + Page + First, Window + Page + First, Last - First + 1)) {
      return FALSE;
    }

    memcpy (mShadow + Page + First, Window + Page + First, Last - First + 1);
  }

  return TRUE;
}

/// The secure firmware's memory bring-up, as it reports it in the hardware
/// description `Hwd` (window copy) before the host libraries run: the
/// service processor marks memory controller n and HBM stack n usable (1)
/// or not (0x81, 0x82) and leaves the CMG fields to the node; CMG n, behind
/// controller n and stack n, is present and usable (4) with its stack's
/// memory when both are usable (1, or 4 kept from an earlier boot),
/// otherwise not usable (0x82) with no memory. A block without a whole
/// memory table inside it is left as it is.
STATIC VOID
ReportMemoryBringUp (UINT8 *Hwd, UINT32 HwdSize)
{
  UINT32 Table;

  memcpy (&Table, Hwd + HWD_MEMORY_WORD, 4);
  if ((Table >= HwdSize) || (HwdSize - Table < MEM_TABLE_SIZE)) {
    return;
  }

  UINT8 *Mem = Hwd + Table;
  for (UINT32 N = 0; N < CMGS; N++) {
    BOOLEAN Usable = ((Mem[MEM_MAC_STATUS + N] == 1) || (Mem[MEM_MAC_STATUS + N] == 4)) &&
                     ((Mem[MEM_STACK_STATUS + N] == 1) || (Mem[MEM_STACK_STATUS + N] == 4));
    UINT64 Size = Usable ? CMG_MEMORY : 0;
    memcpy (Mem + MEM_CMG_SIZE + 16 * N, &Size, 8);
    Mem[MEM_CMG_STATUS + N] = Usable ? 4 : 0x82;
  }
}

BOOLEAN
HostEmuAttachChassis (UINT32 Node)
{
  if ((Node > 15) || (mNode >= 0)) {
    return Fail ("no such node, or attached already");
  }

  if ((mShadow == NULL) && ((mShadow = malloc (HOST_EMU_SRAM_SIZE)) == NULL)) {
    return Fail ("out of memory");
  }

  mNode = (INT32)Node;
  for (UINT32 Offset = 0; Offset < HOST_EMU_SRAM_SIZE; Offset += READ_CHUNK) {
    if (!ReadRam (HOST_EMU_CHASSIS_WINDOW + Offset, READ_CHUNK, mShadow + Offset)) {
      mNode = -1;
      return FALSE;
    }
  }

  memcpy ((VOID *)(UINTN)HOST_EMU_SRAM_BASE, mShadow, HOST_EMU_SRAM_SIZE);

  // The secure firmware's part before the host libraries run: the hardware
  // description and the boot script the service processor left in the
  // secure area go where the libraries read them in the window (an empty
  // secure area leaves the window as it is), the description with the
  // memory the bring-up found.
  STATIC CONST struct {
    UINT32  From, Size, To;
  } Copies[] = {
    { SECURE_HWD, SECURE_HWD_SIZE, WINDOW_HWD }, { SECURE_SCRIPT, SECURE_SCRIPT_SIZE, WINDOW_SCRIPT },
  };
  STATIC UINT8  Secure[SECURE_HWD_SIZE];
  for (UINTN C = 0; C < sizeof (Copies) / sizeof (Copies[0]); C++) {
    if (!ReadRam (Copies[C].From, Copies[C].Size, Secure)) {
      mNode = -1;
      return FALSE;
    }
    BOOLEAN Written = FALSE;
    for (UINT32 I = 0; I < Copies[C].Size && !Written; I++) {
      Written = Secure[I] != 0;
    }
    if (Written) {
      if (Copies[C].From == SECURE_HWD) {
        ReportMemoryBringUp (Secure, Copies[C].Size);
      }
      memcpy ((VOID *)(UINTN)(HOST_EMU_SRAM_BASE + Copies[C].To), Secure, Copies[C].Size);
    }
  }
  return TRUE;
}

BOOLEAN
HostEmuDetachChassis (VOID)
{
  BOOLEAN Ok = HostEmuChassisSync ();
  mNode = -1;
  return Ok;
}

BOOLEAN
HostEmuChassisTakeRequests (BOOLEAN *Panic, BOOLEAN *PowerOff, UINT16 *Ready)
{
  CHAR8        Channel[16];
  CONST CHAR8  *Argv[] = { "sbc", Channel, "take" };
  CHAR8        *Text, *At;

  if (mNode < 0) {
    return Fail ("not attached");
  }

  snprintf (Channel, sizeof (Channel), "node%d", mNode);
  if ((Text = Control (3, Argv)) == NULL) {
    return FALSE;
  }

  // "nodeN panic pending|none (K raised) power-off pending|none (K raised) ready 0xVVVV (K)"
  *Panic    = strstr (Text, " panic pending") != NULL;
  *PowerOff = strstr (Text, " power-off pending") != NULL;
  At        = strstr (Text, " ready 0x");
  *Ready    = (At != NULL) ? (UINT16)strtoul (At + 7, NULL, 16) : 0;
  free (Text);
  return TRUE;
}

BOOLEAN
HostEmuChassisConsole (CONST CHAR8 *Text)
{
  CHAR8        Channel[16];
  CONST CHAR8  *Argv[] = { "sbc", Channel, "console", NULL };
  CHAR8        *Answer;
  size_t       Length = strlen (Text);

  if (mNode < 0) {
    return Fail ("not attached");
  }

  if (Length == 0) {
    return TRUE;
  }

  // The ring keeps the last 8 KiB; the newest text is what counts.
  Argv[3] = Text + (Length > CONSOLE_RING ? Length - CONSOLE_RING : 0);
  snprintf (Channel, sizeof (Channel), "node%d", mNode);
  if ((Answer = Control (4, Argv)) == NULL) {
    return FALSE;
  }

  free (Answer);
  return TRUE;
}

/// The dummy interface's request and answer records (the IPMI stand-in's
/// native layout: the same machine on both ends).
typedef struct {
  UINT8   NetFn;
  UINT8   Lun;
  UINT8   Cmd;
  UINT8   TargetCmd;
  UINT16  DataLength;
  UINT8   *Data;
} DUMMY_REQUEST;

typedef struct {
  UINT8   NetFn;
  UINT8   Cmd;
  UINT8   Seq;
  UINT8   Lun;
  UINT8   CompletionCode;
  int     DataLength;
  UINT8   *Data;
} DUMMY_RESPONSE;

BOOLEAN
HostEmuChassisIpmi (CONST UINT8 *Request, UINT32 RequestLength, CONST UINT8 *Data, UINT32 DataLength, UINT8 *Response,
                    UINT32 ResponseMax, UINT32 *ResponseLength)
{
  CHAR8           Path[40];
  DUMMY_REQUEST   Rq;
  DUMMY_RESPONSE  Rs;
  UINT8           Body[0x10000];
  UINT32          BodyLength = (RequestLength - 2) + DataLength;
  int             Fd;
  BOOLEAN         Ok;

  if ((RequestLength < 2) || (BodyLength > sizeof (Body)) || (ResponseMax < 3)) {
    return Fail ("IPMI request too long");
  }

  // The service processor reads what the request announces from the window.
  if (!HostEmuChassisSync ()) {
    return FALSE;
  }

  memcpy (Body, Request + 2, RequestLength - 2);
  if ((Request[0] >> 2 == 0x38) && ((Request[1] == 0x30) || (Request[1] == 0x31))) {
    // An error log: the secure firmware puts its block at SBC RAM 0, where
    // the service processor reads what the request announces.
    if ((DataLength != 0) && !WriteRam (0, Data, DataLength)) {
      return FALSE;
    }
    BodyLength = RequestLength - 2;
  } else if (DataLength != 0) {
    memcpy (Body + RequestLength - 2, Data, DataLength);
  }

  memset (&Rq, 0, sizeof (Rq));
  Rq.NetFn      = Request[0] >> 2;
  Rq.Lun        = Request[0] & 3;
  Rq.Cmd        = Request[1];
  Rq.DataLength = (UINT16)BodyLength;
  snprintf (Path, sizeof (Path), "/tmp/.ipmi_dummy.%d", mNode + 1);
  Fd = ConnectUnder (Path);
  Ok = (Fd >= 0) && WriteAll (Fd, &Rq, sizeof (Rq)) && WriteAll (Fd, Body, BodyLength) && ReadAll (Fd, &Rs, sizeof (Rs)) &&
       (Rs.DataLength >= 0) && ((UINT32)Rs.DataLength <= sizeof (Body)) && ReadAll (Fd, Body, (size_t)Rs.DataLength);
  if (Fd >= 0) {
    close (Fd);
  }

  if (!Ok) {
    return Fail ("the IPMI stack does not answer");
  }

  Response[0]     = (UINT8)((Rs.NetFn << 2) | (Rs.Lun & 3));
  Response[1]     = Rs.Cmd;
  Response[2]     = Rs.CompletionCode;
  *ResponseLength = 3 + MIN ((UINT32)Rs.DataLength, ResponseMax - 3);
  memcpy (Response + 3, Body, *ResponseLength - 3);
  return TRUE;
}
