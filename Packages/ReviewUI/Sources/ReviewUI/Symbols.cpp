#include "ReviewUI/Symbols.h"

#include <QByteArray>
#include <QPainter>
#include <QSvgRenderer>

#include <array>
#include <utility>

namespace ReviewUI::Symbols {

namespace {

// Drawn black on a 24-unit square; tinted when painted.
constexpr std::array table = {
    std::pair<std::string_view, std::string_view>{
        "exclamationmark.triangle",
        R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">)"
        R"(<path d="M12 2.5 L23 21.5 H1 Z" fill="none" stroke="#000" stroke-width="2" )"
        R"(stroke-linejoin="round"/>)"
        R"(<rect x="11" y="8.5" width="2" height="7" rx="1" fill="#000"/>)"
        R"(<circle cx="12" cy="18.3" r="1.3" fill="#000"/></svg>)"},
    std::pair<std::string_view, std::string_view>{
        "figure.golf",
        R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">)"
        R"(<circle cx="10" cy="3.5" r="2.2" fill="#000"/>)"
        R"(<path d="M10 6.5 L9 13.5 L6 21.5 M9 13.5 L12.5 21.5 M9.7 8.5 L14.5 12 L20 3.5" )"
        R"(fill="none" stroke="#000" stroke-width="2" stroke-linecap="round" )"
        R"(stroke-linejoin="round"/>)"
        R"(<circle cx="21" cy="21.5" r="1.2" fill="#000"/></svg>)"},
};

std::string_view svgOf(std::string_view name)
{
    for (const auto& [symbol, svg] : table)
        if (symbol == name)
            return svg;
    return {};
}

} // namespace

bool has(std::string_view name)
{
    return !svgOf(name).empty();
}

QPixmap pixmap(std::string_view name, int size, const QColor& colour, qreal devicePixelRatio)
{
    const std::string_view svg = svgOf(name);
    if (svg.empty() || size <= 0)
        return {};
    const int pixels = qRound(size * devicePixelRatio);
    QPixmap out(pixels, pixels);
    out.fill(Qt::transparent);
    QSvgRenderer renderer(QByteArray(svg.data(), static_cast<qsizetype>(svg.size())));
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
    // Keep the drawing's coverage and replace its colour.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(out.rect(), colour);
    painter.end();
    out.setDevicePixelRatio(devicePixelRatio);
    return out;
}

} // namespace ReviewUI::Symbols
