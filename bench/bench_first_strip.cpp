// The time from pressing "Analyze" in the window (offscreen) until the strip first shows
// something of the recording, in seconds: how soon a user sees the analysis at work. The window
// analyses as at a first start (settings and cache from the environment's folders).
//   bench_first_strip RECORDING [--fast]
#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <string>

#include "config/settings.h"
#include "gui/app.h"
#include "gui/timeline_strip.h"
#include "gui/window_jobs.h"
#include "i18n/catalogue.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_first_strip RECORDING [--fast]\n");
        return 2;
    }
    QApplication qt(argc, argv);
    brelvik::i18n::set_lang("en");
    brelvik::gui::App app(brelvik::config::Settings::object());
    brelvik::gui::use_window_jobs(app);
    app.params().set_bool("fast_mode", argc > 2 && std::string(argv[2]) == "--fast");
    app.set_input_file(QString::fromLocal8Bit(argv[1]));
    app.show();
    QElapsedTimer clock;
    double first = -1.0;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        const auto& view = app.timeline_strip()->view();
        const bool drawn = app.timeline_strip()->isVisible() &&
                           ((view.measured && !view.measured->audio.empty()) ||
                            (view.measured && !view.measured->motion.empty()) || view.plan);
        if (first < 0.0 && drawn) first = static_cast<double>(clock.elapsed()) / 1000.0;
        if (!app.job_running() && clock.elapsed() > 100) qt.quit();
    });
    QTimer::singleShot(0, [&] {
        clock.start();
        app.analyze();
        look.start(10);
    });
    qt.exec();
    std::printf("%.2f\n", first);
    return first < 0.0 ? 1 : 0;
}
