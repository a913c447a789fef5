/*
 * Builds the path of a job's folder, or of its user folder, under a jobs root held in one static
 * string. The root has to be set before a path can be asked for. Both C entry points consult the
 * failure switches first, then share one helper that checks the arguments, looks up the job's name
 * and copies the encoded path out.
 */
#include <QDir>

#include <cstring>

#include "gen_base_low_setup.h"
#include "iol_job_paths.h"
#include "iol_job_paths_setup.h"
#include "kbn_job_model.h"
#include "kbn_job_model_setup.h"

namespace {

QString& root()
{
    static QString folder;
    return folder;
}

bool failHere(const char* function)
{
    // Both switches are asked before combining, as || would skip the second call.
    const bool any = baselow::shouldFail("jobio");
    const bool own = baselow::shouldFail(function);
    return any || own;
}

int jobPath(int job, const QString& below, char* path)
{
    if (!path)
        return IOL_ERR_ARGS;
    if (kbn::entityKind(job) != KBN_KIND_JOB)
        return IOL_ERR_NOT_JOB;
    if (root().isEmpty())
        return IOL_ERR_NO_ROOT;
    // Job names keep to letters, digits and _ + . - (the job model refuses others), so the path
    // stays inside the jobs root.
    QString folder = root() + "/" + kbn::entityName(job);
    if (!below.isEmpty())
        folder += "/" + below;
    const QByteArray bytes = QFile::encodeName(folder);
    // The size leaves out the terminator, so 1023 bytes is the longest path that fits; the copy
    // below takes the terminator along.
    if (bytes.size() >= IOL_PATH_SIZE) {
        path[0] = '\0';
        return IOL_ERR_TOO_LONG;
    }
    std::memcpy(path, bytes.constData(), static_cast<size_t>(bytes.size()) + 1);
    return 0;
}

} // namespace

namespace jobio {

void setJobsRoot(const QString& folder)
{
    // Empty is handled apart because QDir takes an empty path as the current directory.
    root() = folder.isEmpty() ? QString() : QDir::cleanPath(QDir(folder).absolutePath());
}

QString jobsRoot() { return root(); }

} // namespace jobio

extern "C" int iol__cartano_id2path(int job, char* path)
{
    if (failHere("iol__cartano_id2path"))
        return IOL_ERR_FAILED;
    return jobPath(job, QString(), path);
}

extern "C" int iol__cartano_user_path(int job, char* path)
{
    if (failHere("iol__cartano_user_path"))
        return IOL_ERR_FAILED;
    return jobPath(job, QStringLiteral("user"), path);
}
