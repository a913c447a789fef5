// The rule-file layout (docs/rule-files.md): reading and writing a rule set through XmlHelper,
// in plain XML or in the stored form, and the rule-file functions.
#include "RuleFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <vector>

#include "XmlEncryptor.h"
#include "XmlHelper.h"
#include "gen_base_low.h"

namespace UlmarGenerics {

// Loads, saves and queries rule sets kept as XML, either plain or gzipped and enciphered. Loading
// opens the file through XmlHelper, lets RuleFileReader walk the elements into lists of its own,
// and gives these to the LeadRulesSet only after a walk without problems; saving builds the
// document in the helper, which then writes it. StoredFormEncryptor is handed to the helper when
// the stored form is wanted and turns whole documents into file bytes and back. Steps answer an
// int status, 0 for success, and RULES_STATUS passes the first other value up to the caller.
const char* const RuleFileRoot = "LeadRulesSet";

namespace {

// The sum is made in 64 bits to compare with QFile::size(). It allows a little more than the text
// limit of write(), because the stored bytes can be longer than the text they hold.
constexpr qint64 kMaxStoredFileSize = qint64(GEN_COMPRESS_MAX_SIZE) + 4096;

// Evaluates the expression once and leaves the enclosing function with its status unless that is
// 0. Inside a lambda it leaves only the lambda, so eachChild() has to pass the body's status on
// itself. The do/while makes it one statement, which the unbraced if in writeDefinitions() relies
// on.
#define RULES_STATUS(expr)               \
    do {                                 \
        const int rulesStatus_ = (expr); \
        if (rulesStatus_ != 0)           \
            return rulesStatus_;         \
    } while (0)

// The stored form of docs/stored-files.md: gzip (when it makes the text shorter), then the
// cipher, written atomically; read back the same way. The module's database keeps its own
// files in this very form, so one reader serves both.
class StoredFormEncryptor : public XmlEncryptor {
public:
    // Undoes write(): decipher, then inflate if the result turns out to be gzip. An empty file is
    // no error and gives an empty document; on failure out stays empty, as it is cleared first and
    // filled in the last step.
    int read(const char* fileName, QByteArray& out) override
    {
        out.clear();
        QFile file(QFile::decodeName(fileName));
        if (!file.open(QFile::ReadOnly))
            return RULES_ERR_MISSING;
        // Checked before readAll(), so that an oversized file is refused without being loaded and
        // the casts to int below stay in range.
        if (file.size() > kMaxStoredFileSize)
            return GEN_COMPRESS_ERR_TOO_LARGE;
        const QByteArray stored = file.readAll();
        if (stored.isEmpty())
            return 0;
        // Ten spare zero bytes keep gen__compress_test_buffer inside the buffer.
        const int capacity = static_cast<int>(stored.size()) + 10;
        std::vector<char> deciphered(static_cast<size_t>(capacity), '\0');
        int plainLength = 0;
        // write() chooses between gzip and plain text for each file, so no particular mode is
        // demanded here; the deciphered bytes are tested next for compression.
        RULES_STATUS(gen__crypt_decrypt_buffer(GEN_CRYPT_MODE_ANY, stored.constData(), static_cast<int>(stored.size()),
                                               capacity, deciphered.data(), &plainLength));
        bool compressed = false;
        int uncompressedSize = 0;
        RULES_STATUS(gen__compress_test_buffer(deciphered.data(), &compressed, &uncompressedSize));
        if (!compressed) {
            out = QByteArray(deciphered.data(), plainLength);
            return 0;
        }
        // The reported size gets some slack: 10000 bytes lead to a buffer of 12048. The truncate()
        // below then cuts it to the inflated length, without which the document would end in zero
        // bytes.
        const int inflatedCapacity = uncompressedSize + 2048;
        QByteArray inflated(inflatedCapacity, '\0');
        int inflatedLength = 0;
        RULES_STATUS(gen__compress_gunzip_buffer(deciphered.data(), plainLength, inflatedCapacity, inflated.data(),
                                                 &inflatedLength));
        inflated.truncate(inflatedLength);
        out = std::move(inflated);
        return 0;
    }

