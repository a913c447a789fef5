// Checklists and their analysis actions, with the rule files read back into them; the entity
// changes the checklist calls need (rename, remove, temporary flag) and the job's default units.
#include <QByteArray>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "gen_base_low.h"
#include "model.h"

using kbn::model;

// The record crosses the C interface by pointer and its fields are used directly here, so a change
// that alters its size stops the build.
static_assert(sizeof(KbnActRec) == KBN_ACT_RECORD_SIZE, "the action record keeps its size");

namespace {

// The text's bytes up to its terminator within size bytes.
QByteArray boundedText(const char* text, int size)
{
    // strnlen stops at size when no terminator is found, so a completely filled field yields
    // exactly size bytes and nothing beyond it is read.
    return QByteArray(text, static_cast<int>(strnlen(text, static_cast<size_t>(size))));
}

// Header lines carry their value on the line; the others open a section.
bool isHeaderKeyword(const char* word, qsizetype size)
{
    // The word points into the file text and has no terminator, so the lengths are compared first
    // and memcmp then reads just that many bytes. Equal length also keeps ".names" from passing as
    // ".name".
    for (const char* keyword : {".name", ".uid", ".model", ".units", ".colors"})
        if (static_cast<qsizetype>(std::strlen(keyword)) == size &&
            std::memcmp(word, keyword, static_cast<size_t>(size)) == 0)
            return true;
    return false;
}

// Only blanks, tabs and the other ASCII white space (as QByteArray::trimmed takes them).
bool isBlankLine(const char* line, qsizetype size)
{
    // An empty line counts as blank too, since all_of is true for an empty range. The characters
    // are listed because std::isspace depends on the locale and is undefined for negative char
    // values.
    return std::all_of(line, line + size, [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
    });
}

// parseRuleFile recognises a script section by the address of this array, not by its text, so a
// section must be opened with this very array and not with an equal literal.
constexpr char ScriptSection[] = "script";
// Marks the section for lines that stand before the first heading. The pointer is not null, so
// checklistInfo takes the name from here and not from a span of the text.
constexpr char NoSection[] = "";

// Splits the action's rule file into its header values and sections, in file order. Blank lines
// are not kept; a line's "\r" before its "\n" is not part of it.
void parseRuleFile(kbn::Action& action)
{
    using Span = kbn::Action::Span;
    using Section = kbn::Action::Section;
    // Sections and lines are stored as offsets into action.text, not as pointers. They stay right
    // when the action is copied, but a change of the text needs a new parse.
    const char* text = action.text.constData();
    const qsizetype size = action.text.size();
    auto& sections = action.sections;
    auto& lines = action.lines;
    // The same pending action may be read again, so the results of an earlier parse are dropped
    // first.
    sections.clear();
    lines.clear();
    // The newline count plus one is an upper bound: "a\nb" has one newline and two lines. Blank
    // lines and section headings make the real number smaller.
    lines.reserve(static_cast<size_t>(std::count(text, text + size, '\n')) + 1);
    // A section begins at the current end of lines with a count of 0. As lines are added to the
    // last section alone, its lines are always one unbroken range.
    const auto openSection = [&](const char* ownName, Span name) {
        sections.push_back(Section{ownName, name, static_cast<qsizetype>(lines.size()), 0});
    };
    for (qsizetype start = 0; start < size;) {
        const auto* newline =
            static_cast<const char*>(std::memchr(text + start, '\n', static_cast<size_t>(size - start)));
        // A last line without a newline ends at size; next is then size + 1, which ends the loop.
        qsizetype end = newline ? newline - text : size;
        const qsizetype next = end + 1;
        // The test end > start keeps an empty line from looking at the byte before it. For
        // "ab\r\n" at offset 0, end goes from 3 to 2 while next stays 4.
        if (end > start && text[end - 1] == '\r')
            --end;
        const Span line{start, end - start};
        // This must come before the continue statements below, or a blank line or heading would be
        // read again without end.
        start = next;
        const char* at = text + line.start;
        if (isBlankLine(at, line.size))
            continue;
        // The dot counts in the first column only; an indented one makes an ordinary line.
        if (at[0] == '.') {
            const auto* blank = static_cast<const char*>(std::memchr(at, ' ', static_cast<size_t>(line.size)));
            // The word ends at the first space. A tab does not end it.
            const Span word{line.start, blank ? blank - at : line.size};
            if (isHeaderKeyword(at, word.size)) {
                openSection(nullptr, word);
                // In ".units inch" the word takes 6 of 11 bytes, so the value starts at offset 7
                // and has 11 - 6 - 1 = 4 bytes. With no space the value is an empty span at the
                // line's end, so a header still has one line.
                lines.push_back(blank ? Span{line.start + word.size + 1, line.size - word.size - 1}
                                      : Span{line.start + line.size, 0});
                sections.back().lineCount = 1;
                continue;
            }
            // A lone dot word that is no header keyword opens a section named by the word, dot
            // included. If a space follows, the line is treated as content below.
            if (!blank) {
                openSection(nullptr, word);
                continue;
            }
        }
        if (line.size >= 2 && at[0] == '#' && at[1] == '!') {
            // Consecutive "#!" lines share one script section; after another section a new one is
            // opened.
            if (sections.empty() || sections.back().ownName != ScriptSection)
                openSection(ScriptSection, {});
        } else if (sections.empty()) {
            openSection(NoSection, {});
        }
        // The line joins whichever section was opened last, and its whole text is kept, leading
        // blanks included.
        lines.push_back(line);
        ++sections.back().lineCount;
    }
}

// The file's bytes, read at once as the host does; false when it cannot be read.
bool readWholeFile(const QByteArray& path, QByteArray& bytes)
{
    // O_CLOEXEC keeps the descriptor from being inherited by a program started meanwhile.
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bytes.clear();
    char buffer[16384];
    bool read = true;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A signal may interrupt the read before any data arrives; that is no failure, so the read
        // is tried again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // Zero means the end of the file, a negative count an error. After an error bytes may
            // hold the part read so far, so the caller must not use it.
            read = n == 0;
            break;
        }
        bytes.append(buffer, static_cast<qsizetype>(n));
    }
    ::close(fd);
    return read;
}

