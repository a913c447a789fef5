/*
 * Builds the benchmark installation on disk: the demo folders are copied into a temporary
 * directory, and generated XML is spliced into three of the copies. The constructor runs the steps
 * in order and stops at the first failure, so ready() turns true only when all of them succeeded.
 * The definitions, categories and rule sets are generated separately and tied together by
 * constraintName(), which gives the same name for the same index. use() is a separate step that
 * hands the finished folders to the host, so it belongs after a check of ready().
 */
#include "LargeInstallation.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "gen_base_low_setup.h"
#include "kbn_job_model_setup.h"

namespace benchsupport {

namespace {

// Four option factors of the demo factor set: 15 x 3 x 3 x 2 combinations.
struct BenchFactor {
    const char* name;
    // The position in this list is the digit that rules() computes for the factor.
    std::vector<const char*> options;
};
// The product of the option counts, 270, is also the limit in the constructor. Beyond it the first
// factor's index would wrap and rules would repeat a combination, so the two must change together.
const std::vector<BenchFactor>& benchFactors()
{
    static const std::vector<BenchFactor> factors = {
        {"pin_type", {"ES", "ED", "ET", "ER", "EP", "MS", "MD", "MT", "MR", "MP", "BS", "BD", "BT", "BR", "BP"}},
        {"DrillLayerType", {"Through", "Buried", "Blind"}},
        {"Soldermask type", {"soldermask", "coverlay", "covercoat"}},
        {"LayerSide", {"inner", "outer"}},
    };
    return factors;
}

QString demoDir()
{
    const char* dir = std::getenv("ZELK_DEMO_DIR");
    return QString::fromUtf8(dir ? dir : ZELK_DEMO_DIR_DEFAULT);
}

// Only files are visited, so empty folders are not recreated. QFile::copy refuses to overwrite, so
// the target tree must not hold these files yet. A missing source folder yields no files and still
// returns true; the later splice then fails on the absent file.
bool copyTree(const QString& from, const QString& to)
{
    QDirIterator it(from, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        const QString target = to + "/" + QDir(from).relativeFilePath(source);
        if (!QDir().mkpath(QFileInfo(target).path()) || !QFile::copy(source, target))
            return false;
    }
    return true;
}

// Puts the text before the closing tag of the file's root element.
bool insertBeforeClosing(const QString& path, const QByteArray& closing, const QByteArray& text)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QByteArray content = file.readAll();
    // Closed here because the same QFile is opened again below for writing.
    file.close();
    // The last occurrence is the root's own end tag, even if the same text stands earlier, in a
    // comment for instance.
    const qsizetype at = content.lastIndexOf(closing);
    if (at < 0)
        return false;
    content.insert(at, text);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(content) == content.size();
}

// The value is inserted without XML escaping, so callers must pass text free of quotes, ampersands
// and angle brackets.
QByteArray property(const char* name, const QByteArray& value)
{
    return "        <Property name=\"" + QByteArray(name) + "\" value=\"" + value + "\" />\n";
}

QByteArray definitions(int constraints)
{
    QByteArray text = "  <Group>\n    <Properties>\n" + property("mName", "Bench Load") + "    </Properties>\n";
    for (int c = 0; c < constraints; ++c)
        text += "    <Constraint>\n      <Properties>\n" + property("mName", LargeInstallation::constraintName(c)) +
                property("mGroup", "Bench Load") + property("mDisplayName", "Bench load " + QByteArray::number(c)) +
                property("mDescription", "A constraint of the generated installation") +
                property("ConstraintType", "Group") + property("mValueType", "mil") + property("mDefaultValue", "5") +
                property("mActionID", "ulmar_analysis_signal") + property("mOptions", "") +
                property("mPlusToleranceInPercentage", "1.2") + property("mMinusToleranceInPercentage", "0.8") +
                property("mMin", "0") + property("mMax", "50") + "      </Properties>\n    </Constraint>\n";
    return text + "  </Group>\n";
}

// One category per constraint, as real installations have, so that the constraints are in use
// (and shown in the editor's tree).
QByteArray categories(int constraints)
{
    QByteArray text;
    for (int c = 0; c < constraints; ++c) {
        // Repeated in mConstraintRefName below, which links the category to its definition.
        const QByteArray name = LargeInstallation::constraintName(c);
        text += "  <CategoryDef>\n    <Properties>\n" + property("mName", "ulmar_analysis_signal_" + name) +
                property("mDisplayName", "Bench load " + QByteArray::number(c)) +
                property("mDesc", "A category of the generated installation") +
                property("mLayerFilter", ".type=signal|mixed") + property("mActionID", "ulmar_analysis_signal") +
                property("mFirstClassifier", "LayerSide") + property("mSecondClassifier", "None") +
                property("mThirdClassifier", "None") + property("mDPRSGroups", "None") +
                property("mConstraintRefName", name) + property("mRangeType", "Increasing") +
                property("mDefaultValue", "0.005") + property("mTest", "Signal") +
                "    </Properties>\n  </CategoryDef>\n";
    }
    return text;
}

QByteArray rules(int constraints, int rulesPerConstraint)
{
    QByteArray list;
    for (const BenchFactor& factor : benchFactors())
        list += (list.isEmpty() ? "" : "|") + QByteArray(factor.name);
    QByteArray text;
    for (int c = 0; c < constraints; ++c) {
        text += "  <ConstraintRulesSet mConstraintRef=\"" + LargeInstallation::constraintName(c) +
                "\" mFactorsList=\"" + list + "\" RedFactor=\"0.15\" GreenFactor=\"0.15\">\n";
        // As the module writes a set: the last key of a constraint first.
        for (int r = rulesPerConstraint - 1; r >= 0; --r) {
            // The values cycle through 40 steps from 2 to 11.75, shifted by one step per
            // constraint: c = 1, r = 99 gives 100 % 40 = 20, so 7.
            text += "    <Rule mValue=\"" + QByteArray::number(2 + ((c + r) % 40) * 0.25) + "\" mUnits=\"mil\">\n";
            // Combination r, the last factor varying fastest.
            int rest = r;
            std::vector<int> option(benchFactors().size());
            // Peels off one digit per factor from the right. For r = 99: 99 % 2 = 1 (outer), rest
            // 49; 49 % 3 = 1 (coverlay), rest 16; 16 % 3 = 1 (Buried), rest 5; 5 % 15 = 5 (MS).
            // The test comes before the decrement, so the unsigned index ends after 0.
            for (size_t f = benchFactors().size(); f-- > 0;) {
                option[f] = rest % int(benchFactors()[f].options.size());
                rest /= int(benchFactors()[f].options.size());
            }
            for (size_t f = 0; f < benchFactors().size(); ++f)
                text += "      <Factor mName=\"" + QByteArray(benchFactors()[f].name) +
                        "\" mConditionType=\"=\" mValue=\"" + QByteArray(benchFactors()[f].options[option[f]]) +
                        "\" />\n";
            text += "    </Rule>\n";
        }
        text += "  </ConstraintRulesSet>\n";
    }
    return text;
}

} // namespace