    int write(const char* fileName, const QByteArray& document) override
    {
        // This has to come before the cast to int in the next step.
        if (document.size() > GEN_COMPRESS_MAX_SIZE)
            return GEN_COMPRESS_ERR_TOO_LARGE;
        const int size = static_cast<int>(document.size());
        // A fifth more than the text, but at least 2048 bytes: a text of 1000 bytes gets 2048, one
        // of 10000 gets 12000.
        const int capacity = std::max(2048, static_cast<int>(size * 1.2));
        std::vector<char> gzipped(static_cast<size_t>(capacity), '\0');
        int gzipLength = 0;
        // A failed gzip is not passed up as an error. The plain text is enciphered instead, and
        // the mode given to the cipher says which of the two it got.
        const bool compressed =
            gen__compress_gzip_buffer(-1, 1, document.constData(), size, capacity, gzipped.data(), &gzipLength) == 0;
        const int mode = compressed ? GEN_CRYPT_MODE_GZIP : GEN_CRYPT_MODE_TEXT;
        const char* text = compressed ? gzipped.data() : document.constData();
        const int textLength = compressed ? gzipLength : size;
        int maxLength = 0;
        // The cipher is asked for its upper bound first, to size the buffer; the count it really
        // wrote comes back in written, and just that many bytes are saved.
        RULES_STATUS(gen__crypt_encrypt_max_len(mode, textLength, &maxLength));
        std::vector<char> output(static_cast<size_t>(maxLength), '\0');
        int written = 0;
        RULES_STATUS(gen__crypt_encrypt_buffer(mode, text, textLength, maxLength, output.data(), &written));
        return gen__fs_save_file(fileName, output.data(), written);
    }

    // Both answers are fixed, because an object of this class reaches XmlHelper only when the file
    // is in the stored form; for plain XML the helper gets nullptr.
    bool needEncryption() override { return true; }
    bool needDecryption() override { return true; }
};

// Element names are compared without regard to case, so "conditions" opens the same section as
// "Conditions".
bool isNamed(const QString& name, const char* expected)
{
    return name.compare(QLatin1String(expected), Qt::CaseInsensitive) == 0;
}

// Reads the content of one rule file. Problems of content (a type or op code that is none, a
// condition named twice) are logged with their place and the walk goes on, so that one read
// shows them all; the first one's status is answered at the end. A broken walk stops at once.
class RuleFileReader {
public:
    // Keeps a reference, so the helper must outlive the reader.
    explicit RuleFileReader(XmlHelper& xml) : mXml(xml) {}

    // The sections may come in any order and more than once; a repeated one adds to the same list.
    int readSet()
    {
        return eachChild([&](const QString& name) {
            if (isNamed(name, "TermDefinitions")) {
                // Remembers that the section stood in the file even if it holds nothing, so that
                // writeToXML() can write an empty section back.
                mTermDefinitionsListed = true;
                return readDefinitions("TermDef", mTermDefinitions);
            }
            if (isNamed(name, "RuleDefinitions")) {
                mRuleDefinitionsListed = true;
                return readDefinitions("RuleDef", mRuleDefinitions);
            }
            if (isNamed(name, "Conditions"))
                return readConditions();
            if (isNamed(name, "Table"))
                return readTable();
            return skipUnknown(name);
        });
    }

    // What was read; to be used only when firstProblem() is 0.
    int firstProblem() const { return mFirstProblem; }
    const QList<TermDefinition>& termDefinitions() const { return mTermDefinitions; }
    const QList<TermDefinition>& ruleDefinitions() const { return mRuleDefinitions; }
    const QList<Condition>& conditions() const { return mConditions; }
    const QList<LeadRuleTable>& tables() const { return mTables; }
    bool termDefinitionsListed() const { return mTermDefinitionsListed; }
    bool ruleDefinitionsListed() const { return mRuleDefinitionsListed; }

private:
    // Runs body on each child of the current node. Body must return with the helper on the child
    // it was given, since that child is closed here by name before the next is asked for; nested
    // levels do this with an eachChild() of their own. On a status other than 0 the walk ends with
    // the nodes still open, and the whole read is given up.
    template <typename Body>
    int eachChild(Body&& body)
    {
        for (;;) {
            QString name;
            bool end = false;
            RULES_STATUS(mXml.getNextNode(name, end));
            if (end)
                return 0;
            RULES_STATUS(body(name));
            RULES_STATUS(mXml.closeExistingNode(name));
        }
    }

