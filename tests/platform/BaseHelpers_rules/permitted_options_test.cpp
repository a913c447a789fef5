// Permitted-option rules (with the soldering table's rules as the example) and the text filter.
#include <gtest/gtest.h>

#include "PermittedOptions.h"
#include "RuleSetText.h"
#include "StringListFilter.h"
#include "TranslateClass.h"

using UlmarGenerics::StringListFilter;

namespace {

// Checks two helpers: PermittedOptions, which answers from rule tables what a column may hold for
// a given row, and StringListFilter, which matches texts against patterns. A rule's first pair
// names the ruled column and the columns its conditions look at; each later pair holds one
// condition text and its answer, with "|" between the places. This small translator pairs short
// codes with labels, so rules can be written in codes while rows and answers use the labels.
class SubtypeNames : public TranslateClass {
public:
    SubtypeNames()
    {
        mPairs = {{"E", "E-Electrolyte_Capacitor"}, {"O", "O-Oscillator_Crystal"}};
        init();
    }
};

// The order here fixes the places of each condition below: in "N|Concave| |" they are lead type N,
// form Concave, pull-back not set, and any lead formation.
const QString kControls = "LeadType|ExtLeadForm|PullBack|LeadFormation";

// A part of the soldering table's rules: two condition columns and two result columns, one
// exclusive and one not.
class SolderingRules : public ::testing::Test {
protected:
    SolderingRules()
    {
        options.addRule(new OptionRule({{"ExtLeadForm", "LeadType"},
                                        {"A|", "Butt|Flatten-Post"},
                                        {"B|", "Collapsing|Non-collapsing"},
                                        {"N|", "Concave|Open-ring"},
                                        {"R|", "Nibble|Ring|Concave|Convex"}},
                                       true));
        options.addRule(new OptionRule({{"SubType", "LeadType"}, {"L|", "E|O"}}, true));
        // An empty place accepts any value, while a blank one demands that the column is empty.
        // For N, Concave, Yes both "N|Concave||" and "N||Yes|" fit; the answer is "-", from the
        // entry listed first, so the refusals stand before the general entries.
        options.addRule(new OptionRule({{"Periphery", kControls},
                                        {"A|", "+"},
                                        {"B|", "+"},
                                        {"M|", "+"},
                                        {"N|Concave||", "-"},
                                        {"N|Open-ring||", "-"},
                                        {"N|| |", "+"},
                                        {"N||Yes|", "+"}},
                                       true));
        // Not exclusive: a row that fits no entry gets no answer and stays permitted, whereas in
        // the exclusive rules above it is answered with "-" and refused.
        options.addRule(new OptionRule({{"Toe", kControls},
                                        {"A|", "+"},
                                        {"N|Concave| |", "-"},
                                        {"N|Open-ring| |", "-"},
                                        {"R|Concave||Corner|", "+"}},
                                       false));
        options.addTranslator(&subtypes);
    }

    // Builds a row with every column present, empty where not given. "Name" has no rule and must
    // not disturb the lookup.
    static OptionTextPairs row(const QString& leadType, const QString& extLeadForm = {}, const QString& pullBack = {},
                               const QString& leadFormation = {})
    {
        return {{"Name", "Entry0"},
                {"LeadType", leadType},
                {"ExtLeadForm", extLeadForm},
                {"PullBack", pullBack},
                {"LeadFormation", leadFormation}};
    }

