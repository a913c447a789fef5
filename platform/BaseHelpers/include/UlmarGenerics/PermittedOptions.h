// Permitted-option rules of a rule table: which options a condition cell may take, and whether
// a cell applies at all, given the texts of other cells of its row (docs/rule-files.md,
// "Permitted options").
#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class TranslateClass;

using OptionTextPairs = QList<QPair<QString, QString>>;

// One rule: the first pair is (ruled column, controlling columns joined by "|"); each further
// pair is an entry (key, answer). A key holds one place per controlling column, in their
// order, each followed by "|"; it may stop early. An empty place matches any text, a place of
// one blank an empty text, any other place the text itself (or a text that begins with it and
// a "-", such as "A-Axial" for "A"). The answer is the permitted options joined by "|", or "+"
// (the cell applies) or "-" (it does not).
class OptionRule {
public:
    // exclusive: when no entry matches, the cell has no options and does not apply; otherwise
    // the rule gives no answer then.
    OptionRule(const OptionTextPairs& pairs, bool exclusive);
    virtual ~OptionRule();

    const QString& ruledColumn() const { return mRuledColumn; }
    const QStringList& controllingColumns() const { return mControllingColumns; }
    bool isExclusive() const { return mExclusive; }
    // The answer of the first entry that matches the row; answered false when none does.
    QString answerFor(const OptionTextPairs& row, const QList<TranslateClass*>& translators, bool& answered) const;

private:
    struct Entry {
        QStringList places;
        QString answer;
    };
    QString mRuledColumn;
    QStringList mControllingColumns;
    QList<Entry> mEntries;
    bool mExclusive;
};

class PermittedOptions {
public:
    PermittedOptions();
    virtual ~PermittedOptions();
    PermittedOptions(const PermittedOptions&) = delete;
    PermittedOptions& operator=(const PermittedOptions&) = delete;

    // Row texts are read through the translators (display text to code) before matching, and
    // answered options are shown through them (code to display text). Not owned: translators
    // are process-wide objects.
    virtual void addTranslator(TranslateClass* translator);
    // Takes the rule over. The first rule of a column decides it; later ones are not asked.
    virtual void addRule(OptionRule* rule);
    // The options of the term's column for a row of (column, text) pairs: a list, the single
    // text "+" (all of the column's options) or "-" (none); answered false (and an empty list)
    // when no rule rules the column or a rule that is not exclusive has no matching entry.
    virtual QStringList getOptions(const QString& term, const OptionTextPairs& row, bool& answered);
    // Whether the term's cell applies to the row: false for the answer "-" and for an
    // exclusive rule without a matching entry; answered false (and true) without an answer.
    virtual bool permitted(const QString& term, const OptionTextPairs& row, bool& answered);

private:
    const OptionRule* ruleFor(const QString& term) const;

    std::vector<std::unique_ptr<OptionRule>> mRules;
    QList<TranslateClass*> mTranslators;
};
