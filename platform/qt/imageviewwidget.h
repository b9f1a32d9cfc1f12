// Vellum::ImageViewWidget: the library's image view (TIEImageView, with its zoom, scroll bars,
// backgrounds, layers and selection) as a QWidget of a Qt 6 application. The widget lives in the
// host's event loop; any number can live in one window, each with a view of its own. The view it
// hands out is the library's API: load into view()->IO(), zoom with view()->SetZoom() or Fit(),
// edit through view()->Proc(), read view()->IEBitmap(). A left drag pans while the view's
// MouseInteractGeneral holds iemiScroll (the widget's default); the wheel zooms or scrolls as the
// view's MouseWheelParams say. Every mouse, wheel and key event also reaches the view's own
// handlers (OnMouseDown, OnKeyDown, ...).
#pragma once

#include <QImage>
#include <QWidget>
#include <memory>

#include "platform/qt/qtbackend.h"

class QScrollBar;

namespace vellum {
class TIEImageView;
class TForm;
}  // namespace vellum

namespace Vellum {

class ImageViewWidget : public QWidget, private vellum::TQtHost {
 public:
  explicit ImageViewWidget(QWidget* parent = nullptr);
  ~ImageViewWidget() override;
  ImageViewWidget(const ImageViewWidget&) = delete;
  ImageViewWidget& operator=(const ImageViewWidget&) = delete;

  // The hosted view; owned by the widget and freed with it.
  vellum::TIEImageView* view() const { return fView; }

  QSize sizeHint() const override { return {640, 480}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;

 private:
  void HostedChanged() override;
  void HostedPainted() override;
  void PostMouse(uint32_t Msg, QMouseEvent* event);
  void PostKey(uint32_t Msg, QKeyEvent* event);
  void PostScroll(bool Horizontal, int Action);
  void Pan(QPoint At);

  std::unique_ptr<vellum::TForm> fForm;  // hidden: holds the view, sized as this widget
  vellum::TIEImageView* fView = nullptr;
  QScrollBar* fHBar = nullptr;
  QScrollBar* fVBar = nullptr;
  QImage fFrame;       // the view's surface as last painted, ready for Qt
  int fWheelRest = 0;  // eighths of a degree not yet turned into a notch
  // A left drag that pans (the view's MouseInteractGeneral holds iemiScroll): where it started,
  // and the view's origin then.
  bool fPanning = false;
  QPoint fPressAt;
  QPoint fPressView;
  bool fSyncing = false;
};

}  // namespace Vellum
