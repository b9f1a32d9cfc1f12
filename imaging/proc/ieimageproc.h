// TIEImageProc: the processing component. It changes one TIEBitmap, a bitmap of its own, a bitmap
// handed to it, or the current image of the view it is attached to, and runs every operation in
// the same frame: BeginImageProcessing (image check, undo snapshot, pixel-format check, area to
// process), the operation's loop, EndImageProcessing (selection written back, Update) and
// FinishWork (final progress, OnFinishWork). Undo snapshots are copies of the image kept in
// UndoLocation storage, temporary files by default; Undo and Redo put them back.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imaging/bitmap/iebitmap.h"
#include "imaging/bitmap/iemask.h"
#include "imaging/proc/iebackground.h"
#include "imaging/proc/ieturn.h"
#include "imaging/proc/ieundostore.h"
#include "imaging/view/ieviewtypes.h"
#include "platform/types.h"
#include "platform/windows/tcomponent.h"

namespace vellum {

class TIEView;
class TIEImageView;
struct TIEBitmapChangeRecord;

class TIEImageProc : public TComponent {
 public:
  // AutoUndo is true only with an owner: a component made on its own takes no snapshots unless
  // asked to.
  explicit TIEImageProc(TComponent* Owner);
  ~TIEImageProc() override;

  // ---- What the component works on ------------------------------------------------------------
  // The bitmap operations change. Setting one makes it the target without owning it (it must
  // outlive the component or the next attachment); nullptr gives the component an empty bitmap of
  // its own again.
  TIEBitmap* AttachedIEBitmap() const { return fIEBitmap; }
  void SetAttachedIEBitmap(TIEBitmap* Value);
  // The view whose current image operations change (and whose selection they honour), or
  // nullptr. Attaching follows the view's image as it is replaced; nullptr detaches and gives the
  // component an empty bitmap of its own. When the view goes first the component forgets it and
  // its image: operations then raise "Active layer does not contain bitmap".
  TIEView* AttachedView() const { return fImageView; }
  void SetAttachedView(TIEView* Value);

  // ---- Settings ---------------------------------------------------------------------------------
  bool AutoUndo() const { return fAutoUndo; }
  void SetAutoUndo(bool Value) { fAutoUndo = Value; }
  int32_t UndoLimit() const { return fUndoLimit; }
  // A negative limit counts as 0 (no snapshots). Entries above a lowered limit stay until the
  // next snapshot trims the store.
  void SetUndoLimit(int32_t Value);
  TIELocation UndoLocation() const { return fUndoLocation; }
  // A change drops the newest undo entry, then takes effect for the next snapshots.
  void SetUndoLocation(TIELocation Value);
  bool AutoConvertFormat() const { return fAutoConvertFormat; }
  void SetAutoConvertFormat(bool Value) { fAutoConvertFormat = Value; }
  // The selection used when no view is attached: columns Left .. Right - 1, rows Top ..
  // Bottom - 1, clipped to the image.
  bool Selected() const { return fSelected; }
  void SetSelected(bool Value) { fSelected = Value; }
  const TRect& SelectedRect() const { return fSelectedRect; }
  void SetSelectedRect(const TRect& Value) { fSelectedRect = Value; }
  // ietProcessing (ietAnalysis) from a successful Begin to FinishWork, on the attached view too.
  TIETask ProgressTask() const { return fProgressTask; }

  // ---- Events ---------------------------------------------------------------------------------
  const TIEProgressEvent& OnProgress() const { return fOnProgress; }
  void SetOnProgress(TIEProgressEvent Value) { fOnProgress = std::move(Value); }
  const TNotifyEvent& OnFinishWork() const { return fOnFinishWork; }
  void SetOnFinishWork(TNotifyEvent Value) { fOnFinishWork = std::move(Value); }
  const TIESaveUndoEvent& OnSaveUndo() const { return fOnSaveUndo; }
  void SetOnSaveUndo(TIESaveUndoEvent Value) { fOnSaveUndo = std::move(Value); }
  const TIEUndoRedoEvent& OnUndoRedo() const { return fOnUndoRedo; }
  void SetOnUndoRedo(TIEUndoRedoEvent Value) { fOnUndoRedo = std::move(Value); }

