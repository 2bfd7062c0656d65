/** @file
  Console input of the simulated node: keys scripted by the test, read
  through the simple text input protocol of the system table. The operator
  presses the next key when the firmware waits for one (so draining pending
  input does not eat the answers to later prompts); waiting for a key when
  none is left stops the node (an operator who never answers).
**/
#include "HostEmuInternal.h"
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/SimpleTextIn.h>
#include <string.h>

#define KEYS_MAX  256

STATIC CHAR16   mKeys[KEYS_MAX];
STATIC UINTN    mKeyCount;
STATIC UINTN    mKeyNext;
STATIC UINTN    mKeyTyped;           // keys pressed so far
STATIC UINTN    mReadFailures;
STATIC UINT8    mWaitForKeyEvent;    // the event is its address

STATIC EFI_STATUS EFIAPI
ConInReset (EFI_SIMPLE_TEXT_INPUT_PROTOCOL *This, BOOLEAN ExtendedVerification)
{
  (VOID)This;
  (VOID)ExtendedVerification;
  return EFI_SUCCESS;
}

STATIC EFI_STATUS EFIAPI
ConInReadKeyStroke (EFI_SIMPLE_TEXT_INPUT_PROTOCOL *This, EFI_INPUT_KEY *Key)
{
  (VOID)This;
  if (Key == NULL) {
    return EFI_INVALID_PARAMETER;
  }

  if (mReadFailures != 0) {
    mReadFailures--;
    return EFI_DEVICE_ERROR;
  }

  if (mKeyNext == mKeyTyped) {
    return EFI_NOT_READY;
  }

  Key->ScanCode    = 0;
  Key->UnicodeChar = mKeys[mKeyNext++];
  return EFI_SUCCESS;
}

STATIC EFI_SIMPLE_TEXT_INPUT_PROTOCOL  mConIn = { ConInReset, ConInReadKeyStroke, &mWaitForKeyEvent };

VOID
HostEmuConsoleInputReset (VOID)
{
  mKeyCount     = 0;
  mKeyNext      = 0;
  mKeyTyped     = 0;
  mReadFailures = 0;
  gST->ConIn    = &mConIn;
  HostEmuSystemTableUpdated ();
}

VOID
HostEmuQueueKeys (CONST CHAR8 *Keys)
{
  while ((Keys != NULL) && (*Keys != '\0') && (mKeyCount < KEYS_MAX)) {
    mKeys[mKeyCount++] = (CHAR16)(UINT8)*Keys++;
  }
}

UINTN
HostEmuKeysLeft (VOID)
{
  return mKeyCount - mKeyNext;
}

VOID
HostEmuFailKeyReads (UINTN Count)
{
  mReadFailures = Count;
}

EFI_STATUS EFIAPI
HostEmuWaitForEvent (UINTN NumberOfEvents, EFI_EVENT *Event, UINTN *Index)
{
  if ((NumberOfEvents == 0) || (Event == NULL) || (Index == NULL)) {
    return EFI_INVALID_PARAMETER;
  }

  for (UINTN I = 0; I < NumberOfEvents; I++) {
    if (Event[I] == mConIn.WaitForKey) {
      if ((mKeyNext == mKeyTyped) && (mReadFailures == 0)) {
        if (mKeyTyped == mKeyCount) {
          HostEmuStop (HOST_EMU_EXIT_DEAD_LOOP, "waiting for a console key, none left");
        }

        mKeyTyped++;
      }

      *Index = I;
      return EFI_SUCCESS;
    }
  }

  return EFI_UNSUPPORTED;
}
