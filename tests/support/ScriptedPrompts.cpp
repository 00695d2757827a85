/*
 * Stands in for the app's prompts in tests. Each call appends a ShownPrompt to shown and answers
 * from the front of its kind's queue, or with a negative default when that queue is empty. Every
 * kind except a plain message runs WhileAsked before taking its answer, while a message runs
 * WhileShown and returns nothing. Opening and saving a file share the one files queue.
 */
#include "ScriptedPrompts.h"

namespace {

// Pops the queue's front, or returns fallback and leaves the queue as it is when the test queued
// too few answers.
template <typename T> T Take(std::deque<T>& queue, T fallback) {
    if (queue.empty())
        return fallback;
    T value = queue.front();
    queue.pop_front();
    return value;
}

} // namespace

void ScriptedPrompts::Asked() {
    if (WhileAsked) {
        // A copy, for the same reason as in Message: the callback may raise further prompts that
        // grow shown.
        const ShownPrompt prompt = shown.back();
        WhileAsked(prompt);
    }
}

QStringList ScriptedPrompts::Texts() const {
    QStringList texts;
    for (const auto& prompt : shown)
        texts << prompt.text;
    return texts;
}

void ScriptedPrompts::Message(const QString& caption, const QString& text, MessageIcon icon) {
    shown.push_back({"message", caption, text, icon, {}});
    if (WhileShown) {
        const ShownPrompt prompt = shown.back(); // a nested message may grow the list
        WhileShown(prompt);
    }
}

Answer ScriptedPrompts::Ask(const QString& caption, const QString& text, AskButtons buttons) {
    shown.push_back({"ask", caption, text, MessageIcon::None, {}});
    Asked();
    // The answer is taken only after Asked, so a WhileAsked callback can still queue it. An empty
    // queue gives No for a yes-no question and Cancel for any other.
    return Take(answers, buttons == AskButtons::YesNo ? Answer::No : Answer::Cancel);
}

std::optional<QString> ScriptedPrompts::Input(const QString& caption, const QString& prompt,
                                              const QString& value) {
    shown.push_back({"input", caption, prompt, MessageIcon::None, {}});
    Asked();
    (void)value;
    return Take(inputs, std::optional<QString>{});
}

std::optional<FileDialogResult> ScriptedPrompts::OpenFile(const FileDialogRequest& request) {
    shown.push_back({"open", request.caption, request.fileName, MessageIcon::None, request});
    Asked();
    return Take(files, std::optional<FileDialogResult>{});
}

std::optional<FileDialogResult> ScriptedPrompts::SaveFile(const FileDialogRequest& request) {
    shown.push_back({"save", request.caption, request.fileName, MessageIcon::None, request});
    Asked();
    return Take(files, std::optional<FileDialogResult>{});
}

QString ScriptedPrompts::ChooseFolder(const QString& title, const QString& start, bool) {
    shown.push_back({"folder", title, start, MessageIcon::None, {}});
    Asked();
    return Take(folders, QString());
}

bool ScriptedPrompts::WarnWithDontShowAgain(const QString& text) {
    shown.push_back({"warn", QStringLiteral("QUVAR Warning"), text, MessageIcon::Warning, {}});
    Asked();
    return Take(dontShowAgain, false);
}
