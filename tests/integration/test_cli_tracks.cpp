// Recordings of several audio tracks: the loudness and speech measured from the chosen tracks,
// every track kept in the output on request, the tracks listed, a missing track refused before
// any work, and a one-track recording run exactly as before.
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "cli/options.h"
#include "cli/program.h"
#include "common/text.h"
#include "media/process.h"
#include "support/media_gen.h"
#include "support/scratch.h"

using namespace brelvik;
using brelvik::testing::probe;
using brelvik::testing::ScratchDir;

namespace {

// The code starts at -1, so a result that was never filled in cannot pass for success.
struct Ran {
    int code = -1;
    std::string out, err;
};

// The command-line program's job, run in this process.
Ran run_cli(const std::vector<std::string>& args) {
    // Arguments that do not parse give 2 and the parser's message without a run, as the program
    // would end. Running in this process also lets the last test watch the commands that are
    // started, which a separate program would hide.
    const cli::ParseResult parsed = cli::parse_cli(args);
    Ran r;
    if (!parsed.error.empty()) {
        r.code = 2;
        r.err = parsed.error;
        return r;
    }
    std::ostringstream out, err;
    r.code = cli::run(parsed.options, out, err, false);
    r.out = out.str();
    r.err = err.str();
    return r;
}

nlohmann::json read_json(const std::string& path) {
    // A missing or broken file makes parse throw, so the test that asked for it fails there and
    // does not go on with an empty document.
    std::ifstream in(path);
    return nlohmann::json::parse(in);
}

// Starts of the windows found to hold speech.
std::vector<double> speech_starts(const nlohmann::json& analysis) {
    // The starts keep the order of the windows in the document, so the tests can compare whole
    // lists.
    std::vector<double> starts;
    for (const auto& w : analysis["windows"]) {
        if (w["speech"].get<bool>()) starts.push_back(w["start"].get<double>());
    }
    return starts;
}

// The two-track recording is made once for the suite and the tests just read it. The member dir is
// new for each test, so outputs of one cannot be mistaken for those of another.
class TwoTracks : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        s_dir = new ScratchDir();
        s_video = s_dir->file("evening.mp4");
        brelvik::testing::make_two_track_recording(s_video, s_dir->file("spoken.wav"));
    }
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
    }
    static ScratchDir* s_dir;
    static std::string s_video;
    ScratchDir dir;
};
ScratchDir* TwoTracks::s_dir = nullptr;
std::string TwoTracks::s_video;

}  // namespace

TEST_F(TwoTracks, speech_windows_follow_the_chosen_speech_track_in_both_engines) {
    for (const bool fast : {false, true}) {
        SCOPED_TRACE(fast ? "fast mode" : "four passes");
        std::map<std::string, std::vector<double>> found;
        for (const std::string track : {"auto", "2"}) {
            const std::string json = dir.file("analysis_" + track + ".json");
            // The band detector is named outright because the result depends on it: with it "auto"
            // finds no speech in this recording, while the voice model in the next test does.
            std::vector<std::string> args = {s_video,
                                             "--analyze-only",
                                             "--no-cache",
                                             "--speech-track",
                                             track,
                                             "--analysis-json",
                                             json,
                                             "-q",
                                             "--speech-detector",
                                             "band"};
            if (fast) args.push_back("--fast");
            const Ran r = run_cli(args);
            ASSERT_EQ(r.code, 0) << r.err;
            const nlohmann::json doc = read_json(json);
            found[track] = speech_starts(doc);
            // The choice is stored as text, "auto" or "2", while the track's own number below is a
            // JSON number.
            EXPECT_EQ(doc["parameters"]["speech_track"], track);
            // Both tracks are listed, numbered as the choices count them.
            ASSERT_EQ(doc["audio_tracks"].size(), 2u);
            EXPECT_EQ(doc["audio_tracks"][0]["title"], "Game");
            EXPECT_EQ(doc["audio_tracks"][1]["number"], 2);
            EXPECT_EQ(doc["audio_tracks"][1]["title"], "Mic");
            EXPECT_EQ(doc["audio_tracks"][1]["language"], "eng");
        }
        // The sentence lies from 10 s to about 17 s on track 2; the noise of track 1 is no speech.
        EXPECT_EQ(found["2"], (std::vector<double>{10.0, 12.5, 15.0}));
        EXPECT_TRUE(found["auto"].empty());
    }
}

TEST_F(TwoTracks, the_voice_model_hears_the_track_with_the_most_voice_when_left_to_auto) {
    for (const bool fast : {false, true}) {
        SCOPED_TRACE(fast ? "fast mode" : "four passes");
        std::map<std::string, std::vector<double>> found;
        for (const std::string track : {"auto", "2"}) {
            const std::string json = dir.file("voice_" + track + ".json");
            // There is no -q here, because the line that tells which track was heard is looked for
            // in the error text.
            std::vector<std::string> args = {
                s_video, "--analyze-only",  "--no-cache", "--speech-track",
                track,   "--analysis-json", json};
            if (fast) args.push_back("--fast");
            const Ran r = run_cli(args);
            ASSERT_EQ(r.code, 0) << r.err;
            const nlohmann::json doc = read_json(json);
            found[track] = speech_starts(doc);
            const std::string said =
                "[i] Speech is heard on audio track 2, the one with the most voice.";
            // The comparison works both ways: the line must appear with "auto" and must be absent
            // when the track was named, since nothing was chosen then. The analysis file follows
            // the same rule with speech_track_heard.
            EXPECT_EQ(r.err.find(said) != std::string::npos, track == "auto") << r.err;
            if (track == "auto") {
                EXPECT_EQ(doc["speech_track_heard"], 2);
            } else {
                EXPECT_FALSE(doc.contains("speech_track_heard"));
            }
        }
        // Every window with a second of the sentence (10 s to about 17 s on the microphone) is
        // speech, the game's loud burst (20 to 24 s on track 1) is not, and "auto" hears what
        // naming the microphone hears.
        EXPECT_EQ(found["2"], (std::vector<double>{10.0, 12.5, 15.0}));
        EXPECT_EQ(found["auto"], found["2"]);
    }
}

