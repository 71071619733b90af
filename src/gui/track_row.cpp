/*
 * Shows the audio tracks of the input and ties the choices among them to the parameter model. A
 * change of the input file starts a timer, the timer calls refresh, and refresh resets the
 * choices, probes the file, refills the widgets and decides what is visible. The combos write to
 * the model when the user picks an entry and follow it through observers. The note is a separate
 * label outside the row, so it can be seen while the row is hidden.
 */
#include "track_row.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>

#include "bindings.h"
#include "common/paths.h"
#include "i18n/catalogue.h"
#include "style.h"

namespace brelvik::gui {

// Starts with the number and leaves out what is empty or, for channels, not above zero; a track
// with nothing else known reads just "3".
QString track_text(const media::AudioTrack& track) {
    QStringList parts = {QString::number(track.number)};
    if (!track.title.empty()) parts << qs(track.title);
    if (!track.language.empty()) parts << qs(track.language);
    if (track.channels > 0) {
        parts << qs(i18n::tr("track_channels", {{"n", static_cast<long long>(track.channels)}}));
    }
    return parts.join(QStringLiteral(" · "));
}

TrackRow::TrackRow(core::ParameterModel& params, Captions& captions, QWidget* parent)
    : QWidget(parent), m_params(params) {
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 14);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(8);
    grid->setColumnStretch(1, 1);
    grid->addWidget(captions.keyed(new QLabel(this), "lbl_audio_tracks"), 0, 0);
    m_list = new QLabel(this);
    m_list->setObjectName("track_list");
    m_list->setWordWrap(true);
    m_list->setTextInteractionFlags(Qt::TextSelectableByMouse);
    grid->addWidget(m_list, 0, 1);

    auto* line = new QHBoxLayout();
    line->setSpacing(6);
    // Builds one caption and combo pair and stores the combo in the member passed by reference.
    // The lambdas copy the pointer and the parameter name, so both must be set before they are
    // connected.
    const auto choice = [&](QComboBox*& combo, const char* key, const char* param) {
        auto* caption = captions.keyed(new QLabel(this), key);
        captions.tip(caption, param);
        combo = new QComboBox(this);
        combo->setObjectName(param);
        combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        captions.tip(combo, param);
        // The chosen track goes to the model as its number ("auto" for the first entry).
        connect(combo, &QComboBox::activated, this, [this, combo, param](int index) {
            // activated comes only from the user's choice, not from setCurrentIndex, so the
            // observer below does not write back to the model.
            m_params.set_text(param, combo->itemData(index).toString().toStdString());
        });
        observe_while_alive(combo, m_params, param, [combo](const core::ParamValue& v) {
            const int at = combo->findData(qs(std::get<std::string>(v)));
            // A value that is not among the entries leaves the combo as it is.
            if (at >= 0) combo->setCurrentIndex(at);
        });
        line->addWidget(caption);
        line->addWidget(combo);
        line->addSpacing(18);
    };
    choice(m_loudness, "lbl_loudness_track", "loudness_track");
    choice(m_speech, "lbl_speech_track", "speech_track");
    auto* keep = captions.keyed(new QCheckBox(this), "lbl_keep_tracks");
    keep->setObjectName("keep_tracks");
    bind_check(keep, m_params, "keep_tracks");
    captions.tip(keep, "keep_tracks");
    line->addWidget(keep);
    line->addStretch(1);
    grid->addLayout(line, 1, 0, 1, 2);
    // Has to come before relabel, which writes the note's text as well as both combos.
    make_note(parent);
    captions.on_refresh([this] { relabel(); });
    relabel();
    // Typing changes the input with every key: the file is probed once the typing pauses.
    m_probe = new QTimer(this);
    m_probe->setSingleShot(true);
    m_probe->setInterval(300);
    connect(m_probe, &QTimer::timeout, this, [this] { refresh(); });
    // Starting a running timer begins its interval again, so only the last of several quick
    // changes leads to a probe.
    observe_while_alive(this, m_params, "input_file",
                        [this](const core::ParamValue&) { m_probe->start(); });
}

