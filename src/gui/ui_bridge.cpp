/*
 * Runs functions on the context object's thread, waiting for them or not, and drops them once that
 * object is gone.
 */
#include "ui_bridge.h"

#include <QMetaObject>
#include <QThread>

namespace brelvik::gui {

void UiBridge::call(const std::function<void()>& f) const {
    QObject* ctx = m_context.data();
    if (!ctx) return;
    // A blocking queued call to the current thread would wait for itself forever.
    if (QThread::currentThread() == ctx->thread()) {
        f();
        return;
    }
    if (m_closing) return;
    QMetaObject::invokeMethod(ctx, f, Qt::BlockingQueuedConnection);
}

void UiBridge::post(const std::function<void()>& f) const {
    QObject* ctx = m_context.data();
    if (!ctx || m_closing) return;
    QMetaObject::invokeMethod(ctx, f, Qt::QueuedConnection);
}

}  // namespace brelvik::gui
