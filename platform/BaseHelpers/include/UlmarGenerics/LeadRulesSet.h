// The rule-set model: named conditions made of terms, and named tables whose rules give a value
// to a rule name under a condition. One rule set is one rule file (RuleFiles.h); the layout of
// the file and the way a query picks its rules are described in docs/rule-files.md.
//
// Ownership: a set owns its conditions, tables and definitions; a condition owns its terms
// (addTerm takes the term over); rules are shared (QSharedPointer) between a table and the
// entries (LeadRuleCondition) that editors build from it. Pointers a set hands out stay valid
// until the set changes the object they point to or is destroyed.
#pragma once

#include <QList>
#include <QMap>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

#include "XML_Interface.h"

namespace UlmarGenerics {

// Kinds of value of a term or rule. The lengths are stored in one units code each: 3 in mil
// (code 2), 4 in mm (code 1), 7 in pix (code 4).
enum TermType {
    TermNone = 0,    // no value
    TermOptions = 1, // option list; several options joined by "|"
    TermNumber = 2,  // plain number
    TermLengthMil = 3,
    TermLengthMm = 4,
    TermText = 5,
    TermPercent = 6,
    TermLengthPix = 7,
    TermLengthOrPercent = 8, // column type only: a length, or a percentage when the text ends with "%"
    TermSymbol = 9,          // text naming a symbol
};

// How a term compares a value with its own values.
enum OpCode {
    OpNone = 0,
    OpEqual = 1,           // "=": equal to the (first) value
    OpLess = 2,            // "<"
    OpGreater = 3,         // ">"
    OpGreaterEqual = 4,    // ">="
    OpLessEqual = 5,       // "<="
    OpNotEqual = 6,        // "!=": equal to none of the values
    OpNoRestriction = 7,   // "N/A": any value, also none
    OpList = 8,            // one of the values
    OpOpenInterval = 9,    // "()": lower < v < upper
    OpClosedOpen = 10,     // "[)": lower <= v < upper
    OpOpenClosed = 11,     // "(]": lower < v <= upper
    OpClosedInterval = 12, // "[]": lower <= v <= upper
};

// Open bounds of an interval, as stored and typed.
extern const char* const OpenLowerBound; // "MININT"
extern const char* const OpenUpperBound; // "MAXINT"

// Names used in files and by Term::getOpCodeAsString: "NONE", "EQ", "LT", "GT", "GE", "LE", "NE",
// "NA", "IN", "GT_LT", "GE_LT", "GT_LE", "GE_LE". opCodeFromName also takes the decimal code;
// both answer -1 for anything else. Names compare without regard to case.
QString opCodeName(int opCode);
int opCodeFromName(const QString& name);
// "None", "Options", "Number", "LengthMil", "LengthMm", "Text", "Percent", "LengthPix",
// "LengthOrPercent", "Symbol"; termTypeFromName also takes the decimal code.
QString termTypeName(int termType);
int termTypeFromName(const QString& name);
// Whether values of the type are compared as numbers.
bool isNumericTermType(int termType);

class LeadRule;
class Query;

// One named value of a condition, with the op code it is compared under. The stored value holds
// several values joined by "|": the options of a list, or the two bounds of an interval.
class Term {
public:
    // The value is stored as given (see setValue for typed texts).
    Term(const QString& name, const QString& value, const QString& opName = QStringLiteral("EQ"),
         const QString& defaultValue = QString(), int termType = TermText);
    // A term that shows a rule: the rule's value and type; for a numeric type an op code or
    // interval written in the value ("<5", "[1, 2)") is read as in setValue.
    Term(const QString& name, const LeadRule& rule);
    Term(const Term&) = default;
    Term& operator=(const Term&) = default;
    virtual ~Term();

