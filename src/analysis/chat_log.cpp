/*
 * Turns a chat log on disk into timed messages, and those into a count of chat activity per time
 * step. The whole file is loaded and cut into lines, and the first line that holds something
 * decides which of three format readers fills the log. A reader returns an empty Failure on
 * success and otherwise stops at the first bad line or item, naming its place counted from 1. The
 * quick look at a file's beginning uses the same kind test and the CSV reader, so a change to
 * either affects both paths.
 */
#include "chat_log.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "common/numfmt.h"
#include "common/paths.h"
#include "common/text.h"

namespace brelvik::analysis {
namespace {

using json = nlohmann::json;

Failure unknown_line(const std::string& path, long long line) {
    return Failure{"err_chat_unknown", {{"path", path}, {"line", std::to_string(line)}}};
}

Failure bad_comment(const std::string& path, long long item) {
    return Failure{"err_chat_item", {{"path", path}, {"item", std::to_string(item)}}};
}

// A message's text from YouTube's runs: the words and the emojis' shortcuts.
std::string runs_text(const json& message) {
    // Stays empty when the message has no list of runs, and the caller still counts such a
    // message. An emoji adds its first shortcut alone, and one without shortcuts adds nothing.
    std::string text;
    if (!message.is_object() || !message.contains("runs") || !message["runs"].is_array())
        return text;
    for (const json& run : message["runs"]) {
        if (run.contains("text") && run["text"].is_string()) {
            text += run["text"].get<std::string>();
        } else if (run.contains("emoji") && run["emoji"].is_object()) {
            const json& e = run["emoji"];
            if (e.contains("shortcuts") && e["shortcuts"].is_array() && !e["shortcuts"].empty() &&
                e["shortcuts"][0].is_string())
                text += e["shortcuts"][0].get<std::string>();
        }
    }
    return text;
}

// The Twitch downloaders' JSON: {"comments": [{"content_offset_seconds": …, "message": {"body":
// …}}, …]}; the message may also be the text itself.
Failure read_twitch(const std::string& path, const json& doc, ChatLog& log) {
    // Relies on the caller having checked that "comments" is a list. Messages are stored as they
    // are read, so a bad comment leaves the earlier ones in the log.
    log.format = "twitch";
    long long item = 0;
    for (const json& c : doc["comments"]) {
        ++item;
        if (!c.is_object() || !c.contains("content_offset_seconds") ||
            !c["content_offset_seconds"].is_number() || !c.contains("message"))
            return bad_comment(path, item);
        const json& m = c["message"];
        std::string text;
        if (m.is_string()) {
            text = m.get<std::string>();
        } else if (m.is_object() && m.contains("body") && m["body"].is_string()) {
            text = m["body"].get<std::string>();
        } else {
            return bad_comment(path, item);
        }
        log.messages.push_back(
            {c["content_offset_seconds"].get<double>(), std::move(text), item, false});
    }
    return {};
}

// YouTube's live-chat replay: a JSON object per line. Lines of other items (tickers, members,
// banners) are read and pass by; a line that is not such an object is refused.
Failure read_youtube(const std::string& path, const std::vector<std::string>& lines, ChatLog& log) {
    log.format = "youtube";
    for (size_t k = 0; k < lines.size(); ++k) {
        const std::string line = text::trim(lines[k]);
        if (line.empty()) continue;
        const long long number = static_cast<long long>(k + 1);
        const json obj = json::parse(line, nullptr, false);
        if (obj.is_discarded() || !obj.is_object() || !obj.contains("replayChatItemAction"))
            return unknown_line(path, number);
        const json& replay = obj["replayChatItemAction"];
        const json* offset =
            replay.contains("videoOffsetTimeMsec")
                ? &replay["videoOffsetTimeMsec"]
                : (obj.contains("videoOffsetTimeMsec") ? &obj["videoOffsetTimeMsec"] : nullptr);
        std::optional<double> ms;
        // The offset may be a string or a number, in milliseconds: "83500" becomes 83500 here and
        // 83.5 seconds in the message.
        if (offset && offset->is_string()) ms = text::parse_double(offset->get<std::string>());
        if (offset && offset->is_number()) ms = offset->get<double>();
        // The time is required before the actions are looked at, so a line without one is refused
        // even if it holds no chat message.
        if (!ms) return unknown_line(path, number);
        if (!replay.contains("actions") || !replay["actions"].is_array()) continue;
        for (const json& action : replay["actions"]) {
            // Every key looked up only where it is there: a line cut short, or of another kind,
            // must not reach past what it holds.
            if (!action.is_object() || !action.contains("addChatItemAction")) continue;
            const json& add = action["addChatItemAction"];
            if (!add.is_object() || !add.contains("item")) continue;
            const json& item = add["item"];
            for (const char* kind :
                 {"liveChatTextMessageRenderer", "liveChatPaidMessageRenderer"}) {
                if (item.is_object() && item.contains(kind) && item[kind].is_object() &&
                    item[kind].contains("message")) {
                    log.messages.push_back(
                        {*ms / 1000.0, runs_text(item[kind]["message"]), number, true});
                }
            }
        }
    }
    return {};
}

// A CSV line's first field and the rest, the message ("…" quoted with "" for a quote).
bool csv_fields(const std::string& line, std::string& first, std::string& rest) {
    // The first comma alone splits the line, so the message may hold further commas unquoted.
    // Without a comma both outputs stay as they were.
    const size_t comma = line.find(',');
    if (comma == std::string::npos) return false;
    first = line.substr(0, comma);
    std::string m = text::trim(line.substr(comma + 1));
    if (m.size() >= 2 && m.front() == '"' && m.back() == '"') {
        std::string out;
        // Runs between the outer quotes and steps over the second of two quotes in a row: "say
        // ""hi""" gives say "hi".
        for (size_t k = 1; k + 1 < m.size(); ++k) {
            out += m[k];
            if (m[k] == '"' && m[k + 1] == '"') ++k;
        }
        m = out;
    }
    rest = m;
    return true;
}

Failure read_csv(const std::string& path, const std::vector<std::string>& lines, ChatLog& log) {
    log.format = "csv";
    bool first_line = true;
    for (size_t k = 0; k < lines.size(); ++k) {
        const std::string line = text::trim(lines[k]);
        if (line.empty()) continue;
        const long long number = static_cast<long long>(k + 1);
        std::string first, message;
        const bool split = csv_fields(line, first, message);
        std::string stamp = text::trim(first);
        if (stamp.size() >= 2 && stamp.front() == '"' && stamp.back() == '"')
            stamp = stamp.substr(1, stamp.size() - 2);
        const std::optional<double> t = split ? text::parse_clock(stamp) : std::nullopt;
        // A first line that names the columns.
        if (!t && first_line && split) {
            // One heading is allowed, before any message: the flag falls here and after the first
            // message, so a later line without a time is refused.
            first_line = false;
            continue;
        }
        if (!t) return unknown_line(path, number);
        first_line = false;
        log.messages.push_back({*t, message, number, true});
    }
    // An empty file or a heading alone is refused here, while the other two readers accept a log
    // without messages.
    if (log.messages.empty()) return unknown_line(path, 1);
    return {};
}

// The text without a byte-order mark.
std::string without_bom(std::string bytes) {
    if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) bytes.erase(0, 3);
    return bytes;
}

// The lines of a text, without carriage returns.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
    }
    return lines;
}

