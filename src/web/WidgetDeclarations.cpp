/*
 * Appends the client script lines that declare one parameter's widget, chosen by its type code.
 * appendWidgetDeclaration formats the simple kinds itself and hands the others to helpers. Each
 * helper confirms the parameter's class with dynamic_cast and otherwise falls back to the bare
 * AddWidget line of appendUnknown. Every text value goes through escapeJsText into one per-thread
 * escape buffer before it is formatted into the script. That buffer's content is therefore only
 * good until the next text parameter is declared.
 */
#include "web/WidgetDeclarations.h"

#include <cmath>

#include "params/PBool.h"
#include "params/PDec.h"
#include "params/PEnum.h"
#include "params/PListManager.h"
#include "params/PString.h"
#include "params/Param.h"
#include "web/ScriptBuffer.h"
#include "web/ScriptText.h"

namespace {

// The number of empty message entries the error-list script creates on the client.
constexpr int kErrorListMessages = 64;
// The escape limit handed to escapeJsText; the buffer holds one more byte for the NUL.
constexpr int kTextValueLimit = 16384;
constexpr int kWaveCanvasWidth = 2048;
constexpr int kEqualiserCanvasWidth = 2048;
constexpr int kDisplayCanvasWidth = 1024;
constexpr int kSpectrumCanvasWidth = 64;

// Gives the JavaScript literals the script expects for flags.
const char* word(bool on) { return on ? "true" : "false"; }

// The one escape buffer of the text values: 16,384 characters and the NUL.
char* escapeBuffer() {
  // thread_local gives each thread serving declarations its own buffer; each text kind overwrites
  // it in turn.
  static thread_local char escaped[kTextValueLimit + 1];
  return escaped;
}

float clampedPosition(float x) {
  // NaN becomes 0 and every other value is held to [0, 1]; for example 1.3 gives 1 and -0.2 gives
  // 0.
  if (std::isnan(x)) return 0.0f;
  return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x);
}

// The base widget of a parameter whose kind the client does not know (or
// whose class lacks what its kind declares): its type stays OMITTED.
void appendUnknown(ScriptBuffer& script, const DeclarationPrefix& d) {
  script.appendFormat("AddWidget(%s,[%s],[%s],false,false); // No info available\n", d.idPrefix, d.labels,
                      d.values);
}

void appendSlider(ScriptBuffer& script, Param& p, GuiIndex g, const DeclarationPrefix& d, const char* editable) {
  auto* slider = dynamic_cast<ParamSlider*>(&p);
  auto* field = dynamic_cast<ParamTextfield*>(&p);
  // A slider needs both its position interface and its field text; a class lacking either is
  // declared unknown.
  if (slider == nullptr || field == nullptr) {
    appendUnknown(script, d);
    return;
  }
  const char* number = field->fieldText(g);
  // An integer slider passes its positions unclamped and only when its range is positive, with
  // fixed steps 1, 1, 1. A range of 0 gives "undefined,undefined,0.0,1,1,1".
  if (p.typeCode == ParamType::kInt) {
    script.appendFormat("AddSlider(%s,[%s],[%s],%s,\"%s\",", d.idPrefix, d.labels, d.values, editable, number);
    const float range = slider->range();
    if (range > 0.0f) {
      script.appendFormat("%f,%f", static_cast<double>(slider->position()),
                          static_cast<double>(slider->userPosition()));
    } else {
      script.append("undefined,undefined");
    }
    script.appendFormat(",%.1f,1,1,1);\n", static_cast<double>(range));
    return;
  }
  // The tilt and the fixed-step kind declare 1, 1, 10 whatever steps they hold.
  int small = 1, medium = 1, large = 10;
  if (p.typeCode == ParamType::kFloat || p.typeCode == ParamType::kFloatDb ||
      p.typeCode == ParamType::kSteppedFloat) {
    // steps overwrites the three values through its references.
    slider->steps(small, medium, large);
  }
  // Float positions are clamped to [0, 1] before they reach the client.
  script.appendFormat("AddSlider(%s,[%s],[%s],%s,\"%s\",%f,%f,%.1f,%d,%d,%d);\n", d.idPrefix, d.labels, d.values,
                      editable, number, static_cast<double>(clampedPosition(slider->position())),
                      static_cast<double>(clampedPosition(slider->userPosition())),
                      static_cast<double>(slider->range()), small, medium, large);
}

// AddDec (decimal) or AddHex (lower-case hexadecimal of the 64-bit value).
void appendNumberField(ScriptBuffer& script, Param& p, const DeclarationPrefix& d, const char* editable) {
  auto* number = dynamic_cast<PInt*>(&p);
  if (number == nullptr) {
    appendUnknown(script, d);
    return;
  }
  if (p.typeCode == ParamType::kHex) {
    // The cast to unsigned long long gives %llx its matching argument type.
    script.appendFormat("AddHex(%s,[%s],[%s],%s,\"%llx\",%d);\n", d.idPrefix, d.labels, d.values, editable,
                        static_cast<unsigned long long>(number->getValue()), number->digits);
  } else {
    script.appendFormat("AddDec(%s,[%s],[%s],%s,\"%lld\",%d);\n", d.idPrefix, d.labels, d.values, editable,
                        number->getValue(), number->digits);
  }
}

