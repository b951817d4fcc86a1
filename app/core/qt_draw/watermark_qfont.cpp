#include "app/core/qt_draw/watermark_qfont.h"

#include <algorithm>
#include <cmath>

#include <QString>

QFont WatermarkQFont(const TWmFont& font) {
  QFont result(QString::fromStdString(font.Name));
  // Points at 96 pixels per inch, as the editor measured TextWidth and TextHeight. A size
  // that is not positive falls back to the editor's smallest.
  const int points = font.Size > 0 ? std::min(font.Size, 1000) : 7;
  result.setPixelSize(std::max(1, int(std::lround(points * 96.0 / 72.0))));
  result.setBold(font.Style & fsBold);
  result.setItalic(font.Style & fsItalic);
  result.setUnderline(font.Style & fsUnderline);
  result.setStrikeOut(font.Style & fsStrikeOut);
  return result;
}
