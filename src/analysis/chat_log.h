// A stream's chat log beside its recording, read as the chat downloaders write it: the JSON of
// Twitch VOD downloaders (a "comments" list whose items carry "content_offset_seconds" and the
// message's "body"), YouTube's live-chat replay (one JSON object per line with
// "replayChatItemAction" and "videoOffsetTimeMsec"), and plain CSV (seconds or h:mm:ss, then the
// message). From it the chat series: messages per second, weighted by hype words, smoothed and
// moved earlier by the viewers' reaction delay.
#pragma once

#include <string>
#include <vector>

#include "common/failure.h"
#include "common/types.h"

namespace brelvik::analysis {

struct ChatMessage {
    double time = 0.0;  // seconds into the recording
    std::string text;
    long long place = 0;  // its line in the file, or its number in a JSON list
    bool by_line = true;
};

struct ChatLog {
    std::string format;  // "twitch", "youtube" or "csv"
    std::vector<ChatMessage> messages;
};

// Reads a chat log. A file that is none of the known kinds, or whose line holds no message, is
// refused naming the file and the line ("err_chat_unknown": {path}, {line}), a Twitch comment
// without its time or message by its number ("err_chat_item"), an unreadable file by its path
// ("err_chat_unreadable").
Failure read_chat_log(const std::string& path, ChatLog& log);

// Whether every message lies within a recording of `duration` seconds (a second of slack at the
// end); else the failure names the file and the message's line or number ("err_chat_time_line",
// "err_chat_time_item").
Failure check_chat_times(const std::string& path, const ChatLog& log, double duration);

// The chat series over [0, duration] on a grid of `step` seconds: each message counts 1 in the
// step it was sent in, or 2 when it holds one of `words` (whole words, any letter case; a word
// of signs such as "!!!" anywhere).
ChatSeries chat_series(const ChatLog& log, double duration, double step, const std::string& words,
                       const std::string& file);

// Whether a file looks like a chat log of a known kind by its beginning (its first 64 KiB), without
// reading all of it: for the window, which looks beside every recording it is given.
bool looks_like_chat_log(const std::string& path);

// The chat logs that may lie beside a recording, in the order they are tried: the same name
// with ".live_chat.json", ".chat.json", ".json", ".jsonl" or ".csv".
std::vector<std::string> chat_log_candidates(const std::string& recording);

}  // namespace brelvik::analysis
