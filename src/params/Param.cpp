/*
 * Gives every parameter neutral answers for the virtual interface and supplies the shared
 * per-client logic: visibility and activity checks, per-client text buffers, and the typed setters
 * of the web protocols. Each typed setter finds the value type with a dynamic_cast to
 * ValueParam<T> or PString and calls its setValue. Only when that reports a change does it trigger
 * the linked parameter, looked up through the model and only once the owning root is ready.
 * Visibility and enablement changes reach every client by setting all entries of the matching
 * GuiFlags.
 */
#include "params/Param.h"

#include <cstring>

#include "app/ApplicationRoot.h"
#include "params/PString.h"
#include "params/ParameterModel.h"
#include "params/ValueParam.h"

// Every label slot is copied, not just the first labelCount, and cut to 99 characters with a
// forced terminator, so each format stays terminated even when a record text fills its 100
// characters. groupActive starts at 1 so every client sees the parameter.
Param::Param(ApplicationRoot* owner, char* guiTextBuffers, int id, int typeCode, const LabelRecord& labels)
    : owner(owner), id(id), typeCode(typeCode), guiTextBuffers(guiTextBuffers) {
  labelCount = labels.count;
  for (int i = 0; i < LabelRecord::kMaxLabels; ++i) {
    std::strncpy(labelFormats[i], labels.text[i], sizeof labelFormats[i] - 1);
    labelFormats[i][sizeof labelFormats[i] - 1] = '\0';
  }
  groupActive.fill(1);
}

Param::~Param() = default;

void Param::updateGroupState(int, int, int, const int*, const int*) {}
bool Param::syncWithPreset() { return false; }

// The raw format is copied unformatted into client g's buffer. Null comes back for an index
// outside 0 .. labelCount-1 or a client without a buffer.
const char* Param::labelText(GuiIndex g, int i) {
  char* buffer = guiTextBuffer(g);
  if (i < 0 || i >= labelCount || buffer == nullptr) return nullptr;
  std::memcpy(buffer, labelFormats[i], sizeof labelFormats[i]);
  return buffer;
}

void Param::onRegistered() {}
bool Param::takeChanged(GuiIndex g) { return changed.take(g); }
bool Param::hasNewData(GuiIndex, int) { return false; }
bool Param::followsValueSource() const { return false; }
Param& Param::setFollowsValueSource(bool follows) {
  followsValueSourceFlag = follows;
  return *this;
}
void Param::applyValueSource(int) {}
void Param::reapplyValueSource() {}
bool Param::acceptsLoad(bool) const { return false; }
Param& Param::setLoadAlways(bool) { return *this; }
Param& Param::setLoadFromTotalIni(bool) { return *this; }
bool Param::isGuiFlagSet(GuiIndex) const { return false; }
Param& Param::setGuiFlag(bool) { return *this; }
Param& Param::markGuiDirty(GuiIndex) { return *this; }
bool Param::takeGuiDirty(GuiIndex) { return false; }
const char* Param::sectionName() const { return ""; }
const NameRecord* Param::sectionRecord() const { return nullptr; }
const NameRecord* Param::nameRecord(int) const { return nullptr; }
int Param::valueCount() const { return 0; }
const char* Param::iniKey(int) const { return ""; }
bool Param::isSaveable() const { return false; }
Param& Param::setSaveable(bool) { return *this; }
std::string Param::valueText(int) const { return {}; }
bool Param::setFromText(int, const char*) { return false; }
std::string Param::displayText() const { return {}; }
const char* Param::altKey() const { return ""; }
bool Param::hasValue() const { return false; }
const char* Param::shortKey() const { return ""; }
bool Param::isPresetParam() const { return false; }
Param& Param::setPresetFlag(bool) { return *this; }
float Param::normalizedValue(int) const { return 0.0f; }
bool Param::setNormalized(int, float) { return false; }
bool Param::isDefault() const { return false; }
void Param::trigger(bool) {}