// Sets status in every case: 0 with a checklist, KBN_ERR_KIND when the id belongs to another kind
// of entity, KBN_ERR_ID when it belongs to none. Callers can therefore return status whenever the
// result is null.
kbn::Checklist* checklistOf(int id, int* status)
{
    kbn::Checklist* c = model().checklist(id);
    *status = c ? 0 : (model().entity(id) ? KBN_ERR_KIND : KBN_ERR_ID);
    return c;
}

} // namespace

// ---- Entity changes -----------------------------------------------------------------------------

extern "C" int kbn__data_setv(int id, KbnDataVal* values, int n)
{
    KBN_GATE("kbn__data_setv");
    if (!values || n < 0)
        return KBN_ERR_ARGS;
    int status = 0;
    if (!checklistOf(id, &status))
        return status;
    // Values are applied one after another, so an error in a later entry leaves an earlier rename
    // in place.
    for (int i = 0; i < n; ++i) {
        if (!values[i].name || !values[i].value)
            return KBN_ERR_ARGS;
        if (std::strcmp(values[i].name, "name") != 0)
            return KBN_ERR_VALUE_NAME;
        const QByteArray name(static_cast<const char*>(values[i].value));
        if (name.isEmpty())
            return KBN_ERR_ARGS;
        // One byte of the field is kept for the terminator.
        if (name.size() > KBN_NAME_SIZE - 1)
            return KBN_ERR_TOO_LONG;
        KbnEntity& e = model().table[id];
        // Clearing the whole field removes the tail of a longer old name and supplies the
        // terminator that memcpy does not copy.
        std::memset(e.name, 0, sizeof e.name);
        std::memcpy(e.name, name.constData(), static_cast<size_t>(name.size()));
    }
    return 0;
}

