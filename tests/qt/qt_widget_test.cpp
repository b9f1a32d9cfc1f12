// The image view as a Qt widget, on Qt's offscreen platform: what the widget shows is what the
// view painted, and Qt's mouse, wheel, key and scroll-bar input reaches the view as the other
// backends deliver it. The view's own logic is covered by its headless tests; these cover the
// mapping.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>
#include <cstdlib>
#include <memory>

#include "imaging/imaging.h"
#include "platform/qt/imageviewwidget.h"
#include "platform/windows/ttimer.h"

namespace vellum {
namespace {

QApplication* App() {
  static int argc = 1;
  static char name[] = "vellum_qt_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QApplication(argc, argv);
  }();
  return app;
}

// Lets Qt and the window model deliver everything pending.
void Settle() {
  for (int i = 0; i < 4; ++i) {
    QCoreApplication::processEvents();
    Application()->ProcessMessages();
  }
}

class QtWidget : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    widget = std::make_unique<Vellum::ImageViewWidget>();
    widget->resize(300, 200);
    widget->show();
    Settle();
  }
  void TearDown() override {
    widget.reset();
    Settle();
  }
  TIEImageView* View() const { return widget->view(); }
  // An image whose pixel (x, y) has its own colour, at 100 %.
  void SetImage(int32_t Width, int32_t Height) {
    TIEBitmap* b = View()->IEBitmap();
    b->Allocate(Width, Height, ie24RGB, 0.0, 255);
    for (int32_t y = 0; y < Height; ++y)
      for (int32_t x = 0; x < Width; ++x)
        b->SetPixels_ie24RGB(x, y, TRGB(uint8_t(x * 7), uint8_t(y * 5), uint8_t(x ^ y)));
    View()->Update();
    View()->SetZoom(100);
    Settle();
  }
  void Send(QEvent* Event) {
    QCoreApplication::sendEvent(widget.get(), Event);
    Settle();
  }
  void Wheel(QPoint At, int Delta, Qt::KeyboardModifiers Keys = Qt::NoModifier) {
    QWheelEvent e(QPointF(At), QPointF(widget->mapToGlobal(At)), QPoint(), QPoint(0, Delta),
                  Qt::NoButton, Keys, Qt::NoScrollPhase, false);
    Send(&e);
  }
  void Mouse(QEvent::Type Type, QPoint At, Qt::MouseButton Button, Qt::MouseButtons Held) {
    QMouseEvent e(Type, QPointF(At), QPointF(widget->mapToGlobal(At)), Button, Held,
                  Qt::NoModifier);
    Send(&e);
  }
  QScrollBar* Bar(Qt::Orientation Orientation) const {
    for (QScrollBar* b : widget->findChildren<QScrollBar*>())
      if (b->orientation() == Orientation) return b;
    return nullptr;
  }

  std::unique_ptr<Vellum::ImageViewWidget> widget;
};

// What the widget shows is the view's surface, pixel for pixel, with the image where the view's
// layout puts it over the chessboard.
TEST_F(QtWidget, ShowsWhatTheViewPainted) {
  View()->SetBackgroundStyle(iebsChessboard);
  View()->SetChessboardStyle(8, bsSolid, clWhite, static_cast<TColor>(0x999999));
  SetImage(40, 20);
  const QImage shown = widget->grab().toImage().convertToFormat(QImage::Format_RGB888);
  ASSERT_EQ(shown.width(), 300);
  ASSERT_EQ(shown.height(), 200);
  TBitmap* surface = View()->Surface();
  ASSERT_NE(surface, nullptr);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 300; ++x) {
      const uint8_t* s = surface->ScanLine(y) + 3 * x;
      const QRgb q = shown.pixel(x, y);
      ASSERT_EQ((std::array<int, 3>{qRed(q), qGreen(q), qBlue(q)}),
                (std::array<int, 3>{s[2], s[1], s[0]}))
          << x << "," << y;
    }
  // The image is centred: its pixel (10, 5) at (130 + 10, 90 + 5), the chessboard around it.
  EXPECT_EQ(View()->XBmp2Scr(0), 130);
  EXPECT_EQ(View()->YBmp2Scr(0), 90);
  EXPECT_EQ(shown.pixel(140, 95), qRgb(10 ^ 5, 25, 70));  // TRGB is blue, green, red
  const QRgb corner = shown.pixel(2, 2), beside = shown.pixel(10, 2);
  EXPECT_NE(corner, beside);
  EXPECT_TRUE((corner == qRgb(255, 255, 255) && beside == qRgb(0x99, 0x99, 0x99)) ||
              (beside == qRgb(255, 255, 255) && corner == qRgb(0x99, 0x99, 0x99)));
}

