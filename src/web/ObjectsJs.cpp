/*
 * Streams the widget declaration script. The head, the two variables and the fixed library text go
 * straight to the sink. Each parameter's declaration and help line are then built in the caller's
 * ScriptBuffer, which is flushed to the sink whenever it passes the send threshold and once more
 * at the end. One DeclarationPrefix is reused for every parameter: its two prefixes are rewritten
 * and its label and value lists are emptied before the four label entries go in, and
 * appendWidgetDeclaration then reads it. The stopping flag is checked once, after the library
 * text.
 */
#include "web/ObjectsJs.h"

#include <cstdio>
#include <cstring>

#include "params/Param.h"
#include "params/ParameterModel.h"
#include "params/names/HelpTextTable.h"
#include "web/ReplySink.h"
#include "web/ScriptBuffer.h"
#include "web/ScriptText.h"
#include "web/WebAssetTable.h"
#include "web/WidgetDeclarations.h"


namespace {

// The buffer is flushed after a parameter carries it past this, so a piece can exceed it by one
// declaration and help line.
constexpr std::size_t kSendThreshold = 32768;
// Bound given to every appendBounded call on the label and value lists.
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
  // A null or empty text still adds an empty quoted entry to both lists, so the two lists keep the
  // same number of entries.
  if (text != nullptr && text[0] != '\0') {
    char label[kPartLimit + 1] = {};
    char value[kPartLimit + 1] = {};
    const char* bar = std::strchr(text, '|');
    // The label ends at the first bar. For example, "Low|0" gives the label "Low" (length 3) and
    // the value "0".
    const std::size_t labelLength = bar != nullptr ? static_cast<std::size_t>(bar - text) : std::strlen(text);
    // label is zero-filled, so copying at most 100 characters leaves its terminator at label[100].
    std::memcpy(label, text, labelLength < kPartLimit ? labelLength : kPartLimit);
    // strncpy may leave value unterminated after 100 characters, but the zero-filled value[100]
    // still ends it.
    if (bar != nullptr) std::strncpy(value, bar + 1, kPartLimit);
    char escaped[kEscapedPartLimit + 1];
    escapeJsText(label, escaped, kEscapedPartLimit);
    appendBounded(d.labels, escaped, kListSize);
    // Without withValue (string parameters) the value entry stays "", even when the text has a
    // bar.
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
  // Slots that are not shown, and empty texts, add no help line.
  if (!help.isShown(slot) || text[0] == '\0') return;
  script.appendFormat("WIDGET[%d].help = \"", id);
  // Copying stops once the buffer holds kHelpCopyLimit characters. A longer text is cut there, but
  // the closing quote and semicolon are still appended.
  for (const char* c = text; *c != '\0' && script.length < kHelpCopyLimit; ++c) {
    if (*c == '\n') {
      script.append("\\n");
    } else if (*c == '"') {
      script.append("\\\"");
    } else {
      // Plain characters are stored directly, and the buffer is re-terminated after each one.
      script.text[script.length++] = *c;
      script.text[script.length] = '\0';
    }
  }
  script.append("\";\n");
}

// Sends only a non-empty buffer, but clears it in either case.
void flush(ReplySink& out, ScriptBuffer& script) {
  if (script.length > 0) out.sendBytes(script.text, script.length);
  script.clear();
}

}  // namespace

std::string_view widgetLibraryText() noexcept {
  return kScriptAssets.bytes(kScriptAssets.find("widget-library.js"));
}

void writeObjectsJsScript(ReplySink& out, ParameterModel& model, const HelpTextTable& help, int sessionId,
                          GuiIndex g, ScriptBuffer& script, const std::atomic<bool>* stopping) {
  writeObjectsJsScript(out, std::span<Param* const>(model.parameters()), help, sessionId, g, script, stopping);
}

void writeObjectsJsScript(ReplySink& out, std::span<Param* const> parameters, const HelpTextTable& help,
                          int sessionId, GuiIndex g, ScriptBuffer& script, const std::atomic<bool>* stopping) {
  // Never cacheable: the script names the session it opened and carries the
  // values of the moment. A cached copy would bring a reloaded page back with
  // a session the program no longer knows (after a restart: "409" for ever),
  // or with another tab's session and stale values.
  sendHttpHead(out, "application/javascript; charset=ISO-8859-1", false);
  out.sendText("var WEBSOCKETS_SUPPORTED = true ;\n\n");
  char guiIndexLine[64];
  std::snprintf(guiIndexLine, sizeof guiIndexLine, "var GUI_INDEX = \"%d\";\n\n", sessionId);
  out.sendText(guiIndexLine);
  const std::string_view library = widgetLibraryText();
  out.sendBytes(library.data(), library.size());
  // The head and library text are already sent, so a set flag ends the reply with no declarations.
  if (stopping != nullptr && stopping->load(std::memory_order_acquire)) return;

  script.clear();
  DeclarationPrefix d;
  for (Param* p : parameters) {
    // Null entries, negative ids and aliases get no declaration and no help line.
    if (p == nullptr || p->id < 0 || p->typeCode == ParamType::kAlias) continue;
    // A button also needs its GUI flag set for g; every other type depends on guiEnabled alone.
    const bool enabled = p->guiEnabled.load(std::memory_order_acquire) &&
                         (p->typeCode != ParamType::kButton || p->isGuiFlagSet(g));
    std::snprintf(d.idPrefix, sizeof d.idPrefix, "%d,%s,%s", p->id, enabled ? "true" : "false",
                  p->isShownFor(g) ? "true" : "false");
    // Unlike idPrefix, this prefix always declares the widget enabled and shown.
    std::snprintf(d.fixedPrefix, sizeof d.fixedPrefix, "%d,true,true", p->id);
    d.labels[0] = '\0';
    d.values[0] = '\0';
    // Four label entries per parameter; only the first, k == 0, has no leading comma.
    for (int k = 0; k < 4; ++k) {
      appendLabelEntry(d, p->labelText(g, k), p->typeCode != ParamType::kString, k == 0);
    }
    appendWidgetDeclaration(script, *p, g, d);
    appendHelpLine(script, help, p->id);
    if (script.length > kSendThreshold) flush(out, script);
  }
  // Sends whatever remains after the last threshold flush.
  flush(out, script);
}
