#pragma once

#include <string>
#include <utility>

#include "params/Param.h"

// Parameters of the widget kinds that the web interfaces declare but no class
// of this tree carries. Test-only: they hold the settings the declarations
// read through the parameter interface, nothing more.

// A parameter of any type code with one label format (none when empty).
class TestWidgetParam : public Param {
 public:
  TestWidgetParam(ApplicationRoot* owner, char* guiTextBuffers, int id, int typeCode, const char* label = "")
      : Param(owner, guiTextBuffers, id, typeCode, label[0] != '\0' ? LabelRecord(label) : LabelRecord()) {}
};

// A link (type 53): an address, and whether it uploads a chosen file there.
class TestLink final : public TestWidgetParam {
 public:
  TestLink(ApplicationRoot* owner, char* guiTextBuffers, int id, const char* label, std::string url, bool upload)
      : TestWidgetParam(owner, guiTextBuffers, id, ParamType::kLink, label), url(std::move(url)), upload(upload) {}
  const char* linkUrl() const override { return url.c_str(); }
  bool isUploadLink() const override { return upload; }

  std::string url;
  bool upload;
};

// A display text (type 46) of at most maxLength characters.
class TestDisplayText final : public TestWidgetParam {
 public:
  TestDisplayText(ApplicationRoot* owner, char* guiTextBuffers, int id, const char* label, std::string text,
                  int maxLength)
      : TestWidgetParam(owner, guiTextBuffers, id, ParamType::kDisplayText, label),
        text(std::move(text)),
        maxLength(maxLength) {}
  const char* shownText() const override { return text.c_str(); }
  int shownTextMaxLength() const override { return maxLength; }

  std::string text;
  int maxLength;
};

// A dB scale (type 20): range and top in dB.
class TestDbScale final : public TestWidgetParam {
 public:
  TestDbScale(ApplicationRoot* owner, char* guiTextBuffers, int id, float range, float top)
      : TestWidgetParam(owner, guiTextBuffers, id, ParamType::kDbScale), range(range), top(top) {}
  float dbScaleRange() const override { return range; }
  float dbScaleTop() const override { return top; }

  float range;
  float top;
};

// An equaliser curve (type 17), in percent or in dB.
class TestEqualiser final : public TestWidgetParam {
 public:
  TestEqualiser(ApplicationRoot* owner, char* guiTextBuffers, int id, bool percentage)
      : TestWidgetParam(owner, guiTextBuffers, id, ParamType::kEqualiser), percentage(percentage) {}
  bool isPercentage() const override { return percentage; }

  bool percentage;
};
