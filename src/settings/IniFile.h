#pragma once

#include <map>
#include <string>

// Settings-file map: section name -> (key -> value text). std::string compares
// through char_traits<char>, i.e. byte-wise as unsigned characters, shorter
// text first when one is a prefix of the other; names are kept exactly as read.
using IniSection = std::map<std::string, std::string>;
using IniMap = std::map<std::string, IniSection>;

// Reads path (or, when it cannot be opened, path + ".bak") into map. A line
// ends at each line feed; CR and LF at its end are dropped; at most 32767
// characters are read at a time, so a longer line continues as the next line.
// "[name]..." switches the section (no "]" switches to ""), "key=value" stores
// both exactly as they stand, every other line is ignored. False for an empty
// path or when neither file opens; true otherwise, also for an empty file.
bool readIniFile(const std::string& path, IniMap& map);

// The stored value of section/key, or fallback when either is absent.
std::string iniGet(const IniMap& map, const std::string& section, const std::string& key,
                   const std::string& fallback);

// "[section]" then "key=value" lines in map order, each ending in CR LF.
std::string renderIniText(const IniMap& map);

// Writes a value so that it stays on its line: a backslash becomes two, a line
// feed becomes backslash + "n", a carriage return is dropped.
void escapeBackslashes(std::string& text);
// Decodes backslash + "n" to a line feed and two backslashes to one, scanning
// once from the start; any other backslash stays.
void unescapeIniValue(std::string& text);
