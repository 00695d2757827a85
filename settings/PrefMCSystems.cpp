/*
 * Keeps the Preferences dialog's working copy of the MC-system table and edits it. FormShow copies
 * every settings record into work_, lists the names of the configured ones and records in
 * openingIndex_ where each record sat at opening. The click handlers then edit names, records and
 * objectives through nameIndex_, asking and refusing through AppPrompts. ApplyMCSystems is the
 * only step that writes back into the settings. Three indices are kept apart: nameIndex_ is the
 * system being edited, captureIndex_ is what the capture box shows, and rememberedCapture_ is the
 * capture choice that a deletion must respect. FormShow must run before any handler.
 */
#include "PrefMCSystems.h"

#include "platform/NumberFormat.h"
#include "platform/Prompts.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

const QString MessageCaption = QStringLiteral("QUVAR");
const QString ConfirmCaption = QStringLiteral("Confirm");
const QString DefaultObjectivePrefix = QStringLiteral("Default Objective: ");
const QString ProposedSystemName = QStringLiteral("NewMCsystem");

void Refuse(const QString& text) {
    AppPrompts().Message(MessageCaption, text, MessageIcon::Warning);
}

// Any answer other than Yes is taken as a refusal.
bool Confirmed(const QString& text) {
    return AppPrompts().Ask(ConfirmCaption, text, AskButtons::YesCancel) == Answer::Yes;
}

