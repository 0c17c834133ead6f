/*
 * Writes the CSS block of the classic settings page, sized from the shared ClassicPageState.
 * Column and separator widths follow columnWidth, and box sizes follow classicBoxHeight and
 * classicBoxGap. The state is repaired before use: a non-positive column width becomes the
 * default, and the box figures are reset on every call. The class names match the ones the
 * overview writer emits for columns, separators and the filter container.
 */
#include "web/ClassicStyleSheet.h"

#include <cstdarg>
#include <cstdio>

#include "web/ClassicPageState.h"
#include "web/ReplySink.h"

namespace {

// Same default as the overview's, used when no usable width was computed.
constexpr int kDefaultColumnWidth = 224;

// The printf attribute lets the compiler check each call's arguments against its format.
void sendFormat(ReplySink& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void sendFormat(ReplySink& out, const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  out.sendText(line);
}

}  // namespace

void writeClassicStyleSheet(ReplySink& out, ClassicPageState& state) {
  // The repaired width is written back, so later writers using the same state see 224 as well.
  if (state.columnWidth <= 0) state.columnWidth = kDefaultColumnWidth;
  // Box height and gap are reset on each call, overwriting any earlier values.
  state.classicBoxHeight = 80;
  state.classicBoxGap = 2;
  const int w = state.columnWidth;
  const int h = state.classicBoxHeight;
  const int g = state.classicBoxGap;
  // Image URLs in the formatted rules use this folder; the filter-container rule sends the same
  // path as a literal.
  const char* imageFolder = "/image/";

  out.sendText("<!-- -------------------------------------------------------- -->\n");
  out.sendText("<!--                                                          -->\n");
  out.sendText("<!--        CSS definitions - override to make new skin       -->\n");
  out.sendText("<!--                                                          -->\n");
  out.sendText("<!-- -------------------------------------------------------- -->\n");
  out.sendText("<style type=\"text/css\">\n");
  out.sendText("    body {font-family: Arial,Helvetica,sans-serif;}\n");
  out.sendText("    table {border: 0; table-layout: fixed;}\n");
  out.sendText("    td { padding:0px; text-align:left; }\n");
  out.sendText("    th { padding:0px; text-align:left; font-size: 15px;}\n");
  out.sendText("    tr { vertical-align:top; }\n");
  out.sendText("    td.test { background-color: #E0E0E0 }\n");
  // In formatted lines %% yields one literal percent sign, while lines sent through sendText carry
  // a single % as is.
  sendFormat(out,
             "    div.enabled  { position:relative; width:100%%; height:100%%; color: #FFFFFF; "
             "text-overflow:ellipsis;white-space:nowrap; font-size: %2dpx;}\n",
             11);
  sendFormat(out,
             "    div.disabled { position:relative; width:100%%; height:100%%; color: #808080; "
             "text-overflow:ellipsis;white-space:nowrap; font-size: %2dpx;}\n",
             11);
  // Disabled selects and inputs get a grey-blue background instead of white.
  out.sendText("    select.enabled { background-color: #FFFFFF;}\n");
  out.sendText("    select.disabled { background-color: #8090A0;}\n");
  out.sendText("    input.enabled { background-color: #FFFFFF;}\n");
  out.sendText("    input.disabled { background-color: #8090A0;}\n");
  out.sendText("    div.newline {position: relative; clear: left;}\n");
  out.sendText(
      "    div.br-jumptonewline-emptyspace { position: relative; clear: left;                       height: 8px;}\n");
  out.sendText("    div.br-jumptonewline        { position: relative; clear: left;}\n");
  out.sendText("    div.column-0-cols {float: left;}\n");
  // Column classes 1 to 8 are i column widths plus 4: with w = 224, one column is 228 px and eight
  // are 1796 px. %4d pads to four characters, and counts above 8 get no rule.
  for (int i = 1; i <= 8; ++i) sendFormat(out, "    div.column-%d-cols {width:%4dpx; float: left;}\n", i, i * w + 4);
  // The 5 px gap taken by the separator div that closeColumn writes after each column.
  sendFormat(out, "    div.column-horizontal-separator {float: left; width: %dpx;}\n", 5);
  // Open separator containers use the same widths as column blocks with the same count.
  for (int i = 1; i <= 8; ++i) {
    sendFormat(out,
               "    div.hr-container-open-%d-cols { position: relative; float:left; width:%4dpx; background-image: "
               "url(%sweb__bg_container.png);}\n",
               i, i * w + 4, imageFolder);
  }
  // The closed copy written by writeSeparator is taken out of the flow and hidden; only the open
  // copy shows.
  out.sendText(
      "    div.hr-container-closed     { position: relative; float: left; position: absolute; visibility: "
      "hidden;}\n");
  out.sendText(
      "    div.hr-top                  { position: relative; clear: left;                       height: 20px; "
      "z-index: 1;}\n");
  // The heading sits 2 px down inside the 20 px hr-top and is centred over the header background
  // image.
  sendFormat(out,
             "    div.hr-heading              { position: absolute;            width:100%%; height: 19px;        "
             "        top: 2px;    text-align: center; font-size: 11px; font-weight: 2000; color: #000000; "
             "background-image: url(%sweb__bg_containerHeader.png);}\n",
             imageFolder);
  sendFormat(out,
             "    div.hr-separatorcontainer   { position: relative; clear: left; background-image: "
             "url(%sweb__bg_container.png);}\n",
             imageFolder);
  out.sendText(
      "    div.hr-separatortop         { position: relative; clear: left;                       height: 0px;}\n");
  // Separator headings inside a container are one column width wide.
  sendFormat(out,
             "    div.hr-separatorheading     { position: relative;            top:  0px; width:%dpx; height: "
             "13px;                             text-align: left; font-size: 11px; font-weight: 500; color: "
             "#FFFFFF; z-index: 1;}\n",
             w);
  out.sendText(
      "    div.hr-empty-space-below    { position: relative; width: 100%; height: 10px; float: left;}\n");
  // The filter subcontainer sits behind the content at z-index 0, shifted 2 px left and 5 px down.
  sendFormat(out,
             "    div.filter-subcontainer     { position: absolute; width:100%%; height: 100%%; z-index: 0; left: "
             "-%dpx; top: 5px; }\n",
             2);
  out.sendText("    div.filter-container        { position: relative; float: left; background-image: url(");
  out.sendText("/image/");
  out.sendText("web__bg_small.png); padding-left: 3px; width: 100%;}\n");
  out.sendText("    div.filter-content          { position: relative; float: left; top: 3px;}\n");
  // A box is a column width less the gap: 224 - 2 = 222 px wide by 80 px high, offset 5 px and
  // floating left so boxes fill a column side by side.
  sendFormat(out,
             "    div.box                     { position: relative; left: 5px; top:  0px; width:%3dpx; "
             "height:%3dpx; float: left;}\n",
             w - g, h);
  out.sendText(
      "    div.box-background          { position: absolute;            top:  0px; width: 100%; height: 100%;}\n");
  out.sendText(
      "    img.box-background-image    {                                           width: 100%; height: 100%; "
      "z-index:-10;}\n");
  // The box text variants differ in top offset and alignment. Checkbox and button texts sit 11 px
  // down at z-index 30, above their images at -20.
  sendFormat(out,
             "    div.box-text                { position: absolute; left:  5%%; top:%3dpx; width:  90%%;          "
             "                overflow:hidden; text-align: center;}\n",
             3);
  sendFormat(out,
             "    div.box-text-left           { position: absolute; left:  5%%; top:%3dpx; width:  90%%;          "
             "                overflow:hidden; text-align: left;}\n",
             0);
  sendFormat(out,
             "    div.box-text-checkbox       { position: absolute; left:  5%%; top:%3dpx; width:  78%%;          "
             "                overflow:hidden; text-align: center; z-index:30;}\n",
             11);
  sendFormat(out,
             "    div.box-text-button         { position: absolute; left:  5%%; top:%3dpx; width:  90%%;          "
             "                overflow:hidden; text-align: center; z-index:30;}\n",
             11);
  out.sendText(
      "    div.content                 { position: absolute;            top:  0px; width: 100%; height: 100%; "
      "}\n");
  out.sendText("    div.content-checkbox        {  }\n");
  out.sendText(
      "    img.content-checkbox-gui    {                                                                      "
      "z-index:-20;}\n");
  out.sendText(
      "    img.content-button-gui      {                                                                      "
      "z-index:-20;}\n");
  sendFormat(out,
             "    div.content-slider          { position: absolute; left: 0px; top:%3dpx; width: 100%%; height: "
             "100%%;}\n",
             3);
  out.sendText("    div.content-slider-gui      { position: absolute; left:  5%; top:  0px; width:  90%;}\n");
  // Slider back and bar share a top of 2 px and a height of 28 px. Z-indexes 2 and 3 put the bar
  // over the back, the texts at 4 above both, and the capture image at 5 on top, 4 px down and 30
  // px high.
  sendFormat(out,
             "    img.content-slider-gui-back { position: absolute;            top:%3dpx; width: 100%%; "
             "height:%3dpx; z-index:2;}\n",
             2, 28);
  sendFormat(out,
             "    img.content-slider-gui-bar  { position: absolute;            top:%3dpx;              "
             "height:%3dpx; z-index:3;}\n",
             2, 28);
  // The value text's alignment is passed in as a %s argument, here right.
  sendFormat(out,
             "    div.content-slider-value-text { position: absolute; left: 3px; top:%3dpx; width:  93%%;         "
             "      z-index:4; overflow:hidden; text-align: %s;}\n",
             18, "right");
  sendFormat(out,
             "    div.content-slider-title-text { position: absolute; right: 2px; top:%3dpx; width:  93%%;        "
             "       z-index:4; overflow:hidden; text-align: left;}\n",
             6);
  sendFormat(out,
             "    img.content-slider-capture  { position: absolute;            top:%3dpx; width: 100%%; "
             "height:%3dpx; z-index:5;}\n",
             4, 30);
  // Enum, string, hex and dec contents sit 13, 12, 12 and 12 px down, centred, with controls 90%
  // wide.
  sendFormat(out,
             "    div.content-enum            { position: absolute; left: 0px; top:%3dpx; width: 100%%;           "
             "                                text-align: center;}\n",
             13);
  out.sendText(" select.content-enum-gui        {                                           width:  90%;}\n");
  sendFormat(out,
             "    div.content-string          { position: absolute; left: 0px; top:%3dpx; width: 100%%;           "
             "                                text-align: center;}\n",
             12);
  out.sendText("  input.content-string-gui      {                                           width:  90%;}\n");
  sendFormat(out,
             "    div.content-hex             { position: absolute; left: 0px; top:%3dpx; width: 100%%;           "
             "                                text-align: center;}\n",
             12);
  out.sendText("  input.content-hex-gui         {                                           width:  90%;}\n");
  sendFormat(out,
             "    div.content-dec             { position: absolute; left: 0px; top:%3dpx; width: 100%%;           "
             "                                text-align: center;}\n",
             12);
  out.sendText("  input.content-dec-gui         {                                           width:  90%;}\n");
  out.sendText("</style>\n");
  // Trailing blank lines separate the style block from whatever the caller writes next.
  out.sendText("\n\n\n\n");
}
