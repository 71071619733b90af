/*
 * Feeds argument lists to parse_cli and checks the options or the error it returns. A result
 * carries both an options record and one error line, which is empty when the command line is fine.
 * Error texts are compared word for word, with the offending value and the listed choices, so a
 * new wording or a new choice must be entered here too.
 */
#include <gtest/gtest.h>

#include "cli/options.h"

using namespace brelvik::cli;

TEST(CliOptions, a_full_command_line) {
    // Both ways of giving a value are mixed: as the next argument, or after an '='. In
    // --set=behavior_l=cut only the first '=' ends the option name; the second splits the pair.
    const ParseResult r =
        parse_cli({"rec.mkv", "-o", "out.mp4", "--preset", "EA FC", "--level=4", "--mute",
                   "--music", "m.mp3", "--set", "speed_h=1.2", "--set=behavior_l=cut", "--lang",
                   "pt-BR", "-q", "--fast", "--analysis-json", "a.json"});
    ASSERT_EQ(r.error, "");
    const CliOptions& o = r.options;
    EXPECT_EQ(o.input, "rec.mkv");
    EXPECT_EQ(o.output, "out.mp4");
    EXPECT_EQ(o.preset, "EA FC");
    EXPECT_EQ(o.level, 4);
    EXPECT_TRUE(o.mute);
    EXPECT_EQ(o.music, "m.mp3");
    ASSERT_EQ(o.sets.size(), 2u);
    // The value is kept as typed: lower-case "cut" is accepted although the choices are listed as
    // Speed and Cut.
    EXPECT_EQ(o.sets[1], std::make_pair(std::string("behavior_l"), std::string("cut")));
    // The region is dropped, so pt-BR is kept as pt.
    EXPECT_EQ(o.lang, "pt");
    EXPECT_TRUE(o.quiet);
    EXPECT_TRUE(o.fast);
    EXPECT_EQ(o.analysis_json, "a.json");
    EXPECT_FALSE(o.analyze_only);
}

