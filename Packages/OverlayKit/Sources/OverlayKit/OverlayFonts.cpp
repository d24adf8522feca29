#include "OverlayKit/OverlayFonts.h"

#include <QFontDatabase>
#include <QStringList>

#include <mutex>

namespace OverlayKit {

namespace {

constexpr auto boldFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

QString loadedFamily()
{
    static std::once_flag once;
    static QString family;
    std::call_once(once, [] {
        const int id = QFontDatabase::addApplicationFont(QString::fromUtf8(boldFontFile));
        const QStringList families =
            id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
        // Without the file the system's sans serif stands in: texts still show, only the
        // pictures may differ between machines.
        family = families.isEmpty() ? QStringLiteral("Sans Serif") : families.first();
    });
    return family;
}

} // namespace

QFont overlayFont(OverlayFont font)
{
    QFont result(loadedFamily());
    result.setBold(true);
    result.setHintingPreference(QFont::PreferNoHinting);
    result.setPixelSize(font == OverlayFont::caption ? 12 : 17);
    return result;
}

} // namespace OverlayKit
