/*
 * Finds the options a term may take, given the texts in the other columns of its row. An
 * OptionRule holds entries of places, one for each controlling column, and the first entry that
 * fits the row gives the answer. PermittedOptions picks the rule for the term and turns its answer
 * into shown texts through the translators; permitted only judges that result. Rules are owned,
 * translators are borrowed and must outlive their use here.
 */
#include "PermittedOptions.h"

#include "TranslateClass.h"

namespace {

const QString kAll = QStringLiteral("+");
const QString kNone = QStringLiteral("-");

// The text of a column in the row; empty when the row does not name it.
QString rowText(const OptionTextPairs& row, const QString& column)
{
    for (const auto& pair : row)
        if (pair.first == column)
            return pair.second.trimmed();
    return QString();
}

// An empty place fits any text, a single blank only an empty one. Place "10" fits "10" and "10-A"
// but not "100", unless a translator maps that text to "10".
bool placeMatches(const QString& place, const QString& text, const QList<TranslateClass*>& translators)
{
    if (place.isEmpty())
        return true;
    if (place == QLatin1String(" "))
        return text.isEmpty();
    if (text == place || text.startsWith(place + QLatin1Char('-')))
        return true;
    for (TranslateClass* translator : translators)
        if (translator && translator->external2internal(text) == place)
            return true;
    return false;
}

} // namespace

// ---- OptionRule ---------------------------------------------------------------------------

OptionRule::OptionRule(const OptionTextPairs& pairs, bool exclusive) : mExclusive(exclusive)
{
    if (pairs.isEmpty())
        return;
    // The first pair is the heading: ruled column, then controlling columns. The pairs after it
    // are entries.
    mRuledColumn = pairs.first().first;
    mControllingColumns = pairs.first().second.split(QLatin1Char('|'), Qt::SkipEmptyParts);
    for (int i = 1; i < pairs.size(); ++i) {
        // Empty parts are kept so that places stay lined up with the columns: "|y|" gives an empty
        // place and "y".
        QStringList places = pairs[i].first.split(QLatin1Char('|'));
        // Every place is followed by "|": the text after the last one is no place.
        if (!places.isEmpty())
            places.removeLast();
        mEntries.append({places, pairs[i].second});
    }
}

OptionRule::~OptionRule() = default;

QString OptionRule::answerFor(const OptionTextPairs& row, const QList<TranslateClass*>& translators,
                              bool& answered) const
{
    answered = false;
    // Order matters, as the first fitting entry ends the search; one without places fits every
    // row.
    for (const Entry& entry : mEntries) {
        bool all = true;
        for (int i = 0; i < entry.places.size() && all; ++i) {
            const QString column = i < mControllingColumns.size() ? mControllingColumns[i] : QString();
            all = placeMatches(entry.places[i], rowText(row, column), translators);
        }
        if (all) {
            answered = true;
            return entry.answer;
        }
    }
    return QString();
}

// ---- PermittedOptions ---------------------------------------------------------------------

PermittedOptions::PermittedOptions() = default;
PermittedOptions::~PermittedOptions() = default;

void PermittedOptions::addTranslator(TranslateClass* translator)
{
    if (translator && !mTranslators.contains(translator))
        mTranslators.append(translator);
}

// Takes ownership, so a rule must not be added twice.
void PermittedOptions::addRule(OptionRule* rule)
{
    if (rule)
        mRules.emplace_back(rule);
}

const OptionRule* PermittedOptions::ruleFor(const QString& term) const
{
    for (const auto& rule : mRules)
        if (rule->ruledColumn() == term)
            return rule.get();
    return nullptr;
}

QStringList PermittedOptions::getOptions(const QString& term, const OptionTextPairs& row, bool& answered)
{
    answered = false;
    const OptionRule* rule = ruleFor(term);
    if (!rule)
        return {};
    bool matched = false;
    const QString answer = rule->answerFor(row, mTranslators, matched);
    if (!matched) {
        // An exclusive rule forbids what it does not list; any other leaves the question
        // unanswered.
        if (!rule->isExclusive())
            return {};
        answered = true;
        return {kNone};
    }
    answered = true;
    if (answer == kAll || answer == kNone)
        return {answer};
    QStringList options = answer.split(QLatin1Char('|'), Qt::SkipEmptyParts);
    for (QString& option : options) {
        for (TranslateClass* translator : mTranslators) {
            const QString shown = translator->internal2external(option);
            // The first translator that alters the text wins; otherwise the option stays as
            // written.
            if (shown != option) {
                option = shown;
                break;
            }
        }
    }
    return options;
}

bool PermittedOptions::permitted(const QString& term, const OptionTextPairs& row, bool& answered)
{
    const QStringList options = getOptions(term, row, answered);
    // Unanswered counts as permitted.
    return !answered || !(options.isEmpty() || options == QStringList{kNone});
}
