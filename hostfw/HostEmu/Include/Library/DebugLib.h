/** @file
  Debug library class: DEBUG and ASSERT.
**/
#pragma once

#include <Base.h>

// Each level is a single bit, so levels combine into a mask: DEBUG_WARN | DEBUG_INFO is 0x42.
#define DEBUG_INIT     0x00000001
#define DEBUG_WARN     0x00000002
#define DEBUG_INFO     0x00000040
#define DEBUG_VERBOSE  0x00400000
#define DEBUG_ERROR    0x80000000

#define EFI_D_INIT     DEBUG_INIT
#define EFI_D_INFO     DEBUG_INFO
#define EFI_D_VERBOSE  DEBUG_VERBOSE
#define EFI_D_ERROR    DEBUG_ERROR

// Independent bits of one property mask: 0x23 turns on assertions and prints and selects the dead
// loop for a failed assertion.
#define DEBUG_PROPERTY_DEBUG_ASSERT_ENABLED       0x01
#define DEBUG_PROPERTY_DEBUG_PRINT_ENABLED        0x02
#define DEBUG_PROPERTY_DEBUG_CODE_ENABLED         0x04
#define DEBUG_PROPERTY_CLEAR_MEMORY_ENABLED       0x08
#define DEBUG_PROPERTY_ASSERT_BREAKPOINT_ENABLED  0x10
#define DEBUG_PROPERTY_ASSERT_DEADLOOP_ENABLED    0x20

VOID    EFIAPI DebugPrint (IN UINTN ErrorLevel, IN CONST CHAR8 *Format, ...);
VOID    EFIAPI DebugAssert (IN CONST CHAR8 *FileName, IN UINTN LineNumber, IN CONST CHAR8 *Description);
BOOLEAN EFIAPI DebugAssertEnabled (VOID);
BOOLEAN EFIAPI DebugPrintEnabled (VOID);
BOOLEAN EFIAPI DebugCodeEnabled (VOID);
BOOLEAN EFIAPI DebugPrintLevelEnabled (IN CONST UINTN ErrorLevel);
UINT32  EFIAPI GetDebugPrintErrorLevel (VOID);

#define _ASSERT(Expression)  DebugAssert (__FILE__, __LINE__, #Expression)

// The expression is evaluated only while assertions are enabled, so it must have no side effects
// the code relies on. The do/while wrapper makes the macro one statement, which keeps it usable in
// an unbraced if/else.
#define ASSERT(Expression)                 \
  do {                                     \
    if (DebugAssertEnabled ()) {           \
      if (!(Expression)) {                 \
        _ASSERT (Expression);              \
      }                                    \
    }                                      \
  } while (FALSE)

// The ## drops the comma when only a level and a format are given. PrintLevel is evaluated twice.
#define _DEBUG_PRINT(PrintLevel, ...)              \
  do {                                             \
    if (DebugPrintLevelEnabled (PrintLevel)) {     \
      DebugPrint (PrintLevel, ##__VA_ARGS__);      \
    }                                              \
  } while (FALSE)
// Expression brings its own parentheses, which become the argument list: DEBUG ((DEBUG_WARN, "x"))
// turns into _DEBUG_PRINT (DEBUG_WARN, "x"). This is why callers write double parentheses.
#define _DEBUG(Expression)  _DEBUG_PRINT Expression

#define DEBUG(Expression)          \
  do {                             \
    if (DebugPrintEnabled ()) {    \
      _DEBUG (Expression);         \
    }                              \
  } while (FALSE)

// On an error the status is evaluated again for the message, so pass a variable, not a call. The
// final _ASSERT only turns its text into a string.
#define ASSERT_EFI_ERROR(StatusParameter)                                          \
  do {                                                                             \
    if (DebugAssertEnabled ()) {                                                   \
      if (RETURN_ERROR (StatusParameter)) {                                        \
        DEBUG ((DEBUG_ERROR, "\nASSERT_EFI_ERROR (Status = %r)\n", StatusParameter)); \
        _ASSERT (!EFI_ERROR (StatusParameter));                                    \
      }                                                                            \
    }                                                                              \
  } while (FALSE)

// Opens blocks that only DEBUG_CODE_END closes, so both must stand in the same scope, and
// variables declared between them end there. The caller's semicolon completes the declaration of
// __DebugCodeLocal.
#define DEBUG_CODE_BEGIN()  do { if (DebugCodeEnabled ()) { UINT8 __DebugCodeLocal
#define DEBUG_CODE_END()    __DebugCodeLocal = 0; __DebugCodeLocal++; } } while (FALSE)

/// Record address from a field address, checking the record's signature.
#define CR(Record, TYPE, Field, TestSignature)                                    \
  ((DebugAssertEnabled () && (BASE_CR (Record, TYPE, Field)->Signature != (TestSignature))) ? \
   (TYPE *) (_ASSERT (CR has Bad Signature), (Record)) :                          \
   BASE_CR (Record, TYPE, Field))
