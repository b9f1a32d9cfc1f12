/*
 * Implements the main window of an image viewer that can also make a clicked colour transparent,
 * turn pictures, play animations and save the result. One command table feeds the menus, the
 * keyboard handling and the key help, so a command is added in one place. Moves to another file or
 * page first ask CanLeaveImage, then set fIndex and fPage and call Load, which resets the state of
 * the previous picture and reads the new one. Edits run through Step, which keeps fDepth in line
 * with the undo history; fSavedDepth marks the depth that the file on disk holds. Changes to the
 * picture or the file end in RefreshState, and changes of view or pointer in the lighter
 * RefreshStatus.
 */
#include "app/viewer/viewerform.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/windows/keyboard.h"

namespace vellum {

namespace {

constexpr const char* kProgram = "vellum-view";
// Squares a person can tell apart at a glance, and a neutral surround that is neither.
constexpr TColor kChessLight = 0x00CCCCCC;
constexpr TColor kChessDark = 0x00999999;
constexpr TColor kOuter = 0x00505050;
constexpr int32_t kChessSize = 8;
// Snapshots live in temporary files; this many clicks can be taken back.
constexpr int32_t kUndoLimit = 32;
// In view pixels, on either axis, from the point of the press. A hand that slips by 2 pixels still
// clicks; at 3 the press becomes a pan or a selection.
constexpr int32_t kDragThreshold = 3;
// One wheel notch takes 100 % to 110 % going in and to 90.91 % going out.
constexpr int32_t kWheelPercent = 10;
// In percent. The last step of ZoomLadder is the same number, so the keys and the wheel stop at
// the same place; change both together.
constexpr int32_t kMaxZoom = 3200;

std::string BaseName(const std::string& Path) {
  // Only '/' separates folders here. A path without one is its own name, and a path that ends in
  // one gives an empty name.
  const size_t slash = Path.rfind('/');
  return slash == std::string::npos ? Path : Path.substr(slash + 1);
}

bool Writable(TIOFileType Type) {
  // The lookup can give null for a type without an entry, which counts as not writable.
  const TIEFileFormatInfo* info = IEFileFormat(Type);
  return info && info->SaveFile;
}

bool Readable(TIOFileType Type) {
  const TIEFileFormatInfo* info = IEFileFormat(Type);
  return info && info->LoadFile;
}

std::string FolderOf(const std::string& Path) {
  // The slash stays on the folder, so FolderOf(p) + BaseName(p) is p again. A bare file name gives
  // an empty folder, which can still be put in front of a name.
  const size_t slash = Path.rfind('/');
  return slash == std::string::npos ? "" : Path.substr(0, slash + 1);
}

bool IsFolder(const std::string& Path) {
  // With an error code the test gives false instead of throwing. A path that does not exist is
  // therefore treated as a file, and Load reports the failure.
  std::error_code ec;
  return std::filesystem::is_directory(Path, ec);
}

// The names of the images (by extension) of a folder, with Own among them when given, in
// natural order. An unreadable folder gives Own alone.
std::vector<std::string> ImageNames(const std::string& Folder, const std::string& Own) {
  namespace fs = std::filesystem;
  std::vector<std::string> names;
  // Own goes in untested: a file that was asked for by name keeps its place even if its extension
  // is unknown or it cannot be found.
  if (!Own.empty()) names.push_back(Own);
  std::error_code ec;
  // An empty folder means the current directory, which the iterator needs spelled as a dot. An
  // error part way ends the loop and keeps the names gathered so far.
  for (fs::directory_iterator it(Folder.empty() ? "." : Folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    std::error_code typeError;
    // An entry whose type cannot be read is skipped without ending the walk, which is why it has
    // an error code separate from the loop's.
    if (!it->is_regular_file(typeError)) continue;
    const std::string name = it->path().filename().string();
    // Own is in the list already; without this test it would appear twice and the file count would
    // be one too high.
    if (name != Own && Readable(IEFileTypeFromExtension(name))) names.push_back(name);
  }
  // The directory is walked in no particular order, so Next and Prior depend on this sort for a
  // stable sequence.
  std::sort(names.begin(), names.end(), NaturalLess);
  return names;
}

// The images of File's folder with File itself among them; Index is File's place.
std::vector<std::string> FolderImages(const std::string& File, int32_t& Index) {
  const std::string folder = FolderOf(File), own = BaseName(File);
  const std::vector<std::string> names = ImageNames(folder, own);
  std::vector<std::string> files;
  for (const std::string& name : names) files.push_back(folder + name);
  // ImageNames has put own in the list, so the search finds it. With a2, a10 and a11 in the folder
  // and a10 opened, Index is 1.
  Index = static_cast<int32_t>(std::find(names.begin(), names.end(), own) - names.begin());
  return files;
}

// The images a folder holds, as paths under it.
std::vector<std::string> ImagesIn(std::string Folder) {
  // The slash is needed because names are appended directly. An empty folder stays empty, since a
  // slash alone would mean the root.
  if (!Folder.empty() && Folder.back() != '/') Folder += '/';
  std::vector<std::string> files;
  for (const std::string& name : ImageNames(Folder, "")) files.push_back(Folder + name);
  return files;
}

// Whether some pixel of the image is not fully opaque.
bool Transparent(TIEBitmap* Image) {
  TIEBitmap* alpha = Image->AlphaChannelOpt();
  // An image without an alpha channel counts as opaque.
  return alpha && !alpha->SyncFull();
}

// Whether a file of this format holds all of the image: its transparency, and its samples at
// their depth (a lossy format's own coding aside). Saved in one that does not, the image still
// counts as changed, so leaving it asks first.
bool HoldsAll(TIOFileType Type, TIEBitmap* Image) {
  const TIEPixelFormat f = Image->PixelFormat();
  // The formats with at most 8 bits a sample that the common file types take without loss of
  // depth. CMYK is left out and allowed for JPEG alone below.
  const bool eightBit = f == ie1g || f == ie8g || f == ie8p || f == ie24RGB;
  switch (Type) {
    case ioPNG:
      // Float, CMYK and CIELab images give false, so they still count as changed after being saved
      // as PNG.
      return eightBit || f == ie16g || f == ie48RGB;
    case ioTIFF:
      return true;
    case ioWEBP:
    case ioBMP:  // saved with its alpha channel (BMP_HandleTransparency)
      return eightBit;
    case ioJPEG:
      return !Transparent(Image) && (eightBit || f == ieCMYK);
    case ioGIF:  // a palette, and a transparent index that can move pixels
      return !Transparent(Image) && f == ie8p;
    default:
      return false;
  }
}

std::string ZoomText(double Zoom) {
  char text[32];
  // Two decimals are enough to tell the ladder's fractions apart: a third shows as 33.33.
  std::snprintf(text, sizeof text, "%.2f", Zoom);
  return text;
}

struct TStyleName {
  TIEBackgroundStyle Style;
  const char* Caption;
};
// BuildMenus makes one menu item per entry in this order, and SetBackgroundStyle pairs the items
// with the entries by index.
constexpr TStyleName kStyles[] = {
    {iebsSolid, "Solid"},
    {iebsHorizontal, "Horizontal lines"},
    {iebsVertical, "Vertical lines"},
    {iebsFDiagonal, "Forward diagonals"},
    {iebsBDiagonal, "Backward diagonals"},
    {iebsCross, "Cross"},
    {iebsDiagCross, "Diagonal cross"},
    {iebsChessboard, "Chessboard"},
    {iebsDiagonals, "Diagonals"},
    {iebsCropped, "Cropped"},
    {iebsCropShadow, "Crop shadow"},
    {iebsGradient, "Gradient"},
    {iebsSoftShadow, "Soft shadow"},
    {iebsPhotoLike, "Photo"},
    {iebsBlurredImage, "Blurred image"},
    {iebsPaper, "Paper"},
    {iebsMetal, "Metal"},
};

// The chord names of a command's Keys ("Next space n").
std::vector<std::string> KeyNames(const char* Keys) {
  std::vector<std::string> names;
  const std::string keys = Keys;
  for (size_t start = 0; start < keys.size();) {
    size_t end = keys.find(' ', start);
    if (end == std::string::npos) end = keys.size();
    // Two spaces in a row, or one at either end, give an empty piece, which is dropped here.
    if (end > start) names.push_back(keys.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

// Names that do not parse are left out without notice, so the result can be shorter than the list
// of names. The order is kept, because BuildMenus shows the first chord beside the menu item.
std::vector<TKeyChord> Chords(const char* Keys) {
  std::vector<TKeyChord> chords;
  for (const std::string& name : KeyNames(Keys)) {
    TKeyChord chord;
    if (ParseKeyChord(name, chord)) chords.push_back(chord);
  }
  return chords;
}

TShortCut ChordShortCut(const TKeyChord& Chord) { return ShortCut(Chord.Key, Chord.Shift); }

bool ChordMatches(const TKeyChord& Chord, uint16_t Key, TShiftState Shift) {
  // Ctrl and Alt have to agree exactly, so a plain "r" does not fire while Ctrl is held; "ctrl+r"
  // is a chord of its own.
  if (Chord.Key != Key || Chord.Shift.Contains(ssCtrl) != Shift.Contains(ssCtrl) ||
      Chord.Shift.Contains(ssAlt) != Shift.Contains(ssAlt))
    return false;
  // Shift is compared only for chords that name a modifier. A plain "plus" or "question" may need
  // Shift to be typed at all, so there it is ignored. Ctrl+Shift+S against "ctrl+s" is not plain
  // and differs in Shift, so it falls through to Save As instead of saving.
  const bool plain = !Chord.Shift.Contains(ssCtrl) && !Chord.Shift.Contains(ssAlt) &&
                     !Chord.Shift.Contains(ssShift);
  return plain || Chord.Shift.Contains(ssShift) == Shift.Contains(ssShift);
}

}  // namespace

// Each row holds a menu path, its keys, a help text and the action. An empty path makes a command
// that has keys but no menu item; a caption of "-" makes a separator, whose action is null and
// which must therefore have no keys. The paths are looked up again by their exact text in
// BuildMenus, SetWrapAround, SetPlaying and RefreshState, so a renamed item has to be renamed
// there too.
const std::vector<TViewerCommand>& ViewerCommands() {
  using F = TViewerForm;
  // Built on the first call and kept until the program ends, so the returned reference stays valid
  // and HandleKey can hold a second list with the same indices.
  static const std::vector<TViewerCommand> commands = {
      {"File/Open...", "ctrl+o", "open a file", [](F& f) { f.OpenDialog(); }},
      {"File/Save", "ctrl+s", "save over the current file", [](F& f) { f.Save(); }},
      {"File/Save As...", "ctrl+shift+s", "save as another file", [](F& f) { f.SaveAsDialog(); }},
      {"File/-", "", "", nullptr},
      {"File/Next Image", "Next space n", "next image", [](F& f) { f.Next(); }},
      {"File/Previous Image", "Prior BackSpace p", "previous image", [](F& f) { f.Prior(); }},
      {"File/First Image", "Home", "first image", [](F& f) { f.First(); }},
      {"File/Last Image", "End", "last image", [](F& f) { f.Last(); }},
      {"File/Next Page", "ctrl+Next", "next page of the file", [](F& f) { f.NextPage(); }},
      {"File/Previous Page", "ctrl+Prior", "previous page of the file",
       [](F& f) { f.PriorPage(); }},
      {"File/Wrap Around", "", "", [](F& f) { f.SetWrapAround(!f.WrapAround()); }},
      {"File/-", "", "", nullptr},
      {"File/Quit", "ctrl+q q", "quit", [](F& f) { f.Quit(); }},
      {"Edit/Undo", "ctrl+z", "undo", [](F& f) { f.Undo(); }},
      {"Edit/Redo", "ctrl+y ctrl+shift+z", "redo", [](F& f) { f.Redo(); }},
      {"Edit/-", "", "", nullptr},
      {"Edit/Pick Every Pixel of the Colour", "", "",
       [](F& f) { f.SetPickMode(f.PickMode() == iermGlobal ? iermContiguous : iermGlobal); }},
      {"Edit/Hard Edges", "", "",
       [](F& f) { f.SetEdges(f.Edges() == ieemHard ? ieemSoft : ieemHard); }},
      {"Edit/-", "", "", nullptr},
      {"Edit/Clear Selection", "Escape", "clear the selection", [](F& f) { f.ClearSelection(); }},
      {"View/Zoom In", "plus KP_Add", "zoom in", [](F& f) { f.ZoomIn(); }},
      {"View/Zoom Out", "minus KP_Subtract", "zoom out", [](F& f) { f.ZoomOut(); }},
      {"View/Actual Size", "1", "actual size (100 %)", [](F& f) { f.ActualSize(); }},
      {"View/Fit in Window", "0", "fit the image in the window", [](F& f) { f.FitToWindow(); }},
      {"View/Full Screen", "F11 f", "full screen on or off", [](F& f) { f.ToggleFullScreen(); }},
      {"View/-", "", "", nullptr},
      {"View/Smooth", "", "", [](F& f) { f.SetSmooth(!f.Smooth()); }},
      {"View/-", "", "", nullptr},
      {"View/Play Animation", "a", "play or pause an animation", [](F& f) { f.TogglePlaying(); }},
      {"View/Next Frame", "period", "next frame of an animation (pauses it)",
       [](F& f) { f.StepFrame(1); }},
      {"View/Previous Frame", "comma", "previous frame of an animation (pauses it)",
       [](F& f) { f.StepFrame(-1); }},
      {"Image/Turn Clockwise", "r ctrl+r", "turn the image a quarter to the right",
       [](F& f) { f.Turn(ietuClockwise); }},
      {"Image/Turn Anticlockwise", "l ctrl+shift+r", "turn the image a quarter to the left",
       [](F& f) { f.Turn(ietuAnticlockwise); }},
      {"Image/Mirror Left to Right", "h", "flip the image horizontally",
       [](F& f) { f.Turn(ietuMirrorLeftRight); }},
      {"Image/Mirror Top to Bottom", "v", "flip the image vertically",
       [](F& f) { f.Turn(ietuMirrorTopBottom); }},
      {"", "Left", "scroll left", [](F& f) { f.ScrollStep(-1, 0); }},
      {"", "Right", "scroll right", [](F& f) { f.ScrollStep(1, 0); }},
      {"", "Up", "scroll up", [](F& f) { f.ScrollStep(0, -1); }},
      {"", "Down", "scroll down", [](F& f) { f.ScrollStep(0, 1); }},
      {"Help/Keys", "F1 question", "this key list", [](F& f) { f.ShowKeys(); }},
  };
  return commands;
}

std::string KeyChordText(const std::string& Chord) {
  TKeyChord chord;
  // A name that does not parse is shown as it was written.
  if (!ParseKeyChord(Chord, chord)) return Chord;
  // Shift held for a character of its own is not a key of its own.
  return ShortCutToText(ChordShortCut(chord));
}

std::string ViewerKeyHelp() {
  std::string text;
  for (const TViewerCommand& c : ViewerCommands()) {
    // Separators and menu items without a key have nothing to list here.
    if (!*c.Keys) continue;
    std::string keys;
    for (const std::string& name : KeyNames(c.Keys))
      keys += (keys.empty() ? "" : ", ") + KeyChordText(name);
    // Pads the keys to 22 columns so that the help texts line up. The max keeps a longer key list
    // whole, which resize alone would cut off.
    keys.resize(std::max<size_t>(keys.size(), 22), ' ');
    text += "  " + keys + " " + c.Help + "\n";
  }
  return text;
}

// Orders names the way people count: "img2" comes before "img10", since the run "2" has fewer
// digits than "10". Runs are compared as text and not converted to numbers, so a name with fifty
// digits cannot overflow.
bool NaturalLess(const std::string& A, const std::string& B) {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  size_t i = 0, j = 0;
  while (i < A.size() && j < B.size()) {
    if (digit(A[i]) && digit(B[j])) {
      // Whole runs of digits, by value: leading zeros aside, the longer run is the larger.
      size_t ei = i, ej = j;
      while (ei < A.size() && digit(A[ei])) ++ei;
      while (ej < B.size() && digit(B[ej])) ++ej;
      // The zeros are skipped up to the last digit, so "000" still stands for one digit, 0. "007"
      // shrinks to "7", which is shorter than "12" and so smaller.
      size_t si = i, sj = j;
      while (si + 1 < ei && A[si] == '0') ++si;
      while (sj + 1 < ej && B[sj] == '0') ++sj;
      if (ei - si != ej - sj) return ei - si < ej - sj;
      // Both runs have the same length by now, and for equal lengths the order of the characters
      // is the order of the values.
      const int order = A.compare(si, ei - si, B, sj, ej - sj);
      if (order != 0) return order < 0;
      // Equal values go on behind both runs, which may differ in length: "a01b" and "a1c" are
      // decided by b against c.
      i = ei;
      j = ej;
      continue;
    }
    // The cast matters for bytes above 127, as in accented names: tolower is undefined for a
    // negative char other than EOF.
    const int a = std::tolower(static_cast<unsigned char>(A[i]));
    const int b = std::tolower(static_cast<unsigned char>(B[j]));
    if (a != b) return a < b;
    ++i;
    ++j;
  }
  // One name has run out while the other goes on: the shorter comes first, "a" before "a1".
  if (i < A.size() || j < B.size()) return j < B.size() && i >= A.size();
  // Equal to a person ("a01" and "a1", "A" and "a"): the bytes decide, so the order is total.
  return A < B;
}

// The name is found by the format's numeric value, so the table has to follow the order of
// TIEPixelFormat. A value past the end gives "?" and not a read outside the table. StatusLine uses
// these names; the status bar shows the texts of PixelFormatText.
const char* PixelFormatName(TIEPixelFormat Format) {
  static constexpr const char* kNames[] = {"ieNull",  "ie1g",     "ie8p",   "ie8g",
                                           "ie16g",   "ie24RGB",  "ie32f",  "ieCMYK",
                                           "ie48RGB", "ieCIELab", "ie32RGB"};
  return Format < std::size(kNames) ? kNames[Format] : "?";
}

std::string PixelFormatText(TIEPixelFormat Format, bool Alpha) {
  // In the same enum order as kNames above: a format added to one table needs its entry in the
  // other.
  static constexpr const char* kTexts[] = {
      "none",       "black and white", "palette 8-bit", "gray 8-bit",   "gray 16-bit", "RGB 8-bit",
      "gray float", "CMYK 8-bit",      "RGB 16-bit",    "CIELab 8-bit", "RGBX 8-bit"};
  const std::string text = Format < std::size(kTexts) ? kTexts[Format] : "?";
  return Alpha ? text + " + alpha" : text;
}

// Builds the controls first, then sets up the view and the handlers, and fills menus, layout and
// state last. The scale is held at 1 or more, so a backend that reports less cannot shrink the
// layout.
TViewerForm::TViewerForm(TComponent* AOwner)
    : TForm(AOwner), fScale(std::max(WindowBackend()->UIScale(), 1.0)) {
  const int32_t w = 800, h = 600;
  const int32_t top = TopBarHeight(), status = StatusHeight();
  // Holds alignment back until the panel, the view and the status bar all exist; EnableAlign below
  // is its counterpart. Setting the client size can already reach SetBounds, which therefore tests
  // for controls that are not there yet.
  DisableAlign();
  SetCaption(kProgram);
  SetClientWidth(w);
  SetClientHeight(h);

  // The form is passed as the owner of each control and frees them through DestroyComponents in
  // the destructor, so nothing here is deleted by hand.
  TopBar = new TPanel(this);
  TopBar->SetBounds(0, 0, w, top);
  TopBar->SetBevelOuter(bvNone);
  TopBar->SetAlign(alTop);
  TopBar->SetParent(this);
  MenuBar = new TMenuBar(this);
  // Not aligned, because LayOutTopBar gives the menus whatever width the tolerance controls leave.
  MenuBar->SetAlign(alNone);
  MenuBar->SetParent(TopBar);
  // The slider, its caption on its left, and the box its value is typed into on its right
  // (placed by LayOutTopBar).
  const std::string toleranceHint =
      "Tolerance: how far a colour may differ from the clicked one, per channel (0 to 255)";
  ToleranceBar = new TTrackBar(this);
  ToleranceBar->SetCaption("Tolerance");
  ToleranceBar->SetHint(toleranceHint);
  ToleranceBar->SetShowHint(true);
  // The number box below has the same range and starting value. The two mirror each other, so
  // change them together.
  ToleranceBar->SetRange(0, 255);
  ToleranceBar->SetPosition(kDefaultTolerance);
  ToleranceBar->SetParent(TopBar);
  ToleranceEdit = new TNumberEdit(this);
  ToleranceEdit->SetHint(toleranceHint + "; type a number and press Enter");
  ToleranceEdit->SetShowHint(true);
  ToleranceEdit->SetRange(0, 255);
  ToleranceEdit->SetValue(kDefaultTolerance);
  ToleranceEdit->SetParent(TopBar);

  View = new TIEImageView(this);
  View->SetBounds(0, top, w, h - top - status);
  View->SetBorderStyle(bsNone);
  View->SetAlign(alClient);
  View->SetParent(this);

  StatusBar = new TStatusBar(this);
  StatusBar->SetBounds(0, h - status, w, status);
  // Five panels of no width yet: LayOutStatus gives them their widths and RefreshStatus their
  // texts, both by index.
  for (int32_t i = 0; i < 5; ++i) StatusBar->AddPanel(0);
  StatusBar->SetParent(this);
  EnableAlign();

  // BuildMenus ticks the item of this same style; a different starting style has to be changed
  // there as well.
  View->SetBackgroundStyle(iebsChessboard);
  View->SetChessboardStyle(kChessSize, bsSolid, kChessLight, kChessDark);
  View->SetBackgroundOuter(kOuter);
  // The viewers' convention: a notch away from the user zooms in, about the pointer.
  TIEMouseWheelParams* wheel = View->MouseWheelParams();
  wheel->SetAction(iemwZoom);
  wheel->SetInvertDirection(true);
  wheel->SetZoomPosition(iemwMouse);
  wheel->SetVariation(iemwPercentage);
  wheel->SetValue(kWheelPercent);
  View->SetMaxZoom(kMaxZoom);
  // Smooth at every zoom below the nearest-pixel limit; while a wheel turns or a drag pans, the
  // view draws nearest pixels and refines when it settles.
  View->SetSmoothZoom(true);
  View->SetDelayZoomFilter(true);
  View->SetControlStyle(View->ControlStyle() + TControlStyle{csCaptureMouse});
  // Step clears this flag before an operation and reads it afterwards, to learn whether the
  // operation took an undo snapshot.
  View->SetOnSaveUndo([this](TObject*, TIEUndoSource) { fSnapshotTaken = true; });
  // A notch in and a notch out return to the same zoom: in multiplies, out divides.
  View->SetOnZoomIn([this](TObject*, double& Zoom) {
    // The cap breaks the symmetry at the top: from 3100 a notch in stops at 3200, and a notch out
    // from there gives 2909.09.
    Zoom = std::min<double>(View->Zoom() * (1 + kWheelPercent / 100.0), kMaxZoom);
  });
  View->SetOnZoomOut(
      [this](TObject*, double& Zoom) { Zoom = View->Zoom() / (1 + kWheelPercent / 100.0); });
  View->Proc()->SetUndoLimit(kUndoLimit);
  // A file cut short or damaged shows what it holds, with a notice (PartialLoad).
  View->IO()->Params()->SetLoadPartial(true);
  FrameTimer = new TTimer(this);
  // Off until SetPlaying has set the interval of the frame on show.
  FrameTimer->SetEnabled(false);
  FrameTimer->SetOnTimer([this](TObject*) { AnimationTick(); });
  // Zooming and scrolling that the view does by itself, with the wheel or the scroll bars, reaches
  // the status bar here. The arrow step depends on the zoom, so it is worked out again too.
  View->SetOnViewChange([this](TObject*, int32_t) {
    UpdateScrollSteps();
    RefreshStatus();
  });
  View->SetOnKeyDown([this](TObject*, uint16_t& Key, TShiftState Shift) {
    // A key of 0 tells the caller that the press has been used up.
    if (HandleKey(Key, Shift)) Key = 0;
  });
  View->SetOnMouseDown([this](TObject*, TMouseButton B, TShiftState S, int32_t X, int32_t Y) {
    ViewMouseDown(B, S, X, Y);
  });
  View->SetOnMouseMove(
      [this](TObject*, TShiftState S, int32_t X, int32_t Y) { ViewMouseMove(S, X, Y); });
  View->SetOnMouseUp([this](TObject*, TMouseButton B, TShiftState S, int32_t X, int32_t Y) {
    ViewMouseUp(B, S, X, Y);
  });
  View->SetOnDrawCanvas([this](TObject*, TCanvas* Canvas, TRect) { DrawOverlay(Canvas); });
  SetActiveControl(View);
  // Keys pressed while the pointer is elsewhere in the window mean the same.
  SetOnKeyDown([this](TObject*, uint16_t& Key, TShiftState Shift) {
    if (HandleKey(Key, Shift)) Key = 0;
  });
  // The slider and the box show the same tolerance: each follows the other.
  ToleranceBar->SetOnChange([this](TObject*) {
    // The box's handler does no more than move the slider, so the status text is refreshed from
    // here.
    ToleranceEdit->SetValue(ToleranceBar->Position());
    RefreshStatus();
  });
  ToleranceEdit->SetOnChange(
      [this](TObject*) { ToleranceBar->SetPosition(ToleranceEdit->Value()); });
  // Closing the window passes the same question about unsaved changes as moving to another file.
  SetOnCloseQuery([this](TObject*, bool& CanClose) { CanClose = CanLeaveImage(); });
  SetOnDropFiles([this](TObject*, const std::vector<std::string>& Dropped) { OpenFiles(Dropped); });
  // The menus have to exist before RefreshState runs, since it uses the items it looks up without
  // testing for null.
  BuildMenus();
  LayOutTopBar();
  LayOutStatus();
  RefreshState();
}

TViewerForm::~TViewerForm() {
  // None of the form's handlers may run once it starts to go: freeing one control realigns the
  // others, and the view growing into the room of the status bar would report its change to a
  // form whose state is gone. So the handlers come off first, and the controls go while the
  // form's own members are still whole.
  DetachHandlers();
  DestroyComponents();
}

// The counterpart of the constructor. The handlers capture this, so one added there on the view,
// the slider, the box, the timer or the form needs a line here as well.
void TViewerForm::DetachHandlers() {
  View->SetOnSaveUndo(nullptr);
  View->SetOnZoomIn(nullptr);
  View->SetOnZoomOut(nullptr);
  View->SetOnViewChange(nullptr);
  View->SetOnKeyDown(nullptr);
  View->SetOnMouseDown(nullptr);
  View->SetOnMouseMove(nullptr);
  View->SetOnMouseUp(nullptr);
  View->SetOnDrawCanvas(nullptr);
  ToleranceBar->SetOnChange(nullptr);
  ToleranceEdit->SetOnChange(nullptr);
  FrameTimer->SetOnTimer(nullptr);
  SetOnKeyDown(nullptr);
  SetOnCloseQuery(nullptr);
  SetOnDropFiles(nullptr);
}

void TViewerForm::BuildMenus() {
  TMenuItem* root = MenuBar->Items();
  for (const TViewerCommand& c : ViewerCommands()) {
    const std::string path = c.Menu;
    // The first slash splits the path: "File/Open..." gives the menu "File" and the caption
    // "Open...". Commands without a path are reached by key alone and get no item.
    const size_t slash = path.find('/');
    if (slash == std::string::npos) continue;
    const std::string menu = path.substr(0, slash), caption = path.substr(slash + 1);
    TMenuItem* parent = root->Find(menu);
    // A top menu appears at its first mention, so the order of the table is also the order of the
    // menus.
    if (!parent) parent = root->Add(menu);
    if (caption == "-") {
      parent->Add("-");
      continue;
    }
    // The item shows its first chord as the shortcut. The further ones, such as "space" for Next
    // Image, work through HandleKey.
    const std::vector<TKeyChord> chords = Chords(c.Keys);
    // Copied so that the item's handler holds the action itself and does not depend on the loop
    // variable.
    auto run = c.Run;
    parent->Add(
        caption, [this, run](TObject*) { run(*this); },
        chords.empty() ? 0 : ChordShortCut(chords.front()));
  }
  // Kept as pointers because the setters tick these items when their setting changes.
  fGlobalItem = MenuBar->FindItem("Edit/Pick Every Pixel of the Colour");
  fHardItem = MenuBar->FindItem("Edit/Hard Edges");
  fSmoothItem = MenuBar->FindItem("View/Smooth");
  // Taken from the view, where the constructor has already switched smoothing on.
  fSmoothItem->SetChecked(Smooth());
  TMenuItem* view = root->Find("View");
  TMenuItem* background = view->Add("Background");
  for (const TStyleName& s : kStyles) {
    const TIEBackgroundStyle style = s.Style;
    TMenuItem* item =
        background->Add(s.Caption, [this, style](TObject*) { SetBackgroundStyle(style); });
    item->SetRadioItem(true);
    item->SetChecked(style == iebsChessboard);
    fBackgroundItems.push_back(item);
  }
}

bool TViewerForm::Smooth() const { return View->SmoothZoom(); }

void TViewerForm::SetSmooth(bool Value) {
  View->SetSmoothZoom(Value);
  if (fSmoothItem) fSmoothItem->SetChecked(Value);
}

// ---- Files

std::string TViewerForm::CurrentFile() const {
  // An image saved into another folder goes by its new path although fIndex still points at its
  // old entry in the list. With neither a saved path nor a valid index the result is empty.
  if (!fSavedAs.empty()) return fSavedAs;
  return fIndex >= 0 && fIndex < static_cast<int32_t>(fFiles.size()) ? fFiles[fIndex] : "";
}

bool TViewerForm::OpenFiles(const std::vector<std::string>& Files) {
  // Asked before anything is touched, so a refusal leaves the list and the picture as they were.
  if (Files.empty() || !CanLeaveImage()) return false;
  int32_t index = 0;
  std::vector<std::string> files;
  // A single file brings its whole folder along, with fIndex on the file, so Next and Prior walk
  // through its neighbours. Several paths, or a folder, make up the list themselves: folders are
  // replaced by their images in place, and viewing starts at the first entry.
  if (Files.size() == 1 && !IsFolder(Files.front())) {
    files = FolderImages(Files.front(), index);
  } else {
    for (const std::string& f : Files) {
      if (!IsFolder(f)) {
        files.push_back(f);
        continue;
      }
      const std::vector<std::string> images = ImagesIn(f);
      files.insert(files.end(), images.begin(), images.end());
    }
  }
  // This happens when the paths were folders without images. The members have not been assigned
  // yet, so the current list stays in use.
  if (files.empty()) {
    ShowError("there are no images in \"" + Files.front() + "\"");
    return false;
  }
  // From here on the new list counts. True is returned even if the first file cannot be read; Load
  // keeps that error in fLoadError and shows it.
  fFiles = std::move(files);
  fIndex = index;
  fPage = 0;
  Load();
  return true;
}

bool TViewerForm::Next() {
  const int32_t count = static_cast<int32_t>(fFiles.size());
  // With three files and fIndex 2, wrapping gives 0; without it the result is 3, which GoTo
  // refuses. A list of one wraps to the index it is already on, which GoTo refuses too.
  return GoTo(fWrapAround && count > 0 && fIndex + 1 >= count ? 0 : fIndex + 1);
}

bool TViewerForm::Prior() {
  const int32_t count = static_cast<int32_t>(fFiles.size());
  // The mirror of Next: from 0 it wraps to count - 1. An empty list gives -1, which GoTo turns
  // down.
  return GoTo(fWrapAround && fIndex <= 0 ? count - 1 : fIndex - 1);
}

void TViewerForm::SetWrapAround(bool Value) {
  fWrapAround = Value;
  MenuBar->FindItem("File/Wrap Around")->SetChecked(Value);
}

bool TViewerForm::GoTo(int32_t Index) {
  // The range is tested before CanLeaveImage, so a step past the end does not bring up the
  // question about saving.
  if (Index < 0 || Index >= static_cast<int32_t>(fFiles.size()) || Index == fIndex) return false;
  if (!CanLeaveImage()) return false;
  fIndex = Index;
  fPage = 0;
  Load();
  return true;
}

bool TViewerForm::GoToPage(int32_t Page) {
  // An animation has a page count of 1, so its images are reached with StepFrame and not through
  // here.
  if (!HasImage() || Page < 0 || Page >= fPageCount || Page == fPage) return false;
  if (!CanLeaveImage()) return false;
  fPage = Page;
  Load();
  return true;
}

// Reads page fPage of the current file, both set by the caller, who must have passed
// CanLeaveImage: the edits and the undo history are dropped here without asking. A failed read
// ends in a blank view with fLoadError set, and no exception reaches the caller.
void TViewerForm::Load() {
  fLoadError.clear();
  // Must be empty before CurrentFile is asked below; otherwise the place where the last picture
  // was saved would be read again instead of the list's entry.
  fSavedAs.clear();
  fPress = prNone;
  fRubberBandShown = false;
  View->DeSelect();
  fSelection = {};
  // The old snapshots belong to another picture, and undoing into them would bring it back under
  // the new name. With both depths at 0 the fresh picture counts as saved.
  View->Proc()->ClearAllUndo();
  View->Proc()->ClearAllRedo();
  fDepth = fSavedDepth = 0;
  fFileFormat.clear();
  fPageCount = 1;
  fPartial = false;
  // Comes before the read because it also clears fAnimationError, which StartAnimation may set
  // again.
  StopAnimation();
  try {
    View->IO()->Params()->SetImageIndex(fPage);
    View->IO()->LoadFromFile(CurrentFile());
    // Held at 1 or more, so that "page 1 of 1" is true even when the reader reports no count.
    fPageCount = std::max(View->IO()->Params()->ImageCount(), 1);
    fPartial = View->IO()->Params()->Partial();
    // Needs the page count from above, and sets it back to 1 when the images turn out to be the
    // frames of an animation.
    StartAnimation();
    // A type without an entry leaves the format name empty, and the status bar then omits it.
    if (const TIEFileFormatInfo* info =
            IEFileFormat(static_cast<TIOFileType>(View->IO()->Params()->FileType())))
      fFileFormat = info->Name;
  } catch (const std::exception& e) {
    const std::string name = BaseName(CurrentFile());
    fLoadError = e.what();
    // Some messages name the file already; the prefix is added to the others so that the user can
    // tell which file failed.
    if (fLoadError.find(name) == std::string::npos)
      fLoadError = "cannot read \"" + name + "\": " + fLoadError;
    // Otherwise the previous picture would stay on show under the name of the file that failed.
    View->Blank();
    // The view shows it whole (DrawLoadError), the status bar in short; headless it goes to
    // standard error as well.
    if (!fPrompts.Ask) std::fprintf(stderr, "%s: %s\n", kProgram, fLoadError.c_str());
  }
  // Runs after a failure as well, so that the title, the menus and the zoom match the blank view.
  AfterLoad();
}

void TViewerForm::AfterLoad() {
  // Zoom and position are set in two steps; painting waits until both are right, so the state in
  // between does not flash up.
  View->LockPaint();
  // A larger image than the view fits into it; a smaller one shows 1:1 in the middle. The
  // control's own size is the room without scroll bars.
  if (HasImage() &&
      (View->IEBitmap_Width() > View->Width() || View->IEBitmap_Height() > View->Height())) {
    View->Fit(false);
    // Fitted compares the current zoom with this number later on, so zooming in some other way
    // ends the fit without a flag to clear.
    fFitZoom = View->Zoom();
  } else {
    View->SetZoom(100);
    // A negative value fails the test in Fitted, so a picture shown at 100 % stays at 100 % when
    // the window is resized.
    fFitZoom = -1;
  }
  View->SetViewXY(0, 0);
  View->UnlockPaint();
  View->Update();
  RefreshState();
}

void TViewerForm::OpenDialog() {
  // Without a file prompt, as when running headless, the command does nothing.
  if (!fPrompts.ChooseFile) return;
  TFileDialogRequest request;
  request.Title = "Open Image";
  const std::string current = CurrentFile();
  const size_t slash = current.rfind('/');
  // Only the folder, with its slash and no file name, so the dialog starts beside the current
  // picture.
  if (slash != std::string::npos) request.InitialFile = current.substr(0, slash + 1);
  std::string patterns;
  for (TIOFileType t : {ioPNG, ioJPEG, ioWEBP, ioTIFF, ioGIF, ioBMP}) {
    if (!Readable(t)) continue;
    // Indexed by the TIOFileType value, so the entries have to keep the order of that enum. The
    // first is a placeholder for a value that the loop does not use.
    static constexpr const char* kPatterns[] = {
        "", "*.png", "*.jpg *.jpeg", "*.webp", "*.tif *.tiff", "*.gif", "*.bmp"};
    patterns += (patterns.empty() ? "" : " ") + std::string(kPatterns[t]);
  }
  request.Filters = {{"Images", patterns}, {"All files", "*"}};
  const std::string file = fPrompts.ChooseFile(request);
  if (!file.empty()) OpenFiles({file});
}

// ---- Animation

void TViewerForm::StartAnimation() {
  const int32_t type = View->IO()->Params()->FileType();
  // Other formats with several images, such as TIFF, keep them as pages.
  if ((type != ioGIF && type != ioWEBP) || fPageCount < 2) return;
  try {
    fAnimation = TIEAnimation::FromFile(CurrentFile());
  } catch (const std::exception& e) {
    // The first frame, as read, stays; the status bar says why nothing plays.
    fAnimationError = e.what();
    // The page count is left as it was, so the images of a file that does not play can still be
    // looked at as pages.
    return;
  }
  if (!fAnimation) return;
  // Its frames are the animation's, not pages.
  fPageCount = 1;
  // The frame is shown before playing starts, because SetPlaying takes its first interval from
  // fFrame.
  ShowFrame(0);
  SetPlaying(true);
}

void TViewerForm::StopAnimation() {
  FrameTimer->SetEnabled(false);
  fAnimation.reset();
  fAnimationError.clear();
  fFrame = 0;
  fPlaying = false;
}

// Without an animation the picture counts as a single frame, so callers can test for more than 1
// without looking at fAnimation.
int32_t TViewerForm::FrameCount() const { return fAnimation ? fAnimation->FrameCount() : 1; }

// Needs an animation; the callers test for it. The frame is written straight into the view's
// bitmap, which is why Update follows. If a frame cannot be read, fFrame keeps its old value,
// playing stops and the message goes to the status bar.
bool TViewerForm::ShowFrame(int32_t Index) {
  try {
    fAnimation->Frame(Index, View->IEBitmap());
  } catch (const std::exception& e) {
    fAnimationError = e.what();
    SetPlaying(false);
    RefreshStatus();
    return false;
  }
  fFrame = Index;
  // Each frame is an image of its own: no undo steps across frames.
  View->Proc()->ClearAllUndo();
  View->Proc()->ClearAllRedo();
  fDepth = fSavedDepth = 0;
  View->Update();
  RefreshState();
  return true;
}

void TViewerForm::SetPlaying(bool Value) {
  // A request to play with nothing to play counts as a stop, so Step can call this for still
  // pictures too.
  if (!fAnimation) Value = false;
  fPlaying = Value;
  // Set before the timer is enabled, so that the frame on show lasts for its own delay and not for
  // the one before it.
  if (Value) FrameTimer->SetInterval(static_cast<uint32_t>(fAnimation->Delay(fFrame)));
  FrameTimer->SetEnabled(Value);
  if (TMenuItem* item = MenuBar->FindItem("View/Play Animation")) item->SetChecked(Value);
}

void TViewerForm::AnimationTick() {
  if (!fAnimation || !fPlaying) return;
  // After the last frame comes the first: with 12 frames, 11 + 1 gives 0. If the frame fails,
  // ShowFrame has already stopped the timer.
  if (!ShowFrame((fFrame + 1) % fAnimation->FrameCount())) return;
  // The next frame shows after this one's delay.
  FrameTimer->SetInterval(static_cast<uint32_t>(fAnimation->Delay(fFrame)));
}

bool TViewerForm::TogglePlaying() {
  if (!fAnimation) return false;
  // Playing on would replace the changed frame.
  if (!fPlaying && !CanLeaveImage()) return false;
  SetPlaying(!fPlaying);
  RefreshStatus();
  return true;
}

bool TViewerForm::StepFrame(int32_t Delta) {
  if (!fAnimation || !CanLeaveImage()) return false;
  SetPlaying(false);
  const int32_t count = fAnimation->FrameCount();
  // The remainder keeps its sign in C++, so count is added before the second one. One step back
  // from frame 0 of 5 gives -1, then 4, the last frame.
  return ShowFrame(((fFrame + Delta) % count + count) % count);
}

// ---- Looking

const std::vector<double>& TViewerForm::ZoomLadder() {
  // In percent and in rising order, which both searches below rely on. The fractions are exact
  // thirds: at 100 / 3 three image pixels fall on one view pixel.
  static const std::vector<double> ladder = {1,   2,         3,   5,         7,    10,   15,  20,
                                             25,  100.0 / 3, 50,  200.0 / 3, 100,  150,  200, 300,
                                             400, 600,       800, 1200,      1600, 2400, 3200};
  return ladder;
}

// fFitZoom is left alone, because Fitted notices the difference by itself.
void TViewerForm::SetZoomStep(double Value) {
  View->SetZoom(Value);
  RefreshStatus();
}

void TViewerForm::ZoomIn() {
  // Takes the first step above the current zoom: 90.91 goes to 100, and 100 goes to 150. The small
  // margin stops a zoom that misses its step by a rounding error from landing on that same step
  // again. At the top no step is left and nothing happens.
  const double z = View->Zoom();
  for (double step : ZoomLadder())
    if (step > z * (1 + 1e-9)) return SetZoomStep(step);
}

void TViewerForm::ZoomOut() {
  // The same search from the top down: 110 goes to 100, and a zoom of 1 or less stays as it is.
  const double z = View->Zoom();
  const std::vector<double>& ladder = ZoomLadder();
  for (auto it = ladder.rbegin(); it != ladder.rend(); ++it)
    if (*it < z * (1 - 1e-9)) return SetZoomStep(*it);
}

void TViewerForm::ActualSize() { SetZoomStep(100); }

void TViewerForm::FitToWindow() {
  if (!HasImage()) return;
  View->Fit(true);
  fFitZoom = View->Zoom();
  RefreshStatus();
}

void TViewerForm::ToggleFullScreen() {
  SetFullScreen(!FullScreen());
  RefreshState();
}

// Whether the zoom is still the one the last fit gave. A small tolerance is used because the zoom
// is a floating-point number.
bool TViewerForm::Fitted() const {
  return HasImage() && fFitZoom > 0 && std::abs(View->Zoom() - fFitZoom) < 1e-9;
}

// Callers ask Fitted before they change the size of the window or the picture and call this
// afterwards; by then the question could no longer be answered from the zoom.
void TViewerForm::Refit() {
  View->Fit(true);
  fFitZoom = View->Zoom();
}

void TViewerForm::SizeToImage(int32_t AreaW, int32_t AreaH) {
  if (!HasImage()) return;
  // Room for the window manager's frame and title bar.
  constexpr int32_t kFrameW = 16, kFrameH = 48;
  const int32_t minW = Scaled(kMinClientWidth), minH = Scaled(kMinClientHeight);
  // The upper limit is raised to the minimum where needed, because std::clamp requires the low
  // bound not to exceed the high one. On a very small screen the window therefore takes its
  // minimum size and not the area's.
  const int32_t w = std::clamp(View->IEBitmap_Width(), minW, std::max(AreaW - kFrameW, minW));
  const int32_t h = std::clamp(View->IEBitmap_Height() + TopBarHeight() + StatusHeight(), minH,
                               std::max(AreaH - kFrameH, minH));
  // Read before the window changes. A picture larger than the view counts too, whatever its zoom,
  // since the new size may let it show whole.
  const bool wasFitted = Fitted() || View->IEBitmap_Width() > View->Width() ||
                         View->IEBitmap_Height() > View->Height();
  SetClientWidth(w);
  SetClientHeight(h);
  // Opened again at the new size: 100 % when it fits now, else fitted.
  if (wasFitted) AfterLoad();
}

void TViewerForm::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
  // Asked before the base class resizes the controls, since a fitted picture has to follow the new
  // size.
  const bool fitted = Fitted();
  TForm::SetBounds(ALeft, ATop, AWidth, AHeight);
  if (!View || !StatusBar) return;  // still being built
  LayOutTopBar();
  LayOutStatus();
  if (fitted) {
    Refit();
    RefreshStatus();
  }
}

void TViewerForm::LayOutTopBar() {
  // From the right: the number box, the slider (narrower in a narrow window, so that the menus
  // keep their room), the slider's caption, then the menus.
  const int32_t boxWidth = Scaled(44), gap = Scaled(6), captionWidth = Scaled(64),
                menusWidth = Scaled(230), inset = Scaled(3);
  const int32_t w = ClientWidth(), top = TopBarHeight();
  const int32_t box = w - gap - boxWidth;
  // At scale 1 and a width of 800, 450 pixels are left over and the slider takes its maximum of
  // 180, which puts it at 564 and gives the menus 500. At 410 it reaches its minimum of 60 with
  // exactly 230 for the menus; narrower than that, the menus give way.
  const int32_t slider =
      std::clamp(w - menusWidth - captionWidth - boxWidth - 2 * gap, Scaled(60), Scaled(180));
  const int32_t sliderLeft = box - gap - slider;
  ToleranceEdit->SetBounds(box, inset, boxWidth, top - 2 * inset);
  ToleranceBar->SetBounds(sliderLeft, inset, slider, top - 2 * inset);
  // The gap left between the menus and the slider is the slider's caption. A very narrow window
  // gives a width of 0 and not a negative one.
  MenuBar->SetBounds(0, 0, std::max(sliderLeft - captionWidth, 0), top);
}

void TViewerForm::LayOutStatus() {
  // The panels' shares of the window's width: file, size and format, zoom, pixel, counts.
  static constexpr int32_t kShares[] = {210, 210, 70, 170, 140};
  constexpr int32_t kTotal = 800;
  const int32_t width = ClientWidth();
  int32_t left = 0;
  for (int32_t i = 0; i < static_cast<int32_t>(std::size(kShares)); ++i) {
    const bool last = i + 1 == static_cast<int32_t>(std::size(kShares));
    // The division rounds down, so the last panel takes what is left. At a width of 1000 the first
    // four get 262, 262, 87 and 212, and the last gets 177 where its share would be 175.
    const int32_t w = last ? std::max(width - left, 0) : kShares[i] * width / kTotal;
    StatusBar->SetPanelWidth(i, w);
    left += w;
  }
}

void TViewerForm::ScrollStep(int32_t Dx, int32_t Dy) {
  // An eighth of the visible part per key press, 100 pixels in a view 800 wide, and at least one
  // so that a tiny view still moves.
  const int32_t sx = std::max(View->ViewportWidth() / 8, 1);
  const int32_t sy = std::max(View->ViewportHeight() / 8, 1);
  View->SetViewXY(View->ViewX() + Dx * sx, View->ViewY() + Dy * sy);
  RefreshStatus();
}

void TViewerForm::UpdateScrollSteps() {
  // The view steps an arrow click by LineStep image pixels of at least one view pixel each (the
  // zoom's whole part); left at its default, one image pixel, which is one view pixel at 100 %.
  const int32_t unit = std::max(static_cast<int32_t>(View->Zoom() / 100), 1);
  // Rounded up, so a click moves by the wanted distance or slightly more. For a distance of 40 at
  // 300 % the unit is 3 and the step is 14 image pixels, which is 42 on the screen.
  const int32_t step = (Scaled(kArrowStep) + unit - 1) / unit;
  View->HScrollBarParams()->SetLineStep(step);
  View->VScrollBarParams()->SetLineStep(step);
}

void TViewerForm::SetBackgroundStyle(TIEBackgroundStyle Style) {
  // The dark surround belongs to the chessboard; every other style is drawn everywhere.
  View->SetBackgroundOuter(Style == iebsChessboard ? kOuter : clNone);
  // Each setter recomposes when its value changes; the image is left as it is, so what the zoom
  // cache keeps of it stays.
  View->SetBackgroundStyle(Style);
  for (size_t i = 0; i < fBackgroundItems.size(); ++i)
    fBackgroundItems[i]->SetChecked(kStyles[i].Style == Style);
}

// ---- Making transparent

bool TViewerForm::ImagePoint(int32_t X, int32_t Y, int32_t& BX, int32_t& BY) {
  if (!HasImage()) return false;
  // Tested in view coordinates first, so that a point on the surround is turned away before it is
  // mapped to a pixel.
  if (X < View->OffsetX() || X >= View->OffsetX() + View->ExtentX() || Y < View->OffsetY() ||
      Y >= View->OffsetY() + View->ExtentY())
    return false;
  BX = View->XScr2Bmp(X);
  BY = View->YScr2Bmp(Y);
  // The mapped point is tested once more because callers such as PixelLine read the pixel without
  // a check of their own. BX and BY count only when the result is true.
  return BX >= 0 && BY >= 0 && BX < View->IEBitmap_Width() && BY < View->IEBitmap_Height();
}

void TViewerForm::SetPickMode(TIERemovalMode Value) {
  fPickMode = Value;
  fGlobalItem->SetChecked(Value == iermGlobal);
  RefreshStatus();
}

void TViewerForm::SetEdges(TIEEdgeMode Value) {
  fEdges = Value;
  fHardItem->SetChecked(Value == ieemHard);
  RefreshStatus();
}

// With the mode and the edges currently in force; ViewMouseUp calls the longer form to override
// them for one click.
bool TViewerForm::Pick(int32_t X, int32_t Y) { return Pick(X, Y, fPickMode, fEdges); }

// True means that the point was on the picture, not that pixels changed. Whether the history grew
// is settled in Step.
bool TViewerForm::Pick(int32_t X, int32_t Y, TIERemovalMode Mode, TIEEdgeMode Edges) {
  int32_t bx, by;
  if (!ImagePoint(X, Y, bx, by)) return false;
  Step([&] { View->Proc()->RemoveBackground(bx, by, Tolerance(), Mode, Edges); });
  RefreshState();
  return true;
}

void TViewerForm::Step(const std::function<void()>& Operation) {
  // An edit is of the frame shown: the animation stops there.
  SetPlaying(false);
  // The view's save-undo handler sets this during the operation. An operation that takes no
  // snapshot leaves fDepth alone, so the picture does not count as changed.
  fSnapshotTaken = false;
  Operation();
  if (fSnapshotTaken) {
    // A step taken below the saved state cuts that state off the history.
    if (fSavedDepth > fDepth) fSavedDepth = -1;
    // Say the file was saved at depth 3 and two steps were undone: a new step goes from 1 to 2 and
    // sets fSavedDepth to -1. Reaching depth 3 again is then not mistaken for the saved state.
    // fDepth counts steps and not the snapshots kept, so after 40 steps and 32 undos it stands at
    // 8 and the picture still counts as changed.
    ++fDepth;
  }
}

bool TViewerForm::Turn(TIETurn Turn) {
  if (!HasImage()) return false;
  // Asked before the turn, since a quarter turn swaps width and height and calls for another fit.
  const bool fitted = Fitted();
  // The whole image turns; the selection, over other pixels now, goes (the component drops the
  // view's own).
  fSelection = {};
  fRubberBandShown = false;
  Step([&] { View->Proc()->Turn(Turn); });
  AfterChange(fitted);
  return true;
}

void TViewerForm::AfterChange(bool WasFitted) {
  // An image whose size changed (a quarter turn, or its undo) is fitted again when it was fitted.
  if (WasFitted) Refit();
  RefreshState();
}

bool TViewerForm::AreaFromView(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TRect& Area) {
  if (!HasImage() || View->ExtentX() <= 0 || View->ExtentY() <= 0) return false;
  // The picture's edges in the view, right and bottom included, hence the -1.
  const int32_t left = View->OffsetX(), right = left + View->ExtentX() - 1;
  const int32_t top = View->OffsetY(), bottom = top + View->ExtentY() - 1;
  const int32_t x1 = std::min(X1, X2), x2 = std::max(X1, X2);
  const int32_t y1 = std::min(Y1, Y2), y2 = std::max(Y1, Y2);
  // A drag that lies wholly beside the picture selects nothing. One that touches it is cut to its
  // edges below.
  if (x2 < left || x1 > right || y2 < top || y1 > bottom) return false;
  const int32_t w = View->IEBitmap_Width(), h = View->IEBitmap_Height();
  const int32_t bx1 = std::clamp(View->XScr2Bmp(std::max(x1, left)), 0, w - 1);
  const int32_t bx2 = std::clamp(View->XScr2Bmp(std::min(x2, right)), 0, w - 1);
  const int32_t by1 = std::clamp(View->YScr2Bmp(std::max(y1, top)), 0, h - 1);
  const int32_t by2 = std::clamp(View->YScr2Bmp(std::min(y2, bottom)), 0, h - 1);
  // Right and bottom are exclusive, so a drag within one pixel still gives an area of 1 by 1.
  // Unscrolled at 100 % with the picture starting at 10, a drag from 5 to 30 is cut to 10 to 30
  // and gives the columns 0 up to, but not including, 21.
  Area = Rect(bx1, by1, bx2 + 1, by2 + 1);
  return true;
}

bool TViewerForm::SelectArea(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  TRect area;
  if (!AreaFromView(X1, Y1, X2, Y2, area)) return false;
  View->Select(area.Left, area.Top, area.Right, area.Bottom);
  // Kept in image pixels, so that DrawOverlay can place the outline at whatever zoom and scroll
  // position apply later. If the view ends up with no selection, none is remembered.
  fSelection = View->Selected() ? area : TRect{};
  View->Invalidate();
  RefreshStatus();
  return View->Selected();
}

void TViewerForm::ClearSelection() {
  View->DeSelect();
  fSelection = {};
  fRubberBandShown = false;
  View->Invalidate();
  RefreshStatus();
}

bool TViewerForm::Undo() {
  if (!HasImage() || !View->Proc()->CanUndo()) return false;
  const bool fitted = Fitted();
  View->Proc()->Undo(true);
  // Follows the history down. Once it meets fSavedDepth, the picture is again the one on disk.
  --fDepth;
  AfterChange(fitted);
  return true;
}

bool TViewerForm::Redo() {
  if (!HasImage() || !View->Proc()->CanRedo()) return false;
  const bool fitted = Fitted();
  View->Proc()->Redo();
  ++fDepth;
  AfterChange(fitted);
  return true;
}

int32_t TViewerForm::UndoCount() { return View->Proc()->UndoCount(); }

int32_t TViewerForm::RedoCount() { return View->Proc()->RedoCount(); }

// ---- Saving

void TViewerForm::ShowError(const std::string& Message) {
  // Without an Ask prompt there is nobody to answer, so the message goes to standard error.
  if (fPrompts.Ask)
    fPrompts.Ask(Message, {"OK"});
  else
    std::fprintf(stderr, "%s: %s\n", kProgram, Message.c_str());
}

// Writes to the place of the last save when that lies in another folder, as CurrentFile gives it.
bool TViewerForm::Save() { return SaveAs(CurrentFile()); }

// Tests and questions come first, then the write, and the state changes after that, so a refusal
// or a failed write leaves the depths, the list and the title alone. fActionFailed is set when
// saving is impossible or fails, but not when the user cancels.
bool TViewerForm::SaveAs(const std::string& File) {
  if (!HasImage()) {
    ShowError("there is no image to save");
    fActionFailed = true;
    return false;
  }
  // The extension alone picks the format; the format that the picture was read from plays no part.
  const TIOFileType type = IEFileTypeFromExtension(File);
  if (!Writable(type)) {
    ShowError("cannot save \"" + File +
              "\": its extension names no format the library writes (.png, .jpg, .webp, .tif, "
              ".gif, .bmp)");
    fActionFailed = true;
    return false;
  }
  TIEBitmap* image = View->IEBitmap();
  // A file of several pages written over keeps only the one shown: the others would be lost, so
  // the window asks first and headless it is refused.
  std::error_code same;
  // The files themselves are compared and not their paths, so a link or another spelling of the
  // current file is caught too. A target that does not exist yet gives false and goes through.
  if ((fPageCount > 1 || FrameCount() > 1) &&
      std::filesystem::equivalent(File, CurrentFile(), same)) {
    const std::string lost =
        fPageCount > 1
            ? "\"" + BaseName(File) + "\" holds " + std::to_string(fPageCount) +
                  " pages; saved over, it would keep only page " + std::to_string(fPage + 1) + "."
            : "\"" + BaseName(File) + "\" is an animation of " + std::to_string(FrameCount()) +
                  " frames; saved over, it would keep only frame " + std::to_string(fFrame + 1) +
                  ".";
    if (!fPrompts.Ask) {
      ShowError(lost + " Save it as another file.");
      fActionFailed = true;
      return false;
    }
    // The answer is the index of the button: 0 is "Save", and anything else leaves the file
    // untouched.
    if (fPrompts.Ask(lost + " Save anyway?", {"Save", "Cancel"}) != 0) return false;
  }
  // What the format cannot keep is said before anything is written.
  std::string message;
  if (type == ioJPEG && Transparent(image))
    message = "JPEG keeps no transparency: the transparent parts of \"" + BaseName(File) +
              "\" would be written opaque.";
  // Tested apart from transparency, as both can apply: a 16-bit picture with alpha saved as JPEG
  // gets both sentences in one question.
  const bool sixteen = image->PixelFormat() == ie48RGB || image->PixelFormat() == ie16g;
  if (sixteen && type != ioPNG && type != ioTIFF)
    message += std::string(message.empty() ? "" : " ") + IEFileFormat(type)->Name +
               " keeps 8 bits a sample: \"" + BaseName(File) +
               "\" would lose the picture's 16-bit depth (PNG and TIFF keep it).";
  if (!message.empty()) {
    if (fPrompts.Ask) {
      // Headless the loss is noted and the file written all the same, while the window waits for
      // an answer.
      if (fPrompts.Ask(message + " Save anyway?", {"Save", "Cancel"}) != 0) return false;
    } else {
      std::fprintf(stderr, "%s: note: %s\n", kProgram, message.c_str());
    }
  }
  // BMP keeps an alpha channel only when asked to.
  View->IO()->Params()->SetBMP_HandleTransparency(true);
  try {
    View->IO()->SaveToFile(File);
  } catch (const std::exception& e) {
    ShowError(e.what());
    fActionFailed = true;
    return false;
  }
  // A file that lost part of the image does not hold what is shown: no state on the history is
  // saved in the current file then, so leaving the image asks.
  fSavedDepth = HoldsAll(type, image) ? fDepth : -1;
  // The entry cannot be null here, because Writable has found it for this type above.
  fFileFormat = IEFileFormat(type)->Name;
  // The image goes on as the file written, which holds it alone.
  fPage = 0;
  fPageCount = 1;
  fPartial = false;
  StopAnimation();
  // Saved beside it, the file takes the entry's place in the list; saved into another folder, the
  // list stays as it was and the image goes on as the new file.
  if (fIndex >= 0 && FolderOf(File) == FolderOf(fFiles[fIndex])) {
    fFiles[fIndex] = File;
    fSavedAs.clear();
  } else if (fIndex >= 0) {
    fSavedAs = File;
  }
  RefreshState();
  return true;
}

void TViewerForm::SaveAsDialog() {
  if (!fPrompts.ChooseFile || !HasImage()) return;
  TFileDialogRequest request;
  request.Save = true;
  request.Title = "Save Image As";
  std::string proposal = CurrentFile();
  const TIOFileType type = IEFileTypeFromExtension(proposal);
  // A picture made transparent is saved as PNG unless asked otherwise.
  if (Transparent(View->IEBitmap()) && type != ioPNG) {
    // A dot counts only after the last slash: "pics/cat.jpg" becomes "pics/cat.png", while
    // "a.b/cat" keeps its folder and becomes "a.b/cat.png".
    const size_t dot = proposal.rfind('.'), slash = proposal.rfind('/');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
      proposal.erase(dot);
    proposal += ".png";
  }
  request.InitialFile = proposal;
  // Indexed by the TIOFileType value like the patterns in OpenDialog, with an unused first entry.
  static constexpr const char* kFilters[][2] = {{"", ""},
                                                {"PNG image", "*.png"},
                                                {"JPEG image", "*.jpg *.jpeg"},
                                                {"WebP image", "*.webp"},
                                                {"TIFF image", "*.tif *.tiff"},
                                                {"GIF image", "*.gif"},
                                                {"BMP image", "*.bmp"}};
  for (TIOFileType t : {ioPNG, ioJPEG, ioWEBP, ioTIFF, ioGIF, ioBMP})
    if (Writable(t)) request.Filters.push_back({kFilters[t][0], kFilters[t][1]});
  const std::string file = fPrompts.ChooseFile(request);
  if (file.empty()) return;
  // Cleared so that the flag tells about this save and not about an earlier one; SaveAs sets it
  // again on failure.
  fActionFailed = false;
  SaveAs(file);
}

// The gate in front of whatever would replace the picture: other files, pages and frames, playing
// on, and closing. False means stay. Saving from here gives true only if the file was really
// written, so a failed or cancelled save keeps the picture.
bool TViewerForm::CanLeaveImage() {
  if (!HasImage() || !Modified()) return true;
  const std::string name = BaseName(CurrentFile());
  // Headless nobody can choose, so the move is refused instead of dropping the edits.
  if (!fPrompts.Ask) {
    std::fprintf(stderr, "%s: \"%s\" has unsaved changes; save them (ctrl+s) before leaving it\n",
                 kProgram, name.c_str());
    return false;
  }
  // The cases are button positions and have to follow the order of the list. The default takes
  // "Cancel" and whatever else the prompt may return.
  switch (fPrompts.Ask("Save the changes to \"" + name + "\" before leaving it?",
                       {"Save", "Discard", "Cancel"})) {
    case 0:
      return Save();
    case 1:
      return true;
    default:
      return false;
  }
}

// ---- Input

bool TViewerForm::HandleKey(uint16_t Key, TShiftState Shift) {
  // Parsed once, with one list per command and the same index as in the table, empty for commands
  // without keys.
  static const std::vector<std::vector<TKeyChord>> chords = [] {
    std::vector<std::vector<TKeyChord>> all;
    for (const TViewerCommand& c : ViewerCommands()) all.push_back(Chords(c.Keys));
    return all;
  }();
  const std::vector<TViewerCommand>& commands = ViewerCommands();
  // The first match in table order wins, so a chord given to two commands would run the earlier
  // one.
  for (size_t i = 0; i < commands.size(); ++i)
    for (const TKeyChord& chord : chords[i])
      if (ChordMatches(chord, Key, Shift)) {
        // A command with a menu item runs as the item does: not while it is disabled.
        if (TMenuItem* item = *commands[i].Menu ? MenuBar->FindItem(commands[i].Menu) : nullptr)
          item->Click();
        else
          commands[i].Run(*this);
        // A key whose menu item is disabled counts as handled too, so it does not go on to mean
        // something else.
        return true;
      }
  return false;
}

void TViewerForm::ShowKeys() {
  const std::string text = "Keys of " + std::string(kProgram) + ":\n" + ViewerKeyHelp();
  if (fPrompts.Ask) {
    fPrompts.Ask(text, {"OK"});
  } else {
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
  }
}

void TViewerForm::ViewMouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (Button != mbLeft) return;
  // The pointer and the view's origin at the moment of the press. Panning is worked out from these
  // two and not from move to move, so no rounding adds up.
  fPressAt = Point(X, Y);
  fPressView = Point(View->ViewX(), View->ViewY());
  // Shift at the moment of the press decides on a selection, and releasing it later changes
  // nothing. Other presses start as a click and turn into a pan once the pointer has travelled far
  // enough.
  fPress = Shift.Contains(ssShift) ? prSelect : prClick;
  if (fPress == prSelect) {
    fRubberBand = Rect(X, Y, X, Y);
    fRubberBandShown = false;
  }
}

void TViewerForm::ViewMouseMove(TShiftState, int32_t X, int32_t Y) {
  // RefreshStatus reads this to show the pixel under the pointer.
  fPointer = Point(X, Y);
  const bool moved =
      std::abs(X - fPressAt.X) >= kDragThreshold || std::abs(Y - fPressAt.Y) >= kDragThreshold;
  int32_t bx, by;
  switch (fPress) {
    case prClick:
      if (!moved) break;
      // The change lasts: a pan that comes back to its starting point is still a pan, so letting
      // go there does not remove a colour.
      fPress = prPan;
      [[fallthrough]];
    case prPan:
      View->SetCursor(crHandPoint);
      // The view moves against the pointer, so the picture follows the hand: with the view at 100,
      // a drag of 30 to the right sets it to 70.
      View->SetViewXY(fPressView.X - (X - fPressAt.X), fPressView.Y - (Y - fPressAt.Y));
      break;
    case prSelect:
      fRubberBand = Rect(fPressAt.X, fPressAt.Y, X, Y);
      // Coming back to within the threshold hides the frame again, in line with ViewMouseUp, which
      // then treats the press as a click.
      fRubberBandShown = moved;
      View->Invalidate();
      break;
    case prNone:
      View->SetCursor(ImagePoint(X, Y, bx, by) ? crCross : crDefault);
      break;
  }
  RefreshStatus();
}

void TViewerForm::ViewMouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (Button != mbLeft || fPress == prNone) return;
  const TPress press = fPress;
  fPress = prNone;
  const bool moved =
      std::abs(X - fPressAt.X) >= kDragThreshold || std::abs(Y - fPressAt.Y) >= kDragThreshold;
  if (press == prPan) {
    // Set once more, because the release can come at a point that no move has reported.
    View->SetViewXY(fPressView.X - (X - fPressAt.X), fPressView.Y - (Y - fPressAt.Y));
  } else if (press == prSelect && moved) {
    fRubberBandShown = false;
    SelectArea(fPressAt.X, fPressAt.Y, X, Y);
  } else {
    // A press that did not become a drag removes the colour under it. A Shift press without a drag
    // ends up here as well.
    fRubberBandShown = false;
    // Ctrl and Alt turn the mode and the edges in force the other way for this click.
    const TIERemovalMode mode = Shift.Contains(ssCtrl)
                                    ? (fPickMode == iermGlobal ? iermContiguous : iermGlobal)
                                    : fPickMode;
    const TIEEdgeMode edges =
        Shift.Contains(ssAlt) ? (fEdges == ieemHard ? ieemSoft : ieemHard) : fEdges;
    Pick(X, Y, mode, edges);
  }
  int32_t bx, by;
  View->SetCursor(ImagePoint(X, Y, bx, by) ? crCross : crDefault);
  RefreshStatus();
}

namespace {

// Splits Text into lines of at most Width pixels in that font, at spaces (a longer word stands
// on its own line).
std::vector<std::string> WrapText(const std::string& Text, int32_t Width, const char* Family,
                                  double Height, bool Bold) {
  std::vector<std::string> lines;
  std::string line;
  for (size_t start = 0; start < Text.size();) {
    size_t end = Text.find(' ', start);
    if (end == std::string::npos) end = Text.size();
    const std::string word = Text.substr(start, end - start);
    const std::string longer = line.empty() ? word : line + " " + word;
    // The line is measured with the next word already on it. The test for an empty line lets a
    // word wider than Width through; without it an empty line would be put out before such a word.
    if (!line.empty() && TIEVectorCanvas::TextExtent(longer, Family, Height, Bold).cx > Width) {
      lines.push_back(line);
      line = word;
    } else {
      line = longer;
    }
    start = end + 1;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

}  // namespace

void TViewerForm::DrawLoadError(TCanvas* Canvas) {
  // The whole view: the dark surround, and the file's name and the error in white over it,
  // wrapped to the view's width and centred.
  const int32_t w = View->ClientWidth(), h = View->ClientHeight();
  Canvas->Brush()->SetStyle(bsSolid);
  Canvas->Brush()->SetColor(kOuter);
  Canvas->FillRect(Rect(0, 0, w, h));
  constexpr const char* kFamily = "Sans";
  constexpr double kTitleHeight = 20, kTextHeight = 15;
  constexpr int32_t kMargin = 16;
  struct TLine {
    std::string Text;
    double Height;
    bool Bold;
  };
  std::vector<TLine> lines;
  for (const std::string& l :
       WrapText(BaseName(CurrentFile()), w - 2 * kMargin, kFamily, kTitleHeight, true))
    lines.push_back({l, kTitleHeight, true});
  for (const std::string& l : WrapText(fLoadError, w - 2 * kMargin, kFamily, kTextHeight, false))
    lines.push_back({l, kTextHeight, false});
  // The lines are measured once before drawing, as the total height is needed to centre the block.
  // With a height of 600 and 100 of text it starts at 250.
  int32_t total = 0;
  for (const TLine& l : lines)
    total += TIEVectorCanvas::TextExtent(l.Text, kFamily, l.Height, l.Bold).cy;
  // Text taller than the view starts at the top, so that the file's name stays readable and the
  // end is what gets cut off.
  int32_t y = std::max((h - total) / 2, 0);
  for (const TLine& l : lines) {
    const TSize size = TIEVectorCanvas::TextExtent(l.Text, kFamily, l.Height, l.Bold);
    const int32_t x = std::max((w - size.cx) / 2, kMargin);
    TIEVectorCanvas vc(Canvas, Rect(x, y, x + size.cx, y + size.cy));
    vc.Text(x, y, l.Text, kFamily, l.Height, l.Bold, clWhite, 255);
    y += size.cy;
  }
}

// One thing is drawn at most: the error if the file could not be read, else the frame being
// dragged, else the outline of the selection.
void TViewerForm::DrawOverlay(TCanvas* Canvas) {
  if (fIndex >= 0 && !fLoadError.empty()) return DrawLoadError(Canvas);
  TRect r;
  if (fRubberBandShown) {
    // The frame runs from the press to the pointer and can point up or left, so its corners are
    // sorted first. The 1 is added because both corner pixels belong to it, while right and bottom
    // are exclusive.
    r = Rect(std::min(fRubberBand.Left, fRubberBand.Right),
             std::min(fRubberBand.Top, fRubberBand.Bottom),
             std::max(fRubberBand.Left, fRubberBand.Right) + 1,
             std::max(fRubberBand.Top, fRubberBand.Bottom) + 1);
  } else if (View->Selected() && !fSelection.IsEmpty()) {
    // Mapped at each painting, which is how the outline keeps to its pixels while the view zooms
    // and scrolls.
    r = Rect(View->XBmp2Scr(fSelection.Left), View->YBmp2Scr(fSelection.Top),
             View->XBmp2Scr(fSelection.Right), View->YBmp2Scr(fSelection.Bottom));
  } else {
    return;
  }
  // Black around white: visible on any picture.
  Canvas->Brush()->SetStyle(bsClear);
  Canvas->Pen()->SetWidth(1);
  Canvas->Pen()->SetColor(clBlack);
  Canvas->Rectangle(r.Left - 1, r.Top - 1, r.Right + 1, r.Bottom + 1);
  Canvas->Pen()->SetColor(clWhite);
  Canvas->Rectangle(r);
  // Set back from the clear style, so that later filling on this canvas is not left hollow.
  Canvas->Brush()->SetStyle(bsSolid);
}

// ---- State

std::string TViewerForm::TitleText() const {
  // Without a file the title is the program's name; otherwise a star in front marks unsaved
  // changes.
  if (fIndex < 0) return kProgram;
  return (Modified() ? "*" : "") + BaseName(CurrentFile()) + " - " + kProgram;
}

std::string TViewerForm::StatusLine() {
  std::string size = "0x0", format = "ieNull", alpha = "0";
  if (HasImage()) {
    TIEBitmap* image = View->IEBitmap();
    size = std::to_string(image->Width()) + "x" + std::to_string(image->Height());
    format = PixelFormatName(image->PixelFormat());
    alpha = View->HasAlphaChannel(false) ? "1" : "0";
  }
  return "status: file=" + (fIndex >= 0 ? BaseName(CurrentFile()) : std::string("-")) +
         " size=" + size + " format=" + format + " alpha=" + alpha +
         " zoom=" + ZoomText(View->Zoom()) + " origin=" + std::to_string(View->ViewX()) + "," +
         std::to_string(View->ViewY()) + " undo=" + std::to_string(UndoCount()) +
         " redo=" + std::to_string(RedoCount()) + " modified=" + (Modified() ? "1" : "0") +
         " page=" + std::to_string(Page() + 1) + "/" + std::to_string(PageCount()) +
         " frame=" + std::to_string(Frame() + 1) + "/" + std::to_string(FrameCount()) +
         " partial=" + (PartialLoad() ? "1" : "0");
}

// RefreshStatus depends on this wording: it compares with "pixel: none" and cuts off the first 7
// characters. A changed prefix has to be changed there too.
std::string TViewerForm::PixelLine(int32_t X, int32_t Y) {
  int32_t bx, by;
  if (!ImagePoint(X, Y, bx, by)) return "pixel: none";
  TIEBitmap* image = View->IEBitmap();
  const TRGB c = image->GetPixels(bx, by);
  // A picture without an alpha channel reports 255, fully opaque.
  const int32_t a = image->HasAlphaChannel(false) ? image->GetAlpha(bx, by) : 255;
  return "pixel: " + std::to_string(bx) + "," + std::to_string(by) + " " + std::to_string(c.r) +
         "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," + std::to_string(a);
}

// Brings the title and the menus in line with the picture, then the status bar. HandleKey runs
// commands through their menu items, so what is disabled here also stops the keys. The paths have
// to match the command table exactly, since the items found are used without a test.
void TViewerForm::RefreshState() {
  SetCaption(TitleText());
  MenuBar->FindItem("Edit/Undo")->SetEnabled(HasImage() && View->Proc()->CanUndo());
  MenuBar->FindItem("Edit/Redo")->SetEnabled(HasImage() && View->Proc()->CanRedo());
  MenuBar->FindItem("File/Save")->SetEnabled(HasImage());
  MenuBar->FindItem("File/Save As...")->SetEnabled(HasImage());
  MenuBar->FindItem("File/Next Page")->SetEnabled(HasImage() && fPage + 1 < fPageCount);
  for (const char* item : {"View/Play Animation", "View/Next Frame", "View/Previous Frame"})
    MenuBar->FindItem(item)->SetEnabled(fAnimation != nullptr);
  MenuBar->FindItem("File/Previous Page")->SetEnabled(HasImage() && fPage > 0);
  for (const char* item : {"Image/Turn Clockwise", "Image/Turn Anticlockwise",
                           "Image/Mirror Left to Right", "Image/Mirror Top to Bottom"})
    MenuBar->FindItem(item)->SetEnabled(HasImage());
  MenuBar->FindItem("View/Full Screen")->SetChecked(FullScreen());
  RefreshStatus();
}

// Rebuilds the five texts from the members and keeps nothing of its own, so it may be called at
// any time. It also runs on each mouse move, so file access does not belong here.
void TViewerForm::RefreshStatus() {
  const int32_t count = static_cast<int32_t>(fFiles.size());
  std::string file;
  if (fIndex >= 0) {
    // For example "cat.png (3/12)", followed by the page or the frame when there are several, and
    // then by what went wrong.
    file = BaseName(CurrentFile()) + " (" + std::to_string(fIndex + 1) + "/" +
           std::to_string(count) + ")";
    if (PageCount() > 1)
      file += ", page " + std::to_string(Page() + 1) + " of " + std::to_string(PageCount());
    if (FrameCount() > 1)
      file += ", frame " + std::to_string(Frame() + 1) + " of " + std::to_string(FrameCount()) +
              (fPlaying ? "" : " (paused)");
    if (!fAnimationError.empty()) file += ": it does not play: " + fAnimationError;
    if (PartialLoad())
      file +=
          ": only part of it could be read (it is cut short or damaged); the rest is "
          "transparent";
    if (!fLoadError.empty()) file += ": " + fLoadError;
  }
  StatusBar->SetPanelText(0, file);
  std::string size;
  if (HasImage()) {
    TIEBitmap* image = View->IEBitmap();
    size = std::to_string(image->Width()) + " x " + std::to_string(image->Height()) + "  " +
           fFileFormat + (fFileFormat.empty() ? "" : " ") +
           PixelFormatText(image->PixelFormat(), View->HasAlphaChannel(false));
  }
  StatusBar->SetPanelText(1, size);
  StatusBar->SetPanelText(2, HasImage() ? ZoomText(View->Zoom()) + " %" : "");
  std::string pixel;
  // A negative x stands for no pointer position, and the panel stays empty.
  if (fPointer.X >= 0) {
    pixel = PixelLine(fPointer.X, fPointer.Y);
    pixel = pixel == "pixel: none" ? "" : pixel.substr(7);
  }
  StatusBar->SetPanelText(3, pixel);
  // The two switches are named only while they differ from contiguous picking and soft edges.
  StatusBar->SetPanelText(
      4, "undo " + std::to_string(UndoCount()) + "  redo " + std::to_string(RedoCount()) +
             "  tol " + std::to_string(Tolerance()) + (fPickMode == iermGlobal ? "  global" : "") +
             (fEdges == ieemHard ? "  hard" : ""));
}

}  // namespace vellum
