/** @file
  Print library of the host layer (the firmware's format conversions).
**/
#include <Uefi.h>
#include <Library/PrintLib.h>
#include "../HostEmuInternal.h"

typedef struct {
  CHAR8  *Buffer;
  UINTN  Size;     // including the terminator
  UINTN  Used;
} PRINT_OUT;

STATIC VOID
PutChar (PRINT_OUT *Out, CHAR8 C)
{
  if (Out->Used + 1 < Out->Size) {
    Out->Buffer[Out->Used++] = C;
  }
}

STATIC VOID
PutField (PRINT_OUT *Out, CONST CHAR8 *Text, UINTN Length, UINTN Width, BOOLEAN Left, CHAR8 Pad)
{
  UINTN Fill = (Width > Length) ? Width - Length : 0;
  UINTN I;

  // Zero padding goes behind a sign.
  if (!Left && (Pad == '0') && (Length > 0) && ((Text[0] == '-') || (Text[0] == '+') || (Text[0] == ' '))) {
    PutChar (Out, Text[0]);
    Text++;
    Length--;
  }

  if (!Left) {
    for (I = 0; I < Fill; I++) {
      PutChar (Out, Pad);
    }
  }

  for (I = 0; I < Length; I++) {
    PutChar (Out, Text[I]);
  }

  if (Left) {
    for (I = 0; I < Fill; I++) {
      PutChar (Out, ' ');
    }
  }
}

STATIC UINTN
FormatNumber (CHAR8 *Tmp, UINT64 Value, UINTN Radix, BOOLEAN Upper, BOOLEAN Negative, CHAR8 SignChar)
{
  CHAR8  Rev[24];
  UINTN  N = 0, L = 0;
  CONST CHAR8 *Digits = Upper ? "0123456789ABCDEF" : "0123456789abcdef";

  do {
    Rev[N++] = Digits[Value % Radix];
    Value   /= Radix;
  } while (Value != 0);

  if (Negative) {
    Tmp[L++] = '-';
  } else if (SignChar != 0) {
    Tmp[L++] = SignChar;
  }

  while (N > 0) {
    Tmp[L++] = Rev[--N];
  }

  return L;
}

STATIC CONST CHAR8 *
StatusName (RETURN_STATUS Status)
{
  STATIC CONST CHAR8 *CONST Errors[] = {
    "Success", "Load Error", "Invalid Parameter", "Unsupported", "Bad Buffer Size",
    "Buffer Too Small", "Not Ready", "Device Error", "Write Protected", "Out of Resources",
    "Volume Corrupt", "Volume Full", "No Media", "Media changed", "Not Found",
    "Access Denied", "No Response", "No mapping", "Time out", "Not started",
    "Already started", "Aborted", "ICMP Error", "TFTP Error", "Protocol Error",
    "Incompatible Version", "Security Violation", "CRC Error"
  };

  if (Status == RETURN_SUCCESS) {
    return Errors[0];
  }

  if (RETURN_ERROR (Status)) {
    UINTN Code = Status & ~MAX_BIT;
    if ((Code > 0) && (Code < ARRAY_SIZE (Errors))) {
      return Errors[Code];
    }
  }

  return NULL;
}

