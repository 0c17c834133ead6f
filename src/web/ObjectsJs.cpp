#include "web/ObjectsJs.h"

#include <cstdio>
#include <cstring>

#include "params/Param.h"
#include "params/ParameterModel.h"
#include "params/names/HelpTextTable.h"
#include "web/ReplySink.h"
#include "web/ScriptBuffer.h"
#include "web/ScriptText.h"
#include "web/WidgetDeclarations.h"

const char* const kWidgetLibraryText = R"(var WIDGETTYPE = [];
WIDGETTYPE.OMITTED           = 0;
WIDGETTYPE.WAVE              = 1;
WIDGETTYPE.MPX               = 2;
WIDGETTYPE.RF                = 3;
WIDGETTYPE.PEQ               = 4;
WIDGETTYPE.DISPLAYONE        = 5;
WIDGETTYPE.DISPLAYTWO        = 6;
WIDGETTYPE.SLIDER            = 10;
WIDGETTYPE.BOOL_CHECK        = 11;
WIDGETTYPE.HEX               = 12;
WIDGETTYPE.DEC               = 13;
WIDGETTYPE.STRING            = 14;
WIDGETTYPE.ENUM              = 15;
WIDGETTYPE.BOOL_SWITCH       = 16;
WIDGETTYPE.ENUMACTION2       = 17;
WIDGETTYPE.MBBANDS           = 19;
WIDGETTYPE.BUTTON            = 20;
WIDGETTYPE.SPECTRUM          = 21;
WIDGETTYPE.ENUMACTION2A      = 22;
WIDGETTYPE.KORVELBRISELERROR = 23;
WIDGETTYPE.TESSARYNRECEIVER  = 24;
WIDGETTYPE.HEADER            = 25;
WIDGETTYPE.DISPLAYDBS        = 26;
WIDGETTYPE.LINK              = 27;
WIDGETTYPE.BOOL_STATUS       = 28;
WIDGETTYPE.LISTMANAGER       = 29;

var WIDGET = [];

function AddWidget(id, enabled, active, labels, value_texts, zoomable, editable) {
  WIDGET[id] = {};
  WIDGET[id].type = WIDGETTYPE.OMITTED;
  WIDGET[id].id = id;
  WIDGET[id].enabled = enabled;
  WIDGET[id].active = active;
  WIDGET[id].text = {};
  WIDGET[id].text.label = labels;
  WIDGET[id].text.value = value_texts;
  WIDGET[id].zoomable = zoomable;
  WIDGET[id].editable = editable;
  WIDGET[id].forced = true;
  WIDGET[id].show = true;
  WIDGET[id].dirty = 0;
}

function AddSlider(id, enabled, active, labels, value_texts, editable, value_numonly_text, position, preset_default_position, steps, steps_normal, steps_normal_drag, steps_fast) {
  AddWidget(id, enabled, active, labels, value_texts, false, editable);
  WIDGET[id].type = WIDGETTYPE.SLIDER;
  WIDGET[id].value = position;
  WIDGET[id].text.value_number = value_numonly_text;
  WIDGET[id].preset_default_value = preset_default_position;
  WIDGET[id].steps = steps;
  WIDGET[id].link_nof_bands_to = -2;
  WIDGET[id].dirty_t = 0;
  WIDGET[id].dirty_text = "";
  WIDGET[id].current_slider_pos = 0;
  WIDGET[id].number_slider_pos = 0;
  WIDGET[id].steps_normal = steps_normal;
  WIDGET[id].steps_normal_drag = steps_normal_drag;
  WIDGET[id].steps_fast = steps_fast;
}

function AddBool(id, enabled, active, labels, value_texts, editable, value, switch_type, show_inverted) {
  AddWidget(id, enabled, active, labels, value_texts, false, editable);
  if (switch_type == 0) WIDGET[id].type = WIDGETTYPE.BOOL_CHECK;
  if (switch_type == 1) WIDGET[id].type = WIDGETTYPE.BOOL_SWITCH;
  if (switch_type == 2) WIDGET[id].type = WIDGETTYPE.BOOL_STATUS;
  WIDGET[id].value = value;
  WIDGET[id].show_inverted = show_inverted;
}

function AddEnum(id, enabled, active, labels, value_texts, index, options, type_action2) {
  AddWidget(id, enabled, active, labels, value_texts, false, true);
  WIDGET[id].type = type_action2 ? WIDGETTYPE.ENUMACTION2 : WIDGETTYPE.ENUM;
  WIDGET[id].value = index;
  WIDGET[id].options = options;
}

