// Chat logs as the downloaders write them (hand-made fixtures of each kind), the refusals, the
// words that weigh a message, the viewers' delay, and a recording whose loudness is flat while its
// chat bursts: the bursts' windows become the highlights.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "analysis/chat_log.h"
#include "i18n/catalogue.h"
#include "scoring/timeline.h"
#include "scoring/window_scoring.h"
#include "support/scratch.h"

using namespace brelvik;
using analysis::ChatLog;

namespace {

const std::string kChat = std::string(BRELVIK_FIXTURES) + "/chat/";

std::string written(const brelvik::testing::ScratchDir& dir, const std::string& name,
                    const std::string& text) {
    const std::string path = dir.file(name);
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

}  // namespace

TEST(ChatLog, every_kind_is_read_with_its_times_and_messages) {
    const struct {
        const char* file;
        const char* format;
        std::vector<std::pair<double, std::string>> messages;
    } cases[] = {
        {"twitch.json",
         "twitch",
         {{3.5, "hello chat"},
          {61.25, "KEKW that was close"},
          {61.9, "nice shot"},
          {118.0, "gg wp ünd tschüss"}}},
        // The ticker line holds no message; the paid message counts.
        {"youtube.live_chat.json",
         "youtube",
         {{2.15, "first!"},
          {75.4, "what a play :face-with-tears-of-joy:"},
          {76.0, "POGGERS take my money"}}},
        // A header line, h:mm:ss, seconds and m:ss, a quoted message with a comma and quotes,
        // Windows line ends and an empty line.
        {"chat.csv",
         "csv",
         {{4.0, "hi everyone"},
          {65.5, "LUL, that jump"},
          {66.0, "wtf"},
          {3662.0, "he said \"gg\""}}},
    };
    for (const auto& c : cases) {
        ChatLog log;
        ASSERT_FALSE(analysis::read_chat_log(kChat + c.file, log)) << c.file;
        EXPECT_EQ(log.format, c.format);
        ASSERT_EQ(log.messages.size(), c.messages.size()) << c.file;
        for (size_t i = 0; i < c.messages.size(); ++i) {
            EXPECT_NEAR(log.messages[i].time, c.messages[i].first, 1e-9) << c.file << " " << i;
            EXPECT_EQ(log.messages[i].text, c.messages[i].second) << c.file << " " << i;
        }
    }
}

TEST(ChatLog, a_file_of_no_known_kind_or_outside_the_recording_is_refused_naming_its_line) {
    brelvik::testing::ScratchDir dir;
    const struct {
        const char* name;
        std::string text;
        const char* key;
        const char* place;  // the line (or comment) named
    } cases[] = {
        {"notes.csv", "just some notes\nwithout times\n", "err_chat_unknown", "1"},
        {"bad time.csv", "time,message\n0:05,ok\nsoon,later\n", "err_chat_unknown", "3"},
        {"empty.csv", "", "err_chat_unknown", "1"},
        {"other.json", "{\"videos\": []}", "err_chat_unknown", "1"},
        {"broken.json", "{\"comments\": [", "err_chat_unknown", "1"},
        {"no time.json",
         "{\"comments\": [{\"content_offset_seconds\": 1, \"message\": "
         "{\"body\": \"a\"}}, {\"message\": {\"body\": \"b\"}}]}",
         "err_chat_item", "2"},
        {"cut.live_chat.json",
         "{\"replayChatItemAction\": {\"actions\": [], \"videoOffsetTimeMsec\": \"10\"}}\n"
         "{\"replayChatItemAction\": {\"actions\": [\n",
         "err_chat_unknown", "2"},
    };
    for (const auto& c : cases) {
        ChatLog log;
        const std::string path = written(dir, c.name, c.text);
        const Failure why = analysis::read_chat_log(path, log);
        EXPECT_EQ(why.key, c.key) << c.name;
        EXPECT_EQ(why.field("path"), path) << c.name;
        EXPECT_EQ(why.field(why.key == "err_chat_item" ? "item" : "line"), c.place) << c.name;
        // One line, in the current language, that names the file.
        const std::string said = i18n::tr(why);
        EXPECT_NE(said.find(path), std::string::npos) << said;
        EXPECT_EQ(said.find('\n'), std::string::npos) << said;
    }
    // Times past the recording's end: refused by the line, or by the comment's number.
    ChatLog csv, twitch;
    ASSERT_FALSE(analysis::read_chat_log(kChat + "chat.csv", csv));
    const Failure late = analysis::check_chat_times(kChat + "chat.csv", csv, 600.0);
    EXPECT_EQ(late.key, "err_chat_time_line");
    EXPECT_EQ(late.field("place"), "6");
    EXPECT_FALSE(analysis::check_chat_times(kChat + "chat.csv", csv, 3700.0));
    ASSERT_FALSE(analysis::read_chat_log(kChat + "twitch.json", twitch));
    const Failure short_recording = analysis::check_chat_times(kChat + "twitch.json", twitch, 100);
    EXPECT_EQ(short_recording.key, "err_chat_time_item");
    EXPECT_EQ(short_recording.field("place"), "4");
}

// The window's quick look at a file beside the recording: every known kind by its beginning, also
// a log far longer than the part it reads; a file of another kind is passed over.
TEST(ChatLog, the_quick_look_tells_a_chat_log_by_its_beginning) {
    for (const char* file : {"twitch.json", "youtube.live_chat.json", "chat.csv"})
        EXPECT_TRUE(analysis::looks_like_chat_log(kChat + file)) << file;
    brelvik::testing::ScratchDir dir;
    std::string big = "time,message\n";
    while (big.size() < 200 * 1024) big += "1:02:03,a message that goes on and on\n";
    EXPECT_TRUE(analysis::looks_like_chat_log(written(dir, "long.csv", big)));
    std::string youtube;
    while (youtube.size() < 200 * 1024)
        youtube +=
            "{\"replayChatItemAction\": {\"actions\": [], \"videoOffsetTimeMsec\": \"5\"}}\n";
    EXPECT_TRUE(analysis::looks_like_chat_log(written(dir, "long.live_chat.json", youtube)));
    for (const auto& [name, text] : std::vector<std::pair<std::string, std::string>>{
             {"settings.json", "{\"window\": 2.5}"},
             {"notes.csv", "just some notes\nwithout times\n"},
             {"empty.csv", ""},
             {"analysis.json", "{\"version\": 1, \"windows\": []}"}}) {
        EXPECT_FALSE(analysis::looks_like_chat_log(written(dir, name, text))) << name;
    }
    EXPECT_FALSE(analysis::looks_like_chat_log(dir.file("missing.csv")));
    // An item action without its item, and one whose renderer holds no message, pass by.
    ChatLog log;
    EXPECT_FALSE(analysis::read_chat_log(
        written(dir, "odd.live_chat.json",
                "{\"replayChatItemAction\": {\"actions\": [{\"addChatItemAction\": "
                "{\"clientId\": \"x\"}}, {\"addChatItemAction\": {\"item\": "
                "{\"liveChatTextMessageRenderer\": 7}}}], \"videoOffsetTimeMsec\": \"10\"}}\n"),
        log));
    EXPECT_TRUE(log.messages.empty());
}

TEST(ChatSeries, hype_words_weigh_double_and_the_delay_moves_the_rate_earlier) {
    ChatLog log;
    log.messages = {{10.1, "nice", 1, true},     {10.2, "KEKW", 2, true},
                    {10.3, "keKW!", 3, true},    {10.4, "kekwait", 4, true},
                    {10.45, "what!!!", 5, true}, {40.0, "gg", 6, true}};
    const ChatSeries s = analysis::chat_series(log, 60.0, 0.5, "KEKW,!!!,GG", "log.csv");
    ASSERT_EQ(s.rate.size(), 120u);
    // "nice" and "kekwait" count once; "KEKW", "keKW!" and "what!!!" twice.
    EXPECT_FLOAT_EQ(s.rate[20], 8.0f);
    EXPECT_FLOAT_EQ(s.rate[80], 2.0f);
    EXPECT_EQ(s.messages, 6);
    for (const double delay : {0.0, 5.0, 12.0}) {
        const std::vector<float> rate = scoring::chat_rate(s, delay);
        // The busiest step of the rate lies the delay before the burst.
        const auto peak = std::max_element(rate.begin(), rate.end()) - rate.begin();
        EXPECT_NEAR((static_cast<double>(peak) + 0.5) * s.step, 10.25 - delay, 2.5) << delay;
        // Eight weighted messages spread over five seconds.
        EXPECT_NEAR(*std::max_element(rate.begin(), rate.end()), 8.0 / 5.0, 1e-6);
    }
}

// A recording whose sound and picture give every window the same score, and whose chat bursts
// 5 s after two moments (40 messages each, over a steady trickle): with the default delay the
// highlights are the windows of those moments.
TEST(ChatSeries, the_bursts_windows_become_the_highlights) {
    ChatLog log;
    for (int t = 0; t < 180; t += 7) log.messages.push_back({t + 0.3, "just chatting", 0, true});
    for (const double moment : {45.0, 120.0}) {
        for (int k = 0; k < 40; ++k)
            log.messages.push_back({moment + 5.0 + 0.1 * k, k % 3 ? "no way" : "KEKW", 0, true});
    }
    const ChatSeries chat = analysis::chat_series(log, 180.0, 0.25, DEFAULT_CHAT_WORDS, "x");
    LoudnessSeries flat;
    for (int k = 0; k < 720; ++k) {
        flat.times.push_back(k * 0.25);
        flat.rms.push_back(0.1);
        flat.peak.push_back(0.2);
    }
    scoring::WindowScoringInput in;
    in.duration = 180.0;
    in.window_sec = 2.5;
    in.audio = &flat;
    in.w_voice = 35;
    in.w_motion = 45;
    in.w_scene = 20;
    in.voice_excite = 1.0;
    in.chat = &chat;
    in.w_chat = 40;
    in.chat_delay = 5.0;
    const std::vector<ScoreWindow> windows = scoring::build_windows(in);
    const Timeline timeline = scoring::windows_to_timeline(windows, 180.0, 6, 20, 1.0).timeline;
    std::vector<std::pair<double, double>> highlights;
    for (const Segment& s : timeline)
        if (s.cls == SegmentClass::H) highlights.push_back({s.start, s.end});
    ASSERT_EQ(highlights.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        const double moment = i == 0 ? 45.0 : 120.0;
        // The burst's 4 s, moved 5 s earlier, lies inside the highlight.
        EXPECT_LE(highlights[i].first, moment + 0.5) << i;
        EXPECT_GE(highlights[i].second, moment + 3.5) << i;
        EXPECT_LE(highlights[i].second - highlights[i].first, 10.0) << i;
    }
    // Without the chat every window scores the same.
    in.chat = nullptr;
    const std::vector<ScoreWindow> plain = scoring::build_windows(in);
    for (const ScoreWindow& w : plain) EXPECT_NEAR(w.score, plain.front().score, 1e-9);
}