extern "C" int kbn__data_close(int id)
{
    KBN_GATE("kbn__data_close");
    int status = 0;
    kbn::Checklist* c = checklistOf(id, &status);
    if (!c)
        return status;
    auto& m = model();
    // The entity's serial is its index in checklists. The slot is emptied but not erased, since
    // erasing would shift the later checklists away from their serials.
    m.checklists[static_cast<size_t>(m.table[id].serial)].reset();
    // The row stays in the table, so other ids keep their meaning, while name searches by kind
    // pass it over.
    m.table[id].kind = KBN_KIND_FREE;
    return 0;
}

extern "C" int kbn__data_temporary_set(int id, int flag)
{
    KBN_GATE("kbn__data_temporary_set");
    int status = 0;
    if (!checklistOf(id, &status))
        return status;
    KbnEntity& e = model().table[id];
    e.flags = flag ? (e.flags | KBN_ENTITY_TEMPORARY) : (e.flags & ~KBN_ENTITY_TEMPORARY);
    return 0;
}

// ---- Checklists -------------------------------------------------------------------------------

extern "C" int kbn__act_chklist_exists(const char* name, int step, bool* exists, int* actions, int* id)
{
    KBN_GATE("kbn__act_chklist_exists");
    if (!name || !exists || !id)
        return KBN_ERR_ARGS;
    // The search fills locals, so the caller's outputs stay untouched when it fails.
    bool found = false;
    int chk = -1;
    if (const int status = kbn__data_exists(KBN_KIND_CHECKLIST, name, step, 0, &found, &chk))
        return status;
    *exists = found;
    *id = chk;
    // The action count is optional. A found id is that of a checklist, so the lookup is used
    // without a null test.
    if (actions)
        *actions = found ? static_cast<int>(model().checklist(chk)->actions.size()) : 0;
    return 0;
}

extern "C" int kbn__act_chklist_create(const char* name, int step, int, int* id)
{
    KBN_GATE("kbn__act_chklist_create");
    if (!name || !id || !name[0])
        return KBN_ERR_ARGS;
    if (std::strlen(name) > KBN_NAME_SIZE - 1)
        return KBN_ERR_TOO_LONG;
    bool exists = false;
    int old = -1;
    // This call also checks that step really is a step, so no separate test is needed.
    if (const int status = kbn__data_exists(KBN_KIND_CHECKLIST, name, step, 0, &exists, &old))
        return status;
    if (exists)
        return KBN_ERR_ARGS;
    auto& m = model();
    // The serial is the index the new checklist will get. Emptied slots count as well, and nothing
    // may be added to the list before the push_back below.
    const int serial = static_cast<int>(m.checklists.size());
    auto c = std::make_unique<kbn::Checklist>();
    c->id = m.addEntity(KBN_KIND_CHECKLIST, step, serial, QByteArray(name));
    // The move leaves c empty, so the id is read back through the list.
    m.checklists.push_back(std::move(c));
    kbn::publishTable();
    *id = m.checklists.back()->id;
    return 0;
}

extern "C" int kbn__act_create(const char* analysis, int, int, int, void*, KbnActRec* rec, int, int)
{
    KBN_GATE("kbn__act_create");
    if (!analysis || !rec || !analysis[0])
        return KBN_ERR_ARGS;
    if (std::strlen(analysis) > KBN_NAME_SIZE - 1)
        return KBN_ERR_TOO_LONG;
    auto& m = model();
    // The serial is the link between the caller's record and the pending action; the later calls
    // find the action by it.
    const int serial = m.nextActionSerial++;
    rec->serial = serial;
    // Both fields are cleared in full so that no old bytes remain after the shorter text. The uid
    // starts out equal to the analysis name.
    std::memset(rec->name, 0, sizeof rec->name);
    std::memset(rec->uid, 0, sizeof rec->uid);
    std::strcpy(rec->name, analysis);
    std::strcpy(rec->uid, analysis);
    kbn::Action action;
    action.name = analysis;
    action.uid = analysis;
    // The action waits here until kbn__act_add_smart moves it into a checklist.
    m.pendingActions.insert(serial, action);
    return 0;
}

