#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "params/GuiFlags.h"
#include "params/ParamRecords.h"

struct ApplicationRoot;
class ParameterModel;

// ParamTypeCode values that occur in this system.
namespace ParamType {
inline constexpr int kBool = 2;
inline constexpr int kFloat = 3;
inline constexpr int kFloatDb = 4;
inline constexpr int kTilt = 7;
inline constexpr int kInt = 8;
inline constexpr int kDec = 10;
inline constexpr int kEnum = 11;
inline constexpr int kSubLevel = 14;
inline constexpr int kDisplayOne = 18;  // one-channel meter; the tree creates none
inline constexpr int kDisplayTwo = 19;  // two-channel meter; the tree creates none
inline constexpr int kString = 16;
inline constexpr int kWave = 21;
inline constexpr int kMpx = 23;
inline constexpr int kButton = 30;
inline constexpr int kHr = 40;
inline constexpr int kBr = 41;
inline constexpr int kAlias = 43;  // no entry of this system has it
inline constexpr int kErrorList = 50;
inline constexpr int kListManager = 54;

// Widget kinds the web interfaces can declare although no class of this tree
// carries them.
inline constexpr int kFixedStepFloat = 5;  // float slider with the steps 1, 1, 10
inline constexpr int kSteppedFloat = 6;  // float slider with its own steps
inline constexpr int kHex = 9;
inline constexpr int kEnumAction = 13;  // choice list with the action flag
inline constexpr int kEqualiser = 17;
inline constexpr int kDbScale = 20;
inline constexpr int kSecondWave = 22;  // declared like the waveform display
inline constexpr int kMultiband = 26;
inline constexpr int kRf = 45;
inline constexpr int kDisplayText = 46;
inline constexpr int kSpectrum = 48;
inline constexpr int kReceiver = 51;
inline constexpr int kLink = 53;
}  // namespace ParamType

inline constexpr int kGuiTextBufferSize = 16386;  // characters per GuiIndex

// Base of every entry of the parameter model: settings, headers, separators,
// buttons, displays and the error list. Created once by the tree, owned by the
// ParameterModel, never copied.
//
// Threads: setters run on the web workers (under the server's request mutex),
// the application worker and the main thread; the per-GuiIndex flag arrays are
// atomic and follow the set-by-writers / cleared-by-one-consumer protocol.
class Param {
 public:
  Param(ApplicationRoot* owner, char* guiTextBuffers, int id, int typeCode, const LabelRecord& labels);
  virtual ~Param();
  Param(const Param&) = delete;
  Param& operator=(const Param&) = delete;

  // --- Virtual operations, in slot order. ---
  // Never called in this system; present for the family's fixed interface.
  virtual void updateGroupState(int minimum, int level, int groupBits, const int* shownMasks,
                                const int* flagMasks);
  virtual bool syncWithPreset();
  // Label format i filled with the display text, written into GUI text buffer g;
  // null when i is not below labelCount. Valid until the next text for g.
  virtual const char* labelText(GuiIndex g, int i);
  virtual void onRegistered();
  virtual bool takeChanged(GuiIndex g);
  virtual bool hasNewData(GuiIndex g, int unused);
  virtual bool followsValueSource() const;
  virtual Param& setFollowsValueSource(bool follows);
  virtual void applyValueSource(int mode);
  virtual void reapplyValueSource();
  virtual bool acceptsLoad(bool wholeList) const;
  virtual Param& setLoadAlways(bool on);
  virtual Param& setLoadFromTotalIni(bool on);
  virtual bool isGuiFlagSet(GuiIndex g) const;
  virtual Param& setGuiFlag(bool on);
  virtual Param& markGuiDirty(GuiIndex g);
  virtual bool takeGuiDirty(GuiIndex g);
  virtual const char* sectionName() const;
  virtual const NameRecord* sectionRecord() const;
  virtual const NameRecord* nameRecord(int valueIndex) const;
  virtual int valueCount() const;
  virtual const char* iniKey(int valueIndex) const;
  virtual bool isSaveable() const;
  virtual Param& setSaveable(bool on);
  // The settings-file text (an owned copy: several threads ask at once).
  virtual std::string valueText(int valueIndex) const;
  virtual bool setFromText(int valueIndex, const char* text);
  virtual std::string displayText() const;
  virtual const char* altKey() const;
  virtual bool hasValue() const;
  virtual const char* shortKey() const;
  virtual bool isPresetParam() const;
  virtual Param& setPresetFlag(bool on);
  virtual float normalizedValue(int valueIndex) const;
  virtual bool setNormalized(int valueIndex, float x);
  virtual bool isDefault() const;
  // With on set, runs the parameter's bound action (a button's) with argument 0;
  // otherwise nothing.
  virtual void trigger(bool on);

