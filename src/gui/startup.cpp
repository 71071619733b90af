#include "startup.h"

#include <QApplication>
#include <QIcon>
#include <cstdio>
#include <cstdlib>

#include "config/settings.h"
#include "i18n/catalogue.h"
#include "media/tools.h"
#include "platform/platform.h"
#include "window_jobs.h"

namespace brelvik::gui {

std::unique_ptr<App> start_app(const ErrorBox& error_box) {
    platform::set_taskbar_identity(APP_USER_MODEL_ID);
    config::Settings settings = config::load_settings();
    if (auto lang = config::stored_lang(settings)) {
        i18n::set_lang(*lang);
    } else {
        i18n::set_lang(i18n::_detect_lang());
    }
    QIcon icon(QString::fromStdString(media::resource_path("app.ico")));
    if (!icon.isNull()) QApplication::setWindowIcon(icon);

    if (!media::path_exists(media::FFMPEG) || !media::path_exists(media::FFPROBE)) {
        error_box(nullptr, QString::fromStdString(i18n::tr("msg_err_title")),
                  QString::fromStdString(i18n::tr("err_missing_ffmpeg")));
        return nullptr;
    }
    auto app = std::make_unique<App>(std::move(settings));
    use_window_jobs(*app);
    return app;
}

void install_exit_cleanup() {
    platform::on_interrupt([](int exit_status) {
        App::abandon_running_jobs();
        std::fflush(nullptr);
        std::_Exit(exit_status);
    });
    // The toolkit leaves through exit() when the display goes away.
    std::atexit([] { App::abandon_running_jobs(); });
}

int run_program(int argc, char** argv) {
    QApplication qapp(argc, argv);
    install_exit_cleanup();
    std::unique_ptr<App> app = start_app();
    if (!app) return 0;
    return run_window(*app);
}

int run_window(App& app) {
    app.show();
    // A window destroyed under the program never gets a close event: the loop ends all the same.
    platform::watch_window_loss(app.winId(), [&app] {
        app.window_lost();
        QCoreApplication::quit();
    });
    const int rc = QApplication::exec();
    if (!app.job_running()) return rc;
    // A job still runs: end its child process, remove its scratch files, and leave at once
    // without waiting for the job's thread.
    App::abandon_running_jobs();
    std::fflush(nullptr);
    std::_Exit(rc);
}

}  // namespace brelvik::gui
