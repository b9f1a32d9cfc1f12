// The undo store: entries in order with what was recorded beside them, removal with and without
// freeing, and the answers to indexes outside the lists.
#include <gtest/gtest.h>

#include "imaging/proc/ieundostore.h"

namespace vellum {
namespace {

// Counts its own destructions.
class TCounted : public TObject {
 public:
  // Holds a reference, so the counter has to outlive every object: both tests declare it before
  // the store, which is therefore destroyed first.
  explicit TCounted(int& Freed) : fFreed(Freed) {}
  ~TCounted() override { ++fFreed; }

 private:
  int& fFreed;
};

TEST(UndoStore, EntriesKeepWhatWasRecorded) {
  int freed = 0;
  TIEUndoStore store;
  store.Add(std::make_unique<TCounted>(freed), ieuImage, 90, -1);
  store.Add(std::make_unique<TCounted>(freed), ieuSelection, 7, 3);
  store.SetCaptions(0, "first");
  store.SetLayerIndexes(0, 5);
  store.SetLayerIndexes(1, 6);
  ASSERT_EQ(store.Count(), 2);

  struct TCase {
    int32_t idx;
    TIEUndoSource source;
    int32_t operation;
    std::string caption;
    int32_t index;  // MViewIndex, or LayerIndex when MViewIndex is negative
  };
  // Entry 0 was added with MViewIndex -1, so GetInfo falls back to its LayerIndex, 5. Entry 1 has
  // MViewIndex 3, which hides the LayerIndex of 6, and its caption was never set, so it reads back
  // empty.
  for (const TCase& c : {TCase{0, ieuImage, 90, "first", 5}, TCase{1, ieuSelection, 7, "", 3}}) {
    SCOPED_TRACE(c.idx);
    TIEUndoSource source;
    int32_t operation, index;
    std::string caption;
    store.GetInfo(c.idx, source, operation, caption, index);
    EXPECT_EQ(source, c.source);
    EXPECT_EQ(operation, c.operation);
    EXPECT_EQ(caption, c.caption);
    EXPECT_EQ(index, c.index);
  }

  TObject* second = store.GetUndoObjects(1);
  // With false the object is handed to the caller instead of being freed, so the counter stays at
  // 0. Taking the last entry first leaves index 0 valid for the next removal.
  std::unique_ptr<TObject> kept = store.ClearAt(1, false);
  EXPECT_EQ(kept.get(), second);
  EXPECT_EQ(freed, 0);
  // With true the store frees the object itself and has nothing to hand back, hence the null
  // result.
  EXPECT_EQ(store.ClearAt(0, true), nullptr);
  EXPECT_EQ(freed, 1);
  EXPECT_EQ(store.Count(), 0);

  store.Add(std::make_unique<TCounted>(freed), ieuImage, 1, -1);
  store.SetUndoObjects(0, std::make_unique<TCounted>(freed));  // the replaced object is freed
  EXPECT_EQ(freed, 2);
  store.Add(std::make_unique<TCounted>(freed), ieuImage, 2, -1);
  // Frees the replacement and the entry just added, 2 + 2 = 4. The object in kept belongs to the
  // test by now and isn't counted.
  store.ClearAll();
  EXPECT_EQ(freed, 4);
  EXPECT_EQ(store.Count(), 0);
}

TEST(UndoStore, IndexesOutsideTheListsAnswerDefaultsAndChangeNothing) {
  int freed = 0;
  TIEUndoStore store;
  store.Add(std::make_unique<TCounted>(freed), ieuImage, 90, 2);
  store.SetCaptions(0, "kept");
  store.SetLayerIndexes(0, 4);
  // Only index 0 exists: -1 lies just below it, 1 equals Count() and is the first past the end,
  // and 1000 is far outside.
  for (int32_t idx : {-1, 1, 1000}) {
    SCOPED_TRACE(idx);
    store.SetCaptions(idx, "x");
    store.SetUndoSources(idx, ieuLayer);
    store.SetUndoOperations(idx, 5);
    store.SetMViewIndexes(idx, 9);
    store.SetLayerIndexes(idx, 9);
    store.SetUndoObjects(idx, std::make_unique<TCounted>(freed));
    EXPECT_EQ(store.ClearAt(idx, false), nullptr);
    EXPECT_EQ(store.GetCaptions(idx), "");
    EXPECT_EQ(store.GetUndoObjects(idx), nullptr);
    EXPECT_EQ(store.GetUndoSources(idx), ieuUnknown);
    EXPECT_EQ(store.GetUndoOperations(idx), 0);
    EXPECT_EQ(store.GetMViewIndexes(idx), -1);
    EXPECT_EQ(store.GetLayerIndexes(idx), -1);
    TIEUndoSource source;
    int32_t operation, index;
    // Starts non-empty so that the check below proves GetInfo clears it. The other outputs start
    // uninitialised, so GetInfo must write them for a bad index too.
    std::string caption = "y";
    store.GetInfo(idx, source, operation, caption, index);
    EXPECT_EQ(source, ieuUnknown);
    EXPECT_EQ(operation, 0);
    EXPECT_EQ(caption, "");
    EXPECT_EQ(index, -1);
  }
  EXPECT_EQ(freed, 3);  // each object handed to an index outside was freed, not kept
  // The setters above passed values that differ from those of the real entry, so a write that
  // strayed into index 0 would show here.
  ASSERT_EQ(store.Count(), 1);
  EXPECT_EQ(store.GetCaptions(0), "kept");
  EXPECT_EQ(store.GetUndoSources(0), ieuImage);
  EXPECT_EQ(store.GetUndoOperations(0), 90);
  EXPECT_EQ(store.GetMViewIndexes(0), 2);
  EXPECT_EQ(store.GetLayerIndexes(0), 4);
  EXPECT_NE(store.GetUndoObjects(0), nullptr);
}

}  // namespace
}  // namespace vellum
