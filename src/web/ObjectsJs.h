#pragma once

#include <atomic>
#include <span>
#include <string_view>

#include "params/GuiFlags.h"

class Param;
class ParameterModel;
class ReplySink;
struct HelpTextTable;
struct ScriptBuffer;

// The widget declaration script "/objects.js" for a session that has been
// resolved already (sessionId as the client names it, g its GuiIndex): the
// no-cache head, the two variables, the widget library text, then one
// declaration per tree entry with an id and its help line. Sent in pieces of
// more than 32,768 characters and at the end. stopping, when given and set,
// ends the reply after the library text.
void writeObjectsJsScript(ReplySink& out, ParameterModel& model, const HelpTextTable& help, int sessionId,
                          GuiIndex g, ScriptBuffer& script, const std::atomic<bool>* stopping = nullptr);
// The same over the given entries in tree order (the model's parameters()).
void writeObjectsJsScript(ReplySink& out, std::span<Param* const> parameters, const HelpTextTable& help,
                          int sessionId, GuiIndex g, ScriptBuffer& script,
                          const std::atomic<bool>* stopping = nullptr);

// The fixed widget library text (WIDGETTYPE, WIDGET and the declaring
// functions), built in from src/web/assets/common/widget-library.js.
std::string_view widgetLibraryText() noexcept;
