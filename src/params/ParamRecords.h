#pragma once

// The small records that the tree builder fills and every parameter
// constructor copies. Texts are fixed arrays, always zero-terminated.

// Up to four label formats, each a caption, "|" and a printf value format
// ("Port|%d"). The formats come only from the tree; user texts are arguments.
struct LabelRecord {
  static constexpr int kMaxLabels = 4;
  static constexpr int kMaxLength = 100;

  int count = 0;
  char text[kMaxLabels][kMaxLength + 1] = {};

  LabelRecord() = default;
  explicit LabelRecord(const char* a, const char* b = nullptr, const char* c = nullptr,
                       const char* d = nullptr) {
    set(a, b, c, d);
  }
  // Clears the record, stores each non-null text cut to 100 characters; count is
  // the number of the last non-null slot.
  void set(const char* a, const char* b = nullptr, const char* c = nullptr, const char* d = nullptr);
};

// Short key and alternative key, at most 8 characters each.
struct IniKeyRecord {
  static constexpr int kMaxLength = 8;

  char key[kMaxLength + 1] = {};
  char altKey[kMaxLength + 1] = {};

  IniKeyRecord() = default;
  explicit IniKeyRecord(const char* key, const char* altKey = nullptr) { set(key, altKey); }
  void set(const char* key, const char* altKey = nullptr);
};

// A section or long name: the settings file's section and key. A parameter uses
// text2 when it is not empty, else text.
struct NameRecord {
  static constexpr int kMaxLength = 100;

  int count = 0;
  char text[kMaxLength + 1] = {};
  char text2[kMaxLength + 1] = {};

  NameRecord() = default;
  explicit NameRecord(const char* name) { set(name); }
  // Clears the record; a non-null text is copied (cut to 100) and count becomes 1.
  void set(const char* name);
  const char* effective() const noexcept { return text2[0] != '\0' ? text2 : text; }
};
