// What the command lines of the demo, the viewer and vellum-cut share: number, size and point
// parsing, and the check that a file is an image the library reads. Each program reports a
// problem in its own words.
#pragma once

#include <cstdint>
#include <exception>
#include <fstream>
#include <string>

#include "imaging/io/ieformats.h"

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

// "X,Y" with both from Low to High.
inline bool ParsePointText(const std::string& Text, int32_t Low, int32_t High, int32_t& X,
                           int32_t& Y) {
  const size_t comma = Text.find(',');
  return comma != std::string::npos && ParseInt(Text.substr(0, comma), Low, High, X) &&
         ParseInt(Text.substr(comma + 1), Low, High, Y);
}

// The format of File by its first bytes, when the library reads it; else nullptr, and Problem says
// why ("cannot read "FILE": ...").
inline const TIEFileFormatInfo* ReadableFormat(const std::string& File, std::string& Problem) {
  std::ifstream in(File, std::ios::binary);
  if (!in) {
    Problem = "cannot read \"" + File + "\": it cannot be opened";
    return nullptr;
  }
  uint8_t head[kIEFileTypeHeadSize] = {};
  in.read(reinterpret_cast<char*>(head), sizeof head);
  const TIEFileFormatInfo* info =
      IEFileFormat(IEFindFileType(head, static_cast<size_t>(in.gcount())));
  if (info && info->LoadFile) return info;
  Problem = "cannot read \"" + File + "\": it is not an image of a format the library reads";
  return nullptr;
}

}  // namespace vellum
