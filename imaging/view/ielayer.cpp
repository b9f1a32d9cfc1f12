#include "imaging/view/ielayer.h"

#include "imaging/bitmap/iebitmap.h"

namespace vellum {

TIEImageLayer::TIEImageLayer(TIEView* Owner, std::unique_ptr<TIEBitmap> Bitmap)
    : TIELayer(Owner), fBitmap(std::move(Bitmap)) {}

TIEImageLayer::~TIEImageLayer() = default;

int32_t TIEImageLayer::Width() const { return fBitmap ? fBitmap->Width() : 0; }
int32_t TIEImageLayer::Height() const { return fBitmap ? fBitmap->Height() : 0; }

}  // namespace vellum
