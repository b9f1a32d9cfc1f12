// Root of the class tree and the basic event type. Every library object that owners, events or
// callbacks refer to derives from TObject.
#pragma once

#include <functional>

namespace vellum {

class TObject {
 public:
  TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
  virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;

}  // namespace vellum