  // ---- The frame ------------------------------------------------------------------------------
  // Raises EIEException "Active layer does not contain bitmap" when there is no image, before
  // anything is saved, and "Another operation of this component is running" between another
  // frame's successful Begin and its End (from a progress or undo handler). False when the format
  // is refused (the snapshot stays). On true the operation processes columns x1 .. x2 - 1 and rows
  // y1 .. y2 - 1 of ProcBitmap, which is the image or, under a selection with ExtractROI, a copy of
  // the selection's bounding box that the component owns until EndImageProcessing. mask is the
  // selection mask or nullptr. OpID -1 takes no snapshot. The copy is written back only into the
  // image it came from, unchanged since, under the same selection.
  bool BeginImageProcessing(TIEPixelFormats allowedFormats, int32_t& x1, int32_t& y1, int32_t& x2,
                            int32_t& y2, const std::string& OpName, TIEBitmap*& ProcBitmap,
                            TIEMask*& mask, int32_t OpID, bool ExtractROI);
  void EndImageProcessing(TIEBitmap* ProcBitmap, TIEMask* mask);
  // The same frame for operations that only read: no snapshot, no extraction (ProcBitmap is the
  // image), no Update.
  bool BeginImageAnalysis(TIEPixelFormats allowedFormats, int32_t& x1, int32_t& y1, int32_t& x2,
                          int32_t& y2, const std::string& OpName, TIEBitmap*& ProcBitmap,
                          TIEMask*& mask);
  void EndImageAnalysis(TIEBitmap* ProcBitmap);
  // The area to process; true when a selection limits it.
  virtual bool GetReSel(int32_t& SelX1, int32_t& SelY1, int32_t& SelX2, int32_t& SelY2,
                        TIEMask*& mask);
  // Marks the image changed and makes the view show it.
  void Update();
  // OnProgress(100), OnFinishWork, and the task back to ietUnknown.
  virtual void FinishWork();

  // ---- Undo and redo --------------------------------------------------------------------------
  // Positions are store indexes: 0 the oldest entry, count - 1 the newest.
  virtual bool CanUndo() const { return fUndoList.Count() > 0; }
  virtual bool CanRedo() const { return fRedoList.Count() > 0; }
  virtual int32_t UndoCount() const { return fUndoList.Count(); }
  virtual int32_t RedoCount() const { return fRedoList.Count(); }
  virtual std::string GetRedoCaptions(int32_t index) const { return fRedoList.GetCaptions(index); }
  virtual std::string GetUndoCaptions(int32_t index) const { return fUndoList.GetCaptions(index); }
  virtual void SaveUndo(TIEUndoSource Source = ieuImage, bool ClearRedo = true);
  // Snapshots UndoBmp, or the image when UndoBmp is nullptr. Nothing is stored (and the redo store
  // is kept) when UndoLimit is 0, the image is smaller than 2 x 2, the source is not ieuImage or
  // the copy cannot be made.
  virtual void SaveUndo(const std::string& Caption, TIEUndoSource Source, bool ClearRedo,
                        int32_t Operation, TIEBitmap* UndoBmp = nullptr);
  // Drops the newest undo entry.
  virtual void ClearUndo();
  virtual void ClearAllUndo();
  // Puts the newest snapshot back into the image: pixels, format, alpha channel and alpha
  // location. With AutoUndoRedo the current image goes to the redo store first and the snapshot
  // used is dropped. Only ieuImage entries are restored; others are ignored.
  virtual void Undo(bool AutoUndoRedo = false);
  virtual void UndoAt(int32_t Position, bool AutoUndoRedo = false);
  virtual void GetUndoInfo(int32_t Position, TIEUndoSource& UndoSource, int32_t& UndoIndex) const;
  virtual void GetUndoInfo(int32_t Position, TIEUndoSource& UndoSource, int32_t& UndoOperation,
                           std::string& UndoCaption, int32_t& UndoIndex) const;
  // Snapshots the image into the redo store (the undo store is left alone).
  virtual void SaveRedo(TIEUndoSource Source = ieuImage);
  virtual void SaveRedo(const std::string& Caption, TIEUndoSource Source);
  virtual void ClearAllRedo();
  // Drops the newest redo entry.
  virtual void ClearRedo();
  virtual void ClearRedoAt(int32_t Position);
  // Puts the newest redo entry back, the current image going to the undo store (the redo store is
  // not cleared by it); the entry used is dropped.
  virtual void Redo();
  virtual void RedoAt(int32_t Position);
  virtual void GetRedoInfo(int32_t Position, TIEUndoSource& UndoSource, int32_t& UndoIndex) const;
  virtual void GetRedoInfo(int32_t Position, TIEUndoSource& UndoSource, int32_t& UndoOperation,
                           std::string& UndoCaption, int32_t& UndoIndex) const;
  // The stores themselves, read-only.
  const TIEUndoStore& UndoList() const { return fUndoList; }
  const TIEUndoStore& RedoList() const { return fRedoList; }

