/*
 * Serves the log folder as HTML pages. The listing escapes each matching file name and writes it
 * as a link. The viewer streams the file in 1024-byte reads, splits it into lines of at most 256
 * characters, and sends each line coloured by its level column through colourOf and sendLine.
 */
#include "web/LogPages.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/ContainedFile.h"
#include "web/ReplySink.h"
#include "web/ScriptText.h"

namespace {

constexpr std::size_t kLineLimit = 256;
// 256 × 6 = 1536 bytes.
constexpr int kEscapedLineSize = kLineLimit * 6;  // every byte may become "&quot;"
constexpr int kPauseEveryLines = 32;

struct LineColour {
  const char* colour;
  bool bold;
};

// The colour of a log line by its level column: columns 24 to 31 hold the
// right-aligned level name after the time stamp; "--" lines are banners.
LineColour colourOf(const char* line, std::size_t length) {
  // Columns past the end read as '\0', so short lines fall through to blue.
  auto at = [&](std::size_t column) { return column < length ? line[column] : '\0'; };
  if (at(0) == '-' && at(1) == '-') return {"#000000", true};
  // The bold checks come before the column-23 switch, so a letter there takes priority.
  const bool bold = at(24) == '-';
  if (at(24) == 'c') return {"#FF0000", bold};
  if (at(25) == 'w') return {"#DF6F00", bold};
  if (at(27) == 'd') return {"#A0A0A0", bold};
  if (at(27) == 't') return {"#808080", bold};
  if (at(28) == 'i') return {"#009F00", bold};
  switch (at(23)) {
    case 'c': return {"#FF0000", false};
    case 'd': return {"#A0A0A0", false};
    case 'i': return {"#009F00", false};
    case 't': return {"#808080", false};
    case 'w': return {"#DF6F00", false};
    default: return {"#0000FF", false};
  }
}

void sendLine(ReplySink& out, const char* line, std::size_t length, char* escaped) {
  const LineColour c = colourOf(line, length);
  escapeHtmlText(line, length, escaped, kEscapedLineSize);
  out.sendText("<font color=\"");
  out.sendText(c.colour);
  out.sendText(c.bold ? "\"><b>" : "\">");
  out.sendText(escaped);
  out.sendText(c.bold ? "</b></font><BR/>\n" : "</font><BR/>\n");
}

std::string escaped(const std::string& text) {
  // Room for six output bytes per input byte plus a terminator; the resize then trims to the text
  // before the first NUL.
  std::string result(text.size() * 6 + 1, '\0');
  escapeHtmlText(text.data(), text.size(), result.data(), static_cast<int>(text.size() * 6));
  result.resize(std::char_traits<char>::length(result.c_str()));
  return result;
}

}  // namespace

void writeLogFileListing(ReplySink& out, const char* folder) {
  out.sendText("Tessaryn log files:<BR/>\n<BR/>\n");
  std::vector<std::string> names = Platform::listFilesWithPrefix(folder, "tessaryn");
  std::sort(names.begin(), names.end());  // std::string compares bytes as unsigned
  // The sort is ascending, and the loop runs in reverse to list names in descending order.
  for (auto name = names.rbegin(); name != names.rend(); ++name) {
    const std::string text = escaped(*name);
    const std::string line = "<a href=\"" + text + "\">" + text + "</a><BR/>\n";
    out.sendText(line.c_str());
  }
  out.sendText("<BR/>\nEnd of list.<BR/>");
}

void writeLogFilePage(ReplySink& out, const char* folder, const char* name) {
  sendHttpHead(out, kTypeHtmlUtf8, false);
  out.sendText("Log file <b>");
  out.sendText(escaped(name).c_str());
  out.sendText("</b><BR/>\n<BR/><tt>\n");

  Platform::ContainedFile file(folder, name);
  // A file that did not open ends the page without "End of file".
  if (file.status() != Platform::ContainedFile::Status::Open) {
    // The name only: the page never tells where the log folder lies.
    out.sendText("<font color=#FF0000><b>File not found</b></font> - ");
    out.sendText(escaped(name).c_str());
    out.sendText("<BR/>\n");
    return;
  }
  char buffer[1024];
  char line[kLineLimit];
  char escapedLine[kEscapedLineSize + 1];
  std::size_t length = 0;
  int sent = 0;
  auto finishLine = [&] {
    sendLine(out, line, length, escapedLine);
    length = 0;
    // Sleeps 1 ms after every 32nd line sent.
    if (++sent % kPauseEveryLines == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  // Reading ends when the sink reports a broken connection or read returns 0.
  while (const std::size_t n = out.broken() ? 0 : file.read(buffer, sizeof buffer)) {
    for (std::size_t i = 0; i < n; ++i) {
      const char c = buffer[i];
      if (c == '\n' || c == '\r') {
        // Empty lines, and the second byte of a CR LF pair, produce nothing.
        if (length > 0) finishLine();
        continue;
      }
      // A full line is sent before the next character, so longer lines are split into pieces of
      // 256 characters.
      if (length == kLineLimit) finishLine();
      line[length++] = c;
    }
  }
  out.sendText("<BR/>\nEnd of file.<BR/>");
}
