// A Qt program outside the tree, built against the installed package: the image view as a widget.
#include <QApplication>
#include <cstdio>

#include "imaging/imaging.h"
#include "platform/qt/imageviewwidget.h"

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  Vellum::ImageViewWidget widget;
  widget.resize(120, 80);
  widget.show();
  widget.view()->IEBitmap()->Allocate(30, 20, vellum::ie24RGB, 0.0, 255);
  widget.view()->Update();
  QCoreApplication::processEvents();
  vellum::Application()->ProcessMessages();
  const bool ok = widget.view()->ClientWidth() == 120 && widget.view()->IEBitmap()->Width() == 30;
  std::printf("consumer-qt: %s\n", ok ? "ok" : "FAILED");
  return ok ? 0 : 1;
}