    // Returns nothing on purpose of the walk: the caller goes on with a stand-by value, and the
    // remembered status makes readFromXML() refuse the result at the end.
    void problem(const QString& text)
    {
        gen__log_write("ERROR", "%s: %s\n", mXml.currentPlace().toUtf8().constData(), text.toUtf8().constData());
        if (mFirstProblem == 0)
            mFirstProblem = RULES_ERR_FORMAT;
    }

    // Only a warning: the status stays 0 and mFirstProblem is untouched, so a file with foreign
    // elements still loads. Their children are not looked at.
    int skipUnknown(const QString& name)
    {
        gen__log_write("WARNING", "%s: element \"%s\" is not part of a rule file and is skipped\n",
                       mXml.currentPlace().toUtf8().constData(), name.toUtf8().constData());
        return 0;
    }

    // An empty type gives the fallback silently, an unknown one gives it with a problem logged.
    // Since termTypeFromName() also takes numbers, "LengthPix" and "7" give the same type.
    int readType(int& type, int fallback)
    {
        QString text;
        RULES_STATUS(mXml.readAttr("type", text));
        type = text.isEmpty() ? fallback : termTypeFromName(text);
        if (type < 0) {
            problem(QStringLiteral("\"%1\" is no term type").arg(text));
            type = fallback;
        }
        return 0;
    }

    // Serves both definition sections, which differ only in their element name and target list. A
    // definition without a type counts as TermOptions, whereas terms and rules fall back to
    // TermText.
    int readDefinitions(const char* element, QList<TermDefinition>& out)
    {
        return eachChild([&](const QString& name) {
            if (!isNamed(name, element))
                return skipUnknown(name);
            TermDefinition def;
            RULES_STATUS(mXml.readAttr("name", def.name, true));
            RULES_STATUS(readType(def.termType, TermOptions));
            RULES_STATUS(mXml.readAttr("default", def.defaultValue));
            RULES_STATUS(eachChild([&](const QString& child) {
                if (!isNamed(child, "Option"))
                    return skipUnknown(child);
                QString value;
                RULES_STATUS(mXml.readAttr("value", value, true));
                def.options << value;
                return 0;
            }));
            // The list stores a copy, so the definition is added only once its options are
            // complete.
            out << def;
            return 0;
        });
    }

    int readConditions()
    {
        return eachChild([&](const QString& name) {
            if (!isNamed(name, "Condition"))
                return skipUnknown(name);
            QString conditionName;
            RULES_STATUS(mXml.readAttr("name", conditionName, true));
            // The default is the position in the file: with two conditions read before, the third
            // gets priority 3 unless it states another.
            int priority = static_cast<int>(mConditions.size()) + 1;
            RULES_STATUS(mXml.readAttr("priority", priority));
            // Read as text and not as a flag, so that an absent attribute can be told from a
            // stated "true". The writer needs that difference to give back the attribute only
            // where it stood.
            QString editableText;
            RULES_STATUS(mXml.readAttr("editable", editableText));
            bool editable = true;
            if (!editableText.isEmpty() && !XmlHelper::parseBool(editableText, editable))
                problem(QStringLiteral("\"%1\" is no flag").arg(editableText));
            // Names are compared exactly, with case. The second condition is still read and added,
            // so that problems inside it are logged too.
            if (mConditionNames.contains(conditionName))
                problem(QStringLiteral("the condition \"%1\" is named twice").arg(conditionName));
            mConditionNames.insert(conditionName);
            Condition condition(conditionName, priority);
            condition.setEditable(editable);
            condition.setEditableStated(!editableText.isEmpty());
            RULES_STATUS(eachChild([&](const QString& child) {
                if (!isNamed(child, "Term"))
                    return skipUnknown(child);
                return readTerm(condition);
            }));
            // Copying a Condition clones its terms, so this waits until all of them have been
            // added.
            mConditions << condition;
            return 0;
        });
    }

