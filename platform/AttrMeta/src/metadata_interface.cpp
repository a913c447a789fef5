// Summary attributes come with the job descriptions that the job-model stand-in loads; this
// library answers from its definitions and values.
#include <QByteArray>

#include <cstring>

#include "gen_base_low_setup.h"
#include "kbn_job_model_setup.h"
#include "metadata_interface.h"

namespace {

// Both switches are asked before the results are combined; writing the calls directly into the ||
// would skip the second whenever the first answers true.
bool failHere(const char* function)
{
    const bool any = baselow::shouldFail("metadata");
    const bool own = baselow::shouldFail(function);
    return any || own;
}

// Needs a non-null buffer of at least one byte, because even the failure path writes a terminator.
// The size counts that terminator: 63 bytes of text fit a size of 64, 64 bytes do not.
int copyText(char* out, int size, const QByteArray& text)
{
    if (text.size() >= size) {
        out[0] = '\0';
        return METADATA_ERR_SPACE;
    }
    std::memcpy(out, text.constData(), static_cast<size_t>(text.size()));
    out[text.size()] = '\0';
    return 0;
}

} // namespace

// The failure switch is tested before the arguments, so a forced failure wins even over null
// pointers. Of the error paths, only the one for lack of space writes to the buffer.
extern "C" int metadata__Interface_get_attribute_value(const char* job, const char* step, const char* attr,
                                                       char* buffer, int size)
{
    if (failHere("metadata__Interface_get_attribute_value"))
        return METADATA_ERR_FAILED;
    if (!job || !attr || !buffer || size < 1)
        return METADATA_ERR_ARGS;
    const kbn::SummaryDefinition* def = kbn::summaryDefinition(QByteArray(attr));
    if (!def)
        return METADATA_ERR_UNKNOWN;
    // Null and empty step names become the same empty array, which stands for the job itself from
    // here on.
    const QByteArray stepName = step ? QByteArray(step) : QByteArray();
    const int jobId = kbn::jobId(QString::fromUtf8(job));
    // The step is looked up only for a known job and a non-empty name.
    if (jobId < 0 || (!stepName.isEmpty() && kbn::stepId(jobId, QString::fromUtf8(stepName)) < 0))
        return METADATA_ERR_NO_JOB;
    QByteArray value;
    if (!kbn::summaryValue(QByteArray(job), stepName, def->name, &value))
        value = "N/A";
    // Units are added even when the value is missing: with a units name "mil", an attribute "A"
    // without a value gives "name=A:value=N/A:units=mil".
    QByteArray text = "name=" + def->name + ":value=" + value;
    const QByteArray units = kbn::unitsName(def->units);
    if (!units.isEmpty())
        text += ":units=" + units;
    return copyText(buffer, size, text);
}

// The texts are handed out as pointers into the definition, not as copies, so the caller must not
// free them. Each of the four outputs may be null and is then skipped.
extern "C" int metadata__Interface_get_attribute_info(const char* attr, const char** display, const char** description,
                                                      int* type, int* units)
{
    if (failHere("metadata__Interface_get_attribute_info"))
        return METADATA_ERR_FAILED;
    if (!attr)
        return METADATA_ERR_ARGS;
    const kbn::SummaryDefinition* def = kbn::summaryDefinition(QByteArray(attr));
    if (!def)
        return METADATA_ERR_UNKNOWN;
    if (display)
        *display = def->display.constData();
    if (description)
        *description = def->description.constData();
    if (type)
        *type = def->type;
    if (units)
        *units = def->units;
    return 0;
}

extern "C" int metadata__Interface_get_attribute_range(const char* attr, double* min, double* max, char* text)
{
    if (failHere("metadata__Interface_get_attribute_range"))
        return METADATA_ERR_FAILED;
    if (!attr || !min || !max || !text)
        return METADATA_ERR_ARGS;
    const kbn::SummaryDefinition* def = kbn::summaryDefinition(QByteArray(attr));
    if (!def)
        return METADATA_ERR_UNKNOWN;
    // The text is copied before the numbers are set, so min and max stay untouched when it does
    // not fit. The caller's buffer must hold METADATA_RANGE_TEXT_SIZE bytes, as no size is passed
    // in.
    const int status = copyText(text, METADATA_RANGE_TEXT_SIZE, def->text);
    if (status)
        return status;
    *min = def->min;
    *max = def->max;
    return 0;
}

extern "C" int metadata__Interface_get_attribute_options(const char* attr, char* buffer, int size)
{
    if (failHere("metadata__Interface_get_attribute_options"))
        return METADATA_ERR_FAILED;
    if (!attr || !buffer || size < 1)
        return METADATA_ERR_ARGS;
    const kbn::SummaryDefinition* def = kbn::summaryDefinition(QByteArray(attr));
    if (!def)
        return METADATA_ERR_UNKNOWN;
    QByteArray joined;
    // The separator goes before each option except the first: "a" and "b" give "a|b", which needs
    // a buffer of 4 bytes.
    for (int i = 0; i < def->options.size(); ++i)
        joined += (i ? "|" : "") + def->options[i];
    return copyText(buffer, size, joined);
}
