/*
 * Stacks the advanced settings as framed groups above a read-only log and ties their fields to one
 * ParameterModel. The constructor runs the build functions in display order, and each returns a
 * finished group box. Text goes through Captions under a message key and tips mostly under a
 * parameter name, while lists whose entries depend on the language are filled again by a refresh
 * callback. A user's choice is written to the model, and changes of the model come back through
 * bindings or observers. The panel carries out no job itself: its buttons call the functions in
 * m_actions.
 */
#include "advanced_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "bindings.h"
#include "common/encoders.h"
#include "encoder_survey.h"
#include "flow_pairs.h"
#include "style.h"

namespace brelvik::gui {
namespace {

using PairLine = std::vector<std::pair<const char*, QWidget*>>;

// A grid of caption and field pairs, each line 8 px below the one before; a field without a
// caption takes its pair's two columns, or the rest of its row when it ends the row. Lines wider
// than the frame flow onto more rows.
FlowPairs* flow_pairs(QGroupBox* box, Captions& captions, int columns,
                      const std::vector<PairLine>& lines) {
    // A null key leaves the caption null, which is how a check box, button or hint enters the
    // grid. A caption gets the tip of the parameter named in its field's "param" property, so that
    // property must be set before the field arrives here. A widget without the property still gets
    // its caption, only without a tip.
    std::vector<FlowPairs::Line> flow;
    for (const PairLine& line : lines) {
        FlowPairs::Line l;
        for (const auto& [key, widget] : line) {
            QLabel* caption = key ? captions.keyed(new QLabel(box), key) : nullptr;
            const QVariant param = widget->property("param");
            if (caption && param.isValid()) captions.tip(caption, param.toString().toStdString());
            l.emplace_back(caption, widget);
        }
        flow.push_back(std::move(l));
    }
    return new FlowPairs(std::move(flow), columns, box);
}

// The same grid as the frame's whole content.
void pairs(QGroupBox* box, Captions& captions, int columns, const std::vector<PairLine>& lines) {
    // The new layout becomes the box's own, and a widget can have only one. A frame that needs
    // other rows around its grid, such as the music frame, therefore calls flow_pairs directly and
    // adds the result to its own layout.
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(10, 16, 10, 10);
    v->addWidget(flow_pairs(box, captions, columns, lines));
}

}  // namespace

AdvancedPanel::AdvancedPanel(core::ParameterModel& params, Captions& captions, Actions actions,
                             QWidget* parent)
    : QWidget(parent), m_params(params), m_captions(captions), m_actions(std::move(actions)) {
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 6, 0, 0);
    col->setSpacing(10);
    // Calls in a braced list are evaluated from left to right, so this order is both the order of
    // construction and the order on screen. The log is made afterwards, so m_log may not be used
    // by any of the build functions.
    for (QWidget* frame : {build_profile(), build_analysis(), build_smart_output(), build_music(),
                           build_encode(), build_actions()}) {
        col->addWidget(frame);
    }
    m_log = new QPlainTextEdit(this);
    m_log->setReadOnly(true);
    // Room for 18 lines of text plus 12 px: with a line spacing of 16 px the height is 18 * 16 +
    // 12 = 300 px. The height is worked out once, from the font the log has at construction.
    m_log->setFixedHeight(QFontMetrics(m_log->font()).lineSpacing() * 18 + 12);
    col->addWidget(m_log);
}

QGroupBox* AdvancedPanel::titled(const char* key) {
    return m_captions.keyed(new QGroupBox(this), key);
}

// One name serves twice: it selects the parameter the field edits and the tip it shows.
QWidget* AdvancedPanel::field(QWidget* parent, const char* name) {
    auto* f = new NumberField(m_params, name, parent);
    m_captions.tip(f, name);
    return f;
}

// For rows laid out by hand, where flow_pairs is not there to copy the field's tip to its caption.
// `key` picks the label's text and `param` the tip, so pass the same parameter name as for the
// field beside it.
QLabel* AdvancedPanel::caption(QWidget* parent, const char* key, const char* param) {
    auto* label = m_captions.keyed(new QLabel(parent), key);
    m_captions.tip(label, param);
    return label;
}