// The options go straight into the script buffer; a choice text is cut where
// the buffer ends.
void appendEnum(ScriptBuffer& script, Param& p, const DeclarationPrefix& d) {
  auto* e = dynamic_cast<PEnum*>(&p);
  if (e == nullptr) {
    appendUnknown(script, d);
    return;
  }
  script.appendFormat("AddEnum(%s,[%s],[%s],%d,[", d.idPrefix, d.labels, d.values, e->getValue());
  const int n = e->clientChoiceCount();
  for (int i = 0; i < n; ++i) {
    if (i > 0) script.append(",");
    script.appendFormat("{v:%d,l:%d,t:\"", e->choiceValue(i), e->choiceLevel(i));
    // The choice text is escaped straight into the script's free space. Length is then advanced
    // over it by scanning to the NUL that escapeJsText leaves behind.
    const std::size_t room = script.room();
    escapeJsText(e->choiceText(i), script.text + script.length, static_cast<int>(room));
    while (script.text[script.length] != '\0') ++script.length;
    script.append("\"}");
  }
  // The trailing flag is 1 only for the action enum.
  script.appendFormat("],%d);\n", p.typeCode == ParamType::kEnumAction ? 1 : 0);
}

void appendWave(ScriptBuffer& script, const Param& p, const DeclarationPrefix& d) {
  // A wave widget is declared enabled, unlike the other canvas kinds.
  script.appendFormat("AddWidget(%s,[%s],[%s],true,false);\n", d.idPrefix, d.labels, d.values);
  script.appendFormat(
      "WIDGET[%d].type = WIDGETTYPE.WAVE;\nWIDGET[%d].background = \"#808080\";WIDGET[%d].display_seconds = "
      "0;\nWIDGET[%d].canvas_max_width = %d;\n",
      p.id, p.id, p.id, p.id, kWaveCanvasWidth);
}

// The canvas displays without zoom: MPX, multiband, RF, spectrum, receiver.
void appendCanvasDisplay(ScriptBuffer& script, const Param& p, const DeclarationPrefix& d, const char* type,
                         int canvasWidth) {
  // Only the type name and the canvas width differ between these displays.
  script.appendFormat("AddWidget(%s,[%s],[%s],false,false);\n", d.idPrefix, d.labels, d.values);
  script.appendFormat(
      "WIDGET[%d].type = WIDGETTYPE.%s;\nWIDGET[%d].background = \"#808080\";\nWIDGET[%d].canvas_max_width = "
      "%d;\n",
      p.id, type, p.id, p.id, canvasWidth);
}

// The client reads the statement without its semicolon: the line end closes it.
void appendEqualiser(ScriptBuffer& script, const Param& p, const DeclarationPrefix& d) {
  // The fifth argument is true here, as for the error list.
  script.appendFormat("AddWidget(%s,[%s],[%s],false,true);\n", d.idPrefix, d.labels, d.values);
  script.appendFormat("WIDGET[%d].type = WIDGETTYPE.PEQ;\n", p.id);
  script.appendFormat(
      "WIDGET[%d].needs_update = true;\nWIDGET[%d].background = \"#808080\";\nWIDGET[%d].is_percentage = "
      "%d\nWIDGET[%d].canvas_max_width = %d;\n",
      p.id, p.id, p.id, p.isPercentage() ? 1 : 0, p.id, kEqualiserCanvasWidth);
}

void appendErrorList(ScriptBuffer& script, Param& p, const DeclarationPrefix& d) {
  // The 64 empty messages are built by a loop in the script itself, not by 64 declared lines.
  script.appendFormat("AddWidget(%s,[%s],[%s],false,true);\n", d.idPrefix, d.labels, d.values);
  script.appendFormat("WIDGET[%d].type = WIDGETTYPE.KORVELBRISELERROR;\n", p.id);
  script.appendFormat("WIDGET[%d].errors = [];\n", p.id);
  script.appendFormat("for (let i = 0; i < %d; i++) {\n", kErrorListMessages);
  script.appendFormat("  WIDGET[%d].errors[i] = {};\n", p.id);
  script.appendFormat("  WIDGET[%d].errors[i].text = \"\";\n", p.id);
  script.appendFormat("  WIDGET[%d].errors[i].id = -1;\n", p.id);
  script.appendFormat("  WIDGET[%d].errors[i].count = 0;\n", p.id);
  script.appendFormat("  WIDGET[%d].errors[i].dirty = 0;\n", p.id);
  script.append("}\n");
}

}  // namespace

