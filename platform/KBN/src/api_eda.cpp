// EDA data of steps and the vocabularies of the host's parts library.
#include <QRegularExpression>
#include <QString>

#include <cstring>

#include "gen_base_low.h"
#include "model.h"

using kbn::failHere;
using kbn::model;

namespace {

// The strings are literals that live as long as the program; the functions below hand out copies
// of them.
struct Term {
    const char* name;
    const char* description;
};

// Package types of the parts library; the index is the package-type code.
const Term PackageTypes[] = {
    {"OTHER", "Package of no listed type"},
    {"CHIP", "Two-terminal chip (resistor, capacitor, inductor)"},
    {"MELF", "Metal electrode leadless face"},
    {"SOD", "Small outline diode"},
    {"SOT", "Small outline transistor"},
    {"DPAK", "Power package with a tab"},
    {"SOIC", "Small outline integrated circuit, gull-wing leads"},
    {"SOJ", "Small outline package, J leads"},
    {"TSOP", "Thin small outline package"},
    {"QFP", "Quad flat package, gull-wing leads"},
    {"QFN", "Quad flat package without leads"},
    {"PLCC", "Plastic leaded chip carrier"},
    {"LCC", "Leadless chip carrier"},
    {"BGA", "Ball grid array"},
    {"CSP", "Chip scale package"},
    {"LGA", "Land grid array"},
    {"SMD_CONNECTOR", "Surface-mount connector"},
    {"AXIAL", "Through-hole part with axial leads"},
    {"RADIAL", "Through-hole part with radial leads"},
    {"DIP", "Dual in-line package"},
    {"SIP", "Single in-line package"},
    {"PGA", "Pin grid array"},
    {"THT_CONNECTOR", "Through-hole connector"},
    {"PRESSFIT", "Press-fit part"},
    {"FIDUCIAL", "Fiducial mark"},
    {"MECHANICAL", "Mechanical part without leads"},
};

// The library's own lead-form names, then the soldering lead types by their code letters.
const char* const LeadForms[] = {
    "GULLWING",     "J_LEAD",   "BALL",     "COLUMN",          "LAND",         "CHIP_END", "MELF_END",     "FLAT",
    "THROUGH_HOLE", "PRESSFIT", "NONE",     "A-Post Terminal", "B-Ball",       "C-C Bend", "F-Flat",       "G-Gullwing",
    "J-J Bend",     "L-L Bend", "M-Column", "N-No Lead",       "R-Wraparound", "S-S Bend", "U-J Inverted",
};
// Likewise: the library's names, then those of the soldering requirements.
const char* const ExtLeadForms[] = {"STRAIGHT",  "BENT",         "CRIMPED",    "SNAP_IN",        "NONE",
                                    "Butt",      "Flatten-Post", "Collapsing", "Non-collapsing", "Concave",
                                    "Open-ring", "Nibble",       "Ring",       "Convex"};
const char* const SubtypeCharacters[] = {"STANDARD", "FINE_PITCH", "ULTRA_FINE_PITCH", "HEATSINK", "POLARIZED", "NONE",
                                         "E",        "O"};
const char* const PositionNames[] = {"TWO_SIDES", "FOUR_SIDES", "GRID", "SINGLE_ROW", "DUAL_ROW",
                                     "PERIPHERY", "NONE",       "Quad", "Corner"};
// The package families (two-letter codes) that package types belong to.
const char* const PackageFamilies[] = {"AT", "CC", "CY", "DB", "FM", "FP", "GA", "IP", "LF",
                                       "MA", "PM", "SO", "XC", "XD", "XH", "XS", "XX"};

// Taking the array by reference lets the compiler work out its length, so a name added to a table
// is counted without further changes. The output is written after the argument checks, and no
// match is a count of 0, not an error.
template <size_t N>
int countMatches(const char* pattern, const char* const (&names)[N], int* count)
{
    if (!pattern || !count)
        return KBN_ERR_ARGS;
    // The pattern is built once and then used for all names.
    const kbn::GlobPattern p(QString::fromLocal8Bit(pattern));
    int n = 0;
    for (const char* name : names)
        n += p.matches(QLatin1String(name)) ? 1 : 0;
    *count = n;
    return 0;
}

} // namespace

