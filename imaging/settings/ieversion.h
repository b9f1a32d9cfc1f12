// The library's version record. Its values are constants; the setters exist for symmetry with the
// published properties and ignore what they are given.
#pragma once

#include <cstdint>
#include <string>

#include "platform/tobject.h"

namespace vellum {

class TIEVersion : public TObject {
 public:
  std::string VersionStr() const { return "14.2.1 Beta"; }
  void SetVersionStr(const std::string&) {}
  int32_t Version() const { return 1421; }
  int32_t Day() const { return 15; }
  int32_t Month() const { return 7; }
  int32_t Year() const { return 2025; }
  // The release date in the user's short date format (the locale's "%x").
  std::string DateStr() const;
  void SetDateStr(const std::string&) {}
};

}  // namespace vellum
