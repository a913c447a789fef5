/*
 * Runs attribute-assignment groups on a step one at a time and reports what each of them changed.
 * For each group, showDprsRun takes a snapshot of the step's attribute texts, sends the run
 * through the command interpreter, takes a second snapshot and lets changes() count the
 * differences per layer and attribute. The host's call log is shared with everything else that
 * sends commands, so its length is noted before the first run and just the entries after that
 * point are listed. The command must be registered before a line can call it.
 */
#include "zelk_host_dprs.h"

#include <QStringList>

#include <map>
#include <sstream>
#include <string>

#include "gen_line_host.h"
#include "kbn_job_model.h"
#include "kbn_job_model_setup.h"
#include "zelk_dprsrun.h"

namespace zelkhost {

namespace {

using linehost::Call;
using linehost::Param;

constexpr int DprsNoStep = 7103; // the command runs in no step

// Serves both as the default of the groups parameter and as the list that a given group name is
// checked against, so the two cannot drift apart.
const char* const kAllGroups = "Fiducial|Testpoint|Restrictions|Component|Holes|Ignore|Mandatory1";

// Every attribute an assignment run writes, for each feature of the step: "layer[index] attribute"
// to its value text.
std::map<std::string, std::string> assignedValues(int step)
{
    QStringList attributes;
    for (int r = 0; r < ZELK::RuleAttributeRowCount; ++r)
        attributes << QString::fromLatin1(ZELK::ruleAttributeTable()[r].attribute);
    // Added by hand to the attributes of the rule table; removeDuplicates keeps it from being read
    // twice should the table name it too.
    attributes << QStringLiteral(".is_capped");
    attributes.removeDuplicates();
    std::map<std::string, std::string> out;
    for (const QString& name : kbn::layerNames(step)) {
        const int layer = kbn::layerId(step, name);
        // Indexed by attribute number: the number kbn__atr_num gives for a name is the position of
        // that attribute's value here. The buffer is reused for each feature, so a feature whose
        // read fails is skipped rather than shown with the values of the one before.
        std::vector<KbnAttrVal> values(KBN_MAX_ATTRIBUTES);
        for (int i = 0; i < kbn::featureCount(layer); ++i) {
            if (kbn__fatr_get_f(layer, -1, i, values.data()) != 0)
                continue;
            for (const QString& attribute : attributes) {
                const QByteArray a = attribute.toLatin1();
                int num = -1;
                // An attribute the library does not know, or one whose slot has a negative
                // attr_num, gets no entry in the map. changes() relies on this, as a missing entry
                // is what it counts as removed.
                if (kbn__atr_num(layer, a.constData(), -1, &num) != 0 || num < 0 ||
                    values[static_cast<size_t>(num)].attr_num < 0)
                    continue;
                char text[KBN_VALUE_SIZE] = {};
                kbn__fatr_get_strs_by_units(layer, &values[static_cast<size_t>(num)], -1, a.constData(), 0, text);
                out[name.toStdString() + "[" + std::to_string(i) + "] " + a.toStdString()] = text;
            }
        }
    }
    return out;
}

// What changed between two states, counted by "layer attribute".
std::map<std::string, int> changes(const std::map<std::string, std::string>& before,
                                   const std::map<std::string, std::string>& after)
{
    std::map<std::string, int> counts;
    // Drops the feature index so that features of one layer are counted together: "top[12]
    // .is_capped" becomes "top .is_capped". The place must hold both a '[' and a space, as the
    // keys of assignedValues do.
    auto key = [](const std::string& place) {
        const size_t open = place.find('[');
        const size_t space = place.find(' ');
        return place.substr(0, open) + place.substr(space);
    };
    for (const auto& [place, value] : after) {
        auto it = before.find(place);
        // A new attribute and a changed text both count as set; one written again with the same
        // text does not count.
        if (it == before.end() || it->second != value)
            ++counts[key(place) + " set"];
    }
    for (const auto& [place, value] : before)
        if (!after.count(place))
            ++counts[key(place) + " removed"];
    return counts;
}

int showDprsRun(HostCommands& host, Call& call)
{
    const int step = call.stpid();
    if (kbn::entityKind(step) != KBN_KIND_STEP)
        return DprsNoStep;
    const std::string set = call.isSet("supplier") ? call.text("supplier") : "My Classifications";
    const std::string groups = call.isSet("groups") ? call.text("groups") : kAllGroups;
    std::ostringstream out;
    out << "attribute assignment of set " << set << " on step " << kbn::entityName(step).toStdString() << ":";
    const size_t firstCall = host.calls().size();
    for (const QString& group : QString::fromStdString(groups).split('|', Qt::SkipEmptyParts)) {
        // Taken anew for each group, so that what earlier groups wrote is not counted for this
        // one.
        const auto before = assignedValues(step);
        const int status = linehost::runCommand("zelk_dprs_run",
                                                {{"groups", group.toStdString()},
                                                 {"supplier", set},
                                                 {"overwrite", call.optionName("overwrite")},
                                                 {"highlight", "yes"}},
                                                step);
        // The first failing group ends the command with its status. The text gathered so far is
        // dropped, because the response is set only at the end.
        if (status != 0)
            return status;
        const auto counts = changes(before, assignedValues(step));
        out << "\n  " << group.toStdString() << ":";
        // The run only warns of a name it has no group for (in the log): a person is told here.
        if (!QString::fromLatin1(kAllGroups).split('|').contains(group, Qt::CaseInsensitive))
            out << " no such group (the groups are " << QString::fromLatin1(kAllGroups).replace('|', ", ").toStdString()
                << "),";
        // Completes the group's line: an unchanged step gives "Holes: nothing", and an unknown
        // name has its notice before the word.
        out << (counts.empty() ? " nothing" : "");
        for (const auto& [what, n] : counts)
            out << "\n    " << what << " " << n;
    }
    out << "\n  host commands:";
    for (size_t i = firstCall; i < host.calls().size(); ++i)
        out << "\n    " << host.calls()[i];
    call.setResponse(out.str());
    return 0;
}

} // namespace

int registerDprsInspection(HostCommands& host)
{
    // The option's default is index 1, "yes", so a plain call overwrites. The handler holds the
    // host by reference, so the host must outlive the registered command.
    return linehost::addCommand(
        "show_dprs_run", {Param::text("supplier"), Param::text("groups"), Param::option("overwrite", {"no", "yes"}, 1)},
        [&host](Call& call) { return showDprsRun(host, call); });
}

const std::vector<CommandHelp>& dprsInspectionHelp()
{
    static const std::vector<CommandHelp> help = {
        {"show_dprs_run", "supplier=,groups=,overwrite=",
         "runs the attribute-assignment groups one by one (default: all seven, the built-in set, overwrite) and "
         "shows per group and layer how many feature attributes each set or removed, then the host commands sent"},
    };
    return help;
}

} // namespace zelkhost
