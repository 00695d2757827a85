/*
 * Sends every prompt through one counting wrapper, which AppPrompts always returns. Each call
 * raises a shared count while it lasts, then forwards to the implementation installed with
 * SetAppPrompts. While none is installed, it forwards to a silent one that prints messages and
 * declines everything. PromptIsOpen reads that count.
 */
#include "Prompts.h"

#include <cstdio>

namespace {

class SilentPrompts final : public Prompts {
public:
    void Message(const QString& caption, const QString& text, MessageIcon) override {
        std::fprintf(stderr, "%s: %s\n", qPrintable(caption), qPrintable(text));
    }
    Answer Ask(const QString&, const QString&, AskButtons buttons) override {
        // YesNo has no Cancel button, so it gets No; every other button set gets Cancel.
        return buttons == AskButtons::YesNo ? Answer::No : Answer::Cancel;
    }
    std::optional<QString> Input(const QString&, const QString&, const QString&) override {
        return std::nullopt;
    }
    std::optional<FileDialogResult> OpenFile(const FileDialogRequest&) override {
        return std::nullopt;
    }
    std::optional<FileDialogResult> SaveFile(const FileDialogRequest&) override {
        return std::nullopt;
    }
    QString ChooseFolder(const QString&, const QString&, bool) override { return {}; }
    bool WarnWithDontShowAgain(const QString&) override { return false; }
};

SilentPrompts silent;
// Chosen anew at each call, so SetAppPrompts takes effect for the next prompt even for callers
// holding AppPrompts().
Prompts* installed = nullptr;
// Nested prompts each add one; only when all have returned does the count reach zero.
int openPrompts = 0;

// Counts the prompts open, so that work arriving from outside (a camera's file) can wait
// until the user has answered: a prompt's event loop must not change what it asks about.
class CountingPrompts final : public Prompts {
public:
    void Message(const QString& caption, const QString& text, MessageIcon icon) override {
        const Open open;
        Target().Message(caption, text, icon);
    }
    Answer Ask(const QString& caption, const QString& text, AskButtons buttons) override {
        const Open open;
        return Target().Ask(caption, text, buttons);
    }
    std::optional<QString> Input(const QString& caption, const QString& prompt,
                                 const QString& value) override {
        const Open open;
        return Target().Input(caption, prompt, value);
    }
    std::optional<FileDialogResult> OpenFile(const FileDialogRequest& request) override {
        const Open open;
        return Target().OpenFile(request);
    }
    std::optional<FileDialogResult> SaveFile(const FileDialogRequest& request) override {
        const Open open;
        return Target().SaveFile(request);
    }
    QString ChooseFolder(const QString& title, const QString& start, bool allowNewFolder) override {
        const Open open;
        return Target().ChooseFolder(title, start, allowNewFolder);
    }
    bool WarnWithDontShowAgain(const QString& text) override {
        const Open open;
        return Target().WarnWithDontShowAgain(text);
    }

private:
    // The destructor lowers the count even when the forwarded call throws.
    struct Open {
        Open() { ++openPrompts; }
        ~Open() { --openPrompts; }
        Open(const Open&) = delete;
        Open& operator=(const Open&) = delete;
    };
    static Prompts& Target() { return installed ? *installed : silent; }
};

CountingPrompts counting;

} // namespace

Prompts& AppPrompts() {
    // Always the wrapper, never the installed object, so every prompt is counted.
    return counting;
}

bool PromptIsOpen() {
    return openPrompts > 0;
}

void SetAppPrompts(Prompts* p) {
    installed = p;
}