    const QString& getName() const { return mName; }
    void setName(const QString& name) { mName = name; }
    const QString& getStrValue() const { return mValue; }
    // The values, the stored value split at "|".
    QStringList getValues() const;
    // The stored value; with the op code, in the typed form that setValue reads back:
    // "<5", ">=1", "!=2", "[1, 5)", "(MININT, 3]", "N/A"; equal and list values as stored.
    QString getValueAsString(bool withOpCode) const;
    // The values that are numbers, in order ("12%" and "5mil" count as 12 and 5); the open
    // bounds count as the smallest and largest 32-bit integer. Other values are left out.
    QList<double> getNumericValues() const;
    int getTermType() const { return mTermType; }
    void setTermType(int termType) { mTermType = termType; }
    int getOpCode() const { return mOpCode; }
    QString getOpCodeAsString() const { return opCodeName(mOpCode); }
    void setOpCode(int opCode) { mOpCode = opCode; }
    const QString& getDefault() const { return mDefault; }
    void setDefault(const QString& defaultValue) { mDefault = defaultValue; }

    // A typed value. For a numeric type: "N/A" (any case) sets op code 7; "<5", "<=5", ">5",
    // ">=5", "!=5", "=5" set the comparison and keep the number; "[1, 2)" and its three
    // bracket twins set the interval and store "1|2" (MININT and MAXINT allowed); "1:2" is the
    // closed interval; anything else is one value or a list separated by ";" or "|" (op code 1
    // for one value, 8 for several). For other types the trimmed text is stored and the op code
    // kept. Callers that know the kind set the op code afterwards.
    void setValue(const QString& text);
    // Stores the text as it is.
    void setStringValue(const QString& text) { mValue = text; }

    bool isChanged() const { return mChanged; }
    void setChanged(bool changed) { mChanged = changed; }

    // Whether a value given for this term satisfies it (docs/rule-files.md, "Matching").
    bool matches(const QString& value, bool caseSensitive) const;

private:
    QString mName;
    QString mValue;
    QString mDefault;
    int mOpCode = OpEqual;
    int mTermType = TermText;
    bool mChanged = false;
};

// A named set of terms; its priority orders the conditions of a rule set for queries.
class Condition {
public:
    explicit Condition(const QString& name = QString(), int priority = 0);
    // Deep copies: the copy has terms of its own.
    Condition(const Condition& other);
    Condition& operator=(const Condition& other);
    virtual ~Condition();

    const QString& getName() const { return mName; }
    void setName(const QString& name) { mName = name; }
    int getPriority() const { return mPriority; }
    void setPriority(int priority) { mPriority = priority; }
    bool isEditable() const { return mEditable; }
    void setEditable(bool editable) { mEditable = editable; }
    // Whether the file the condition was read from gave its editable flag: an editable
    // condition is written without the flag unless its file had it, so a file reads back as it
    // was written.
    bool isEditableStated() const { return mEditableStated; }
    void setEditableStated(bool stated) { mEditableStated = stated; }
    // The changed mark that editors set and read.
    bool dataChanged() const { return mChanged; }
    void dataChanged(bool changed) { mChanged = changed; }

    // The term of that exact name, null when there is none.
    Term* getTerm(const QString& name) const;
    QStringList getTermNames() const;
    QList<Term*> getTerms() const;
    // Takes the term over (later changes to it are seen here); a term of the same name is
    // replaced and destroyed. A null term is ignored.
    void addTerm(Term* term);
    // Removes and destroys the term of that name; false when there is none.
    bool removeTerm(const QString& name);

    // Whether every term is satisfied by the query's value of the same name.
    bool matches(const Query& query) const;

private:
    QString mName;
    int mPriority = 0;
    bool mEditable = true;
    bool mEditableStated = false;
    bool mChanged = false;
    std::vector<std::unique_ptr<Term>> mTerms;
};

// The value a table gives to a rule name under a condition.
class LeadRule {
public:
    explicit LeadRule(const QString& name = QString(), const QString& value = QString(),
                      const QString& conditionName = QString(), int termType = TermText);
    LeadRule(const LeadRule&) = default;
    LeadRule& operator=(const LeadRule&) = default;
    virtual ~LeadRule();