extern "C" int kbn__act_chklist_reread_erf_no_validation(KbnActRec* rec, const char* folder, const char* file)
{
    KBN_GATE("kbn__act_chklist_reread_erf_no_validation");
    if (!rec || !folder || !file)
        return KBN_ERR_ARGS;
    // The lookup covers pending actions, so the rule file has to be read before the action is
    // added to a checklist.
    auto it = model().pendingActions.find(rec->serial);
    if (it == model().pendingActions.end())
        return KBN_ERR_ID;
    // Reading into a local keeps the action's earlier text and sections when the file cannot be
    // read.
    QByteArray text;
    if (!readWholeFile(QByteArray(folder) + '/' + file, text))
        return KBN_ERR_ARGS;
    it->file = file;
    it->text = text;
    // The parser works on it->text, so the text must be stored first.
    parseRuleFile(*it);
    return 0;
}

extern "C" int kbn__act_add_smart(int chk, KbnActRec* rec)
{
    KBN_GATE("kbn__act_add_smart");
    if (!rec)
        return KBN_ERR_ARGS;
    int status = 0;
    kbn::Checklist* c = checklistOf(chk, &status);
    if (!c)
        return status;
    auto it = model().pendingActions.find(rec->serial);
    if (it == model().pendingActions.end())
        return KBN_ERR_ID;
    // The action is copied before the erase below, which ends the life of the stored one.
    kbn::Action action = *it;
    // The record decides the final name and uid, so changes the caller made to it after
    // kbn__act_create take effect here.
    action.name = boundedText(rec->name, KBN_NAME_SIZE);
    action.uid = boundedText(rec->uid, KBN_NAME_SIZE);
    model().pendingActions.erase(it);
    // The place in this list gives the action its number, counted from 1 in kbn__act_get_uid.
    c->actions.push_back(action);
    return 0;
}

extern "C" int kbn__act_set_adm_data(int chk, const char* set, const char* classification)
{
    KBN_GATE("kbn__act_set_adm_data");
    if (!set || !classification)
        return KBN_ERR_ARGS;
    int status = 0;
    kbn::Checklist* c = checklistOf(chk, &status);
    if (!c)
        return status;
    c->setName = set;
    c->classification = classification;
    return 0;
}

extern "C" int kbn__act_get_adm_data(int chk, char** set, char** classification)
{
    KBN_GATE("kbn__act_get_adm_data");
    int status = 0;
    const kbn::Checklist* c = checklistOf(chk, &status);
    if (!c)
        return status;
    // Both copies are made before either output is written, so on failure the caller's pointers
    // are unchanged. On success the caller owns the copies. A null output is skipped.
    char* setCopy = set ? gen__str_dup_fn(c->setName.constData()) : nullptr;
    char* classificationCopy = classification ? gen__str_dup_fn(c->classification.constData()) : nullptr;
    if ((set && !setCopy) || (classification && !classificationCopy)) {
        gen__mem_free(setCopy);
        gen__mem_free(classificationCopy);
        return KBN_ERR_FAILED;
    }
    if (set)
        *set = setCopy;
    if (classification)
        *classification = classificationCopy;
    return 0;
}

extern "C" int kbn__act_chklist_set_read(int chk, int state)
{
    KBN_GATE("kbn__act_chklist_set_read");
    int status = 0;
    kbn::Checklist* c = checklistOf(chk, &status);
    if (!c)
        return status;
    c->readState = state;
    return 0;
}

