// Importing a 60-second 1080p60 recording as 10 swings through the library view model (session,
// proxies, filmstrips, swing records and markers), against the ffmpeg command line doing the
// same 10 proxy encodes (same x265 preset and parameters, size, bit rate, sound copied) as the
// anchor. Reports seconds per run, the ratio to the anchor and the process's peak memory.

#include "App/AppEnvironment.h"
#include "App/AppSettings.h"
#include "App/LibraryViewModel.h"
#include "BenchApplication.h"
#include "Persistence/InMemorySecretBackend.h"
#include "ZuruvEri/ProxyGenerator.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

using namespace App;

namespace {

namespace fs = std::filesystem;

constexpr int swingCount = 10;
constexpr std::int64_t framesPerSwing = 150; // 1.5 s before the strike and 1.0 s after, at 60 fps

const fs::path& folder()
{
    static const fs::path path = [] {
        std::random_device random;
        auto p = fs::temp_directory_path() / ("velloran-app-bench-" + std::to_string(random()));
        fs::create_directories(p);
        return p;
    }();
    return path;
}

const fs::path& source()
{
    static const fs::path path = [] {
        auto p = folder() / "round-60s-1080p60.mp4";
        const std::string command =
            "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i "
            "testsrc2=s=1920x1080:r=60:d=60 -f lavfi -i sine=frequency=440:sample_rate=48000:d=60 "
            "-c:v libx264 -preset ultrafast -crf 18 -g 60 -pix_fmt yuv420p -c:a aac -b:a 128k '" +
            p.string() + "'";
        if (std::system(command.c_str()) != 0)
            std::abort();
        return p;
    }();
    return path;
}

/// One swing every six seconds.
std::vector<SwingModel::SwingToImport> swings()
{
    std::vector<SwingModel::SwingToImport> list;
    for (int i = 0; i < swingCount; ++i) {
        const std::int64_t first = 60 + i * 360;
        list.push_back({i, {first, first + framesPerSwing - 1}, first + 90, 1.0, true, true});
    }
    return list;
}

double seconds(const std::function<void()>& body)
{
    const auto start = std::chrono::steady_clock::now();
    body();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double anchor()
{
    const auto size = *ZuruvEri::ProxyGenerator::proxySize(1920, 1080);
    const auto rate =
        ZuruvEri::ProxyGenerator::bitRate(size, *SwingModel::FrameDuration::make(1, 60));
    return seconds([&] {
        for (const auto& swing : swings()) {
            const std::string command =
                "ffmpeg -hide_banner -loglevel error -nostdin -y -ss " +
                std::to_string(static_cast<double>(swing.range.lowerBound) / 60.0) + " -i '" +
                source().string() + "' -frames:v " + std::to_string(framesPerSwing) +
                " -map 0:v:0 -map 0:a:0 -c:v libx265 -preset " +
                ZuruvEri::ProxyGenerator::x265Preset +
                " -forced-idr 1 -force_key_frames expr:1 -x265-params " +
                ZuruvEri::ProxyGenerator::x265Parameters(0, size.height()) + " -b:v " +
                std::to_string(rate) + " -pix_fmt yuv420p -tag:v hvc1 -c:a copy '" +
                (folder() / "anchor.mov").string() + "'";
            if (std::system(command.c_str()) != 0)
                std::abort();
        }
    });
}

double import(int round)
{
    const fs::path root = folder() / ("Library-" + std::to_string(round));
    auto environment = std::make_shared<AppEnvironment>(root);
    AppSettings settings(
        std::make_shared<Persistence::UserDefaults>(folder() / "defaults.json"),
        Persistence::KeychainStore("app.velloran.Velloran",
                                   std::make_shared<Persistence::InMemorySecretBackend>()));
    LibraryViewModel model(environment, &settings);
    const double taken = seconds([&] {
        model.importVideo(source(), swings(), "Benchmark round");
        model.waitForTasks();
    });
    if (model.errorMessage() || model.sessions().size() != 1 ||
        model.swingsBySession().at(model.sessions().front().id).size() != swingCount)
        std::abort();
    fs::remove_all(root);
    return taken;
}

double peakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Rounds in the order anchor, ours, ours, anchor, so a machine whose load drifts during the run
// weighs on both alike.
void BM_ImportAgainstFfmpeg(benchmark::State& state)
{
    BenchApplication::shared<QCoreApplication>("bench_App_Import");
    source();
    int round = 0;
    for (auto _ : state) {
        double anchors = anchor();
        double ours = import(++round);
        ours += import(++round);
        anchors += anchor();
        state.SetIterationTime(ours / 2);
        state.counters["anchor_s"] = anchors / 2;
        state.counters["import_s"] = ours / 2;
        state.counters["ratio"] = ours / anchors;
    }
    state.counters["peak_MB"] = peakMegabytes();
}

} // namespace

// One round of four imports of ten full-HD all-intra swings: it takes a while on a small machine.
BENCHMARK(BM_ImportAgainstFfmpeg)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
