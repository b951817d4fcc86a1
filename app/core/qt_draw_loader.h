// Loads the drawing module (qt_draw/qt_draw_api.h) the first time something needs Qt's fonts
// or image readers: text watermarks and PNG/JPEG watermark pictures. A process that needs
// neither never maps Qt, which keeps the command line's peak memory down.
//
// The module is looked for beside the program first (the folder of /proc/self/exe), then
// through the system's library search. Loaded or not, the outcome holds for the process's
// life: the handle is never closed, and a failed load is not tried again.
//
// Threads: every function may be called from any thread.
#pragma once

#include <string>

#include "app/core/qt_draw/qt_draw_api.h"

// The module's table, loading the module on the first call; null when it cannot be loaded
// (QtDrawLoadError says why).
const TQtDrawApi* QtDrawApi();
// Why the module could not be loaded ("Load library ... error: ..."); empty when it was
// loaded or has not been asked for.
std::string QtDrawLoadError();

// Where Qt's critical and fatal messages go (the others are dropped) once the module is
// loaded, for programs whose user has no use for Qt's notes about the session. Without a
// call Qt's own message handling stays. Call it before anything is drawn.
void RouteQtMessages(void (*sink)(const char* text));
