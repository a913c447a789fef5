// How the classification sets reach the disk whole, whatever fails and whoever else works on
// them: the lock on the sets folder that keeps two programs apart, what a set's files were when
// they were read (so that a save does not overwrite another program's), the update that replaces
// a set's files as one (or builds a new set folder beside and moves it into place), and the
// clean-up of what a killed program left. Below the database, which uses it on every road that
// reads or writes a set folder.
#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>

#include <sys/types.h>

namespace ZELK {

// ---- Failures ------------------------------------------------------------------------------

// The system's text for an errno value.
QString systemReason(int error);
// Logs "Can't <what> <path>: <reason>" under "ERROR" ("create folder", "write file", ...).
void logStorageFailure(const char* what, const QString& path, const QString& reason);
// For a file that could not be found: when the system's reason is another than its absence (a
// folder on the way that may not be entered, say), logs "Can't read file <path>: <reason>".
void logUnreachableFile(const QString& path);

// ---- Files read back at once ---------------------------------------------------------------

// Writes the bytes into the file (created or emptied), every write and the close checked: for
// files the host reads back at once (the checklist's rule files, the summary file), which need
// no copy of the old content. False after logging what failed.
bool writeWholeFile(const QString& path, const QByteArray& bytes);
// The two halves of writeWholeFile: the file opened (created or emptied; -1 with errno set, not
// logged), and the bytes written and the descriptor closed (false after logging what failed).
int openEmptiedFile(const QString& path);
bool writeAndClose(int fd, const QString& path, const QByteArray& bytes);

// ---- The sets folder lock ------------------------------------------------------------------

// A lock on the sets folder (flock on the folder itself, so no file is added to it) held while
// the object lives: shared while a set is read, exclusive while sets are written, renamed,
// deleted or imported. Locks of one program nest; a program waits for another's at most the
// wait limit, then gives up with an "ERROR" line.
class SetsFolderLock {
public:
    enum Mode { Shared, Exclusive };
    SetsFolderLock(const QString& setsFolder, Mode mode);
    // Gives up at once when another program holds the folder (for clean-ups that can wait).
    SetsFolderLock(const QString& setsFolder, Mode mode, bool tryOnly);
    ~SetsFolderLock();
    SetsFolderLock(const SetsFolderLock&) = delete;
    SetsFolderLock& operator=(const SetsFolderLock&) = delete;

    // Whether the lock is held. A folder that cannot be opened or locked at all (no right to
    // read it, a file system without locks) counts as held for a shared lock: the reads that
    // follow say what is wrong.
    bool isHeld() const { return mHeld; }
    // 0, or 876003 when an exclusive lock could not be had (logged).
    int status() const { return mHeld ? 0 : 876003; }

    // How long a program waits for another's lock, in milliseconds (a seam for tests).
    static void setWaitLimit(int milliseconds);

private:
    void acquire(bool tryOnly);

    QString mFolder;
    Mode mMode;
    bool mHeld = false;
    bool mCounted = false;
};

// The shared lock for reading one set folder, taken only once what an interrupted update left
// in the folder is undone (which needs the exclusive lock for a moment).
class SetFolderReading {
public:
    SetFolderReading(const QString& setsFolder, const QString& setFolder);

private:
    std::unique_ptr<SetsFolderLock> mLock;
};

// ---- What a set's files were ---------------------------------------------------------------

// The files of a set folder (its plain files, not its sub-folders) as they were when the set
// was read or last written by this program: name, inode, size and modification time.
class SetDiskState {
public:
    // An unknown state: no save is checked against it.
    SetDiskState() = default;
    // The folder as it is now. The shared stages file of the sets folder is no part of a set.
    static SetDiskState of(const QString& folder);

    bool isKnown() const { return mKnown; }
    bool folderExists() const { return mExists; }
    // Empty when now is the same as this; else what differs: a file's name, or the folder.
    QString difference(const SetDiskState& now) const;

private:
    struct File {
        ino_t inode = 0;
        off_t size = 0;
        qint64 modified = 0; // nanoseconds
        bool operator==(const File& other) const
        {
            return inode == other.inode && size == other.size && modified == other.modified;
        }
    };
    bool mKnown = false;
    bool mExists = false;
    QMap<QString, File> mFiles;
};

// ---- Replacing a set's files as one ---------------------------------------------------------

// An update of one set folder. While it is open, the writers of the set's files write into a
// hidden folder of its own (stagedPath); commit then replaces every file written there at once.
// A folder that exists is updated in place: the old files are kept as hard links, a mark says
// that files are being replaced, the new ones are renamed over the old, and the mark is removed
// last; a kill before that is undone when the set is next read (recoverSetFolder). A folder that
// does not exist yet is built whole beside its place (".zelk-new-...") and renamed into it.
// Either way a failure leaves the folder as it was. The caller holds the exclusive lock.
class SetFilesUpdate {
public:
    explicit SetFilesUpdate(const QString& folder);
    // Removes what was staged unless it was committed.
    ~SetFilesUpdate();
    SetFilesUpdate(const SetFilesUpdate&) = delete;
    SetFilesUpdate& operator=(const SetFilesUpdate&) = delete;

    // Makes the hidden folder; 876003 (logged) when it cannot be made.
    int begin();
    // Replaces the folder's files by what was written into the hidden folder; 876003 (logged)
    // when that fails, and the folder is as it was.
    int commit();

    // Where a file is to be written: inside the open update's hidden folder when the path lies
    // in the folder being updated, else the path itself.
    static QString stagedPath(const QString& path);
    // Whether a file of the folder would be staged (no folder needs to be made for it).
    static bool isStaged(const QString& path);

private:
    int commitNewFolder();
    int commitInPlace();
    bool rollBack(const QStringList& replaced, const QStringList& added);

    QString mFolder;
    QString mStaging; // the hidden folder
    QString mNew;     // where the new files go: the hidden folder itself, or its "new" folder
    bool mInPlace = false;
    bool mDone = false;
    QStringList mStaged; // file names written, in order
};

// Moves a set folder out of its set's name, to a hidden "<parent>/.zelk-del-..." beside it
// (aside receives that path): 0, or the errno of the failed rename.
int moveSetFolderAside(const QString& folder, QString& aside);

// Undoes what a killed update left in the folder (its old files come back) and removes it; the
// caller holds the exclusive lock. True when the folder has no such leftover any more.
bool recoverSetFolder(const QString& folder);
// Whether a killed update left something in the folder.
bool hasUnfinishedUpdate(const QString& folder);

// Removes what killed operations of this module left: unfinished updates of every set folder
// (undone), half-built or half-deleted set folders and the copies of an import in the sets
// folder, and import folders no program uses any more in the temporary folder. Does nothing
// while another program holds the sets folder.
void removeLeftovers(const QString& setsFolder);

// A fresh folder "<prefix>XXXXXX" under ULMAR_TMP or the system temporary folder, locked while
// the object lives (so that another program's clean-up leaves it alone) and removed with it.
class TemporaryFolder {
public:
    explicit TemporaryFolder(const char* prefix);
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    // Empty when it could not be made (logged).
    const QString& path() const { return mPath; }

private:
    QString mPath;
    int mLock = -1;
};

// The temporary folder base that gen__fs_make_temp_dir uses.
QString temporaryFolderBase();

} // namespace ZELK
