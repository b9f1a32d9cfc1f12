// The demo's main form: a row of buttons above an image view with a chessboard backdrop, an
// "Exit" band below it and a status bar. Each button rebuilds or refills the view's image, notes a
// bit depth in the view's I/O parameters and reports both in the status bar. The form is written
// against the platform's window classes only, so it runs on the headless and the real backend.
#pragma once

#include <string>
#include <vector>

#include "imaging/imaging.h"
#include "platform/windows/stdctrls.h"

namespace vellum {

class TForm1 : public TForm {
 public:
  explicit TForm1(TComponent* AOwner);

  TPanel* Panel1;
  TButton* SetTransparentColor1;
  TButton* FillAlpha1;
  TButton* IEInitialize1;
  TButton* Reset1;
  TButton* Fill1;
  TButton* Exit1;
  TPanel* Panel2;
  TIEImageView* ImageView1;
  TPanel* Panel3;
  TPanel* Panel4;
  TButton* Exit2;
  TStatusBar* StatusBar1;

  void FormCreate(TObject* Sender);
  void FormShow(TObject* Sender);
  void SetTransparentColor1Click(TObject* Sender);
  void FillAlpha1Click(TObject* Sender);
  void IEInitialize1Click(TObject* Sender);
  void Reset1Click(TObject* Sender);
  void Fill1Click(TObject* Sender);
  void Exit1Click(TObject* Sender);

  // Loads an image file into the view and states the loaded image in the status bar (the reader
  // notes its depth in the view's parameters). Throws what the reader throws.
  void OpenFile(const std::string& FileName);

  // Every button of the form, in creation order (both "Exit" buttons among them).
  std::vector<TButton*> Buttons() const;
  // The first button with that caption, or nullptr.
  TButton* ButtonByCaption(const std::string& Caption) const;

  // Fills the status bar from the view's parameters and image (public for the tests that feed it
  // out-of-range parameters).
  void UpdateStatusBar();

  // The version string the "Allocate" button is enabled for.
  static constexpr const char* kAllocateVersion = "5.0.5";

 private:
  // The view's client size less 32, overflow-checked.
  int32_t ImageWidthForView() const;
  int32_t ImageHeightForView() const;
  TButton* AddButton(TPanel* Parent, int32_t Left, int32_t Top, int32_t Width,
                     const std::string& Caption, const std::string& Hint,
                     void (TForm1::*Handler)(TObject*));
  TPanel* AddBand(TAlign Align, int32_t Top, int32_t Height);
};

}  // namespace vellum
