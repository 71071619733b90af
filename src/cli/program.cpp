#include "program.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <thread>

#include "batch.h"
#include "i18n/catalogue.h"
#include "media/process.h"
#include "media/scratch.h"
#include "platform/platform.h"
#include "run.h"

namespace brelvik::cli {
namespace {

// Set by the interruption handler before it ends the running tool.
std::atomic<bool> g_interrupted{false};

}  // namespace

bool interrupted() {
    return g_interrupted.load();
}

int run(const CliOptions& o, std::ostream& out, std::ostream& err, bool progress_bar) {
    if (o.inputs.size() > 1 || (o.inputs.size() == 1 && is_folder(o.inputs.front())))
        return run_batch(o, out, err, progress_bar);
    return run_one(o, out, err, progress_bar);
}

int main_cli(int argc, char** argv) {
    // Text in the timeline picture needs the GUI part of the toolkit (drawing offscreen, so no
    // display is needed). Every other run keeps to the core part.
    bool picture = false;
    for (int i = 1; i < argc; ++i) {
        picture = picture || std::string_view(argv[i]).rfind("--timeline-png", 0) == 0;
    }
    // Drawing asks for a runtime folder; where none is set, the toolkit would make one in the
    // temporary folder and leave it there. This one is private and goes with the program.
    std::unique_ptr<QTemporaryDir> runtime;
    std::unique_ptr<media::ScratchRegistration> runtime_registration;
    if (picture && qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        runtime = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/brelvik-runtime-XXXXXX");
        if (runtime->isValid()) {
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime->path()));
            runtime_registration =
                std::make_unique<media::ScratchRegistration>(runtime->path().toStdString());
        }
    }
    std::unique_ptr<QCoreApplication> app;
    if (picture) {
        // Offscreen drawing needs no runtime folder; the toolkit's note that none is set would
        // only puzzle the reader of the log.
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& msg) {
            if (msg.startsWith("QStandardPaths: XDG_RUNTIME_DIR")) return;
            if (type != QtDebugMsg) std::fprintf(stderr, "%s\n", msg.toLocal8Bit().constData());
        });
        platform::prefer_offscreen_drawing();
        app = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    platform::on_interrupt([](int exit_status) {
        // End the running tool and remove the build's scratch folder and unfinished output
        // before leaving. Noted first: the job fails as soon as its tool is ended, and the main
        // thread must then leave the ending to this one.
        g_interrupted.store(true);
        media::terminate_running_children();
        media::remove_registered_scratch_dirs();
        std::fputs("\nbrelvik-cli: interrupted\n", stderr);
        std::fflush(stderr);
        std::_Exit(exit_status);
    });
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    i18n::set_lang(i18n::_detect_lang());
    const ParseResult parsed = parse_cli(args);
    if (!parsed.error.empty()) {
        std::cerr << "brelvik-cli: " << parsed.error
                  << (parsed.hint ? "\nTry 'brelvik-cli --help'." : "") << std::endl;
        return 2;
    }
    if (parsed.options.lang) i18n::set_lang(*parsed.options.lang);
    const int code = run(parsed.options, std::cout, std::cerr, platform::stderr_is_terminal());
    // An interruption ends the process with its own status once its clean-up is done.
    while (g_interrupted.load()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return code;
}

}  // namespace brelvik::cli
