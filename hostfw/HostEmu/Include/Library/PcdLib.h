/** @file
  PCD library class: the package's platform configuration values by token
  name. The host layer keeps them in a table that tests may change.
**/
#pragma once

#include <Base.h>

#define PcdGetBool(TokenName)  HostEmuPcdGetBool (#TokenName)

BOOLEAN EFIAPI HostEmuPcdGetBool (IN CONST CHAR8 *TokenName);
