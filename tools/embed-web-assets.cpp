// Build-time generator of the embedded web file tables.
//
// Usage: embed-web-assets MANIFEST ASSET_DIR NODE_MODULES_DIR OUTPUT.cpp
//
// Each manifest line (blank lines and lines starting with '#' are skipped):
//   TABLE NAME SOURCE [SOURCE...]
// TABLE is "modern", "classic" or "script" (texts the server writes into its
// own replies, which must be sent exactly as they are specified: their whole
// comment lines, those whose first non-blank characters are "//", are left
// out); NAME the served name; a SOURCE is a path
// under ASSET_DIR, or "npm:" and a path under NODE_MODULES_DIR. Several
// sources are joined in order with one line feed between two.
//
// A missing npm file, or any missing classic source, stops the build. A
// modern row whose own file does not exist yet is left out. Exit status 0 on
// success, 1 with a message on stderr otherwise.

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Row {
  std::string table;
  std::string name;
  std::string bytes;
};

bool readFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  out = text.str();
  return true;
}

// The text without its whole comment lines (a line whose first non-blank
// characters are "//"), line ends included.
std::string withoutCommentLines(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    const std::size_t first = text.find_first_not_of(" \t", at);
    if (first >= end || text.compare(first, 2, "//") != 0) out.append(text, at, end - at);
    at = end;
  }
  return out;
}

std::string cString(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7F && c != '?') {
      out += static_cast<char>(c);
    } else {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\%03o", c);
      out += escape;
    }
  }
  return out;
}

void writeTable(std::ostream& out, const std::vector<Row>& rows, const std::string& table, const char* symbol) {
  std::vector<const Row*> selected;
  for (const Row& row : rows) {
    if (row.table == table) selected.push_back(&row);
  }
  const std::string prefix = std::string("k") + symbol;
  out << "namespace {\n\nconst char* const " << prefix << "Names[] = {\n";
  for (const Row* row : selected) out << "    \"" << cString(row->name) << "\",\n";
  out << "};\n\nconst uint32_t " << prefix << "Offsets[] = {";
  std::size_t offset = 0;
  for (const Row* row : selected) {
    out << offset << "u, ";
    offset += row->bytes.size();
  }
  out << "};\n\nconst uint32_t " << prefix << "Lengths[] = {";
  for (const Row* row : selected) out << row->bytes.size() << "u, ";
  out << "};\n\nconst char " << prefix << "Blob[] =\n";
  constexpr std::size_t kChunk = 120;
  bool any = false;
  for (const Row* row : selected) {
    for (std::size_t at = 0; at < row->bytes.size(); at += kChunk) {
      out << "    \"" << cString(row->bytes.substr(at, kChunk)) << "\"\n";
      any = true;
    }
  }
  if (!any) out << "    \"\"\n";
  out << ";\n\n}  // namespace\n\nextern const WebAssetTable " << prefix << "Assets;\nconst WebAssetTable " << prefix
      << "Assets = {" << selected.size() << "u, " << prefix << "Names, " << prefix << "Offsets, " << prefix
      << "Lengths, " << prefix << "Blob};\n\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: embed-web-assets MANIFEST ASSET_DIR NODE_MODULES_DIR OUTPUT.cpp\n";
    return 1;
  }
  const std::string assetDir = argv[2];
  const std::string npmDir = argv[3];
  std::ifstream manifest(argv[1]);
  if (!manifest) {
    std::cerr << "embed-web-assets: cannot read " << argv[1] << "\n";
    return 1;
  }
  std::vector<Row> rows;
  std::string line;
  int lineNumber = 0;
  while (std::getline(manifest, line)) {
    ++lineNumber;
    std::istringstream words(line);
    Row row;
    if (!(words >> row.table) || row.table[0] == '#') continue;
    std::vector<std::string> sources;
    std::string source;
    words >> row.name;
    while (words >> source) sources.push_back(source);
    if ((row.table != "modern" && row.table != "classic" && row.table != "script") || row.name.empty() || sources.empty()) {
      std::cerr << argv[1] << ":" << lineNumber << ": malformed row\n";
      return 1;
    }
    bool complete = true;
    for (std::size_t i = 0; i < sources.size(); ++i) {
      const bool fromNpm = sources[i].rfind("npm:", 0) == 0;
      const std::string path = fromNpm ? npmDir + "/" + sources[i].substr(4) : assetDir + "/" + sources[i];
      std::string bytes;
      if (!readFile(path, bytes)) {
        if (fromNpm || row.table != "modern") {
          std::cerr << argv[1] << ":" << lineNumber << ": missing source " << path << "\n";
          return 1;
        }
        complete = false;  // a modern file not written yet: the row is left out
        break;
      }
      if (i > 0) row.bytes += '\n';
      row.bytes += row.table == "script" ? withoutCommentLines(bytes) : bytes;
    }
    if (complete) rows.push_back(std::move(row));
  }

  std::ostringstream out;
  out << "// Generated by tools/embed-web-assets.cpp from src/web/assets/web-assets.manifest; do not edit.\n"
         "#include \"web/WebAssetTable.h\"\n\n";
  writeTable(out, rows, "modern", "Modern");
  writeTable(out, rows, "classic", "Classic");
  writeTable(out, rows, "script", "Script");
  std::string previous;
  if (readFile(argv[4], previous) && previous == out.str()) return 0;  // keep the time stamp: no rebuild
  std::ofstream file(argv[4], std::ios::binary);
  file << out.str();
  if (!file) {
    std::cerr << "embed-web-assets: cannot write " << argv[4] << "\n";
    return 1;
  }
  return 0;
}
