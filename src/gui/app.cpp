/*
 * Builds the main window and keeps its widgets, the shared parameter model and the saved settings
 * in step. The constructor loads the remembered settings, builds the page, applies the preset and
 * then attaches the parts that need a finished page. Panels write into the model and call back
 * into the window, which reapplies the Basic mapping, saves choices or starts work. A finished
 * analysis goes to the strip's plan, whose timelines flow on to the job state and the export
 * button. A change of the input path moves the output path, the chat log row and the player along
 * with it.
 */
#include "app.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <cmath>

#include "analysis/chat_log.h"
#include "bindings.h"
#include "common/paths.h"
#include "common/text.h"
#include "i18n/catalogue.h"
#include "media/process.h"
#include "media/scratch.h"
#include "media/tools.h"
#include "style.h"

namespace brelvik::gui {

void default_error_box(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::critical(parent, title, text);
}

void default_info_box(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::information(parent, title, text);
}

// On a 1920 by 1080 screen with a page 1200 high this gives 1160 by 993: the width stops at its
// upper limit and the needed 1240 is cut to 92 percent of the screen. A screen 970 wide gets 930,
// and one 500 wide gets the full 500. A page height of 0 counts as not yet measured and asks for
// 940.
QSize initial_window_size(int screen_w, int screen_h, int page_height) {
    // Never wider than the screen's room: a small screen or a large scale gets a narrower page.
    const int width = screen_w > 980 ? std::min(1160, std::max(900, screen_w - 80))
                                     : std::max(std::min(screen_w, 600), screen_w - 40);
    const int needed = page_height > 0 ? page_height + 40 : 940;
    const int height = std::min(needed, static_cast<int>(0.92 * screen_h));
    return {width, height};
}

// The order matters here. The remembered settings are read before the widgets are built, and the
// preset, the plan, the marks and the input watcher come after build_ui because they use the
// strip, the player or the panels it creates.
App::App(config::Settings settings, QWidget* parent)
    : QWidget(parent), m_settings(std::move(settings)) {
    // The chat log row shows the log beside the recording; the analysis takes what it shows.
    m_params.set_bool("chat_find", false);
    m_question = [](QWidget* parent, const QString& title, const QString& text) {
        return QMessageBox::question(parent, title, text) == QMessageBox::Yes;
    };
    m_open = [](const QString& path) {
        return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    };
    // The buttons are custom ones, so the answer is read from the clicked button and not from the
    // result of exec. Cancel is the default, so pressing Enter at once leaves the existing output
    // alone.
    m_replace_question = [](QWidget* parent, const QString& title, const QString& text) {
        QMessageBox box(QMessageBox::Question, title, text, QMessageBox::NoButton, parent);
        QPushButton* replace = box.addButton(trq("btn_replace"), QMessageBox::AcceptRole);
        box.setDefaultButton(box.addButton(trq("btn_cancel"), QMessageBox::RejectRole));
        box.exec();
        return box.clickedButton() == replace;
    };
    m_save_chooser = [](QWidget* parent, const QString& title, const QString& start,
                        const QString& filters, QString* chosen) {
        return QFileDialog::getSaveFileName(parent, title, start, filters, chosen);
    };
    m_shorts_chooser = choose_shorts;
    setAcceptDrops(true);
    setWindowTitle(QString::fromStdString(WINDOW_TITLE));
    resize(1160, 940);
    m_settings.read_remembered(m_params);
    apply_style(*this);
    build_ui();
    set_status(i18n::tr("status_ready"));
    btn_analyze()->setEnabled(true);
    btn_build()->setEnabled(false);
    btn_stop()->setEnabled(false);
    apply_preset();
    m_plan = new StripPlan(
        m_params, m_strip,
        [this](const Timeline& timeline) {
            // Runs when the plan hands over a timeline; storing it before the sync lets the export
            // button reflect the new state.
            m_jobs.keep_timeline(timeline);
            sync_export_button();
        },
        this);
    m_marks = new StripMarks(m_params, m_strip, this);
    watch_input();
    // The delay gives the event loop time to show and lay out the page before it is measured. With
    // the window as context the call is dropped if the window is destroyed first, and the flag
    // skips it if the size was already fitted.
    QTimer::singleShot(60, this, [this] {
        if (!m_sized) _autosize_initial();
    });
    _toggle_advanced();
    _sync_music_controls();
}

// Runs before the members and child widgets are destroyed, so the bridge learns of the closing
// while everything its calls could touch still exists.
App::~App() {
    m_bridge.set_closing();
}

QWidget* App::build_footer() {
    auto* footer = new QWidget(m_page);
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(0, 8, 0, 0);
    row->addStretch(1);
    m_footer = new QLabel(footer);
    m_footer->setObjectName("footer_link");
    QFont f = ui_font(9);
    f.setUnderline(true);
    m_footer->setFont(f);
    m_footer->setCursor(Qt::PointingHandCursor);
    m_footer->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // The label does not open external links by itself, which is why it emits this signal and the
    // address has to be passed to the desktop here.
    connect(m_footer, &QLabel::linkActivated, this,
            [](const QString& url) { QDesktopServices::openUrl(QUrl(url)); });
    relabel_footer();
    row->addWidget(m_footer);
    return footer;
}

// The rights notice is the link to the maker's site, in the window's text colour.
void App::relabel_footer() {
    // Both values go into one arg call, so a percent sign in the first is not taken for a
    // placeholder. The notice is escaped because the label reads rich text, and the colour is set
    // inline since a link would otherwise take the palette's link colour.
    m_footer->setText(QStringLiteral("<a href=\"%1\" style=\"color: #1a2b44;\">%2</a>")
                          .arg(QString::fromUtf8(MAKER_URL), trq("footer_rights").toHtmlEscaped()));
}

// The status line and the progress bar under the Basic panel.
void App::build_status(QVBoxLayout* col) {
    // The label and the bar must exist even though they stay hidden, because set_status and
    // set_progress write to them without a null check.
    m_status = new QLabel(m_page);
    m_status->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    col->addSpacing(6);
    col->addWidget(m_status);
    col->addSpacing(6);
    m_pb = new QProgressBar(m_page);
    m_pb->setRange(0, 100);
    m_pb->setValue(0);
    m_pb->setTextVisible(false);
    col->addWidget(m_pb);
    // The bar at the bottom of the window shows the job, its progress and how it ended; the
    // page's own line and bar would only say the same twice.
    m_status->hide();
    m_pb->hide();
}

// Creation order is also the order down the page. The callbacks capture the window and look up its
// members only when they run, so a panel can be given actions that use parts created further down.
void App::build_ui() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_page = new QWidget(m_scroll);
    m_page->setAutoFillBackground(true);
    auto* col = new QVBoxLayout(m_page);
    col->setContentsMargins(12, 12, 12, 12);
    col->setSpacing(0);
    col->addWidget(build_header());
    col->addSpacing(10);
    col->addLayout(build_path_rows());
    col->addSpacing(6);
    m_track_row = new TrackRow(m_params, m_captions, m_page);
    col->addWidget(m_track_row);
    col->addWidget(m_track_row->note());
    m_basic = new BasicPanel(
        m_params, m_captions,
        {[this] { _apply_basic_mapping(); }, [this] { _save_basic_focus(); },
         [this] { pick_music(); }, [this] { run_basic(); }, [this] { _show_action_level_info(); },
         [this] {
             _toggle_advanced();
             if (m_params.boolean("show_advanced")) bring_into_view(m_advanced);
         }},
        m_page);
    col->addWidget(m_basic);
    m_strip = new TimelineStrip(m_page);
    // The path is fetched through a callback whenever the player asks, so the player needs no copy
    // that could go stale when the input changes.
    m_player = new StripPlayer(
        m_strip, [this] { return paths::given_path(m_params.text("input_file")); }, m_strip);
    m_strip->layout()->addWidget(m_player);
    m_strip->set_on_play([this](double t) { m_player->play_from(t); },
                         [this] { m_player->toggle(); });
    col->addWidget(m_strip);
    col->addSpacing(10);
    build_status(col);
    col->addSpacing(10);
    m_advanced = new AdvancedPanel(
        m_params, m_captions,
        {[this] { apply_preset(); },
         [this](const char* name) { m_settings.keep(m_params, {name}); }, [this] { pick_music(); },
         [this] { analyze(); }, [this] { build(); }, [this] { stop(); },
         [this] { export_for_editor(); }, [this] { export_shorts(); }},
        m_page);
    col->addWidget(m_advanced);
    col->addWidget(build_footer());
    col->addStretch(1);
    m_scroll->setWidget(m_page);
    outer->addWidget(m_scroll);
    // The bar belongs to the window and not to the page, so it stays in sight while the page
    // scrolls and the wheel filter below does not cover it.
    m_bar = new JobBar([this] { stop(); }, [this](const QString& path) { open_path(path); }, this);
    outer->addWidget(m_bar);
    // The wheel scrolls the page from anywhere on it (see eventFilter).
    m_page->installEventFilter(this);
    // The search is recursive but finds only widgets that exist now, so it must stay after the
    // last panel; a widget added to the page later needs the filter installed on its own. The
    // filter also reads the log and the strip, which must exist by then.
    for (QWidget* w : m_page->findChildren<QWidget*>()) w->installEventFilter(this);
}

