/*
 * Turns one parameter into one inline script element of the classic settings page. Its
 * document.write joins BoxIn(...), a widget call and BoxOut(), and these builders come from the
 * script that writeClassicWidgetScript puts in the page head. The label is split at its first bar
 * into an escaped title and an escaped value text. The type code then picks the widget call, the
 * text alignment and the box style, and an alias entry may override the box size. A link is the
 * one kind written as plain HTML without a box.
 */
#include "web/ClassicWidgetPage.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "params/PBool.h"
#include "params/PDec.h"
#include "params/PEnum.h"
#include "params/PString.h"
#include "params/ParamSlider.h"
#include "web/ClassicPageState.h"
#include "web/ReplySink.h"
#include "web/ScriptText.h"

namespace {

// Limits in characters before escaping: title and value of a label, a text or link value, one
// choice option, and a whole widget or link piece.
constexpr int kTitleLimit = 31;
constexpr int kValueLimit = 32;
constexpr int kTextValueLimit = 8192;
constexpr int kOptionLimit = 8191;
constexpr std::size_t kWidgetLimit = 32767;

// Codes that use the parameter's own label. Every other code gets " | ", which splits into the
// title " " and the value " ".
bool hasOwnLabel(int code) {
  return (code >= 2 && code <= 13) || code == 16 || code == 30 || code == 40 || code == 49 || code == 53 ||
         code == 54;
}

bool isChoiceCode(int code) { return code == 11 || code == 12 || code == 13 || code == 49; }

// A choice widget with one of these ids writes nothing at all, not even its box.
bool isSkippedAction(int code, int id) {
  return isChoiceCode(code) && ((id >= 10371 && id <= 10373) || id == 10375 || id == 10376);
}

struct LabelParts {
  char title[kTitleLimit * 5 + 1];  // escaped; a byte may grow to five
  char value[kValueLimit * 5 + 1];
};

// The title is the text before the first bar, cut to 31 characters. The value is everything after
// it with each further bar dropped, cut to 32 kept characters: "Gain|12|dB" gives "Gain" and
// "12dB". Without a bar, the first 31 characters of the label become the title, the value stays
// empty and a note goes to stderr. A null label gives two empty texts.
void splitLabel(const char* label, LabelParts& parts) {
  // Zero-filled, so the cut copies below stay terminated.
  char title[kTitleLimit + 1] = {};
  char value[kValueLimit + 1] = {};
  const char* bar = label != nullptr ? std::strchr(label, '|') : nullptr;
  if (label == nullptr || bar == nullptr) {
    std::fprintf(stderr, "Missing split in entry \"%s\"\n", label != nullptr ? label : "");
    std::strncpy(title, label != nullptr ? label : "", kTitleLimit);
  } else {
    const std::size_t n = static_cast<std::size_t>(bar - label);
    std::memcpy(title, label, n < kTitleLimit ? n : kTitleLimit);
    std::size_t k = 0;
    for (const char* s = bar + 1; *s != '\0' && k < kValueLimit; ++s) {
      if (*s != '|') value[k++] = *s;
    }
  }
  escapeClassicText(title, parts.title, kTitleLimit * 5);
  escapeClassicText(value, parts.value, kValueLimit * 5);
}

// The canvas displays and the other kinds that the classic page script draws
// itself (its Html5 placeholder).
bool isHtml5Code(int code) {
  return (code >= 17 && code <= 19) || (code >= 21 && code <= 28) || code == 31 || code == 32 || code == 45 ||
         code == 48 || code == 51;
}

// The options of a choice widget, each escaped and cut to 8,191 characters. An
// action list (type 13) shows an entry without text as a bare "<option>".
void appendOptions(std::string& widget, PEnum& e) {
  // When nothing was detected, the selected index is choiceCount. Only an entry at that index, if
  // the client list reaches it, is marked.
  const int selected = e.notDetected ? e.choiceCount : e.value;
  const int n = e.clientChoiceCount();
  static thread_local char escaped[kOptionLimit + 1];
  for (int k = 0; k < n; ++k) {
    char tag[64];
    if (e.typeCode == ParamType::kEnumAction && e.choiceText(k)[0] == '\0') {
      std::snprintf(tag, sizeof tag, "<option>");
    } else {
      std::snprintf(tag, sizeof tag, "<option value=\"%d\"%s>", e.choiceValue(k), k == selected ? " selected" : "");
    }
    escapeClassicText(e.choiceText(k), escaped, kOptionLimit);
    std::string option = std::string(tag) + escaped + "</option>";
    // The cut covers the whole option, tags included.
    if (option.size() > kOptionLimit) option.resize(kOptionLimit);
    widget += option;
  }
}

// The link's own piece of HTML in place of the box: an upload form, or a link
// in the page's white text. Title and address are escaped like every classic
// text; the address is the program's own.
void writeLink(ClassicContext& c, const Param& p, const LabelParts& label) {
  static thread_local char url[kTextValueLimit + 1];
  escapeClassicText(p.linkUrl(), url, kTextValueLimit);
  std::string piece;
  piece.reserve(512 + 2 * std::strlen(url));
  const std::string id = std::to_string(p.id);
  // The upload form hides its file input. The visible submit button clicks that input instead of
  // submitting, and choosing a file submits the form.
  if (p.isUploadLink()) {
    piece = "<div style=\"float: left;\" ><form name=\"" + id + "\" action=\"" + url +
            "\" enctype=\"multipart/form-data\" method=\"post\"><input type=\"file\" name=\"selectedFile" + id +
            "\" id=\"selectedFile" + id +
            "\" style=\"display: none;\" onchange=\"form.submit()\"/><input type=\"submit\" value=\"" + label.title +
            "\" onclick=\"event.preventDefault(); document.getElementById('selectedFile" + id +
            "').click();\" /></form></div>";
  } else {
    piece = std::string("<div style=\"float: left;\" >\"&nbsp;<a href=") + url +
            "><font size=2 color=#FFFFFF>" + label.title + "</font></a></div>\"";
  }
  if (piece.size() > kWidgetLimit) piece.resize(kWidgetLimit);
  c.out.sendText(piece.c_str());
}

}  // namespace

