#include "app.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QStyleFactory>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <cmath>

#include "bindings.h"
#include "window_jobs.h"
#include "core/preflight.h"
#include "common/paths.h"
#include "common/text.h"
#include "i18n/catalogue.h"
#include "media/process.h"
#include "media/scratch.h"
#include "media/tools.h"
#include "platform/platform.h"
#include "render/export.h"

namespace brelvik::gui {
namespace {

constexpr const char* kBackground = "#e6f4ff";
constexpr const char* kText = "#1a2b44";

QString qs(const std::string& s) { return QString::fromStdString(s); }
QString trq(const char* key) { return qs(i18n::tr(key)); }

// Qt's filter syntax: "Name (*.a *.b)". "*.*" would hide files without a dot outside Windows.
QString filter(const char* name_key, const QString& patterns) {
    QString p = patterns;
    p.replace(';', ' ');
    return trq(name_key) + " (" + p + ")";
}

QString ui_family() {
    return QFontDatabase::hasFamily("Segoe UI") ? QStringLiteral("Segoe UI")
                                                 : QApplication::font().family();
}

QFont ui_font(int points, bool bold = false) {
    QFont f(ui_family(), points);
    f.setBold(bold);
    return f;
}

}  // namespace

void default_error_box(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::critical(parent, title, text);
}

void default_info_box(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::information(parent, title, text);
}

QSize initial_window_size(int screen_w, int screen_h, int page_height) {
    const int width = screen_w > 980 ? std::min(1160, std::max(900, screen_w - 80))
                                     : std::max(820, screen_w - 40);
    const int needed = page_height > 0 ? page_height + 40 : 940;
    const int height = std::min(needed, static_cast<int>(0.92 * screen_h));
    return {width, height};
}

bool set_caption(QWidget* widget, const QString& text) {
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        label->setText(text);
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        button->setText(text);
    } else if (auto* box = qobject_cast<QGroupBox*>(widget)) {
        box->setTitle(text);
    } else {
        return false;
    }
    return true;
}

App::App(config::Settings settings, QWidget* parent) : QWidget(parent), _settings(std::move(settings)) {
    setWindowTitle(QString::fromStdString(WINDOW_TITLE));
    resize(1160, 940);
    m_analyze_job = run_window_analysis;
    m_build_job = run_window_build;
    m_params.set_number("basic_action_level", config::stored_action_level(_settings));
    m_params.set_bool("basic_mute_ff", config::stored_mute(_settings));
    m_params.set_bool("fast_mode", config::stored_truth(_settings, "fast_mode"));
    _setup_style();
    _build_ui();
    set_status(i18n::tr("status_ready"));
    btn_analyze->setEnabled(true);
    btn_build->setEnabled(false);
    btn_stop->setEnabled(false);
    apply_preset();
    QTimer::singleShot(60, this, [this] { _autosize_initial(); });
    _advanced_frames = {adv_container};
    _toggle_advanced();
    _sync_music_controls();
}

App::~App() {
    m_bridge.set_closing();
    qApp->removeEventFilter(this);
    // The widgets go before the parameter model they are bound to.
    delete layout();
    qDeleteAll(findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
}

template <typename W>
W* App::keyed(W* widget, const char* key) {
    set_caption(widget, trq(key));
    _i18n_widgets.emplace_back(widget, key);
    return widget;
}

void App::_setup_style() {
    if (QStyle* fusion = QStyleFactory::create("Fusion")) QApplication::setStyle(fusion);
    QApplication::setFont(ui_font(10));
    setFont(ui_font(10));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(kBackground));
    pal.setColor(QPalette::WindowText, QColor(kText));
    pal.setColor(QPalette::Button, QColor("#f4f9ff"));
    QApplication::setPalette(pal);
    setPalette(pal);
    setAutoFillBackground(true);
    setStyleSheet(QStringLiteral(
        "QGroupBox { font-weight: bold; color: %1; margin-top: 10px; }"
        "QGroupBox::title { subcontrol-origin: margin; left: 8px; padding: 0 3px; }"
        "QGroupBox QLabel, QGroupBox QCheckBox, QGroupBox QPushButton, QGroupBox QComboBox,"
        " QGroupBox QLineEdit, QGroupBox QAbstractSpinBox, QGroupBox QPlainTextEdit"
        " { font-weight: normal; }"
        "QLabel, QCheckBox { color: %1; }"
        "QPushButton { padding: 6px; }"
        "QComboBox, QLineEdit { padding: 4px; }"
        "QPushButton#btn_basic_run { background: #0b3d91; color: white; border: none;"
        " padding: 10px 14px; font-weight: bold; font-size: 11pt; }"
        "QPushButton#btn_basic_run:pressed { background: #0a3175; color: white; }"
        "QPushButton#btn_basic_run:disabled { background: #7f96bd; color: #e8eef8; }"
        "QSlider::groove:horizontal { height: 16px; background: #c9def2; border-radius: 4px; }"
        "QSlider::handle:horizontal { width: 36px; margin: -4px 0; background: #0b3d91;"
        " border-radius: 4px; }"
        "QPlainTextEdit { background: #ffffff; }")
                      .arg(kText));
}

