// The exception raised by the image facilities when a precondition fails. what() is the fixed
// English message of the failed check.
//
// The library's calls report failures as EIEException (or false, or an image left as it was);
// what the standard library raises inside them (std::bad_alloc when memory runs out, ...) is
// turned into that at each call's boundary through IEStandardErrorReason.
#pragma once

#include <stdexcept>
#include <string>

namespace vellum {

class EIEException : public std::runtime_error {
 public:
  explicit EIEException(const std::string& Message) : std::runtime_error(Message) {}
};

// For use inside catch (...) at a call's boundary: the reason, as words for a message ("out of
// memory"), when the exception being handled is a standard one the library did not raise itself; an
// EIEException, or anything that is no std::exception (a handler's own), is raised again. So
//   catch (...) { IERaiseReadError(Format, Subject, IEStandardErrorReason()); }
//   catch (...) { IEStandardErrorReason(); return false; }
// turn std::bad_alloc into EIEException or false and let everything else through.
std::string IEStandardErrorReason();

}  // namespace vellum
