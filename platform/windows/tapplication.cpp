/*
 * Queues messages for windows and delivers them, then has windows with pending paints draw
 * themselves. fWindows lists the windows that exist, and both delivery passes check it before
 * touching a pointer, since a handler may destroy any window. Exceptions derived from
 * std::exception are reported per message, so one failing handler does not stop the rest.
 */
#include "platform/windows/tapplication.h"

#include <algorithm>
#include <vector>

#include "platform/windows/backend.h"
#include "platform/windows/tform.h"
#include "platform/windows/twincontrol.h"

namespace vellum {

TApplication::TApplication() : TComponent(nullptr) {}

TApplication::~TApplication() = default;

void TApplication::WindowCreated(TWinControl* Window) { fWindows.push_back(Window); }

// Removes the window from the list, the mouse capture and the queue, so that none of them keeps a
// dangling pointer.
void TApplication::WindowDestroyed(TWinControl* Window) {
  std::erase(fWindows, Window);
  if (fCaptureControl == Window) fCaptureControl = nullptr;
  fQueue.erase(std::remove_if(fQueue.begin(), fQueue.end(),
                              [Window](const TPosted& p) { return p.Window == Window; }),
               fQueue.end());
}

void TApplication::PostMessage(TWinControl* Window, uint32_t Msg, uint64_t WParam, int64_t LParam) {
  if (!Window || !Window->HandleAllocated()) return;
  fQueue.push_back(TPosted{Window, TMessage{Msg, WParam, LParam, 0}});
}

bool TApplication::DeliverPosted() {
  if (fQueue.empty()) return false;
  // Messages posted while these are delivered wait for the next round.
  std::vector<TPosted> batch;
  batch.swap(fQueue);
  for (size_t i = 0; i < batch.size(); ++i) {
    TWinControl* window = batch[i].Window;
    // The pointer is only compared until it is found among the live windows. Entries nulled below
    // fail this test too, even if a later window reuses the address.
    if (std::find(fWindows.begin(), fWindows.end(), window) == fWindows.end()) continue;
    try {
      window->Perform(batch[i].Message.Msg, batch[i].Message.WParam, batch[i].Message.LParam);
    } catch (const std::exception& e) {
      HandleException(e);
    }
    // A window destroyed by a handler takes its remaining messages with it.
    for (size_t j = i + 1; j < batch.size(); ++j)
      if (std::find(fWindows.begin(), fWindows.end(), batch[j].Window) == fWindows.end())
        batch[j].Window = nullptr;
  }
  return true;
}

bool TApplication::DeliverPaints() {
  bool any = false;
  // Iterates over a copy because a paint handler may create or destroy windows and so change
  // fWindows.
  const std::vector<TWinControl*> windows = fWindows;
  for (TWinControl* window : windows) {
    if (std::find(fWindows.begin(), fWindows.end(), window) == fWindows.end()) continue;
    if (!window->PaintPending()) continue;
    any = true;
    try {
      window->Perform(WM_PAINT, 0, 0);
    } catch (const std::exception& e) {
      HandleException(e);
    }
  }
  return any;
}

void TApplication::ProcessMessages() {
  WindowBackend()->Pump();
  // A painter that keeps asking for paints must not hold the loop forever.
  for (int round = 0; round < 64; ++round) {
    const bool posted = DeliverPosted();
    // Paints run only in a round that found the queue empty, so messages posted by a painter are
    // delivered before the next paints.
    if (!posted && !DeliverPaints()) break;
  }
}

void TApplication::Run() {
  // Forgets an earlier Terminate, so the loop can be run again.
  fTerminated = false;
  WindowBackend()->RunLoop(this);
}

void TApplication::HandleException(const std::exception& E) {
  if (fOnException)
    fOnException(this, E);
  else
    WindowBackend()->ShowError(E.what());
}

TApplication* Application() {
  static TApplication application;
  return &application;
}

int16_t GetKeyState(int32_t VirtKey) { return WindowBackend()->KeyState(VirtKey); }

}  // namespace vellum