void writeClassicWidgetPage(ClassicContext& c, Param& p, Param& entry, int sessionId) {
  // g is the session's slot for labelText; an unknown session gives a negative slot and no output.
  const int g = c.sessions.lookup(sessionId);
  if (g < 0) return;
  const int code = p.typeCode;
  if (isSkippedAction(code, p.id)) return;

  LabelParts label;
  splitLabel(hasOwnLabel(code) ? p.labelText(g, 0) : " | ", label);
  if (code == ParamType::kLink) {
    writeLink(c, p, label);
    return;
  }

  const bool enabled = p.guiEnabled.load(std::memory_order_acquire);
  std::string widget;
  const char* style = "panel2";
  int align = 0;
  char piece[512];
  switch (code) {
    case 1:
      widget = "''";
      break;
    case ParamType::kBool: {
      auto& b = static_cast<PBool&>(p);
      // on is the value flipped when the switch is inverted, and it picks the image. WidgetBool
      // still gets 0 for a set value and 1 for an unset one.
      const bool on = b.inverted != b.getValue();
      const char* look = enabled ? (on ? "on" : "off") : (on ? "on-disabled" : "off-disabled");
      std::snprintf(piece, sizeof piece, "WidgetBool(%d, %d, '%s', \"%s\", %d)", p.id, b.getValue() ? 0 : 1, look,
                    label.title, b.inverted ? 1 : 0);
      widget = piece;
      // BoxIn's alignment codes: 2 makes the box text a checkbox click target and 3 a button one.
      // -1 aligns it left, -2 hides it because the slider shows its own title, and 0 is plain.
      align = 2;
      break;
    }
    case ParamType::kFloat:
    case ParamType::kFloatDb:
    case ParamType::kFixedStepFloat:
    case ParamType::kSteppedFloat:
    case ParamType::kTilt:
    case ParamType::kInt: {
      auto* slider = dynamic_cast<ParamSlider*>(&p);
      const float range = slider != nullptr ? slider->range() : 0.0f;
      // Example: a range of 100 gives a right-click step of 0.01 of the bar. A zero range or a
      // non-slider gives step 0, so ticks leave the value as it is.
      const float step = range > 0.0f ? 1.0f / range : 0.0f;  // never "inf": the widget must stay a script
      std::snprintf(piece, sizeof piece, "WidgetSlider(%d, %f, %f, '%s', '%s', %d)", p.id,
                    static_cast<double>(slider != nullptr ? slider->position() : 0.0f), static_cast<double>(step),
                    label.value, label.title, enabled ? 1 : 0);
      widget = piece;
      align = -2;
      break;
    }
    case ParamType::kHex:
    case ParamType::kDec: {
      auto* number = dynamic_cast<PInt*>(&p);
      const long long value = number != nullptr ? number->getValue() : 0;
      const int digits = number != nullptr ? number->digits : 0;
      if (code == ParamType::kHex) {
        // Hex is padded to at least four digits, so 255 gives '00FF'; digits becomes the field's
        // maxlength.
        std::snprintf(piece, sizeof piece, "WidgetHex(%d, '%04llX', %d)", p.id,
                      static_cast<unsigned long long>(value), digits);
      } else {
        std::snprintf(piece, sizeof piece, "WidgetDec(%d, '%lld', %d)", p.id, value, digits);
      }
      widget = piece;
      break;
    }
    case 11:
    case 12:
    case 13:
    case 49:
      // The options go inside one quoted script string. After the cut, only as much of the closing
      // "')" is appended as fits, so the widget never passes kWidgetLimit.
      std::snprintf(piece, sizeof piece, "WidgetEnum(%d, '", p.id);
      widget = piece;
      if (auto* e = dynamic_cast<PEnum*>(&p)) appendOptions(widget, *e);
      if (widget.size() > kWidgetLimit) widget.resize(kWidgetLimit);
      widget.append("')", std::min<std::size_t>(2, kWidgetLimit - widget.size()));
      align = -1;
      break;
    case ParamType::kString: {
      auto& s = static_cast<PString&>(p);
      static thread_local char escaped[kTextValueLimit + 1];
      escapeClassicText(s.isMasked() ? "" : s.getValue().c_str(), escaped, kTextValueLimit);
      std::snprintf(piece, sizeof piece, "WidgetString(%d, '", p.id);
      widget = std::string(piece) + escaped + "')";
      align = -1;
      break;
    }
    case ParamType::kButton:
      std::snprintf(piece, sizeof piece, "WidgetClickableButton(%d)", p.id);
      widget = piece;
      align = 3;
      break;
    case ParamType::kHr:
      std::snprintf(piece, sizeof piece, "WidgetOpenButton(%d, 0)", p.id);
      widget = piece;
      // "closed" makes BoxIn draw the box without a background image.
      style = "closed";
      break;
    default:
      if (isHtml5Code(code)) {
        std::snprintf(piece, sizeof piece, "Html5(%d)", p.id);
        widget = piece;
        break;
      }
      // Quoted, so the message is still a script string for document.write.
      std::snprintf(piece, sizeof piece, "'%s Unknown type %d'", label.value, code);
      widget = piece;
      style = "empty";
      break;
  }

  // An alias entry's size percentages win when non-negative; BoxIn scales the column width and box
  // height by them.
  const int width = &entry != &p && entry.widthPercent >= 0 ? entry.widthPercent : p.widthPercent;
  const int height = &entry != &p && entry.heightPercent >= 0 ? entry.heightPercent : p.heightPercent;
  std::snprintf(piece, sizeof piece, "BoxIn(%d, '%s', \"%s\", %d, '%s', %s, %d, %d)", p.id, style, label.title,
                align, enabled ? "enabled" : "disabled", "false", width, height);
  // The seven sends form one expression, document.write(BoxIn(...) + widget + BoxOut()), so their
  // order matters.
  c.out.sendText("<script type=\"text/javascript\">document.write(");
  c.out.sendText(piece);
  c.out.sendText(" + ");
  c.out.sendText(widget.c_str());
  c.out.sendText(" + ");
  c.out.sendText("BoxOut()");
  c.out.sendText(");</script>");
}
