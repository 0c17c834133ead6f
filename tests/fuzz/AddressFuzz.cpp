// Address and destination texts. parseIpAddress against inet_pton for both
// families (at most 65 characters take part, an IPv6 scope suffix is
// dropped), then the text as the host and as the port of a destination row,
// read into the stream settings. Input: the text.
#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/FuzzCheck.h"
#include "params/ParamTestSupport.h"
#include "params/ParseIpAddress.h"

namespace {

void checkFamily(int family, const std::string& text) {
  std::string expectedText = text.substr(0, std::min(text.size(), text.find('\0')));
  expectedText = expectedText.substr(0, 65);
  if (family == AF_INET6) expectedText = expectedText.substr(0, expectedText.find('%'));
  uint8_t expected[16] = {};
  const bool expectedOk = inet_pton(family, expectedText.c_str(), expected) == 1;
  uint8_t got[16];
  std::memset(got, 0xA5, sizeof got);
  const bool ok = parseIpAddress(family, text.c_str(), got);
  fuzzCheck(ok == expectedOk);
  const size_t bytes = family == AF_INET ? 4 : 16;
  if (ok) fuzzCheck(std::memcmp(got, expected, bytes) == 0);
  for (size_t i = ok ? bytes : 0; i < sizeof got; ++i) fuzzCheck(got[i] == 0xA5);  // nothing else written
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TreeHarness tree;
  const std::string text(reinterpret_cast<const char*>(data), size);
  checkFamily(AF_INET, text);
  checkFamily(AF_INET6, text);

  const int row = size > 0 ? data[0] % StreamSettings::kDestinationCount : 0;
  Param* host = tree.model->getParam(4317 + row);
  Param* port = tree.model->getParam(4417 + row);
  fuzzCheck(host != nullptr && port != nullptr);
  host->setFromText(0, text.c_str());
  port->setFromText(0, text.c_str());
  tree.model->runPageWalk(&ParameterModel::readGuiPages, &tree.parameters);
  const StreamSettings& settings = tree.parameters.settings;
  fuzzCheck(std::strlen(settings.destHost[row]) <= static_cast<size_t>(StreamSettings::kHostLength));
  fuzzCheck(settings.destPort[row] >= 1 && settings.destPort[row] <= 65535);
  return 0;
}
