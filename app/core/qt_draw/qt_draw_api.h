// The interface of the drawing module (libdvdswf_qt_draw.so): the few things the conversion
// needs from Qt's fonts and image readers, behind plain types, so that programs which draw
// no text and read no PNG or JPEG picture never map Qt at all (app/core/qt_draw_loader.h
// loads the module on first need).
//
// The module's one export, kQtDrawEntry, returns a table that lives as long as the module.
// Functions that need a QGuiApplication fail (return false) without one; they may then be
// called from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/core/wm_rec.h"

// Changes whenever the table or a type it uses changes shape.
inline constexpr int kQtDrawApiVersion = 1;
inline constexpr char kQtDrawModuleFileName[] = "libdvdswf_qt_draw.so";
inline constexpr char kQtDrawEntry[] = "dvdswf_qt_draw_api";

// A PNG or JPEG picture as read: Width * Height pixels, rows top-down without padding.
struct TQtPicture {
  int Width = 0, Height = 0;
  std::vector<uint8_t> Bgr;       // blue, green, red per pixel
  std::vector<uint8_t> Coverage;  // one byte per pixel (255 opaque); empty when opaque
};

struct TQtDrawApi {
  int Version;  // kQtDrawApiVersion
  size_t Size;  // sizeof(TQtDrawApi) as the module was built

  // True when a QGuiApplication exists on return. Creates a windowless one (platform
  // "offscreen") when there is no application object and mainThread is true; an existing
  // application object is left alone (false when it is not a QGuiApplication).
  bool (*EnsureGuiApplication)(bool mainThread);
  // Sends Qt's critical and fatal messages to sink and drops the others.
  void (*RouteMessages)(void (*sink)(const char* text));

  // Renders mark's text (with its back colour when HasBackColor) into a width x height image
  // of premultiplied ARGB32 pixels (width * height values, rows top-down), the text box's
  // corner at (boxLeft, boxTop) of the image. False without a QGuiApplication.
  bool (*RenderText)(const TWmRec& mark, int width, int height, int boxLeft, int boxTop,
                     uint32_t* pixels);
  // The box the text needs in the watermark's font: the bounding rectangle of the text laid
  // out in a very large area. False without a QGuiApplication.
  bool (*MeasureText)(const TWmFont& font, const std::string& text, int* width, int* height);

  // Reads a PNG or JPEG file. False when the file is not one of those, cannot be read, or
  // its announced size fails `fits` (asked before the pixels are decoded).
  bool (*ReadPicture)(const std::string& path, bool (*fits)(int width, int height),
                      TQtPicture& picture);
};

// The type of the module's export kQtDrawEntry (declared extern "C" there).
using TQtDrawEntry = const TQtDrawApi* (*)();
