// The window's captions: every label, button, check box and titled frame that shows a catalogue
// text is registered with its key, so a change of language relabels them all.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace brelvik::gui {

// Sets the caption of a label, button, check box or titled frame; false for other widgets.
bool set_caption(QWidget* widget, const QString& text);

class Captions {
  public:
    using Entry = std::pair<QPointer<QWidget>, std::string>;

    // Shows the key's text on the widget and keeps it for relabelling; returns the widget.
    template <typename W>
    W* keyed(W* widget, const char* key) {
        add(widget, key);
        return widget;
    }
    // Gives the widget the tooltip of a parameter (what it changes, its unit and range), kept
    // in the current language; the widget is marked with the parameter's name ("param").
    void tip(QWidget* widget, const std::string& param);
    // Runs on every relabelling, after the captions.
    void on_refresh(std::function<void()> relabel) { m_relabel.push_back(std::move(relabel)); }
    // Shows every registered caption and tooltip in the current language.
    void refresh() const;
    // In order of registration.
    const std::vector<Entry>& entries() const { return m_entries; }

  private:
    void add(QWidget* widget, const char* key);
    std::vector<Entry> m_entries;
    std::vector<Entry> m_tips;  // (widget, parameter name)
    std::vector<std::function<void()>> m_relabel;
};

}  // namespace brelvik::gui
