// Command line text: the quoting of built lines and the parser must be exact inverses, and the
// parser must refuse what it cannot read unambiguously.
#include <gtest/gtest.h>

#include <random>

#include "gen_line.h"
#include "gen_line_host.h"

using Pairs = std::vector<std::pair<std::string, std::string>>;

namespace {

// Writes the pairs in their order as [key=value] blocks for failure messages. The brackets keep
// empty values and edge blanks visible: {a, ""} and {b, " x"} come out as [a=][b= x].
std::string describe(const Pairs& pairs)
{
    std::string out;
    for (const auto& [k, v] : pairs)
        out += "[" + k + "=" + v + "]";
    return out;
}

} // namespace

TEST(LineText, BuiltLinesParseBackToTheSamePairs)
{
    // The texts hold the characters that carry meaning in a line: comma, equals sign, quote, line
    // end and edge blanks. The one with job=evil starts with a quote, which would close the quoted
    // value early if it were not doubled; it is written as """,job=evil,x=""" and must come back
    // as one value, not as further parameters.
    const std::vector<std::string> values = {
        "",
        "plain",
        "My Classifications",
        "a,b",
        "x,step=evil",
        "k=v",
        "\"",
        "say \"hi\"",
        "\"\"",
        "line1\nline2",
        "cr\r\nlf",
        " leading and trailing ",
        "C:\\jobs\\a b\\",
        ",",
        "=",
        "\",job=evil,x=\"",
        "caf\xc3\xa9 \xe2\x82\xac",
    };
    for (const std::string& v : values) {
        // The same text is tried alone and behind a letter, so its first character also lands
        // inside a value. The plain pair at the end shows that the parser finds its place again
        // after the text.
        const Pairs pairs = {{"job", v}, {"step", "s" + v}, {"mode", "run"}};
        const std::string line = genline::buildCommandLine("zelk_run", pairs);
        linehost::ParsedLine parsed;
        std::string error;
        ASSERT_EQ(linehost::parseCommandLine(line, parsed, &error), 0) << line << ": " << error;
        EXPECT_EQ(parsed.name, "zelk_run") << line;
        EXPECT_EQ(parsed.params, pairs) << line << " gave " << describe(parsed.params);
    }

    // Random texts over the characters that matter to the syntax (fixed seed: same run each time).
    const std::string alphabet = "ab ,=\"\n\r\t\\|";
    // The generator's sequence is fixed by the C++ standard, so taking remainders gives the same
    // texts with each library; a standard distribution class would not promise that.
    std::mt19937 random(20240611);
    for (int round = 0; round < 2000; ++round) {
        Pairs pairs;
        for (const char* key : {"a", "b", "c"}) {
            std::string v;
            // Lengths run from 0 to 7, so empty values turn up among the random ones too.
            const int length = static_cast<int>(random() % 8);
            for (int i = 0; i < length; ++i)
                v += alphabet[random() % alphabet.size()];
            pairs.emplace_back(key, v);
        }
        const std::string line = genline::buildCommandLine("cmd", pairs);
        linehost::ParsedLine parsed;
        ASSERT_EQ(linehost::parseCommandLine(line, parsed), 0) << line;
        ASSERT_EQ(parsed.params, pairs) << line << " gave " << describe(parsed.params);
    }
}

TEST(LineText, QuotesOnlyWhatNeedsIt)
{
    // A value without special characters stays bare, and so do the bar and the empty value. Blank,
    // comma, equals sign, quote and newline call for quotes, and a quote inside is doubled: say
    // "x" becomes "say ""x""".
    struct Row {
        const char* value;
        const char* written;
    } rows[] = {
        {"", ""},           {"pcb+1_a.b|c", "pcb+1_a.b|c"},     {"a b", "\"a b\""},   {"a,b", "\"a,b\""},
        {"a=b", "\"a=b\""}, {"say \"x\"", "\"say \"\"x\"\"\""}, {"a\nb", "\"a\nb\""},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(genline::quoteValue(std::string(r.value)), r.written) << r.value;
        EXPECT_EQ(genline::quoteValue(QString::fromUtf8(r.value)), QString::fromUtf8(r.written)) << r.value;
    }
    // Without pairs the line is the bare name, with no comma behind it.
    EXPECT_EQ(genline::buildCommandLine("sel_clear_feat", Pairs{}), "sel_clear_feat");
}

