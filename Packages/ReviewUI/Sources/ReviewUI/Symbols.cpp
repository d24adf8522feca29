/*
 * Turns a symbol name into a tinted pixmap or a button icon, using SVG text compiled into the
 * program. A request runs from icon to pixmap, which finds the drawing through svgOf, renders it
 * at the device's pixel count and then swaps its black for the wanted colour. Only the drawing's
 * coverage survives that last step, so the colours written in the SVGs do not reach the screen.
 * The table is constant and nothing is cached here, so calls do not depend on one another, but
 * each successful one parses and renders its SVG afresh. An unknown name is not treated as an
 * error: it gives an empty result.
 */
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
    std::pair<std::string_view, std::string_view>{
        "play.fill", R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">)"
                     R"(<path d="M7 4.5 L20 12 L7 19.5 Z" fill="#000"/></svg>)"},
    std::pair<std::string_view, std::string_view>{
        "pause.fill",
        R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">)"
        R"(<rect x="6" y="4.5" width="4" height="15" rx="1" fill="#000"/><rect x="14" )"
        R"(y="4.5" width="4" height="15" rx="1" fill="#000"/></svg>)"},
    std::pair<std::string_view, std::string_view>{
        "backward.frame.fill",
        R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">)"
        R"(<path d="M17 5 L7.5 12 L17 19 Z" fill="#000"/><rect x="4" y="5" width="2.5" )"
        R"(height="14" rx="0.8" fill="#000"/></svg>)"},
    std::pair<std::string_view, std::string_view>{
        "forward.frame.fill",
        R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">)"
        R"(<path d="M7 5 L16.5 12 L7 19 Z" fill="#000"/><rect x="17.5" y="5" width="2.5" )"
        R"(height="14" rx="0.8" fill="#000"/></svg>)"},
    std::pair<std::string_view, std::string_view>{
        "backward.end.fill",
        R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">)"
        R"(<path d="M21 5.5 L13 12 L21 18.5 Z M13 5.5 L5 12 L13 18.5 Z" fill="#000"/><rect )"
        R"(x="2.5" y="5.5" width="2.2" height="13" rx="0.8" fill="#000"/></svg>)"},
    std::pair<std::string_view, std::string_view>{
        "forward.end.fill",
        R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">)"
        R"(<path d="M3 5.5 L11 12 L3 18.5 Z M11 5.5 L19 12 L11 18.5 Z" fill="#000"/><rect )"
        R"(x="19.3" y="5.5" width="2.2" height="13" rx="0.8" fill="#000"/></svg>)"},
    std::pair<std::string_view, std::string_view>{
        "repeat.circle",
        R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">)"
        R"(<circle cx="12" cy="12" r="10.2" fill="none" stroke="#000" stroke-width="1.6"/>)"
        R"(<path d="M7 13 V8.2 H15 V9.8 H8.6 V13 Z M15 6.4 L18 9 L15 11.6 Z )"
        R"(M17 11 V15.8 H9 V14.2 H15.4 V11 Z M9 12.4 L6 15 L9 17.6 Z" fill="#000"/></svg>)"},
    std::pair<std::string_view, std::string_view>{
        "repeat.circle.fill",
        R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">)"
        R"(<path fill-rule="evenodd" fill="#000" d="M12 1 A11 11 0 1 1 11.99 1 Z )"
        R"(M7 13 V8.2 H15 V9.8 H8.6 V13 Z M15 6.4 L18 9 L15 11.6 Z )"
        R"(M17 11 V15.8 H9 V14.2 H15.4 V11 Z M9 12.4 L6 15 L9 17.6 Z"/></svg>)"},
    std::pair<std::string_view, std::string_view>{
        "flag", R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">)"
                R"(<path d="M6 21 V3.5 M6 4 H18 L15.5 8 L18 12 H6" fill="none" stroke="#000" )"
                R"(stroke-width="1.8" stroke-linejoin="round" stroke-linecap="round"/></svg>)"},
    std::pair<std::string_view, std::string_view>{
        "bubble.left.and.text.bubble.right",
        R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">)"
        R"(<path d="M3 4 H14 A1.5 1.5 0 0 1 15.5 5.5 V11 A1.5 1.5 0 0 1 14 12.5 H8 L4.5 )"
        R"(15.5 V12.5 H3 A1.5 1.5 0 0 1 1.5 11 V5.5 A1.5 1.5 0 0 1 3 4 Z" fill="none" )"
        R"(stroke="#000" stroke-width="1.5" stroke-linejoin="round"/><path d="M17.5 9 H21 )"
        R"(A1.5 1.5 0 0 1 22.5 10.5 V16 A1.5 1.5 0 0 1 21 17.5 H19.5 V20.5 L16 17.5 H10 )"
        R"(A1.5 1.5 0 0 1 8.5 16 V14.5" fill="none" stroke="#000" stroke-width="1.5" )"
        R"(stroke-linejoin="round"/><path d="M11.5 15 H19.5" stroke="#000" )"
        R"(stroke-width="1.4" stroke-linecap="round"/></svg>)"},
    std::pair<std::string_view, std::string_view>{
        "square.grid.3x1.below.line.grid.1x2",
        R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">)"
        R"(<rect x="2" y="3" width="5.5" height="5.5" rx="1" fill="#000"/><rect x="9.25" )"
        R"(y="3" width="5.5" height="5.5" rx="1" fill="#000"/><rect x="16.5" y="3" )"
        R"(width="5.5" height="5.5" rx="1" fill="#000"/><path d="M2 11.5 H22" )"
        R"(stroke="#000" stroke-width="1.5" stroke-linecap="round"/><rect x="2" y="14" )"
        R"(width="9" height="7" rx="1.2" fill="none" stroke="#000" )"
        R"(stroke-width="1.5"/><rect x="13" y="14" width="9" height="7" rx="1.2" )"
        R"(fill="none" stroke="#000" stroke-width="1.5"/></svg>)"},
    std::pair<std::string_view, std::string_view>{
        "rectangle.split.2x1",
        R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">)"
        R"(<rect x="2" y="4.5" width="20" height="15" rx="2" fill="none" stroke="#000" )"
        R"(stroke-width="1.6"/><path d="M12 4.5 V19.5" stroke="#000" stroke-width="1.6"/></svg>)"},
    std::pair<std::string_view, std::string_view>{
        "square.and.arrow.up",
        R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">)"
        R"(<path d="M8.5 9 H6 A1 1 0 0 0 5 10 V20 A1 1 0 0 0 6 21 H18 A1 1 0 0 0 19 20 V10 )"
        R"(A1 1 0 0 0 18 9 H15.5" fill="none" stroke="#000" stroke-width="1.6" )"
        R"(stroke-linejoin="round"/><path d="M12 15 V2.8 M8.3 6.3 L12 2.6 L15.7 6.3" )"
        R"(fill="none" stroke="#000" stroke-width="1.6" stroke-linecap="round" )"
        R"(stroke-linejoin="round"/></svg>)"},
    std::pair<std::string_view, std::string_view>{
        "sidebar.trailing",
        R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">)"
        R"(<rect x="2" y="4" width="20" height="16" rx="2" fill="none" stroke="#000" )"
        R"(stroke-width="1.6"/><path d="M15 4 V20" stroke="#000" stroke-width="1.6"/><path )"
        R"(d="M17 8 H20 M17 11 H20 M17 14 H20" stroke="#000" stroke-width="1.3" )"
        R"(stroke-linecap="round"/></svg>)"},
    std::pair<std::string_view, std::string_view>{
        "waveform",
        R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">)"
        R"(<path d="M2 12 V12 M5.5 9 V15 M9 4 V20 M12.5 7 V17 M16 10 V14 M19.5 6 V18 M22.5 11 V13" )"
        R"(stroke="#000" stroke-width="2" stroke-linecap="round"/></svg>)"},
    std::pair<std::string_view, std::string_view>{
        "waveform.slash",
        R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">)"
        R"(<path d="M5.5 9 V15 M9 4 V20 M12.5 7 V17 M16 10 V14 M19.5 6 V18" stroke="#000" )"
        R"(stroke-width="2" stroke-linecap="round"/>)"
        R"(<path d="M3 3 L21 21" stroke="#000" stroke-width="2" stroke-linecap="round"/></svg>)"},
    std::pair<std::string_view, std::string_view>{
        "speaker.slash",
        R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">)"
        R"(<path d="M3 9 H7 L12 4.5 V19.5 L7 15 H3 Z" fill="#000"/>)"
        R"(<path d="M2.5 2.5 L21.5 21.5" stroke="#000" stroke-width="2" stroke-linecap="round"/>)"
        R"(<path d="M15.5 9 Q18 12 15.5 15" fill="none" stroke="#000" stroke-width="2" )"
        R"(stroke-linecap="round"/></svg>)"},
    std::pair<std::string_view, std::string_view>{
        "questionmark.circle",
        R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">)"
        R"(<circle cx="12" cy="12" r="10" fill="none" stroke="#000" stroke-width="2"/>)"
        R"(<path d="M9 9.5 Q9 6.5 12 6.5 Q15 6.5 15 9.3 Q15 11 12.8 12 Q12 12.5 12 14" )"
        R"(fill="none" stroke="#000" stroke-width="2" stroke-linecap="round"/>)"
        R"(<circle cx="12" cy="17.3" r="1.3" fill="#000"/></svg>)"},
    std::pair<std::string_view, std::string_view>{
        "minus.circle",
        R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">)"
        R"(<circle cx="12" cy="12" r="10" fill="none" stroke="#000" stroke-width="2"/>)"
        R"(<path d="M7 12 H17" stroke="#000" stroke-width="2" stroke-linecap="round"/></svg>)"},
    std::pair<std::string_view, std::string_view>{
        "film",
        R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">)"
        R"(<rect x="3" y="2.5" width="18" height="19" rx="2" fill="none" stroke="#000" )"
        R"(stroke-width="2"/>)"
        R"(<path d="M7 3 V21 M17 3 V21 M3 8 H7 M3 12 H7 M3 16 H7 M17 8 H21 M17 12 H21 M17 16 H21" )"
        R"(stroke="#000" stroke-width="1.6"/></svg>)"},
    std::pair<std::string_view, std::string_view>{
        "chart.bar.xaxis",
        R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">)"
        R"(<path d="M2 21 H22" stroke="#000" stroke-width="2" stroke-linecap="round"/>)"
        R"(<rect x="4" y="11" width="4" height="8" rx="1" fill="#000"/>)"
        R"(<rect x="10" y="5" width="4" height="14" rx="1" fill="#000"/>)"
        R"(<rect x="16" y="8" width="4" height="11" rx="1" fill="#000"/></svg>)"},
    std::pair<std::string_view, std::string_view>{
        "chart.xyaxis.line",
        R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">)"
        R"(<path d="M3 2.5 V21 H21.5" fill="none" stroke="#000" stroke-width="2" )"
        R"(stroke-linecap="round" stroke-linejoin="round"/>)"
        R"(<path d="M6.5 16 L11 10.5 L14.5 13.5 L20 6" fill="none" stroke="#000" )"
        R"(stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/></svg>)"},
    std::pair<std::string_view, std::string_view>{
        "checkmark.circle",
        R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">)"
        R"(<circle cx="12" cy="12" r="10" fill="none" stroke="#000" stroke-width="2"/>)"
        R"(<path d="M7.5 12.5 L10.5 15.5 L16.5 8.5" fill="none" stroke="#000" stroke-width="2" )"
        R"(stroke-linecap="round" stroke-linejoin="round"/></svg>)"},
    std::pair<std::string_view, std::string_view>{
        "xmark.octagon",
        R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">)"
        R"(<path d="M8 2 H16 L22 8 V16 L16 22 H8 L2 16 V8 Z" fill="none" stroke="#000" )"
        R"(stroke-width="2" stroke-linejoin="round"/>)"
        R"(<path d="M8.5 8.5 L15.5 15.5 M15.5 8.5 L8.5 15.5" stroke="#000" stroke-width="2" )"
        R"(stroke-linecap="round"/></svg>)"},
    std::pair<std::string_view, std::string_view>{
        "trash",
        R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">)"
        R"(<path d="M4 6.5 H20 M9.5 6.5 V4 H14.5 V6.5 M6 6.5 L7.2 20.5 H16.8 L18 6.5 M10 10 V17 )"
        R"(M14 10 V17" fill="none" stroke="#000" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round"/></svg>)"},
    std::pair<std::string_view, std::string_view>{
        "checkmark.circle.fill",
        R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">)"
        R"(<path fill-rule="evenodd" fill="#000" d="M12 1.5a10.5 10.5 0 1 0 0.001 0Z )"
        R"(M6.3 12.6 L7.9 11 L10.5 13.6 L16.1 8 L17.7 9.6 L10.5 16.8 Z"/></svg>)"},
    std::pair<std::string_view, std::string_view>{
        "cursorarrow",
        R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">)"
        R"(<path d="M6 3 V19 L10 15 L13 21.5 L15.5 20.3 L12.6 14.2 H18 Z" fill="none" )"
        R"(stroke="#000" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round"/></svg>)"},
    std::pair<std::string_view, std::string_view>{
        "line.diagonal",
        R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">)"
        R"(<path d="M4.5 19.5 L19.5 4.5" stroke="#000" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round"/></svg>)"},
    std::pair<std::string_view, std::string_view>{
        "angle",
        R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">)"
        R"(<path d="M19.5 19 H4.5 L16 5.5" fill="none" stroke="#000" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round"/><path )"
        R"(d="M10.5 19 A6 6 0 0 0 8.4 14.6" fill="none" stroke="#000" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round"/></svg>)"},
    std::pair<std::string_view, std::string_view>{
        "circle",
        R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">)"
        R"(<circle cx="12" cy="12" r="8.5" fill="none" stroke="#000" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round"/></svg>)"},
    std::pair<std::string_view, std::string_view>{
        "rectangle",
        R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">)"
        R"(<rect x="3" y="6" width="18" height="12" rx="1.5" fill="none" stroke="#000" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round"/></svg>)"},
    std::pair<std::string_view, std::string_view>{
        "scribble",
        R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">)"
        R"(<path d="M3 15 C6 5 9 5 9 11 C9 17 12 19 14 13 C16 7 19 8 21 12" fill="none" )"
        R"(stroke="#000" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round"/></svg>)"},
    std::pair<std::string_view, std::string_view>{
        "textformat",
        R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">)"
        R"(<path d="M3 19 L8 5 L13 19 M4.8 14 H11.2 M15 13 H20.5 M17.7 9.5 V19" fill="none" )"
        R"(stroke="#000" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round"/></svg>)"},
    std::pair<std::string_view, std::string_view>{
        "line.3.horizontal.decrease",
        R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">)"
        R"(<path d="M3.5 7 H20.5 M6.5 12 H17.5 M9.5 17 H14.5" fill="none" stroke="#000" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round"/></svg>)"},
    std::pair<std::string_view, std::string_view>{
        "ruler",
        R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">)"
        R"(<path d="M3 15.5 L15.5 3 L21 8.5 L8.5 21 Z M7 11.5 L9 13.5 M10 8.5 L12 10.5 )"
        R"(M13 5.5 L15 7.5" fill="none" stroke="#000" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round"/></svg>)"},
    std::pair<std::string_view, std::string_view>{
        "eye",
        R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">)"
        R"(<path d="M2 12 C5 6.5 8.5 5 12 5 C15.5 5 19 6.5 22 12 C19 17.5 15.5 19 12 19 C8.5 19 )"
        R"(5 17.5 2 12 Z" fill="none" stroke="#000" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round"/><circle cx="12" cy="12" r="3.2" fill="#000"/></svg>)"},
    std::pair<std::string_view, std::string_view>{
        "eye.slash",
        R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">)"
        R"(<path d="M2 12 C5 6.5 8.5 5 12 5 C15.5 5 19 6.5 22 12 C19 17.5 15.5 19 12 19 C8.5 19 )"
        R"(5 17.5 2 12 Z" fill="none" stroke="#000" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round"/><circle cx="12" cy="12" r="3.2" fill="#000"/><path )"
        R"(d="M4 3 L20 21" stroke="#000" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round"/></svg>)"},
    std::pair<std::string_view, std::string_view>{
        "exclamationmark.triangle.fill",
        R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">)"
        R"(<path fill-rule="evenodd" fill="#000" d="M12 1.5 L23.5 22 H0.5 Z )"
        R"(M11 8.5 H13 V15.5 H11 Z M10.7 18.5 A1.3 1.3 0 1 0 13.3 18.5 )"
        R"(A1.3 1.3 0 1 0 10.7 18.5 Z"/></svg>)"},
    std::pair<std::string_view, std::string_view>{
        "clock.arrow.circlepath",
        R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">)"
        R"(<path d="M4.2 9 A8.5 8.5 0 1 1 3.5 12" fill="none" stroke="#000" stroke-width="2" )"
        R"(stroke-linecap="round"/><path d="M1 7.5 L4.6 10.2 L6.8 6.3" fill="none" stroke="#000" )"
        R"(stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/>)"
        R"(<path d="M12 7 V12 L15.5 14" fill="none" stroke="#000" stroke-width="2" )"
        R"(stroke-linecap="round" stroke-linejoin="round"/></svg>)"},
    std::pair<std::string_view, std::string_view>{
        "camera.on.rectangle",
        R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">)"
        R"(<rect x="1.5" y="3.5" width="21" height="17" rx="3" fill="none" stroke="#000" )"
        R"(stroke-width="2"/><rect x="6" y="9" width="8" height="6" rx="1" fill="#000"/>)"
        R"(<path d="M14.5 11 L18 9 V15 L14.5 13 Z" fill="#000"/></svg>)"},
    std::pair<std::string_view, std::string_view>{
        "speedometer",
        R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">)"
        R"(<path d="M3.5 18 A9.5 9.5 0 1 1 20.5 18" fill="none" stroke="#000" stroke-width="2" )"
        R"(stroke-linecap="round"/><path d="M12 14 L17 8" stroke="#000" stroke-width="2" )"
        R"(stroke-linecap="round"/><circle cx="12" cy="14" r="2" fill="#000"/></svg>)"},
    std::pair<std::string_view, std::string_view>{
        "arrow.down.doc",
        R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">)"
        R"(<path d="M5 2 H14 L19 7 V22 H5 Z" fill="none" stroke="#000" stroke-width="2" )"
        R"(stroke-linejoin="round"/><path d="M12 9 V17 M8.5 13.5 L12 17 L15.5 13.5" fill="none" )"
        R"(stroke="#000" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/></svg>)"},
    std::pair<std::string_view, std::string_view>{
        "play.rectangle",
        R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">)"
        R"(<rect x="1.5" y="4" width="21" height="16" rx="3" fill="none" stroke="#000" )"
        R"(stroke-width="2"/><path d="M10 8.5 L15.5 12 L10 15.5 Z" fill="#000"/></svg>)"},
    std::pair<std::string_view, std::string_view>{
        "plus", R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">)"
                R"(<path d="M12 4 V20 M4 12 H20" stroke="#000" stroke-width="2.4" )"
                R"(stroke-linecap="round"/></svg>)"},
};

// Finds the drawing for a name, or an empty view when there is none. The view points into string
// literals, which live as long as the program, so a caller may hold on to it without copying. Both
// has and pixmap read emptiness as "no such symbol", so every table entry needs a drawing that
// isn't empty; one without would count as unknown.
std::string_view svgOf(std::string_view name)
{
    // Names are compared whole and with case, so "eye" does not pick up "eye.slash" and "Eye"
    // finds nothing. The array's length is deduced from its entries, so an added symbol is found
    // without a change to this loop. Order matters only for duplicates: were a name listed twice,
    // the first entry would win and the second would never be reached.
    for (const auto& [symbol, svg] : table)
        if (symbol == name)
            return svg;
    // Reached for any name outside the table, and for an empty name too, since no entry has one. A
    // default view has a null data pointer as well as size zero, so callers test empty() before
    // they touch data().
    return {};
}

} // namespace

// Asks the same lookup that pixmap uses, so the two cannot disagree about which names exist.
// Nothing is parsed or rendered, which makes this the cheap way to test a name. A true result
// speaks for the name alone: pixmap still returns an empty pixmap for a known symbol when the size
// is zero or less.
bool has(std::string_view name)
{
    return !svgOf(name).empty();
}

// Works in two passes over one transparent square: the SVG is rendered for its shape, then the
// colour is laid over whatever the shape covered. The size counts logical pixels, and the result
// carries its ratio with it. At size 16 and ratio 2 the pixmap holds 32 by 32 real pixels, yet Qt
// lays it out as 16 by 16. As with any QPixmap, a QGuiApplication has to exist first. A caller
// that paints often does well to keep the result, because each call repeats the whole job.
QPixmap pixmap(std::string_view name, int size, const QColor& colour, qreal devicePixelRatio)
{
    const std::string_view svg = svgOf(name);
    // Leaves before any painting, because a pixmap without pixels is null and a QPainter cannot
    // begin on it. A size of zero or less is therefore answered just like an unknown name, with a
    // null pixmap that callers can detect through isNull().
    if (svg.empty() || size <= 0)
        return {};
    // Fractional ratios need rounding to whole pixels. Size 16 at ratio 1.25 gives exactly 20,
    // while size 17 gives 21.25 and so 21 pixels, which is 16.8 logical pixels once the ratio is
    // applied. The logical size can thus differ from the requested one by a fraction of a pixel.
    const int pixels = qRound(size * devicePixelRatio);
    QPixmap out(pixels, pixels);
    // A new QPixmap has undefined contents, so it must be cleared before drawing. Clearing to
    // transparent also gives it an alpha channel, and the tint depends on that: pixels the drawing
    // leaves alone have to keep alpha 0. On an opaque background the tint would fill the entire
    // square.
    out.fill(Qt::transparent);
    // The length is passed along because a string_view does not promise a terminating zero.
    // QByteArray copies the text here. Should a new drawing fail to parse, the renderer would draw
    // nothing, and the result would be a fully transparent pixmap of the right size, not a null
    // one.
    QSvgRenderer renderer(QByteArray(svg.data(), static_cast<qsizetype>(svg.size())));
    QPainter painter(&out);
    // Slanted and curved edges come out as partly covered pixels. Their alpha is what carries the
    // smooth edge through the tint, where it becomes partly transparent colour.
    painter.setRenderHint(QPainter::Antialiasing);
    // Without a target rectangle, the drawing is stretched to the painter's whole area. The
    // 24-unit view box then maps onto the full pixmap: at 32 pixels one unit is about 1.33 pixels,
    // and a stroke 2 units wide becomes about 2.67. The stretch does not preserve proportions by
    // itself, so a new symbol needs a square view box like the others to avoid distortion.
    renderer.render(&painter);
    // Keep the drawing's coverage and replace its colour.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    // With SourceIn each pixel becomes the fill colour multiplied by the alpha already there. An
    // opaque red over a half-covered edge pixel gives half-transparent red, and over an empty
    // pixel it gives nothing. A colour with its own alpha is scaled in the same way, so
    // half-transparent red stays half-transparent where the drawing is solid. White details in an
    // SVG would be tinted like the black ones, which is why the filled symbols with a mark inside
    // cut it out as a hole with the even-odd rule.
    painter.fillRect(out.rect(), colour);
    // The painter has to let go of the pixmap before the pixmap is altered and returned; left to
    // its destructor, it would still be active during both.
    painter.end();
    // Set only after painting, so that the painter's coordinates above match real pixels one to
    // one. Setting the ratio changes no pixels; it tells Qt how large to show them. Without it, a
    // 32-pixel symbol made for ratio 2 would appear at twice its intended size.
    out.setDevicePixelRatio(devicePixelRatio);
    return out;
}

// Renders the symbol twice, once per colour, and lets QIcon choose by the button's state. Both
// pixmaps share one size and ratio, so a button does not shift when it is enabled or disabled. For
// an unknown name both pixmaps are null, QIcon ignores them, and the returned icon is null as
// well. The ratio is fixed at this call, so a move to a screen with another ratio calls for a new
// icon to stay sharp.
QIcon icon(std::string_view name, int size, const QColor& colour, const QColor& disabledColour,
           qreal devicePixelRatio)
{
    QIcon out;
    // No on/off state is given, so the pixmap is stored for Off. QIcon falls back to it for On
    // too, which means a checkable button shows the same drawing in both states unless its owner
    // swaps the icon.
    out.addPixmap(pixmap(name, size, colour, devicePixelRatio), QIcon::Normal);
    // If this pixmap were left out, Qt would have the widget style derive a disabled look from the
    // normal one, and the result would vary with the style instead of using the given colour.
    out.addPixmap(pixmap(name, size, disabledColour, devicePixelRatio), QIcon::Disabled);
    return out;
}

} // namespace ReviewUI::Symbols
