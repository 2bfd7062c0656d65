/** @file
  Processor-independent base types, status codes and helper macros of the
  host layer. Written for this project; mirrors the names the firmware
  modules use so that they compile unchanged on a development PC.
**/
#pragma once

#include <stdint.h>
#include <stddef.h>
#include <stdarg.h>

typedef uint8_t   UINT8;
typedef uint16_t  UINT16;
typedef uint32_t  UINT32;
typedef uint64_t  UINT64;
typedef int8_t    INT8;
typedef int16_t   INT16;
typedef int32_t   INT32;
typedef int64_t   INT64;
// Follows the pointer width of the host, so an address fits in it; MAX_BIT and the error codes
// below scale with it.
typedef uintptr_t UINTN;
typedef intptr_t  INTN;
// One byte wide and not a C++ bool: storing the result of a mask such as Value & 0x100 truncates
// to 0, so compare with != 0 first.
typedef UINT8     BOOLEAN;
typedef char      CHAR8;
typedef unsigned short CHAR16;   // built with -fshort-wchar, so L"" matches
typedef void      VOID;

#define IN
#define OUT
#define OPTIONAL
#define CONST     const
#define STATIC    static
#define EFIAPI
#define GLOBAL_REMOVE_IF_UNREFERENCED

#ifndef TRUE
#define TRUE   ((BOOLEAN)(1 == 1))
#endif
#ifndef FALSE
#define FALSE  ((BOOLEAN)(0 == 1))
#endif
#ifndef NULL
#define NULL   ((VOID *) 0)
#endif

#define MAX_UINT8   ((UINT8)0xFF)
#define MAX_UINT16  ((UINT16)0xFFFF)
#define MAX_UINT32  ((UINT32)0xFFFFFFFF)
#define MAX_UINT64  ((UINT64)0xFFFFFFFFFFFFFFFFULL)
#define MAX_UINTN   ((UINTN)~(UINTN)0)
#define MAX_BIT     ((UINTN)1 << (sizeof (UINTN) * 8 - 1))

#define BIT0   0x00000001
#define BIT1   0x00000002
#define BIT2   0x00000004
#define BIT7   0x00000080
// Unsigned, while BIT0 to BIT7 are signed int. Widened to 64 bits, ~BIT0 keeps the upper half set,
// but ~BIT31 becomes 0x7FFFFFFF and clears the upper half of a 64-bit value it masks.
#define BIT31  0x80000000u

#define SIZE_4KB    0x00001000
#define EFI_PAGE_SIZE   0x00001000
#define EFI_PAGE_SHIFT  12
// Rounds up: 0x1001 bytes give 1 + 1 = 2 pages, 0x1000 give 1 and 0 gives 0. Adding after the
// shift cannot overflow for sizes near the maximum. Size is evaluated twice.
#define EFI_SIZE_TO_PAGES(Size)  (((Size) >> EFI_PAGE_SHIFT) + (((Size) & (EFI_PAGE_SIZE - 1)) ? 1 : 0))
// The cast comes before the shift, so a 32-bit count of 0x100000 pages gives 4 GiB on a 64-bit
// host instead of 0.
#define EFI_PAGES_TO_SIZE(Pages) ((UINTN)(Pages) << EFI_PAGE_SHIFT)
#define SIZE_64KB   0x00010000
#define SIZE_32MB   0x02000000
#define SIZE_1MB    0x00100000

// Needs a true array; an array parameter has decayed to a pointer and gives a wrong count.
#define ARRAY_SIZE(Array)  (sizeof (Array) / sizeof ((Array)[0]))
#define OFFSET_OF(TYPE, Field)  ((UINTN) offsetof (TYPE, Field))
#ifndef MIN
// The chosen argument is evaluated twice, so pass nothing with side effects.
#define MIN(a, b)  (((a) < (b)) ? (a) : (b))
#endif
#ifndef MAX
#define MAX(a, b)  (((a) > (b)) ? (a) : (b))
#endif
#ifdef __cplusplus
#define STATIC_ASSERT  static_assert
#else
#define STATIC_ASSERT  _Static_assert
#endif

