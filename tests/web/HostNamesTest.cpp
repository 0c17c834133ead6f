/*
 * Checks HostNames::admits on Host header values after load(). Numeric IPv4 with or without a
 * port, localhost and the machine's own name from gethostname are admitted in any letter case and
 * with a trailing dot, and so is an empty value. Other names, names that only begin with an
 * admitted one, three-part addresses, bracketed IPv6 and a bare port are refused.
 */
#include "web/HostNames.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace {

TEST(HostNames, AdmitsAddressesLocalhostAndOwnNamesOnly) {
  HostNames names;
  names.load();
  char own[256] = {};
  // The array starts zeroed and gethostname gets one byte less than its size, so the name stays
  // terminated even if it is cut.
  ASSERT_EQ(gethostname(own, sizeof own - 1), 0);
  std::string upper = own;
  // Uppercases ASCII letters only, to test that matching ignores case.
  for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  struct Case {
    std::string host;
    bool admitted;
  };
  const Case kCases[] = {
      {"127.0.0.1", true},          {"192.168.1.20:8080", true},     {"0.0.0.0:80", true},
      {"localhost", true},          {"LOCALHOST:8080", true},        {"localhost.:8080", true},
      {own, true},                  {upper + ":80", true},           {std::string(own) + ".:80", true},
      {"", true},                   {"evil.example", false},         {"evil.example:8080", false},
      {"127.0.0.1.evil.example", false}, {"localhost.evil.example", false}, {std::string(own) + ".evil.example", false},
      {"1.2.3", false},             {"[::1]:8080", false},           {"8080", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(names.admits(c.host.data(), c.host.size()), c.admitted);
  }
}

}  // namespace
