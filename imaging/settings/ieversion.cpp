#include "imaging/settings/ieversion.h"

#include <ctime>
#include <iomanip>
#include <locale>
#include <sstream>

namespace vellum {

std::string TIEVersion::DateStr() const {
  std::tm date{};
  date.tm_mday = Day();
  date.tm_mon = Month() - 1;
  date.tm_year = Year() - 1900;
  std::ostringstream out;
  try {
    out.imbue(std::locale(""));
  } catch (const std::runtime_error&) {
    // An unknown locale in the environment: keep the classic one.
  }
  out << std::put_time(&date, "%x");
  return out.str();
}

}  // namespace vellum