    int readTerm(Condition& condition)
    {
        QString name;
        QString value;
        QString opText;
        QString defaultValue;
        RULES_STATUS(mXml.readAttr("name", name, true));
        RULES_STATUS(mXml.readAttr("value", value));
        RULES_STATUS(mXml.readAttr("op", opText));
        RULES_STATUS(mXml.readAttr("default", defaultValue));
        int type = TermText;
        RULES_STATUS(readType(type, TermText));
        // A missing op means equality; an unknown one is logged and replaced by equality so that
        // the walk can go on.
        const int opCode = opText.isEmpty() ? OpEqual : opCodeFromName(opText);
        if (opCode < 0)
            problem(QStringLiteral("\"%1\" is no op code").arg(opText));
        // The value goes in as it stands, not through Term::setValue(), which would derive an op
        // code from the text and override the op attribute. The op name is left empty because the
        // code is set right after.
        auto* term = new Term(name, value, QString(), defaultValue, type);
        term->setOpCode(opCode < 0 ? OpEqual : opCode);
        // The condition takes ownership. A later term of the same name replaces the earlier one in
        // its place, and no problem is logged for it.
        condition.addTerm(term);
        return 0;
    }

    int readTable()
    {
        QString tableName;
        RULES_STATUS(mXml.readAttr("name", tableName, true));
        // Runs before this table is added to the list, so it cannot find itself; the names are
        // compared exactly.
        for (const LeadRuleTable& t : mTables)
            if (t.getName() == tableName)
                problem(QStringLiteral("the table \"%1\" is named twice").arg(tableName));
        LeadRuleTable table(tableName);
        RULES_STATUS(eachChild([&](const QString& name) {
            if (!isNamed(name, "Rule"))
                return skipUnknown(name);
            QString ruleName;
            QString value;
            QString conditionName;
            RULES_STATUS(mXml.readAttr("name", ruleName, true));
            RULES_STATUS(mXml.readAttr("value", value));
            RULES_STATUS(mXml.readAttr("condition", conditionName, true));
            int type = TermText;
            RULES_STATUS(readType(type, TermText));
            // The rule keeps its condition by name and nothing is looked up here, which is why a
            // table may stand before the Conditions section.
            table.insertRule(LeadRulePtr(new LeadRule(ruleName, value, conditionName, type)));
            return 0;
        }));
        mTables << table;
        return 0;
    }