// The first character lands in the lowest byte: 'A', 'B' give 0x4241, which a little-endian host
// stores in reading order.
#define SIGNATURE_16(A, B)        ((A) | ((B) << 8))
#define SIGNATURE_32(A, B, C, D)  (SIGNATURE_16 (A, B) | (SIGNATURE_16 (C, D) << 16))
#define SIGNATURE_64(A, B, C, D, E, F, G, H) \
  (SIGNATURE_32 (A, B, C, D) | ((UINT64) (SIGNATURE_32 (E, F, G, H)) << 32))

#define VA_LIST               va_list
#define VA_START(Marker, Parameter)  va_start (Marker, Parameter)
#define VA_ARG(Marker, TYPE)  va_arg (Marker, TYPE)
#define VA_END(Marker)        va_end (Marker)
#define VA_COPY(Dest, Start)  va_copy (Dest, Start)

typedef struct {
  UINT32  Data1;
  UINT16  Data2;
  UINT16  Data3;
  UINT8   Data4[8];
} GUID;
// 4 + 2 + 2 + 8 bytes leave no padding, so whole GUIDs can be compared or copied as raw bytes.
STATIC_ASSERT (sizeof (GUID) == 16, "GUID is 16 bytes");

typedef struct _LIST_ENTRY LIST_ENTRY;
// Sits inside a larger record; BASE_CR leads from a link back to its record.
struct _LIST_ENTRY {
  LIST_ENTRY  *ForwardLink;
  LIST_ENTRY  *BackLink;
};

typedef UINTN  RETURN_STATUS;

// Sets the top bit: code 14 becomes 0x800000000000000E on a 64-bit host.
#define ENCODE_ERROR(StatusCode)    ((RETURN_STATUS)(MAX_BIT | (StatusCode)))
#define ENCODE_WARNING(StatusCode)  ((RETURN_STATUS)(StatusCode))
// The top bit reads as the sign, so errors are negative while success and warnings are not. A
// status narrowed to 32 bits on a 64-bit host loses that bit and no longer counts as an error.
#define RETURN_ERROR(StatusCode)    (((INTN)(RETURN_STATUS)(StatusCode)) < 0)

#define RETURN_SUCCESS               0
#define RETURN_LOAD_ERROR            ENCODE_ERROR (1)
#define RETURN_INVALID_PARAMETER     ENCODE_ERROR (2)
#define RETURN_UNSUPPORTED           ENCODE_ERROR (3)
#define RETURN_BAD_BUFFER_SIZE       ENCODE_ERROR (4)
#define RETURN_BUFFER_TOO_SMALL      ENCODE_ERROR (5)
#define RETURN_NOT_READY             ENCODE_ERROR (6)
#define RETURN_DEVICE_ERROR          ENCODE_ERROR (7)
#define RETURN_WRITE_PROTECTED       ENCODE_ERROR (8)
#define RETURN_OUT_OF_RESOURCES      ENCODE_ERROR (9)
#define RETURN_VOLUME_CORRUPTED      ENCODE_ERROR (10)
#define RETURN_VOLUME_FULL           ENCODE_ERROR (11)
#define RETURN_NO_MEDIA              ENCODE_ERROR (12)
#define RETURN_MEDIA_CHANGED         ENCODE_ERROR (13)
#define RETURN_NOT_FOUND             ENCODE_ERROR (14)
#define RETURN_ACCESS_DENIED         ENCODE_ERROR (15)
#define RETURN_NO_RESPONSE           ENCODE_ERROR (16)
#define RETURN_NO_MAPPING            ENCODE_ERROR (17)
#define RETURN_TIMEOUT               ENCODE_ERROR (18)
#define RETURN_NOT_STARTED           ENCODE_ERROR (19)
#define RETURN_ALREADY_STARTED       ENCODE_ERROR (20)
#define RETURN_ABORTED               ENCODE_ERROR (21)
#define RETURN_ICMP_ERROR            ENCODE_ERROR (22)
#define RETURN_TFTP_ERROR            ENCODE_ERROR (23)
#define RETURN_PROTOCOL_ERROR        ENCODE_ERROR (24)
#define RETURN_INCOMPATIBLE_VERSION  ENCODE_ERROR (25)
#define RETURN_SECURITY_VIOLATION    ENCODE_ERROR (26)
#define RETURN_CRC_ERROR             ENCODE_ERROR (27)

/// Record address from the address of one of its fields.
#define BASE_CR(Record, TYPE, Field) \
  ((TYPE *) ((CHAR8 *) (Record) - OFFSET_OF (TYPE, Field)))
