#include <QString>
#include <algorithm>
#include <cmath>

#include "common/numfmt.h"
#include "edit_plan.h"
#include "formats.h"

namespace brelvik::interchange {
namespace {

// The lines CMX 3600 defines are plain ASCII: accented letters lose their accents, anything else
// outside ASCII becomes "_".
std::string ascii(const std::string& text) {
    const QString decomposed =
        QString::fromStdString(text).normalized(QString::NormalizationForm_D);
    std::string out;
    for (const QChar ch : decomposed) {
        if (ch.category() == QChar::Mark_NonSpacing) continue;
        const char16_t u = ch.unicode();
        out += u >= 0x20 && u < 0x7f ? static_cast<char>(u) : '_';
    }
    return out;
}

// One event: the source from src_in for as many frames as it fills on the record side. A
// changed speed adds an M2 line in the columns editors write: the reel, the speed in reel frames
// per second ("048.0"), and the source's entry time code.
void edl_event(std::string& out, int& number, const EditPlan& e, const EditClip& c,
               const std::string& track) {
    const auto tc = [&](long long f) { return timecode(f, e.rate_num, e.rate_den); };
    const std::string reel = "AX      ";
    out += fmt::zero_padded(number++, 3) + "  " + reel + " " + track +
           std::string(track.size() < 6 ? 6 - track.size() : 1, ' ') + "C        " + tc(c.src_in) +
           " " + tc(c.src_in + c.frames) + " " + tc(c.rec_in) + " " + tc(c.rec_in + c.frames) +
           "\n";
    if (c.factor != 1.0) {
        std::string speed = fmt::fixed(e.rate() * c.factor, 1);
        speed = std::string(speed.size() < 5 ? 5 - speed.size() : 0, '0') + speed;
        out += "M2   " + reel + " " + speed + std::string(16, ' ') + tc(c.src_in) + "\n";
    }
    // The event lines are ASCII; editors relink by the comment lines, which carry the clip's
    // real name and file as UTF-8.
    out += "* FROM CLIP NAME: " + file_name(e.source) + "\n";
    out += "* SOURCE FILE: " + e.source + "\n\n";
}

}  // namespace

std::string edl_text(const EditPlan& e) {
    const bool drop =
        e.rate_den == 1001 && (std::llround(e.rate()) == 30 || std::llround(e.rate()) == 60);
    std::string out =
        "TITLE: " + ascii(e.name) + "\nFCM: " + (drop ? "DROP FRAME" : "NON-DROP FRAME") + "\n\n";
    int number = 1;
    for (const EditClip& c : e.clips) {
        edl_event(out, number, e, c, "V");
        // A muted part has no sound event: the sound is silent there. The format names four
        // sound channels (A, A2, A3, A4); kept tracks beyond them are left out.
        for (size_t t = 0; t < std::min<size_t>(e.tracks.size(), 4) && !c.muted; ++t)
            edl_event(out, number, e, c, t == 0 ? "A" : "A" + std::to_string(t + 1));
    }
    return out;
}

}  // namespace brelvik::interchange