    XmlHelper& mXml;
    // Status of the first problem of content, 0 as long as there is none.
    int mFirstProblem = 0;
    QList<TermDefinition> mTermDefinitions;
    QList<TermDefinition> mRuleDefinitions;
    QList<Condition> mConditions;
    // The names in mConditions once more, so that the test for duplicates is a hash lookup and not
    // a search of the list.
    QSet<QString> mConditionNames;
    QList<LeadRuleTable> mTables;
    bool mTermDefinitionsListed = false;
    bool mRuleDefinitionsListed = false;
};

// Counterpart of readDefinitions(). An empty list writes no section unless listEmpty asks for one;
// a default is left out when empty, as the reader then arrives at the same empty text.
int writeDefinitions(XmlHelper& xml, const char* section, const char* element, const QList<TermDefinition>& defs,
                     bool listEmpty)
{
    if (defs.isEmpty() && !listEmpty)
        return 0;
    RULES_STATUS(xml.openNewNode(section));
    for (const TermDefinition& def : defs) {
        RULES_STATUS(xml.openNewNode(element));
        RULES_STATUS(xml.writeAttr("name", def.name));
        RULES_STATUS(xml.writeAttr("type", termTypeName(def.termType)));
        if (!def.defaultValue.isEmpty())
            RULES_STATUS(xml.writeAttr("default", def.defaultValue));
        for (const QString& option : def.options) {
            RULES_STATUS(xml.openNewNode("Option"));
            RULES_STATUS(xml.writeAttr("value", option));
            RULES_STATUS(xml.closeNewNode());
        }
        RULES_STATUS(xml.closeNewNode());
    }
    return xml.closeNewNode();
}

} // namespace

// Expects the helper to stand inside the root element. The set is not touched before both checks
// have passed, so a failed read leaves its old content as it was.
int LeadRulesSet::readFromXML(XmlHelper& xml)
{
    RuleFileReader reader(xml);
    RULES_STATUS(reader.readSet());
    RULES_STATUS(reader.firstProblem());
    // Everything the set held before is replaced, definitions included.
    mTermDefinitions = reader.termDefinitions();
    mRuleDefinitions = reader.ruleDefinitions();
    // True whenever the section was present, also when it had entries; writeDefinitions() consults
    // it only for an empty list.
    mEmptyTermDefinitionsListed = reader.termDefinitionsListed();
    mEmptyRuleDefinitionsListed = reader.ruleDefinitionsListed();
    // The old conditions and tables are destroyed here, so pointers obtained from the set before
    // the read must not be used afterwards.
    mConditions.clear();
    for (const Condition& c : reader.conditions())
        mConditions.push_back(std::make_unique<Condition>(c));
    mTables.clear();
    for (const LeadRuleTable& t : reader.tables())
        mTables.push_back(std::make_unique<LeadRuleTable>(t));
    reset_changed();
    return 0;
}

// Writes the sections below the node that is current, so the root must be open already. Each
// openNewNode() needs its closeNewNode(), or what follows would land one level too deep.
// Conditions is written even when there are none.
int LeadRulesSet::writeToXML(XmlHelper& xml)
{
    RULES_STATUS(writeDefinitions(xml, "TermDefinitions", "TermDef", mTermDefinitions, mEmptyTermDefinitionsListed));
    RULES_STATUS(writeDefinitions(xml, "RuleDefinitions", "RuleDef", mRuleDefinitions, mEmptyRuleDefinitionsListed));
    RULES_STATUS(xml.openNewNode("Conditions"));
    for (const auto& condition : mConditions) {
        RULES_STATUS(xml.openNewNode("Condition"));
        RULES_STATUS(xml.writeAttr("name", condition->getName()));
        // Written for each condition, so that moving one within the file does not change its
        // priority through the default by position.
        RULES_STATUS(xml.writeAttr("priority", condition->getPriority()));
        // Left out only for an editable condition whose file did not state it, since the reader
        // takes absence as true.
        if (condition->isEditableStated() || !condition->isEditable())
            RULES_STATUS(xml.writeAttr("editable", condition->isEditable()));
        for (const Term* term : condition->getTerms()) {
            RULES_STATUS(xml.openNewNode("Term"));
            RULES_STATUS(xml.writeAttr("name", term->getName()));
            // The stored value and the op code go into separate attributes, matching readTerm(),
            // which takes both without interpreting the value.
            RULES_STATUS(xml.writeAttr("value", term->getStrValue()));
            RULES_STATUS(xml.writeAttr("op", term->getOpCodeAsString()));
            RULES_STATUS(xml.writeAttr("type", termTypeName(term->getTermType())));
            if (!term->getDefault().isEmpty())
                RULES_STATUS(xml.writeAttr("default", term->getDefault()));
            RULES_STATUS(xml.closeNewNode());
        }
        RULES_STATUS(xml.closeNewNode());
    }
    RULES_STATUS(xml.closeNewNode());
    for (const auto& table : mTables) {
        RULES_STATUS(xml.openNewNode("Table"));
        RULES_STATUS(xml.writeAttr("name", table->getName()));
        for (const LeadRulePtr& rule : table->getRules()) {
            RULES_STATUS(xml.openNewNode("Rule"));
            RULES_STATUS(xml.writeAttr("name", rule->getName()));
            RULES_STATUS(xml.writeAttr("value", rule->getStrValue()));
            RULES_STATUS(xml.writeAttr("condition", rule->getCondition()));
            RULES_STATUS(xml.writeAttr("type", termTypeName(rule->getTermType())));
            RULES_STATUS(xml.closeNewNode());
        }
        RULES_STATUS(xml.closeNewNode());
    }
    return 0;
}

} // namespace UlmarGenerics

using namespace UlmarGenerics;

namespace {

// Loading goes by the file's ending, while gen__rules_save() goes by its argument. A set saved in
// the stored form therefore needs a name ending in ".adm", in any case of letters, to be loaded
// back.
bool isStoredFormPath(const QString& path) { return path.endsWith(QLatin1String(".adm"), Qt::CaseInsensitive); }

} // namespace

