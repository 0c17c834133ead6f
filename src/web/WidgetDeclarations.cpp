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

constexpr int kErrorListMessages = 64;
constexpr int kTextValueLimit = 16384;

const char* word(bool on) { return on ? "true" : "false"; }

float clampedPosition(float x) {
  if (std::isnan(x)) return 0.0f;
  return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x);
}

void appendSlider(ScriptBuffer& script, Param& p, GuiIndex g, const DeclarationPrefix& d, const char* editable) {
  auto* slider = dynamic_cast<ParamSlider*>(&p);
  auto* field = dynamic_cast<ParamTextfield*>(&p);
  if (slider == nullptr || field == nullptr) return;
  const char* number = field->fieldText(g);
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
  int small = 1, medium = 1, large = 10;
  if (p.typeCode != ParamType::kTilt) slider->steps(small, medium, large);
  script.appendFormat("AddSlider(%s,[%s],[%s],%s,\"%s\",%f,%f,%.1f,%d,%d,%d);\n", d.idPrefix, d.labels, d.values,
                      editable, number, static_cast<double>(clampedPosition(slider->position())),
                      static_cast<double>(clampedPosition(slider->userPosition())),
                      static_cast<double>(slider->range()), small, medium, large);
}

void appendEnum(ScriptBuffer& script, PEnum& e, const DeclarationPrefix& d) {
  script.appendFormat("AddEnum(%s,[%s],[%s],%d,[", d.idPrefix, d.labels, d.values, e.getValue());
  const int n = e.clientChoiceCount();
  for (int i = 0; i < n; ++i) {
    if (i > 0) script.append(",");
    script.appendFormat("{v:%d,l:%d,t:\"", e.choiceValue(i), e.choiceLevel(i));
    const std::size_t room = script.room();
    escapeJsText(e.choiceText(i), script.text + script.length, static_cast<int>(room));
    while (script.text[script.length] != '\0') ++script.length;
    script.append("\"}");
  }
  script.append("],0);\n");
}

void appendDisplay(ScriptBuffer& script, Param& p, const DeclarationPrefix& d) {
  if (p.typeCode == ParamType::kWave) {
    script.appendFormat("AddWidget(%s,[%s],[%s],true,false);\n", d.idPrefix, d.labels, d.values);
    script.appendFormat(
        "WIDGET[%d].type = WIDGETTYPE.WAVE;\nWIDGET[%d].background = \"#808080\";WIDGET[%d].display_seconds = "
        "0;\nWIDGET[%d].canvas_max_width = %d;\n",
        p.id, p.id, p.id, p.id, 2048);
  } else {
    script.appendFormat("AddWidget(%s,[%s],[%s],false,false);\n", d.idPrefix, d.labels, d.values);
    script.appendFormat(
        "WIDGET[%d].type = WIDGETTYPE.MPX;\nWIDGET[%d].background = \"#808080\";\nWIDGET[%d].canvas_max_width = "
        "%d;\n",
        p.id, p.id, p.id, 1024);
  }
}

void appendErrorList(ScriptBuffer& script, Param& p, const DeclarationPrefix& d) {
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
  const char* editable = word(p.isGuiFlagSet(g));
  switch (p.typeCode) {
    case ParamType::kBool: {
      auto& b = static_cast<PBool&>(p);
      script.appendFormat("AddBool(%s,[%s],[%s],%s,%d,%d,%d);\n", d.idPrefix, d.labels, d.values, editable,
                          b.getValue() ? 1 : 0, b.displayMode, b.inverted ? 1 : 0);
      return;
    }
    case ParamType::kFloat:
    case ParamType::kFloatDb:
    case ParamType::kTilt:
    case ParamType::kInt:
      appendSlider(script, p, g, d, editable);
      return;
    case ParamType::kDec: {
      auto& dec = static_cast<PDec&>(p);
      script.appendFormat("AddDec(%s,[%s],[%s],%s,\"%lld\",%d);\n", d.idPrefix, d.labels, d.values, editable,
                          dec.getValue(), dec.digits);
      return;
    }
    case ParamType::kEnum:
      appendEnum(script, static_cast<PEnum&>(p), d);
      return;
    case ParamType::kSubLevel:
    case ParamType::kHr:
    case ParamType::kButton:
      script.appendFormat(p.typeCode == ParamType::kButton ? "AddButton(%s,[%s],[%s]);\n" : "AddHeader(%s,[%s],[%s]);\n",
                          d.idPrefix, d.labels, d.values);
      return;
    case ParamType::kString: {
      auto& s = static_cast<PString&>(p);
      static thread_local char escaped[kTextValueLimit + 1];
      if (s.isMasked()) {
        escaped[0] = '\0';
      } else {
        escapeJsText(s.getValue().c_str(), escaped, kTextValueLimit);
      }
      script.appendFormat("AddString(%s,[%s],%s,%s,\"%s\",%d);\n", d.idPrefix, d.labels, editable,
                          word(s.isMasked()), escaped, s.maxLength);
      return;
    }
    case ParamType::kWave:
    case ParamType::kMpx:
      appendDisplay(script, p, d);
      return;
    case ParamType::kErrorList:
      appendErrorList(script, p, d);
      return;
    case ParamType::kListManager: {
      auto& list = static_cast<PListManager&>(p);
      script.appendFormat("AddListManager(%s,[%s],[%s],%d,%d,%d);\n", d.idPrefix, d.labels, d.values,
                          static_cast<int>(list.getValue()), static_cast<int>(list.minimum),
                          static_cast<int>(list.maximum));
      return;
    }
    default:
      script.appendFormat("AddWidget(%s,[%s],[%s],false,false); // No info available\n", d.idPrefix, d.labels,
                          d.values);
      return;
  }
}