// Json means no more than a leading brace or bracket; whether it is a Twitch log is settled by the
// callers.
enum class Kind { YouTube, Json, Csv, Nothing };

// A log's kind by its first line that holds anything; `first` is set to that line's index.
Kind kind_of(const std::vector<std::string>& lines, size_t& first) {
    first = 0;
    while (first < lines.size() && text::trim(lines[first]).empty()) ++first;
    if (first == lines.size()) return Kind::Nothing;
    const std::string head = text::trim(lines[first]);
    // YouTube is tested before Json because its lines open with a brace too; the key must stand on
    // this same line.
    if (head.front() == '{' && head.find("\"replayChatItemAction\"") != std::string::npos)
        return Kind::YouTube;
    if (head.front() == '{' || head.front() == '[') return Kind::Json;
    return Kind::Csv;
}

// A word of the list as it is looked for: a word of letters and digits (`plain`) as a whole word
// in any letter case, a word of signs as it is.
struct Word {
    std::string text;  // lower case when plain
    bool plain = false;
};

// The comma-separated words, each made ready once for every message.
std::vector<Word> word_list(std::string_view words) {
    std::vector<Word> list;
    for (std::string_view rest = words; !rest.empty();) {
        const size_t comma = rest.find(',');
        const std::string w = text::trim(rest.substr(0, comma));
        // One sign makes the whole word not plain: "gg!" is later sought as written, case
        // included, and inside other words too. An empty entry counts as plain here but is dropped
        // below.
        const bool plain = std::all_of(w.begin(), w.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) != 0;
        });
        if (!w.empty()) list.push_back({plain ? text::to_lower(w) : w, plain});
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return list;
}

// Whether a message holds a word of the list.
bool holds_word(const std::string& message, const std::vector<Word>& words) {
    const std::string lower = text::to_lower(message);
    for (const Word& w : words) {
        if (!w.plain) {
            if (message.find(w.text) != std::string::npos) return true;
            continue;
        }
        const std::string& lw = w.text;
        // Goes on one character after a failed hit, so overlapping places are tried: for "gg" in
        // "ggg gg" the hits at 0 and 1 touch another letter, and the one at 4 counts.
        for (size_t at = lower.find(lw); at != std::string::npos; at = lower.find(lw, at + 1)) {
            const bool starts = at == 0 || !std::isalnum(static_cast<unsigned char>(lower[at - 1]));
            const size_t end = at + lw.size();
            const bool ends =
                end == lower.size() || !std::isalnum(static_cast<unsigned char>(lower[end]));
            if (starts && ends) return true;
        }
    }
    return false;
}

}  // namespace

