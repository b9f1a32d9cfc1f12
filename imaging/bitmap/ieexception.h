// The exception raised by the image facilities when a precondition fails. what() is the fixed
// English message of the failed check.
#pragma once

#include <stdexcept>
#include <string>

namespace vellum {

class EIEException : public std::runtime_error {
 public:
  explicit EIEException(const std::string& Message) : std::runtime_error(Message) {}
};

}  // namespace vellum