TEST(CliOptions, every_bad_input_gets_one_clear_line) {
    struct Case {
        std::vector<std::string> args;
        const char* error;
    };
    // A range must have a length, so 5-5 is refused like 20-10, and seconds after a colon stay
    // below 60, so 1:75 is no time. Numbers take a decimal point, not a comma. A level outside 1
    // to 5 is refused rather than pulled into range, as a level read from the settings file is.
    const Case cases[] = {
        {{}, "no INPUT given"},
        {{"a.mp4", "b.mp4", "--from-analysis", "a.json"}, "--from-analysis takes a single INPUT"},
        {{"a.mp4", "b.mp4", "--timeline-png", "t.png"}, "--timeline-png takes a single INPUT"},
        {{"a.mp4", "b.mp4", "--export", "a.edl"}, "--export takes a single INPUT"},
        {{"a.mp4", "--frobnicate"}, "unknown option --frobnicate"},
        {{"a.mp4", "-x"}, "unknown option -x"},
        {{"a.mp4", "-o"}, "option -o needs a value"},
        {{"a.mp4", "--mute=yes"}, "option --mute takes no value"},
        {{"a.mp4", "--preset", "Halo"},
         "unknown preset \"Halo\" (CoD, GTA, \"EA FC\", \"Pure Cut\", Custom)"},
        {{"a.mp4", "--level", "6"}, "the level must be a whole number from 1 to 5 (\"6\")"},
        {{"a.mp4", "--level", "0"}, "the level must be a whole number from 1 to 5 (\"0\")"},
        {{"a.mp4", "--level", "2.5"}, "the level must be a whole number from 1 to 5 (\"2.5\")"},
        {{"a.mp4", "--set", "speed"}, "--set needs NAME=VALUE (\"speed\")"},
        {{"a.mp4", "--set", "warp=9"}, "unknown parameter \"warp\""},
        {{"a.mp4", "--set", "speed_m=fast"}, "the value of speed_m must be a number (\"fast\")"},
        {{"a.mp4", "--set", "speed_m=2,5"}, "the value of speed_m must be a number (\"2,5\")"},
        {{"a.mp4", "--set", "behavior_m=Skip"},
         "the value of behavior_m must be one of Speed, Cut (\"Skip\")"},
        {{"a.mp4", "--set", "auto_fit=maybe"},
         "the value of auto_fit must be true or false (\"maybe\")"},
        {{"a.mp4", "--set", "preset_enc=slowest"},
         "the value of preset_enc must be one of ultrafast, superfast, veryfast, faster, fast, "
         "medium (\"slowest\")"},
        {{"a.mp4", "--lang", "xx"}, "unknown language \"xx\" (en, de, es, fr, it, pt)"},
        {{"a.mp4", "--from-analysis", "a.json", "--level", "2"},
         "--from-analysis uses the parameters stored in the file; it cannot be combined with "
         "--preset, --level or --mute"},
        {{"a.mp4", "--from-analysis", "a.json", "--analyze-only"},
         "--from-analysis and --analyze-only together leave nothing to do"},
        {{"a.mp4", "-o", "  "}, "the output path is empty"},
        {{"a.mp4", "--keep", "20-10"}, "--keep: the range ends before it starts (\"20-10\")"},
        {{"a.mp4", "--cut", "5-5"}, "--cut: the range ends before it starts (\"5-5\")"},
        {{"a.mp4", "--cut", "1:75-2:00"},
         "--cut takes START-END, each as seconds, m:ss or h:mm:ss (\"1:75-2:00\")"},
        {{"a.mp4", "--keep", "10"},
         "--keep takes START-END, each as seconds, m:ss or h:mm:ss (\"10\")"},
        {{"a.mp4", "b.mp4", "--keep", "1-2"}, "--keep and --cut take a single INPUT"},
        {{"a.mp4", "--fast", "--standard"}, "--fast and --standard choose different engines"},
    };
    for (const auto& c : cases) {
        const ParseResult r = parse_cli(c.args);
        // The label is the last argument; back() on an empty list is undefined, so that case gets
        // a fixed label.
        EXPECT_EQ(r.error, c.error) << (c.args.empty() ? "(none)" : c.args.back());
    }
}

TEST(CliOptions, help_and_version_need_no_input) {
    // An empty command line is an error for want of an INPUT; asking for help or the version lifts
    // that.
    EXPECT_TRUE(parse_cli({"--help"}).options.help);
    EXPECT_EQ(parse_cli({"-h"}).error, "");
    EXPECT_TRUE(parse_cli({"--version"}).options.version);
    EXPECT_NE(usage_text().find("--from-analysis PATH"), std::string::npos);
    // After "--" everything is the input, even a name that looks like an option.
    EXPECT_EQ(parse_cli({"--", "-odd name.mp4"}).options.input, "-odd name.mp4");
}

TEST(CliOptions, keep_and_cut_ranges_in_the_order_given_with_times_as_people_write_them) {
    const ParseResult r =
        parse_cli({"a.mp4", "--keep", "1:05.5-1:20", "--cut=0:00:03-7.25", "--keep", "90-1:40"});
    ASSERT_EQ(r.error, "");
    // 1:05.5 is 60 + 5.5 = 65.5 and 1:40 is 100, so 90-1:40 mixes both notations. Keep and cut
    // marks share one list in command-line order, since that order decides which of two
    // overlapping ranges wins.
    const brelvik::Marks expected = {{65.5, 80.0, brelvik::MarkKind::Keep},
                                     {3.0, 7.25, brelvik::MarkKind::Cut},
                                     {90.0, 100.0, brelvik::MarkKind::Keep}};
    EXPECT_EQ(r.options.marks, expected);
    EXPECT_NE(usage_text().find("the later one on the command line wins"), std::string::npos);
}
