/*
 * Builds a group box of controls that edit shared model parameters and report user actions through
 * callbacks given by its owner. The constructor installs the grid before the builders run, because
 * two of them fetch it again through layout(). A control writes its parameter first and calls its
 * callback afterwards, so the callback finds the new value in the model. Writes made elsewhere
 * return through observers that update the slider, label, entry and check boxes. The slider has
 * two callbacks: mapping follows a change of value, while keep follows a finished gesture.
 */
#include "basic_panel.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include "bindings.h"
#include "model/basic_mode.h"
#include "style.h"

namespace brelvik::gui {

// Only references to the model and captions are kept, and the observers made here unsubscribe from
// the model when their widgets die, so the model must outlive the panel. The grid rows run from 0
// (title) through 2 (slider) to 6 (advanced switch).
BasicPanel::BasicPanel(core::ParameterModel& params, Captions& captions, Actions actions,
                       QWidget* parent)
    : QGroupBox(parent), m_params(params), m_captions(captions), m_actions(std::move(actions)) {
    m_captions.keyed(this, "frame_basic_title");
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(10, 16, 10, 10);
    grid->setColumnStretch(1, 1);
    build_title_row();
    grid->addWidget(m_captions.keyed(new QLabel(this), "basic_ff_sub"), 1, 0, 1, 3, Qt::AlignLeft);
    grid->addWidget(build_slider(), 2, 0, 1, 3);
    build_lower_rows();
}

namespace {

// The information sign "ℹ" where a font on the machine has it (the window's own first, as Qt
// falls back to the others), else a plain "i": a font set without it would show an empty box.
QString info_sign(const QFont& font) {
    constexpr uint kSign = 0x2139;
    if (QFontMetrics(font).inFontUcs4(kSign)) return QString::fromUtf8("ℹ");
    for (const QString& family : QFontDatabase::families()) {
        if (QFontMetrics(QFont(family)).inFontUcs4(kSign)) return QString::fromUtf8("ℹ");
    }
    return "i";
}

}  // namespace

void BasicPanel::build_title_row() {
    auto* grid = static_cast<QGridLayout*>(layout());
    auto* title = m_captions.keyed(new QLabel(this), "basic_ff_title");
    title->setFont(ui_font(11, true));
    title->setStyleSheet("font-weight: bold;");
    grid->addWidget(title, 0, 0, Qt::AlignLeft);
    auto* info = new QPushButton(this);
    info->setText(info_sign(info->font()));
    // Three digit widths plus 16 pixels: with a digit 8 pixels wide the button is 3 * 8 + 16 = 40
    // pixels.
    info->setFixedWidth(char_width(info, 3) + 16);
    connect(info, &QPushButton::clicked, this, [this] { m_actions.info(); });
    auto* info_cell = new QHBoxLayout();
    info_cell->addSpacing(8);
    info_cell->addWidget(info);
    // Column 1 takes the grid's spare width; this stretch absorbs it, so the button stays beside
    // the title.
    info_cell->addStretch(1);
    grid->addLayout(info_cell, 0, 1);
    m_level_label = new QLabel(this);
    m_level_label->setFont(ui_font(14, true));
    m_level_label->setStyleSheet("font-weight: bold;");
    m_level_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_level_label->setText(qs(m_params.text("basic_action_label")));
    observe_while_alive(m_level_label, m_params, "basic_action_label",
                        [this](const core::ParamValue& v) {
                            m_level_label->setText(qs(std::get<std::string>(v)));
                        });
    grid->addWidget(m_level_label, 0, 2, Qt::AlignRight);
}

// The slider with a labelled tick at every level.
QWidget* BasicPanel::build_slider() {
    auto* slider_box = new QWidget(this);
    auto* slider_col = new QVBoxLayout(slider_box);
    slider_col->setContentsMargins(0, 2, 0, 8);
    m_slider = new QSlider(Qt::Horizontal, slider_box);
    const core::SpinRange levels = core::find_param("basic_action_level")->range;
    m_slider->setRange(static_cast<int>(levels.from), static_cast<int>(levels.to));
    m_slider->setSingleStep(1);
    m_slider->setPageStep(1);
    m_slider->setTickPosition(QSlider::TicksBelow);
    m_slider->setTickInterval(1);
    // Set after the range, which would otherwise clamp it, and before valueChanged is connected,
    // so building the panel neither writes the parameter nor calls mapping.
    m_slider->setValue(static_cast<int>(core::action_level(m_params)));
    m_slider->installEventFilter(this);
    // The comparison ends the echo between slider and model. If other code writes 4, the observer
    // below moves the slider, this handler runs with 4, finds 4 in the model and stops, without
    // calling mapping. If the user moves from 2 to 3, the model is written and mapping runs once.
    connect(m_slider, &QSlider::valueChanged, this, [this](int v) {
        if (m_params.integer("basic_action_level") != v) {
            m_params.set_number("basic_action_level", v);
            m_actions.mapping();
        }
    });
    // A level chosen with the keys (arrows, Page Up/Down, Home/End) or a click beside the handle
    // is kept at once; a drag is kept when the mouse is released (see eventFilter).
    connect(m_slider, &QAbstractSlider::actionTriggered, this, [this](int action) {
        if (action == QAbstractSlider::SliderMove || action == QAbstractSlider::SliderNoAction)
            return;
        // Qt emits actionTriggered before the slider takes its new value. Waiting for the next
        // turn of the event loop lets valueChanged write the level and call mapping before keep
        // runs.
        QTimer::singleShot(0, this, [this] { m_actions.keep(); });
    });
    observe_while_alive(m_slider, m_params, "basic_action_level",
                        [this](const core::ParamValue& v) {
                            const int level = static_cast<int>(std::get<double>(v));
                            if (m_slider->value() != level) m_slider->setValue(level);
                        });
    slider_col->addWidget(m_slider);
    auto* ticks = new QHBoxLayout();
    ticks->setContentsMargins(12, 0, 12, 0);
    // The labels are fixed at 1 to 5, so this loop has to agree with the parameter's range. The
    // outer two align to the ends, and four equal stretches spread the rest.
    for (int i = 1; i <= 5; ++i) {
        auto* t = new QLabel(QString::number(i), slider_box);
        ticks->addWidget(t, 0, i == 1 ? Qt::AlignLeft : i == 5 ? Qt::AlignRight : Qt::AlignHCenter);
        if (i < 5) ticks->addStretch(1);
    }
    slider_col->addLayout(ticks);
    return slider_box;
}

void BasicPanel::build_lower_rows() {
    auto* grid = static_cast<QGridLayout*>(layout());
    auto* mute = m_captions.keyed(new QCheckBox(this), "basic_mute_ff");
    bind_check(mute, m_params, "basic_mute_ff");
    // A click emits toggled before clicked, so bind_check has already written the parameter when
    // mapping runs. Being tied to clicked, this handler stays quiet when the box is changed from
    // the model.
    connect(mute, &QCheckBox::clicked, this, [this] {
        m_actions.mapping();
        m_actions.keep();
    });
    auto* mute_cell = new QVBoxLayout();
    mute_cell->setContentsMargins(0, 2, 0, 6);
    mute_cell->addWidget(mute);
    grid->addLayout(mute_cell, 3, 0, 1, 3, Qt::AlignLeft);

    auto* music = new QHBoxLayout();
    music->addWidget(m_captions.keyed(new QLabel(this), "basic_music_label"));
    music->addSpacing(8);
    m_music_entry = new QLineEdit(this);
    bind_entry(m_music_entry, m_params, "music_path");
    music->addWidget(m_music_entry, 1);
    music->addSpacing(8);
    m_music_button = m_captions.keyed(new QPushButton(this), "btn_pick_music");
    connect(m_music_button, &QPushButton::clicked, this, [this] { m_actions.pick_music(); });
    music->addWidget(m_music_button);
    grid->addLayout(music, 4, 0, 1, 3);

    m_run_button = m_captions.keyed(new QPushButton(this), "btn_basic_run");
    m_run_button->setObjectName("btn_basic_run");
    m_run_button->setCursor(Qt::PointingHandCursor);
    m_run_button->setFlat(true);
    connect(m_run_button, &QPushButton::clicked, this, [this] { m_actions.run(); });
    auto* run_cell = new QVBoxLayout();
    run_cell->setContentsMargins(0, 10, 0, 0);
    run_cell->addWidget(m_run_button);
    grid->addLayout(run_cell, 5, 0, 1, 3);

    auto* adv = m_captions.keyed(new QCheckBox(this), "lbl_show_advanced");
    bind_check(adv, m_params, "show_advanced");
    // Unlike the mute switch, this listens to toggled, so a model write that flips the box also
    // calls toggle_advanced. Connecting after bind_check matters: slots run in order of
    // connection, and the parameter is thus written first.
    connect(adv, &QCheckBox::toggled, this, [this] { m_actions.toggle_advanced(); });
    auto* adv_cell = new QVBoxLayout();
    adv_cell->setContentsMargins(0, 8, 0, 0);
    adv_cell->addWidget(adv);
    grid->addLayout(adv_cell, 6, 0, 1, 3, Qt::AlignLeft);
}

// The filter sees the release before the slider does, so keep is deferred until the slider has
// handled it. The event is passed on, not consumed; otherwise the slider would never learn that
// the drag ended.
bool BasicPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_slider && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        QTimer::singleShot(0, this, [this] { m_actions.keep(); });
    }
    return QGroupBox::eventFilter(watched, event);
}

}  // namespace brelvik::gui
