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

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imaging/imaging.h"
#include "platform/windows/dialogs.h"
#include "platform/windows/menus.h"
#include "platform/windows/stdctrls.h"
#include "platform/windows/ttimer.h"

namespace vellum {

// How the viewer reaches the person at the screen. Empty members mean there is nobody to ask.
struct TViewerPrompts {
  // Answers the index of the button chosen, or -1 for none.
  std::function<int32_t(const std::string& Message, const std::vector<std::string>& Buttons)> Ask;
  // The file chosen, or an empty string.
  std::function<std::string(const TFileDialogRequest& Request)> ChooseFile;
};

class TViewerForm;

// One command of the viewer: where it sits in the menus, the keys that run it and what the key
// list says of it. This one table drives the menus, HandleKey and the key list (Help > Keys,
// --help), so they always agree.
struct TViewerCommand {
  const char* Menu;  // "File/Next Image"; "File/-" a separator; "" for keys without a menu item
  // X keysym chords ("Next space n", "ctrl+shift+z"); the first shows in the menu. Chords without
  // ctrl or alt hold with or without Shift (shift+equal is plus on most layouts).
  const char* Keys;
  const char* Help;  // "next image", for the key list
  void (*Run)(TViewerForm& Form);
};
const std::vector<TViewerCommand>& ViewerCommands();
// A key chord as a person reads it ("PgDn", "Ctrl+Shift+Z", "Space").
std::string KeyChordText(const std::string& Chord);
// The key list: a line per command with keys, its keys and what it does.
std::string ViewerKeyHelp();
// Whether A comes before B in a person's order: case aside, and runs of digits by their value
// ("img2" before "img10").
bool NaturalLess(const std::string& A, const std::string& B);

class TViewerForm : public TForm {
 public:
  explicit TViewerForm(TComponent* AOwner);
  ~TViewerForm() override;

  // Above the view: the menus, the tolerance slider and its number box. Heights are fixed, so a
  // client size of W x H leaves the view W x (H - kTopBarHeight - kStatusHeight). On a screen of
  // higher density (the backend's UIScale) the bars and the sizes of the controls grow by its
  // factor: TopBarHeight() and StatusHeight().
  static constexpr int32_t kTopBarHeight = 28;
  static constexpr int32_t kStatusHeight = 20;
  int32_t TopBarHeight() const { return Scaled(kTopBarHeight); }
  int32_t StatusHeight() const { return Scaled(kStatusHeight); }
  TPanel* TopBar = nullptr;
  TMenuBar* MenuBar = nullptr;
  TTrackBar* ToleranceBar = nullptr;
  TNumberEdit* ToleranceEdit = nullptr;  // the tolerance typed in; follows the slider
  TIEImageView* View = nullptr;
  TStatusBar* StatusBar = nullptr;
  TTimer* FrameTimer = nullptr;  // an animation's next frame

  TViewerPrompts& Prompts() { return fPrompts; }