void App::keep_analysis(const core::AnalysisResult& result) {
    m_plan->keep(result);
    bring_into_view(m_strip);
}

void App::bring_into_view(QWidget* part) {
    // Once the layout has taken the change in: the part's top at the top of the view when it is
    // taller than the view, else all of it in view.
    QTimer::singleShot(0, this, [this, part] {
        // Activating the layout settles pending geometry, without which the position and height
        // below could be those from before a panel was shown or hidden.
        if (m_page->layout()) m_page->layout()->activate();
        const int top = part->mapTo(m_page, QPoint(0, 0)).y();
        QScrollBar* bar = m_scroll->verticalScrollBar();
        const int view = m_scroll->viewport()->height();
        // With a view 700 high, a part 300 high at 1000 is centred on 1150 with a margin of 158,
        // so 992 to 1308 comes into view, 8 pixels of air on each side. A part 690 high would need
        // 706, so its top is placed 8 below the view's edge instead.
        if (part->height() + 16 > view)
            bar->setValue(top - 8);
        else
            m_scroll->ensureVisible(0, top + part->height() / 2, 0, part->height() / 2 + 8);
    });
}

bool App::eventFilter(QObject* watched, QEvent* event) {
    // A focused button takes Enter as it takes Space.
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        auto* button = qobject_cast<QAbstractButton*>(watched);
        if (button && (key == Qt::Key_Return || key == Qt::Key_Enter) && button->isEnabled()) {
            // Returning true afterwards keeps the key from reaching the button or its parents as
            // well, so one press gives one click.
            button->click();
            return true;
        }
    }
    if (event->type() != QEvent::Wheel) return QWidget::eventFilter(watched, event);
    auto* w = qobject_cast<QWidget*>(watched);
    QPlainTextEdit* own_scrolling = log();
    // Whole notches scroll the page by a tenth of its visible height, wherever the pointer is on
    // it; the log keeps its own scrolling, the strip its zoom, and spin boxes and drop-downs keep
    // their values.
    if (!w || w == own_scrolling || own_scrolling->isAncestorOf(w) || w == m_strip->canvas())
        return QWidget::eventFilter(watched, event);
    const auto* wheel = static_cast<QWheelEvent*>(event);
    // The sign is turned because a wheel moved towards the user reports a negative angle while the
    // scroll bar grows downwards. One notch down is -120, giving 1 unit, which moves a view 800
    // high by 80 pixels.
    const int units = static_cast<int>(-wheel->angleDelta().y() / 120.0);
    if (units != 0) {
        QScrollBar* bar = m_scroll->verticalScrollBar();
        bar->setValue(bar->value() + units * (m_scroll->viewport()->height() / 10));
    }
    // Consuming the event is what keeps a drop-down or spin box under the pointer from changing
    // its value.
    return true;
}