  // ---- Operations ------------------------------------------------------------------------------
  // Every pixel whose red, green and blue each lie in MinColor .. MaxColor gets the low 8 bits of
  // Alpha in the alpha channel; other pixels keep their alpha. Runs in the frame: ie1g, ie24RGB
  // and ie32RGB are worked on, other formats converted first (with AutoConvertFormat).
  void SetTransparentColors(TRGB MinColor, TRGB MaxColor, int32_t Alpha);
  void SetTransparentColors(TColor MinColor, TColor MaxColor, int32_t Alpha);
  // The range Color - Tolerance .. Color + Tolerance in each channel, clamped to 0 .. 255.
  void SetTransparentColors(TRGB Color, int32_t Tolerance, int32_t Alpha);
  // Removes the background at a seed pixel (image coordinates): the pixels connected to it whose
  // colour lies within Tolerance (8-bit steps, per channel) of its colour, or with iermGlobal every
  // such pixel, get alpha 0; with ieemSoft the edge between them and the subject is unmixed so that
  // no fringe of the old ground stays (see iebackground.h). Several seeds each bring their own
  // colour (at most kIEMaxBackgroundSeeds). Runs in the frame, limited to the selection (a seed
  // outside it removes nothing); ie8g, ie16g, ie24RGB, ie32RGB and ie48RGB are worked on in their
  // own depth, other formats converted first (with AutoConvertFormat).
  void RemoveBackground(int32_t X, int32_t Y, int32_t Tolerance,
                        TIERemovalMode Mode = iermContiguous, TIEEdgeMode Edges = ieemSoft);
  void RemoveBackground(const std::vector<TPoint>& Seeds, int32_t Tolerance,
                        TIERemovalMode Mode = iermContiguous, TIEEdgeMode Edges = ieemSoft);
  // Quarter turns and mirror images of the whole image, in its own format (every format; the
  // palette, the alpha channel and 16-bit samples kept), each one undo step. A selection does not
  // limit them: the whole image turns, and a view's selection, which no longer lies over the
  // same pixels, is dropped. Nothing changes when the turned copy cannot be stored.
  void TurnClockwise() { Turn(ietuClockwise); }
  void TurnAnticlockwise() { Turn(ietuAnticlockwise); }
  void MirrorLeftRight() { Turn(ietuMirrorLeftRight); }
  void MirrorTopBottom() { Turn(ietuMirrorTopBottom); }
  void Turn(TIETurn Turn);

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  TIEImageView* ImageView() const;
  void ViewChanged(TIEChangeType Change);
  void ForgetView();
  // The image operations work on, or nullptr when there is none.
  TIEBitmap* CurrentImage();
  // Steps 1 and 3 of the frame's check; throws when there is no image.
  TIEBitmap* RequireImage();
  bool CheckFormat(TIEBitmap* Image, TIEPixelFormats allowedFormats);
  void SetTask(TIETask Value);
  // A frame runs from a BeginImageProcessing (or BeginImageAnalysis) that returned true to its
  // End; RefuseNested raises EIEException for a second one meanwhile.
  void RefuseNested() const;
  void EndOperation();
  // Runs an operation's loop in the frame begun on ProcBitmap, then ends the frame: Loop gets the
  // progress event to report through. A handler that frees or detaches the view, or throws, ends
  // the operation without writing back.
  void RunLoop(TIEBitmap* ProcBitmap, TIEMask* mask,
               const std::function<void(const TIEProgressEvent&)>& Loop);
  // Thrown inside a loop once a handler freed or detached the view: RunLoop ends the frame there.
  struct TWorkFreed {};
  // Frees the selection copy, unless an operation's loop may still be working on it.
  void DropROI();
  // Whether Image is no longer the image the running operation started on, as it was then.
  bool ImageChangedSince(TIEBitmap* Image) const;
  // A copy of Source in UndoLocation storage, or nullptr when none is made.
  std::unique_ptr<TIEBitmap> Snapshot(TIEBitmap* Source) const;
  // Sets where a copy kept for undo of a Format image lives, by UndoLocation.
  void PlaceInUndoLocation(TIEBitmap* Copy, TIEPixelFormat Format) const;
  // Adds Entry to Store as its newest, the oldest going while the store is at UndoLimit.
  void Push(TIEUndoStore& Store, const std::string& Caption, TIEUndoSource Source,
            int32_t Operation, std::unique_ptr<TObject> Entry);
  // An undo entry keeping only the alpha samples of AlphaBox (or that Image had no alpha channel)
  // and the pixels of PixelBox, both in UndoLocation storage; nullptr when it cannot be made.
  std::unique_ptr<TObject> TakePatch(TIEBitmap* Image, TRect AlphaBox, TRect PixelBox) const;
  // The undo step of an operation that changes only those samples, as SaveUndo makes for a whole
  // image (AutoUndo, UndoLimit, the redo store cleared, OnSaveUndo).
  void SavePatch(const std::string& Caption, int32_t Operation, TIEBitmap* Image, TRect AlphaBox,
                 TRect PixelBox);
  // Whether Old, an entry's image about to go, can take a copy of Source in its own storage.
  bool Reusable(TObject* Old, TIEBitmap* Source) const;
  // Stores a copy of Bmp (or of the image) into Store under the UndoLimit; false when nothing was
  // stored. Spare, a copy no longer needed, may hold the new one.
  bool Store(TIEUndoStore& Store, const std::string& Caption, TIEUndoSource Source,
             int32_t Operation, TIEBitmap* Bmp, std::unique_ptr<TIEBitmap> Spare = nullptr);
  // Restores entry Position of From; with Swap, the image first goes to the other store and the
  // entry is dropped.
  void Restore(TIEUndoStore& From, TIEUndoStore& To, int32_t Position, bool IsUndo, bool Swap);