    const QString& getName() const { return mName; }
    void setRuleName(const QString& name) { mName = name; }
    const QString& getCondition() const { return mCondition; }
    void setCondition(const QString& conditionName) { mCondition = conditionName; }
    const QString& getStrValue() const { return mValue; }
    // A rule has no op code: both forms are the stored value.
    QString getValueAsString(bool withOpCode) const;
    int getTermType() const { return mTermType; }
    void setTermType(int termType) { mTermType = termType; }
    void setValue(const QString& value) { mValue = value; }

private:
    QString mName;
    QString mValue;
    QString mCondition;
    int mTermType = TermText;
};

using LeadRulePtr = QSharedPointer<LeadRule>;

// The rules of one condition within one table, as editors hold them (one entry per row).
class LeadRuleCondition {
public:
    explicit LeadRuleCondition(const QString& name = QString());
    // An entry for the condition `name` made from another entry: copies of the source's rules,
    // given to the new condition (a renamed or copied row keeps its values). A null source
    // gives an empty entry.
    LeadRuleCondition(const QString& name, int priority, const LeadRuleCondition* source);
    LeadRuleCondition(const LeadRuleCondition&) = delete;
    LeadRuleCondition& operator=(const LeadRuleCondition&) = delete;
    // Clears the changed marks of the entry.
    virtual void resetChanged();
    virtual ~LeadRuleCondition();

    const QString& getName() const { return mName; }
    void setName(const QString& name) { mName = name; }
    int getPriority() const { return mPriority; }
    void setPriority(int priority) { mPriority = priority; }
    bool dataChanged() const { return mChanged; }
    void dataChanged(bool changed) { mChanged = changed; }

    // Appends the rule, also when one of its name is already held.
    void append(const LeadRulePtr& rule);
    // Replaces the held rule of the same name (without regard to case), or appends.
    void addRule(const LeadRulePtr& rule);
    void replaceRule(const LeadRulePtr& rule);
    // Keeps the rule when this very object is held already (after a rename), else replaceRule.
    void setRule(const LeadRulePtr& rule);
    // Removes the rule object, or every rule of that name (without regard to case); false when
    // nothing was removed.
    bool deleteRule(const LeadRulePtr& rule);
    bool deleteRule(const QString& ruleName);
    // The first rule of that exact name; null when there is none.
    LeadRulePtr getRule(const QString& ruleName) const;
    const QList<LeadRulePtr>& getListOfRules() const { return mRules; }

private:
    QString mName;
    int mPriority = 0;
    bool mChanged = false;
    QList<LeadRulePtr> mRules;
};

// A named table: rules in their stored order.
class LeadRuleTable {
public:
    explicit LeadRuleTable(const QString& name = QString());
    // Deep copies: the copy has rules of its own.
    LeadRuleTable(const LeadRuleTable& other);
    LeadRuleTable& operator=(const LeadRuleTable& other);
    virtual ~LeadRuleTable();

    const QString& getName() const { return mName; }
    void setName(const QString& name) { mName = name; }
    const QList<LeadRulePtr>& getRules() const { return mRules; }
    // Replaces all rules by copies of the given ones, in their order.
    void replaceRules(const QList<LeadRule>& rules);
    // Inserts the rule at the position (appends for a negative or too large one).
    void insertRule(const LeadRulePtr& rule, int position = -1);
    // The rules of the condition (exact name), in table order.
    QList<LeadRule*> getRulesOfCondition(const QString& conditionName) const;
    // Number of rules removed.
    int removeRulesOfCondition(const QString& conditionName);
    // Number of rules that now name the new condition.
    int renameCondition(const QString& oldName, const QString& newName);

private:
    QString mName;
    QList<LeadRulePtr> mRules;
};

// The options, default and type of a term or rule column.
struct TermDefinition {
    QString name;
    QStringList options;
    QString defaultValue;
    int termType = TermOptions;
};

// One (term name, value) pair per parameter.
class Query {
public:
    struct Parameter {
        QString name;
        QString value;
        bool caseSensitive = false;
    };

