/*
 * Caps Qt's global thread pool, which the raster painter shares, at one thread.
 */
#include "PaintThreads.h"

#include <QThreadPool>

namespace lv {

void limitPaintThreads()
{
    QThreadPool::globalInstance()->setMaxThreadCount(1);
}

} // namespace lv