QWidget* App::build_header() {
    auto* header = new QWidget(page);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    auto* logo = new QLabel(header);
    QPixmap raw(qs(media::resource_path("logo.png")));
    if (!raw.isNull()) {
        m_logo = raw.scaled(680, 110, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        logo->setPixmap(m_logo);
    } else {
        logo->setText(QString::fromUtf8(APP_NAME));
        logo->setFont(ui_font(16, true));
    }
    // The background picture is kept but never shown: the page covers the whole window.
    m_background = QPixmap(qs(media::resource_path("bg.png")));
    row->addWidget(logo);
    row->addStretch(1);
    row->addWidget(keyed(new QLabel(header), "label_lang"));
    row->addSpacing(6);
    cb_lang = new QComboBox(header);
    for (const auto& code : i18n::LANGS()) cb_lang->addItem(qs(code));
    cb_lang->setCurrentText(qs(i18n::current_lang()));
    cb_lang->setMinimumWidth(char_width(cb_lang, 5) + 30);
    connect(cb_lang, &QComboBox::activated, this, [this](int) { _on_lang_change(); });
    row->addWidget(cb_lang);
    return header;
}

QWidget* App::build_basic_panel() {
    auto* box = keyed(new QGroupBox(page), "frame_basic_title");
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(10, 16, 10, 10);
    grid->setColumnStretch(1, 1);

    auto* title = keyed(new QLabel(box), "basic_ff_title");
    title->setFont(ui_font(11, true));
    title->setStyleSheet("font-weight: bold;");
    grid->addWidget(title, 0, 0, Qt::AlignLeft);
    auto* info = new QPushButton(QString::fromUtf8("ℹ"), box);
    info->setFixedWidth(char_width(info, 3) + 16);
    connect(info, &QPushButton::clicked, this, &App::_show_action_level_info);
    auto* info_cell = new QHBoxLayout();
    info_cell->addSpacing(8);
    info_cell->addWidget(info);
    info_cell->addStretch(1);
    grid->addLayout(info_cell, 0, 1);
    level_label = new QLabel(box);
    level_label->setFont(ui_font(14, true));
    level_label->setStyleSheet("font-weight: bold;");
    level_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    level_label->setText(qs(m_params.text("basic_action_label")));
    observe_while_alive(level_label, m_params, "basic_action_label", [this](const core::ParamValue& v) {
        level_label->setText(qs(std::get<std::string>(v)));
    });
    grid->addWidget(level_label, 0, 2, Qt::AlignRight);

    grid->addWidget(keyed(new QLabel(box), "basic_ff_sub"), 1, 0, 1, 3, Qt::AlignLeft);

    // The slider with a labelled tick at every level.
    auto* slider_box = new QWidget(box);
    auto* slider_col = new QVBoxLayout(slider_box);
    slider_col->setContentsMargins(0, 2, 0, 8);
    slider = new QSlider(Qt::Horizontal, slider_box);
    slider->setRange(1, 5);
    slider->setSingleStep(1);
    slider->setPageStep(1);
    slider->setTickPosition(QSlider::TicksBelow);
    slider->setTickInterval(1);
    slider->setValue(static_cast<int>(core::action_level(m_params)));
    slider->installEventFilter(this);
    connect(slider, &QSlider::valueChanged, this, [this](int v) {
        if (m_params.integer("basic_action_level") != v) {
            m_params.set_number("basic_action_level", v);
            _apply_basic_mapping();
        }
    });
    // A level chosen with the keys (arrows, Page Up/Down, Home/End) or a click beside the handle
    // is kept at once; a drag is kept when the mouse is released (see eventFilter).
    connect(slider, &QAbstractSlider::actionTriggered, this, [this](int action) {
        if (action == QAbstractSlider::SliderMove || action == QAbstractSlider::SliderNoAction) return;
        QTimer::singleShot(0, this, [this] { _save_basic_action_level(); });
    });
    observe_while_alive(slider, m_params, "basic_action_level", [this](const core::ParamValue& v) {
        const int level = static_cast<int>(std::get<double>(v));
        if (slider->value() != level) slider->setValue(level);
    });
    slider_col->addWidget(slider);
    auto* ticks = new QHBoxLayout();
    ticks->setContentsMargins(12, 0, 12, 0);
    for (int i = 1; i <= 5; ++i) {
        auto* t = new QLabel(QString::number(i), slider_box);
        ticks->addWidget(t, 0, i == 1 ? Qt::AlignLeft : i == 5 ? Qt::AlignRight : Qt::AlignHCenter);
        if (i < 5) ticks->addStretch(1);
    }
    slider_col->addLayout(ticks);
    grid->addWidget(slider_box, 2, 0, 1, 3);

    auto* mute = keyed(new QCheckBox(box), "basic_mute_ff");
    bind_check(mute, m_params, "basic_mute_ff");
    connect(mute, &QCheckBox::clicked, this, [this] { _on_basic_mute_toggle(); });
    auto* mute_cell = new QVBoxLayout();
    mute_cell->setContentsMargins(0, 2, 0, 6);
    mute_cell->addWidget(mute);
    grid->addLayout(mute_cell, 3, 0, 1, 3, Qt::AlignLeft);

    auto* music = new QHBoxLayout();
    music->addWidget(keyed(new QLabel(box), "basic_music_label"));
    music->addSpacing(8);
    ent_music_basic = new QLineEdit(box);
    bind_entry(ent_music_basic, m_params, "music_path");
    music->addWidget(ent_music_basic, 1);
    music->addSpacing(8);
    btn_music_basic = keyed(new QPushButton(box), "btn_pick_music");
    connect(btn_music_basic, &QPushButton::clicked, this, &App::pick_music);
    music->addWidget(btn_music_basic);
    grid->addLayout(music, 4, 0, 1, 3);

    btn_basic_run = keyed(new QPushButton(box), "btn_basic_run");
    btn_basic_run->setObjectName("btn_basic_run");
    btn_basic_run->setCursor(Qt::PointingHandCursor);
    btn_basic_run->setFlat(true);
    connect(btn_basic_run, &QPushButton::clicked, this, &App::run_basic);
    auto* run_cell = new QVBoxLayout();
    run_cell->setContentsMargins(0, 10, 0, 0);
    run_cell->addWidget(btn_basic_run);
    grid->addLayout(run_cell, 5, 0, 1, 3);

    auto* adv = keyed(new QCheckBox(box), "lbl_show_advanced");
    bind_check(adv, m_params, "show_advanced");
    connect(adv, &QCheckBox::toggled, this, [this] { _toggle_advanced(); });
    auto* adv_cell = new QVBoxLayout();
    adv_cell->setContentsMargins(0, 8, 0, 0);
    adv_cell->addWidget(adv);
    grid->addLayout(adv_cell, 6, 0, 1, 3, Qt::AlignLeft);
    return box;
}

QWidget* App::build_advanced() {
    adv_container = new QWidget(page);
    auto* col = new QVBoxLayout(adv_container);
    col->setContentsMargins(0, 6, 0, 0);
    col->setSpacing(10);

    auto field = [this](QWidget* parent, const char* name) {
        return new NumberField(m_params, name, parent);
    };
    auto titled = [this](const char* key) {
        auto* box = keyed(new QGroupBox(adv_container), key);
        return box;
    };

    // Profile.
    {
        auto* box = titled("row_profile");
        auto* row = new QHBoxLayout(box);
        row->setContentsMargins(10, 16, 10, 10);
        row->addWidget(keyed(new QLabel(box), "lbl_preset"));
        row->addSpacing(8);
        cb_preset = new QComboBox(box);
        for (const auto& p : core::PRESETS()) cb_preset->addItem(qs(p.name));
        cb_preset->setMinimumWidth(char_width(cb_preset, 12) + 30);
        bind_choice(cb_preset, m_params, "preset");
        // The chosen entry is applied: the model is written here, because this signal comes
        // before the binding's own (textActivated).
        connect(cb_preset, &QComboBox::activated, this, [this](int index) {
            m_params.set_text("preset", cb_preset->itemText(index).toStdString());
            apply_preset();
        });
        row->addWidget(cb_preset);
        row->addSpacing(26);
        row->addWidget(keyed(new QLabel(box), "lbl_target_min"));
        row->addSpacing(6);
        row->addWidget(field(box, "target_min"));
        row->addSpacing(18);
        auto* fit = keyed(new QCheckBox(box), "lbl_auto_fit");
        bind_check(fit, m_params, "auto_fit");
        row->addWidget(fit);
        row->addStretch(1);
        col->addWidget(box);
    }
    // A grid of caption and field pairs, each line 8 px below the one before.
    auto pairs = [&](QGroupBox* box, int columns,
                     const std::vector<std::vector<std::pair<const char*, QWidget*>>>& lines) {
        auto* grid = new QGridLayout(box);
        grid->setContentsMargins(10, 16, 10, 10);
        grid->setVerticalSpacing(8);
        for (int c = 0; c < columns; ++c) grid->setColumnStretch(c, 1);
        for (size_t r = 0; r < lines.size(); ++r) {
            int c = 0;
            for (const auto& [key, widget] : lines[r]) {
                if (key) grid->addWidget(keyed(new QLabel(box), key), static_cast<int>(r), c++);
                grid->addWidget(widget, static_cast<int>(r), c, 1, key ? 1 : 4, Qt::AlignLeft);
                c += key ? 1 : 4;
            }
        }
        return grid;
    };
    {
        auto* box = titled("frame_analysis_title");
        pairs(box, 8,
              {{{"lbl_window_sec", field(box, "window_sec")},
                {"lbl_voice_w", field(box, "w_voice")},
                {"lbl_motion_w", field(box, "w_motion")},
                {"lbl_scene_w", field(box, "w_scene")}},
               {{"lbl_voice_excite", field(box, "voice_excite")},
                {"lbl_scene_thresh", field(box, "scene_thresh")},
                {"lbl_motion_fps", field(box, "motion_fps")},
                {"lbl_audio_step", field(box, "audio_step")}}});
        col->addWidget(box);
    }
    {
        auto* box = titled("frame_smart_title");
        auto code_combo = [&](QComboBox*& combo, const char* label_param) {
            combo = new QComboBox(box);
            combo->setMinimumWidth(char_width(combo, 10) + 30);
            bind_choice(combo, m_params, label_param);
            return combo;
        };
        auto* hint = keyed(new QLabel(box), "lbl_audio_source_hint");
        pairs(box, 10,
              {{{"lbl_hi_top_pct", field(box, "hi_top_pct")},
                {"lbl_mid_top_pct", field(box, "mid_top_pct")},
                {"lbl_min_seg", field(box, "min_seg")},
                {"lbl_mid_behavior", code_combo(cb_beh_m, "behavior_m_ui")},
                {"lbl_low_behavior", code_combo(cb_beh_l, "behavior_l_ui")}},
               {{"lbl_speed_h", field(box, "speed_h")},
                {"lbl_speed_m", field(box, "speed_m")},
                {"lbl_speed_l", field(box, "speed_l")}},
               {{"lbl_audio_mid", code_combo(cb_aud_m, "audio_mid_mode_ui")},
                {"lbl_audio_low", code_combo(cb_aud_l, "audio_low_mode_ui")},
                {nullptr, hint}}});
        // The code drop-downs offer the labels of the current language.
        auto fill = [this] {
            const std::pair<QComboBox*, std::vector<std::string>> lists[] = {
                {cb_beh_m, core::behavior_choices()}, {cb_beh_l, core::behavior_choices()},
                {cb_aud_m, core::audio_choices()}, {cb_aud_l, core::audio_choices()}};
            for (const auto& [combo, choices] : lists) {
                const QSignalBlocker block(combo);
                combo->clear();
                for (const auto& c : choices) combo->addItem(qs(c));
            }
        };
        fill();
        const int id = m_params.on_option_labels(fill);
        connect(box, &QObject::destroyed, this, [this, id] { m_params.unsubscribe(id); });
        for (auto [combo, param] : {std::pair{cb_beh_m, "behavior_m_ui"}, {cb_beh_l, "behavior_l_ui"},
                                    {cb_aud_m, "audio_mid_mode_ui"}, {cb_aud_l, "audio_low_mode_ui"}}) {
            combo->setCurrentText(qs(m_params.text(param)));
        }
        col->addWidget(box);
    }
    {
        auto* box = titled("frame_music_title");
        auto* v = new QVBoxLayout(box);
        v->setContentsMargins(10, 16, 10, 10);
        auto* line1 = new QHBoxLayout();
        auto* entry = new QLineEdit(box);
        bind_entry(entry, m_params, "music_path");
        line1->addWidget(entry, 1);
        line1->addSpacing(6);
        auto* browse = keyed(new QPushButton(box), "btn_pick_music");
        connect(browse, &QPushButton::clicked, this, &App::pick_music);
        line1->addWidget(browse);
        line1->addSpacing(6);
        v->addLayout(line1);
        v->addSpacing(8);
        auto* line2 = new QHBoxLayout();
        const std::pair<const char*, const char*> fades[] = {
            {"lbl_fade_in", "music_fade_in"}, {"lbl_fade_out", "music_fade_out"}, {"lbl_volume", "music_volume"}};
        for (size_t i = 0; i < 3; ++i) {
            if (i) line2->addSpacing(10);
            line2->addWidget(keyed(new QLabel(box), fades[i].first));
            line2->addSpacing(6);
            line2->addWidget(field(box, fades[i].second));
            line2->addSpacing(6);
        }
        line2->addStretch(1);
        v->addLayout(line2);
        v->addSpacing(6);
        v->addWidget(keyed(new QLabel(box), "lbl_music_note"), 0, Qt::AlignLeft);
        col->addWidget(box);
    }
    {
        auto* box = titled("frame_encode_title");
        auto* row = new QHBoxLayout(box);
        row->setContentsMargins(10, 16, 10, 10);
        row->addWidget(keyed(new QLabel(box), "lbl_enc_preset"));
        auto* enc = new QComboBox(box);
        for (const auto& c : core::find_param("preset_enc")->choices) enc->addItem(qs(c));
        enc->setMinimumWidth(char_width(enc, 10) + 30);
        bind_choice(enc, m_params, "preset_enc");
        row->addWidget(enc);
        row->addSpacing(20);
        row->addWidget(keyed(new QLabel(box), "lbl_crf"));
        row->addWidget(field(box, "crf"));
        row->addSpacing(20);
        row->addWidget(keyed(new QLabel(box), "lbl_audio_bitrate"));
        auto* ab = new QLineEdit(box);
        ab->setFixedWidth(char_width(ab, 8) + 12);
        bind_entry(ab, m_params, "ab");
        row->addWidget(ab);
        row->addSpacing(20);
        auto* fast = keyed(new QCheckBox(box), "lbl_fast_mode");
        bind_check(fast, m_params, "fast_mode");
        connect(fast, &QCheckBox::clicked, this, [this] {
            _settings["fast_mode"] = m_params.boolean("fast_mode");
            config::save_settings(_settings);
        });
        row->addWidget(fast);
        row->addStretch(1);
        col->addWidget(box);
    }
    {
        auto* box = titled("row_actions");
        auto* row = new QHBoxLayout(box);
        row->setContentsMargins(10, 16, 10, 10);
        btn_analyze = keyed(new QPushButton(box), "btn_analyze");
        btn_build = keyed(new QPushButton(box), "btn_build");
        btn_stop = keyed(new QPushButton(box), "btn_stop");
        connect(btn_analyze, &QPushButton::clicked, this, &App::analyze);
        connect(btn_build, &QPushButton::clicked, this, &App::build);
        connect(btn_stop, &QPushButton::clicked, this, &App::stop);
        row->addWidget(btn_analyze);
        row->addSpacing(8);
        row->addWidget(btn_build);
        row->addSpacing(8);
        row->addWidget(btn_stop);
        row->addStretch(1);
        col->addWidget(box);
    }
    log = new QPlainTextEdit(adv_container);
    log->setReadOnly(true);
    log->setFixedHeight(QFontMetrics(log->font()).lineSpacing() * 18 + 12);
    col->addWidget(log);
    return adv_container;
}

QWidget* App::build_footer() {
    auto* footer = new QWidget(page);
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(0, 8, 0, 0);
    row->addStretch(1);
    auto* link = keyed(new QLabel(footer), "footer_rights");
    QFont f = ui_font(9);
    f.setUnderline(true);
    link->setFont(f);
    link->setCursor(Qt::PointingHandCursor);
    link->installEventFilter(this);
    link->setObjectName("footer_link");
    row->addWidget(link);
    return footer;
}

void App::_build_ui() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    page = new QWidget(scroll);
    page->setAutoFillBackground(true);
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(12, 12, 12, 12);
    col->setSpacing(0);

    col->addWidget(build_header());
    col->addSpacing(10);

    auto* rows = new QGridLayout();
    rows->setColumnStretch(1, 1);
    rows->setVerticalSpacing(12);
    rows->setHorizontalSpacing(8);
    rows->setContentsMargins(0, 6, 0, 6);
    std::vector<QPushButton*> row_buttons;
    auto add_row = [&](int r, const char* label_key, const char* param, QLineEdit*& entry,
                       const char* btn_key, void (App::*pick)()) {
        rows->addWidget(keyed(new QLabel(page), label_key), r, 0);
        auto* line = new QHBoxLayout();
        entry = new QLineEdit(page);
        bind_entry(entry, m_params, param);
        line->addWidget(entry, 1);
        line->addSpacing(6);
        auto* btn = keyed(new QPushButton(page), btn_key);
        connect(btn, &QPushButton::clicked, this, pick);
        line->addWidget(btn);
        rows->addLayout(line, r, 1);
        row_buttons.push_back(btn);
    };
    add_row(0, "row_input", "input_file", ent_input, "btn_pick_video", &App::pick_input);
    add_row(1, "row_output", "output_file", ent_output, "btn_pick_output", &App::pick_output);
    // Both choosers as wide as the wider caption in any language, so the entries line up.
    int widest = 0;
    for (QPushButton* b : row_buttons) {
        for (const char* key : {"btn_pick_video", "btn_pick_output"}) {
            for (const auto& lang : i18n::LANGS()) {
                const std::string& caption = i18n::UI_STRINGS().at(lang).at(key);
                widest = std::max(widest, b->fontMetrics().horizontalAdvance(qs(caption)));
            }
        }
    }
    for (QPushButton* b : row_buttons) b->setMinimumWidth(widest + 24);
    col->addLayout(rows);
    col->addSpacing(6);

    col->addWidget(build_basic_panel());
    col->addSpacing(10);
    status = new QLabel(page);
    status->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    col->addSpacing(6);
    col->addWidget(status);
    col->addSpacing(6);
    pb = new QProgressBar(page);
    pb->setRange(0, 100);
    pb->setValue(0);
    pb->setTextVisible(false);
    col->addWidget(pb);
    col->addSpacing(10);
    col->addWidget(build_advanced());
    col->addWidget(build_footer());
    col->addStretch(1);

    scroll->setWidget(page);
    outer->addWidget(scroll);
    qApp->installEventFilter(this);
}

