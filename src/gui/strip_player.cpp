/*
 * Plays the recording beside the strip and, with the preview box ticked, imitates the planned
 * result on the unedited file. While it plays, a timer calls follow_plan(), which looks up the
 * segment under the play position and seeks, changes speed or mutes to match it. The player's
 * signals drive the rest: positions move the strip's marker, and state changes and errors refresh
 * the button and the note.
 */
#include "strip_player.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QVideoWidget>

#include "i18n/catalogue.h"
#include "model/plan_view.h"
#include "style.h"
#include "timeline_strip.h"

namespace brelvik::gui {
namespace {

// Milliseconds between looks at the plan, 25 a second; a cut part can be heard or seen for about
// this long before it is skipped.
constexpr int kFollowMs = 40;

QString trq_with(const char* key, const i18n::Fields& fields) {
    return QString::fromStdString(i18n::tr(key, fields));
}

}  // namespace

StripPlayer::StripPlayer(TimelineStrip* strip, std::function<std::string()> input, QWidget* parent)
    : QWidget(parent), m_strip(strip), m_input_of(std::move(input)) {
    setObjectName("strip_player");
    // The toolkit's own FFmpeg backend decodes what Brelvik's ffmpeg reads; the system's media
    // framework may lack the decoders.
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND")) qputenv("QT_MEDIA_BACKEND", "ffmpeg");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 4, 0, 0);
    m_video = new QVideoWidget(this);
    m_video->setFixedSize(256, 144);
    m_video->hide();  // until something plays
    row->addWidget(m_video);
    auto* col = new QVBoxLayout();
    m_play = new QPushButton(this);
    m_play->setObjectName("player_play");
    m_preview = new QCheckBox(this);
    m_preview->setObjectName("player_preview");
    m_note = new QLabel(this);
    m_note->setWordWrap(true);
    m_note->setFont(ui_font(9));
    col->addWidget(m_play, 0, Qt::AlignLeft);
    col->addWidget(m_preview);
    col->addWidget(m_note);
    col->addStretch(1);
    row->addLayout(col, 1);

    m_player = new QMediaPlayer(this);
    m_player->setVideoOutput(m_video);
    // Without a sound device the picture still plays.
    if (!QMediaDevices::audioOutputs().isEmpty()) {
        m_audio = new QAudioOutput(this);
        m_player->setAudioOutput(m_audio);
    }
    m_follow = new QTimer(this);
    m_follow->setInterval(kFollowMs);
    connect(m_follow, &QTimer::timeout, this, [this] { follow_plan(); });
    connect(m_play, &QPushButton::clicked, this, [this] { toggle(); });
    connect(m_preview, &QCheckBox::toggled, this, [this](bool on) {
        // Speed and mute are left over from the last segment followed, so plain playback has to
        // reset both; follow_plan() then stops the timer.
        if (!on) m_player->setPlaybackRate(1.0);
        if (!on && m_audio) m_audio->setMuted(false);
        follow_plan();
    });
    connect(m_player, &QMediaPlayer::playbackStateChanged, this, [this] { show_state(); });
    connect(m_player, &QMediaPlayer::positionChanged, this,
            [this](qint64 ms) { m_strip->set_play_position(static_cast<double>(ms) / 1000.0); });
    connect(m_player, &QMediaPlayer::errorOccurred, this,
            [this](QMediaPlayer::Error, const QString& why) {
                m_error = why.toStdString();
                show_state();
            });
    relabel();
}

void StripPlayer::play_from(double seconds) {
    const std::string input = m_input_of();
    // The source is loaded only when the path differs, so a jump within the same recording is just
    // a seek.
    if (input != m_input) {
        m_input = input;
        m_error.clear();
        m_player->setSource(QUrl::fromLocalFile(QString::fromStdString(input)));
        m_video->show();
    }
    m_player->setPosition(static_cast<qint64>(seconds * 1000.0));
    m_player->play();
    follow_plan();
}

// Unloads the player once the input names another recording; with nothing loaded, or the same path
// still named, it does nothing.
void StripPlayer::forget_recording() {
    if (m_input.empty() || m_input_of() == m_input) return;
    m_input.clear();
    m_error.clear();
    m_follow->stop();
    m_player->stop();
    m_player->setSource(QUrl());
    m_video->hide();
    m_strip->set_play_position(std::nullopt);
    show_state();
}

void StripPlayer::toggle() {
    if (m_player->playbackState() == QMediaPlayer::PlayingState) return m_player->pause();
    // A changed input starts from its beginning; otherwise playback resumes where it was paused.
    if (m_input_of() != m_input) return play_from(0.0);
    m_player->play();
    follow_plan();
}

// Applies the segment at the current position to the player. With a cut from 10 to 14 s and a
// fourfold segment after it, a tick at 10.02 s seeks to 14.001 s and sets the rate to 4.
void StripPlayer::follow_plan() {
    const bool playing = m_player->playbackState() == QMediaPlayer::PlayingState;
    if (!m_preview->isChecked() || !playing) return m_follow->stop();
    // Started before the plan is checked, so the preview takes hold by itself once a usable plan
    // is shown.
    m_follow->start();
    // A plan of another recording or of other measurements is no guide: the preview waits.
    const core::PlanView& view = m_strip->view();
    if (!view.plan || view.stale) return;
    const Timeline& timeline = view.plan->timeline;
    const double t = static_cast<double>(m_player->position()) / 1000.0;
    const Segment* seg = core::segment_at(timeline, t);
    if (!seg) return;
    double factor = core::factor_of(view, *seg);
    // A cut part is jumped over, to the next part that plays.
    while (factor == 0.0 && seg != &timeline.back()) {
        ++seg;
        factor = core::factor_of(view, *seg);
    }
    // Still zero here means that everything up to the end is cut, so nothing is left to play.
    if (factor == 0.0) return m_player->pause();
    // The cast drops fractions of a millisecond: a start of 12.3456 s gives 12345, still inside
    // the cut. The added millisecond lands at 12346, past the boundary, so the next tick does not
    // seek again.
    if (seg->start > t) m_player->setPosition(static_cast<qint64>(seg->start * 1000.0) + 1);
    // The rate is written only when it differs, as this runs on every tick.
    if (m_player->playbackRate() != factor) m_player->setPlaybackRate(factor);
    if (m_audio) m_audio->setMuted(core::sound_replaced(view, *seg));
}

void StripPlayer::show_state() {
    const bool playing = m_player->playbackState() == QMediaPlayer::PlayingState;
    m_play->setText(trq(playing ? "player_pause" : "player_play"));
    if (!m_error.empty()) {
        m_note->setText(trq_with("player_error", {{"why", m_error}}));
    } else {
        m_note->setText(m_audio ? QString() : trq("player_no_sound"));
    }
    // Starts the timer when playback begins; after a pause, the timer's next tick finds nothing
    // playing and stops it.
    if (playing) follow_plan();
}

void StripPlayer::relabel() {
    m_preview->setText(trq("player_preview"));
    m_preview->setToolTip(trq("player_preview_tip"));
    show_state();
}

}  // namespace brelvik::gui