    Query();
    ~Query();
    // caseSensitive: whether text values compare with regard to case (numbers never do).
    void addParameter(const QString& name, const QString& value, bool caseSensitive = false);
    const QList<Parameter>& parameters() const { return mParameters; }
    // The first parameter of that name (without regard to case); null when there is none.
    const Parameter* find(const QString& name) const;

private:
    QList<Parameter> mParameters;
};

class LeadRulesSet : public XML_Interface {
public:
    LeadRulesSet();
    // Deep copies, independent of the source; the change state is copied too.
    LeadRulesSet(const LeadRulesSet& other);
    LeadRulesSet& operator=(const LeadRulesSet& other);
    ~LeadRulesSet() override;

    // The content below the root element of a rule file; see RuleFiles.h for whole files.
    int readFromXML(XmlHelper& xml) override;
    int writeToXML(XmlHelper& xml) override;

    // ---- Tables
    // Table names in stored order.
    QStringList getAllNames() const;
    // The table of that exact name; null when there is none.
    LeadRuleTable* getLeadRuleTable(const QString& name) const;
    // The table of that name, appended when missing.
    LeadRuleTable* addLeadRuleTable(const QString& name);
    // Replaces all rules of the table (created when missing) by copies of the given ones.
    int updateRules(const QString& tableName, const QList<LeadRule>& rules);
    // Removes the condition's rules from the table; 0 also when there were none.
    int deleteRules(const QString& tableName, const QString& conditionName);
    // A new rule without value for the condition, inserted into every table before the rules
    // of the condition at the (1-based) position of the priority order; answers the rule held
    // by the first table (a rule held by no table when the set has none).
    LeadRulePtr addSingleRule(const QString& conditionName, const QString& ruleName, int position);
    // The key rule of a new entry: a "BaseType" rule with the value for the condition, placed
    // in every table as addSingleRule places its rule.
    int addRule(const QString& conditionName, const QString& value, int position);
    // Rule (result column) names: the rule definitions, then names used in the tables, each once.
    QStringList getRuleNames() const;
    // Names used in one table, each once, in table order.
    QStringList getRuleNames(const QString& tableName) const;
    // The rules of the table that the first matching condition gives (docs/rule-files.md,
    // "Query"); empty for an unknown table or when no condition matches. The rules stay owned
    // by the set.
    QList<LeadRule*> getRuleByQuery(const QString& tableName, const Query& query) const;

    // ---- Conditions
    // The condition of that exact name; null when there is none.
    Condition* getConditionByName(const QString& name) const;
    // Names in stored order, and in priority order (equal priorities in stored order).
    QStringList conditionNames() const;
    QStringList orderedConditionNames() const;
    // Names in priority order; 0.
    int getConditions(QStringList& names) const;
    QList<Condition*> getConditionList() const;
    // Conditions of the table whose rule `ruleName` (without regard to case) holds exactly
    // `value`, each once, in table order; empty for a null set or unknown table.
    static QStringList getConditions(const LeadRulesSet* set, const QString& tableName, const QString& ruleName,
                                     const QString& value);
    // The stored value of the condition's term; empty when the set, condition or term is missing.
    static QString getTermValueFromCondition(const LeadRulesSet* set, const QString& conditionName,
                                             const QString& termName);
    // The value of the condition's first rule of that name (without regard to case) in the
    // table; empty when any of them is missing.
    static QString getRuleValueForCondition(const LeadRulesSet* set, const QString& tableName,
                                            const QString& conditionName, const QString& ruleName);
    // Adds a copy; a condition of the same name is replaced.
    int addCondition(const Condition& condition);
    void clearConditions();
    // Removes the condition (not its rules: deleteRules); 0 also when there was none.
    int deleteCondition(const QString& name);
    // Renames the condition and the rules of every table that name it; a missing condition
    // still renames the rules.
    int setCondition(const QString& oldName, const QString& newName);
    void removeTermFromConditions(const QString& termName);
    // Replaces all conditions by copies of the given ones (null entries skipped).
    void updateData(const QList<Condition*>& conditions);
    // Gives every condition of the set the priority of the given condition of the same name.
    void recalculatePriority(const QList<QSharedPointer<Condition>>& rows);