void appendWidgetDeclaration(ScriptBuffer& script, Param& p, GuiIndex g, const DeclarationPrefix& d) {
  // The editable flag comes from the parameter's GUI flag for client g and is passed to every kind
  // that takes it.
  const char* editable = word(p.isGuiFlagSet(g));
  switch (p.typeCode) {
    case ParamType::kBool: {
      // Here the type code alone chooses the PBool class; no dynamic_cast confirms it.
      auto& b = static_cast<PBool&>(p);
      script.appendFormat("AddBool(%s,[%s],[%s],%s,%d,%d,%d);\n", d.idPrefix, d.labels, d.values, editable,
                          b.getValue() ? 1 : 0, b.displayMode, b.inverted ? 1 : 0);
      return;
    }
    case ParamType::kFloat:
    case ParamType::kFloatDb:
    case ParamType::kFixedStepFloat:
    case ParamType::kSteppedFloat:
    case ParamType::kTilt:
    case ParamType::kInt:
      appendSlider(script, p, g, d, editable);
      return;
    case ParamType::kHex:
    case ParamType::kDec:
      appendNumberField(script, p, d, editable);
      return;
    case ParamType::kEnum:
    case ParamType::kEnumAction:
      appendEnum(script, p, d);
      return;
    case ParamType::kSubLevel:
    case ParamType::kHr:
    case ParamType::kButton:
      // The sub-level and the horizontal rule both declare a header; only the button differs.
      script.appendFormat(p.typeCode == ParamType::kButton ? "AddButton(%s,[%s],[%s]);\n" : "AddHeader(%s,[%s],[%s]);\n",
                          d.idPrefix, d.labels, d.values);
      return;
    case ParamType::kString: {
      auto& s = static_cast<PString&>(p);
      char* escaped = escapeBuffer();
      // A masked string never sends its value: the client gets an empty text and the masked flag
      // true.
      if (s.isMasked()) {
        escaped[0] = '\0';
      } else {
        escapeJsText(s.getValue().c_str(), escaped, kTextValueLimit);
      }
      script.appendFormat("AddString(%s,[%s],%s,%s,\"%s\",%d);\n", d.idPrefix, d.labels, editable,
                          word(s.isMasked()), escaped, s.maxLength);
      return;
    }
    case ParamType::kDisplayText: {
      char* escaped = escapeBuffer();
      // The shown text is escaped like a string value and declared with a fixed false before it.
      escapeJsText(p.shownText(), escaped, kTextValueLimit);
      script.appendFormat("AddDisplayText(%s,[%s],[%s],%s,%s,\"%s\",%d);\n", d.idPrefix, d.labels, d.values,
                          editable, "false", escaped, p.shownTextMaxLength());
      return;
    }
    case ParamType::kEqualiser:
      appendEqualiser(script, p, d);
      return;
    case ParamType::kDisplayOne:
    case ParamType::kDisplayTwo:
      // Both meter kinds take the same arguments and differ only in the function named.
      script.appendFormat(p.typeCode == ParamType::kDisplayOne ? "AddDisplayOne(%s,[%s],[%s],%d);\n"
                                                               : "AddDisplayTwo(%s,[%s],[%s],%d);\n",
                          d.idPrefix, d.labels, d.values, p.meterColour());
      return;
    case ParamType::kDbScale:
      // The dB scale passes no label or value lists, only its range and top.
      script.appendFormat("AddDisplayDbs(%s,%f,%f);\n", d.idPrefix, static_cast<double>(p.dbScaleRange()),
                          static_cast<double>(p.dbScaleTop()));
      return;
    case ParamType::kWave:
    // The second wave is declared exactly like the first.
    case ParamType::kSecondWave:
      appendWave(script, p, d);
      return;
    case ParamType::kMpx:
      appendCanvasDisplay(script, p, d, "MPX", kDisplayCanvasWidth);
      return;
    case ParamType::kMultiband:
      appendCanvasDisplay(script, p, d, "MBBANDS", kDisplayCanvasWidth);
      return;
    case ParamType::kRf:
      appendCanvasDisplay(script, p, d, "RF", kDisplayCanvasWidth);
      return;
    case ParamType::kSpectrum:
      // The spectrum alone gets the narrow 64-pixel canvas.
      appendCanvasDisplay(script, p, d, "SPECTRUM", kSpectrumCanvasWidth);
      return;
    case ParamType::kReceiver:
      appendCanvasDisplay(script, p, d, "TESSARYNRECEIVER", kDisplayCanvasWidth);
      return;
    case ParamType::kErrorList:
      appendErrorList(script, p, d);
      return;
    case ParamType::kListManager: {
      auto& list = static_cast<PListManager&>(p);
      // Value and bounds are passed as ints.
      script.appendFormat("AddListManager(%s,[%s],[%s],%d,%d,%d);\n", d.idPrefix, d.labels, d.values,
                          static_cast<int>(list.getValue()), static_cast<int>(list.minimum),
                          static_cast<int>(list.maximum));
      return;
    }
    case ParamType::kLink: {
      // The link's address goes into a script string: escaped like every text
      // there, so that no address can end the string.
      char* escaped = escapeBuffer();
      escapeJsText(p.linkUrl(), escaped, kTextValueLimit);
      // fixedPrefix gives the link "id,true,true", so it is declared enabled and active whatever
      // its flags.
      script.appendFormat("AddLink(%s,[%s],[%s],\"%s\",%s);\n", d.fixedPrefix, d.labels, d.values, escaped,
                          word(p.isUploadLink()));
      return;
    }
    default:
      // Any type code not listed here gets only the bare widget.
      appendUnknown(script, d);
      return;
  }
}
