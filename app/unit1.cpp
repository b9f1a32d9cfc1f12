/*
 * Builds the demo form in code and answers its buttons by changing the view's image, its alpha
 * channel and the I/O parameters. The constructor places the controls, hooks up the events and
 * then fires the create event; the show event later sizes the image to the view. Most handlers
 * follow one pattern: set bits and samples, change the image, refresh the view, update the status
 * bar. The depth shown there comes from the parameters and not from the image, so a handler that
 * changes the format must set both.
 */
#include "app/unit1.h"

#include "platform/sysutils.h"

namespace vellum {

namespace {

// Red 232, green 167, blue 17.
constexpr TColor kBandColour = 1157096;
constexpr const char* kCaption = "Make a New IEBitmap Transparent (RGBA32-bit with alpha channel)";

}  // namespace

TForm1::TForm1(TComponent* AOwner) : TForm(AOwner) {
  // Built as a stored layout is read: every control at its design place, aligned once at the end.
  BeginLoading();
  // Holds alignment back while controls are added. Otherwise each new one could be moved from its
  // design place before its neighbours exist.
  DisableAlign();
  SetCaption(kCaption);
  SetColor(clBtnFace);
  SetClientWidth(679);
  SetClientHeight(548);

  Panel1 = AddBand(alTop, 0, 32);
  SetTransparentColor1 =
      AddButton(Panel1, 13, 4, 138, "SetTransparentColor", "ImageProc.SetTransparentColor",
                &TForm1::SetTransparentColor1Click);
  FillAlpha1 =
      AddButton(Panel1, 157, 4, 75, "Fill Alpha", "IEBitmap.FillAlpha", &TForm1::FillAlpha1Click);
  IEInitialize1 = AddButton(Panel1, 240, 4, 75, "Allocate", "HelperFunctions.IEBitmap.Initialize",
                            &TForm1::IEInitialize1Click);
  Reset1 = AddButton(Panel1, 321, 4, 75, "Reset", "Reset to default RGB24-Bit IEBitmap",
                     &TForm1::Reset1Click);
  Fill1 = AddButton(Panel1, 406, 4, 75, "Fill Color", "Fill with a color", &TForm1::Fill1Click);
  // Its right edge lies at 584 + 75 = 659, 20 pixels short of the 679 wide band. The right anchor
  // set next keeps that gap when the form is resized.
  Exit1 = AddButton(Panel1, 584, 4, 75, "Exit", "Exit to windows", &TForm1::Exit1Click);
  Exit1->SetAnchors({akTop, akRight});
  Exit1->SetTabOrder(3);

  // Top 32 puts this strip directly under Panel1, which covers rows 0 to 31.
  Panel2 = AddBand(alTop, 32, 6);
  Panel2->SetColor(kBandColour);
  // Without this the strip could take its parent's background in place of the band colour.
  Panel2->SetParentBackground(false);

  ImageView1 = new TIEImageView(this);
  ImageView1->SetName("ImageView1");
  ImageView1->SetBounds(0, 38, 679, 453);
  ImageView1->SetBackgroundStyle(iebsChessboard);
  ImageView1->SetBorderStyle(bsNone);
  // Takes what the bands leave: 548 - 32 - 6 - 6 - 32 - 19 = 453, the height given above.
  ImageView1->SetAlign(alClient);
  ImageView1->SetParent(this);

  Panel3 = AddBand(alBottom, 491, 6);
  Panel3->SetColor(kBandColour);
  Panel3->SetParentBackground(false);
  Panel4 = AddBand(alBottom, 497, 32);
  // Shares both caption and handler with Exit1. A lookup by caption therefore finds Exit1.
  Exit2 = AddButton(Panel4, 584, 3, 75, "Exit", "Exit to windows", &TForm1::Exit1Click);
  Exit2->SetAnchors({akTop, akRight});

  StatusBar1 = new TStatusBar(this);
  StatusBar1->SetBounds(0, 529, 679, 19);
  // Four panels are made; UpdateStatusBar writes the first two.
  for (int32_t width : {125, 125, 125, 50}) StatusBar1->AddPanel(width);
  StatusBar1->SetParent(this);

  SetOnCreate([this](TObject* Sender) { FormCreate(Sender); });
  SetOnShow([this](TObject* Sender) { FormShow(Sender); });
  // The order matters: alignment runs once over the complete set of controls, loading ends, and
  // only then does DoCreate fire the create event. FormCreate uses the view and a button, so both
  // the controls and its handler must be in place by now.
  EnableAlign();
  EndLoading();
  DoCreate();
}

// The form is passed as owner and nothing here deletes the panel. The parent is set last, when
// place and alignment are already known.
TPanel* TForm1::AddBand(TAlign Align, int32_t Top, int32_t Height) {
  auto* panel = new TPanel(this);
  panel->SetBounds(0, Top, 679, Height);
  panel->SetBevelOuter(bvNone);
  panel->SetAlign(Align);
  panel->SetParent(this);
  return panel;
}

// Handler is a pointer to a member function, copied into the click closure with this, so several
// buttons can share one method. All buttons are 25 pixels high.
TButton* TForm1::AddButton(TPanel* Parent, int32_t Left, int32_t Top, int32_t Width,
                           const std::string& Caption, const std::string& Hint,
                           void (TForm1::*Handler)(TObject*)) {
  auto* button = new TButton(this);
  button->SetBounds(Left, Top, Width, 25);
  button->SetCaption(Caption);
  button->SetHint(Hint);
  button->SetShowHint(true);
  button->SetOnClick([this, Handler](TObject* Sender) { (this->*Handler)(Sender); });
  button->SetParent(Parent);
  return button;
}

// A hand-kept list: a new button must be added here or ButtonByCaption, and with it --click,
// cannot find it.
std::vector<TButton*> TForm1::Buttons() const {
  return {SetTransparentColor1, FillAlpha1, IEInitialize1, Reset1, Fill1, Exit1, Exit2};
}

// Compares the exact text, including case and spaces.
TButton* TForm1::ButtonByCaption(const std::string& Caption) const {
  for (TButton* button : Buttons())
    if (button->Caption() == Caption) return button;
  return nullptr;
}

// At the design width of 679 this gives 647. A view narrower than 32 gives a negative number,
// which the callers pass on.
int32_t TForm1::ImageWidthForView() const { return CheckedSub(ImageView1->ClientWidth(), 32); }

int32_t TForm1::ImageHeightForView() const { return CheckedSub(ImageView1->ClientHeight(), 32); }

void TForm1::FormCreate(TObject*) {
  ImageView1->IO()->Params()->SetBMP_HandleTransparency(true);
  ImageView1->SetBackgroundStyle(iebsChessboard);
  ImageView1->SetBackground(clBtnFace);
  ImageView1->SetChessboardStyle(8, bsSolid, clNone, clNone);
  // Enabled on an exact version match, not from that version upwards.
  IEInitialize1->SetEnabled(ImageView1->LibraryVersion() == kAllocateVersion);
}

// Runs on showing, when the view has its real size. The parameters are set to 8 x 3 by hand so
// that the status reads "RGB24-Bit".
void TForm1::FormShow(TObject*) {
  TIEBitmap* image = ImageView1->IEBitmap();
  image->SetWidth(ImageWidthForView());
  image->SetHeight(ImageHeightForView());
  TIOParams* params = ImageView1->IO()->Params();
  params->SetBitsPerSample(8);
  params->SetSamplesPerPixel(3);
  image->Fill(static_cast<double>(clBtnFace));
  ImageView1->Update();
  UpdateStatusBar();
}

void TForm1::SetTransparentColor1Click(TObject*) {
  const int32_t w = ImageWidthForView();
  const int32_t h = ImageHeightForView();
  TIEBitmap* image = ImageView1->IEBitmap();
  image->Allocate(w, h, ie24RGB, -1.0, 255);
  image->Fill(0.0);
  TIOParams* params = ImageView1->IO()->Params();
  params->SetBitsPerSample(8);
  params->SetSamplesPerPixel(4);
  // A view of 32 pixels or less either way leaves the image empty: there is no bottom-left pixel
  // to sample, so the colour operation is skipped and only the status follows.
  const int32_t bottom = CheckedSub(h, 1);
  if (image->Width() > 0 && image->Height() > 0) {
    // Both colours are read from the same pixel, (0, 420) for a 421 high image, so the range holds
    // a single colour. The fill above made that colour black across the whole image.
    const TRGB first = image->GetPixels(0, bottom);
    const TRGB second = image->GetPixels(0, bottom);
    ImageView1->Proc()->SetTransparentColors(first, second, 0);
  }
  UpdateStatusBar();
}

// Blackens the image and sets its alpha to zero, fully transparent. It keeps the image's current
// size, unlike the Allocate handler.
void TForm1::FillAlpha1Click(TObject*) {
  TIOParams* params = ImageView1->IO()->Params();
  params->SetBitsPerSample(8);
  params->SetSamplesPerPixel(4);
  TIEBitmap* image = ImageView1->IEBitmap();
  image->Fill(0.0);
  image->AlphaChannel()->Fill(0.0);
  ImageView1->Update();
  UpdateStatusBar();
}

void TForm1::IEInitialize1Click(TObject*) {
  const int32_t w = ImageWidthForView();
  const int32_t h = ImageHeightForView();
  TIOParams* params = ImageView1->IO()->Params();
  params->SetBitsPerSample(8);
  params->SetSamplesPerPixel(4);
  // 16777215 is 0xFFFFFF, white. The image is rebuilt at the view's present size.
  ImageView1->IEBitmap()->Allocate(w, h, static_cast<TColor>(16777215), 0);
  ImageView1->Update();
  UpdateStatusBar();
}

// Drops the alpha channel and refills at the current size, so a loaded picture keeps its
// dimensions.
void TForm1::Reset1Click(TObject*) {
  TIOParams* params = ImageView1->IO()->Params();
  params->SetBitsPerSample(8);
  params->SetSamplesPerPixel(3);
  ImageView1->RemoveAlphaChannel(false);
  ImageView1->IEBitmap()->Fill(static_cast<double>(clBtnFace));
  ImageView1->Update();
  UpdateStatusBar();
}

void TForm1::Fill1Click(TObject*) {
  TIOParams* params = ImageView1->IO()->Params();
  params->SetBitsPerSample(8);
  params->SetSamplesPerPixel(3);
  ImageView1->RemoveAlphaChannel(false);
  ImageView1->AlphaChannel()->Fill(255.0);
  // 65280 is 255 * 256: full green, with red and blue at zero.
  ImageView1->IEBitmap()->Fill(65280.0);
  ImageView1->Update();
  UpdateStatusBar();
}

// Once closed, the form no longer counts as showing, which ends a scripted run.
void TForm1::Exit1Click(TObject*) { Close(); }

// If loading throws, the refresh and the status update are skipped and the old status text stays.
void TForm1::OpenFile(const std::string& FileName) {
  ImageView1->IO()->LoadFromFile(FileName);
  ImageView1->Update();
  UpdateStatusBar();
}

// 8 bits times 3 samples reads "RGB24-Bit", 8 times 4 reads "RGBA32-Bit"; products other than 32
// take the RGB form. The alpha text is asked from the view separately, so the two panels need not
// agree.
void TForm1::UpdateStatusBar() {
  TIOParams* params = ImageView1->IO()->Params();
  const int32_t n = CheckedMul(params->BitsPerSample(), params->SamplesPerPixel());
  StatusBar1->SetPanelText(0, n == 32 ? "RGBA32-Bit" : "RGB" + std::to_string(n) + "-Bit");
  StatusBar1->SetPanelText(
      1, ImageView1->HasAlphaChannel(false) ? "Has AlphaChannel" : "No AlphaChannel");
}

}  // namespace vellum
