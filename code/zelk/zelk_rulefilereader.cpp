#include "zelk_rulefilereader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <typeinfo>

#include "Units.h"
#include "UtilHelpers.h"
#include "XmlHelper.h"
#include "gen_base_low.h"
#include "zelk_constraintdef.h"
#include "zelk_errors.h"
#include "zelk_factordef.h"
#include "zelk_rulehelpers.h"
#include "zelk_xmldocument.h"

namespace ZELK {

using namespace rulehelpers;

// Room for more elements; at least doubling, so that elements of one constraint read one after
// the other do not make each reservation a copy of everything before.
template <typename T>
void reserveMore(std::vector<T>& items, size_t more)
{
    const size_t wanted = items.size() + more;
    if (wanted > items.capacity())
        items.reserve(std::max(wanted, 2 * items.capacity()));
}

// More listed factors need the key's limit checked per rule.
constexpr int kMaxListedFactors = 7;

namespace {

// The text equals the literal byte for byte; stops at the first difference, so no byte past
// the text's end is read. Unrolled for a literal's known length.
template <std::size_t N>
inline bool isLiteral(const char* text, const char (&literal)[N])
{
    for (std::size_t i = 0; i < N; ++i)
        if (text[i] != literal[i])
            return false;
    return true;
}

// ASCII names compared without regard to case, as the walk's readers compare element names;
// the name as written first.
template <std::size_t N>
bool isNamed(const char* name, const char (&wanted)[N])
{
    if (isLiteral(name, wanted))
        return true;
    for (std::size_t i = 0; i < N; ++i) {
        char c = name[i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        char w = wanted[i];
        if (w >= 'A' && w <= 'Z')
            w = char(w - 'A' + 'a');
        if (c != w)
            return false;
    }
    return true;
}

// Byte for byte; inline, since the reader compares a few short texts per attribute.
inline bool sameBytes(const char* a, const char* b)
{
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

// Which attribute of a "Factor" element the name is: 0 "mName", 1 "mConditionType", 2 "mValue",
// 3 "mValue2", 4 "mUnits", -1 another.
int factorAttribute(const char* name)
{
    if (name[0] != 'm')
        return -1;
    switch (name[1]) {
    case 'N':
        return isLiteral(name + 2, "ame") ? 0 : -1;
    case 'C':
        return isLiteral(name + 2, "onditionType") ? 1 : -1;
    case 'V':
        if (name[2] != 'a' || name[3] != 'l' || name[4] != 'u' || name[5] != 'e')
            return -1;
        if (name[6] == 0)
            return 2;
        return name[6] == '2' && name[7] == 0 ? 3 : -1;
    case 'U':
        return isLiteral(name + 2, "nits") ? 4 : -1;
    default:
        return -1;
    }
}

// The walks below end at the null handle by what they ask of each node anyway (an attribute's
// name, empty only for the null one; a node's type), not by another call into the library per
// attribute and per node: a set file has millions of them.
inline bool isEnd(pugi::xml_node_type type) { return type == pugi::node_null; }

// Whether the node is an element of that name (isNamed). Below the root of a parsed document only
// elements have names (processing instructions and declarations are not kept), so its type is
// not asked: one call into the library fewer per rule and per factor.
template <std::size_t N>
inline bool isElementNamed(pugi::xml_node node, const char (&wanted)[N])
{
    return isNamed(node.name(), wanted);
}

// A "Rule" element's own "mValue" and "mUnits" texts, found as a "Factor" element's texts are
// found (RuleFileReader::factorTexts).
void ruleTexts(pugi::xml_node rule, const char*& value, const char*& units)
{
    for (pugi::xml_attribute attribute = rule.first_attribute();; attribute = attribute.next_attribute()) {
        const char* name = attribute.name();
        if (!*name)
            break;
        if (!units && isLiteral(name, "mUnits"))
            units = attribute.value();
        else if (!value && isLiteral(name, "mValue"))
            value = attribute.value();
    }
}

// Reported once per process as an assertion, and every time in the log; a duplicate's record
// is not kept.
void reportDuplicateRule(const QString& name)
{
    gen__log_write("NONE", "Duplicate rule in  %s \n", name.toLocal8Bit().constData());
    if (!UlmarGenerics::UtilHelpers::wasReportedBefore(__FILE__, __LINE__))
        logFailedCheck("mConstraintRefSetData->append(constraintRef) == true", __FILE__, __LINE__);
}

QString textOfUtf8(const char* text) { return QString::fromUtf8(text, qsizetype(std::strlen(text))); }

// -1, 0 or 1 as a is before, equal to or after b in operator<'s order, with one comparison of the
// factor bytes where operator< twice would make two.
int keyOrder(const KeyType& a, const KeyType& b)
{
    if (a.mConstraintId != b.mConstraintId)
        return a.mConstraintId < b.mConstraintId ? -1 : 1;
    return compareFactorBytes(a.mFactorBytes, b.mFactorBytes);
}

// About the number of the element's children, for reserving room. A document is parsed in the
// buffer that holds its text, so its elements' names lie in it in document order: the first
// child's share of the bytes up to the next element says it without a walk through every child,
// which took a dependent load per child (3% of a large set's reading). A sixteenth more, as the
// first child may be longer than most (a longer value); capped at one child per 64 bytes, so that
// a short first child cannot reserve much more than the element's text; counted where the layout
// says nothing (the last element, a child that is no element).
size_t estimatedChildren(pugi::xml_node element)
{
    const pugi::xml_node first = element.first_child();
    if (!first)
        return 0;
    const pugi::xml_node second = first.next_sibling();
    if (!second)
        return 1;
    const pugi::xml_node after = element.next_sibling();
    if (first.type() == pugi::node_element && second.type() == pugi::node_element &&
        after.type() == pugi::node_element) {
        const auto at = [](pugi::xml_node node) { return reinterpret_cast<std::uintptr_t>(node.name()); };
        const std::uintptr_t begin = at(first), next = at(second), end = at(after);
        if (begin < next && next < end) {
            const size_t span = end - begin;
            const size_t estimate = span / (next - begin);
            return std::min(estimate + estimate / 16 + 1, span / 64 + 1);
        }
    }
    size_t children = 0;
    for (pugi::xml_node child = first; child; child = child.next_sibling())
        ++children;
    return children;
}

} // namespace

RuleFileReader::RuleFileReader(ConstraintRefSet& ruleSet, ConstraintRefSetData& store)
    : mRuleSet(ruleSet), mStore(store)
{
}

RuleFileReader::~RuleFileReader() = default;

RuleFileReader::ListFacts& RuleFileReader::listFacts(const QString& text)
{
    auto it = mListFacts.find(text);
    if (it == mListFacts.end())
        it = mListFacts.insert(text, ListFacts{text.split('|', Qt::KeepEmptyParts, Qt::CaseSensitive), false});
    return it.value();
}

quint32 RuleFileReader::intern(const char* text)
{
    if (!text)
        return 0;
    const auto found = mTexts.find(text);
    if (!found.second)
        return *found.first;
    *found.first = mStore.keepPackedText(textOfUtf8(text));
    return *found.first;
}

// Inline, as a few such texts are read per rule and nearly all are the last one again.
inline quint32 RuleFileReader::intern(const char* text, LastText& last)
{
    if (!text)
        return 0;
    // The same text read twice (a rule's value: its number check, then its keeping) is the same
    // place of the document.
    if (last.text && (last.text == text || sameBytes(last.text, text)))
        return last.number;
    return internAnew(text, last);
}

quint32 RuleFileReader::internAnew(const char* text, LastText& last)
{
    last.text = text;
    last.number = intern(text);
    return last.number;
}

int RuleFileReader::unitsOf(const char* text, int none)
{
    if (!text || !*text)
        return none;
    const auto found = mUnits.find(text);
    if (!found.second && *found.first != NoUnitsYet)
        return *found.first;
    const int units = UlmarGenerics::Units::name2Enum(textOfUtf8(text));
    *found.first = units != UlmarGenerics::Units::NoUnits ? units : NoUnitsYet;
    return units;
}

bool RuleFileReader::prepare(const QString& name, IConstraintDef* definition, const QStringList& appended)
{
    mFast = false;
    mPositions.clear();
    mFileFactors = 0;
    mElementCacheTexts = CacheTexts();
    const int valueType = definition ? definition->data()->getValueType() : -1;
    mNumericValues = isNumericType(valueType);
    mBooleanValues = valueType == ValueType::Boolean;
    mCacheTexts = valueType == ValueType::DoubleUnits ? &mNumberCacheTexts[0]
                  : valueType == ValueType::Double    ? &mNumberCacheTexts[1]
                                                      : &mElementCacheTexts;
    const QStringList names = mStore.getFactorNames(name);
    if (!definition || definition->data()->name() != name || names.isEmpty() || names.size() > kMaxListedFactors)
        return false;
    for (const QString& factor : appended)
        if (!names.contains(factor))
            return false;
    for (int i = 0; i < names.size(); ++i)
        for (int j = 0; j < i; ++j)
            if (names[i] == names[j])
                return false;
    std::vector<Position> positions;
    positions.reserve(size_t(names.size()));
    for (const QString& factorName : names) {
        FactorDef* factorDef = mStore.getFactorDef(factorName);
        if (!factorDef || factorDef->getInternalName() != factorName)
            return false;
        switch (factorDef->getValueType()) {
        case ValueType::Double:
        case ValueType::DoubleUnits:
        case ValueType::Text:
        case ValueType::TextOptionsType:
        case ValueType::OptionsType:
            break;
        default:
            return false;
        }
        // A factor appended to every rule takes its default value, which only a detalization
        // factor gives without looking into the job.
        if (appended.contains(factorName) && typeid(*factorDef) != typeid(DetalizationFactorDef))
            return false;
        Position position;
        position.name = factorName.toUtf8();
        position.nameLength = std::strlen(position.name.constData());
        position.definition = factorDef;
        positions.push_back(std::move(position));
    }
    ConstraintRefSetData::PackedRules& packed = mStore.packedRulesOf(name);
    if (packed.definitions.size() + packed.prototypes.size() + positions.size() > ConstraintRefSetData::MaxPackedSlots)
        return false;
    packed.definition = definition;
    mPackedRules = &packed;
    reserveMore(packed.definitions, positions.size());
    reserveMore(packed.internalNames, positions.size());
    for (Position& position : positions) {
        const QString factorName = position.definition->getInternalName();
        if (appended.contains(factorName)) {
            QVariant defaultValue;
            position.definition->getDefaultValue(defaultValue, -1, UlmarGenerics::Units::NoUnits);
            packed.prototypes.push_back(std::make_unique<FactorRef>(nullptr, position.definition, defaultValue));
            position.prototype = packed.prototypes.back().get();
            position.slot = quint32(packed.prototypes.size() - 1);
        } else {
            position.factor = &mFactors[position.definition];
            packed.definitions.push_back(position.definition);
            packed.internalNames.push_back(factorName);
            position.slot = quint32(packed.definitions.size() - 1);
            ++mFileFactors;
        }
    }
    mPositions = std::move(positions);
    mId = definition->data()->getId();
    mUnchecked = !mStore.keyCache().hasConstraint(mId);
    mDirection = 0;
    mHaveLastKey = false;
    mFast = true;
    return true;
}

inline RuleFileReader::Value* RuleFileReader::recentValue(Position& position, const char* text)
{
    const Position::Recent& last = position.recent[position.lastRecent];
    if (last.text && equalsKnown(text, last.text, last.length))
        return last.value;
    return otherRecentValue(position, text);
}

RuleFileReader::Value* RuleFileReader::otherRecentValue(Position& position, const char* text)
{
    for (size_t i = 0; i < position.recent.size(); ++i) {
        const Position::Recent& recent = position.recent[i];
        if (i != position.lastRecent && recent.text && equalsKnown(text, recent.text, recent.length)) {
            position.lastRecent = quint8(i);
            return recent.value;
        }
    }
    position.lastRecent = position.nextRecent;
    Position::Recent& replaced = position.recent[position.nextRecent];
    position.nextRecent = quint8((position.nextRecent + 1) % position.recent.size());
    replaced.text = text;
    replaced.length = std::strlen(text);
    replaced.value = &valueOf(position, text);
    return replaced.value;
}

RuleFileReader::Value& RuleFileReader::valueOf(const Position& position, const char* text)
{
    const auto found = position.factor->values.find(text);
    if (!found.second)
        return *found.first;
    Value& value = *found.first;
    FactorDef* factorDef = position.definition;
    value.text = intern(text);
    value.kept = value.text;
    const QString& read = mStore.packedText(value.text);
    value.dontCare = factorDef->isDontCareValue(QVariant(read));
    value.holder = std::make_unique<FactorRef>(nullptr);
    value.holder->setRead(factorDef, QString(), QString(), read, QString(), UlmarGenerics::Units::NoUnits, false);
    if (!mStore.valueInOptions(*value.holder)) {
        const QStringList options = factorDef->getKeyOptions();
        if (options.isEmpty()) {
            value.unplaceable = true;
            return value;
        }
        value.replaced = true;
        value.firstOption = options.first();
        value.holder->setValue(value.firstOption);
        value.kept = mStore.keepPackedText(value.firstOption);
    }
    return value;
}

quint8 RuleFileReader::keyByte(FactorDef* factorDef, const FactorRef& holder, int& cachedUnits, quint8& cachedByte,
                               int units)
{
    if (cachedUnits == units)
        return cachedByte;
    const quint8 byte = mStore.keyByteOf(factorDef, holder.getValueInUnits(units), units);
    // A value that cannot be placed is reported each time it is asked for.
    if (byte != 255) {
        cachedUnits = units;
        cachedByte = byte;
    }
    return byte;
}

quint32 RuleFileReader::cacheText(quint32 valueText, int units, const QString& name, IConstraintDef* definition)
{
    constexpr quint32 None = kNoCacheText;
    // All forgotten when the cache renumbered its texts; one table for other units.
    if (mStore.keyCache().textCount() < mCacheTextCount) {
        for (CacheTexts& table : mNumberCacheTexts)
            table = CacheTexts();
        mElementCacheTexts = CacheTexts();
    }
    mCacheTextCount = mStore.keyCache().textCount();
    std::vector<quint32>& numbers = mCacheTexts->numbers;
    if (units != mCacheTexts->units) {
        numbers.clear();
        mCacheTexts->units = units;
    }
    if (valueText < numbers.size() && numbers[valueText] != None)
        return numbers[valueText];
    // The text that addRule would cache for a record of this value.
    ConstraintRefData record(&mRuleSet);
    record.setName(name);
    record.setConstraintDef(definition);
    record.setReadValue(mStore.packedText(valueText), units);
    const quint32 number = mStore.keyCache().textNumber(mStore.cacheTextOf(record));
    mCacheTextCount = mStore.keyCache().textCount();
    if (valueText >= numbers.size())
        numbers.resize(std::max<size_t>(valueText + 1, 2 * numbers.size()), None);
    numbers[valueText] = number;
    return number;
}

bool RuleFileReader::isNoNumberText(quint32 text)
{
    if (text >= mNoNumberTexts.size())
        mNoNumberTexts.resize(std::max<size_t>(text + 1, 2 * mNoNumberTexts.size()), 0);
    quint8& answer = mNoNumberTexts[text];
    if (answer == 0)
        answer = isNoNumber(mStore.packedText(text)) ? 2 : 1;
    return answer == 2;
}

bool RuleFileReader::collect(pugi::xml_node rule, Found* found, int& count)
{
    count = 0;
    quint32 seen = 0;
    for (pugi::xml_node child = rule.first_child();; child = child.next_sibling()) {
        if (!isElementNamed(child, "Factor")) {
            if (isEnd(child.type()))
                break;
            continue;
        }
        if (count == mFileFactors)
            return false;
        Found& factor = found[count];
        factorTexts(child, factor);
        if (!factor.name || !factor.value)
            return false;
        // Files list the factors in the list's order, so the next position is tried first.
        int position = -1;
        const size_t guess = size_t(count) < mPositions.size() ? size_t(count) : 0;
        for (size_t n = 0, i = guess; n < mPositions.size() && position < 0; ++n) {
            const Position& candidate = mPositions[i];
            if (candidate.factor && equalsKnown(factor.name, candidate.name.constData(), candidate.nameLength))
                position = int(i);
            if (++i == mPositions.size())
                i = 0;
        }
        if (position < 0 || (seen & (1u << position)))
            return false;
        seen |= 1u << position;
        factor.position = position;
        Position& at = mPositions[size_t(position)];
        factor.entry = recentValue(at, factor.value);
        if (factor.entry->unplaceable)
            return false;
        ++count;
    }
    return count == mFileFactors;
}

// Each text written straight into its field: gathered in an array and copied, its eight-byte
// stores were read back sixteen bytes at a time, which the processor cannot forward.
void RuleFileReader::factorTexts(pugi::xml_node factor, Found& found)
{
    found.name = found.condition = found.value = found.value2 = found.units = nullptr;
    const char** const fields[5] = {&found.name, &found.condition, &found.value, &found.value2, &found.units};
    for (pugi::xml_attribute attribute = factor.first_attribute();; attribute = attribute.next_attribute()) {
        const char* name = attribute.name();
        if (!*name)
            break; // past the last (see isEnd)
        const int which = factorAttribute(name);
        if (which >= 0 && !*fields[which])
            *fields[which] = attribute.value();
    }
}

RuleFileReader::RuleAttributes RuleFileReader::attributesOf(pugi::xml_node rule)
{
    RuleAttributes attributes;
    ruleTexts(rule, attributes.value, attributes.units);
    return attributes;
}

void RuleFileReader::keep(const RuleAttributes& attributes, const Found* found, int count, const QString& name,
                          IConstraintDef* definition)
{
    // In the order of the records' reading: the rule's units, its value, then each factor's
    // units and the report of a value that is no option; then the key.
    int units;
    const char* unitsText = attributes.units;
    if (unitsText && mRuleUnits.text && sameBytes(mRuleUnits.text, unitsText)) {
        units = int(mRuleUnits.number);
    } else {
        units = unitsOf(unitsText, UlmarGenerics::Units::NoUnits);
        // Only names that give units: name2Enum reports the others each time.
        mRuleUnits.text = units != UlmarGenerics::Units::NoUnits ? unitsText : nullptr;
        mRuleUnits.number = quint32(units);
    }
    const quint32 value = intern(attributes.value, mRuleValue);
    ConstraintRefSetData::PackedRules& packed = *mPackedRules;
    const quint32 firstFactor = quint32(packed.factors.size());
    const Found* atPosition[kMaxListedFactors] = {};
    for (int i = 0; i < count; ++i) {
        const Found& factor = found[i];
        const Position& position = mPositions[size_t(factor.position)];
        atPosition[factor.position] = &factor;
        const int factorUnits =
            factor.units ? unitsOf(factor.units, UlmarGenerics::Units::NoUnits) : UlmarGenerics::Units::NoUnits;
        if (factor.entry->replaced)
            gen__log_write("NONE", "Non Existing value %s for Factor = %s replaced with %s\n",
                           local8(mStore.packedText(factor.entry->text)).constData(),
                           local8(position.definition->getInternalName()).constData(),
                           local8(factor.entry->firstOption).constData());
        const quint32 condition = intern(factor.condition, mPositions[size_t(factor.position)].condition);
        const quint32 value2 = factor.value2 ? intern(factor.value2) : 0;
        // Written in place: a record made on the stack field by field and copied whole was read
        // back in one piece the processor cannot forward from its smaller stores.
        ConstraintRefSetData::PackedFactor& packedFactor = packed.factors.emplace_back();
        packedFactor.condition = condition;
        packedFactor.value = factor.entry->kept;
        packedFactor.value2 = value2;
        packedFactor.units = qint16(factorUnits);
        packedFactor.slot = quint16(position.slot);
        packedFactor.dontCare = factor.entry->dontCare ? 1 : 0;
        packedFactor.made = 0;
    }
    KeyType key(mId);
    for (size_t i = 0; i < mPositions.size(); ++i) {
        Position& position = mPositions[i];
        if (position.prototype) {
            ConstraintRefSetData::PackedFactor& packedFactor = packed.factors.emplace_back();
            packedFactor.slot = quint16(position.slot);
            packedFactor.made = 1;
            key.mFactorBytes[i] =
                keyByte(position.definition, *position.prototype, position.byteUnits, position.byte, units);
        } else {
            Value& entry = *atPosition[i]->entry;
            key.mFactorBytes[i] = entry.byteUnits == units
                                      ? entry.byte
                                      : keyByte(position.definition, *entry.holder, entry.byteUnits, entry.byte, units);
        }
    }
    const quint32 cached = knownCacheText(value, units, name, definition);
    if (mUnchecked && mHaveLastKey) {
        const int direction = -keyOrder(mLastKey, key);
        if (direction == 0 || (mDirection != 0 && direction != mDirection))
            mUnchecked = false;
        else
            mDirection = direction;
    }
    bool added = true;
    if (mUnchecked)
        mStore.keyCache().appendNew(key, cached);
    else
        added = mStore.keyCache().insertNumbered(key, cached);
    mLastKey = key;
    mHaveLastKey = true;
    if (!added) {
        packed.factors.resize(firstFactor);
        reportDuplicateRule(name);
        return;
    }
    ConstraintRefSetData::PackedRule& packedRule = packed.rules.emplace_back();
    packedRule.value = value;
    packedRule.units = units;
    packedRule.firstFactor = firstFactor;
    packedRule.factorCount = quint32(packed.factors.size()) - firstFactor;
    mStore.countAppendedRule();
}

int RuleFileReader::readRecord(UlmarGenerics::XmlHelper& xml, const QString& name, IConstraintDef* definition,
                               const QStringList& appended)
{
    auto* record = new ConstraintRef(&mRuleSet);
    record->data()->setName(name);
    record->data()->setConstraintDef(definition);
    const QString listBefore = mStore.getFactorsList(name);
    int status = record->readFromXML(xml);
    if (status == 0 && !appended.isEmpty())
        status = record->addFactors(appended);
    if (status != 0) {
        delete record;
        return recordStatus(status, __FILE__, __LINE__);
    }
    if (mStore.getFactorsList(name) != listBefore)
        mStore.rekeyReadRules(name, reportDuplicateRule);
    if (!mStore.addRule(record)) {
        reportDuplicateRule(name);
        delete record;
    }
    return 0;
}

int RuleFileReader::readThroughWalk(XmlDocument& document, int place, int child, const char* ruleName,
                                    const QString& name, IConstraintDef* definition, const QStringList& appended)
{
    UlmarGenerics::XmlHelper* xml = document.walkTo({place, child});
    ZELK_CHECK_PTR(xml);
    if (const int status = readRecord(*xml, name, definition, appended))
        return status;
    ZELK_STATUS(xml->closeExistingNode(QString::fromUtf8(ruleName)));
    // The rule may have added a factor to the list; its store made the packed rules records.
    prepare(name, definition, appended);
    return 0;
}

int RuleFileReader::readRulesThroughWalk(UlmarGenerics::XmlHelper& xml, const QString& name, IConstraintDef* definition,
                                         const QStringList& appended)
{
    return forEachChildElement(xml, [&](const QString& element) {
        return element.compare(QLatin1String("Rule"), Qt::CaseInsensitive) == 0
                   ? readRecord(xml, name, definition, appended)
                   : 0;
    });
}

int RuleFileReader::readRules(XmlDocument& document, pugi::xml_node element, int place, const QString& name,
                              IConstraintDef* definition, const QStringList& appended)
{
    prepare(name, definition, appended);
    if (mFast) {
        // Room for the element's rules at once: grown rule by rule, the packed arrays were copied
        // about ten times per constraint.
        const size_t rules = estimatedChildren(element);
        reserveMore(mPackedRules->rules, rules);
        reserveMore(mPackedRules->factors, rules * mPositions.size());
    }
    Found found[kMaxListedFactors];
    int at = -1; // the place of the child among the element's child elements, as the walk counts
    for (pugi::xml_node child = element.first_child();; child = child.next_sibling()) {
        const char* childName = child.name();
        if (!*childName) {
            if (isEnd(child.type()))
                break;
            continue;
        }
        ++at;
        if (!isNamed(childName, "Rule"))
            continue;
        int count = 0;
        if (mFast && collect(child, found, count)) {
            const RuleAttributes attributes = attributesOf(child);
            // A value that is no number, or a Boolean's that is no word it is read by, is reported
            // with its place by the records' reading.
            const bool reported = (mNumericValues && isNoNumberText(intern(attributes.value, mRuleValue))) ||
                                  (mBooleanValues && attributes.value &&
                                   readBooleanText(textOfUtf8(attributes.value)) == BooleanText::Unknown);
            if (!reported) {
                keep(attributes, found, count, name, definition);
                continue;
            }
        }
        const int status = readThroughWalk(document, place, at, childName, name, definition, appended);
        if (status != 0)
            return status;
    }
    return 0;
}

} // namespace ZELK
