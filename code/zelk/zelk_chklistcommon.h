// What the checklist builder and the writer of its rule files share.
#pragma once

#include <QRegularExpression>
#include <QString>

#include "zelk_categorydef.h"
#include "zelk_entities.h"
#include "zelk_manager.h"

namespace ZELK::chklist {

constexpr int JobFolderMode = 0755;
constexpr int MaxJobFolderBytes = 512;
// Values below this are no threshold: the category is off for them.
constexpr double SmallestThreshold = 0.0001;

inline SingleToneManager* facade() { return SingleToneManager::GetInstance(); }

// Removes a run's folder: only "<job>/misc/ZELKChecklist-<n>", a real folder, never what a link
// points to; one that is gone already is no fault.
int removeRunFolderOfJob(int jobId, const QString& topFolder);

// A value text read as a number; false for empty and non-numeric texts.
inline bool readNumber(const QString& text, double& number)
{
    bool ok = false;
    number = text.trimmed().toDouble(&ok);
    return ok;
}

// The category's analysis action is there and enabled.
inline bool isActionEnabled(const CategoryDefData& category)
{
    DfmActionSet* actions = facade()->getActionSet();
    DfmAction* action = actions ? actions->getAction(category.getActionId()) : nullptr;
    return action && action->isEnabled();
}

// A log file name is one file-name component made of the characters the host allows in layer and
// step names, so that no name can lead the log outside its folder.
inline bool isSafeFileComponent(const QString& name)
{
    // Anchored at the very end: "$" alone also lets a name end in a line feed.
    static const QRegularExpression allowed(QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_+.\\-]+")));
    return name != QLatin1String(".") && name != QLatin1String("..") && allowed.match(name).hasMatch();
}

} // namespace ZELK::chklist
