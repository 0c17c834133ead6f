#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

// Settings-file map: section name -> (key -> value text). std::string compares
// through char_traits<char>, i.e. byte-wise as unsigned characters, shorter
// text first when one is a prefix of the other; names are kept exactly as read.
using IniSection = std::map<std::string, std::string>;
using IniMap = std::map<std::string, IniSection>;

// What a read found beyond the map: which file was read, why none was, and
// the lines it skipped.
struct IniReadReport {
  static constexpr size_t kLineLimit = 32767;  // the longest line that is parsed, line end excluded

  std::string readPath;                 // the file read (path or path + ".bak"); empty when none was
  bool missing = false;                 // neither file exists
  int error = 0;                        // errno of the failure when a file exists but cannot be read
  std::vector<long> tooLongLines;       // 1-based numbers of the lines skipped for their length
};

// Reads path (or, when it cannot be opened, path + ".bak") into map. A line
// ends at each line feed, whatever its length; CR and LF at its end are
// dropped; a line longer than IniReadReport::kLineLimit is skipped whole. A
// UTF-8 byte-order mark at the start of the file is skipped. "[name]..."
// switches the section (no "]" switches to ""), "key=value" stores both
// exactly as they stand (the last of a duplicate key wins), every other line
// is ignored. False for an empty path, when neither file opens, or when the
// file cannot be read to its end (the map then holds nothing); true
// otherwise, also for an empty file. The file is never modified.
bool readIniFile(const std::string& path, IniMap& map, IniReadReport* report = nullptr);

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