Failure read_chat_log(const std::string& path, ChatLog& log) {
    // The caller's log is cleared first; on a failure it may still hold the messages read before
    // the bad place.
    log = ChatLog{};
    std::ifstream in(paths::fs_path(path), std::ios::binary);
    if (!in) return Failure{"err_chat_unreadable", {{"path", path}}};
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string text = without_bom(buffer.str());
    const std::vector<std::string> lines = lines_of(text);
    size_t first = 0;
    switch (kind_of(lines, first)) {
        case Kind::Nothing:
            return unknown_line(path, 1);
        case Kind::YouTube:
            return read_youtube(path, lines, log);
        case Kind::Json: {
            // Parsed as one text, not by lines, because the document may spread over many.
            // Whatever is wrong with it, the failure names its first non-blank line.
            const json doc = json::parse(text, nullptr, false);
            if (!doc.is_discarded() && doc.is_object() && doc.contains("comments") &&
                doc["comments"].is_array())
                return read_twitch(path, doc, log);
            return unknown_line(path, static_cast<long long>(first + 1));
        }
        case Kind::Csv:
            break;
    }
    return read_csv(path, lines, log);
}

// Reports the first message out of range. The test is written for the good case so that a time
// that is not a number fails it too. With a duration of 60, a time of 61.0 passes and 61.5 does
// not.
Failure check_chat_times(const std::string& path, const ChatLog& log, double duration) {
    for (const ChatMessage& m : log.messages) {
        if (m.time >= 0.0 && m.time <= duration + 1.0) continue;
        return Failure{m.by_line ? "err_chat_time_line" : "err_chat_time_item",
                       {{"path", path},
                        {"place", std::to_string(m.place)},
                        {"time", fmt::fixed(m.time, 1)},
                        {"duration", fmt::fixed(duration, 1)}}};
    }
    return {};
}

ChatSeries chat_series(const ChatLog& log, double duration, double step, const std::string& words,
                       const std::string& file) {
    ChatSeries s;
    // Written as negations so that NaN is caught as well; the result then has no steps, file or
    // count.
    if (!(duration > 0.0) || !(step > 0.0)) return s;
    s.step = step;
    s.file = file;
    s.messages = static_cast<long long>(log.messages.size());
    // Rounded up so that a last partial step has its place: 10 seconds in steps of 4 make 3. Both
    // values being positive, there is at least one step, and bins - 1 below cannot wrap.
    const auto bins = static_cast<size_t>(std::ceil(duration / step));
    s.rate.assign(bins, 0.0f);
    const std::vector<Word> list = word_list(words);
    for (const ChatMessage& m : log.messages) {
        // Times outside the range go to the nearest end: with 20 steps of 0.5 seconds, a message
        // at 10.6 gives 21 and lands in 19. The max comes before the cast, as a negative double
        // has no unsigned value.
        const auto k = std::min(bins - 1, static_cast<size_t>(std::max(0.0, m.time / step)));
        s.rate[k] += holds_word(m.text, list) ? 2.0f : 1.0f;
    }
    return s;
}

bool looks_like_chat_log(const std::string& path) {
    std::ifstream in(paths::fs_path(path), std::ios::binary);
    if (!in) return false;
    std::string head(64 * 1024, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<size_t>(in.gcount()));
    head = without_bom(std::move(head));
    std::vector<std::string> lines = lines_of(head);
    // The last line may be cut short.
    if (!in.eof() && !lines.empty()) lines.pop_back();
    size_t first = 0;
    const Kind kind = kind_of(lines, first);
    if (kind == Kind::Nothing) return false;
    if (kind == Kind::YouTube) {
        const json obj = json::parse(text::trim(lines[first]), nullptr, false);
        return !obj.is_discarded() && obj.is_object() && obj.contains("replayChatItemAction");
    }
    // The beginning of a long document is cut off and would not parse, so both names are merely
    // searched for.
    if (kind == Kind::Json)
        return head.find("\"comments\"") != std::string::npos &&
               head.find("\"content_offset_seconds\"") != std::string::npos;
    // CSV: a message line among the first two (the first may name the columns).
    ChatLog log;
    // Two lines are enough for a heading and one message. The reader's failure serves just as a
    // yes or no, so its line numbers, counted from this slice, do not matter.
    const std::vector<std::string> some(
        lines.begin() + static_cast<std::ptrdiff_t>(first),
        lines.begin() + static_cast<std::ptrdiff_t>(std::min(lines.size(), first + 2)));
    return !read_csv(path, some, log);
}

std::vector<std::string> chat_log_candidates(const std::string& recording) {
    const std::filesystem::path r = paths::fs_path(recording);
    const std::string stem = paths::utf8(r.stem());
    // The extension is added to the stem by hand, as replace_extension would cut a stem that holds
    // a dot: "game.part1.mkv" gives "game.part1.csv", not "game.csv". Whether the files exist is
    // left to the caller.
    std::vector<std::string> out;
    for (const char* ext : {".live_chat.json", ".chat.json", ".json", ".jsonl", ".csv"})
        out.push_back(paths::utf8(r.parent_path() / paths::fs_path(stem + ext)));
    return out;
}

}  // namespace brelvik::analysis
