/*
 * Connects the window model to a running Qt application. A change in a hosted control climbs to
 * its top form, finds the registered host there and calls it; an invalidation instead queues one
 * zero-time Qt timer shot that runs the application's messages, and the painting done then comes
 * back to the host as new pixels. Model timers are mirrored by Qt timers, and errors, file choices
 * and questions become modal Qt dialogs. The host map and the scheduling flag are shared by the
 * whole process, so a form must be registered before its controls' changes can reach a widget.
 */
#include "platform/qt/qtbackend.h"

#include <QApplication>
#include <QEventLoop>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <exception>
#include <map>

#include "platform/windows/dialogs.h"
#include "platform/windows/messages.h"
#include "platform/windows/tapplication.h"
#include "platform/windows/tcustomcontrol.h"
#include "platform/windows/tform.h"
#include "platform/windows/ttimer.h"

namespace vellum {

namespace {

std::map<TForm*, TQtHost*>& Hosts() {
  static std::map<TForm*, TQtHost*> hosts;
  return hosts;
}

TForm* FormOf(TWinControl* Control) {
  TControl* c = Control;
  while (c->Parent()) c = c->Parent();
  return dynamic_cast<TForm*>(c);
}

TQtHost* HostOf(TWinControl* Control) {
  TForm* form = FormOf(Control);
  // A root that is not a form and a form without a host both end as nullptr, so callers need one
  // test.
  const auto found = form ? Hosts().find(form) : Hosts().end();
  return found == Hosts().end() ? nullptr : found->second;
}

// Qt does not support exceptions passing through its event loop, so they are caught here and
// reported.
void Guarded(void (*Step)()) {
  try {
    Step();
  } catch (const std::exception& e) {
    Application()->HandleException(e);
  }
}

// A window whose surface a Qt widget shows: what the model changes reaches the widget.
class TQtHostedImpl : public TWindowImpl {
 public:
  explicit TQtHostedImpl(TWinControl* Control) : fControl(Control) {}
  void Changed() override { Tell(&TQtHost::HostedChanged); }
  void CursorChanged() override { Tell(&TQtHost::HostedChanged); }
  void Invalidated() override { ScheduleQtMessages(); }
  void Painted() override { Tell(&TQtHost::HostedPainted); }

 private:
  // The host is looked up on every call, not stored: the window may exist before SetQtHost
  // registers its form, and once the entry is erased no call goes out.
  void Tell(void (TQtHost::*What)()) {
    if (TQtHost* host = HostOf(fControl)) (host->*What)();
  }
  TWinControl* fControl;
};

class TQtBackend : public TWindowBackend {
 public:
  std::unique_ptr<TWindowImpl> CreateWindowImpl(TWinControl* Control) override {
    // The hidden form of a host keeps nothing; the custom controls in it show through the host.
    if (!dynamic_cast<TCustomControl*>(Control)) return nullptr;
    return std::make_unique<TQtHostedImpl>(Control);
  }

  int16_t KeyState(int32_t VirtKey) override {
    const Qt::KeyboardModifiers held = QGuiApplication::queryKeyboardModifiers();
    const bool down = (VirtKey == VK_CONTROL && (held & Qt::ControlModifier)) ||
                      (VirtKey == VK_MENU && (held & Qt::AltModifier)) ||
                      (VirtKey == VK_SHIFT && (held & Qt::ShiftModifier));
    // The high bit marks a key as down, making the result negative (-32768). Keys other than these
    // three read as up.
    return down ? static_cast<int16_t>(0x8000) : 0;
  }