// On success the caller owns the set in *out; on failure *out is null, provided out itself was
// given.
int gen__rules_load(const char* path, LeadRulesSet** out)
{
    if (!out)
        return RULES_ERR_ARGS;
    *out = nullptr;
    if (!path || !*path)
        return RULES_ERR_ARGS;
    const QString file = QFile::decodeName(path);
    // Also refuses a directory, and reports the missing file before the helper is involved.
    if (!QFileInfo(file).isFile()) {
        gen__log_write("ERROR", "%s: the rule file does not exist\n", path);
        return RULES_ERR_MISSING;
    }
    // Declared before the helper, which gets its address, so that it is destroyed after it.
    StoredFormEncryptor storedForm;
    XmlHelper xml(isStoredFormPath(file) ? &storedForm : nullptr, -1, nullptr);
    RULES_STATUS(xml.openExitingFile(file));
    RULES_STATUS(xml.startTraversion(QLatin1String(RuleFileRoot)));
    // Held by a unique_ptr until the end, because each RULES_STATUS below may return early.
    auto set = std::make_unique<LeadRulesSet>();
    RULES_STATUS(set->readFromXML(xml));
    // Has to come before endTraversionAndCloseDoc(), which closes the document the comments are
    // taken from.
    set->setLeadingComments(xml.leadingComments());
    RULES_STATUS(xml.endTraversionAndCloseDoc());
    // Repeated here because the comments were set after the reset in readFromXML().
    set->reset_changed();
    *out = set.release();
    return 0;
}

namespace {

// Used for saving and for gen__rules_text(), so both produce the same content. Version is written
// while the root is still the current node, before writeToXML() opens the sections.
int buildRuleDocument(LeadRulesSet* set, XmlHelper& xml)
{
    RULES_STATUS(xml.createNewDoc(QLatin1String(RuleFileRoot)));
    RULES_STATUS(xml.writeAttr("Version", RuleFileVersion));
    RULES_STATUS(set->writeToXML(xml));
    return xml.addLeadingComments(set->leadingComments());
}

} // namespace

// If building the document fails, the function returns before saveAndCloseDoc(), and the file at
// path is not touched.
int gen__rules_save(LeadRulesSet* set, const char* path, bool encrypted)
{
    if (!set || !path || !*path)
        return RULES_ERR_ARGS;
    StoredFormEncryptor storedForm;
    XmlHelper xml(encrypted ? &storedForm : nullptr, -1, nullptr);
    RULES_STATUS(buildRuleDocument(set, xml));
    return xml.saveAndCloseDoc(QFile::decodeName(path));
}

// Gives plain XML, as the helper has no encryptor here. *out is assigned only on success.
int gen__rules_text(LeadRulesSet* set, QByteArray* out)
{
    if (!set || !out)
        return RULES_ERR_ARGS;
    XmlHelper xml;
    RULES_STATUS(buildRuleDocument(set, xml));
    *out = xml.toBytes();
    return 0;
}

// Collects the distinct values of a rule in the order they are met: "5", "8", "5" gives "5", "8".
// A null or empty table means all tables. The table name must match exactly, the rule name without
// regard to case; a null set or rule gives an empty list.
QStringList gen__rules_get_value_list(const LeadRulesSet* set, const char* table, const char* rule)
{
    QStringList values;
    if (!set || !rule)
        return values;
    const QString tableName = QString::fromUtf8(table ? table : "");
    const QString ruleName = QString::fromUtf8(rule);
    for (const QString& name : set->getAllNames()) {
        if (!tableName.isEmpty() && name != tableName)
            continue;
        for (const LeadRulePtr& r : set->getLeadRuleTable(name)->getRules())
            if (r->getName().compare(ruleName, Qt::CaseInsensitive) == 0 && !values.contains(r->getStrValue()))
                values << r->getStrValue();
    }
    return values;
}

// Replaces both definition lists with those of systemSet and leaves conditions and tables alone.
// With no systemSet, or the set itself, there is nothing to do and the answer is still 0.
int gen__rules_update_definitions(LeadRulesSet* set, const LeadRulesSet* systemSet)
{
    if (!set)
        return RULES_ERR_ARGS;
    if (!systemSet || systemSet == set)
        return 0;
    set->setTermDefinitions(systemSet->getTermDefinitions());
    set->setRuleDefinitions(systemSet->getRuleDefinitions());
    return 0;
}
