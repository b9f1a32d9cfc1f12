// TPersistent: an object that can take the state of another through Assign. A class that knows
// how to copy from a source overrides Assign; anything it does not know falls through to the
// base, which lets the source try (AssignTo) and fails with EConvertError when neither can.
#pragma once

#include <stdexcept>
#include <string>

#include "platform/tobject.h"

namespace vellum {

class EConvertError : public std::runtime_error {
 public:
  explicit EConvertError(const std::string& Message) : std::runtime_error(Message) {}
};

class TPersistent : public TObject {
 public:
  virtual void Assign(const TPersistent* Source) {
    if (Source != nullptr)
      Source->AssignTo(this);
    else
      AssignError(nullptr);
  }
  virtual std::string ClassName() const { return "TPersistent"; }

 protected:
  virtual void AssignTo(TPersistent* Dest) const { Dest->AssignError(this); }
  void AssignError(const TPersistent* Source) const {
    throw EConvertError("Cannot assign a " + (Source ? Source->ClassName() : std::string("nil")) +
                        " to a " + ClassName());
  }
};

}  // namespace vellum