  // -- Files. Opening one file brings the images of its folder, in natural order (NaturalLess),
  // for browsing; a folder brings its images; several files are browsed as given (a folder among
  // them by its images). The files are the list from then on even when the first
  // cannot be read (its error shows, and browsing goes on). False when the current image's
  // unsaved changes kept it.
  bool OpenFiles(const std::vector<std::string>& Files);
  const std::vector<std::string>& Files() const { return fFiles; }
  int32_t FileIndex() const { return fIndex; }
  // The current file, or an empty string.
  std::string CurrentFile() const;
  // Whether the current file showed only in part: it is cut short or damaged after its first rows
  // (PNG, JPEG), which show, the rest transparent; the status bar says so.
  bool PartialLoad() const { return HasImage() && fPartial; }
  // Why the current file could not be read; empty when it shows.
  const std::string& LoadError() const { return fLoadError; }
  // Moves to another file of the list (nothing past the ends). False when nothing moved.
  bool GoTo(int32_t Index);
  // The neighbours; past the ends only with WrapAround (off by default), to the other end.
  bool Next();
  bool Prior();
  bool WrapAround() const { return fWrapAround; }
  void SetWrapAround(bool Value);
  // The pages of a file of several (TIFF pages, GIF and WebP frames): the page shown (0 the
  // first) and how many the file holds, 1 for most files. Stepping reads that page of the file
  // (leaving the image shown, as browsing does); nothing past the ends.
  int32_t Page() const { return HasImage() ? fPage : 0; }
  int32_t PageCount() const { return HasImage() ? fPageCount : 1; }
  bool GoToPage(int32_t Page);
  bool NextPage() { return GoToPage(fPage + 1); }
  bool PriorPage() { return GoToPage(fPage - 1); }
  // An animated GIF or WebP plays at its frames' delays through FrameTimer, from its first frame
  // when it opens. Pausing keeps the frame shown; stepping pauses and shows the next or previous
  // one (round the ends). Each frame is an image of its own: it can be edited (which pauses) and
  // saved, and moving to another frame, as leaving an image, asks about unsaved changes.
  int32_t Frame() const { return fAnimation ? fFrame : 0; }
  int32_t FrameCount() const;
  bool Playing() const { return fPlaying; }
  bool TogglePlaying();
  bool StepFrame(int32_t Delta);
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
  // Whether the image is fitted in the window: it was fitted (on opening or by FitToWindow) and
  // the zoom has not moved since. A fitted image is fitted again when the window's size changes.
  bool Fitted() const;
  // Sizes the window for the image at 100 % with the bars around it, within a screen area of
  // AreaW x AreaH (less room for the window's frame), and no smaller than kMinClient.
  static constexpr int32_t kMinClientWidth = 400, kMinClientHeight = 300;
  void SizeToImage(int32_t AreaW, int32_t AreaH);
  // The whole screen for the window, or its old size back (a fitted image is fitted again).
  void ToggleFullScreen();
  void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) override;
  // A click on a scroll bar's arrow moves the image this many view pixels (about; a whole number
  // of image pixels when zoomed in).
  static constexpr int32_t kArrowStep = 40;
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
  // Turns or mirrors the whole image (one undo step, saved like any change); a fitted image is
  // fitted again. The selection goes. False without an image.
  bool Turn(TIETurn Turn);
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

  // -- Input, as the window delivers it: answers whether the key meant something (a key of
  // ViewerCommands()).
  bool HandleKey(uint16_t Key, TShiftState Shift);
  // The key list, in a dialog (Help > Keys); headless, on standard output.
  void ShowKeys();

  // -- State, for the status bar and the headless printouts.
  // "status: file=NAME size=WxH format=FMT alpha=0|1 zoom=Z origin=X,Y undo=U redo=R modified=0|1
  // page=N/M frame=N/M partial=0|1"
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
  // The scroll bars' arrow steps for the zoom (kArrowStep).
  void UpdateScrollSteps();
  void StartAnimation();
  void StopAnimation();
  // Composes frame Index into the view; false (and paused) when it cannot be decoded.
  bool ShowFrame(int32_t Index);
  void SetPlaying(bool Value);
  void AnimationTick();
  // Runs an operation of the view's processing component, counting its undo step.
  void Step(const std::function<void()>& Operation);
  // After a change to the image (an operation, undo, redo): fitted again when it was.
  void AfterChange(bool WasFitted);
  void Refit();
  // The status panels' widths for the window's width.
  void LayOutStatus();
  // The menus, the slider and the number box for the window's width.
  void LayOutTopBar();
  void ViewMouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  void ViewMouseMove(TShiftState Shift, int32_t X, int32_t Y);
  void ViewMouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  void DrawOverlay(TCanvas* Canvas);
  // The message of a file that cannot be read, filling the view.
  void DrawLoadError(TCanvas* Canvas);
  // The image rectangle (x2, y2 exclusive) between two view points, clipped to the image.
  bool AreaFromView(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TRect& Area);
  bool HasImage() const { return fIndex >= 0 && fLoadError.empty(); }

  // A size at 96 dpi for the screen (UIScale, at least 1).
  int32_t Scaled(int32_t Size) const { return static_cast<int32_t>(std::lround(Size * fScale)); }

  double fScale;
  TViewerPrompts fPrompts;
  std::vector<std::string> fFiles;
  int32_t fIndex = -1;
  int32_t fPage = 0, fPageCount = 1;         // of the current file
  bool fPartial = false;                     // the current file was read in part
  std::unique_ptr<TIEAnimation> fAnimation;  // of the current file, when it is one
  std::string fAnimationError;               // why the current file does not play
  int32_t fFrame = 0;
  bool fPlaying = false;
  // The file the image was last saved as when that lies in another folder: the image goes on as
  // that file while the browse list stays as it was.
  std::string fSavedAs;
  bool fWrapAround = false;
  double fFitZoom = -1;  // the zoom the last fit gave; -1 when not fitted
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
// The pixel format as a person reads it ("RGB 8-bit", with " + alpha" when Alpha).
std::string PixelFormatText(TIEPixelFormat Format, bool Alpha);

}  // namespace vellum
