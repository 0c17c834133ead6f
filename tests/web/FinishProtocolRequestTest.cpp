#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/ApplicationRoot.h"
#include "params/ParamTestSupport.h"
#include "params/ParameterModel.h"
#include "web/FinishProtocolRequest.h"
#include "web/JsonParameterAnswer.h"

namespace {

class StringSink final : public JsonTextSink {
 public:
  void write(const char* data, std::size_t length) override { text.append(data, length); }
  std::string text;
};

// Records the passes in order: L layout refresh, P page pass (p while
// webPassRunning was not raised), A apply.
class CompletionTest : public ::testing::Test {
 protected:
  CompletionTest() {
    model = std::make_unique<ParameterModel>(&parameters, &root);
    root.parameters = &parameters;
    root.model = model.get();
    root.ready = true;
    root.refreshGuiState(29);
    model->passObserver = [this](ParameterModel::Pass pass) {
      switch (pass) {
        case ParameterModel::Pass::kLayout: passes += 'L'; break;
        case ParameterModel::Pass::kProcess: passes += model->webPassRunning.load() ? 'P' : 'p'; break;
        case ParameterModel::Pass::kApply: passes += 'A'; break;
      }
    };
  }

  // A request text through scanner and answers, then the completion step.
  std::string serve(std::string text) {
    bool changed = false;
    JsonAnswerContext context;
    context.signalChange = [&] { changed = true; };
    StringSink out;
    JsonModelReply reply(*model, context, out);
    text.push_back('\0');
    JsonRequestScanner::serve(text.data(), reply);
    finishProtocolRequest(*model, &parameters, changed);
    return out.text;
  }

  ApplicationRoot root;
  TestParameters parameters;
  std::unique_ptr<ParameterModel> model;
  std::string passes;
};

}  // namespace

TEST_F(CompletionTest, PassesInOrder) {
  serve("{\"457\":{}}");
  EXPECT_EQ(passes, "L");

  passes.clear();
  serve("{\"4169\":{\"new_value\":\"1.5\"}}");
  EXPECT_EQ(passes, "LPAL");
  EXPECT_FALSE(model->webPassRunning.load());
  EXPECT_FLOAT_EQ(parameters.settings.keyFrameInterval, 1.5f);  // the read pass copied it

  passes.clear();
  model->loading = true;
  serve("{\"457\":{\"new_value\":\"1\"}}");
  EXPECT_EQ(passes, "LAL");
  model->loading = false;

  // A syntax error after a stored value still completes the change.
  passes.clear();
  const std::string reply = serve("{\"457\":{\"new_value\":\"0\"}},");
  EXPECT_NE(reply.find("ERROR_COMMA_FOUND_BEFORE_VALUE_FOR_KEY"), std::string::npos);
  EXPECT_EQ(passes, "LPAL");
  EXPECT_FALSE(parameters.settings.tiltEnabled);
}
