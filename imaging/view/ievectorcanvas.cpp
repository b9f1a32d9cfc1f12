/*
 * Draws anti-aliased lines, gradients and text with Cairo on a private copy of canvas pixels. The
 * constructor copies the visible part of the area in and shifts the Cairo context, so drawing
 * calls keep using canvas coordinates. The drawing methods set Dirty, and Flush, which the
 * destructor also runs, then copies the whole part back. The copy is not reloaded afterwards, so
 * anything painted straight onto that part of the canvas in between is overwritten by the next
 * copy back. The canvas must outlive this object. Without a canvas, a bitmap, a visible area or a
 * usable surface, Cr stays null and the drawing methods do nothing.
 */
#include "imaging/view/ievectorcanvas.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/drawing/syscolors.h"
#include "platform/drawing/tbitmap.h"
#include "platform/drawing/tcanvas.h"

namespace vellum {

namespace {

// A negative TColor names a system colour by its low byte and is looked up first. Red sits in the
// lowest byte, so 0x000080FF gives red 1.0, green about 0.5 and blue 0.
void SetSource(cairo_t* cr, TColor Color) {
  const auto c = static_cast<uint32_t>(Color < 0 ? GetSysColor(Color & 0xFF) : Color);
  cairo_set_source_rgb(cr, (c & 255) / 255.0, ((c >> 8) & 255) / 255.0, ((c >> 16) & 255) / 255.0);
}

void AddStop(cairo_pattern_t* p, double Offset, TColor Color) {
  const auto c = static_cast<uint32_t>(Color < 0 ? GetSysColor(Color & 0xFF) : Color);
  cairo_pattern_add_color_stop_rgb(p, Offset, (c & 255) / 255.0, ((c >> 8) & 255) / 255.0,
                                   ((c >> 16) & 255) / 255.0);
}

// Selects the font so that ascent + descent is Height pixels; answers the ascent.
double SelectFont(cairo_t* cr, const std::string& Family, double Height, bool Bold) {
  cairo_select_font_face(cr, Family.c_str(), CAIRO_FONT_SLANT_NORMAL,
                         Bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, Height);
  cairo_font_extents_t fe;
  cairo_font_extents(cr, &fe);
  const double total = fe.ascent + fe.descent;
  // The first pass measures the font at size Height, the second scales it by Height / total. With
  // Height 20 and a measured total of 24 the size becomes 20 * 20 / 24, about 16.7. A font that
  // reports no extents keeps the first size, which avoids dividing by zero.
  if (total > 0 && Height > 0) {
    cairo_set_font_size(cr, Height * Height / total);
    cairo_font_extents(cr, &fe);
  }
  return fe.ascent;
}

}  // namespace

struct TIEVectorCanvas::TImpl {
  TCanvas* Canvas = nullptr;
  TRect Part;  // canvas coordinates: the area within the clip
  cairo_surface_t* Surface = nullptr;
  cairo_t* Cr = nullptr;
  bool Dirty = false;

  // Pixel (x, y) of the part as 0x00RRGGBB, the order of Cairo's RGB24 words.
  void CopyIn() {
    // ScanLine counts in bitmap coordinates, so the origin is added there; GetPixels takes canvas
    // coordinates and gets none.
    TBitmap* b = Canvas->Bitmap();
    const TPoint o = Canvas->Origin();
    const int bpp = b->BitsPerPixel();
    uint8_t* data = cairo_image_surface_get_data(Surface);
    const int stride = cairo_image_surface_get_stride(Surface);
    for (int32_t y = Part.Top; y < Part.Bottom; ++y) {
      auto* dst = reinterpret_cast<uint32_t*>(data + int64_t{y - Part.Top} * stride);
      if (bpp >= 24) {
        // The bytes lie blue, green, red, and the step of bpp / 8 passes over the fourth byte of a
        // 32-bit pixel.
        const uint8_t* src = b->ScanLine(y + o.Y) + int64_t{Part.Left + o.X} * (bpp / 8);
        for (int32_t i = 0; i < Part.Width(); ++i, src += bpp / 8)
          dst[i] = src[0] | (src[1] << 8) | (uint32_t{src[2]} << 16);
      } else {
        for (int32_t i = 0; i < Part.Width(); ++i) {
          const auto c = static_cast<uint32_t>(Canvas->GetPixels(Part.Left + i, y));
          // TColor has red in the low byte and Cairo's word has blue there, so the two swap:
          // 0x000080FF becomes 0x00FF8000.
          dst[i] = ((c & 255) << 16) | (c & 0xFF00) | ((c >> 16) & 255);
        }
      }
    }
    // The pixels were written behind Cairo's back, and it must be told before it draws on them.
    cairo_surface_mark_dirty(Surface);
  }