// Pads to four digits, so 7 gives bench_load_0007 and names sort by number up to 9999. Longer
// numbers are not cut.
QByteArray LargeInstallation::constraintName(int c)
{
    return "bench_load_" + QByteArray::number(c).rightJustified(4, '0');
}

QString LargeInstallation::jobFile() { return demoDir() + "/jobs/demo_6l/job.json"; }

LargeInstallation::LargeInstallation(InstallationShape shape) : mShape(shape)
{
    // 15 x 3 x 3 x 2 combinations of the four factors.
    if (shape.rulesPerConstraint > 270 || !mDir.isValid())
        return;
    // Reached only after the checks above, so a refused shape leaves the job model untouched.
    kbn::reset();
    QString error;
    if (!kbn::loadJobFile(jobFile(), nullptr, &error))
        return;
    const QString install = installFolder();
    const QString sets = setsFolder();
    if (!copyTree(demoDir() + "/install", install) || !copyTree(demoDir() + "/sets", sets))
        return;
    // The end tags must match the root elements, which differ from the file names in two of the
    // three files.
    if (!insertBeforeClosing(install + "/all/adm/ConstraintDefSet.xml", "</ConstraintDefSet>",
                             definitions(shape.constraints)) ||
        !insertBeforeClosing(install + "/all/adm/CategoriesDefSet.xml", "</CategoryDefSet>",
                             categories(shape.constraints)) ||
        !insertBeforeClosing(sets + "/RuleSet.xml", "</ConstraintRefSet>",
                             rules(shape.constraints, shape.rulesPerConstraint)))
        return;
    // Listed after the splicing, so that the sizes include the generated text. The listing does
    // not descend into subfolders.
    for (const QString& folder : {install + "/all/adm", sets}) {
        for (const QFileInfo& info : QDir(folder).entryInfoList({"*.xml"}, QDir::Files)) {
            mFiles.push_back(QFile::encodeName(info.filePath()));
            mBytes += info.size();
        }
    }
    // Kept when asked, for measuring a load with other tools (the paths are printed).
    if (std::getenv("ZELK_BENCH_KEEP")) {
        // Otherwise QTemporaryDir deletes the folder when this object is destroyed.
        mDir.setAutoRemove(false);
        std::fprintf(stderr, "kept: BENCH_INSTALL=%s BENCH_SETS=%s BENCH_JOB=%s\n", qPrintable(install),
                     qPrintable(sets), qPrintable(jobFile()));
    }
    mReady = true;
}

// Only the paths are handed over, so this object must outlive the host's reads from them.
void LargeInstallation::use() const
{
    baselow::setInstallation(installFolder().toStdString());
    baselow::setSetsFolder(setsFolder().toStdString());
    baselow::setLogFile(std::string());
}

} // namespace benchsupport