function AddEnumPreset(id, enabled, active, labels, value_texts, index, options, type_action2) {
  AddWidget(id, enabled, active, labels, value_texts, false, true);
  WIDGET[id].type = WIDGETTYPE.ENUMACTION2A;
  WIDGET[id].value = index;
  WIDGET[id].options = options;
  WIDGET[id].dirty_preset = false;
  WIDGET[id].dirty_preset_data = [];
  WIDGET[id].loaded = false;
  WIDGET[id].saved = false;
  WIDGET[id].deleted = false;
}

function AddButton(id, enabled, active, labels, value_texts) {
  AddWidget(id, enabled, active, labels, value_texts, false, false);
  WIDGET[id].type = WIDGETTYPE.BUTTON;
}

function AddHeader(id, enabled, active, labels, value_texts) {
  AddWidget(id, enabled, active, labels, value_texts, false, false);
  WIDGET[id].type = WIDGETTYPE.HEADER;
}

function AddString(id, enabled, active, labels, editable, is_password, text, max_len) {
  AddWidget(id, enabled, active, labels, [text, text, text], false, editable);
  WIDGET[id].type = WIDGETTYPE.STRING;
  WIDGET[id].is_password = is_password;
  WIDGET[id].value = text;
  WIDGET[id].max_len = max_len;
}

function AddDisplayText(id, enabled, active, labels, value_texts, editable, is_password, text, max_len) {
  AddWidget(id, enabled, active, labels, value_texts, false, editable);
  WIDGET[id].type = WIDGETTYPE.STRING;
  WIDGET[id].is_password = is_password;
  WIDGET[id].value = text;
  WIDGET[id].max_len = max_len;
}

function AddHex(id, enabled, active, labels, value_texts, editable, value, digits) {
  AddWidget(id, enabled, active, labels, value_texts, false, editable);
  WIDGET[id].type = WIDGETTYPE.HEX;
  WIDGET[id].value = value;
  WIDGET[id].max_len = digits;
}

function AddDec(id, enabled, active, labels, value_texts, editable, value, digits) {
  AddWidget(id, enabled, active, labels, value_texts, false, editable);
  WIDGET[id].type = WIDGETTYPE.DEC;
  WIDGET[id].value = value;
  WIDGET[id].max_len = digits;
}

function AddDisplayOne(id, enabled, active, labels, value_texts, color) {
  AddWidget(id, enabled, active, labels, value_texts, false, false);
  WIDGET[id].type = WIDGETTYPE.DISPLAYONE;
  WIDGET[id].color = color;
  WIDGET[id].value = {main: -2, extra: -2, overlay: -2, median: -2, color_scheme: -2, error: ""};
  WIDGET[id].align_right = 0;
  WIDGET[id].dbs = 0;
  WIDGET[id].origin = 0;
}

function AddDisplayTwo(id, enabled, active, labels, value_texts, color) {
  AddWidget(id, enabled, active, labels, value_texts, false, false);
  WIDGET[id].type = WIDGETTYPE.DISPLAYTWO;
  WIDGET[id].color = color;
  WIDGET[id].value = [];
  WIDGET[id].value[0] = {main: -2, extra: -2, overlay: -2, median: -2, color_scheme: -2, gate: -2};
  WIDGET[id].value[1] = {main: -2, extra: -2, overlay: -2, median: -2, color_scheme: -2, gate: -2};
  WIDGET[id].value_average = {main: -2, extra: -2, overlay: -2, median: -2, color_scheme: -2, gate: -2};
  WIDGET[id].align_right = 0;
  WIDGET[id].origin = 0;
  WIDGET[id].dbs = 0;
}

function AddDisplayDbs(id, enabled, active, range, top) {
  WIDGET[id] = {};
  WIDGET[id].id = id;
  WIDGET[id].enabled = enabled;
  WIDGET[id].active = active;
  WIDGET[id].type = WIDGETTYPE.DISPLAYDBS;
  WIDGET[id].range = range;
  WIDGET[id].top = top;
}

function AddLink(id, enabled, active, labels, value_texts, url, is_upload) {
  AddWidget(id, enabled, active, labels, value_texts, false, false);
  WIDGET[id].type = WIDGETTYPE.LINK;
  WIDGET[id].url = url;
  WIDGET[id].is_upload = is_upload;
}

