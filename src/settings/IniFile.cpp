#include "settings/IniFile.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

constexpr int kLineBufferSize = 32768;

struct FileCloser {
  void operator()(std::FILE* f) const noexcept { std::fclose(f); }
};

}  // namespace

bool readIniFile(const std::string& path, IniMap& map) {
  if (path.empty()) return false;
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rbe"));
  if (!file) file.reset(std::fopen((path + ".bak").c_str(), "rbe"));
  if (!file) return false;

  std::string section;
  auto buffer = std::make_unique<char[]>(kLineBufferSize);
  while (std::fgets(buffer.get(), kLineBufferSize, file.get()) != nullptr) {
    size_t length = std::strlen(buffer.get());
    while (length > 0 && (buffer[length - 1] == '\r' || buffer[length - 1] == '\n')) --length;
    const std::string line(buffer.get(), length);
    if (!line.empty() && line[0] == '[') {
      const size_t close = line.find(']');
      section = close == std::string::npos ? std::string() : line.substr(1, close - 1);
      continue;
    }
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    map[section][line.substr(0, equals)] = line.substr(equals + 1);
  }
  return true;
}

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