void App::logline(const std::string& text) {
    log()->appendPlainText(qs(text));
    // Appending follows the text only when the log is already at its end, so this brings the
    // newest line into view even after the user scrolled up.
    log()->verticalScrollBar()->setValue(log()->verticalScrollBar()->maximum());
}

void App::set_status(const std::string& text) {
    m_status->setText(qs(text));
}

void App::set_progress(double fraction) {
    // The page's bar gets a clamped whole percentage, so 0.426 shows as 43 and 1.2 as 100, while
    // the job bar is given the fraction as it came.
    const double pct = clamp(fraction * 100.0, 0.0, 100.0);
    m_pb->setValue(static_cast<int>(std::lround(pct)));
    m_bar->progress(fraction);
}

QString App::input_file() const {
    return qs(m_params.text("input_file"));
}
QString App::output_file() const {
    return qs(m_params.text("output_file"));
}
void App::set_input_file(const QString& path) {
    m_params.set_text("input_file", path.toStdString());
}
void App::set_output_file(const QString& path) {
    m_params.set_text("output_file", path.toStdString());
}

// The catalogue must switch first, since the captions and option labels are then fetched from it.
// The action label is stored as text, so it is made again from the numeric level in the new
// language.
void App::_on_lang_change() {
    std::string code = lang_code();
    i18n::set_lang(code);
    m_settings.keep_language(i18n::current_lang());
    _refresh_i18n();
    core::_refresh_option_labels(m_params);
    m_params.set_text("basic_action_label",
                      core::_action_level_to_label(core::action_level(m_params), lang_code()));
}

