// Boot script parsing: a table of scripts, malformed ones included.
#include "HostFwTest.h"

#include <gmock/gmock.h>

#include <vector>

extern "C" {
#include <Library/MemoryAllocationLib.h>
#include "QzkpQuorvaBdsBootScript.h"
}

using hostfw::test::HostFwTest;

namespace {

constexpr UINT64 kNone = ~0ULL;

struct ScriptCase {
  const char *name;
  std::string script;
  UINT32 kind;
  UINT64 number;
  const char *option;   // nullptr: none
  const char *printed;  // expected on the serial port (regex), or nullptr
};

class BootScriptTest : public HostFwTest {
protected:
  struct Result {
    EFI_STATUS status;
    UINT32 kind;
    UINT64 number;
    std::string option;
    bool hasOption;
  };

  Result parse (const std::string &script)
  {
    boot.BootScript = script.c_str ();
    HostEmuSpSetCcp32 (&boot, 0x34, 0x00000040);   // errors and information
    writeBootData ();
    Result r{};
    CHAR8 *option = nullptr;
    r.number = kNone;
    r.kind = 99;
    r.status = QzkpQuorvaBdsGetBootParameter (&r.kind, &r.number, &option);
    r.hasOption = option != nullptr;
    if (option != nullptr) {
      r.option = option;
      FreePool (option);
    }
    return r;
  }
};

const std::string k600 (600, 'o');

const ScriptCase kScripts[] = {
  { "Disk", "setenv boot-device disk\n", 1, kNone, nullptr, "Detect \"setenv boot-device\"" },
  { "DiskWithNumber", "setenv boot-device disk 3\n", 1, 3, nullptr, nullptr },
  { "EveryKind", "setenv boot-device ether-only\n", 6, kNone, nullptr, nullptr },
  { "LaterKindKeepsNumber", "setenv boot-device disk 3\nsetenv boot-device ether\n", 2, 3, nullptr, nullptr },
  { "ZeroCancelsNumber", "setenv boot-device disk 3\nsetenv boot-device disk 0\n", 1, kNone, nullptr, nullptr },
  { "WordCancelsNumber", "setenv boot-device ram 7\nsetenv boot-device ram x9\n", 4, kNone, nullptr, nullptr },
  { "LeadingZerosAndTab", "setenv boot-device rilo \"\t007\"\n", 3, 7, nullptr, nullptr },
  { "KeywordsAreCaseSensitive", "setenv boot-device Disk\n", 0, kNone, nullptr, nullptr },
  { "UnknownKindCancelsEarlierKind", "setenv boot-device disk\nsetenv boot-device floppy\n", 0, kNone, nullptr, nullptr },
  { "IndentedComment", "   # setenv boot-device disk\n", 0, kNone, nullptr, "Detect comment outed parameter" },
  { "QuotedOption", "setenv boot-device shell\nsetenv kernel-option \"console=ttyAMA0 quiet\"\n", 5, kNone,
    "console=ttyAMA0 quiet", nullptr },
  { "FourUnquotedWordsKeepTheFirst", "setenv kernel-option root=/dev/sda quiet\nsetenv boot-device disk\n", 1, kNone,
    "root=/dev/sda", nullptr },
  { "FiveWordsAreInvalid", "setenv kernel-option a b c\nsetenv boot-device disk\n", 1, kNone, nullptr,
    "Detect invalid token num" },
  { "EscapedQuote", "setenv kernel-option \"say ^\"hi^\"\"\nsetenv boot-device disk\n", 1, kNone, "say \"hi\"", nullptr },
  { "LongOptionIsCut", "setenv kernel-option " + k600 + "\nsetenv boot-device disk\n", 1, kNone, nullptr, nullptr },
  { "SecondOptionReplacesFirst", "setenv kernel-option one\nsetenv kernel-option two\nsetenv boot-device disk\n", 1, kNone,
    "two", "FreePool\\([0-9A-F]+\\) \\[one\\]" },
  { "TwoTokens", "setenv boot-device\n", 0, kNone, nullptr, "Detect invalid token num.\n" },
  { "FirstTokenInvalid", "set boot-device disk\n", 0, kNone, nullptr, "The first token is invalid.\n" },
  { "UnknownSetenv", "setenv boot-order disk\nsetenv boot-device disk\n", 1, kNone, nullptr, "Detect \\\"setenv unknown\\\"" },
  { "OnlyEmptyQuotes", "\"\" \"\"\nsetenv boot-device disk\n", 1, kNone, nullptr, "Token Num 0" },
  { "EmptyQuotedWordsAreDropped", "setenv \"\" boot-device \"\" disk\n", 1, kNone, nullptr, nullptr },
  { "UnclosedQuote", "setenv kernel-option \"a b\nsetenv boot-device disk\n", 1, kNone, "\"a b", nullptr },
  { "CarriageReturnSpoilsTheKind", "setenv boot-device disk\r\n", 0, kNone, nullptr, nullptr },
  { "SpacesOnlyAndEmptyLines", "   \n\n  setenv   boot-device   ether  \n", 2, kNone, nullptr, nullptr },
  { "NoLineFeedAtEnd", "setenv boot-device ram", 4, kNone, nullptr, nullptr },
  { "OverlongNumberIsRefused", "setenv boot-device disk 2\nsetenv boot-device ether 99999999999999999999999\n", 1, 2,
    nullptr, "Device number \\[99999999999999999999999\\] is out of range, line ignored" },
  { "LargestNumberFits", "setenv boot-device disk 18446744073709551615\n", 1, kNone, nullptr, nullptr },
  { "LargestNumberMinusOne", "setenv boot-device disk 18446744073709551614\n", 1, 18446744073709551614ULL, nullptr, nullptr },
  { "EmptyScript", "", 0, kNone, nullptr, "Param num 1" },
};

class BootScriptTableTest : public BootScriptTest, public ::testing::WithParamInterface<ScriptCase> {};

TEST_P (BootScriptTableTest, Parses)
{
  const ScriptCase &c = GetParam ();
  Result r = parse (c.script);
  EXPECT_EQ (r.kind, c.kind);
  EXPECT_EQ (r.number, c.number);
  EXPECT_EQ (r.status, c.kind != 0 ? EFI_SUCCESS : EFI_NOT_FOUND);
  if (std::string (c.name) == "LongOptionIsCut") {
    EXPECT_EQ (r.option, std::string (511, 'o'));
  } else if (c.option == nullptr) {
    EXPECT_FALSE (r.hasOption) << r.option;
  } else {
    EXPECT_EQ (r.option, c.option);
  }

  if (c.printed != nullptr) {
    EXPECT_THAT (uart (), ::testing::ContainsRegex (c.printed));
  }
}

INSTANTIATE_TEST_SUITE_P (Table, BootScriptTableTest, ::testing::ValuesIn (kScripts),
                          [] (const auto &info) { return std::string (info.param.name); });

TEST_F (BootScriptTest, ScriptWithoutTerminatorIsIgnored)
{
  std::vector<UINT8> raw (2048, 'x');
  std::string line = "setenv boot-device disk\n";
  memcpy (raw.data (), line.data (), line.size ());
  boot.BootScriptRaw = raw.data ();
  boot.BootScriptRawLength = raw.size ();
  writeBootData ();
  UINT32 kind = 7;
  UINT64 number = 5;
  CHAR8 *option = nullptr;
  EXPECT_EQ (QzkpQuorvaBdsGetBootParameter (&kind, &number, &option), EFI_NOT_FOUND);
  EXPECT_EQ (kind, 0u);
  EXPECT_EQ (number, 5u);   // left as the caller set it
  EXPECT_EQ (option, nullptr);
}

TEST_F (BootScriptTest, NoMemoryStoresOnlyTheKind)
{
  HostEmuFailAllocationsAfter (0);
  UINT32 kind = 7;
  UINT64 number = 5;
  CHAR8 *option = (CHAR8 *)"keep";
  EXPECT_EQ (QzkpQuorvaBdsGetBootParameter (&kind, &number, &option), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ (kind, 0u);
  EXPECT_EQ (number, 5u);
  EXPECT_STREQ (option, "keep");
  HostEmuFailAllocationsAfter (MAX_UINTN);
}

TEST_F (BootScriptTest, TokenizerStepByStep)
{
  CHAR8 line[] = "  setenv  \"a ^\"b\"  c";
  CHAR8 buf[sizeof line];
  CHAR8 *out = buf, *walker = line;
  std::vector<std::string> tokens;
  while (walker != nullptr) {
    QzkpQuorvaBdsGetNextToken (&walker, &out);
    if (walker != nullptr || out[0] != 0) tokens.push_back (out);
  }
  EXPECT_EQ (tokens, (std::vector<std::string>{ "setenv", "a \"b", "c" }));
  CHAR8 **all;
  UINTN n;
  QzkpQuorvaBdsGetAllToken (line, &all, &n);
  ASSERT_EQ (n, 3u);
  EXPECT_STREQ (all[1], "a \"b");
  for (UINTN i = 0; i < n; i++) FreePool (all[i]);
  FreePool (all);
  QzkpQuorvaBdsGetAllToken (nullptr, &all, &n);
  EXPECT_EQ (n, 0u);
  EXPECT_EQ (all, nullptr);
}

TEST_F (BootScriptTest, DeviceNumberConversion)
{
  UINT64 n = 0;
  EXPECT_EQ (QzkpQuorvaBdsGetDeviceNumFromToken ("42abc", &n), EFI_SUCCESS);
  EXPECT_EQ (n, 42u);
  EXPECT_EQ (QzkpQuorvaBdsGetDeviceNumFromToken ("000", &n), EFI_INVALID_PARAMETER);
  EXPECT_EQ (n, kNone);
  EXPECT_EQ (QzkpQuorvaBdsGetDeviceNumFromToken ("18446744073709551616", &n), EFI_UNSUPPORTED);
  EXPECT_EQ (n, kNone);
}

}  // namespace
