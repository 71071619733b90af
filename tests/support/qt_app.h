// One QApplication for a test program (offscreen), and waiting while the event loop runs.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QLayout>
#include <QThread>
#include <QWidget>
#include <functional>
#include <vector>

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

// Lets every pending layout take effect: runs the event loop until the geometry of `top` and of
// all its widgets stays the same over passes in which every posted layout request was handled.
// Waits for the layout, not for a time, so it holds on a busy machine.
inline void settle_layout(QWidget* top) {
    const auto geometry = [top] {
        std::vector<QRect> g{top->geometry()};
        for (const QWidget* w : top->findChildren<QWidget*>()) g.push_back(w->geometry());
        return g;
    };
    std::vector<QRect> before = geometry();
    int unchanged = 0;
    for (int pass = 0; pass < 1000 && unchanged < 3; ++pass) {
        if (QLayout* l = top->layout()) l->activate();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        std::vector<QRect> after = geometry();
        unchanged = after == before ? unchanged + 1 : 0;
        before = std::move(after);
    }
}

}  // namespace brelvik::testing
