#include "encoder_survey.h"

#include <QProcess>
#include <QStringList>
#include <map>
#include <memory>
#include <utility>
#ifdef _WIN32
#include <windows.h>
#endif

#include "media/encoders.h"
#include "media/tools.h"

namespace brelvik::gui {
namespace {

// What each ffmpeg (by its path) could use.
std::map<std::string, std::optional<std::vector<std::string>>>& survey_results() {
    static std::map<std::string, std::optional<std::vector<std::string>>> usable;
    return usable;
}

// Runs the command; `ended` gets whether it exited with 0, and its standard output.
void run(QObject* owner, const std::vector<std::string>& cmd,
         std::function<void(bool, const QByteArray&)> ended) {
    // Not a child of the owner: a child would be killed in the owner's destruction, and its
    // ending would call back into what is being destroyed.
    auto* process = new QProcess();
    QObject::connect(owner, &QObject::destroyed, process, [process] {
        process->disconnect();
        process->kill();
        process->waitForFinished(5000);
        delete process;
    });
    auto once = std::make_shared<bool>(false);
    const auto finish = [process, once, ended](bool ok) {
        if (std::exchange(*once, true)) return;
        const QByteArray out = ok ? process->readAllStandardOutput() : QByteArray();
        process->deleteLater();
        ended(ok, out);
    };
    QObject::connect(process, &QProcess::finished, owner,
                     [process, finish](int code, QProcess::ExitStatus status) {
                         finish(status == QProcess::NormalExit && code == 0);
                     });
    QObject::connect(process, &QProcess::errorOccurred, owner, [finish](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart) finish(false);
    });
    QStringList args;
    for (size_t i = 1; i < cmd.size(); ++i) args << QString::fromStdString(cmd[i]);
    process->setStandardInputFile(QProcess::nullDevice());
#ifdef _WIN32
    process->setCreateProcessArgumentsModifier(
        [](QProcess::CreateProcessArguments* a) { a->flags |= CREATE_NO_WINDOW; });
#endif
    process->start(QString::fromStdString(cmd[0]), args);
}

// Opens the listed encoders from the i-th on, one after another.
void try_from(QObject* owner, const std::string& tool, std::vector<std::string> listed, size_t i,
              std::vector<std::string> usable, std::function<void()> done) {
    if (i == listed.size()) {
        survey_results()[tool] = std::move(usable);
        done();
        return;
    }
    const std::string name = listed[i];
    run(owner, media::encoder_trial_command(name), [=](bool opens, const QByteArray&) mutable {
        if (opens) usable.push_back(name);
        try_from(owner, tool, std::move(listed), i + 1, std::move(usable), done);
    });
}

}  // namespace

std::optional<std::vector<std::string>> surveyed_encoders() {
    return survey_results()[media::FFMPEG];
}

void survey_encoders(QObject* owner, std::function<void()> done) {
    if (surveyed_encoders()) return;
    const std::string tool = media::FFMPEG;
    run(owner, media::encoders_listing_command(),
        [owner, tool, done](bool ok, const QByteArray& out) {
            const std::vector<std::string> listed =
                ok ? media::listed_hardware_encoders(out.toStdString())
                   : std::vector<std::string>{};
            try_from(owner, tool, listed, 0, {}, done);
        });
}

}  // namespace brelvik::gui
