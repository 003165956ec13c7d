/*
 * Checks a shallow merge of two JSON objects in which the first argument wins over the second when
 * both have a key.
 */
#include "reach/merge_dictionary.h"

#include <gtest/gtest.h>

namespace tovrane {
namespace {

using nlohmann::json;

TEST(MergeDictionaryKeepingNew, AddsEveryEntryAndTheAdditionWins) {
  const json base = {{"type", "connectionInfo"}, {"lanIPv4", "10.0.0.2"}, {"p2p", false}};
  const json additions = {{"lanIPv4", "10.0.0.9"},
                          {"wakeMACs", json::array({"aa:bb:cc:dd:ee:ff"})}};
  EXPECT_EQ(mergeDictionaryKeepingNew(additions, base),
            (json{{"type", "connectionInfo"},
                  {"lanIPv4", "10.0.0.9"},
                  {"p2p", false},
                  {"wakeMACs", json::array({"aa:bb:cc:dd:ee:ff"})}}));
}

TEST(MergeDictionaryKeepingNew, ReplacesNestedValuesWhole) {
  // The base's b is gone from the result, because the merge compares top-level keys and doesn't
  // descend into k.
  const json base = {{"k", {{"a", 1}, {"b", 2}}}};
  EXPECT_EQ(mergeDictionaryKeepingNew(json{{"k", {{"a", 3}}}}, base), (json{{"k", {{"a", 3}}}}));
}

TEST(MergeDictionaryKeepingNew, TreatsNonObjectsAsEmpty) {
  EXPECT_EQ(mergeDictionaryKeepingNew(json::object(), json::object()), json::object());
  // A null or an array contributes no entries, so the result is the other side's object rather
  // than an error about the type.
  EXPECT_EQ(mergeDictionaryKeepingNew(json(nullptr), json{{"a", 1}}), (json{{"a", 1}}));
  EXPECT_EQ(mergeDictionaryKeepingNew(json{{"a", 1}}, json::array({1, 2})), (json{{"a", 1}}));
}

}  // namespace
}  // namespace tovrane