// The position of name in names, letter case not significant; -1 when absent.
int FindName(const QStringList& names, const QString& name) {
    for (int i = 0; i < names.size(); ++i)
        if (names[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// Maps any index outside 0..count-1 to -1, the code for no selection, so with count 0 every index
// gives -1. Example: (2, 3) gives 2 and (3, 3) gives -1.
int WithinOrNone(int index, int count) {
    return index >= 0 && index < count ? index : -1;
}

// A typed name or label as the calibration file can keep it: a pasted line break would end
// the value there (the file refuses it, and with it every later save), and outer blanks are
// trimmed when it is read back.
QString OneLine(const QString& text) {
    // CRLF is replaced before the lone characters, so a pair gives one blank rather than two.
    // Example: " 10x\r\noil " becomes "10x oil".
    QString line = text;
    line.replace(QStringLiteral("\r\n"), QStringLiteral(" "))
        .replace(u'\r', u' ')
        .replace(u'\n', u' ');
    return line.trimmed();
}

} // namespace

std::optional<double> ObjectiveMagnification(const QString& text) {
    // Only the first word after leading blanks is parsed. For "  40 dry" the word is "40", which
    // gives 40.
    qsizetype start = 0;
    while (start < text.size() && text[start].isSpace())
        ++start;
    qsizetype end = start;
    while (end < text.size() && !text[end].isSpace())
        ++end;
    const std::optional<double> value = ParseFloat(QStringView(text).mid(start, end - start));
    // Infinite and NaN results are refused, as are values of 0 or below.
    if (!value || !std::isfinite(*value) || *value <= 0)
        return std::nullopt;
    return value;
}

namespace {

// Why a typed magnification was refused, for the message.
QString MagnificationRule(const QString& typed) {
    // simplified() drops leading blanks, so section 0 is the same first word that
    // ObjectiveMagnification parses. A word that parses but was refused (0, negative or not
    // finite) is told it must exceed 0.
    const QString word = typed.simplified().section(u' ', 0, 0);
    if (HasDecimalComma(word))
        return DecimalPointAdvice(word).toLower();
    if (ParseFloat(word))
        return QStringLiteral("must be greater than 0");
    return QStringLiteral("must be a number");
}

} // namespace

void PrefMCSystems::FormShow(const TMainSettings& main, const QString& panelSystemName) {
    captureChanged_ = 0;
    // The clamp keeps an out-of-range NrOfMCSystems from overrunning the arrays or going negative.
    const int count = std::clamp(main.NrOfMCSystems, 0, MaxMCSystems);
    rememberedCapture_ = main.DefaultMCSystem;
    // All MaxMCSystems records are copied, but only the first count get an opening index. The rest
    // are marked -1, meaning not from the opening table.
    for (int i = 0; i < MaxMCSystems; ++i) {
        work_[size_t(i)] = main.MCSystems[i];
        openingIndex_[size_t(i)] = i < count ? i : -1;
    }

    names_.clear();
    nameIndex_ = -1;
    captureIndex_ = -1;
    objectiveIndex_ = -1;
    if (count == 0)
        return;
    for (int i = 0; i < count; ++i)
        names_ << work_[size_t(i)].Name;
    // The panel's system is looked up by name, ignoring letter case. When it is absent, nameIndex_
    // stays -1 and no system is selected for editing.
    nameIndex_ = FindName(names_, panelSystemName);
    ShowSelectedSystem();
    // rememberedCapture_ keeps the raw settings value even when it is out of range, while the
    // capture box shows none (-1) for it.
    captureIndex_ = WithinOrNone(main.DefaultMCSystem, count);
    // ShowSelectedSystem highlighted the default objective; this replaces it with the objective in
    // use, falling back to 0 (-1 when there are no objectives).
    if (const TMCsystem* system = Selected()) {
        // The list highlights the objective in use; the label names the default one.
        SelectObjective(system->CurrentObjective);
        if (objectiveIndex_ < 0)
            SelectObjective(0);
        UpdateDefaultLabel();
    }
}

QStringList PrefMCSystems::ObjectiveLabels() const {
    QStringList labels;
    if (const TMCsystem* system = Selected())
        for (int i = 0; i < system->NrOfObjectives; ++i)
            labels << system->Objectives[size_t(i)].ObjStr;
    return labels;
}

bool PrefMCSystems::CamIsDSLR() const {
    const TMCsystem* system = Selected();
    return system && system->CamIsDSLR;
}

TMCsystem* PrefMCSystems::Selected() {
    // Each handler that sets nameIndex_ keeps it at -1 or at a row of names_, and names_ never
    // exceeds MaxMCSystems entries.
    return nameIndex_ >= 0 ? &work_[size_t(nameIndex_)] : nullptr;
}

const TMCsystem* PrefMCSystems::Selected() const {
    return nameIndex_ >= 0 ? &work_[size_t(nameIndex_)] : nullptr;
}

void PrefMCSystems::SelectObjective(int index) {
    const TMCsystem* system = Selected();
    // Without a system, or for an index outside its objectives, the selection becomes -1.
    objectiveIndex_ = system ? WithinOrNone(index, system->NrOfObjectives) : -1;
}

bool PrefMCSystems::ObjectiveSelected() const {
    const TMCsystem* system = Selected();
    return system && objectiveIndex_ >= 0 && objectiveIndex_ < system->NrOfObjectives;
}

void PrefMCSystems::UpdateDefaultLabel() {
    // Without a system the label keeps what it showed.
    const TMCsystem* system = Selected();
    if (!system)
        return;
    // An out-of-range DefaultObjective shows the prefix with nothing after it.
    const int index = WithinOrNone(system->DefaultObjective, system->NrOfObjectives);
    defaultLabel_ = DefaultObjectivePrefix +
                    (index >= 0 ? system->Objectives[size_t(index)].ObjStr : QString());
}

void PrefMCSystems::ShowSelectedSystem() {
    // Runs after each change of the edited system: it highlights that system's default objective
    // and refreshes the label.
    objectiveIndex_ = -1;
    const TMCsystem* system = Selected();
    if (!system)
        return;
    SelectObjective(system->DefaultObjective);
    UpdateDefaultLabel();
}

// Choosing a system to edit also moves the capture box to it. rememberedCapture_ does not follow,
// because only a change made in the capture box itself updates it.
void PrefMCSystems::NameBoxClick(int index) {
    nameIndex_ = WithinOrNone(index, int(names_.size()));
    ShowSelectedSystem();
    captureIndex_ = nameIndex_;
}

// Marks the capture as changed and remembers the new choice (-1 if out of range). The same system
// is also selected for editing.
void PrefMCSystems::DefaultMCsystemboxChange(int index) {
    captureChanged_ = 1;
    captureIndex_ = WithinOrNone(index, int(names_.size()));
    rememberedCapture_ = captureIndex_;
    nameIndex_ = captureIndex_;
    ShowSelectedSystem();
}

bool PrefMCSystems::NameIsEmpty(const QString& name) {
    // A name of blanks only also counts as empty; the refusal is shown here.
    if (!name.trimmed().isEmpty())
        return false;
    Refuse(QStringLiteral("Please enter a name"));
    return true;
}

void PrefMCSystems::AddMicClick() {
    if (names_.size() >= MaxMCSystems) {
        Refuse(QStringLiteral("only %1 MC-systems allowed").arg(MaxMCSystems));
        return;
    }
    // Cancelling the input gives the proposed name, which is then added unless it already exists.
    const QString name =
        OneLine(AppPrompts()
                    .Input(QStringLiteral("Add MCsystem name"),
                           QStringLiteral("Enter a new MCsystem name"), ProposedSystemName)
                    .value_or(ProposedSystemName));
    if (NameIsEmpty(name))
        return;
    if (FindName(names_, name) >= 0) {
        Refuse(QStringLiteral("This name already exists\r\nPlease use another name"));
        return;
    }
    // The new system takes the row after the last, keeping names_, work_ and openingIndex_ aligned
    // by row.
    names_ << name;
    nameIndex_ = int(names_.size()) - 1;
    // A record left behind by a system deleted earlier must not show through.
    work_[size_t(nameIndex_)] = TMCsystem{};
    // Marked as not from the opening table, so IndexNowOf never maps an opening system to this
    // row.
    openingIndex_[size_t(nameIndex_)] = -1;
    objectiveIndex_ = -1;
    // A new system asks at once for its first objective; cancelling or a refused value leaves it
    // with none.
    AddObjClick();
    UpdateDefaultLabel();
    captureIndex_ = nameIndex_;
}

void PrefMCSystems::DelMicClick() {
    TMCsystem* system = Selected();
    if (!system)
        return;
    // The capture system last chosen in the capture box (or the one set at opening) cannot be
    // deleted.
    if (nameIndex_ == rememberedCapture_) {
        Refuse(QStringLiteral("You cannot delete this system!\r\nChange the \"Selected MCsystem "
                              "for Capture \" first,\r\nor select another system."));
        return;
    }
    if (!Confirmed(QStringLiteral("Delete MCsystem: \r\n") + names_[nameIndex_] +
                   QStringLiteral(" ?")))
        return;
    // Rows after the deleted one move up by one in both arrays and the last opening index is
    // freed. Example: deleting row 1 of 3 moves row 2 to 1, and a remembered capture of 2 becomes
    // 1.
    const int deleted = nameIndex_;
    names_.removeAt(deleted);
    for (int k = deleted; k < MaxMCSystems - 1; ++k) {
        work_[size_t(k)] = work_[size_t(k + 1)];
        openingIndex_[size_t(k)] = openingIndex_[size_t(k + 1)];
    }
    openingIndex_[size_t(MaxMCSystems - 1)] = -1;
    // The selection stays on the same row, which now holds the next system, or becomes none when
    // the last row was deleted.
    nameIndex_ = WithinOrNone(deleted, int(names_.size()));
    ShowSelectedSystem();
    if (rememberedCapture_ > deleted)
        --rememberedCapture_;
    captureIndex_ = WithinOrNone(rememberedCapture_, int(names_.size()));
    captureChanged_ = 1;
}

void PrefMCSystems::EditMicClick() {
    if (!Selected())
        return;
    const QString current = names_[nameIndex_];
    // Cancelling keeps the current name; a blank result is refused and leaves the name unchanged.
    const QString name = OneLine(AppPrompts()
                                     .Input(QStringLiteral("Edit MCsystem name"),
                                            QStringLiteral("Change the MCsystem name"), current)
                                     .value_or(current));
    if (NameIsEmpty(name))
        return;
    names_[nameIndex_] = name;
}

void PrefMCSystems::CamIsDSLRClick(bool checked) {
    if (TMCsystem* system = Selected())
        system->CamIsDSLR = checked;
}

void PrefMCSystems::AddObjClick() {
    TMCsystem* system = Selected();
    if (!system)
        return;
    if (system->NrOfObjectives >= MaxObjectives) {
        Refuse(QStringLiteral("only %1 objectives allowed").arg(MaxObjectives));
        return;
    }
    // Only the first word becomes the magnification. The whole typed line, made single-line,
    // becomes the label, which is what lets a comment follow the number.
    const std::optional<QString> typed = AppPrompts().Input(
        QStringLiteral("Add Objective"),
        QStringLiteral("Enter an objective magnification as a number. e.g. 10 or ") +
            FormatGeneral(4.5) +
            QStringLiteral("\n\rLeave a space after the magnification and you can add comment"),
        QString());
    // A cancelled input adds nothing and shows no message.
    if (!typed)
        return;
    const std::optional<double> magnification = ObjectiveMagnification(*typed);
    if (!magnification) {
        Refuse(*typed + QStringLiteral(" is not a legal value (") + MagnificationRule(*typed) +
               u')');
        return;
    }
    // Example: "40 dry" stores magnification 40 with the label "40 dry".
    system->Objectives[size_t(system->NrOfObjectives)] = {*magnification, OneLine(*typed), 0};
    ++system->NrOfObjectives;
    UpdateDefaultLabel();
}

void PrefMCSystems::DelObjClick() {
    TMCsystem* system = Selected();
    if (!system)
        return;
    if (!ObjectiveSelected()) {
        Refuse(QStringLiteral("Select an objective first"));
        return;
    }
    const int deleted = objectiveIndex_;
    if (!Confirmed(QStringLiteral("Delete Objective: \r\n") +
                   system->Objectives[size_t(deleted)].ObjStr + QStringLiteral(" ?")))
        return;
    // Later objectives shift up by one, and the freed last slot is reset so no stale entry remains
    // past NrOfObjectives.
    for (int k = deleted; k < system->NrOfObjectives - 1; ++k)
        system->Objectives[size_t(k)] = system->Objectives[size_t(k + 1)];
    --system->NrOfObjectives;
    system->Objectives[size_t(system->NrOfObjectives)] = ObjCal{};
    // The default goes back to the first objective, whichever one was deleted.
    system->DefaultObjective = 0;
    // The objective in use must stay one of the objectives.
    if (system->CurrentObjective >= system->NrOfObjectives)
        system->CurrentObjective = 0;
    objectiveIndex_ = -1;
    UpdateDefaultLabel();
}

void PrefMCSystems::RenameObjectiveClick() {
    TMCsystem* system = Selected();
    if (!system)
        return;
    if (!ObjectiveSelected()) {
        Refuse(QStringLiteral("Select an objective first"));
        return;
    }
    ObjCal& objective = system->Objectives[size_t(objectiveIndex_)];
    const QString label = OneLine(AppPrompts()
                                      .Input(QStringLiteral("Change Objective Name"),
                                             QStringLiteral("Edit this Name"), objective.ObjStr)
                                      .value_or(objective.ObjStr));
    if (NameIsEmpty(label))
        return;
    objective.ObjStr = label;
    UpdateDefaultLabel();
}

void PrefMCSystems::ObjectivesBoxClick(int index) {
    TMCsystem* system = Selected();
    if (!system)
        return;
    // A click outside every item selects the first objective again (none if the list is empty) and
    // leaves the default unchanged.
    if (WithinOrNone(index, system->NrOfObjectives) < 0) {
        SelectObjective(0);
        return;
    }
    // Clicking an objective makes it the system's default as well as the selection, so the label
    // follows the click.
    objectiveIndex_ = index;
    system->DefaultObjective = index;
    UpdateDefaultLabel();
}

void PrefMCSystems::MoveObjective(int from, int to) {
    TMCsystem* system = Selected();
    // Both callers check that a system is selected and that both positions lie within its
    // objectives.
    std::swap(system->Objectives[size_t(from)], system->Objectives[size_t(to)]);
    objectiveIndex_ = to;
    // The default is a position: the objective moved into it becomes the default.
    UpdateDefaultLabel();
}

void PrefMCSystems::LbMoveItemUp() {
    if (ObjectiveSelected() && objectiveIndex_ > 0)
        MoveObjective(objectiveIndex_, objectiveIndex_ - 1);
}

void PrefMCSystems::LbMoveItemDown() {
    // ObjectiveSelected ensures Selected() is not null before it is dereferenced here.
    if (ObjectiveSelected() && objectiveIndex_ < Selected()->NrOfObjectives - 1)
        MoveObjective(objectiveIndex_, objectiveIndex_ + 1);
}

int PrefMCSystems::IndexNowOf(int openingIndex) const {
    if (openingIndex < 0)
        return -1;
    // Only live rows are searched, so a system deleted since opening gives -1. Example: with
    // opening rows 0, 1 and 2, deleting row 0 leaves openingIndex_ at 1, 2, and IndexNowOf(2)
    // gives 1.
    for (int i = 0; i < int(names_.size()); ++i)
        if (openingIndex_[size_t(i)] == openingIndex)
            return i;
    return -1;
}

std::optional<bool> PrefMCSystems::ApplyMCSystems(TMainSettings& main) {
    const int count = int(names_.size());
    std::optional<bool> useDSLR;
    if (count > 0) {
        // A capture system outside the table (none chosen, or none at opening) falls back
        // to the first system, never to an index beyond the configured ones.
        const int capture = captureIndex_ >= 0 ? captureIndex_ : 0;
        main.DefaultMCSystem = capture;
        TMCsystem& record = work_[size_t(capture)];
        // The capture system's objective in use is reset to its default, and it also becomes the
        // current system.
        record.CurrentObjective = record.DefaultObjective;
        useDSLR = record.CamIsDSLR;
        main.CurrentMCSystem = capture;
        if (count == 1 && ObjectiveLabels().size() == 1)
            main.DefaultMCSystem = 0;
    }
    main.NrOfMCSystems = count;
    // Names edited in names_ reach the records only here. Rows 0 to count-1 are then copied, and
    // settings rows past count keep their old contents.
    for (int i = 0; i < count; ++i) {
        work_[size_t(i)].Name = names_[i];
        main.MCSystems[i] = work_[size_t(i)];
    }
    return useDSLR;
}
