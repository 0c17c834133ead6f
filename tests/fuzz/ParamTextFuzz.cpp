// Every parameter of the tree as clients set it: a text through setFromText,
// a normalised value and slider moves with client floats. Input: two bytes
// choose the parameter (its id, or when no parameter has that id, the entry
// of the tree list it gives modulo the count), four bytes give a float (any bit pattern: NaN and
// infinities included), one byte the slider step mode, the rest is the text.
// Checks (besides the sanitizers, which see every float-to-integer
// conversion): a value's own text, once stored, sets it to itself. (Once: a
// kept unknown choice text is shown cut to 127 characters, and that cut text
// may name a known choice.)
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/FuzzCheck.h"
#include "params/ParamTestSupport.h"
#include "params/ParamSlider.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TreeHarness tree;
  if (size < 7) return 0;
  const auto& list = tree.model->parameters();
  const int choice = data[0] << 8 | data[1];
  Param* p = tree.model->getParam(choice);
  if (p == nullptr) p = list[static_cast<size_t>(choice) % list.size()];
  float x = 0.0f;
  std::memcpy(&x, data + 2, sizeof x);
  const int mode = data[6] % 4;
  const std::string text(reinterpret_cast<const char*>(data + 7), size - 7);

  for (int i = 0; i < p->valueCount(); ++i) {
    p->setFromText(i, text.c_str());
    p->setFromText(i, p->valueText(i).c_str());
    const std::string own = p->valueText(i);
    p->setFromText(i, own.c_str());
    fuzzCheck(p->valueText(i) == own);
    p->setNormalized(i, x);
    (void)p->valueText(i);
  }
  if (auto* slider = dynamic_cast<ParamSlider*>(p)) {
    slider->setPosition(x);
    slider->stepBy(x, mode);
    slider->moveBy(x, mode);
    (void)slider->position();
  }
  (void)p->displayText();
  return 0;
}
