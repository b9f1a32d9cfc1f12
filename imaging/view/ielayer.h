// The layers of an image view. A view holds at least one: layer 0, an image layer whose bitmap is
// the view's image. Only what the view itself needs of a layer lives here.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/tobject.h"

namespace vellum {

class TIEBitmap;
class TIEView;

class TIELayer : public TObject {
 public:
  explicit TIELayer(TIEView* Owner) : fOwner(Owner) {}

  TIEView* Owner() const { return fOwner; }
  int32_t PosX() const { return fPosX; }
  void SetPosX(int32_t Value) { fPosX = Value; }
  int32_t PosY() const { return fPosY; }
  void SetPosY(int32_t Value) { fPosY = Value; }
  virtual int32_t Width() const { return 0; }
  virtual int32_t Height() const { return 0; }
  bool VisibleBox() const { return fVisibleBox; }
  void SetVisibleBox(bool Value) { fVisibleBox = Value; }
  bool Locked() const { return fLocked; }
  void SetLocked(bool Value) { fLocked = Value; }
  bool Visible() const { return fVisible; }
  void SetVisible(bool Value) { fVisible = Value; }
  // Refreshes the layer's caches; an image layer does so only when forced or when its bitmap
  // changed.
  virtual void Update(bool Force) { (void)Force; }
  // The layer's cached mask, dropped when the view asks.
  virtual void FreeMaskCache() {}

 private:
  TIEView* fOwner;
  int32_t fPosX = 0, fPosY = 0;
  bool fVisibleBox = true;
  bool fLocked = false;
  bool fVisible = true;
};

// A layer that shows a TIEBitmap and owns it.
class TIEImageLayer : public TIELayer {
 public:
  // Takes Bitmap as the layer's own object (no copy).
  TIEImageLayer(TIEView* Owner, std::unique_ptr<TIEBitmap> Bitmap);
  ~TIEImageLayer() override;

  TIEBitmap* Bitmap() const { return fBitmap.get(); }
  int32_t Width() const override;
  int32_t Height() const override;

 private:
  std::unique_ptr<TIEBitmap> fBitmap;
};

}  // namespace vellum