  void CopyOut() {
    // Cairo may still hold back drawing; the flush completes it before the pixels are read
    // directly.
    cairo_surface_flush(Surface);
    TBitmap* b = Canvas->Bitmap();
    const TPoint o = Canvas->Origin();
    const int bpp = b->BitsPerPixel();
    const uint8_t* data = cairo_image_surface_get_data(Surface);
    const int stride = cairo_image_surface_get_stride(Surface);
    for (int32_t y = Part.Top; y < Part.Bottom; ++y) {
      const auto* src = reinterpret_cast<const uint32_t*>(data + int64_t{y - Part.Top} * stride);
      if (bpp >= 24) {
        // Three bytes are written per pixel, so the fourth byte of a 32-bit bitmap keeps its
        // value.
        uint8_t* dst = b->ScanLine(y + o.Y) + int64_t{Part.Left + o.X} * (bpp / 8);
        for (int32_t i = 0; i < Part.Width(); ++i, dst += bpp / 8) {
          dst[0] = static_cast<uint8_t>(src[i]);
          dst[1] = static_cast<uint8_t>(src[i] >> 8);
          dst[2] = static_cast<uint8_t>(src[i] >> 16);
        }
      } else {
        for (int32_t i = 0; i < Part.Width(); ++i) {
          const uint32_t c = src[i];
          Canvas->SetPixels(
              Part.Left + i, y,
              static_cast<TColor>(((c & 255) << 16) | (c & 0xFF00) | ((c >> 16) & 255)));
        }
      }
    }
  }
};

TIEVectorCanvas::TIEVectorCanvas(TCanvas* Canvas, const TRect& Area)
    : f(std::make_unique<TImpl>()) {
  if (!Canvas || !Canvas->Bitmap()) return;
  // An area (10, 10)-(50, 50) under a clip of (20, 0)-(100, 40) leaves the part (20, 10)-(50, 40),
  // a surface of 30 by 30 pixels.
  const TRect part = Area.Intersect(Canvas->ClipRect());
  if (part.IsEmpty()) return;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, part.Width(), part.Height());
  // Cairo reports failure through the status of the returned surface, not through a null pointer.
  // Leaving here keeps Surface and Cr null, which the other methods test.
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return;
  }
  f->Canvas = Canvas;
  f->Part = part;
  f->Surface = s;
  f->CopyIn();
  f->Cr = cairo_create(s);
  // Moves the part's top-left corner to the surface's (0, 0); with a part starting at (20, 10),
  // canvas point (25, 12) lands on (5, 2).
  cairo_translate(f->Cr, -part.Left, -part.Top);
  cairo_set_antialias(f->Cr, CAIRO_ANTIALIAS_DEFAULT);
}

// The copy back needs the surface, so Flush comes before the two Cairo objects are released.
TIEVectorCanvas::~TIEVectorCanvas() {
  Flush();
  if (f->Cr) cairo_destroy(f->Cr);
  if (f->Surface) cairo_surface_destroy(f->Surface);
}

// Surface and context stay in use, so drawing can go on after a flush and adds to what is there. A
// second call with no drawing in between copies nothing.
void TIEVectorCanvas::Flush() {
  if (f->Surface && f->Dirty) f->CopyOut();
  f->Dirty = false;
}

void TIEVectorCanvas::Line(double X1, double Y1, double X2, double Y2, TColor Color, double Width) {
  if (!f->Cr) return;
  cairo_t* cr = f->Cr;
  SetSource(cr, Color);
  cairo_set_line_width(cr, Width);
  // Butt caps end the line exactly at its end points. From (0, 0) to (10, 0) at width 1 it spans x
  // 0.5 to 10.5 in row 0, so pixels 0 and 10 are half covered and 1 to 9 fully.
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  // Cairo puts pixel centres at half coordinates.
  cairo_move_to(cr, X1 + 0.5, Y1 + 0.5);
  cairo_line_to(cr, X2 + 0.5, Y2 + 0.5);
  cairo_stroke(cr);
  f->Dirty = true;
}