// exchange returns the old value, so the flags are set only on a real change; repeating the same
// value sends nothing to clients.
void Param::setVisible(bool on) noexcept {
  if (visible.exchange(on, std::memory_order_acq_rel) != on) visibilityChanged.setAll();
}

// The stored flag is read back rather than on, and the visibility is applied even when nothing
// changed.
void Param::setGuiEnabled(bool on) noexcept {
  if (guiEnabled.exchange(on, std::memory_order_acq_rel) != on) layoutChanged.setAll();
  if (hideWhenDisabled) setVisible(guiEnabled.load(std::memory_order_acquire));
}

Param& Param::setVisibleUnlessFollowing(bool on) noexcept {
  if (!hideWhenDisabled) setVisible(on);
  return *this;
}

// A negative g asks without a client and depends on visibility alone; a g of kGuiIndexCount or
// more is never shown.
bool Param::isShownFor(GuiIndex g) const noexcept {
  if (!visible.load(std::memory_order_acquire)) return false;
  if (g < 0) return true;
  return g < kGuiIndexCount && groupActive[static_cast<std::size_t>(g)] != 0;
}

bool Param::isActiveFor(GuiIndex g) const noexcept {
  if (enabled == 0) return false;
  if (g < 0) return true;
  return g < kGuiIndexCount && groupActive[static_cast<std::size_t>(g)] != 0;
}

// Buffer g starts g × 16386 characters in; for g = 2 that is offset 32772. Null without buffers or
// for a g outside 0 .. kGuiIndexCount-1.
char* Param::guiTextBuffer(GuiIndex g) const noexcept {
  if (guiTextBuffers == nullptr || g < 0 || g >= kGuiIndexCount) return nullptr;
  return guiTextBuffers + static_cast<std::size_t>(g) * kGuiTextBufferSize;
}

// Null when there is no owner or the root is not yet ready, so no caller touches the model before
// it is set up.
ParameterModel* Param::readyModel() const noexcept {
  if (owner == nullptr || !owner->ready.load(std::memory_order_acquire)) return nullptr;
  return owner->model;
}

// -1 means no link; an unready model or an unknown id ends quietly.
void Param::triggerLinked() {
  if (linkedId == -1) return;
  ParameterModel* model = readyModel();
  if (model == nullptr) return;
  if (Param* linked = model->getParam(linkedId)) linked->trigger(true);
}

namespace {

// Answers whether param holds values of type T. changed receives setValue's answer and is written
// only on a match.
template <typename T, typename V>
bool setTypedAndTrigger(Param& param, V value, bool& changed) {
  auto* typed = dynamic_cast<ValueParam<T>*>(&param);
  if (typed == nullptr) return false;
  changed = typed->setValue(static_cast<T>(value));
  return true;
}

}  // namespace

// The linked parameter is triggered only when the type matched and the value actually changed; the
// result is false otherwise.
bool Param::setBoolAndTrigger(bool value) {
  bool changedNow = false;
  if (setTypedAndTrigger<bool>(*this, value, changedNow) && changedNow) triggerLinked();
  return changedNow;
}

bool Param::setIntAndTrigger(int32_t value) {
  bool changedNow = false;
  if (setTypedAndTrigger<int>(*this, value, changedNow) && changedNow) triggerLinked();
  return changedNow;
}

bool Param::setInt64AndTrigger(int64_t value) {
  bool changedNow = false;
  if (setTypedAndTrigger<long long>(*this, value, changedNow) && changedNow) triggerLinked();
  return changedNow;
}

bool Param::setFloatAndTrigger(float value) {
  bool changedNow = false;
  if (setTypedAndTrigger<float>(*this, value, changedNow) && changedNow) triggerLinked();
  return changedNow;
}

// A null text is refused before setValue is called.
bool Param::setTextAndTrigger(const char* text) {
  auto* string = dynamic_cast<PString*>(this);
  if (string == nullptr || text == nullptr) return false;
  const bool changedNow = string->setValue(text);
  if (changedNow) triggerLinked();
  return changedNow;
}
