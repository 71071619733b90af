// Carries calls from job threads to the UI thread and waits for them to be carried out.
#pragma once

#include <QObject>
#include <QPointer>
#include <atomic>
#include <functional>
#include <optional>

namespace brelvik::gui {

class UiBridge {
  public:
    explicit UiBridge(QObject* context) : m_context(context) {}

    // Runs f on the UI thread: directly when already there, else queued, waiting until it ran.
    // Once the window is closing nothing is posted any more, so no job can hang the exit.
    void call(const std::function<void()>& f) const;

    // Same, handing back f's result (T{} when the window is closing).
    template <typename T>
    T get(const std::function<T()>& f) const {
        T result{};
        call([&] { result = f(); });
        return result;
    }

    // Runs f on the UI thread later, without waiting.
    void post(const std::function<void()>& f) const;

    void set_closing() { m_closing = true; }
    bool closing() const { return m_closing; }

  private:
    QPointer<QObject> m_context;
    std::atomic<bool> m_closing{false};
};

}  // namespace brelvik::gui
