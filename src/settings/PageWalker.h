#pragma once

#include <cstdint>

#include "params/GuiFlags.h"

class CommonBase;
class PListManager;
class Param;
class ParameterModel;
struct NameRecord;
struct StreamSettings;

// The family of page walks over the parameter tree, in tree order. Every walk
// keeps the running index (0 .. parameter count) and the section record (the
// page title: "Web interface", "Korvel Tessaryn Rarerud", "Input sound card")
// and applies the page rules at fixed entries. The process mode applies the
// presentation rules only; the read mode first copies each entry's value into
// the parameters object, the StreamSettings or the model's status block, then
// applies the same rules. The layout mode applies the same rules and, on top,
// sets every page entry's enabled state (and the visibility of those that hide
// when disabled) from the current settings; it changes no value but the
// destination list's count and the StreamSettings texts the rules name.
class PageWalker {
 public:
  enum class Mode { kProcess, kRead, kLayout };

  PageWalker(ParameterModel& model, CommonBase* parameters, Mode mode);

  void walk(int& runningIndex, NameRecord& section, int& layoutCode);

 private:
  void visit(Param* p, NameRecord& section, int layoutCode);
  void copyValue(Param* p, int id);
  void applyRules(Param* p, int id, int layoutCode);
  void destinationEntry(Param* p, int id);
  void streamKey(Param* p);
  void layoutRules(Param* p, int id);
  // on(p): enabled for the web pages and a value that is not zero.
  static bool isOn(Param* p);
  int streamVersion() const;

  ParameterModel& model;
  CommonBase* const parameters;
  StreamSettings* const settings;
  const Mode mode;
  bool plus = false;     // the Plus switch effectively on, taken at the page start
  PListManager* outputList = nullptr;  // the output list of the model walked, if it has one
  bool rowChanged = false;  // some entry of the current destination row was changed
  // Layout mode: conditions taken from entries earlier in tree order.
  bool web = false;
  bool gps = false;
  bool nmeaDevice = false;
  bool nmea = false;
  bool rowOn = false;
};
