// The undo store's two index-aligned lists.
#include "imaging/proc/ieundostore.h"

#include <utility>

namespace vellum {

// Keeps undo entries as two parallel vectors, one owning the objects and one holding their
// descriptions, so a single index addresses both halves of an entry. Adding appends to both and
// removal erases the same position from both; bounds checks measure only the object list, so the
// two must stay equal in length. Add leaves the caption empty and the layer index at -1, to be
// filled in through the setters. The accessors go through a bounds-checked lookup.
void TIEUndoStore::Add(std::unique_ptr<TObject> Obj, TIEUndoSource Source, int32_t Operation,
                       int32_t MViewIndex) {
  TIEUndoStoreInfo info;
  info.Source = Source;
  info.Operation = Operation;
  info.MViewIndex = MViewIndex;
  fInfoList.push_back(std::move(info));
  fObjectList.push_back(std::move(Obj));
}

std::unique_ptr<TObject> TIEUndoStore::ClearAt(int32_t idx, bool bFreeUndoImg) {
  if (!InRange(idx)) return nullptr;
  // Ownership is taken out before the erase, which would otherwise destroy the object along with
  // its slot.
  std::unique_ptr<TObject> obj = std::move(fObjectList[idx]);
  // Later entries move down one place: after ClearAt(1), the former entry 3 answers to index 2.
  fObjectList.erase(fObjectList.begin() + idx);
  fInfoList.erase(fInfoList.begin() + idx);
  if (bFreeUndoImg) obj.reset();
  return obj;
}

void TIEUndoStore::ClearAll() {
  fObjectList.clear();
  fInfoList.clear();
}

void TIEUndoStore::GetInfo(int32_t Idx, TIEUndoSource& UndoSource, int32_t& UndoOperation,
                           std::string& UndoCaption, int32_t& UndoIndex) const {
  const int32_t view = GetMViewIndexes(Idx);
  UndoSource = GetUndoSources(Idx);
  UndoOperation = GetUndoOperations(Idx);
  UndoCaption = GetCaptions(Idx);
  // With MViewIndex 2 the result is 2; with MViewIndex -1 and LayerIndex 3 it is 3.
  UndoIndex = view < 0 ? GetLayerIndexes(Idx) : view;
}

std::string TIEUndoStore::GetCaptions(int32_t idx) const {
  const TIEUndoStoreInfo* i = Info(idx);
  return i ? i->Caption : std::string();
}

void TIEUndoStore::SetCaptions(int32_t idx, const std::string& Value) {
  if (TIEUndoStoreInfo* i = Info(idx)) i->Caption = Value;
}

TObject* TIEUndoStore::GetUndoObjects(int32_t idx) const {
  // The store keeps ownership, so the pointer lasts only until the entry is cleared or its object
  // replaced.
  return InRange(idx) ? fObjectList[idx].get() : nullptr;
}

void TIEUndoStore::SetUndoObjects(int32_t idx, std::unique_ptr<TObject> Value) {
  // A null Value empties the slot but keeps the entry, so Count() is unchanged.
  if (InRange(idx)) fObjectList[idx] = std::move(Value);
}

TIEUndoSource TIEUndoStore::GetUndoSources(int32_t idx) const {
  const TIEUndoStoreInfo* i = Info(idx);
  return i ? i->Source : ieuUnknown;
}

void TIEUndoStore::SetUndoSources(int32_t idx, TIEUndoSource Value) {
  if (TIEUndoStoreInfo* i = Info(idx)) i->Source = Value;
}

int32_t TIEUndoStore::GetUndoOperations(int32_t idx) const {
  const TIEUndoStoreInfo* i = Info(idx);
  return i ? i->Operation : 0;
}

void TIEUndoStore::SetUndoOperations(int32_t idx, int32_t Value) {
  if (TIEUndoStoreInfo* i = Info(idx)) i->Operation = Value;
}

int32_t TIEUndoStore::GetMViewIndexes(int32_t idx) const {
  const TIEUndoStoreInfo* i = Info(idx);
  // An entry recorded with -1 gives the same answer as a bad index.
  return i ? i->MViewIndex : -1;
}

void TIEUndoStore::SetMViewIndexes(int32_t idx, int32_t Value) {
  if (TIEUndoStoreInfo* i = Info(idx)) i->MViewIndex = Value;
}

int32_t TIEUndoStore::GetLayerIndexes(int32_t idx) const {
  const TIEUndoStoreInfo* i = Info(idx);
  return i ? i->LayerIndex : -1;
}

void TIEUndoStore::SetLayerIndexes(int32_t idx, int32_t Value) {
  if (TIEUndoStoreInfo* i = Info(idx)) i->LayerIndex = Value;
}

}  // namespace vellum
