// Runs the brelvik-cli binary (BRELVIK_CLI, set by the test target) and collects what it says.
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <filesystem>
#include <string>
#include <vector>

namespace brelvik::testing {

struct CliRun {
    int code = -1;
    std::string out;
    std::string err;
};

// Runs brelvik-cli with its scratch folders in `tmp`, in the C locale, in `cwd` when given.
inline CliRun cli(const std::vector<std::string>& args, const std::filesystem::path& tmp,
                  const std::filesystem::path& cwd = {}) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TMPDIR", QString::fromStdString(tmp.string()));
    env.insert("LANG", "C.UTF-8");
    env.remove("LC_ALL");
    p.setProcessEnvironment(env);
    if (!cwd.empty()) p.setWorkingDirectory(QString::fromStdString(cwd.string()));
    QStringList list;
    for (const auto& a : args) list << QString::fromStdString(a);
    p.start(BRELVIK_CLI, list);
    p.waitForFinished(300000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            p.readAllStandardOutput().toStdString(), p.readAllStandardError().toStdString()};
}

}  // namespace brelvik::testing