// Also works before the selector exists or while it has no data, and gives "en" then.
std::string App::lang_code() const {
    const std::string code = m_lang ? m_lang->currentData().toString().toStdString() : "";
    return code.empty() ? std::string("en") : code;
}

void App::_refresh_i18n() {
    m_captions.refresh();
    if (m_relabel_tagline) m_relabel_tagline();
    if (m_strip) m_strip->relabel();
    if (m_player) m_player->relabel();
    relabel_footer();
    m_bar->relabel();
}

void App::apply_preset() {
    // The baseline is captured before the Basic mapping changes the parameters. Later Basic
    // changes are worked out from that baseline; capturing after the mapping would take already
    // mapped values for the preset's own.
    core::apply_preset(m_params, [this] {
        _capture_baseline();
        _apply_basic_mapping();
    });
}

void App::_capture_baseline() {
    _baseline = core::_capture_baseline(m_params);
}

void App::_apply_basic_mapping() {
    core::_apply_basic_mapping(m_params, _baseline, lang_code());
    _sync_music_controls();
}

void App::_sync_music_controls() {
    // The pointer is null until the Basic panel's constructor has returned, so a call arriving
    // during construction has nothing to update.
    if (!m_basic) return;
    const bool on = core::music_row_enabled(m_params);
    m_basic->music_entry()->setEnabled(on);
    m_basic->music_button()->setEnabled(on);
}

void App::_on_basic_mute_toggle() {
    _apply_basic_mapping();
    _save_basic_focus();
}

void App::_save_basic_action_level() {
    _save_basic_focus();
}

void App::_save_basic_focus() {
    m_settings.keep(m_params, {"basic_action_level", "basic_mute_ff"});
}

void App::_show_action_level_info() {
    m_info_box(this, trq("action_info_title"), trq("action_info_text"));
}

// Reads the parameter and does not flip it, so it can be called again at no cost, as the
// constructor does to set the first state.
void App::_toggle_advanced() {
    m_advanced->setVisible(m_params.boolean("show_advanced"));
    m_track_row->show_or_hide();
}

void App::watch_input() {
    m_params.subscribe("input_file", [this](const core::ParamValue&) {
        follow_input();
        find_chat_log();
        m_player->forget_recording();
    });
}

void App::follow_input() {
    const std::string input = paths::given_path(input_file().toStdString());
    const QString output = output_file().trimmed();
    // An output typed by the user differs from the last filled path and is left alone. An empty
    // output counts as free to fill, so clearing the field lets the next input change fill it
    // again. An empty input leaves the output as it was.
    if (input.empty() || (!output.isEmpty() && output != m_filled_output)) return;
    m_filled_output = qs(paths::default_output_for(input));
    set_output_file(m_filled_output);
}

// The first candidate that exists and looks like a chat log wins. The row is written even when
// none does, so a log belonging to the previous input, including one chosen by hand, does not stay
// behind.
void App::find_chat_log() {
    const std::string input = paths::given_path(input_file().toStdString());
    std::string found;
    for (const std::string& candidate : analysis::chat_log_candidates(input)) {
        // By its beginning only: a long stream's log can be large, and this runs as the input
        // changes.
        if (!input.empty() && paths::is_file(candidate) &&
            analysis::looks_like_chat_log(candidate)) {
            found = candidate;
            break;
        }
    }
    m_params.set_text("chat_file", found);
}

void App::open_path(const QString& path) {
    if (!m_open(path)) m_bar->cannot_open(path);
}

void App::refresh_tracks() {
    m_track_row->refresh();
}

void App::_autosize_initial() {
    // Set before the screen is looked up, so the first fitting counts as done even when there is
    // no screen and the constructor's size stays.
    m_sized = true;
    // The size hint is read below, and it is current only once the layout has taken in the panels
    // shown or hidden so far.
    if (m_page->layout()) m_page->layout()->activate();
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect room = screen->availableGeometry();
    resize(initial_window_size(room.width(), room.height(), m_page->sizeHint().height()));
}

}  // namespace brelvik::gui