QWidget* AdvancedPanel::build_profile() {
    auto* box = titled("row_profile");
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(10, 16, 10, 10);
    row->addWidget(m_captions.keyed(new QLabel(box), "lbl_preset"));
    row->addSpacing(8);
    m_preset = new QComboBox(box);
    // The preset's own name is the entry's text, not a translation. That text is also what is
    // stored in the model and what the tip's key is made from, so changing it affects all three.
    for (const auto& p : core::PRESETS()) m_preset->addItem(qs(p.name));
    m_preset->setMinimumWidth(char_width(m_preset, 12) + 30);
    bind_choice(m_preset, m_params, "preset");
    // Each preset says what it is tuned for.
    auto preset_tips = [this] {
        for (int i = 0; i < m_preset->count(); ++i) {
            // The key is the entry's name in lower case with blanks turned into underscores: an
            // entry "Fast Cut" would look up "preset_tip_fast_cut". A new preset needs a catalogue
            // message under the key its name yields.
            QString key = "preset_tip_" + m_preset->itemText(i).toLower().replace(' ', '_');
            m_preset->setItemData(i, trq(key.toUtf8().constData()), Qt::ToolTipRole);
        }
    };
    preset_tips();
    m_captions.on_refresh(preset_tips);
    // The chosen entry is applied: the model is written here, because this signal comes before
    // the binding's own (textActivated).
    connect(m_preset, &QComboBox::activated, this, [this](int index) {
        m_params.set_text("preset", m_preset->itemText(index).toStdString());
        // The call passes no name, so the model must already hold the choice. The signal also
        // comes when the current entry is picked again, which applies the preset once more, but
        // not when code changes the selection.
        m_actions.apply_preset();
    });
    row->addWidget(m_preset);
    row->addSpacing(26);
    row->addWidget(caption(box, "lbl_target_min", "target_min"));
    row->addSpacing(6);
    row->addWidget(field(box, "target_min"));
    row->addSpacing(18);
    auto* fit = m_captions.keyed(new QCheckBox(box), "lbl_auto_fit");
    bind_check(fit, m_params, "auto_fit");
    m_captions.tip(fit, "auto_fit");
    row->addWidget(fit);
    row->addStretch(1);
    return box;
}

QWidget* AdvancedPanel::build_analysis() {
    auto* box = titled("frame_analysis_title");
    // Eight columns hold four pairs of caption and field side by side, which is the length of each
    // of the three lines.
    pairs(box, m_captions, 8,
          {{{"lbl_window_sec", field(box, "window_sec")},
            {"lbl_voice_w", field(box, "w_voice")},
            {"lbl_motion_w", field(box, "w_motion")},
            {"lbl_scene_w", field(box, "w_scene")}},
           {{"lbl_voice_excite", field(box, "voice_excite")},
            {"lbl_scene_thresh", field(box, "scene_thresh")},
            {"lbl_motion_fps", field(box, "motion_fps")},
            {"lbl_audio_step", field(box, "audio_step")}},
           {{"lbl_speech_detector", detector_combo(box)},
            {"lbl_chat_w", field(box, "w_chat")},
            {"lbl_chat_delay", field(box, "chat_delay")},
            {"lbl_chat_words", chat_words_entry(box)}}});
    return box;
}

// The words that weigh a chat message double, as one line of text.
QLineEdit* AdvancedPanel::chat_words_entry(QWidget* box) {
    auto* entry = new QLineEdit(box);
    entry->setMinimumWidth(char_width(entry, 24));
    bind_entry(entry, m_params, "chat_words");
    m_captions.tip(entry, "chat_words");
    return entry;
}

// How speech is found: the entries are named in the current language and carry the code.
QComboBox* AdvancedPanel::detector_combo(QWidget* box) {
    m_detector = new QComboBox(box);
    m_detector->setObjectName("speech_detector");
    m_detector->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_captions.tip(m_detector, "speech_detector");
    const auto fill = [this] {
        // Clearing and refilling moves the current index several times; the blocker keeps these
        // passing selections from being announced.
        const QSignalBlocker block(m_detector);
        m_detector->clear();
        for (const std::string& code : core::find_param("speech_detector")->codes)
            m_detector->addItem(trq(("opt_detector_" + code).c_str()), qs(code));
        // The selection is looked up by code, since the visible names change with the language. A
        // code that is not in the list gives -1, which becomes 0: the first entry is shown and the
        // model stays as it is.
        m_detector->setCurrentIndex(
            std::max(0, m_detector->findData(qs(m_params.text("speech_detector")))));
    };
    fill();
    m_captions.on_refresh(fill);
    // Only a choice made by the user sends this signal, so neither filling the list nor the
    // observer below leads to a call of keep.
    connect(m_detector, &QComboBox::activated, this, [this](int index) {
        m_params.set_text("speech_detector", m_detector->itemData(index).toString().toStdString());
        if (m_actions.keep) m_actions.keep("speech_detector");
    });
    // Follows changes made to the model elsewhere. An unknown code leaves the present selection
    // alone, because an index of -1 would blank the box.
    observe_while_alive(m_detector, m_params, "speech_detector", [this](const core::ParamValue& v) {
        const int at = m_detector->findData(qs(std::get<std::string>(v)));
        if (at >= 0) m_detector->setCurrentIndex(at);
    });
    return m_detector;
}