// The Basic view's line: placed by the window, following the track choices.
void TrackRow::make_note(QWidget* parent) {
    m_note = new QLabel(parent);
    m_note->setObjectName("track_note");
    m_note->setWordWrap(true);
    m_note->setContentsMargins(0, 0, 0, 12);
    m_note->setVisible(false);
    // These parameters decide the wording. A new track list or language reaches the note through
    // relabel instead.
    for (const char* param : {"speech_track", "speech_detector", "keep_tracks"}) {
        observe_while_alive(m_note, m_params, param,
                            [this](const core::ParamValue&) { m_note->setText(note_text()); });
    }
}

void TrackRow::refresh() {
    // A direct call makes a waiting probe needless.
    m_probe->stop();
    const std::string input = paths::given_path(m_params.text("input_file"));
    // The same input keeps the user's track choices and is not probed again.
    if (input == m_input) return;
    m_input = input;
    // Track numbers belong to one recording, so the choices go back to their defaults before the
    // new list is filled in.
    m_params.set_text("loudness_track", "auto");
    m_params.set_text("speech_track", "auto");
    m_params.set_bool("keep_tracks", false);
    // A half-typed path or a folder is not probed; the list is then empty, which hides both the
    // row and the note.
    const bool file = !input.empty() && QFileInfo(QString::fromStdString(input)).isFile();
    show_tracks(file ? media::probe_audio_tracks(input) : std::vector<media::AudioTrack>{});
    show_or_hide();
}

void TrackRow::show_or_hide() {
    const bool several = m_tracks.size() > 1;
    // The row and the note exclude each other: the advanced setting picks which one appears, and
    // with fewer than two tracks neither does.
    setVisible(m_params.boolean("show_advanced") && several);
    m_note->setVisible(!m_params.boolean("show_advanced") && several);
}

// "2 audio tracks: speech is heard on track 2 · Mic; the output plays track 1 · Game. …"
QString TrackRow::note_text() const {
    if (m_tracks.size() < 2) return {};
    // Words a track by its description, or by its bare number when the list does not hold it.
    const auto track = [this](int number) {
        for (const media::AudioTrack& t : m_tracks)
            if (t.number == number)
                return qs(i18n::tr("tracks_note_track", {{"text", track_text(t).toStdString()}}));
        return QString::number(number);
    };
    // Zero stands for no explicit choice. A chosen track wins; otherwise the voice detector gets
    // the wording for the most voice, and other detectors get track 1.
    const int chosen = core::track_number(m_params.text("speech_track")).value_or(0);
    const QString speech = chosen > 0 ? track(chosen)
                           : m_params.text("speech_detector") == "voice"
                               ? trq("tracks_note_most_voice")
                               : track(1);
    const QString output = m_params.boolean("keep_tracks") ? trq("tracks_note_all") : track(1);
    return qs(i18n::tr("tracks_note", {{"count", static_cast<long long>(m_tracks.size())},
                                       {"speech", speech.toStdString()},
                                       {"output", output.toStdString()}}));
}

// Changes the texts and entries only; show_or_hide must follow for the visibility to match the new
// count.
void TrackRow::show_tracks(std::vector<media::AudioTrack> tracks) {
    m_tracks = std::move(tracks);
    relabel();
}

// Rebuilds the entries with the parameter's text as their data. With tracks 1 and 2, the value "2"
// selects index 2, while "5" is not found, gives -1 and falls back to index 0, the automatic
// entry. The model is not written here.
void TrackRow::fill(QComboBox* combo, const char* param) {
    combo->clear();
    combo->addItem(trq("opt_track_auto"), QStringLiteral("auto"));
    for (const media::AudioTrack& t : m_tracks)
        combo->addItem(track_text(t), QString::number(t.number));
    const int at = combo->findData(qs(m_params.text(param)));
    combo->setCurrentIndex(std::max(at, 0));
}

void TrackRow::relabel() {
    QStringList lines;
    for (const media::AudioTrack& t : m_tracks) lines << track_text(t);
    m_list->setText(lines.join(QStringLiteral("   ")));
    fill(m_loudness, "loudness_track");
    fill(m_speech, "speech_track");
    m_note->setText(note_text());
}

}  // namespace brelvik::gui
