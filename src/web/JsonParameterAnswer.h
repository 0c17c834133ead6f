#pragma once

#include <functional>

#include "params/GuiFlags.h"
#include "web/JsonRequestScanner.h"

class Param;
class ParameterModel;

// What one parameter answer needs of its request.
struct JsonAnswerContext {
  GuiIndex guiIndex = 29;  // the requesting client
  // Raised after every "new_value" of a settable type, also when the value was
  // refused or equal: the server's autosave signals, then the request's
  // changed flag. May be empty.
  std::function<void()> signalChange;
};

// The JSON protocol's answer to one parameter object: carries out what the
// parameter's type asks for (store newValue through the parameter's setter when
// the client may change it, press a button, acknowledge error-list entries)
// and then writes the parameter's one entry, beginning with separator, as the
// parameter stands afterwards. param null: the unknown-id entry with id. Every
// text inside a JSON string is escaped; typed secrets are never echoed. Runs
// under the server's request mutex.
void answerJsonParameter(JsonAnswerContext& context, int id, Param* param, const char* newValue,
                         const char* separator, JsonTextSink& out);

// The reply of a JSON request over the parameter model: the scanner's text
// goes to out, every parameter object is answered with answerJsonParameter.
class JsonModelReply final : public JsonReplySink {
 public:
  JsonModelReply(ParameterModel& model, JsonAnswerContext& context, JsonTextSink& out)
      : model(model), context(context), out(out) {}

  void write(const char* data, std::size_t length) override { out.write(data, length); }
  void answer(const JsonParameterObject& object) override;

 private:
  ParameterModel& model;
  JsonAnswerContext& context;
  JsonTextSink& out;
};
