/*
 * Hosts the library's image view inside a Qt widget and translates in both directions between the
 * two. Qt mouse, wheel, key and scroll bar events become platform messages posted to the view or
 * its mouse target, each followed by ScheduleQtMessages. Going the other way, HostedChanged copies
 * the view's scroll state and cursor to Qt, and paintEvent copies the view's 24-bit surface into
 * the widget. Dragging with the left button bypasses the messages and moves the view directly. The
 * form owned here owns the view, so fView is valid only while the form lives, and most handlers
 * test it first.
 */
#include "platform/qt/imageviewwidget.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <cstring>
#include <exception>

#include "imaging/view/ieimageview.h"
#include "platform/drawing/syscolors.h"
#include "platform/drawing/tbitmap.h"
#include "platform/windows/inputtranslation.h"
#include "platform/windows/keyboard.h"
#include "platform/windows/messages.h"
#include "platform/windows/metrics.h"
#include "platform/windows/tapplication.h"
#include "platform/windows/tform.h"

namespace Vellum {

using namespace vellum;

namespace {

// The low byte is red and the third byte blue, so 0x0000FF gives pure red. A negative value is no
// colour itself: its low byte is the index of a system colour to look up.
QColor ToQColor(TColor Color) {
  uint32_t rgb = static_cast<uint32_t>(Color);
  if (Color < 0) rgb = static_cast<uint32_t>(GetSysColor(Color & 0xFF));
  return QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
}

Qt::CursorShape ToQtCursor(TCursor Cursor) {
  switch (Cursor) {
    case crCross:
      return Qt::CrossCursor;
    case crHandPoint:
      return Qt::PointingHandCursor;
    case crSizeAll:
      return Qt::SizeAllCursor;
    case crIBeam:
      return Qt::IBeamCursor;
    case crHourGlass:
      return Qt::WaitCursor;
    default:
      return Qt::ArrowCursor;
  }
}

// The virtual key of a Qt key event: on X11 Qt reports the keysym, which the platform layer
// translates as it does for every backend; elsewhere (the offscreen platform) the Qt key is
// mapped to the keysym of the same key.
uint16_t VirtualKeyOf(const QKeyEvent* Event) {
  // A keysym of 0, or one the platform layer cannot translate, falls through to the mapping by Qt
  // key below.
  if (const uint32_t sym = Event->nativeVirtualKey())
    if (const uint16_t key = VirtualKeyFromKeysym(sym)) return key;
  const int k = Event->key();
  if (k >= Qt::Key_A && k <= Qt::Key_Z) return static_cast<uint16_t>('A' + (k - Qt::Key_A));
  if (k >= Qt::Key_0 && k <= Qt::Key_9) return static_cast<uint16_t>('0' + (k - Qt::Key_0));
  if (k >= Qt::Key_F1 && k <= Qt::Key_F24) return static_cast<uint16_t>(VK_F1 + (k - Qt::Key_F1));
  // Several Qt keys may share one virtual key: Return and Enter both give VK_RETURN, Plus and
  // Equal both give VK_OEM_PLUS.
  static const struct {
    int Qt;
    uint16_t Vk;
  } kKeys[] = {
      {Qt::Key_Left, VK_LEFT},       {Qt::Key_Right, VK_RIGHT},     {Qt::Key_Up, VK_UP},
      {Qt::Key_Down, VK_DOWN},       {Qt::Key_PageUp, VK_PRIOR},    {Qt::Key_PageDown, VK_NEXT},
      {Qt::Key_Home, VK_HOME},       {Qt::Key_End, VK_END},         {Qt::Key_Escape, VK_ESCAPE},
      {Qt::Key_Return, VK_RETURN},   {Qt::Key_Enter, VK_RETURN},    {Qt::Key_Space, VK_SPACE},
      {Qt::Key_Tab, VK_TAB},         {Qt::Key_Backspace, VK_BACK},  {Qt::Key_Delete, VK_DELETE},
      {Qt::Key_Insert, VK_INSERT},   {Qt::Key_Plus, VK_OEM_PLUS},   {Qt::Key_Equal, VK_OEM_PLUS},
      {Qt::Key_Minus, VK_OEM_MINUS}, {Qt::Key_Comma, VK_OEM_COMMA}, {Qt::Key_Period, VK_OEM_PERIOD},
  };
  for (const auto& m : kKeys)
    if (m.Qt == k) return m.Vk;
  // 0 means no virtual key; PostKey then posts nothing and leaves the event to the host.
  return 0;
}

uint64_t MouseFlags(Qt::MouseButtons Buttons, Qt::KeyboardModifiers Modifiers) {
  uint64_t keys = 0;
  if (Buttons & Qt::LeftButton) keys |= MK_LBUTTON;
  if (Buttons & Qt::MiddleButton) keys |= MK_MBUTTON;
  if (Buttons & Qt::RightButton) keys |= MK_RBUTTON;
  if (Modifiers & Qt::ShiftModifier) keys |= MK_SHIFT;
  if (Modifiers & Qt::ControlModifier) keys |= MK_CONTROL;
  return keys;
}

// A Qt scroll bar whose value follows the model only: its actions become the platform's scroll
// codes, and the thumb moves when the view sets the new position.
QScrollBar* MakeBar(QWidget* Parent, Qt::Orientation Orientation) {
  auto* bar = new QScrollBar(Orientation, Parent);
  // A bar that took the focus on a click would draw key events away from the widget, which
  // forwards them to the view.
  bar->setFocusPolicy(Qt::NoFocus);
  bar->hide();
  return bar;
}

}  // namespace

ImageViewWidget::ImageViewWidget(QWidget* parent) : QWidget(parent) {
  UseQtBackend();
  setFocusPolicy(Qt::StrongFocus);
  // Without tracking Qt reports moves only while a button is down, and the view would miss plain
  // hovering.
  setMouseTracking(true);
  // Qt no longer clears the background before a paint, so paintEvent must fill every pixel itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  fHBar = MakeBar(this, Qt::Horizontal);
  fVBar = MakeBar(this, Qt::Vertical);
  for (QScrollBar* bar : {fHBar, fVBar}) {
    const bool horizontal = bar == fHBar;
    connect(bar, &QAbstractSlider::actionTriggered, this,
            [this, horizontal](int action) { PostScroll(horizontal, action); });
    // Letting go of the thumb sends two messages in this order: the final position, then the end
    // of the scroll that the SB_THUMBTRACK messages began.
    connect(bar, &QAbstractSlider::sliderReleased, this, [this, horizontal] {
      QScrollBar* b = horizontal ? fHBar : fVBar;
      for (uint32_t code : {uint32_t(SB_THUMBPOSITION), uint32_t(SB_ENDSCROLL)}) {
        const TMessage m = ScrollBarMessage(horizontal, code, b->sliderPosition());
        Application()->PostMessage(fView, m.Msg, m.WParam, m.LParam);
      }
      ScheduleQtMessages();
    });
  }
  fForm = std::make_unique<TForm>(nullptr);
  SetQtHost(fForm.get(), this);
  // A widget without a size yet still gives the form a client area of at least 1 by 1.
  fForm->SetClientWidth(std::max(width(), 1));
  fForm->SetClientHeight(std::max(height(), 1));
  fView = new TIEImageView(fForm.get());
  fView->SetBorderStyle(bsNone);
  fView->SetAlign(alClient);
  fView->SetParent(fForm.get());
  fForm->SetActiveControl(fView);
  fView->SetMouseInteractGeneral(TIEMouseInteract{iemiScroll});
  fForm->Show();
  ScheduleQtMessages();
}

// The order matters: clearing fView first makes any callback during teardown return early, and the
// form loses its host before it is destroyed.
ImageViewWidget::~ImageViewWidget() {
  fView = nullptr;
  SetQtHost(fForm.get(), nullptr);
  fForm.reset();  // frees the view, its image and its components
}

void ImageViewWidget::HostedChanged() {
  // Moving and showing the bars can lead back here, so fSyncing stops a nested call.
  if (!fView || fSyncing) return;
  fSyncing = true;
  const int bw = fView->BorderWidth(), bh = fView->BorderHeight();
  const int cw = fView->ClientWidth(), ch = fView->ClientHeight();
  const int thick = GetSystemMetrics(SM_CXVSCROLL);
  for (QScrollBar* bar : {fHBar, fVBar}) {
    const TScrollBarState& s = fView->ScrollBar(bar == fHBar ? SB_HORZ : SB_VERT);
    if (bar == fHBar)
      bar->setGeometry(bw, bh + ch, cw, thick);
    else
      bar->setGeometry(bw + cw, bh, thick, ch);
    // These changes come from the model, not the user, so the bar stays silent while they are
    // applied.
    const QSignalBlocker quiet(bar);
    const int page = std::max<int>(1, static_cast<int>(s.Page));
    // Qt's maximum is the last thumb position, while s.Max is the last unit of the content. With
    // Min 0, Max 999 and a page of 200 the maximum is 800, where the page covers 800 to 999.
    // Content shorter than a page collapses the range to Min.
    bar->setRange(s.Min, std::max(s.Min, s.Max - page + 1));
    bar->setPageStep(page);
    bar->setSingleStep(1);
    // During a drag the thumb belongs to the user; setting the value would pull it from under the
    // pointer.
    if (!bar->isSliderDown()) bar->setValue(s.Pos);
    bar->setEnabled(s.Enabled);
    bar->setVisible(s.Visible);
  }
  setCursor(ToQtCursor(fView->Cursor()));
  fSyncing = false;
  update();
}

void ImageViewWidget::HostedPainted() { update(); }

void ImageViewWidget::paintEvent(QPaintEvent*) {
  // The view draws into its surface first, so that the copy below shows its current state.
  // Exceptions are caught here because they must not pass through Qt's event delivery.
  if (fView && fView->PaintPending()) {
    try {
      fView->Perform(WM_PAINT, 0, 0);
    } catch (const std::exception& e) {
      Application()->HandleException(e);
    }
  }
  QPainter painter(this);
  const QColor face = ToQColor(clBtnFace);
  if (!fView) {
    painter.fillRect(rect(), face);
    return;
  }
  const int bw = fView->BorderWidth(), bh = fView->BorderHeight();
  const int cw = fView->ClientWidth(), ch = fView->ClientHeight();
  TBitmap* surface = fView->Surface();
  const int sw = surface ? std::min(surface->Width(), cw) : 0;
  const int sh = surface ? std::min(surface->Height(), ch) : 0;
  // Everything outside the client area (the border, the corner between two bars) and any part
  // the surface does not cover yet.
  painter.fillRect(rect(), face);
  if (sw > 0 && sh > 0 && surface->PixelFormat() == pf24bit) {
    // The frame is kept between paints and reallocated only when the visible size changes.
    if (fFrame.width() != sw || fFrame.height() != sh)
      fFrame = QImage(sw, sh, QImage::Format_BGR888);
    // Rows are copied one by one because QImage pads each to a multiple of 4 bytes: 5 pixels take
    // 15 bytes in a row of 16. Only the pixel bytes are copied.
    for (int y = 0; y < sh; ++y)
      std::memcpy(fFrame.scanLine(y), surface->ScanLine(y), static_cast<size_t>(sw) * 3);
    painter.drawImage(QPoint(bw, bh), fFrame);
  }
}

void ImageViewWidget::resizeEvent(QResizeEvent*) {
  // The form is absent before the constructor makes it and after the destructor frees it.
  if (!fForm) return;
  try {
    fForm->SetClientWidth(std::max(width(), 1));
    fForm->SetClientHeight(std::max(height(), 1));
  } catch (const std::exception& e) {
    Application()->HandleException(e);
  }
  HostedChanged();
  ScheduleQtMessages();
}

void ImageViewWidget::PostMouse(uint32_t Msg, QMouseEvent* event) {
  if (!fView) return;
  const QPoint at = event->position().toPoint();
  // The receiver may be a window other than the view, so the position goes through screen
  // coordinates into the target's own.
  TWinControl* target = Application()->MouseTarget(fView);
  // Client coordinates of the window that gets the message, as the other backends give them.
  const TPoint screen =
      fView->ClientToScreen(Point(at.x() - fView->BorderWidth(), at.y() - fView->BorderHeight()));
  const TPoint client = target->ScreenToClient(screen);
  Application()->PostMessage(target, Msg, MouseFlags(event->buttons(), event->modifiers()),
                             MakeLParam(client.X, client.Y));
  ScheduleQtMessages();
  event->accept();
}

void ImageViewWidget::mousePressEvent(QMouseEvent* event) {
  setFocus(Qt::MouseFocusReason);
  const Qt::MouseButton b = event->button();
  if (fView && b == Qt::LeftButton && fView->MouseInteractGeneral().Contains(iemiScroll)) {
    fPanning = true;
    // Pan measures from this pointer position and this view position for the whole drag.
    fPressAt = event->position().toPoint();
    fPressView = QPoint(fView->ViewX(), fView->ViewY());
  }
  PostMouse(b == Qt::RightButton    ? WM_RBUTTONDOWN
            : b == Qt::MiddleButton ? WM_MBUTTONDOWN
                                    : WM_LBUTTONDOWN,
            event);
}

// A second press in quick succession is a press like the first, so presses and releases pair.
void ImageViewWidget::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

void ImageViewWidget::mouseReleaseEvent(QMouseEvent* event) {
  const Qt::MouseButton b = event->button();
  if (b == Qt::LeftButton) {
    // The last stretch of the drag is applied before panning ends, even if no move event reported
    // it.
    Pan(event->position().toPoint());
    fPanning = false;
  }
  PostMouse(b == Qt::RightButton    ? WM_RBUTTONUP
            : b == Qt::MiddleButton ? WM_MBUTTONUP
                                    : WM_LBUTTONUP,
            event);
}

void ImageViewWidget::mouseMoveEvent(QMouseEvent* event) {
  if (event->buttons() & Qt::LeftButton) Pan(event->position().toPoint());
  PostMouse(WM_MOUSEMOVE, event);
}

// The image follows the pointer.
void ImageViewWidget::Pan(QPoint At) {
  if (!fPanning || !fView) return;
  try {
    // Pressed at x 100 with the view at 40, a pointer now at 90 gives 40 - (90 - 100) = 50.
    // Working from the press rather than the previous move keeps errors from adding up.
    fView->SetViewXY(fPressView.x() - (At.x() - fPressAt.x()),
                     fPressView.y() - (At.y() - fPressAt.y()));
  } catch (const std::exception& e) {
    Application()->HandleException(e);
  }
  ScheduleQtMessages();
}

void ImageViewWidget::wheelEvent(QWheelEvent* event) {
  if (!fView) return;
  // High-resolution wheels and touchpads send parts of a notch (120 eighths of a degree): they
  // are summed, and each whole notch is one message.
  fWheelRest += event->angleDelta().y();
  // Division truncates towards zero, so the remainder keeps its sign. Three steps of 50 add up to
  // 150: one notch, with 30 left over. A sum of -150 gives -1 and leaves -30.
  const int notches = fWheelRest / 120;
  fWheelRest -= notches * 120;
  // Accepted even when no notch is complete, so that a parent widget does not scroll on the
  // fractions.
  event->accept();
  if (notches == 0) return;
  const QPoint at = event->position().toPoint();
  const TPoint screen =
      fView->ClientToScreen(Point(at.x() - fView->BorderWidth(), at.y() - fView->BorderHeight()));
  const Qt::KeyboardModifiers m = event->modifiers();
  const uint16_t keys =
      KeyFlags(m & Qt::ShiftModifier, m & Qt::ControlModifier, m & Qt::AltModifier);
  // Qt counts a turn away from the user positive; the translation counts notches towards them.
  for (const TMessage& msg : WheelMessages(-notches, screen, keys))
    Application()->PostMessage(fView, msg.Msg, msg.WParam, msg.LParam);
  ScheduleQtMessages();
}

void ImageViewWidget::PostKey(uint32_t Msg, QKeyEvent* event) {
  const uint16_t key = VirtualKeyOf(event);
  // Modifier keys are not posted on their own.
  if (!fView || key == 0 || key == VK_SHIFT || key == VK_CONTROL || key == VK_MENU) {
    event->ignore();
    return;
  }
  Application()->PostMessage(fView, Msg, key, 0);
  ScheduleQtMessages();
  // The host's own key handling (its shortcuts, its parent widgets) sees the key too.
  event->ignore();
}

void ImageViewWidget::keyPressEvent(QKeyEvent* event) { PostKey(WM_KEYDOWN, event); }
void ImageViewWidget::keyReleaseEvent(QKeyEvent* event) { PostKey(WM_KEYUP, event); }

void ImageViewWidget::PostScroll(bool Horizontal, int Action) {
  if (!fView) return;
  QScrollBar* bar = Horizontal ? fHBar : fVBar;
  uint32_t code;
  // Both directions use the same codes; ScrollBarMessage is told which bar it was.
  switch (Action) {
    case QAbstractSlider::SliderSingleStepAdd:
      code = SB_LINEDOWN;
      break;
    case QAbstractSlider::SliderSingleStepSub:
      code = SB_LINEUP;
      break;
    case QAbstractSlider::SliderPageStepAdd:
      code = SB_PAGEDOWN;
      break;
    case QAbstractSlider::SliderPageStepSub:
      code = SB_PAGEUP;
      break;
    case QAbstractSlider::SliderToMinimum:
      code = SB_TOP;
      break;
    case QAbstractSlider::SliderToMaximum:
      code = SB_BOTTOM;
      break;
    case QAbstractSlider::SliderMove:
      code = SB_THUMBTRACK;
      break;
    default:
      return;
  }
  // When Qt reports an action, sliderPosition already holds the new position although the bar's
  // value does not yet.
  const TMessage m = ScrollBarMessage(Horizontal, code, bar->sliderPosition());
  Application()->PostMessage(fView, m.Msg, m.WParam, m.LParam);
  // A click on an arrow or the trough is a whole scroll; a drag ends when the thumb is let go.
  if (code != SB_THUMBTRACK) {
    const TMessage end = ScrollBarMessage(Horizontal, SB_ENDSCROLL);
    Application()->PostMessage(fView, end.Msg, end.WParam, end.LParam);
  }
  ScheduleQtMessages();
}

}  // namespace Vellum
