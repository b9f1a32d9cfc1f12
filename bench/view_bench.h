// The headless view the view benchmarks time: a form of the given client size holding one image
// view over an 8 x 8 chessboard, with no border or scroll bars, and the steps they take on it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/imaging.h"
#include "platform/headless/headless.h"

namespace vellum::bench {

inline TIEImageView* OpenChessboardView(std::unique_ptr<TForm>& Form, int32_t Width,
                                        int32_t Height) {
  Form = std::make_unique<TForm>(nullptr);
  Form->SetClientWidth(Width);
  Form->SetClientHeight(Height);
  auto* view = new TIEImageView(Form.get());
  view->SetBorderStyle(bsNone);
  view->SetAlign(alClient);
  view->SetParent(Form.get());
  Form->Show();
  view->SetScrollBars(ssNone);
  view->SetBackgroundStyle(iebsChessboard);
  view->SetChessboardStyle(8, bsSolid, clWhite, 0x00C0C0C0);
  return view;
}

// The view draws unfiltered while it settles after a zoom; this runs its countdown out.
inline void SettleView(TIEImageView* View) {
  for (int i = 0; i < 8 && View->ViewStable() > 0; ++i) {
    HeadlessAdvanceTime(210);
    Application()->ProcessMessages();
  }
}

// A recomposition of the unchanged image (a setting of the view changed; a plain Update would
// tell the view that the image may have been written, and it would resample it).
inline void RecomposeView(TIEImageView* View) {
  View->SetUpdateReason(ieurComponentStuffChanged);
  View->Update();
  Application()->ProcessMessages();
}

// The bytes of the view's back buffer, row after row.
inline std::vector<uint8_t> BackBufferPixels(TIEImageView* View) {
  TBitmap* b = View->BackBuffer();
  std::vector<uint8_t> v;
  for (int32_t y = 0; y < b->Height(); ++y)
    v.insert(v.end(), b->ScanLine(y), b->ScanLine(y) + 3 * b->Width());
  return v;
}

}  // namespace vellum::bench
