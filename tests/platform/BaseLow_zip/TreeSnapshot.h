// Every entry of a folder tree with its bytes, to show that an operation left a tree unchanged.
#pragma once

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QString>

#include <map>

#include "TestSupport.h"

namespace ziptest {

using Snapshot = std::map<QString, QByteArray>;

// Turns a folder tree into a sorted map from relative path to bytes, so that two states of a tree
// compare with ==, and lists such a map as text for a failed check.
inline Snapshot snapshot(const QString& root)
{
    Snapshot tree;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    // A missing or empty root gives an empty map.
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        const QString relative = QDir(root).relativeFilePath(path);
        // Asked first because isDir follows links: a link to a folder would be recorded as a
        // folder.
        if (info.isSymLink())
            tree[relative] = "<link>";
        else if (info.isDir())
            tree[relative] = "<folder>";
        else
            tree[relative] = testsupport::readFile(path);
    }
    return tree;
}

inline std::string describe(const Snapshot& tree)
{
    std::string text;
    for (const auto& [path, bytes] : tree)
        text += path.toStdString() + " (" + std::to_string(bytes.size()) + ")\n";
    return text;
}

} // namespace ziptest