// The video encoder: x264, the one the settings name, and the graphics cards' encoders this
// machine can use once the survey has found them.
QComboBox* AdvancedPanel::make_encoder_combo(QWidget* box) {
    m_encoder = new QComboBox(box);
    m_encoder->setObjectName("encoder");
    m_encoder->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_captions.tip(m_encoder, "encoder");
    // Captures nothing but the panel's pointer, so copies of it can be kept by the refresh list,
    // the survey and the observer after this function has returned.
    const auto fill = [this] {
        const QSignalBlocker block(m_encoder);
        m_encoder->clear();
        const std::string chosen = m_params.text("encoder");
        // Until there is a survey result the list of usable encoders is empty, which leaves the
        // software encoder and the chosen one.
        const std::vector<std::string> usable =
            surveyed_encoders().value_or(std::vector<std::string>{});
        for (const VideoEncoder& e : video_encoders()) {
            const bool software = e.name == kSoftwareEncoder;
            // The chosen encoder stays listed even if the survey did not find it, so the box can
            // show what the model holds. With "h264_qsv" chosen and only "h264_nvenc" found, the
            // entries are libx264, h264_nvenc and h264_qsv, in the order of video_encoders().
            if (!software && e.name != chosen &&
                std::find(usable.begin(), usable.end(), e.name) == usable.end())
                continue;
            m_encoder->addItem(software ? trq("opt_encoder_software") : qs(e.label), qs(e.name));
        }
        // Index 0 is the software encoder, as it comes first in video_encoders() and is never
        // skipped. A name that is not in that table is therefore shown as the software encoder,
        // while the model keeps the name.
        m_encoder->setCurrentIndex(std::max(0, m_encoder->findData(qs(chosen))));
    };
    fill();
    m_captions.on_refresh(fill);
    survey_encoders(m_encoder, fill);
    connect(m_encoder, &QComboBox::activated, this, [this](int index) {
        m_params.set_text("encoder", m_encoder->itemData(index).toString().toStdString());
        if (m_actions.keep) m_actions.keep("encoder");
    });
    observe_while_alive(m_encoder, m_params, "encoder", [this, fill](const core::ParamValue& v) {
        // An encoder the survey left out may be set from elsewhere. Refilling lets the model's
        // current choice into the list, and the lookup has to be repeated afterwards because the
        // indices may have moved.
        if (m_encoder->findData(qs(std::get<std::string>(v))) < 0) fill();
        m_encoder->setCurrentIndex(std::max(0, m_encoder->findData(qs(std::get<std::string>(v)))));
    });
    return m_encoder;
}

QWidget* AdvancedPanel::build_smart_output() {
    auto* box = titled("frame_smart_title");
    // Takes the member pointer by reference, so one call both stores the box for fill_code_combos
    // and hands it to the grid. The box is still empty when it is bound; its entries and selection
    // follow further down.
    auto code_combo = [&](QComboBox*& combo, const char* label_param) {
        combo = new QComboBox(box);
        combo->setMinimumWidth(char_width(combo, 10) + 30);
        // The labels change with the language: the box follows the longest.
        combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        bind_choice(combo, m_params, label_param);
        const std::string code = label_param;  // "behavior_m_ui" shows "behavior_m"
        // Drops the last three characters to get from the label parameter to the tip's name, so
        // this helper suits only names that end in "_ui": "audio_mid_mode_ui" gives
        // "audio_mid_mode".
        m_captions.tip(combo, code.substr(0, code.size() - 3));
        return combo;
    };
    auto* hint = m_captions.keyed(new QLabel(box), "lbl_audio_source_hint");
    // Ten columns make room for the five pairs of the first line. In the last line the hint has no
    // caption and ends the row, so it takes what the two pairs before it leave free.
    pairs(box, m_captions, 10,
          {{{"lbl_hi_top_pct", field(box, "hi_top_pct")},
            {"lbl_mid_top_pct", field(box, "mid_top_pct")},
            {"lbl_min_seg", field(box, "min_seg")},
            {"lbl_mid_behavior", code_combo(m_beh_m, "behavior_m_ui")},
            {"lbl_low_behavior", code_combo(m_beh_l, "behavior_l_ui")}},
           {{"lbl_speed_h", field(box, "speed_h")},
            {"lbl_speed_m", field(box, "speed_m")},
            {"lbl_speed_l", field(box, "speed_l")}},
           {{"lbl_audio_mid", code_combo(m_aud_m, "audio_mid_mode_ui")},
            {"lbl_audio_low", code_combo(m_aud_l, "audio_low_mode_ui")},
            {nullptr, hint}}});
    // Has to come after the grid, whose arguments create the four boxes: filling goes through all
    // four member pointers.
    fill_code_combos();
    const int id = m_params.on_option_labels([this] { fill_code_combos(); });
    connect(box, &QObject::destroyed, this, [this, id] { m_params.unsubscribe(id); });
    for (auto [combo, param] : {std::pair{m_beh_m, "behavior_m_ui"},
                                {m_beh_l, "behavior_l_ui"},
                                {m_aud_m, "audio_mid_mode_ui"},
                                {m_aud_l, "audio_low_mode_ui"}}) {
        // Filling leaves each box on its first entry, whatever the model holds, so the stored
        // label is selected here. A label that matches no entry changes nothing.
        combo->setCurrentText(qs(m_params.text(param)));
    }
    return box;
}

