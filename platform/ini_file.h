// Reading and writing one value of an ini file.
//
// Stands in for the profile-string calls (GetPrivateProfileString / WritePrivateProfileString)
// that the client uses to leave its program name in Config.ini and the updater uses to read it.
// Reduced to what the two programs need: one value at a time, sections and keys matched without
// regard to ASCII case, lines starting with ';' or '#' are comments. A write changes only the
// one line it sets (or adds one line, or one section with its line); every other byte of the
// file, comments and line ends included, stays as it was. Files are bytes: no code page is
// assumed, so UTF-8 text passes through unchanged.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The value of `key` in the first section named `section` of the ini text `text`: the text after
// the first '=', blanks trimmed, one pair of enclosing double or single quotes removed. nullopt
// when the section or the key is absent.
std::optional<std::string> FindIniValue(std::string_view text, std::string_view section,
                                        std::string_view key);

// `text` with `key`=`value` set in the first section named `section`: an existing key line (the
// first) is replaced by key "=" value; a missing key is added after the section's last entry; a
// missing section is appended with the key. New lines take the text's line end (CRLF when its
// first line ends so, else LF). nullopt when section, key or value cannot be written as one line
// (a line break, a key that is empty or holds '=' or starts with '[', ';' or '#', a section
// holding ']').
std::optional<std::string> SetIniValue(std::string_view text, std::string_view section, std::string_view key,
                                       std::string_view value);

// FindIniValue over the file at `path`; nullopt also when the file cannot be read.
std::optional<std::string> ReadIniValue(const std::string& path, std::string_view section,
                                        std::string_view key);

// SetIniValue on the file at `path`, which is created when missing. The new content replaces the
// file in one rename, so a reader never sees half a file. False when nothing was written.
bool WriteIniValue(const std::string& path, std::string_view section, std::string_view key,
                   std::string_view value);

}  // namespace platform
