// One QApplication for a test program (offscreen), and waiting while the event loop runs.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <functional>

namespace brelvik::testing {

inline QApplication& qapp() {
    static int argc = 1;
    static char name[] = "brelvik-test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *app;
}

// Runs the event loop until pred() holds or the time is up; returns pred().
inline bool wait_until(const std::function<bool()>& pred, int timeout_ms = 20000) {
    QElapsedTimer t;
    t.start();
    while (!pred() && t.elapsed() < timeout_ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return pred();
}

}  // namespace brelvik::testing