  // --- Settings of widget kinds that no class of this tree carries (a link,
  // a display text, a dB scale, a meter, an equaliser curve), read by the web
  // declarations; every other parameter answers the neutral value. Texts stay
  // valid until the parameter changes them; read under the request mutex. ---
  virtual const char* linkUrl() const { return ""; }
  virtual bool isUploadLink() const { return false; }
  virtual const char* shownText() const { return ""; }
  virtual int shownTextMaxLength() const { return 0; }
  virtual float dbScaleRange() const { return 0.0f; }  // dB
  virtual float dbScaleTop() const { return 0.0f; }    // dB
  virtual int meterColour() const { return 0; }
  virtual bool isPercentage() const { return false; }

  // --- Change tracking and layout state. ---
  void markChanged(GuiIndex g) noexcept { changed.mark(g); }
  // On a change stores the value and marks visibilityChanged for every client.
  void setVisible(bool on) noexcept;
  // The layout walk's setter: on a change marks layoutChanged for every client;
  // then, changed or not, a parameter with hideWhenDisabled follows it.
  void setGuiEnabled(bool on) noexcept;
  // setVisible unless the visibility follows guiEnabled.
  Param& setVisibleUnlessFollowing(bool on) noexcept;

  bool isShownFor(GuiIndex g) const noexcept;
  bool isActiveFor(GuiIndex g) const noexcept;

  // --- Typed setters of the web protocols: setValue of the matching value
  // type, then, on a change, trigger(true) on the linked parameter when it
  // exists. A parameter of another value type is left alone (false). ---
  bool setBoolAndTrigger(bool value);
  bool setIntAndTrigger(int32_t value);    // PEnum: the choice value
  bool setInt64AndTrigger(int64_t value);  // PInt, PDec, PListManager
  bool setFloatAndTrigger(float value);    // the float kinds
  bool setTextAndTrigger(const char* text);  // PString

  char* guiTextBuffer(GuiIndex g) const noexcept;

  // --- Fields (read directly by the page passes and the web code). ---
  ApplicationRoot* const owner;
  int id;
  int typeCode;
  std::atomic<bool> guiEnabled{true};
  int labelCount = 0;
  char labelFormats[LabelRecord::kMaxLabels][100] = {};  // at most 99 characters each
  char* const guiTextBuffers;                             // 31 × kGuiTextBufferSize, the model's
  GuiFlags changed{false};
  GuiFlags layoutChanged{true};      // all set at construction: a new client gets every widget
  GuiFlags visibilityChanged{true};
  int widthPercent = 100;
  int heightPercent = 50;
  std::atomic<bool> visible{true};
  bool hideWhenDisabled = false;
  uint8_t enabled = 1;  // never cleared in this system
  uint8_t listed = 1;   // never cleared in this system
  std::array<uint8_t, kGuiIndexCount> groupActive;  // all 1; nothing clears them
  int linkedId = -1;     // set by no entry of this tree
  bool followsValueSourceFlag = false;  // stored, read by nothing

 protected:
  // trigger(true) on getParam(linkedId), only while the root is ready.
  void triggerLinked();
  ParameterModel* readyModel() const noexcept;
};
