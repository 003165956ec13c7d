#include "notify/faithful_json.h"

#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

namespace tovrane {
namespace {

using json = nlohmann::json;

// Walks the parse and stops at the first duplicate key or oversized integer.
class FaithfulnessCheck final : public nlohmann::json_sax<json> {
 public:
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t& lexeme) override {
    // An integer the parser could not hold arrives here, written without fraction or exponent.
    return lexeme.find_first_of(".eE") != std::string::npos;
  }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override {
    keys_.emplace_back();
    return true;
  }
  bool key(string_t& key) override { return keys_.back().insert(key).second; }
  bool end_object() override {
    keys_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  std::vector<std::set<std::string>> keys_;
};

}  // namespace

bool isFaithfulJson(std::string_view text) {
  FaithfulnessCheck check;
  return json::sax_parse(text, &check, nlohmann::detail::input_format_t::json, true, false);
}

}  // namespace tovrane