function AddListManager(id, enabled, active, labels, value_texts, value, min, max) {
  AddWidget(id, enabled, active, labels, value_texts, false, true);
  WIDGET[id].type = WIDGETTYPE.LISTMANAGER;
  WIDGET[id].value = value;
  WIDGET[id].min = min;
  WIDGET[id].max = max;
}

)";

namespace {

constexpr std::size_t kSendThreshold = 32768;
constexpr std::size_t kListSize = 803;
constexpr int kPartLimit = 100;
constexpr int kEscapedPartLimit = 200;
// The help text is copied while the script holds fewer characters than this.
constexpr std::size_t kHelpCopyLimit = 65534;

// Splits the label text at its first "|" into label and value part (each cut
// to 100 characters), escapes them and appends both as quoted list entries.
void appendLabelEntry(DeclarationPrefix& d, const char* text, bool withValue, bool first) {
  if (!first) {
    appendBounded(d.labels, ",", kListSize);
    appendBounded(d.values, ",", kListSize);
  }
  appendBounded(d.labels, "\"", kListSize);
  appendBounded(d.values, "\"", kListSize);
  if (text != nullptr && text[0] != '\0') {
    char label[kPartLimit + 1] = {};
    char value[kPartLimit + 1] = {};
    const char* bar = std::strchr(text, '|');
    const std::size_t labelLength = bar != nullptr ? static_cast<std::size_t>(bar - text) : std::strlen(text);
    std::memcpy(label, text, labelLength < kPartLimit ? labelLength : kPartLimit);
    if (bar != nullptr) std::strncpy(value, bar + 1, kPartLimit);
    char escaped[kEscapedPartLimit + 1];
    escapeJsText(label, escaped, kEscapedPartLimit);
    appendBounded(d.labels, escaped, kListSize);
    if (withValue) {
      escapeJsText(value, escaped, kEscapedPartLimit);
      appendBounded(d.values, escaped, kListSize);
    }
  }
  appendBounded(d.labels, "\"", kListSize);
  appendBounded(d.values, "\"", kListSize);
}

void appendHelpLine(ScriptBuffer& script, const HelpTextTable& help, int id) {
  const auto slot = static_cast<uint32_t>(id);
  const char* text = help.text(slot);
  if (!help.isShown(slot) || text[0] == '\0') return;
  script.appendFormat("WIDGET[%d].help = \"", id);
  for (const char* c = text; *c != '\0' && script.length < kHelpCopyLimit; ++c) {
    if (*c == '\n') {
      script.append("\\n");
    } else if (*c == '"') {
      script.append("\\\"");
    } else {
      script.text[script.length++] = *c;
      script.text[script.length] = '\0';
    }
  }
  script.append("\";\n");
}

void flush(ReplySink& out, ScriptBuffer& script) {
  if (script.length > 0) out.sendBytes(script.text, script.length);
  script.clear();
}

}  // namespace

void writeObjectsJsScript(ReplySink& out, ParameterModel& model, const HelpTextTable& help, int sessionId,
                          GuiIndex g, ScriptBuffer& script, const std::atomic<bool>* stopping) {
  sendHttpHead(out, "application/javascript; charset=ISO-8859-1", true);
  out.sendText("var WEBSOCKETS_SUPPORTED = true ;\n\n");
  char guiIndexLine[64];
  std::snprintf(guiIndexLine, sizeof guiIndexLine, "var GUI_INDEX = \"%d\";\n\n", sessionId);
  out.sendText(guiIndexLine);
  out.sendText(kWidgetLibraryText);
  if (stopping != nullptr && stopping->load(std::memory_order_acquire)) return;

  script.clear();
  DeclarationPrefix d;
  for (Param* p : model.parameters()) {
    if (p == nullptr || p->id < 0 || p->typeCode == ParamType::kAlias) continue;
    const bool enabled = p->guiEnabled.load(std::memory_order_acquire) &&
                         (p->typeCode != ParamType::kButton || p->isGuiFlagSet(g));
    std::snprintf(d.idPrefix, sizeof d.idPrefix, "%d,%s,%s", p->id, enabled ? "true" : "false",
                  p->isShownFor(g) ? "true" : "false");
    d.labels[0] = '\0';
    d.values[0] = '\0';
    for (int k = 0; k < 4; ++k) {
      appendLabelEntry(d, p->labelText(g, k), p->typeCode != ParamType::kString, k == 0);
    }
    appendWidgetDeclaration(script, *p, g, d);
    appendHelpLine(script, help, p->id);
    if (script.length > kSendThreshold) flush(out, script);
  }
  flush(out, script);
}