extern "C" int kbn__eda_get_edaid(int step, int* eda)
{
    KBN_GATE("kbn__eda_get_edaid");
    if (!eda)
        return KBN_ERR_ARGS;
    // The id may be that of a step or of a layer, which is answered for its step.
    kbn::Step* s = model().stepOrLayerStep(step);
    // An entity that exists but leads to no step is reported apart from an unknown id.
    if (!s)
        return model().entity(step) ? KBN_ERR_KIND : KBN_ERR_ID;
    *eda = s->eda;
    return 0;
}

extern "C" int kbn__eda_get_pkg_lead_form_valid(const char* name)
{
    KBN_GATE("kbn__eda_get_pkg_lead_form_valid");
    if (!name)
        return KBN_ERR_ARGS;
    // The whole name must agree, case ignored: "gullwing" is valid, "gull" is not. Status 0 is the
    // positive answer.
    for (const char* form : LeadForms)
        if (QString::fromLocal8Bit(name).compare(QLatin1String(form), Qt::CaseInsensitive) == 0)
            return 0;
    // An unknown lead form gives the same status as a null name, so callers cannot tell the two
    // apart.
    return KBN_ERR_ARGS;
}

extern "C" int kbn__eda_search_extform_names(const char* pattern, int* count)
{
    KBN_GATE("kbn__eda_search_extform_names");
    // The null checks are left to countMatches, whose status is passed on.
    return countMatches(pattern, ExtLeadForms, count);
}

extern "C" int kbn__eda_search_subtype2character(const char* pattern, int* count)
{
    KBN_GATE("kbn__eda_search_subtype2character");
    return countMatches(pattern, SubtypeCharacters, count);
}

extern "C" int kbn__eda_search_position_names(const char* pattern, int* count)
{
    KBN_GATE("kbn__eda_search_position_names");
    return countMatches(pattern, PositionNames, count);
}

extern "C" int kbn__eda_search_package_type(const char* pattern, int* count)
{
    KBN_GATE("kbn__eda_search_package_type");
    // countMatches handles one table of plain names, while this search adds up two tables of
    // different element types, so the checks and the loop are repeated here.
    if (!pattern || !count)
        return KBN_ERR_ARGS;
    const kbn::GlobPattern p(QString::fromLocal8Bit(pattern));
    int n = 0;
    // Just the short names are compared; the descriptions play no part.
    for (const Term& t : PackageTypes)
        n += p.matches(QLatin1String(t.name)) ? 1 : 0;
    // Families count on top of the types, so a pattern that matches every name gives 26 + 17 = 43.
    for (const char* family : PackageFamilies)
        n += p.matches(QLatin1String(family)) ? 1 : 0;
    *count = n;
    return 0;
}

extern "C" int kbn__eda_get_mrk_pkg_types(char*** names, int* count)
{
    KBN_GATE("kbn__eda_get_mrk_pkg_types");
    if (!names || !count)
        return KBN_ERR_ARGS;
    // The length comes from the table itself, so a new row is included by itself.
    const int n = static_cast<int>(sizeof(PackageTypes) / sizeof(PackageTypes[0]));
    // The array and the strings in it are separate allocations that pass to the caller.
    char** list = static_cast<char**>(gen__mem_calloc(static_cast<size_t>(n), sizeof(char*)));
    if (!list)
        return KBN_ERR_FAILED;
    // A name's index in the list is its package-type code, the number
    // kbn__eda_mrk_pkg_type_description takes. Reordering the table would change the codes.
    for (int i = 0; i < n; ++i)
        list[i] = gen__str_dup_fn(PackageTypes[i].name);
    *names = list;
    *count = n;
    return 0;
}

extern "C" char* kbn__eda_mrk_pkg_type_description(int pkgType)
{
    // The result is a pointer, so there is no status to return: a forced failure and an unknown
    // code both show as null.
    if (failHere("kbn__eda_mrk_pkg_type_description"))
        return nullptr;
    const int n = static_cast<int>(sizeof(PackageTypes) / sizeof(PackageTypes[0]));
    // With 26 rows the valid codes are 0 to 25; the check has to come before the table is indexed.
    if (pkgType < 0 || pkgType >= n)
        return nullptr;
    // The caller gets a copy of its own, not a pointer into the constant table.
    return gen__str_dup_fn(PackageTypes[pkgType].description);
}
