/*
 * Writes the frameset page as one HTML reply after its HTTP head. The frameset has three columns:
 * a 128-pixel left frame, a 1-pixel separator and the rest of the width for the right frame. The
 * left and right frames are tied to the session by their query.
 */
#include "web/FramesetPage.h"

#include <cstdio>

#include "web/ReplySink.h"

void writeFramesetPage(ReplySink& out, int sessionId) {
  sendHttpHead(out, kTypeHtmlUtf8, false);
  // 256 bytes hold either frame line with any int session id; snprintf cuts anything longer.
  char line[256];
  out.sendText("<html>\n");
  out.sendText("<head>\n");
  out.sendText(
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0, maximum-scale=1.0, "
      "user-scalable=no\" />\n");
  out.sendText("<title>Korvel Tessaryn Rarerud web interface</title>\n");
  out.sendText("<script type=\"text/javascript\">");
  out.sendText("var top_gui_index = -1;");
  out.sendText("var right_gui_index = -1;");
  out.sendText("</script>");
  out.sendText("</head>\n");
  out.sendText("<FRAMESET ID=\"LeftSet\" cols=\"128,1,*\" border=\"0\" framespacing=\"0\">\n");
  // The session id is the query of the left and right frame sources, so both frames load under the
  // same session.
  std::snprintf(line, sizeof line,
                "  <FRAME src=\"left/?%d\" frameborder=\"0\" marginwidth=\"1\" marginheight=\"1\" name=\"left\" "
                "scrolling=\"no\" noresize>\n",
                sessionId);
  out.sendText(line);
  out.sendText(
      "  <FRAME src=\"/html/Korvel/white.html\" frameborder=\"0\" marginwidth=\"1\" marginheight=\"1\" "
      "name=\"white\" scrolling=\"no\" noresize>\n");
  std::snprintf(line, sizeof line,
                "    <FRAME src=\"empty/?%d\" frameborder=\"0\" marginwidth=\"1\" marginheight=\"1\" name=\"right\" "
                "scrolling=\"auto\" noresize>\n",
                sessionId);
  out.sendText(line);
  out.sendText("</FRAMESET>\n");
  out.sendText("<NOFRAMES><body>Please use a browser with frames support.</body></NOFRAMES>\n");
  out.sendText("</html>\n");
}