    // ---- Definitions (options, default, type) of the term and rule columns
    QList<TermDefinition> getTermDefinitions() const { return mTermDefinitions; }
    QList<TermDefinition> getRuleDefinitions() const { return mRuleDefinitions; }
    // Replaces a definition of the same name (without regard to case), or appends.
    void addTermDefinition(const TermDefinition& definition);
    void addRuleDefinition(const TermDefinition& definition);
    void setTermDefinitions(const QList<TermDefinition>& definitions) { mTermDefinitions = definitions; }
    void setRuleDefinitions(const QList<TermDefinition>& definitions) { mRuleDefinitions = definitions; }
    // Options of a term column (definition names compare without regard to case); empty for
    // an unknown term.
    virtual QStringList getTermOptionsByName(const QString& termName) const;
    // Options of a rule column.
    QStringList getLeadRuleTermOptionsByName(const QString& ruleName) const;
    // Default of a term column, else of a rule column; empty when neither is defined.
    QString getTermDefaultByName(const QString& name) const;
    // Replaces the options of the term's definition (one is added when missing). Term options
    // are refreshed from outside the table (package types, factors), so this is no change of
    // the table: the change state stays as it is.
    int updateTermDef(const QString& termName, const QStringList& options);
    // Display texts of the op codes 1 to 12 ("=", "<", ">", ">=", "<=", "!=", "N/A", "IN",
    // "()", "[)", "(]", "[]").
    static const QMap<int, QString>& getOpCodeMap();

    // Takes over the conditions and tables of another set (and its definitions, when it has
    // any); RULES_ERR_ARGS for a null set.
    int apply(const LeadRulesSet* rules);

    // ---- Change state: what the set's own operations changed since reading or reset_changed.
    bool rulesChanged() const { return mRulesChanged; }
    bool conditionsChanged() const { return mConditionsChanged; }
    bool isChanged() const { return mRulesChanged || mConditionsChanged; }
    // Clears the set's flags and the changed marks of its conditions and terms.
    void reset_changed();

    // The comments before the root element of the file the set was read from; a file written
    // from the set keeps them (copies carry them too).
    const QStringList& leadingComments() const { return mLeadingComments; }
    void setLeadingComments(const QStringList& comments) { mLeadingComments = comments; }
    // Whether an empty list of term or rule definitions is written: where the file the set was
    // read from had that (empty) list, and always for a set made in code.
    bool listsEmptyTermDefinitions() const { return mEmptyTermDefinitionsListed; }
    bool listsEmptyRuleDefinitions() const { return mEmptyRuleDefinitionsListed; }

private:
    const TermDefinition* findDefinition(const QList<TermDefinition>& list, const QString& name) const;
    static void putDefinition(QList<TermDefinition>& list, const TermDefinition& definition);
    // Index in the first table before which a rule for the priority position goes.
    static int insertionIndex(const LeadRuleTable& table, const QStringList& orderedNames, int position);
    QList<Condition*> orderedConditions() const;
    void copyFrom(const LeadRulesSet& other);

    std::vector<std::unique_ptr<Condition>> mConditions;
    std::vector<std::unique_ptr<LeadRuleTable>> mTables;
    QList<TermDefinition> mTermDefinitions;
    QList<TermDefinition> mRuleDefinitions;
    bool mRulesChanged = false;
    bool mConditionsChanged = false;
    QStringList mLeadingComments;
    bool mEmptyTermDefinitionsListed = true;
    bool mEmptyRuleDefinitionsListed = true;
};

} // namespace UlmarGenerics
