// The viewer's window model in-process: what it asks before unsaved changes are left, its cursors,
// dropped files and menus, on the headless backend.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/viewer/viewerform.h"
#include "platform/headless/headless.h"
#include "platform/windows/inputtranslation.h"
#include "platform/windows/keyboard.h"
#include "tests/viewer/viewer_fixture.h"
#include "tests/viewer/viewer_form_fixture.h"

namespace vellum::testing {
namespace {

class ViewerForm : public TViewerFolder {
 protected:
  void SetUp() override {
    TViewerFolder::SetUp();
    form = ShownViewerForm();
  }
  void TearDown() override {
    form.reset();
    TViewerFolder::TearDown();
  }
  void Mouse(uint32_t Msg, int32_t X, int32_t Y, uint64_t Keys = 0) {
    Application()->MouseTarget(form->View)->Perform(Msg, Keys, MakeLParam(X, Y));
  }
  std::unique_ptr<TViewerForm> form;
};

TEST_F(ViewerForm, LeavingUnsavedChangesAsksSaveDiscardOrCancel) {
  struct {
    int32_t answer;  // 0 save, 1 discard, 2 cancel, -1 dialog closed
    bool moves;
    uint8_t alphaOnDisk;
  } cases[] = {{0, true, 0}, {1, true, 255}, {2, false, 255}, {-1, false, 255}};
  for (const auto& c : cases) {
    const std::string a = Logo("a.png");
    Logo("b.png");
    // Whatever the previous case left unsaved is discarded first.
    form->Prompts().Ask = [](const std::string&, const std::vector<std::string>&) { return 1; };
    ASSERT_TRUE(form->OpenFiles({a}));
    std::vector<std::string> asked;
    form->Prompts().Ask = [&](const std::string& Message, const std::vector<std::string>& Buttons) {
      asked.push_back(Message);
      EXPECT_EQ(Buttons, (std::vector<std::string>{"Save", "Discard", "Cancel"}));
      return c.answer;
    };
    ASSERT_TRUE(form->Pick(52, 27));
    EXPECT_EQ(form->TitleText(), "*a.png - vellum-view");
    EXPECT_EQ(form->Next(), c.moves) << c.answer;
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_EQ(form->FileIndex(), c.moves ? 1 : 0);
    TIEBitmap disk;
    IELoadPNG(a, &disk, nullptr);
    EXPECT_EQ(disk.GetAlpha(2, 2), c.alphaOnDisk) << c.answer;
    // Closing asks the same way; nothing is asked about an image without changes.
    asked.clear();
    form->Close();
    EXPECT_EQ(asked.size(), c.moves ? 0u : 1u);
    EXPECT_EQ(form->Showing(), !c.moves);
    form->Show();
  }
}

TEST_F(ViewerForm, CursorsFollowWhatAPressWouldDo) {
  ASSERT_TRUE(form->OpenFiles({Logo()}));
  Mouse(WM_MOUSEMOVE, 60, 30);
  EXPECT_EQ(form->View->Cursor(), crCross);
  Mouse(WM_MOUSEMOVE, 10, 10);  // beside the image
  EXPECT_EQ(form->View->Cursor(), crDefault);
  Mouse(WM_LBUTTONDOWN, 60, 30, MK_LBUTTON);
  Mouse(WM_MOUSEMOVE, 70, 30, MK_LBUTTON);
  EXPECT_EQ(form->View->Cursor(), crHandPoint);
  Mouse(WM_LBUTTONUP, 70, 30);
  EXPECT_EQ(form->View->Cursor(), crCross);
  EXPECT_EQ(Application()->CaptureControl(), nullptr);
  EXPECT_EQ(form->UndoCount(), 0);  // a drag is no pick
  // The pixel under the pointer is in the status bar as it moves; beside it the file's size and
  // formats, and the zoom.
  EXPECT_EQ(form->StatusBar->Panel(3).Text, "20,5 255,255,255,255");
  EXPECT_EQ(form->StatusBar->Panel(1).Text, "100 x 50  PNG RGB 8-bit");
  EXPECT_EQ(form->StatusBar->Panel(2).Text, "100.00 %");
}

TEST_F(ViewerForm, DroppedFilesAreBrowsedAsGiven) {
  const std::string a = Logo("a.png"), b = Logo("b.png");
  Logo("c.png");
  form->DropFiles({b, a});
  EXPECT_EQ(form->Files(), (std::vector<std::string>{b, a}));
  EXPECT_EQ(form->CurrentFile(), b);
  form->DropFiles({a});
  EXPECT_EQ(form->Files().size(), 3u);
  EXPECT_EQ(form->CurrentFile(), a);
}

TEST_F(ViewerForm, MenusDriveTheSameOperations) {
  ASSERT_TRUE(form->OpenFiles({Logo()}));
  TMenuBar* menu = form->MenuBar;
  EXPECT_FALSE(menu->FindItem("Edit/Undo")->Enabled());
  ASSERT_TRUE(form->Pick(52, 27));
  ASSERT_TRUE(menu->FindItem("Edit/Undo")->Enabled());
  menu->FindItem("Edit/Undo")->Click();
  EXPECT_EQ(form->RedoCount(), 1);
  menu->FindItem("View/Zoom In")->Click();
  EXPECT_DOUBLE_EQ(form->View->Zoom(), 150);
  menu->FindItem("View/Background/Metal")->Click();
  EXPECT_EQ(form->View->BackgroundStyle(), iebsMetal);
  EXPECT_TRUE(menu->FindItem("View/Background/Metal")->Checked());
  EXPECT_FALSE(menu->FindItem("View/Background/Chessboard")->Checked());
  // Keys that mean a menu item run it.
  EXPECT_TRUE(form->HandleKey('Y', {ssCtrl}));
  EXPECT_EQ(form->UndoCount(), 1);
  EXPECT_FALSE(form->HandleKey('Q', {ssAlt}));
}

// A click removes the background connected to the clicked pixel with soft edges; Ctrl turns the
// pick mode in force the other way for that click (every pixel of the colour), Alt the edges
// (hard); the Edit menu's toggles change what is in force, and the modifiers then turn it back.
TEST_F(ViewerForm, CtrlAndAltClicksAndTheEditTogglesChooseModeAndEdges) {
  // White around a blue square with a white hole in it (not connected to the ground) and, on the
  // square's right edge, a column of pixels half blue and half white.
  const TRGB mix{228, 148, 138};
  const int32_t kMixAlpha = 127;
  WritePng(dir / "square.png", 100, 50, [&](int32_t x, int32_t y) {
    if (y >= 10 && y < 30 && x == 30) return mix;
    if (x >= 18 && x < 22 && y >= 18 && y < 22) return kWhite;
    return x >= 10 && x < 30 && y >= 10 && y < 30 ? kBlue : kWhite;
  });
  TMenuItem* global = form->MenuBar->FindItem("Edit/Pick Every Pixel of the Colour");
  TMenuItem* hard = form->MenuBar->FindItem("Edit/Hard Edges");
  ASSERT_TRUE(global && hard);
  // The view shows the 100 x 50 image at 100 % in the middle of its 200 x 100 pixels.
  const int32_t ox = 50, oy = 25;
  struct Case {
    const char* what;
    bool globalOn, hardOn;  // the toggles in force
    uint64_t keys;          // held during the click
    bool holeRemoved, hardEdge;
  } cases[] = {
      {"click", false, false, 0, false, false},
      {"ctrl+click", false, false, MK_CONTROL, true, false},
      {"alt+click", false, false, MK_ALT, false, true},
      {"ctrl+alt+click", false, false, MK_CONTROL | MK_ALT, true, true},
      {"global: click", true, false, 0, true, false},
      {"global: ctrl+click", true, false, MK_CONTROL, false, false},
      {"hard: click", false, true, 0, false, true},
      {"hard: alt+click", false, true, MK_ALT, false, false},
      {"both: ctrl+alt+click", true, true, MK_CONTROL | MK_ALT, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    form->Prompts().Ask = [](const std::string&, const std::vector<std::string>&) { return 1; };
    ASSERT_TRUE(form->OpenFiles({(dir / "square.png").string()}));
    if (c.globalOn) global->Click();
    if (c.hardOn) hard->Click();
    EXPECT_EQ(global->Checked(), c.globalOn);
    EXPECT_EQ(hard->Checked(), c.hardOn);
    EXPECT_EQ(form->PickMode(), c.globalOn ? iermGlobal : iermContiguous);
    EXPECT_EQ(form->Edges(), c.hardOn ? ieemHard : ieemSoft);
    const std::string status = form->StatusBar->Panel(4).Text;
    EXPECT_EQ(status.find("global") != std::string::npos, c.globalOn) << status;
    EXPECT_EQ(status.find("hard") != std::string::npos, c.hardOn) << status;

    Mouse(WM_LBUTTONDOWN, ox + 50, oy + 5, MK_LBUTTON | c.keys);
    Mouse(WM_LBUTTONUP, ox + 50, oy + 5, c.keys);
    EXPECT_EQ(form->UndoCount(), 1);
    TIEBitmap* image = form->View->IEBitmap();
    ASSERT_TRUE(image->HasAlphaChannel(false));
    EXPECT_EQ(image->GetAlpha(50, 5), 0);     // the ground
    EXPECT_EQ(image->GetAlpha(12, 12), 255);  // the square
    EXPECT_EQ(image->GetAlpha(19, 19), c.holeRemoved ? 0 : 255);
    // The edge column: hard, as it was; soft, the blue's share and the blue.
    EXPECT_EQ(image->GetAlpha(30, 20), c.hardEdge ? 255 : kMixAlpha);
    EXPECT_EQ(image->GetPixels(30, 20), c.hardEdge ? mix : kBlue);
    // The toggles stay as they were: a modifier counts for its click only.
    EXPECT_EQ(global->Checked(), c.globalOn);
    EXPECT_EQ(hard->Checked(), c.hardOn);
    if (c.globalOn) global->Click();
    if (c.hardOn) hard->Click();
    EXPECT_EQ(form->PickMode(), iermContiguous);
    EXPECT_EQ(form->Edges(), ieemSoft);
  }
}

TEST_F(ViewerForm, TheFileChoosersProposeWhatFits) {
  const std::string logo = Logo();
  std::vector<TFileDialogRequest> asked;
  std::string answer = logo;
  form->Prompts().ChooseFile = [&](const TFileDialogRequest& Request) {
    asked.push_back(Request);
    return answer;
  };
  form->OpenDialog();
  ASSERT_EQ(form->CurrentFile(), logo);
  ASSERT_FALSE(asked.back().Save);
  // Unchanged, Save As proposes the file itself; once transparent, a PNG beside it, also when the
  // picture came as another format.
  const std::string bmp = (dir / "logo.bmp").string();
  form->SaveAs(bmp);
  answer.clear();
  form->SaveAsDialog();
  EXPECT_TRUE(asked.back().Save);
  EXPECT_EQ(asked.back().InitialFile, bmp);
  ASSERT_TRUE(form->Pick(52, 27));
  form->SaveAsDialog();
  EXPECT_EQ(asked.back().InitialFile, (dir / "logo.png").string());
  EXPECT_EQ(asked.back().Filters.front().second, "*.png");
  EXPECT_TRUE(form->Modified());  // cancelled: nothing written
  answer = (dir / "clear.png").string();
  form->SaveAsDialog();
  EXPECT_FALSE(form->Modified());
  EXPECT_EQ(form->CurrentFile(), answer);
  EXPECT_TRUE(fs::exists(answer));
}

TEST_F(ViewerForm, AnUnreadableFileShowsItsErrorInTheWindow) {
  std::ofstream(dir / "broken.png") << "not a picture";
  std::vector<std::string> asked;
  form->Prompts().Ask = [&](const std::string& Message, const std::vector<std::string>&) {
    asked.push_back(Message);
    return -1;
  };
  ::testing::internal::CaptureStderr();
  form->OpenFiles({(dir / "broken.png").string()});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(asked.empty());  // browsing on is not held up by a dialog
  EXPECT_NE(form->StatusBar->Panel(0).Text.find("broken.png (1/1): cannot read"), std::string::npos)
      << form->StatusBar->Panel(0).Text;
  EXPECT_FALSE(form->Pick(100, 50));
  EXPECT_FALSE(form->Save());
  EXPECT_EQ(asked.size(), 1u);  // the failed save says why
}

// The form's destruction starts here: each handler of the form that runs from then on counts.
int gHandlersAfterDestruction = 0;
bool gDestroying = false;

class TProbedViewerForm : public TViewerForm {
 public:
  using TViewerForm::TViewerForm;
  ~TProbedViewerForm() override { gDestroying = true; }
};

// Wraps a handler: before the destruction it runs as it was; after, it only counts.
template <typename TEvent>
TEvent Probe(const TEvent& Handler) {
  if (!Handler) return Handler;
  return [Handler](auto&&... Args) {
    if (gDestroying)
      ++gHandlersAfterDestruction;
    else
      Handler(std::forward<decltype(Args)>(Args)...);
  };
}

TEST_F(ViewerForm, NoHandlerOfTheFormRunsOnceItIsBeingDestroyed) {
  // Zoomed in, the image overflows the view and has scroll bars: freeing the status bar lets the
  // view grow, and the view reports its change.
  WritePng(dir / "a.png", 260, 190, GradientPixel);
  auto probed = std::make_unique<TProbedViewerForm>(nullptr);
  probed->SetClientWidth(584);
  probed->SetClientHeight(215);
  probed->Show();
  Application()->ProcessMessages();
  ASSERT_TRUE(probed->OpenFiles({(dir / "a.png").string()}));
  probed->ZoomIn();
  Application()->ProcessMessages();
  TIEImageView* view = probed->View;
  view->SetOnViewChange(Probe(view->OnViewChange()));
  view->SetOnSaveUndo(Probe(view->OnSaveUndo()));
  view->SetOnKeyDown(Probe(view->OnKeyDown()));
  view->SetOnMouseDown(Probe(view->OnMouseDown()));
  view->SetOnMouseMove(Probe(view->OnMouseMove()));
  view->SetOnMouseUp(Probe(view->OnMouseUp()));
  view->SetOnDrawCanvas(Probe(view->OnDrawCanvas()));
  probed->ToleranceBar->SetOnChange(Probe(probed->ToleranceBar->OnChange()));
  probed->SetOnKeyDown(Probe(probed->OnKeyDown()));
  probed->SetOnCloseQuery(Probe(probed->OnCloseQuery()));
  probed->SetOnDropFiles(Probe(probed->OnDropFiles()));
  gHandlersAfterDestruction = 0;
  gDestroying = false;
  probed.reset();
  gDestroying = false;
  EXPECT_EQ(gHandlersAfterDestruction, 0);
}

// After a wheel notch the status bar names the pixel under the pointer, as it does once the
// pointer moves: also when the notch brings the scroll bars and the origin moves to keep the
// point under the pointer.
TEST_F(ViewerForm, ThePixelReadoutAfterAWheelNotchNamesThePixelUnderThePointer) {
  WritePng(dir / "g.png", 190, 95, GradientPixel);
  ASSERT_TRUE(form->OpenFiles({(dir / "g.png").string()}));
  const TPoint points[] = {{20, 20}, {100, 50}, {180, 80}};
  for (const TPoint p : points) {
    form->ActualSize();
    ASSERT_EQ(form->View->CurrentScrollBars(), ssNone);
    Mouse(WM_MOUSEMOVE, p.X, p.Y);
    const TMessage notch = WheelMessage(1, form->View->ClientToScreen(p), 0);
    form->View->Perform(notch.Msg, notch.WParam, notch.LParam);
    ASSERT_EQ(form->View->CurrentScrollBars(), ssBoth);
    const std::string readout = form->StatusBar->Panel(3).Text;
    Application()->ProcessMessages();  // paints
    EXPECT_EQ("pixel: " + readout, form->PixelLine(p.X, p.Y)) << p.X << "," << p.Y;
    // What the pointer would read moving on the spot.
    Mouse(WM_MOUSEMOVE, p.X, p.Y);
    EXPECT_EQ(form->StatusBar->Panel(3).Text, readout) << p.X << "," << p.Y;
  }
}

TEST_F(ViewerForm, TheToleranceTypedInAndTheSliderFollowEachOther) {
  EXPECT_EQ(form->ToleranceEdit->Value(), TViewerForm::kDefaultTolerance);
  EXPECT_FALSE(form->ToleranceEdit->Hint().empty());
  EXPECT_TRUE(form->ToleranceEdit->ShowHint());
  EXPECT_TRUE(form->ToleranceEdit->SetText("80"));
  EXPECT_EQ(form->Tolerance(), 80);
  EXPECT_EQ(form->ToleranceBar->Position(), 80);
  EXPECT_NE(form->StatusBar->Panel(4).Text.find("tol 80"), std::string::npos);
  EXPECT_FALSE(form->ToleranceEdit->SetText("lots"));
  EXPECT_EQ(form->Tolerance(), 80);
  form->ToleranceBar->SetPosition(12);
  EXPECT_EQ(form->ToleranceEdit->Text(), "12");
  // A pick uses what was typed: at 0 the near-white band (250) stays; at 5 it goes with the white.
  Logo();
  form->OpenFiles({(dir / "logo.png").string()});
  for (const char* typed : {"0", "5"}) {
    form->ToleranceEdit->SetText(typed);
    form->Pick(50 + 2, 25 + 2);
    EXPECT_EQ(form->View->IEBitmap()->GetAlpha(80, 2), typed[0] == '0' ? 255 : 0) << typed;
    form->Undo();
  }
}

TEST_F(ViewerForm, AFileCutShortSaysSoInTheStatusBar) {
  WritePng(dir / "whole.png", 120, 90, GradientPixel);
  std::ifstream in(dir / "whole.png", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::ofstream(dir / "cut.png", std::ios::binary) << bytes.substr(0, bytes.size() / 2);
  form->OpenFiles({(dir / "cut.png").string()});
  EXPECT_TRUE(form->LoadError().empty());
  EXPECT_TRUE(form->PartialLoad());
  EXPECT_NE(form->StatusBar->Panel(0).Text.find("only part of it could be read"), std::string::npos)
      << form->StatusBar->Panel(0).Text;
  form->Next();  // the whole file, beside it
  EXPECT_FALSE(form->PartialLoad());
  EXPECT_EQ(form->StatusBar->Panel(0).Text.find("only part"), std::string::npos);
}

TEST_F(ViewerForm, AScrollBarArrowStepsASensibleAmountAtEveryZoom) {
  WritePng(dir / "big.png", 1000, 800, GradientPixel);
  form->OpenFiles({(dir / "big.png").string()});
  // 100 %: 40 view pixels an arrow click; 300 %: 14 image pixels of 3; 1600 %: 3 of 16.
  for (const auto& [zoom, step] : {std::pair{100.0, 40}, {300.0, 42}, {1600.0, 48}}) {
    SCOPED_TRACE(zoom);
    form->View->SetZoom(zoom);
    form->View->SetViewXY(0, 0);
    Application()->ProcessMessages();
    form->View->Perform(WM_HSCROLL, MakeWParam(SB_LINEDOWN, 0), 0);
    form->View->Perform(WM_VSCROLL, MakeWParam(SB_LINEDOWN, 0), 0);
    Application()->ProcessMessages();
    EXPECT_EQ(form->View->ViewX(), step);
    EXPECT_EQ(form->View->ViewY(), step);
    form->View->Perform(WM_HSCROLL, MakeWParam(SB_LINEUP, 0), 0);
    EXPECT_EQ(form->View->ViewX(), 0);
  }
}

TEST(ViewerScale, OnADenseScreenTheBarsAndControlsGrowAndThePictureKeepsItsPixels) {
  // As the backend answers at 192 dpi (Xft.dpi 192 or GDK_SCALE=2).
  HeadlessSetUIScale(2);
  struct TReset {
    ~TReset() { HeadlessSetUIScale(1); }
  } reset;
  auto form = std::make_unique<TViewerForm>(nullptr);
  form->SetClientWidth(800);
  form->SetClientHeight(600);
  form->Show();
  Application()->ProcessMessages();
  EXPECT_EQ(form->TopBarHeight(), 56);
  EXPECT_EQ(form->StatusHeight(), 40);
  EXPECT_EQ(form->TopBar->Height(), 56);
  EXPECT_EQ(form->StatusBar->Height(), 40);
  EXPECT_EQ(form->View->Top(), 56);
  EXPECT_EQ(form->View->Height(), 600 - 56 - 40);
  EXPECT_EQ(form->ToleranceEdit->Width(), 88);
  EXPECT_EQ(form->ToleranceEdit->Height(), 56 - 12);
  // A small picture still shows at 100 %, in a window no smaller than twice the usual least.
  const fs::path dir =
      fs::temp_directory_path() / ("vellum-view-scale-" + std::to_string(getpid()));
  fs::create_directories(dir);
  WritePng(dir / "small.png", 100, 50, LogoPixel);
  form->OpenFiles({(dir / "small.png").string()});
  form->SizeToImage(4000, 3000);
  EXPECT_EQ(form->ClientWidth(), 800);
  EXPECT_EQ(form->ClientHeight(), 600);
  EXPECT_EQ(form->View->Zoom(), 100);
  form.reset();
  fs::remove_all(dir);
}

}  // namespace
}  // namespace vellum::testing