TEST(LineText, QtFormsBuildTheSameLines)
{
    // The std::string form is the reference for both Qt forms. It gives
    // editor_group,job="j,1",is_step=yes,name="a=b ""c""".
    const QString std = QString::fromStdString(genline::buildCommandLine(
        std::string("editor_group"), Pairs{{"job", "j,1"}, {"is_step", "yes"}, {"name", "a=b \"c\""}}));
    EXPECT_EQ(genline::buildCommandLine(
                  QStringLiteral("editor_group"),
                  QList<QPair<QString, QString>>{{"job", "j,1"}, {"is_step", "yes"}, {"name", "a=b \"c\""}}),
              std);
    // Runner-style texts split at their first '=' only.
    EXPECT_EQ(genline::buildCommandLine(QStringLiteral("editor_group"),
                                        QStringList{"job=j,1", "is_step=yes", "name=a=b \"c\""}),
              std);
    // A text without an equals sign becomes a key with an empty value. The sign has to be written,
    // because the parser refuses a bare "flag".
    EXPECT_EQ(genline::buildCommandLine(QStringLiteral("c"), QStringList{"flag"}), QStringLiteral("c,flag="));
}

TEST(LineText, ParserReadsTheSyntaxAndRefusesWhatIsAmbiguous)
{
    // Blanks around the name and the keys are dropped, but those in a bare value stay: "a = x "
    // gives key "a" with value " x ". A quote opens a value only directly after the equals sign,
    // so a= "x" is refused. Empty fields between commas are skipped.
    struct Row {
        const char* line;
        int status;
        Pairs pairs;
    } rows[] = {
        {"get_units", 0, {}},
        {"  get_units  ", 0, {}},
        {"get_units\n", 0, {}},
        {"cmd,a=1,b=two words", 0, {{"a", "1"}, {"b", "two words"}}},
        {"cmd, a = x ", 0, {{"a", " x "}}},
        {"cmd,a=,b=\"\"", 0, {{"a", ""}, {"b", ""}}},
        {"cmd,a=x=y", 0, {{"a", "x=y"}}},
        {"cmd,,a=1,", 0, {{"a", "1"}}},
        {"cmd,a=\"1,b=2\"", 0, {{"a", "1,b=2"}}},
        {"cmd,a=\"multi\nline\"\r\n", 0, {{"a", "multi\nline"}}},
        {"", GEN_LINE_ERR_SYNTAX, {}},
        {",a=1", GEN_LINE_ERR_SYNTAX, {}},
        {"bad name,a=1", GEN_LINE_ERR_SYNTAX, {}},
        {"cmd,flag", GEN_LINE_ERR_SYNTAX, {}},
        {"cmd,=1", GEN_LINE_ERR_SYNTAX, {}},
        {"cmd,a-b=1", GEN_LINE_ERR_SYNTAX, {}},
        {"cmd,a=\"open", GEN_LINE_ERR_SYNTAX, {}},
        {"cmd,a=\"x\"y", GEN_LINE_ERR_SYNTAX, {}},
        {"cmd,a= \"x\"", GEN_LINE_ERR_SYNTAX, {}},
        {"cmd,a=say \"x\"", GEN_LINE_ERR_SYNTAX, {}},
        {"cmd,a=one\ntwo", GEN_LINE_ERR_SYNTAX, {}},
        {"cmd,a=1,a=2", GEN_LINE_ERR_REPEATED_PARAM, {}},
    };
    for (const Row& r : rows) {
        linehost::ParsedLine parsed;
        std::string error;
        const int status = linehost::parseCommandLine(r.line, parsed, &error);
        EXPECT_EQ(status, r.status) << "line: " << r.line << " (" << error << ")";
        // Pairs are compared only when the parse was expected to succeed and did, so a wrong
        // status is reported once.
        if (status == 0 && r.status == 0) {
            EXPECT_EQ(parsed.params, r.pairs) << "line: " << r.line << " gave " << describe(parsed.params);
        }
        if (r.status != 0) {
            EXPECT_FALSE(error.empty()) << "line: " << r.line;
        }
    }
    linehost::ParsedLine parsed;
    // The length is passed because a plain C string would end at the NUL and leave "cmd,a=x",
    // which is a valid line.
    EXPECT_EQ(linehost::parseCommandLine(std::string("cmd,a=x\0y", 9), parsed), GEN_LINE_ERR_SYNTAX);
}