UINTN EFIAPI
AsciiVSPrint (OUT CHAR8 *StartOfBuffer, IN UINTN BufferSize, IN CONST CHAR8 *Format, IN VA_LIST Marker)
{
  PRINT_OUT  Out = { StartOfBuffer, BufferSize, 0 };
  VA_LIST    Args;

  if ((StartOfBuffer == NULL) || (BufferSize == 0) || (Format == NULL)) {
    return 0;
  }

  VA_COPY (Args, Marker);
  while (*Format != '\0') {
    if (*Format != '%') {
      PutChar (&Out, *Format++);
      continue;
    }

    Format++;
    BOOLEAN Left = FALSE, Long = FALSE, HavePrecision = FALSE;
    CHAR8   Pad = ' ', SignChar = 0;
    UINTN   Width = 0, Precision = 0;

    for (;; Format++) {
      if (*Format == '-') {
        Left = TRUE;
      } else if (*Format == '0') {
        Pad = '0';
      } else if (*Format == '+') {
        SignChar = '+';
      } else if (*Format == ' ') {
        if (SignChar == 0) {
          SignChar = ' ';
        }
      } else if ((*Format == ',') || (*Format == '#')) {
        // accepted, no effect
      } else {
        break;
      }
    }

    if (*Format == '*') {
      Width = (UINTN)VA_ARG (Args, UINTN);
      Format++;
    } else {
      while ((*Format >= '0') && (*Format <= '9')) {
        Width = Width * 10 + (UINTN)(*Format++ - '0');
      }
    }

    if (*Format == '.') {
      HavePrecision = TRUE;
      Format++;
      if (*Format == '*') {
        Precision = (UINTN)VA_ARG (Args, UINTN);
        Format++;
      } else {
        while ((*Format >= '0') && (*Format <= '9')) {
          Precision = Precision * 10 + (UINTN)(*Format++ - '0');
        }
      }
    }

    while ((*Format == 'l') || (*Format == 'L')) {
      Long = TRUE;
      Format++;
    }

    CHAR8  Tmp[64];
    UINTN  Len;
    CHAR8  Conv = *Format;
    if (Conv == '\0') {
      break;
    }

    Format++;
    switch (Conv) {
      case 'a': {
        CONST CHAR8 *S = VA_ARG (Args, CONST CHAR8 *);
        if (S == NULL) {
          S = "<null string>";
        }

        for (Len = 0; S[Len] != '\0' && (!HavePrecision || Len < Precision); Len++) {
        }

        PutField (&Out, S, Len, Width, Left, ' ');
        break;
      }
      case 's':
      case 'S': {
        CONST CHAR16 *S = VA_ARG (Args, CONST CHAR16 *);
        CONST CHAR8  *Null = "<null string>";
        UINTN        I;
        if (S == NULL) {
          PutField (&Out, Null, 13, Width, Left, ' ');
          break;
        }

        for (Len = 0; S[Len] != 0 && (!HavePrecision || Len < Precision); Len++) {
        }

        if (!Left) {
          for (I = Len; I < Width; I++) {
            PutChar (&Out, ' ');
          }
        }

        for (I = 0; I < Len; I++) {
          PutChar (&Out, (CHAR8)(S[I] < 0x80 ? S[I] : '?'));
        }

        if (Left) {
          for (I = Len; I < Width; I++) {
            PutChar (&Out, ' ');
          }
        }

        break;
      }
      case 'c':
        Tmp[0] = (CHAR8)VA_ARG (Args, int);
        PutField (&Out, Tmp, 1, Width, Left, ' ');
        break;
      case 'd':
      case 'i': {
        INT64 V = Long ? VA_ARG (Args, INT64) : (INT64)VA_ARG (Args, int);
        UINT64 Mag = (V < 0) ? (UINT64)0 - (UINT64)V : (UINT64)V;
        Len = FormatNumber (Tmp, Mag, 10, FALSE, V < 0, SignChar);
        PutField (&Out, Tmp, Len, Width, Left, Left ? ' ' : Pad);
        break;
      }
      case 'u': {
        UINT64 V = Long ? VA_ARG (Args, UINT64) : (UINT64)VA_ARG (Args, unsigned int);
        Len = FormatNumber (Tmp, V, 10, FALSE, FALSE, 0);
        PutField (&Out, Tmp, Len, Width, Left, Left ? ' ' : Pad);
        break;
      }
      case 'x':
      case 'X': {
        UINT64 V = Long ? VA_ARG (Args, UINT64) : (UINT64)VA_ARG (Args, unsigned int);
        Len = FormatNumber (Tmp, V, 16, Conv == 'X', FALSE, 0);
        PutField (&Out, Tmp, Len, Width, Left, Left ? ' ' : Pad);
        break;
      }
      case 'p': {
        UINTN V = (UINTN)VA_ARG (Args, VOID *);
        Len = FormatNumber (Tmp, V, 16, TRUE, FALSE, 0);
        PutField (&Out, Tmp, Len, sizeof (VOID *) * 2, FALSE, '0');
        break;
      }
      case 'r': {
        RETURN_STATUS  Status = VA_ARG (Args, RETURN_STATUS);
        CONST CHAR8    *Name  = StatusName (Status);
        if (Name != NULL) {
          for (Len = 0; Name[Len] != '\0'; Len++) {
          }

          PutField (&Out, Name, Len, Width, Left, ' ');
        } else {
          Len = FormatNumber (Tmp, Status, 16, TRUE, FALSE, 0);
          PutField (&Out, Tmp, Len, Width, Left, ' ');
        }

        break;
      }
      case 'g': {
        CONST GUID *G = VA_ARG (Args, CONST GUID *);
        CHAR8      GuidText[40];
        if (G == NULL) {
          PutField (&Out, "<null guid>", 11, Width, Left, ' ');
          break;
        }

        Len = AsciiSPrint (GuidText, sizeof (GuidText), "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                           G->Data1, G->Data2, G->Data3, G->Data4[0], G->Data4[1], G->Data4[2],
                           G->Data4[3], G->Data4[4], G->Data4[5], G->Data4[6], G->Data4[7]);
        PutField (&Out, GuidText, Len, Width, Left, ' ');
        break;
      }
      case '%':
        PutChar (&Out, '%');
        break;
      default:
        PutChar (&Out, '%');
        PutChar (&Out, Conv);
        break;
    }
  }

  VA_END (Args);
  Out.Buffer[Out.Used] = '\0';
  return Out.Used;
}

