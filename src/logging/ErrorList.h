#pragma once

// Where the MessageList forwards messages once start-up is over (the error-list
// parameter of the web interface).
class ErrorList {
 public:
  virtual ~ErrorList() = default;
  virtual void addMessage(const char* text, int key) = 0;
  // Replaces the first entry whose key equals keySought (count 1, text, key,
  // changed for every client); none found: addMessage(text, key). An empty text
  // changes nothing.
  virtual void replaceByKey(int keySought, const char* text, int key) = 0;
};
