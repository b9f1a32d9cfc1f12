// The window of vellum-view: an image viewer that also makes colours transparent. A menu bar and
// the tolerance slider above, the image view in the middle (the image over a chessboard), a status
// bar below. Everything a person does (keys, wheel, drags, clicks, menus, dropped files) ends in
// one of the public operations below, so the program's headless actions and the tests drive the
// same code as the real window does.
//
// Unsaved changes: leaving an image that was changed since it was loaded or saved (browsing,
// opening, closing) asks through Prompts().Ask (save, discard, cancel). Without an Ask (headless)
// it is refused with a line on standard error and the image stays.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "imaging/imaging.h"
#include "platform/windows/dialogs.h"
#include "platform/windows/menus.h"
#include "platform/windows/stdctrls.h"

namespace vellum {

// How the viewer reaches the person at the screen. Empty members mean there is nobody to ask.
struct TViewerPrompts {
  // Answers the index of the button chosen, or -1 for none.
  std::function<int32_t(const std::string& Message, const std::vector<std::string>& Buttons)> Ask;
  // The file chosen, or an empty string.
  std::function<std::string(const TFileDialogRequest& Request)> ChooseFile;
};

class TViewerForm : public TForm {
 public:
  explicit TViewerForm(TComponent* AOwner);
  ~TViewerForm() override;

  // Above the view: the menus and the tolerance slider. Heights are fixed, so a client size of
  // W x H leaves the view W x (H - kTopBarHeight - kStatusHeight).
  static constexpr int32_t kTopBarHeight = 28;
  static constexpr int32_t kStatusHeight = 20;
  TPanel* TopBar;
  TMenuBar* MenuBar;
  TTrackBar* ToleranceBar;
  TIEImageView* View;
  TStatusBar* StatusBar;

  TViewerPrompts& Prompts() { return fPrompts; }

  // -- Files. Opening one file brings the images of its folder, sorted by name, for browsing;
  // several files are browsed as given. The files are the list from then on even when the first
  // cannot be read (its error shows, and browsing goes on). False when the current image's
  // unsaved changes kept it.
  bool OpenFiles(const std::vector<std::string>& Files);
  const std::vector<std::string>& Files() const { return fFiles; }
  int32_t FileIndex() const { return fIndex; }
  // The current file, or an empty string.
  std::string CurrentFile() const;
  // Why the current file could not be read; empty when it shows.
  const std::string& LoadError() const { return fLoadError; }
  // Moves to another file of the list (nothing past the ends). False when nothing moved.
  bool GoTo(int32_t Index);
  bool Next() { return GoTo(fIndex + 1); }
  bool Prior() { return GoTo(fIndex - 1); }
  bool First() { return GoTo(0); }
  bool Last() { return GoTo(static_cast<int32_t>(fFiles.size()) - 1); }
  // The file chooser (Prompts().ChooseFile), then OpenFiles.
  void OpenDialog();

  // -- Looking. Zoom steps go along a fixed ladder about the centre of the view.
  static const std::vector<double>& ZoomLadder();
  void ZoomIn();
  void ZoomOut();
  void ActualSize();
  void FitToWindow();
  // Scrolls by a fraction of the view per step (the arrow keys).
  void ScrollStep(int32_t Dx, int32_t Dy);
  void SetBackgroundStyle(TIEBackgroundStyle Style);

  // -- Making transparent. Points are in view client coordinates.
  // The tolerance a new window starts with: on the product-shot fixtures (a noisy near-white
  // ground saved as JPEG) the smallest that takes the whole ground in one click; far from the
  // subject's colours.
  static constexpr int32_t kDefaultTolerance = 32;
  int32_t Tolerance() const { return ToleranceBar->Position(); }
  void SetTolerance(int32_t Value) { ToleranceBar->SetPosition(Value); }
  // Filtered display (on by default, kept while browsing): View > Smooth, headless --smooth.
  bool Smooth() const;
  void SetSmooth(bool Value);
  // What a pick removes: the background connected to the clicked pixel (the default) or every
  // pixel of its colour; with soft edges (the default) or hard ones. The Edit menu's toggles show
  // them; Ctrl held at the click picks globally, Alt with hard edges, for that click.
  TIERemovalMode PickMode() const { return fPickMode; }
  void SetPickMode(TIERemovalMode Value);
  TIEEdgeMode Edges() const { return fEdges; }
  void SetEdges(TIEEdgeMode Value);
  // Removes the background at the image pixel under X, Y within the tolerance, with the pick mode
  // and edges in force (or those given), limited to the selection when there is one: one undo
  // step. False when no image pixel is there.
  bool Pick(int32_t X, int32_t Y);
  bool Pick(int32_t X, int32_t Y, TIERemovalMode Mode, TIEEdgeMode Edges);
  // Selects the image pixels between two view points (both included). False when the rectangle
  // misses the image.
  bool SelectArea(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);
  void ClearSelection();
  bool Undo();
  bool Redo();
  int32_t UndoCount();
  int32_t RedoCount();
  // Changed since loaded or last saved.
  bool Modified() const { return fDepth != fSavedDepth; }

