// How many threads help the painter.
#pragma once

namespace lv {

// Qt's raster engine hands every fill or line of more than 96 rows to the
// application's global thread pool, a piece per thread, and waits for the
// pieces. The program's windows are frames, splitters, scroll bars and
// grids: their fills are tall and narrow, and waking a thread for each
// piece costs more than painting it (a tenth of the CPU of the first paint,
// and each paint while a long result is read). This leaves one helper, so
// that a fill wakes one thread, not eight. The program runs nothing of its
// own on that pool. Called once, after the QApplication is made.
void limitPaintThreads();

} // namespace lv
