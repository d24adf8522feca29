// The inspector's drawing sections (shape, annotations, markers, club) following playback: one
// update per frame as the review screen sends it, on a busy swing (30 annotations, most shown on
// some frames only, one selected; 9 markers; 2 drawn shafts and 38 suggestions, so the
// deviation changes every frame). Measured per frame: the sections' updates with the layout they
// cause, and the same followed by painting the column. Target: at most 2 ms per frame.

#include "BenchApplication.h"
#include "ReviewUI/AnnotationListSection.h"
#include "ReviewUI/AnnotationShapeSection.h"
#include "ReviewUI/MarkerListSection.h"
#include "ReviewUI/PanelColumn.h"
#include "ReviewUI/ShaftPanel.h"

#include <QApplication>

#include <benchmark/benchmark.h>

using namespace ReviewUI;
using SwingModel::Annotation;

namespace {

// Playback wraps here. The bindings reach frame 116 and the markers frame 96, so a smaller number
// would leave some of them never reached.
constexpr std::int64_t frames = 120;

// Appended rather than concatenated: GCC 12 warns falsely on `"literal" + std::to_string(n)`.
std::string numbered(const char* prefix, int n)
{
    std::string out = prefix;
    out += std::to_string(n);
    return out;
}

QApplication& application()
{
    return BenchApplication::shared<QApplication>("bench_ReviewUI_PanelColumn");
}

std::vector<Annotation> busyAnnotations()
{
    std::vector<Annotation> list;
    for (int i = 0; i < 30; ++i) {
        Annotation a;
        a.id = numbered("A", i);
        // Cycles through the first eight kinds, so each appears three or four times among the 30.
        a.kind = static_cast<Annotation::Kind>(i % 8);
        // The number of points follows the kind: three for an angle, one for a text or guide, two
        // for the rest.
        a.points =
            a.kind == Annotation::Kind::angle
                ? std::vector<SwingModel::NormalizedPoint>{{0.2, 0.2}, {0.3, 0.4}, {0.5, 0.2}}
            : a.kind == Annotation::Kind::text || a.kind == Annotation::Kind::guide
                ? std::vector<SwingModel::NormalizedPoint>{{0.4, 0.4}}
                : std::vector<SwingModel::NormalizedPoint>{{0.1, 0.1}, {0.6, 0.5}};
        if (a.kind == Annotation::Kind::text)
            a.text = numbered("Note ", i);
        a.style = Annotation::Style::defaultStyle();
        // Ten of each binding: A0 is on all frames, A1 on 3 to 13, A2 on 8 alone. Stepping a frame
        // therefore keeps changing which annotations are shown.
        a.binding = i % 3 == 0   ? Annotation::Binding::all()
                    : i % 3 == 1 ? Annotation::Binding::range(i * 3, i * 3 + 10)
                                 : Annotation::Binding::single(i * 4);
        a.opacity = 1;
        list.push_back(std::move(a));
    }
    return list;
}

struct Inspector {
    PanelColumn column;
    AnnotationShapeSection* shape = new AnnotationShapeSection({});
    AnnotationListSection* list = new AnnotationListSection({});
    MarkerListSection* markers = new MarkerListSection({});
    ShaftPanel* club = new ShaftPanel({});
    std::vector<Annotation> annotations = busyAnnotations();
    std::vector<SwingModel::MarkerRecord> markerRecords;
    std::vector<SwingModel::ShaftPlacement> shafts;

    // The records and shafts are filled in before update(0), which passes them on. Showing the
    // column and running its events here keeps the first layout and paint out of the measurement.
    Inspector()
    {
        column.addSection(shape);
        column.addSection(list);
        column.addSection(markers);
        column.addSection(club);
        for (int i = 0; i < 9; ++i)
            markerRecords.emplace_back(numbered("M", i), "S", i * 12, numbered("Marker ", i + 1),
                                       "2026-05-01T10:00:00.000Z", "2026-05-01T10:00:00.000Z",
                                       std::nullopt);
        // Frames 20 to 59, with the flag false only at the two ends: these are the drawn shafts
        // and the 38 between are suggestions. The second point moves a little each frame, for
        // example to (0.4, 0.85) at frame 30, so no two placements are alike.
        for (std::int64_t f = 20; f < 60; ++f)
            shafts.push_back({f,
                              {0.5, 0.5},
                              {0.3 + 0.01 * double(f - 20), 0.9 - 0.005 * double(f - 20)},
                              f != 20 && f != 59});
        column.resize(PanelColumn::columnWidth, 900);
        column.show();
        update(0);
        QApplication::processEvents();
    }

    void update(std::int64_t frame)
    {
        // A4 is bound to frames 12 to 22, so playback passes through frames with and without the
        // selected annotation.
        const std::optional<std::string> selected = "A4";
        shape->show(annotations, selected, frame);
        list->show(annotations, selected, frame);
        markers->show(markerRecords);
        club->show({.placements = shafts,
                    .frame = frame,
                    .aspectRatio = 16.0 / 9.0,
                    .isPlacing = false,
                    .showsShaft = true,
                    .hasPoseTrack = true});
        // Delivers the waiting layout requests now, to all widgets, so the layout counts towards
        // this frame. Without it they would stay queued, as the benchmark loop runs no event loop.
        // Other kinds of posted event are left alone.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
};

void BM_PanelColumnFollowsPlayback(benchmark::State& state)
{
    application();
    Inspector inspector;
    const bool paint = state.range(0) != 0;
    std::int64_t frame = 0;
    for (auto _ : state) {
        // Starts at 1 because the constructor has already shown frame 0, so the first timed update
        // is a change too. After 119 it returns to 0, whatever number of iterations the library
        // chooses.
        frame = (frame + 1) % frames;
        inspector.update(frame);
        // Paints at once, inside the timed part. The two arguments differ in this step only, so
        // the gap between their times is the cost of painting.
        if (paint)
            inspector.column.viewport()->repaint();
    }
    state.SetLabel(paint ? "update, layout and paint" : "update and layout");
}
BENCHMARK(BM_PanelColumnFollowsPlayback)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