// Writes a single int, the number of actions; the last argument has no effect.
extern "C" int kbn__act_get_info(int chk, int* info, int)
{
    KBN_GATE("kbn__act_get_info");
    if (!info)
        return KBN_ERR_ARGS;
    int status = 0;
    kbn::Checklist* c = checklistOf(chk, &status);
    if (!c)
        return status;
    *info = static_cast<int>(c->actions.size());
    return 0;
}

extern "C" int kbn__act_get_uid(int chk, int act, char* name)
{
    KBN_GATE("kbn__act_get_uid");
    if (!name)
        return KBN_ERR_ARGS;
    int status = 0;
    const kbn::Checklist* c = checklistOf(chk, &status);
    if (!c)
        return status;
    // Action numbers start at 1: with three actions, 1 to 3 are valid and map to indexes 0 to 2.
    if (act < 1 || act > static_cast<int>(c->actions.size()))
        return KBN_ERR_ID;
    const QByteArray& uid = c->actions[static_cast<size_t>(act - 1)].uid;
    // The buffer must hold KBN_NAME_SIZE bytes, as all of them are cleared. A longer uid is cut,
    // and the last byte stays zero as terminator.
    std::memset(name, 0, KBN_NAME_SIZE);
    std::memcpy(name, uid.constData(), static_cast<size_t>(qMin<qsizetype>(uid.size(), KBN_NAME_SIZE - 1)));
    return 0;
}

// ---- Inspection -----------------------------------------------------------------------------

namespace kbn {

QStringList ChecklistActionInfo::section(const QString& name) const
{
    // The first section of that name wins; repeated names further down can be reached through
    // sections directly.
    for (const auto& s : sections)
        if (s.first == name)
            return s.second;
    // An absent section and one without lines both give an empty list.
    return {};
}

QList<int> checklistIds(int step)
{
    QList<int> ids;
    // Closed checklists leave null slots, which are passed over. The ids come out in order of
    // creation.
    for (const auto& c : model().checklists)
        if (c && model().table[c->id].parent == step)
            ids.append(c->id);
    return ids;
}

bool checklistInfo(int id, ChecklistInfo* info)
{
    Checklist* c = model().checklist(id);
    if (!c || !info)
        return false;
    // Name, step and temporary flag live in the entity table, the rest in the checklist itself.
    const KbnEntity& e = model().table[id];
    info->id = id;
    info->step = e.parent;
    info->name = QString::fromUtf8(e.name);
    info->temporary = (e.flags & KBN_ENTITY_TEMPORARY) != 0;
    info->readState = c->readState;
    info->setName = QString::fromUtf8(c->setName);
    info->classification = QString::fromUtf8(c->classification);
    // Actions are appended below, so a reused info must be emptied first.
    info->actions.clear();
    for (const Action& a : c->actions) {
        ChecklistActionInfo action;
        action.name = QString::fromUtf8(a.name);
        action.uid = QString::fromUtf8(a.uid);
        action.file = QString::fromUtf8(a.file);
        const char* text = a.text.constData();
        for (const Action::Section& s : a.sections) {
            QStringList lines;
            // The section's lines are a range of the action's shared list: firstLine 2 with
            // lineCount 3 covers entries 2, 3 and 4.
            for (qsizetype i = s.firstLine; i < s.firstLine + s.lineCount; ++i) {
                const Action::Span& line = a.lines[static_cast<size_t>(i)];
                // The size is passed because a span has no terminator of its own.
                lines.append(QString::fromLocal8Bit(text + line.start, line.size));
            }
            // A null ownName means that the name stands in the file text at the span.
            const QString name =
                s.ownName ? QString::fromLatin1(s.ownName) : QString::fromUtf8(text + s.name.start, s.name.size);
            action.sections.append({name, lines});
        }
        info->actions.append(action);
    }
    return true;
}

} // namespace kbn
