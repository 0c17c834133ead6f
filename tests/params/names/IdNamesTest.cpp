/*
 * Checks idName, which maps an id to the name of its constant or to "Unknown ID". It covers fixed
 * cases at the edges of the named ranges, and a scan from -1 to 13937 that counts 485 names. It
 * also checks that every constant generated by TESSARYN_FOR_EACH_ID carries its own name.
 */
#include "params/names/IdNames.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "params/names/ParamIds.h"

TEST(IdNames, NamesOfThisTree) {
  struct Case {
    int id;
    const char* name;
  };
  const Case kCases[] = {
      {-1, "ID_NONE"},
      {13937, "ID_IDCOUNT"},
      {8264, "PARAM_END"},
      {4217, "PARAM_TSYN_Enabled_0"},
      {4224, "PARAM_TSYN_Enabled_7"},
      {4316, "PARAM_TSYN_Enabled_99"},
      {4417, "PARAM_TSYN_Port_0"},
      {4752, "PARAM_TSYN_Interface_99"},
      {524, "PARAM_WebserverEnable"},
      {9051, "NOSAVEPARAM_INPUT1_Device"},
      {7853, "PARAM_MODERNINTERFACE_ZOOM"},
      {10178, "ID_SUBLEVEL_GLOBAL"},
      {10251, "OUTPUT_FM_MPX"},
      {10387, "ID_SAVE_TOTALINI"},
      {10327, "OUTPUT_NORMAL_WAVE"},
      {12262, "NOSAVEPARAM_SWUPTIME"},
      {11086, "ID_KORVEL_BRISEL_ERRORS"},
      {13570, "ID_OPEN_SYSTEM_INFO"},
      {10374, "ID_ENUMACTION_PRESET"},
      {4596, "PARAM_TSYN_TRPMaxBytesPerSecond_Enabled"},
      // Ids without a name, at the edges of the named ranges.
      {-2, "Unknown ID"},
      {0, "Unknown ID"},
      {4517, "Unknown ID"},
      {4652, "Unknown ID"},
      {8265, "Unknown ID"},
      {9999, "Unknown ID"},
      {10000, "Unknown ID"},
      {13936, "Unknown ID"},
      {13938, "Unknown ID"},
      {INT_MIN, "Unknown ID"},
      {INT_MAX, "Unknown ID"},
  };
  for (const Case& c : kCases) {
    const char* name = idName(c.id);
    ASSERT_NE(name, nullptr) << c.id;
    EXPECT_STREQ(name, c.name) << c.id;
    // A repeat call must return the same pointer, not only equal text.
    EXPECT_EQ(idName(c.id), name) << "same text for the same id: " << c.id;
  }

  int named = 0;
  for (int id = -1; id <= 13937; ++id) named += std::string(idName(id)) != "Unknown ID" ? 1 : 0;
  EXPECT_EQ(named, 485);
}

TEST(IdNames, EveryConstantCarriesItsName) {
  struct Constant {
    int id;
    const char* name;
  };
// Expands each id into its value and its stringized name.
#define TESSARYN_ID_CASE(name) Constant{ids::name, #name},
  const Constant kConstants[] = {TESSARYN_FOR_EACH_ID(TESSARYN_ID_CASE)};
#undef TESSARYN_ID_CASE
  // The generated list has as many entries as the scan found names.
  EXPECT_EQ(std::size(kConstants), 485u);
  for (const Constant& c : kConstants) EXPECT_STREQ(idName(c.id), c.name) << c.id;

  // These pin a few constant values at compile time.
  static_assert(ids::PARAM_TSYN_Key == 5350);
  static_assert(ids::PARAM_TSYN_Interface_0 == 4653);
  static_assert(ids::ID_NONE == -1);
  static_assert(ids::ID_IDCOUNT == 13937);
}