    // Declared before options, which is given its address, so it is constructed first and
    // destroyed last.
    SubtypeNames subtypes;
    PermittedOptions options;
};

TEST_F(SolderingRules, OptionsAndPermissionsByRow)
{
    struct Row {
        const char* what;
        const char* term;
        OptionTextPairs row;
        bool answered;
        QStringList options;
        bool permitted;
    } rows[] = {
        {"options by lead type", "ExtLeadForm", row("N"), true, {"Concave", "Open-ring"}, true},
        {"lead type given with its label", "ExtLeadForm", row("A-Axial"), true, {"Butt", "Flatten-Post"}, true},
        {"exclusive rule without entry: none", "ExtLeadForm", row("M"), true, {"-"}, false},
        {"answers shown through the translator",
         "SubType",
         row("L"),
         true,
         {"E-Electrolyte_Capacitor", "O-Oscillator_Crystal"},
         true},
        {"a column without rule has no answer", "LeadType", row("N"), false, {}, true},
        {"result applies", "Periphery", row("A"), true, {"+"}, true},
        {"empty place matches any pull-back", "Periphery", row("N", "Concave", "Yes"), true, {"-"}, false},
        {"blank place: pull-back not set", "Periphery", row("N", "Butt"), true, {"+"}, true},
        {"pull-back set", "Periphery", row("N", "Butt", "Yes"), true, {"+"}, true},
        {"exclusive result without entry", "Periphery", row("N", "Butt", "No"), true, {"-"}, false},
        {"later places must match too", "Toe", row("R", "Concave", "", "Corner"), true, {"+"}, true},
        {"not exclusive: no entry, no answer", "Toe", row("R", "Concave", "", "Quad"), false, {}, true},
        {"not exclusive: a - entry still refuses", "Toe", row("N", "Concave"), true, {"-"}, false},
        {"a blank place does not match a value", "Toe", row("N", "Concave", "No"), false, {}, true},
        {"texts are trimmed", "Toe", row(" N ", "Open-ring ", " "), true, {"-"}, false},
        {"a row without the column gives an empty text", "Periphery", {{"LeadType", "N"}}, true, {"+"}, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // Preset to the opposite of what is expected, so a call that forgets to set the flag fails
        // the check; done again before permitted for the same reason.
        bool answered = !r.answered;
        EXPECT_EQ(options.getOptions(r.term, r.row, answered), r.options);
        EXPECT_EQ(answered, r.answered);
        answered = !r.answered;
        EXPECT_EQ(options.permitted(r.term, r.row, answered), r.permitted);
        EXPECT_EQ(answered, r.answered);
    }
}

TEST_F(SolderingRules, RowTextsAreReadThroughTheTranslators)
{
    PermittedOptions bySubtype;
    // The condition holds only the code E while the row below gives the label, so the match
    // depends on the translator turning the label back into its code.
    bySubtype.addRule(new OptionRule({{"Toe", "SubType"}, {"E|", "-"}}, false));
    bySubtype.addTranslator(&subtypes);
    bySubtype.addTranslator(&subtypes); // once is enough
    bool answered = false;
    EXPECT_FALSE(bySubtype.permitted("Toe", {{"SubType", "E-Electrolyte_Capacitor"}}, answered));
    EXPECT_TRUE(answered);
    // O is in no entry of this non-exclusive rule, so nothing is answered and the option stays
    // permitted.
    EXPECT_TRUE(bySubtype.permitted("Toe", {{"SubType", "O-Oscillator_Crystal"}}, answered));
    EXPECT_FALSE(answered);
    // The first rule of a column decides.
    bySubtype.addRule(new OptionRule({{"Toe", "SubType"}, {"O|", "-"}}, false));
    // The second rule would refuse O. The first one has no entry for it, yet the search does not
    // move on to the second rule, and the option remains permitted.
    EXPECT_TRUE(bySubtype.permitted("Toe", {{"SubType", "O"}}, answered));
}

// A plain pattern matches anywhere in the text without regard to case, so "via" finds "Blind Via".
// In quotes it must equal the whole text, case included. With a wildcard it has to cover the whole
// text, which is why "U*" takes U17 but not RU1. Empty alternatives match nothing, and
// NO_ERF_VARIABLES does not match even itself.
TEST(StringListFilterTest, AlternativesQuotesAndWildcards)
{
    struct Row {
        const char* pattern;
        const char* separator;
        const char* text;
        bool matches;
    } rows[] = {
        {"via", "", "Blind Via", true},
        {"via|pad", "", "SMD PAD", true},
        {"via|pad", "", "Hole", false},
        {"\"Via\"", "", "Via", true},
        {"\"Via\"", "", "Blind Via", false},
        {"\"Via\"", "", "via", false},
        {"\"actionVar\"|\"other\"", "(\\|)", "other", true},
        {"NO_ERF_VARIABLES", "", "NO_ERF_VARIABLES", false},
        {"U*", "", "U17", true},
        {"U*", "", "RU1", false},
        {"?1", "", "u1", true},
        {" a ; b ", ";", "B", true},
        {"", "", "anything", false},
        {"||", "", "anything", false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.pattern) + " / " + r.text);
        StringListFilter filter;
        // An empty separator falls back on "|". A given one may be a regular expression, as in
        // "(\\|)", and blanks around the alternatives are dropped.
        filter.setFilter(r.pattern, r.separator);
        EXPECT_EQ(filter.matches(r.text), r.matches);
    }
    StringListFilter filter("a|\"b\"");
    EXPECT_EQ(filter.paramCount(), 2);
    // Asks one alternative at a time, counted from zero: "a" is found inside "xa", the quoted "b"
    // is not, and an index outside 0 to 1 answers false.
    EXPECT_TRUE(filter.matchesFilterParam("xa", 0));
    EXPECT_FALSE(filter.matchesFilterParam("xa", 1));
    EXPECT_FALSE(filter.matchesFilterParam("xa", 2));
    EXPECT_FALSE(filter.matchesFilterParam("xa", -1));
}

} // namespace