// A wheel notch zooms about the pointer, as the view's wheel settings say; a high-resolution
// wheel's parts of a notch are summed into whole notches.
TEST_F(QtWidget, WheelNotchesZoomAboutThePointer) {
  SetImage(900, 700);  // larger than the view, so that it is not kept centred
  TIEMouseWheelParams* wheel = View()->MouseWheelParams();
  wheel->SetAction(iemwZoom);
  wheel->SetInvertDirection(true);
  wheel->SetZoomPosition(iemwMouse);
  const QPoint at(170, 110);
  const int32_t bx = View()->XScr2Bmp(at.x()), by = View()->YScr2Bmp(at.y());
  Wheel(at, 120);
  const double once = View()->Zoom();
  EXPECT_GT(once, 100);
  EXPECT_NEAR(View()->XScr2Bmp(at.x()), bx, 1);
  EXPECT_NEAR(View()->YScr2Bmp(at.y()), by, 1);
  // Four quarters of a notch make one more notch; the first three change nothing.
  for (int i = 0; i < 3; ++i) Wheel(at, 30);
  EXPECT_EQ(View()->Zoom(), once);
  Wheel(at, 30);
  EXPECT_GT(View()->Zoom(), once);
}

// A left drag pans: the image follows the pointer.
TEST_F(QtWidget, ADragPans) {
  SetImage(900, 700);
  View()->SetViewXY(100, 100);
  Settle();
  Mouse(QEvent::MouseButtonPress, QPoint(150, 100), Qt::LeftButton, Qt::LeftButton);
  Mouse(QEvent::MouseMove, QPoint(120, 90), Qt::NoButton, Qt::LeftButton);
  Mouse(QEvent::MouseMove, QPoint(100, 80), Qt::NoButton, Qt::LeftButton);
  Mouse(QEvent::MouseButtonRelease, QPoint(100, 80), Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(View()->ViewX(), 150);
  EXPECT_EQ(View()->ViewY(), 120);
  // Without iemiScroll the drag only reaches the view's handlers.
  View()->SetMouseInteractGeneral(TIEMouseInteract{});
  int moves = 0;
  View()->SetOnMouseMove([&](TObject*, TShiftState, int32_t, int32_t) { ++moves; });
  Mouse(QEvent::MouseButtonPress, QPoint(150, 100), Qt::LeftButton, Qt::LeftButton);
  Mouse(QEvent::MouseMove, QPoint(100, 80), Qt::NoButton, Qt::LeftButton);
  Mouse(QEvent::MouseButtonRelease, QPoint(100, 80), Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(View()->ViewX(), 150);
  EXPECT_EQ(moves, 1);
}

// The scroll bars show the model's bars and move the origin as the view's scroll codes do.
TEST_F(QtWidget, ScrollBarsMoveTheOriginAsTheViewsCodesDo) {
  SetImage(900, 700);
  QScrollBar* h = Bar(Qt::Horizontal);
  QScrollBar* v = Bar(Qt::Vertical);
  ASSERT_NE(h, nullptr);
  ASSERT_NE(v, nullptr);
  EXPECT_TRUE(h->isVisible());
  EXPECT_TRUE(v->isVisible());
  EXPECT_EQ(h->geometry(), QRect(0, 200 - 17, View()->ClientWidth(), 17));
  EXPECT_EQ(v->geometry(), QRect(300 - 17, 0, 17, View()->ClientHeight()));
  // The same steps sent as the platform's messages to a view in the same state.
  auto Expected = [&](uint32_t Msg, uint32_t Code) {
    const int32_t x = View()->ViewX(), y = View()->ViewY();
    View()->Perform(Msg, MakeWParam(static_cast<uint16_t>(Code), 0), 0);
    View()->Perform(Msg, MakeWParam(SB_ENDSCROLL, 0), 0);
    const TPoint after = Point(View()->ViewX(), View()->ViewY());
    View()->SetViewXY(x, y);
    Settle();
    return after;
  };
  struct Step {
    QScrollBar* Bar;
    QAbstractSlider::SliderAction Action;
    uint32_t Msg, Code;
  };
  const Step steps[] = {
      {v, QAbstractSlider::SliderPageStepAdd, WM_VSCROLL, SB_PAGEDOWN},
      {v, QAbstractSlider::SliderSingleStepAdd, WM_VSCROLL, SB_LINEDOWN},
      {v, QAbstractSlider::SliderPageStepSub, WM_VSCROLL, SB_PAGEUP},
      {h, QAbstractSlider::SliderPageStepAdd, WM_HSCROLL, SB_PAGEDOWN},
      {h, QAbstractSlider::SliderSingleStepAdd, WM_HSCROLL, SB_LINEDOWN},
      {h, QAbstractSlider::SliderToMaximum, WM_HSCROLL, SB_BOTTOM},
      {h, QAbstractSlider::SliderToMinimum, WM_HSCROLL, SB_TOP},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(::testing::Message() << "action " << s.Action);
    const TPoint expected = Expected(s.Msg, s.Code);
    s.Bar->triggerAction(s.Action);
    Settle();
    EXPECT_EQ(View()->ViewX(), expected.X);
    EXPECT_EQ(View()->ViewY(), expected.Y);
    // The thumb follows the model.
    EXPECT_EQ(v->value(), View()->ScrollBar(SB_VERT).Pos);
    EXPECT_EQ(h->value(), View()->ScrollBar(SB_HORZ).Pos);
  }
  // A smaller image needs no bars.
  SetImage(40, 20);
  EXPECT_FALSE(h->isVisible());
  EXPECT_FALSE(v->isVisible());
}

// Keys reach the view's handlers as virtual keys; the widget's size is the view's client size.
TEST_F(QtWidget, KeysAndSizeReachTheView) {
  std::vector<uint16_t> keys;
  View()->SetOnKeyDown([&](TObject*, uint16_t& Key, TShiftState) { keys.push_back(Key); });
  for (int k : {int(Qt::Key_Left), int(Qt::Key_PageDown), int(Qt::Key_A), int(Qt::Key_Plus)}) {
    QKeyEvent e(QEvent::KeyPress, k, Qt::NoModifier);
    Send(&e);
  }
  EXPECT_EQ(keys, (std::vector<uint16_t>{VK_LEFT, VK_NEXT, 'A', VK_OEM_PLUS}));
  widget->resize(320, 240);
  Settle();
  EXPECT_EQ(View()->ClientWidth(), 320);
  EXPECT_EQ(View()->ClientHeight(), 240);
}

// The model's timers run on Qt's: a timer ticks from the host's event loop.
TEST_F(QtWidget, TimersTickFromTheEventLoop) {
  TTimer timer(nullptr);
  int ticks = 0;
  timer.SetInterval(5);
  QEventLoop loop;
  timer.SetOnTimer([&](TObject*) {
    if (++ticks == 2) {
      timer.SetEnabled(false);
      loop.quit();
    }
  });
  timer.SetEnabled(true);
  QTimer::singleShot(5000, &loop, &QEventLoop::quit);  // a bound, not a measure
  loop.exec();
  EXPECT_EQ(ticks, 2);
  EXPECT_FALSE(timer.Enabled());
}

// Two widgets in one window each keep their own view, image and zoom.
TEST_F(QtWidget, TwoWidgetsKeepTheirOwnState) {
  QWidget window;
  auto* a = new Vellum::ImageViewWidget(&window);
  auto* b = new Vellum::ImageViewWidget(&window);
  a->setGeometry(0, 0, 200, 150);
  b->setGeometry(200, 0, 200, 150);
  window.resize(400, 150);
  window.show();
  Settle();
  ASSERT_NE(a->view(), b->view());
  a->view()->IEBitmap()->Allocate(30, 20, ie24RGB, 0.0, 255);
  a->view()->Update();
  b->view()->IEBitmap()->Allocate(50, 10, ie24RGB, 0.0, 255);
  b->view()->Update();
  a->view()->SetZoom(250);
  Settle();
  EXPECT_EQ(a->view()->Zoom(), 250);
  EXPECT_EQ(b->view()->Zoom(), 100);
  EXPECT_EQ(a->view()->IEBitmap()->Width(), 30);
  EXPECT_EQ(b->view()->IEBitmap()->Width(), 50);
  EXPECT_EQ(a->view()->ClientWidth(), 200);
  EXPECT_EQ(b->view()->ClientWidth(), 200);
}

}  // namespace
}  // namespace vellum
