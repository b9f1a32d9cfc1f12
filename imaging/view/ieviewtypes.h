// The enumerations and event types that the view classes, the background painter and the
// components attached to a view share.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/tobject.h"
#include "platform/tset.h"

namespace vellum {

enum TIEBackgroundStyle : uint8_t {
  iebsSolid,
  iebsHorizontal,
  iebsVertical,
  iebsFDiagonal,
  iebsBDiagonal,
  iebsCross,
  iebsDiagCross,
  iebsChessboard,
  iebsDiagonals,
  iebsCropped,
  iebsCropShadow,
  iebsGradient,
  iebsSoftShadow,
  iebsPhotoLike,
  iebsBlurredImage,
  iebsPaper,
  iebsMetal,
};

enum TIEWallpaperStyle : uint8_t { iewoNormal, iewoStretch, iewoTile };

enum TIEGDIPlusGradient : uint8_t {
  gpgNone,
  gpgHorizontal,
  gpgVertical,
  gpgHorzCenter,
  gpgVertCenter,
  gpgDiagonal,
  gpgDiagonal2,
  gpgDiagCenter,
  gpgDiagCenter2,
  gpgLeft,
  gpgRight,
  gpgTop,
  gpgBottom,
  gpgTopLeft,
  gpgTopRight,
  gpgBottomLeft,
  gpgBottomRight,
};

// Which colour of the active visual style replaces a themed colour (IEThemedColor).
enum TIEThemedColorRole : uint8_t { ietcPanel, ietcEdit, ietcGradientBase };

enum TIEDesignTimeView : uint8_t { dvBlank, dvDemoPreview, dvLivePreview };

enum TIEDrawDebugInfo : uint8_t { diNever, diDesignTime, diUnderDebugger, diAlways };

enum TIEUpdateReason : uint8_t {
  ieurDefault,
  ieurScrolled,
  ieurZoomed,
  ieurSelectionChanged,
  ieurComponentStuffChanged,
  ieurImageEdited,
  ieurIO,
};

enum TIEChangeType : uint8_t {
  iectGeneral,
  iectDestroying,
  iectImageChange,
  iectLayerSelection,
  iectFolderMView,
  iectDocChange,
  iectPageChange,
  iectSelection,
  iectView,
  iectMouseClickPos,
};

enum TIEMouseWheelParamsAction : uint8_t {
  iemwNone,
  iemwVScroll,
  iemwZoom,
  iemwNavigate,
  iemwZoomView,
};
enum TIEMouseWheelParamsVariation : uint8_t { iemwAbsolute, iemwPercentage };
enum TIEMouseWheelParamsZoomPosition : uint8_t { iemwCenter, iemwMouse };

enum TIEScrollCommand : uint8_t {
  iescPosition,
  iescBottom,
  iescTop,
  iescLineDown,
  iescLineUp,
  iescPageDown,
  iescPageUp,
  iescEndScroll,
};

enum TIEHAlign : uint8_t { iehLeft, iehCenter, iehRight };
enum TIEVAlign : uint8_t { ievTop, ievCenter, ievBottom };
enum TIEFitMode : uint8_t { iefmBoth, iefmWidth, iefmHeight };

enum TIEDisplayOption : uint8_t {
  iedoDisableAutoFitWhenZoom,
  iedoMaintainAROnZoomSelect,
  iedoPaintWhenOffScreen,
};

// How layers are drawn while the view is being scrolled or zoomed.
enum TIELayersFastDrawing : uint8_t { iefNormal, iefFast, iefDelayed };

// Shared with the processing component, which raises the undo events and reports its task on the
// view as well.
enum TIETask : uint8_t {
  ietUnknown,
  ietLoading,
  ietSaving,
  ietOtherIO,
  ietAcquisition,
  ietPrinting,
  ietFilling,
  ietProcessing,
  ietAnalysis,
  ietResampling,
  ietRotating,
  ietLayers,
  ietSearching,
};

enum TIEUndoSource : uint8_t {
  ieuUnknown,
  ieuImage,
  ieuSelection,
  ieuObject,
  ieuLayer,
  ieuFullLayer,
  ieuObjectsAndLayers,
};

// Raised after a snapshot was stored.
using TIESaveUndoEvent = std::function<void(TObject* Sender, TIEUndoSource Source)>;
// Raised before an undo (IsUndo) or redo of the entry at Index of its store; a handler that sets
// Handled has done the work itself and the component changes nothing.
using TIEUndoRedoEvent = std::function<void(TObject* Sender, bool IsUndo, TIEUndoSource Source,
                                            int32_t Index, bool& Handled)>;

// The groups of keys a view may answer (KeyInteract): the arrows, Page Up/Down with Home/End, the
// zoom keys, the selection keys, the keys that move the current layer, the editing keys.
enum TIEKeyInteractItem : uint8_t {
  iekScroll,
  iekPageScroll,
  iekZoom,
  iekSelection,
  iekLayers,
  iekEditing,
};

// What the mouse does in a view besides the wheel (MouseInteractGeneral): clicks zoom, a drag
// pans, a drag selects a rectangle, a dragged rectangle is zoomed into.
enum TIEMouseInteractItem : uint8_t { iemiZoom, iemiScroll, iemiSelect, iemiSelectZoom };

// The toolbars a view may show by itself over the image (AutoToolbars).
enum TIEAutoToolbar : uint8_t { ieatImage, ieatSelection, ieatLayers, ieatText };

// The rulers a view may show (ShowRulers): along the top, along the left side.
enum TIERulerDir : uint8_t { ierdHorizontal, ierdVertical };

// Modifier keys taken as held (ShiftKeyLock). iessAlt_InvertWheel: the wheel acts as with Alt
// held, so a scrolling wheel goes sideways (Alt itself then changes nothing more).
enum TIEShiftKeyLockItem : uint8_t { iessAlt_InvertWheel };

using TIEKeyInteract = TIESet<TIEKeyInteractItem, uint8_t>;
using TIEMouseInteract = TIESet<TIEMouseInteractItem, uint8_t>;
using TIEAutoToolbars = TIESet<TIEAutoToolbar, uint8_t>;
using TIERulerDirs = TIESet<TIERulerDir, uint8_t>;
using TIEShiftKeyLock = TIESet<TIEShiftKeyLockItem, uint8_t>;

using TIEBitmapChangeEvent = std::function<void(TObject* Sender, TIEChangeType Change)>;
// The handle of a registered bitmap-change callback (the view keeps the record).
struct TIEBitmapChangeRecord;
using TIEBitmapChangeHandle = TIEBitmapChangeRecord*;
using TIEZoomEvent = std::function<void(TObject* Sender, double& NewZoom)>;
using TIEViewChangeEvent = std::function<void(TObject* Sender, int32_t Change)>;
using TIEViewChangingEvent = std::function<void(TObject* Sender, int32_t Change, double& NewValue)>;
using TIEKeyboardShortcutEvent = std::function<void(TObject* Sender, int32_t& Key, bool& Handled)>;

}  // namespace vellum