void TIEVectorCanvas::FillGradient(const TRect& R, TColor From, TColor To,
                                   TIEGDIPlusGradient Direction) {
  if (!f->Cr || R.IsEmpty()) return;
  cairo_t* cr = f->Cr;
  const double l = R.Left, t = R.Top, r = R.Right, b = R.Bottom;
  // The axis runs from (x0, y0), where From lies, to (x1, y1). It starts out left to right along
  // the top edge, and the cases change just the ends that differ.
  double x0 = l, y0 = t, x1 = r, y1 = t;
  bool centred = false;
  switch (Direction) {
    case gpgNone:
      x1 = l;  // no gradient at all
      break;
    case gpgHorizontal:
    case gpgRight:
      break;
    case gpgVertical:
    case gpgBottom:
      x1 = l, y1 = b;
      break;
    case gpgHorzCenter:
      centred = true;
      break;
    case gpgVertCenter:
      x1 = l, y1 = b, centred = true;
      break;
    case gpgDiagonal:
    case gpgBottomRight:
      // Colours are constant at right angles to the axis, so in a rectangle of 100 by 50 the
      // top-right corner lies at 10000 / 12500 = 0.8 of the way, not at the middle.
      y1 = b;
      break;
    case gpgDiagonal2:
    case gpgBottomLeft:
      x0 = r, x1 = l, y1 = b;
      break;
    case gpgDiagCenter:
      y1 = b, centred = true;
      break;
    case gpgDiagCenter2:
      x0 = r, x1 = l, y1 = b, centred = true;
      break;
    case gpgLeft:
      x0 = r, x1 = l;
      break;
    case gpgTop:
      x1 = l, y0 = b, y1 = t;
      break;
    case gpgTopLeft:
      x0 = r, y0 = b, x1 = l, y1 = t;
      break;
    case gpgTopRight:
      y0 = b, y1 = t;
      break;
  }
  // The axis and the path use the whole of R even where the surface cuts it off, so a partly
  // visible rectangle shows the matching section of its gradient.
  cairo_rectangle(cr, l, t, r - l, b - t);
  if (Direction == gpgNone) {
    SetSource(cr, From);
    cairo_fill(cr);
  } else {
    cairo_pattern_t* p = cairo_pattern_create_linear(x0, y0, x1, y1);
    AddStop(p, 0.0, From);
    // The way back to From ends at 1.0, so both ends of the axis have the same colour.
    if (centred) {
      AddStop(p, 0.5, To);
      AddStop(p, 1.0, From);
    } else {
      AddStop(p, 1.0, To);
    }
    cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    // This gives up the reference from the creation; the context holds its own for as long as the
    // pattern is its source.
    cairo_pattern_destroy(p);
  }
  f->Dirty = true;
}

void TIEVectorCanvas::Text(double X, double Y, const std::string& Text, const std::string& Family,
                           double Height, bool Bold, TColor Color, int32_t Alpha) {
  if (!f->Cr || Text.empty() || Height <= 0) return;
  cairo_t* cr = f->Cr;
  const double ascent = SelectFont(cr, Family, Height, Bold);
  const auto c = static_cast<uint32_t>(Color < 0 ? GetSysColor(Color & 0xFF) : Color);
  cairo_set_source_rgba(cr, (c & 255) / 255.0, ((c >> 8) & 255) / 255.0, ((c >> 16) & 255) / 255.0,
                        std::clamp(Alpha, 0, 255) / 255.0);
  // Cairo places text by its baseline, so the ascent is added to the top: Y 100 with an ascent of
  // 15 gives 115. X and Y are edges of the box, not pixel centres as in Line, hence no half pixel.
  cairo_move_to(cr, X, Y + ascent);
  cairo_show_text(cr, Text.c_str());
  f->Dirty = true;
}

TSize TIEVectorCanvas::TextExtent(const std::string& Text, const std::string& Family, double Height,
                                  bool Bold) {
  if (Text.empty() || Height <= 0) return TSize{};
  // Measuring needs a context but no real area, so one pixel is enough. Using SelectFont here as
  // well keeps the measured size in step with what Text draws.
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
  cairo_t* cr = cairo_create(s);
  SelectFont(cr, Family, Height, Bold);
  cairo_text_extents_t te;
  cairo_text_extents(cr, Text.c_str(), &te);
  cairo_destroy(cr);
  cairo_surface_destroy(s);
  // The advance, unlike the inked width, counts trailing spaces. It is rounded up: an advance of
  // 41.2 at Height 16 gives 42 by 16.
  return TSize{static_cast<int32_t>(std::ceil(te.x_advance)),
               static_cast<int32_t>(std::ceil(Height))};
}

}  // namespace vellum