// The code drop-downs offer the labels of the current language.
void AdvancedPanel::fill_code_combos() {
    const std::pair<QComboBox*, std::vector<std::string>> lists[] = {
        {m_beh_m, core::behavior_choices()},
        {m_beh_l, core::behavior_choices()},
        {m_aud_m, core::audio_choices()},
        {m_aud_l, core::audio_choices()}};
    for (const auto& [combo, choices] : lists) {
        const QSignalBlocker block(combo);
        combo->clear();
        for (const auto& c : choices) combo->addItem(qs(c));
    }
}

QWidget* AdvancedPanel::build_music() {
    auto* box = titled("frame_music_title");
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(10, 16, 10, 10);
    auto* line1 = new QHBoxLayout();
    auto* entry = new QLineEdit(box);
    bind_entry(entry, m_params, "music_path");
    m_captions.tip(entry, "music_path");
    line1->addWidget(entry, 1);
    line1->addSpacing(6);
    auto* browse = m_captions.keyed(new QPushButton(box), "btn_pick_music");
    connect(browse, &QPushButton::clicked, this, [this] { m_actions.pick_music(); });
    line1->addWidget(browse);
    line1->addSpacing(6);
    v->addLayout(line1);
    v->addSpacing(8);
    // The box already has its layout, so the grid goes in as one widget between the file row and
    // the note.
    v->addWidget(flow_pairs(box, m_captions, 6,
                            {{{"lbl_fade_in", field(box, "music_fade_in")},
                              {"lbl_fade_out", field(box, "music_fade_out")},
                              {"lbl_volume", field(box, "music_volume")}}}));
    v->addSpacing(6);
    v->addWidget(m_captions.keyed(new QLabel(box), "lbl_music_note"), 0, Qt::AlignLeft);
    return box;
}