  TIEBitmap* fIEBitmap = nullptr;
  TIEView* fImageView = nullptr;
  TIEBitmapChangeRecord* fImageViewChangeHandle = nullptr;
  std::unique_ptr<TIEBitmap> fOwnBitmap;  // set while fIEBitmap is the component's own
  std::unique_ptr<TIEBitmap> fROIBitmap;  // the selection copy between Begin and End
  bool fAutoUndo;
  int32_t fUndoLimit = 1;
  TIELocation fUndoLocation = ieFile;
  TIEUndoStore fUndoList, fRedoList;
  bool fAutoConvertFormat = true;
  bool fSelected = false;
  TRect fSelectedRect;
  TIEProgressEvent fOnProgress;
  TNotifyEvent fOnFinishWork;
  TIESaveUndoEvent fOnSaveUndo;
  TIEUndoRedoEvent fOnUndoRedo;
  TIETask fProgressTask = ietUnknown;
  int32_t fMViewIndex = -1;
  bool fInOperation = false;
  // The running operation's image as it was at the start, and its selection's bounding box.
  TIEBitmap* fOpImage = nullptr;
  uint64_t fOpImageChanges = 0;
  int32_t fOpImageWidth = 0, fOpImageHeight = 0;
  TIEPixelFormat fOpImageFormat = ieNull;
  TRect fOpMaskBox;
  // What the running operation changed, right and bottom excluded: the selection's bounding box or
  // what the operation knows it wrote; empty for the whole image. Update reports it.
  TRect fChangedBox;
  uint64_t fChangedSince = 0;  // the image's stamp when the operation began
};

}  // namespace vellum
