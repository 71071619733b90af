// Runs the brelvik-cli binary (BRELVIK_CLI, set by the test target) and collects what it says.
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace brelvik::testing {

struct CliRun {
    int code = -1;
    std::string out;
    std::string err;
};

// Starts `program` with its scratch folders in `tmp`, in the C locale, in `cwd` when given, with
// the variables `more` besides, and collects what it says.
inline CliRun run_in(const QString& program, const QStringList& args,
                     const std::filesystem::path& tmp, const std::filesystem::path& cwd,
                     const std::map<QString, QString>& more = {}) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TMPDIR", QString::fromStdString(tmp.string()));
    env.insert("LANG", "C.UTF-8");
    env.remove("LC_ALL");
    for (const auto& [name, value] : more) env.insert(name, value);
    p.setProcessEnvironment(env);
    if (!cwd.empty()) p.setWorkingDirectory(QString::fromStdString(cwd.string()));
    p.start(program, args);
    p.waitForFinished(300000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            p.readAllStandardOutput().toStdString(), p.readAllStandardError().toStdString()};
}

// Runs brelvik-cli with its scratch folders in `tmp`, in the C locale, in `cwd` when given.
inline CliRun cli(const std::vector<std::string>& args, const std::filesystem::path& tmp,
                  const std::filesystem::path& cwd = {}) {
    QStringList list;
    for (const auto& a : args) list << QString::fromStdString(a);
    return run_in(BRELVIK_CLI, list, tmp, cwd);
}

// The arguments with more after them.
inline std::vector<std::string> with(std::vector<std::string> args,
                                     const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// A quick encode and a short target, for runs whose pictures do not matter.
inline const std::vector<std::string> kQuick = {"--set", "preset_enc=ultrafast", "--set",
                                                "target_min=5"};

// Names in a folder that look like what a run of ours leaves when it does not clean up:
// unfinished files, scratch and runtime folders.
inline std::vector<std::string> leftovers(const std::filesystem::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (name.find(".partial-") != std::string::npos || name.rfind("smart_", 0) == 0 ||
            name.rfind("runtime-", 0) == 0 || name.rfind("brelvik-", 0) == 0)
            out.push_back(name);
    }
    return out;
}

}  // namespace brelvik::testing