  // The old Qt timer goes first in every case, so a changed interval starts counting afresh, and a
  // stopped or dying TTimer leaves no callback holding its pointer.
  void TimerChanged(TTimer* Timer) override {
    const auto found = fTimers.find(Timer);
    if (found != fTimers.end()) {
      // deleteLater: the timer may be stopped from its own tick, inside the Qt timer's signal.
      found->second->stop();
      found->second->deleteLater();
      fTimers.erase(found);
    }
    if (!Timer->Running()) return;
    auto* timer = new QTimer();
    timer->setInterval(static_cast<int>(Timer->Interval()));
    QObject::connect(timer, &QTimer::timeout, [Timer] {
      try {
        Timer->Tick();
      } catch (const std::exception& e) {
        Application()->HandleException(e);
      }
      // A tick may have posted messages; this gets them delivered even after a reported exception.
      ScheduleQtMessages();
    });
    fTimers[Timer] = timer;
    timer->start();
  }

  void RunLoop(TApplication* App) override {
    while (!App->Terminated()) {
      App->ProcessMessages();
      // Without this second test, a termination handled just above would still block below until
      // another event came.
      if (App->Terminated()) break;
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    App->ProcessMessages();
  }

  void Pump() override { QCoreApplication::processEvents(); }

  void ShowError(const std::string& Message) override {
    QMessageBox::critical(QApplication::activeWindow(), QString(), QString::fromStdString(Message));
  }

  std::string ChooseFile(const TFileDialogRequest& Request) override {
    // "JPEG" + "*.jpg *.jpeg" becomes Qt's "JPEG (*.jpg *.jpeg)".
    QStringList filters;
    for (const auto& [name, patterns] : Request.Filters)
      filters << QString::fromStdString(name + " (" + patterns + ")");
    const QString title = QString::fromStdString(Request.Title);
    const QString initial = QString::fromStdString(Request.InitialFile);
    const QString chosen = Request.Save
                               ? QFileDialog::getSaveFileName(QApplication::activeWindow(), title,
                                                              initial, filters.join(";;"))
                               : QFileDialog::getOpenFileName(QApplication::activeWindow(), title,
                                                              initial, filters.join(";;"));
    // A cancelled dialog gives a null QString, which becomes the empty string that means no
    // choice.
    return chosen.toStdString();
  }

  int32_t AskQuestion(const std::string& Title, const std::string& Message,
                      const std::vector<std::string>& Buttons) override {
    // With no buttons, buttons.back() below would be undefined.
    if (Buttons.empty()) return -1;
    QMessageBox box(QMessageBox::Question, QString::fromStdString(Title),
                    QString::fromStdString(Message), QMessageBox::NoButton,
                    QApplication::activeWindow());
    std::vector<QPushButton*> buttons;
    for (const std::string& b : Buttons)
      buttons.push_back(box.addButton(QString::fromStdString(b), QMessageBox::ActionRole));
    // Escape and the window's close answer with the last button (Cancel, by custom).
    box.setEscapeButton(buttons.back());
    box.exec();
    // Buttons are matched by pointer, giving the index in the caller's order: the second of three
    // answers 1.
    for (size_t i = 0; i < buttons.size(); ++i)
      if (box.clickedButton() == buttons[i]) return static_cast<int32_t>(i);
    return static_cast<int32_t>(buttons.size() - 1);
  }

 private:
  std::map<TTimer*, QTimer*> fTimers;
};

bool gScheduled = false;

}  // namespace

void UseQtBackend() {
  if (!QtBackendInUse()) SetWindowBackend(std::make_unique<TQtBackend>());
}

bool QtBackendInUse() { return dynamic_cast<TQtBackend*>(WindowBackend()) != nullptr; }

// The map does not own the host, so a host must be unregistered before it is destroyed.
void SetQtHost(TForm* Form, TQtHost* Host) {
  if (Host)
    Hosts()[Form] = Host;
  else
    Hosts().erase(Form);
}

void ScheduleQtMessages() {
  if (gScheduled) return;
  gScheduled = true;
  QTimer::singleShot(0, [] {
    // Cleared before delivery, so that an invalidation raised while messages run can queue another
    // pass.
    gScheduled = false;
    Guarded([] { Application()->ProcessMessages(); });
  });
}

}  // namespace vellum