  // -- Saving, through the library's writers (the old file stays whole until the new one is).
  // A format that keeps no transparency says so first (asks in the window; headless, a note on
  // standard error). False, with the error shown, when nothing was written. The image counts as
  // saved only when the file holds all of it (its transparency, and its samples at their depth).
  bool Save();
  bool SaveAs(const std::string& File);
  void SaveAsDialog();
  // Whether the current image may be left: asks about unsaved changes as described above.
  bool CanLeaveImage();
  void Quit() { Close(); }

  // -- Input, as the window delivers it: answers whether the key meant something.
  bool HandleKey(uint16_t Key, TShiftState Shift);

  // -- State, for the status bar and the headless printouts.
  // "status: file=NAME size=WxH format=FMT alpha=0|1 zoom=Z origin=X,Y undo=U redo=R modified=0|1"
  std::string StatusLine();
  // "pixel: BX,BY R,G,B,A" for the image pixel under the view point, or "pixel: none".
  std::string PixelLine(int32_t X, int32_t Y);
  // The image pixel under a view point; false outside the image.
  bool ImagePoint(int32_t X, int32_t Y, int32_t& BX, int32_t& BY);
  std::string TitleText() const;
  // Something failed during an action (a save that did not write); the headless run's status.
  bool ActionFailed() const { return fActionFailed; }

 private:
  void BuildMenus();
  // Takes off every handler the form set on itself and on its controls.
  void DetachHandlers();
  void Load();
  void AfterLoad();
  void ShowError(const std::string& Message);
  void RefreshState();
  void RefreshStatus();
  void SetZoomStep(double Value);
  void ViewMouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  void ViewMouseMove(TShiftState Shift, int32_t X, int32_t Y);
  void ViewMouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  void DrawOverlay(TCanvas* Canvas);
  // The image rectangle (x2, y2 exclusive) between two view points, clipped to the image.
  bool AreaFromView(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TRect& Area);
  bool HasImage() const { return fIndex >= 0 && fLoadError.empty(); }

  TViewerPrompts fPrompts;
  std::vector<std::string> fFiles;
  int32_t fIndex = -1;
  std::string fLoadError;
  std::string fFileFormat;  // "PNG", "JPEG", ... of the file as loaded or last saved
  // Steps along the undo history since loading, and where the saved state is on it (-1 once a
  // new step has replaced the branch it was on). The undo store's own count cannot tell: it stays
  // at its limit while old entries fall out.
  int32_t fDepth = 0, fSavedDepth = 0;
  bool fSnapshotTaken = false;
  TIERemovalMode fPickMode = iermContiguous;
  TIEEdgeMode fEdges = ieemSoft;
  TMenuItem *fGlobalItem = nullptr, *fHardItem = nullptr;
  bool fActionFailed = false;
  std::vector<TMenuItem*> fBackgroundItems;
  TMenuItem* fSmoothItem = nullptr;
  // The mouse: a left press becomes a pan once it moves kDragThreshold pixels, a selection when
  // Shift was held, and a pick when released without moving.
  enum TPress { prNone, prClick, prPan, prSelect };
  TPress fPress = prNone;
  TPoint fPressAt, fPressView, fPointer{-1, -1};
  bool fPointerInside = false;
  TRect fSelection;   // image rectangle of the view's selection
  TRect fRubberBand;  // view rectangle of a selection being dragged
  bool fRubberBandShown = false;
};

// The name of a pixel format as the code spells it ("ie24RGB").
const char* PixelFormatName(TIEPixelFormat Format);

}  // namespace vellum
