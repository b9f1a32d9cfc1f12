// Number and size parsing shared by the command lines of the demo and the viewer. Each program
// reports a bad value in its own words.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace vellum {

// A whole decimal number within [Low, High]; nothing else may follow it.
inline bool ParseInt(const std::string& Text, int32_t Low, int32_t High, int32_t& Value) {
  if (Text.empty()) return false;
  size_t used = 0;
  long long v;
  try {
    v = std::stoll(Text, &used, 10);
  } catch (const std::exception&) {
    return false;
  }
  if (used != Text.size() || v < Low || v > High) return false;
  Value = static_cast<int32_t>(v);
  return true;
}

// "WxH" with both sides from 1 to 32767.
inline bool ParseSizeText(const std::string& Text, int32_t& W, int32_t& H) {
  const size_t x = Text.find('x');
  return x != std::string::npos && ParseInt(Text.substr(0, x), 1, 32767, W) &&
         ParseInt(Text.substr(x + 1), 1, 32767, H);
}

}  // namespace vellum
