// A Qt 6 image viewer in a hundred lines: the library's image view as the central widget of a
// QMainWindow, File > Open with Qt's own dialog, and the view's fit and zoom on the View menu.
//
//   qt-viewer [FILE]
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QStatusBar>
#include <exception>

#include "imaging/imaging.h"
#include "platform/qt/imageviewwidget.h"

namespace {

class ViewerWindow : public QMainWindow {
 public:
  ViewerWindow() {
    setCentralWidget(fImage);
    vellum::TIEImageView* view = fImage->view();
    // The image over a chessboard, so that its transparent parts show.
    view->SetBackgroundStyle(vellum::iebsChessboard);
    view->SetChessboardStyle(8, vellum::bsSolid, vellum::clWhite,
                             static_cast<vellum::TColor>(0xCCCCCC));
    // The wheel zooms about the pointer, as in most viewers.
    vellum::TIEMouseWheelParams* wheel = view->MouseWheelParams();
    wheel->SetAction(vellum::iemwZoom);
    wheel->SetInvertDirection(true);
    wheel->SetZoomPosition(vellum::iemwMouse);
    view->SetOnViewChange([this](vellum::TObject*, int32_t) { ShowZoom(); });

    QMenu* file = menuBar()->addMenu("&File");
    file->addAction("&Open...", QKeySequence::Open, this, [this] {
      const QString name = QFileDialog::getOpenFileName(
          this, "Open an image", QString(),
          "Images (*.png *.jpg *.jpeg *.webp *.tif *.tiff *.gif *.bmp);;All files (*)");
      if (!name.isEmpty()) Open(name);
    });
    file->addAction("&Quit", QKeySequence::Quit, this, &QWidget::close);
    QMenu* zoom = menuBar()->addMenu("&View");
    zoom->addAction("&Fit", QKeySequence(Qt::Key_0), this, [view] { view->Fit(); });
    zoom->addAction("&Actual Size", QKeySequence(Qt::Key_1), this, [view] { view->SetZoom(100); });
    zoom->addAction("Zoom &In", QKeySequence::ZoomIn, this,
                    [view] { view->SetZoom(view->Zoom() * 1.25); });
    zoom->addAction("Zoom &Out", QKeySequence::ZoomOut, this,
                    [view] { view->SetZoom(view->Zoom() / 1.25); });
    resize(900, 650);
  }

  // Loads a file into the view; a file that cannot be read says why and leaves the view as it was.
  void Open(const QString& Name) {
    vellum::TIEImageView* view = fImage->view();
    try {
      view->IO()->LoadFromFile(Name.toStdString());
    } catch (const std::exception& e) {
      QMessageBox::warning(this, "Cannot open the image", QString::fromUtf8(e.what()));
      return;
    }
    // Larger images open fitted, smaller ones at 100 %.
    vellum::TIEBitmap* image = view->IEBitmap();
    if (image->Width() > view->ClientWidth() || image->Height() > view->ClientHeight())
      view->Fit(false);
    else
      view->SetZoom(100);
    setWindowTitle(QFileInfo(Name).fileName() + " - qt-viewer");
    ShowZoom();
  }

 private:
  void ShowZoom() {
    vellum::TIEBitmap* image = fImage->view()->IEBitmap();
    statusBar()->showMessage(QString("%1 x %2 pixels, %3 %")
                                 .arg(image->Width())
                                 .arg(image->Height())
                                 .arg(fImage->view()->Zoom(), 0, 'f', 1));
  }

  Vellum::ImageViewWidget* fImage = new Vellum::ImageViewWidget(this);
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  app.setApplicationName("qt-viewer");
  ViewerWindow window;
  window.show();
  if (argc > 1) window.Open(QString::fromLocal8Bit(argv[1]));
  return app.exec();
}