bool App::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Wheel) {
        auto* w = qobject_cast<QWidget*>(watched);
        // Whole notches scroll the page by a tenth of its visible height, wherever the pointer
        // is in the window; the log keeps its own scrolling.
        if (w && w->window() == this && !(log && (w == log || log->isAncestorOf(w)))) {
            const auto* wheel = static_cast<QWheelEvent*>(event);
            const int units = static_cast<int>(-wheel->angleDelta().y() / 120.0);
            if (units != 0) {
                QScrollBar* bar = scroll->verticalScrollBar();
                bar->setValue(bar->value() + units * (scroll->viewport()->height() / 10));
            }
            return true;
        }
    }
    if (event->type() == QEvent::MouseButtonRelease) {
        auto* me = static_cast<QMouseEvent*>(event);
        if (watched == slider && me->button() == Qt::LeftButton) {
            QTimer::singleShot(0, this, [this] { _save_basic_action_level(); });
        } else if (watched->objectName() == "footer_link" && me->button() == Qt::LeftButton) {
            QDesktopServices::openUrl(QUrl(QString::fromUtf8(MAKER_URL)));
        }
    }
    return QWidget::eventFilter(watched, event);
}

void App::flush() {
    // Shows a report at once, also while the UI thread is busy in a long handler.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void App::logline(const std::string& text) {
    log->appendPlainText(qs(text));
    log->verticalScrollBar()->setValue(log->verticalScrollBar()->maximum());
    flush();
}