QWidget* AdvancedPanel::build_encode() {
    auto* box = titled("frame_encode_title");
    auto* enc = new QComboBox(box);
    for (const auto& c : core::find_param("preset_enc")->choices) enc->addItem(qs(c));
    enc->setMinimumWidth(char_width(enc, 10) + 30);
    // Lets flow_pairs give the caption the same tip as the box; it must be set before the grid is
    // put together at the end of this function.
    enc->setProperty("param", "preset_enc");
    bind_choice(enc, m_params, "preset_enc");
    m_captions.tip(enc, "preset_enc");
    // A plain text field, since the value carries a unit letter, as in "160k".
    auto* ab = new QLineEdit(box);
    ab->setFixedWidth(char_width(ab, 8) + 12);
    ab->setProperty("param", "ab");
    bind_entry(ab, m_params, "ab");
    m_captions.tip(ab, "ab");
    auto* fast = m_captions.keyed(new QCheckBox(box), "lbl_fast_mode");
    bind_check(fast, m_params, "fast_mode");
    m_captions.tip(fast, "fast_mode");
    // The clicked signal comes from the user's action and not from setChecked, so a value set by
    // the program is shown without being passed to keep.
    connect(fast, &QCheckBox::clicked, this, [this] { m_actions.keep("fast_mode"); });
    // Remembering analyses, copying unchanged parts, and the cut handed to a video editor.
    auto* cache = m_captions.keyed(new QCheckBox(box), "lbl_use_cache");
    cache->setObjectName("use_cache");
    bind_check(cache, m_params, "use_cache");
    m_captions.tip(cache, "use_cache");
    connect(cache, &QCheckBox::clicked, this, [this] { m_actions.keep("use_cache"); });
    // Copying applies to fast mode's build only.
    auto* copy = m_captions.keyed(new QCheckBox(box), "lbl_copy_unchanged");
    copy->setObjectName("copy_unchanged");
    bind_check(copy, m_params, "copy_unchanged");
    m_captions.tip(copy, "copy_unchanged");
    connect(copy, &QCheckBox::clicked, this, [this] { m_actions.keep("copy_unchanged"); });
    // Uses toggled, not clicked, so that the copy box also follows when the program changes fast
    // mode. Disabling it does not clear its check mark.
    connect(fast, &QCheckBox::toggled, copy, &QWidget::setEnabled);
    // The connection reports later changes only, so the state fast mode has now must be carried
    // over once by hand.
    copy->setEnabled(fast->isChecked());
    // Chapters in the output, and their lines for a video site's description beside it.
    QCheckBox* chapter_boxes[2] = {};
    for (int k = 0; k < 2; ++k) {
        const char* name = k == 0 ? "chapters" : "chapters_txt";
        auto* c =
            m_captions.keyed(new QCheckBox(box), k == 0 ? "lbl_chapters" : "lbl_chapters_txt");
        c->setObjectName(name);
        bind_check(c, m_params, name);
        m_captions.tip(c, name);
        // `name` points to a string literal and is captured by value, so it remains valid when the
        // box is clicked long after the loop has ended.
        connect(c, &QCheckBox::clicked, this, [this, name] { m_actions.keep(name); });
        chapter_boxes[k] = c;
    }
    auto* relative = m_captions.keyed(new QCheckBox(box), "lbl_export_relative");
    relative->setObjectName("export_relative");
    bind_check(relative, m_params, "export_relative");
    m_captions.tip(relative, "export_relative");
    connect(relative, &QCheckBox::clicked, this, [this] { m_actions.keep("export_relative"); });
    m_export = m_captions.keyed(new QPushButton(box), "btn_export_editor");
    m_export->setObjectName("export_editor");
    // Starts out disabled, as the shorts button below does; no handler set up in this function
    // enables either of them.
    m_export->setEnabled(false);
    connect(m_export, &QPushButton::clicked, this, [this] { m_actions.export_for_editor(); });
    m_shorts = m_captions.keyed(new QPushButton(box), "btn_export_shorts");
    m_shorts->setObjectName("export_shorts");
    m_shorts->setEnabled(false);
    connect(m_shorts, &QPushButton::clicked, this, [this] { m_actions.export_shorts(); });
    // Each line holds six pairs, twelve columns' worth against the eight given, so both count on
    // the grid to carry on in further rows. Widgets without a caption still take up a whole pair.
    pairs(box, m_captions, 8,
          {{{"lbl_enc_preset", enc},
            {"lbl_crf", field(box, "crf")},
            {"lbl_audio_bitrate", ab},
            {nullptr, fast},
            {nullptr, chapter_boxes[0]},
            {nullptr, chapter_boxes[1]}},
           {{"lbl_encoder", make_encoder_combo(box)},
            {nullptr, cache},
            {nullptr, copy},
            {nullptr, m_export},
            {nullptr, relative},
            {nullptr, m_shorts}}});
    return box;
}

QWidget* AdvancedPanel::build_actions() {
    auto* box = titled("row_actions");
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(10, 16, 10, 10);
    m_analyze = m_captions.keyed(new QPushButton(box), "btn_analyze");
    m_build = m_captions.keyed(new QPushButton(box), "btn_build");
    m_stop = m_captions.keyed(new QPushButton(box), "btn_stop");
    // The three handlers only pass the click on through m_actions. No button is enabled or
    // disabled here, so all three begin in Qt's default state, enabled.
    connect(m_analyze, &QPushButton::clicked, this, [this] { m_actions.analyze(); });
    connect(m_build, &QPushButton::clicked, this, [this] { m_actions.build(); });
    connect(m_stop, &QPushButton::clicked, this, [this] { m_actions.stop(); });
    row->addWidget(m_analyze);
    row->addSpacing(8);
    row->addWidget(m_build);
    row->addSpacing(8);
    row->addWidget(m_stop);
    row->addStretch(1);
    return box;
}

}  // namespace brelvik::gui
