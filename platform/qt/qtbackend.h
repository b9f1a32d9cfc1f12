// The Qt backend: the window classes of platform/windows/ hosted in a Qt 6 Widgets application.
// Unlike the FLTK backend it runs no event loop of its own when it hosts views: the application's
// Qt loop delivers the input, and the messages the window model posts are delivered from a
// zero-time Qt timer. Windows that no Qt widget hosts (the hidden forms that hold the views) keep
// nothing on the Qt side. This folder and examples/ are the only places that include Qt.
#pragma once

#include <memory>

#include "platform/windows/backend.h"

namespace vellum {

class TCustomControl;
class TForm;

// What the Qt backend asks of the widget that hosts a window's surface.
class TQtHost {
 public:
  virtual ~TQtHost() = default;
  // The hosted window's bounds, scroll bars or cursor changed.
  virtual void HostedChanged() = 0;
  // New pixels are in the hosted window's surface.
  virtual void HostedPainted() = 0;
};

// Installs the Qt backend, once, unless it is in use already. Call it before the first window of
// the process exists (the image view widget does it itself); a QApplication must exist.
void UseQtBackend();
bool QtBackendInUse();

// The windows under Form are hosted by Host (Host = nullptr ends it).
void SetQtHost(TForm* Form, TQtHost* Host);

// Delivers the model's posted messages and pending paints soon, from the Qt event loop.
void ScheduleQtMessages();

}  // namespace vellum
