// How fast the EQ editor follows a drag: every mouse move recomputes the summed response of
// the eight bands and repaints the plot.
//
// BM_ColumnFloor  one cos/sin pair and one log10 per column: the least any curve costs.
// BM_Curve        the response curve of eight active bands over a 1000-pixel plot.
// BM_Repaint      the plot (grid and curve) and the labels drawn into memory bitmaps
//                 (needs a display; skipped without one).
// The program ends with the ratios and the absolute times against a 60 Hz frame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/init.h>

#include "app/eqeditor/EQWindow.h"
#include "app/eqeditor/Spectrum.h"
#include "app/eqeditor/math/SpectrumMath.h"

namespace {

constexpr int PlotWidth = 1000;
constexpr int PlotHeight = 360;

eqplot::Bands EightActive() {
    return {{
        EQInfo(EQType::HPF2, 30, 0.7, 0),
        EQInfo(EQType::LSH, 120, 0.8, 4),
        EQInfo(EQType::PEQ, 250, 2, -6),
        EQInfo(EQType::PEQ, 800, 4, 3),
        EQInfo(EQType::PEQ, 2500, 1.5, -4.5),
        EQInfo(EQType::PEQ, 6000, 6, 2),
        EQInfo(EQType::HSH, 10000, 0.7, -3),
        EQInfo(EQType::LPF2, 20000, 0.7, 0),
    }};
}

void BM_ColumnFloor(benchmark::State& state) {
    double sink = 0;
    for (auto _ : state) {
        for (int x = 0; x < PlotWidth; ++x) {
            const double f = eqplot::XToFreq(x, PlotWidth);
            const double w = f / 24000.0 * 3.14159;
            sink += std::log10(2.0 + std::cos(w) * std::sin(w));
        }
        benchmark::DoNotOptimize(sink);
    }
}
BENCHMARK(BM_ColumnFloor);

void BM_Curve(benchmark::State& state) {
    const eqplot::Bands bands = EightActive();
    std::vector<float> curve;
    for (auto _ : state) {
        // What a paint does: design the eight sections, then evaluate every column.
        eqplot::ResponseCurve(eqplot::MakeSections(bands), PlotWidth, PlotHeight, curve);
        benchmark::DoNotOptimize(curve.data());
    }
}
BENCHMARK(BM_Curve);

EQWindow* editor = nullptr;

void BM_Repaint(benchmark::State& state) {
    if (!editor) {
        state.SkipWithError("no display: the repaint needs the toolkit");
        return;
    }
    Spectrum* plot = editor->GetSpectrum();
    const wxSize plot_size = plot->GetClientSize();
    wxBitmap plot_bitmap(plot_size);
    wxBitmap editor_bitmap(editor->GetClientSize());
    for (auto _ : state) {
        wxMemoryDC plot_dc(plot_bitmap);
        plot->Draw(plot_dc, plot_size);
        wxMemoryDC editor_dc(editor_bitmap);
        editor_dc.SetBackground(*wxWHITE_BRUSH);
        editor_dc.Clear();
        editor->DrawLabels(editor_dc);
        editor_dc.Blit(plot->GetPosition(), plot_size, &plot_dc, wxPoint(0, 0));
    }
}
BENCHMARK(BM_Repaint)->Unit(benchmark::kMillisecond);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && run.iterations > 0 && !run.error_occurred)
                times_ns[run.benchmark_name()] =
                    run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e9;
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times_ns;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    const char* display = std::getenv("DISPLAY");
    bool gui = false;
    wxFrame* frame = nullptr;
    if (display && *display) {
        int wx_argc = 1;
        char* wx_argv[] = {argv[0], nullptr};
        wxApp::SetInstance(new wxApp);
        gui = wxEntryStart(wx_argc, wx_argv);
        if (gui) {
            // Plot 1000 x 360: the editor's client area is 26 pixels wider and 600 high.
            frame = new wxFrame(nullptr, wxID_ANY, "bench");
            editor = new EQWindow(frame, wxID_ANY, wxDefaultPosition, wxSize(PlotWidth + 26, 600));
            editor->SetSize(PlotWidth + 26, 600);
            editor->SetEQ(EightActive());
        }
    }

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto& t = reporter.times_ns;
    const auto find = [&](const char* name) {
        const auto it = t.find(name);
        return it == t.end() ? -1.0 : it->second;
    };
    const double floor_ns = find("BM_ColumnFloor"), curve_ns = find("BM_Curve"),
                 repaint_ns = find("BM_Repaint");
    std::printf("\nEight active bands, plot %d x %d pixels\n", PlotWidth, PlotHeight);
    if (curve_ns > 0 && floor_ns > 0)
        std::printf("BM_Curve   / BM_ColumnFloor = %.2f   curve %.3f ms (aim: < 1 ms)\n", curve_ns / floor_ns,
                    curve_ns / 1e6);
    if (repaint_ns > 0 && curve_ns > 0)
        std::printf("BM_Repaint / BM_Curve       = %.2f   repaint %.3f ms = %.0f %% of a 60 Hz frame\n",
                    repaint_ns / curve_ns, repaint_ns / 1e6, repaint_ns / 1e6 / (1000.0 / 60.0) * 100.0);

    if (gui) {
        frame->Destroy();
        wxTheApp->ProcessIdle();
        wxEntryCleanup();
    }
    return 0;
}
