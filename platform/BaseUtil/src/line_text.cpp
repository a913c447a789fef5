// Text form of command lines: quoting on the way out, parsing on the way in. The two must stay
// exact inverses (a built line parses back to the same name and pairs).
#include "gen_line.h"
#include "gen_line_host.h"
#include "line_names.h"

#include <set>

namespace {

bool needsQuoting(char c)
{
    return c == ',' || c == '=' || c == '"' || c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Text made up of blanks alone gives an empty string: the first loop runs up to last, and the
// second then stops at once.
std::string trimBlanks(const std::string& text)
{
    size_t first = 0;
    size_t last = text.size();
    while (first < last && isBlank(text[first]))
        ++first;
    while (last > first && isBlank(text[last - 1]))
        --last;
    return text.substr(first, last - first);
}

// Returning the status lets a parser branch fill the message and leave in one statement; a null
// error drops the text.
int syntaxError(std::string* error, const std::string& reason)
{
    if (error)
        *error = reason;
    return GEN_LINE_ERR_SYNTAX;
}

} // namespace

namespace linehost {

bool isValidName(const std::string& name)
{
    if (name.empty())
        return false;
    for (char c : name) {
        // Spelled-out ranges keep the test independent of the locale and refuse bytes outside
        // ASCII.
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok)
            return false;
    }
    return true;
}

int parseCommandLine(const std::string& line, ParsedLine& parsed, std::string* error)
{
    // The result is reset first and filled as the text is read, so after an error it can hold the
    // name and the pairs that preceded the fault. Callers must go by the status.
    parsed = ParsedLine();
    if (line.find('\0') != std::string::npos)
        return syntaxError(error, "the line holds a NUL character");
    // A script line may arrive with its line break; values cannot end in one unquoted.
    std::string text = line;
    // A line break inside a quoted value survives this, because the closing quote stands after it.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();

    size_t pos = text.find(',');
    // Without a comma pos is npos: substr takes the whole text as the name and the loop below is
    // skipped.
    parsed.name = trimBlanks(text.substr(0, pos));
    if (!isValidName(parsed.name))
        return syntaxError(error, "\"" + parsed.name + "\" is not a command name");

    std::set<std::string> seen;
    // At the top of the loop pos stands on a ',' or at the end of the text. The branches below
    // must restore that, or the increment would swallow a character of the next item.
    while (pos != std::string::npos && pos < text.size()) {
        ++pos; // past the ','
        while (pos < text.size() && isBlank(text[pos]))
            ++pos;
        if (pos >= text.size())
            break;
        // Still on a comma, so the invariant holds: "cmd,,a=1" reads as "cmd,a=1".
        if (text[pos] == ',')
            continue; // empty item

        // Stopping at a comma as well keeps "cmd,b,c=1" from yielding the key "b,c"; the error
        // names "b" instead.
        const size_t eq = text.find_first_of("=,", pos);
        if (eq == std::string::npos || text[eq] != '=')
            return syntaxError(error, "\"" + trimBlanks(text.substr(pos, eq - pos)) + "\" has no '='");
        const std::string key = trimBlanks(text.substr(pos, eq - pos));
        if (!isValidName(key))
            return syntaxError(error, "\"" + key + "\" is not a parameter name");

        std::string value;
        pos = eq + 1;
        if (pos < text.size() && text[pos] == '"') {
            ++pos;
            bool closed = false;
            while (pos < text.size()) {
                const char c = text[pos++];
                if (c != '"') {
                    value += c;
                } else if (pos < text.size() && text[pos] == '"') {
                    value += '"';
                    ++pos;
                } else {
                    closed = true;
                    break;
                }
            }
            if (!closed)
                return syntaxError(error, "the value of \"" + key + "\" has no closing quote");
            // Blanks count as text here too, so the next item's comma must follow the quote
            // directly.
            if (pos < text.size() && text[pos] != ',')
                return syntaxError(error, "text after the closing quote of \"" + key + "\"");
        } else {
            // Blanks around an unquoted value are kept, and "a=" gives an empty value. With no
            // further comma pos becomes npos, which ends the loop.
            const size_t end = text.find(',', pos);
            value = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
            if (value.find('"') != std::string::npos)
                return syntaxError(error, "the unquoted value of \"" + key + "\" holds a quote");
            if (value.find_first_of("\r\n") != std::string::npos)
                return syntaxError(error, "the unquoted value of \"" + key + "\" holds a line break");
            pos = end;
        }
        // Names are compared with case, and the check follows the value, so a malformed repeat is
        // reported as a syntax error.
        if (!seen.insert(key).second) {
            if (error)
                *error = "parameter \"" + key + "\" is given twice";
            return GEN_LINE_ERR_REPEATED_PARAM;
        }
        parsed.params.emplace_back(key, std::move(value));
    }
    return 0;
}

} // namespace linehost

namespace genline {

// An empty value stays unquoted, since the parser reads "key=" as empty. Quotes inside are
// doubled: a"b becomes "a""b".
std::string quoteValue(const std::string& value)
{
    bool quote = false;
    for (char c : value)
        quote = quote || needsQuoting(c);
    if (!quote)
        return value;
    std::string out = "\"";
    for (char c : value) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
    return out;
}

QString quoteValue(const QString& value)
{
    bool quote = false;
    // The range test must precede the narrowing cast: U+012C cut to eight bits would be 0x2C, a
    // comma.
    for (QChar c : value)
        quote = quote || (c.unicode() < 128 && needsQuoting(static_cast<char>(c.unicode())));
    if (!quote)
        return value;
    QString out = QStringLiteral("\"");
    for (QChar c : value) {
        if (c == QLatin1Char('"'))
            out += QLatin1Char('"');
        out += c;
    }
    out += QLatin1Char('"');
    return out;
}

// Name and keys are written as given and must satisfy isValidName for the line to parse back.
std::string buildCommandLine(const std::string& name, const std::vector<std::pair<std::string, std::string>>& params)
{
    std::string line = name;
    for (const auto& [key, value] : params)
        line += "," + key + "=" + quoteValue(value);
    return line;
}

QString buildCommandLine(const QString& name, const QList<QPair<QString, QString>>& params)
{
    QString line = name;
    for (const auto& [key, value] : params)
        line += QLatin1Char(',') + key + QLatin1Char('=') + quoteValue(value);
    return line;
}

QString buildCommandLine(const QString& name, const QStringList& assignments)
{
    QList<QPair<QString, QString>> params;
    for (const QString& item : assignments) {
        // The first '=' splits, so "a=b=c" becomes a="b=c". An item without one gets an empty
        // value and is written "item=", because the parser refuses a bare name.
        const qsizetype eq = item.indexOf(QLatin1Char('='));
        if (eq < 0)
            params.append({item, QString()});
        else
            params.append({item.left(eq), item.mid(eq + 1)});
    }
    return buildCommandLine(name, params);
}

} // namespace genline
