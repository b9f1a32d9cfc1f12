// TIEUndoStore: one list of undo (or redo) entries of the processing component. Each entry is an
// owned object (for pixel operations, a TIEBitmap snapshot of the image) with what was recorded
// beside it. Index 0 is the oldest entry, Count() - 1 the newest.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imaging/view/ieviewtypes.h"
#include "platform/tobject.h"

namespace vellum {

struct TIEUndoStoreInfo {
  std::string Caption;
  TIEUndoSource Source = ieuUnknown;
  int32_t Operation = 0;
  int32_t MViewIndex = -1;
  int32_t LayerIndex = -1;
};

// Indexed accessors answer an index outside 0 .. Count() - 1 with an empty caption, nullptr,
// ieuUnknown, 0, -1 and -1; their setters ignore it.
class TIEUndoStore : public TObject {
 public:
  TIEUndoStore() = default;
  ~TIEUndoStore() override = default;

  void Add(std::unique_ptr<TObject> Obj, TIEUndoSource Source, int32_t Operation,
           int32_t MViewIndex);
  // Removes the entry at idx. Its object is freed with bFreeUndoImg, else handed back to the
  // caller; nullptr for an index outside the lists.
  std::unique_ptr<TObject> ClearAt(int32_t idx, bool bFreeUndoImg = true);
  void ClearAll();
  int32_t Count() const { return static_cast<int32_t>(fObjectList.size()); }
  // UndoIndex is the entry's MViewIndex, or its LayerIndex when MViewIndex is negative.
  void GetInfo(int32_t Idx, TIEUndoSource& UndoSource, int32_t& UndoOperation,
               std::string& UndoCaption, int32_t& UndoIndex) const;

  std::string GetCaptions(int32_t idx) const;
  void SetCaptions(int32_t idx, const std::string& Value);
  TObject* GetUndoObjects(int32_t idx) const;
  // Replaces the entry's object (the old one is freed); out of range, Value is freed.
  void SetUndoObjects(int32_t idx, std::unique_ptr<TObject> Value);
  TIEUndoSource GetUndoSources(int32_t idx) const;
  void SetUndoSources(int32_t idx, TIEUndoSource Value);
  int32_t GetUndoOperations(int32_t idx) const;
  void SetUndoOperations(int32_t idx, int32_t Value);
  int32_t GetMViewIndexes(int32_t idx) const;
  void SetMViewIndexes(int32_t idx, int32_t Value);
  int32_t GetLayerIndexes(int32_t idx) const;
  void SetLayerIndexes(int32_t idx, int32_t Value);

 private:
  bool InRange(int32_t idx) const { return idx >= 0 && idx < Count(); }
  const TIEUndoStoreInfo* Info(int32_t idx) const {
    return InRange(idx) ? &fInfoList[idx] : nullptr;
  }
  TIEUndoStoreInfo* Info(int32_t idx) { return InRange(idx) ? &fInfoList[idx] : nullptr; }

  // Index-aligned.
  std::vector<std::unique_ptr<TObject>> fObjectList;
  std::vector<TIEUndoStoreInfo> fInfoList;
};

}  // namespace vellum