void App::set_status(const std::string& text) {
    status->setText(qs(text));
    flush();
}

void App::set_progress(double fraction) {
    const double pct = clamp(fraction * 100.0, 0.0, 100.0);
    pb->setValue(static_cast<int>(std::lround(pct)));
    flush();
}

QString App::input_file() const { return qs(m_params.text("input_file")); }
QString App::output_file() const { return qs(m_params.text("output_file")); }
void App::set_input_file(const QString& path) { m_params.set_text("input_file", path.toStdString()); }
void App::set_output_file(const QString& path) { m_params.set_text("output_file", path.toStdString()); }

void App::error_box(const char* key) { m_error_box(this, trq("msg_err_title"), trq(key)); }

void App::start_job(const JobBody& body, const char* status_key) {
    _stop = false;
    btn_analyze->setEnabled(false);
    btn_build->setEnabled(false);
    btn_basic_run->setEnabled(false);
    btn_stop->setEnabled(true);
    set_progress(0.0);
    set_status(i18n::tr(status_key));
    m_job_running = true;
    QThread* worker = QThread::create([this, body] {
        if (body) body(*this);
    });
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

void App::end_analysis_job() {
    btn_analyze->setEnabled(true);
    btn_stop->setEnabled(false);
    btn_basic_run->setEnabled(true);
    m_job_running = false;
}

void App::end_build_job() {
    btn_analyze->setEnabled(true);
    btn_build->setEnabled(true);
    btn_stop->setEnabled(false);
    btn_basic_run->setEnabled(true);
    m_job_running = false;
}

bool App::refused(const std::optional<core::Refusal>& refusal) {
    if (!refusal) return false;
    m_error_box(this, trq("msg_err_title"), qs(refusal->text()));
    return true;
}

bool App::output_refused() {
    const std::string in = text::trim(input_file().toStdString());
    const std::string out = render::output_path_for(output_file().toStdString());
    const std::string music = text::trim(m_params.text("music_path"));
    return refused(core::check_output_target(in, out, music)) ||
           refused(core::check_media(in, music)) || refused(core::check_output_writable(out));
}

void App::analyze() {
    if (m_job_running) return;
    const std::string in = text::trim(input_file().toStdString());
    if (in.empty() || !media::path_exists(in)) {
        error_box("err_missing_input");
        _auto_build_after_analyze = false;
        return;
    }
    if (refused(core::check_media(in, {}))) {
        _auto_build_after_analyze = false;
        return;
    }
    start_job(m_analyze_job, "status_analyzing");
}

void App::build() {
    if (m_job_running) return;
    const std::string in = text::trim(input_file().toStdString());
    const std::string out = text::trim(output_file().toStdString());
    if (in.empty() || !media::path_exists(in)) {
        error_box("err_missing_input");
        return;
    }
    if (out.empty()) {
        error_box("err_missing_output");
        return;
    }
    if (!_timeline || _timeline->empty()) {
        error_box("err_analyze_first");
        return;
    }
    if (output_refused()) return;
    start_job(m_build_job, "status_building");
}

void App::run_basic() {
    if (m_job_running) return;
    const std::string in = text::trim(input_file().toStdString());
    const std::string out = text::trim(output_file().toStdString());
    if (in.empty() || !media::path_exists(in)) {
        error_box("err_missing_input");
        return;
    }
    if (out.empty()) {
        error_box("err_missing_output");
        return;
    }
    if (output_refused()) return;
    _auto_build_after_analyze = true;
    analyze();
}

void App::finish_analysis(bool completed, const std::string& error) {
    if (completed) {
        set_status(i18n::tr("status_analysis_done"));
        btn_build->setEnabled(true);
    } else if (!error.empty()) {
        set_status(i18n::tr("status_error"));
    }
    const bool chain = _auto_build_after_analyze;
    _auto_build_after_analyze = false;
    end_analysis_job();
    if (completed && chain) m_bridge.post([this] { build(); });
    if (!completed && !error.empty() && !m_params.boolean("show_advanced")) {
        m_error_box(this, trq("msg_err_title"), qs(error));
    }
}

void App::finish_build(bool succeeded) {
    set_status(i18n::tr(succeeded ? "status_done" : "status_error"));
    end_build_job();
}

void App::stop() {
    _stop = true;
    set_status(i18n::tr("status_stop_requested"));
}

void App::pick_input() {
    const QString path = QFileDialog::getOpenFileName(
        this, trq("dlg_pick_video"), QString(),
        filter("filetype_video", "*.mp4;*.mkv;*.mov;*.webm;*.m4v") + ";;" +
            filter("filetype_all", platform::all_files_pattern()));
    if (path.isEmpty()) return;
    set_input_file(path);
    if (output_file().isEmpty()) {
        set_output_file(qs(paths::default_output_for(path.toStdString())));
    }
}

void App::pick_output() {
    QFileDialog dialog(this, trq("dlg_pick_output"), QString(), filter("filetype_mp4", "*.mp4"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix("mp4");
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    set_output_file(dialog.selectedFiles().front());
}

void App::pick_music() {
    const QString path = QFileDialog::getOpenFileName(
        this, trq("dlg_pick_music"), QString(),
        filter("filetype_audio", "*.mp3;*.wav;*.m4a;*.aac;*.flac") + ";;" +
            filter("filetype_all", platform::all_files_pattern()));
    if (path.isEmpty()) return;
    m_params.set_text("music_path", path.toStdString());
}

void App::_on_lang_change() {
    std::string code = text::to_lower(cb_lang->currentText().toStdString());
    if (code.empty()) code = "en";
    i18n::set_lang(code);
    _settings["lang"] = i18n::current_lang();
    config::save_settings(_settings);
    _refresh_i18n();
    core::_refresh_option_labels(m_params);
    m_params.set_text("basic_action_label",
                      core::_action_level_to_label(core::action_level(m_params),
                                                    cb_lang->currentText().toStdString()));
}

void App::_refresh_i18n() {
    for (const auto& [widget, key] : _i18n_widgets) {
        if (widget) set_caption(widget, qs(i18n::tr(key)));
    }
}

void App::apply_preset() {
    core::apply_preset(m_params, [this] {
        _capture_baseline();
        _apply_basic_mapping();
    });
}

void App::_capture_baseline() { _baseline = core::_capture_baseline(m_params); }

void App::_apply_basic_mapping() {
    core::_apply_basic_mapping(m_params, _baseline,
                                cb_lang ? cb_lang->currentText().toStdString() : std::string());
    _sync_music_controls();
}

void App::_sync_music_controls() {
    const bool on = core::music_row_enabled(m_params);
    if (ent_music_basic) ent_music_basic->setEnabled(on);
    if (btn_music_basic) btn_music_basic->setEnabled(on);
}

void App::_on_basic_mute_toggle() {
    _apply_basic_mapping();
    _save_basic_focus();
}

void App::_save_basic_action_level() { _save_basic_focus(); }

void App::_save_basic_focus() {
    _settings["basic_action_level"] = core::action_level(m_params);
    _settings["basic_mute_ff"] = m_params.boolean("basic_mute_ff");
    config::save_settings(_settings);
}

void App::_show_action_level_info() {
    m_info_box(this, trq("action_info_title"), trq("action_info_text"));
}

void App::_toggle_advanced() {
    const bool show = m_params.boolean("show_advanced");
    for (QWidget* frame : _advanced_frames) {
        if (frame) frame->setVisible(show);
    }
}

void App::_autosize_initial() {
    if (page->layout()) page->layout()->activate();
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect geo = screen->geometry();
    const int page_height = page->sizeHint().height();
    resize(initial_window_size(geo.width(), geo.height(), page_height));
}

void App::abandon_running_jobs() {
    media::terminate_running_children();
    media::remove_registered_scratch_dirs();
}

void App::closeEvent(QCloseEvent* event) {
    m_bridge.set_closing();
    QWidget::closeEvent(event);
}

}  // namespace brelvik::gui