UINTN EFIAPI
AsciiSPrint (OUT CHAR8 *StartOfBuffer, IN UINTN BufferSize, IN CONST CHAR8 *FormatString, ...)
{
  VA_LIST  Marker;
  UINTN    Length;

  VA_START (Marker, FormatString);
  Length = AsciiVSPrint (StartOfBuffer, BufferSize, FormatString, Marker);
  VA_END (Marker);
  return Length;
}

UINTN
HostEmuVSPrintUcs2Format (OUT CHAR8 *Text, IN UINTN TextSize, IN CONST CHAR16 *Format, IN VA_LIST Marker)
{
  CHAR8  AsciiFormat[256];
  UINTN  I;

  // The formats of the firmware are ASCII text in UCS-2.
  for (I = 0; (Format[I] != 0) && (I + 1 < sizeof (AsciiFormat)); I++) {
    AsciiFormat[I] = (Format[I] < 0x80) ? (CHAR8)Format[I] : '?';
  }

  AsciiFormat[I] = '\0';
  return AsciiVSPrint (Text, TextSize, AsciiFormat, Marker);
}

UINTN EFIAPI
UnicodeSPrint (OUT CHAR16 *StartOfBuffer, IN UINTN BufferSize, IN CONST CHAR16 *FormatString, ...)
{
  CHAR8    Text[512];
  VA_LIST  Marker;
  UINTN    I, Length, Room;

  if ((StartOfBuffer == NULL) || (BufferSize < sizeof (CHAR16))) {
    return 0;
  }

  // The text is widened after formatting.
  VA_START (Marker, FormatString);
  Length = HostEmuVSPrintUcs2Format (Text, sizeof (Text), FormatString, Marker);
  VA_END (Marker);
  Room   = BufferSize / sizeof (CHAR16) - 1;
  Length = MIN (Length, Room);
  for (I = 0; I < Length; I++) {
    StartOfBuffer[I] = (UINT8)Text[I];
  }

  StartOfBuffer[Length] = 0;
  return Length;
}
