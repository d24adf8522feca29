#include "OverlayKit/FittingPool.h"

#include <QThreadPool>

namespace OverlayKit {

QThreadPool& fittingPool()
{
    static QThreadPool pool;
    static const bool single = [] {
        pool.setMaxThreadCount(1);
        return true;
    }();
    (void)single;
    return pool;
}

} // namespace OverlayKit
