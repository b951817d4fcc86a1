// The Qt font of a watermark font, for Qt code that shows or draws watermark text (the
// drawing module and the watermark editor).
#pragma once

#include <QFont>

#include "app/core/wm_rec.h"

// Its family, its point size at 96 pixels per inch (as the editor shows it, whatever the
// screen), its styles.
QFont WatermarkQFont(const TWmFont& font);