TEST_F(TwoTracks, keep_tracks_writes_every_track_as_long_as_the_picture) {
    for (const bool fast : {false, true}) {
        SCOPED_TRACE(fast ? "fast mode" : "four passes");
        const std::string out = dir.file(fast ? "kept_fast.mp4" : "kept.mp4");
        const std::string json = dir.file(fast ? "kept_fast.json" : "kept.json");
        std::vector<std::string> args = {
            s_video, "--keep-tracks",  "--no-cache", "-o", out, "--analysis-json", json,
            "-q",    "--speech-track", "2"};
        if (fast) args.push_back("--fast");
        const Ran r = run_cli(args);
        ASSERT_EQ(r.code, 0) << r.err;
        // Level 3 cuts nothing: every segment makes a clip.
        const size_t kept_segments = read_json(json)["timeline"].size();
        ASSERT_GT(kept_segments, 0u);
        // probe gives one line for each audio stream, so two lines mean two tracks, and their
        // order must be that of the recording.
        EXPECT_EQ(probe(out, "stream=codec_type", "a"), "audio\naudio");
        EXPECT_EQ(probe(out, "stream_tags=handler_name", "a"), "Game\nMic");
        EXPECT_EQ(probe(out, "stream_tags=language", "a:1"), "eng");
        const double video = std::stod(probe(out, "stream=duration", "v:0"));
        for (const char* track : {"a:0", "a:1"}) {
            const double audio = std::stod(probe(out, "stream=duration", track));
            // Each segment may add up to 1/25 s of difference between sound and picture, so ten
            // segments allow 0.4 s.
            EXPECT_NEAR(audio, video, static_cast<double>(kept_segments) / 25.0) << track;
        }
    }
    // Without the option the output has the first track only.
    const std::string single = dir.file("single.mp4");
    const Ran r = run_cli({s_video, "--no-cache", "--fast", "-o", single, "-q"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(probe(single, "stream=codec_type", "a"), "audio");
}

TEST_F(TwoTracks, a_track_the_recording_lacks_is_refused_before_any_work) {
    const std::string out = dir.file("never.mp4");
    for (const char* option : {"--speech-track", "--loudness-track"}) {
        // "3" is a well-formed track number, so it passes the parser and can be refused just after
        // the recording's tracks are known. The code is 2 all the same, as for the malformed
        // values below.
        const Ran r = run_cli({s_video, option, "3", "--no-cache", "-o", out, "-q"});
        EXPECT_EQ(r.code, 2) << option;
        EXPECT_NE(r.err.find("has no audio track 3: it has 2."), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("Audio analysis"), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(out));
    }
    for (const char* bad : {"0", "two", "-1", "1.5"}) {
        // These values are wrong for any recording, so the parser alone refuses them. Tracks count
        // from 1, which makes "0" as wrong as "two".
        const cli::ParseResult parsed = cli::parse_cli({s_video, "--speech-track", bad});
        EXPECT_EQ(
            parsed.error,
            std::string("--speech-track takes auto or a track number from 1 (\"") + bad + "\")");
    }
}

TEST(OneTrack, the_options_left_at_auto_start_the_same_commands) {
    ScratchDir dir;
    const std::string video = dir.file("one.mp4");
    brelvik::testing::make_clip(video, 12.0);
    std::mutex mutex;
    std::vector<std::string> started;
    // The callback sees the arguments of each command that is started. Commands may start on
    // several threads, so the list is guarded by the mutex.
    media::watch_starts([&](const std::vector<std::string>& args) {
        std::string line;
        // A control character closes each argument, so two arguments and one argument with a space
        // in it give different lines.
        for (const std::string& a : args) line += a + "\x1f";
        // Scratch folders and temporary names differ from run to run.
        line = std::regex_replace(line, std::regex("smart_[0-9]+-[A-Za-z0-9]+"), "smart_X");
        line = std::regex_replace(line, std::regex("partial-[0-9]+-[A-Za-z0-9]+"), "partial-X");
        std::lock_guard<std::mutex> lock(mutex);
        started.push_back(line);
    });
    std::vector<std::vector<std::string>> runs;
    for (const bool options : {false, true}) {
        // Both runs write to the same out.mp4, since a different name would itself make the
        // commands differ.
        std::vector<std::string> args = {video, "--no-cache", "-o", dir.file("out.mp4"), "-q"};
        if (options) {
            args.insert(args.end(), {"--loudness-track", "auto", "--speech-track", "auto"});
        }
        const Ran r = run_cli(args);
        ASSERT_EQ(r.code, 0) << r.err;
        std::lock_guard<std::mutex> lock(mutex);
        // Takes this run's commands and leaves the list empty, so the next run is recorded by
        // itself.
        runs.push_back(std::exchange(started, {}));
    }
    // The callback refers to local variables of this test, so it has to be taken away before they
    // go out of scope.
    media::watch_starts({});
    // Guards the comparison below: two empty lists would be equal and prove nothing.
    ASSERT_GT(runs[0].size(), 5u);
    // The order counts too, so both runs must start the same commands in the same sequence. The
    // check after it looks for "0:a:", the way ffmpeg is told one audio track of its first input,
    // as in "0:a:1".
    EXPECT_EQ(runs[0], runs[1]);
    // No measurement names a track when the recording has one.
    for (const std::string& line : runs[0]) EXPECT_EQ(line.find("0:a:"), std::string::npos) << line;
}
