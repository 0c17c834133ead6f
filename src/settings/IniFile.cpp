/*
 * Reads, renders and escapes INI-style settings held as an IniMap of sections, keys and values.
 * readIniFile opens the file, or its ".bak" copy when the file cannot be opened, and streams it in
 * 64 KiB blocks through LineParser. The result is swapped into the caller's map only after a
 * complete read, so a failed read leaves that map untouched. Lines over IniReadReport::kLineLimit
 * are skipped and their numbers reported. renderIniText writes sections and keys in the map's
 * iteration order with CRLF line ends.
 */
#include "settings/IniFile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

namespace {

constexpr size_t kReadBlock = 65536;

struct FileCloser {
  void operator()(std::FILE* f) const noexcept { std::fclose(f); }
};

// Opens path for reading; a directory is refused with EISDIR.
std::FILE* openForReading(const std::string& path) {
  // The "e" mode opens the file close-on-exec.
  std::FILE* f = std::fopen(path.c_str(), "rbe");
  if (f == nullptr) return nullptr;
  struct stat info {};
  // fopen can succeed on a directory, so the directory is rejected here instead of failing later
  // in fread.
  if (::fstat(::fileno(f), &info) == 0 && S_ISDIR(info.st_mode)) {
    std::fclose(f);
    errno = EISDIR;
    return nullptr;
  }
  return f;
}

// Builds the map line by line; a line is whole before it is parsed.
class LineParser {
 public:
  LineParser(IniMap& map, IniReadReport* report) : map(map), report(report) {}

  // A line split between two blocks builds up in `line` and is parsed only once its line feed
  // arrives.
  void feed(const char* data, size_t n) {
    while (n > 0) {
      const void* found = std::memchr(data, '\n', n);
      const size_t take = found != nullptr ? static_cast<size_t>(static_cast<const char*>(found) - data) : n;
      append(data, take);
      if (found == nullptr) return;
      endLine();
      data += take + 1;
      n -= take + 1;
    }
  }
  // The last line, when the file does not end in a line feed.
  void finish() {
    // Also reports a final line that overflowed, even though its text has already been dropped.
    if (!line.empty() || tooLong) endLine();
  }

 private:
  void append(const char* data, size_t n) {
    if (tooLong) return;
    // One byte beyond the limit tells a long line apart; a CR before the line
    // feed is part of the line end, so room for it is kept as well.
    if (line.size() + n > IniReadReport::kLineLimit + 2) {
      tooLong = true;
      line.clear();
      // Releases the memory of an overlong line at once.
      line.shrink_to_fit();
      return;
    }
    line.append(data, n);
  }

  void endLine() {
    ++lineNumber;
    // A UTF-8 byte order mark is dropped from the first line only.
    if (lineNumber == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
    size_t length = line.size();
    while (length > 0 && line[length - 1] == '\r') --length;
    if (tooLong || length > IniReadReport::kLineLimit) {
      if (report != nullptr) report->tooLongLines.push_back(lineNumber);
    } else {
      parse(std::string_view(line.data(), length));
    }
    line.clear();
    tooLong = false;
  }

  void parse(std::string_view text) {
    if (!text.empty() && text[0] == '[') {
      const size_t close = text.find(']');
      // "[name]" sets the section, and text after ']' is ignored. A '[' line with no ']' switches
      // to the section named "".
      section = close == std::string_view::npos ? std::string() : std::string(text.substr(1, close - 1));
      return;
    }
    const size_t equals = text.find('=');
    // Lines without '=' are skipped. The line is split at the first '=', so a value may contain
    // '='. Neither side is trimmed, and a repeated key keeps its last value.
    if (equals == std::string_view::npos) return;
    map[section][std::string(text.substr(0, equals))] = std::string(text.substr(equals + 1));
  }

  IniMap& map;
  IniReadReport* report;
  std::string section;
  std::string line;
  bool tooLong = false;
  long lineNumber = 0;
};

}  // namespace

bool readIniFile(const std::string& path, IniMap& map, IniReadReport* report) {
  if (path.empty()) return false;
  std::string readPath = path;
  std::unique_ptr<std::FILE, FileCloser> file(openForReading(path));
  // errno is saved now, before the second open overwrites it.
  int error = file ? 0 : errno;
  if (!file) {
    readPath = path + ".bak";
    file.reset(openForReading(readPath));
    // The main file's own failure is the one to report when the copy is absent too.
    if (!file && errno != ENOENT) error = errno;
  }
  if (!file) {
    if (report != nullptr) {
      // "missing" holds only when both the file and its copy are absent (ENOENT). Any other
      // failure is reported in `error` instead.
      report->missing = error == ENOENT;
      report->error = error == ENOENT ? 0 : error;
    }
    return false;
  }
  if (report != nullptr) report->readPath = readPath;

  IniMap read;
  LineParser parser(read, report);
  auto buffer = std::make_unique<char[]>(kReadBlock);
  size_t n = 0;
  while ((n = std::fread(buffer.get(), 1, kReadBlock, file.get())) > 0) parser.feed(buffer.get(), n);
  if (std::ferror(file.get()) != 0) {
    // EIO stands in for a read error that left errno at 0.
    if (report != nullptr) report->error = errno != 0 ? errno : EIO;
    return false;
  }
  parser.finish();
  // The caller's previous contents are replaced whole.
  map.swap(read);
  return true;
}

// The fallback is returned when either the section or the key is absent.
std::string iniGet(const IniMap& map, const std::string& section, const std::string& key,
                   const std::string& fallback) {
  const auto s = map.find(section);
  if (s == map.end()) return fallback;
  const auto k = s->second.find(key);
  return k == s->second.end() ? fallback : k->second;
}

std::string renderIniText(const IniMap& map) {
  std::string text;
  for (const auto& [section, keys] : map) {
    text += '[';
    text += section;
    text += "]\r\n";
    for (const auto& [key, value] : keys) {
      text += key;
      text += '=';
      text += value;
      text += "\r\n";
    }
  }
  return text;
}

// Each backslash is doubled, each line feed becomes a backslash followed by 'n', and each CR is
// dropped, so a value always stays on one INI line.
void escapeBackslashes(std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c != '\r') {
      out += c;
    }
  }
  text.swap(out);
}

void unescapeIniValue(std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Only the two sequences made by escapeBackslashes are decoded. A backslash before any other
    // character, or at the end, is kept as it is, so escaping and then unescaping gives back the
    // text without its CRs.
    if (text[i] == '\\' && i + 1 < text.size()) {
      if (text[i + 1] == 'n') {
        out += '\n';
        ++i;
        continue;
      }
      if (text[i + 1] == '\\') {
        out += '\\';
        ++i;
        continue;
      }
    }
    out += text[i];
  }
  text.swap(out);
}
