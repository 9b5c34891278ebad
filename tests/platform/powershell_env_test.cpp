#include "platform/powershell_env.hpp"

#include <gtest/gtest.h>

using namespace velto;

namespace {

const powershellValues kKnown = {{"HOME", "C:/Users/zs"}, {"env:USERPROFILE", "C:/Users/zs"},
                                 {"env:APPDATA", "C:/Users/zs/AppData/Roaming"}};

// Each setting as "NAME=value@line", "NAME=?@line" when the value is not known.
std::string described(std::string_view text) {
  std::string out;
  for (const auto& s : powershellSettings(text, kKnown))
    out += (out.empty() ? "" : " ") + s.Name + "=" + s.Value.value_or("?") + "@" + std::to_string(s.Line);
  return out;
}

struct profileCase {
  const char* text;
  const char* settings;
};

TEST(PowerShellSettings, ProfileLinesSetTheVariableOrNot) {
  const profileCase cases[] = {
      // The forms, in their spellings.
      {"$env:X = 'C:\\tools\\x'", "X=C:\\tools\\x@1"},
      {"$Env:X='1'", "X=1@1"},
      {"$ENV:x_y = \"v\"", "x_y=v@1"},
      {"${env:X} = 'v'", "X=v@1"},
      {"$env:X = 42", "X=42@1"},
      {"$env:X += ';C:\\bin'", "X=?@1"},
      {"Set-Item env:X 'v'", "X=v@1"},
      {"Set-Item -Path Env:\\X -Value \"v\" -Force", "X=v@1"},
      {"set-item -Value 'v' -Path 'env:/X'", "X=v@1"},
      {"New-Item -Path Env: -Name X -Value v", "X=v@1"},
      {"[Environment]::SetEnvironmentVariable('X', 'v', 'User')", "X=v@1"},
      {"[System.Environment]::SetEnvironmentVariable(\"X\",'v',[EnvironmentVariableTarget]::Machine)", "X=v@1"},
      {"[environment]::SetEnvironmentVariable('X', 'v')", "X=v@1"},
      // Quoting and expansion: single quotes literal, double quotes expand what is known.
      {"$env:X = '$HOME\\x'", "X=$HOME\\x@1"},
      {"$env:X = 'it''s'", "X=it's@1"},
      {"$env:X = \"$HOME\\.codex\"", "X=C:/Users/zs\\.codex@1"},
      {"$env:X = \"${env:APPDATA}/x\"", "X=C:/Users/zs/AppData/Roaming/x@1"},
      {"$env:X = \"$env:userprofile\\x\"", "X=C:/Users/zs\\x@1"},
      {"$env:X = $HOME", "X=C:/Users/zs@1"},
      {"$env:X = \"a`\"b`$c\"", "X=a\"b$c@1"},
      {"$env:X = \"~/.codex\"", "X=~/.codex@1"},
      {"$env:X = \"$env:OneDrive\\x\"", "X=?@1"},
      {"$env:X = \"$(Get-Location)\\x\"", "X=?@1"},
      {"$env:X = Join-Path $HOME '.x'", "X=?@1"},
      {"$env:X = $HOME + '\\x'", "X=?@1"},
      {"$env:X = 'a' # moved\n", "X=a@1"},
      // Removals and look-alikes set nothing.
      {"$env:X = $null", ""},
      {"$env:X = ''", ""},
      {"[Environment]::SetEnvironmentVariable('X', $null, 'User')", ""},
      {"Set-Item env:X", ""},
      {"Set-Item env:X 'v' -WhatIf", ""},
      {"Remove-Item env:X", ""},
      {"Set-Item Variable:X 'v'", ""},
      {"$X = 'v'", ""},
      {"$env:X -eq 'v'", ""},
      {"Write-Host $env:X = 'v'", ""},
      {"# $env:X = 'v'", ""},
      {"<# $env:X = 'v'\n$env:Y = 'w' #>", ""},
      {"$s = @'\n$env:X = 'v'\n'@", ""},
      {"$s = @\"\n$env:X = 'v'\n\"@", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(described(c.text), c.settings) << c.text;
}

TEST(PowerShellSettings, BlocksThatRunWhereTheyStandCountAndCallableOnesDoNot) {
  const profileCase cases[] = {
      {"if (Test-Path C:\\x) { $env:X = 'a' }", "X=a@1"},
      {"if ($IsWindows)\n{\n  $env:X = 'a'\n}\nelse\n{\n  $env:Y = 'b'\n}", "X=a@3 Y=b@7"},
      {"try { $env:X = 'a' } catch { $env:Y = 'b' } finally { $env:Z = 'c' }", "X=a@1 Y=b@1 Z=c@1"},
      {"foreach ($d in 'a','b') { $env:X = 'a' }", "X=a@1"},
      {"switch ($env:COMPUTERNAME) {\n 'work' { $env:X = 'w' }\n default { $env:Y = 'd' }\n}", "X=w@2 Y=d@3"},
      {"if ((Get-Command codex -ErrorAction Ignore | Where-Object { $_ })) { $env:X = 'a' }", "X=a@1"},
      {"function Use-Codex {\n  $env:X = 'a'\n}\n$env:Y = 'b'", "Y=b@4"},
      {"function f { if ($true) { $env:X = 'a' } }", ""},
      {"Register-ArgumentCompleter -ScriptBlock { $env:X = 'a' }", ""},
      {"$sb = { $env:X = 'a' }", ""},
      {"$h = @{ X = 'a' }; $env:Y = 'b'", "Y=b@1"},
      {"$h = @{\n  X = 'a'\n}\n$env:Y = 'b'", "Y=b@4"},
      {"1..3 | ForEach-Object { $env:X = 'a' }", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(described(c.text), c.settings) << c.text;
}

TEST(PowerShellSettings, StatementsAcrossLinesAndEarlierLinesOfTheProfile) {
  const profileCase cases[] = {
      {"$env:X = 'a'; $env:Y = 'b'\r\n$env:Z = 'c'\r\n", "X=a@1 Y=b@1 Z=c@2"},
      {"Set-Item -Path env:X `\n  -Value 'v'", "X=v@1"},
      {"[Environment]::SetEnvironmentVariable(\n  'X',\n  'v')", "X=v@1"},
      {"$env:X =\n  'v'\n$env:Y = 'w'", "X=v@1 Y=w@3"},
      {"$env:TOOLS = 'D:\\tools'\n$env:X = \"$env:TOOLS\\codex\"", "TOOLS=D:\\tools@1 X=D:\\tools\\codex@2"},
      {"$env:TOOLS = (Get-Item .).FullName\n$env:X = \"$env:TOOLS\\codex\"", "TOOLS=?@1 X=?@2"},
      {"$msg = \"a $(if ($x) { 'b' }) c\"\n$env:X = 'v'", "X=v@2"},
  };
  for (const auto& c : cases) EXPECT_EQ(described(c.text), c.settings) << c.text;
}

TEST(PowerShellSettings, ProfilesSavedWithAByteOrderMarkOrAsUTF16) {
  const std::string line = "$env:X = '张三'\n";
  EXPECT_EQ(described("\xef\xbb\xbf" + line), "X=张三@1");
  std::string utf16le = "\xff\xfe";
  // '张' is U+5F20 and '三' U+4E09; the rest is ASCII.
  for (char c : std::string("$env:X = '")) utf16le += std::string{c, '\0'};
  utf16le += std::string("\x20\x5f\x09\x4e", 4);
  for (char c : std::string("'\r\n")) utf16le += std::string{c, '\0'};
  EXPECT_EQ(described(utf16le), "X=张三@1");
}

TEST(PowerShellSettings, TheShellReaderKnowsProfilesByTheirName) {
  EXPECT_EQ(shellDialectOf("C:/Users/zs/Documents/PowerShell/Microsoft.PowerShell_profile.ps1"),
            shellDialect::powershell);
  const auto found = shellSettings("$env:X = \"$HOME\\x\"\n$env:Y = 'y'", shellDialect::powershell);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].Value, std::nullopt);  // nothing is known without values given
  EXPECT_EQ(found[1].Value, "y");
}

}  // namespace
