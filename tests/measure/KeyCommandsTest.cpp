/*
 * Checks the pure decision functions behind the measuring window's keys, folder browsing, drops
 * and single-instance start-up, each with a table of inputs and expected results. KeyCommandFor
 * turns a key, its modifiers and the measure mode into a command and the item it carries.
 * NextInFolder and PreviousInFolder turn a file list and its tag into a new tag, a path to load
 * and a message, and DecideDrop chooses one path or a refusal text. The hand-over tests encode
 * parameters into a channel message, decode it, feed it to HandOverInbox and drive MayStart
 * through a scripted channel that records every send and listen.
 */
#include "measure/KeyCommands.h"
#include "measure/InstanceHandOver.h"

#include <QDir>
#include <gtest/gtest.h>

#include <deque>

// Each row is a key and modifiers pressed in a given mode, with the expected command and its item.
// For ResizeCropFrame the item is the arrow key itself, so the handler knows which edge to move.
TEST(KeyCommands, TheKeyTable) {
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        int mode;
        KeyCommand command;
        int item;
    };
    const Case cases[] = {
        {Qt::Key_F, Qt::NoModifier, 0, KeyCommand::DisplaySize, 1},
        {Qt::Key_G, Qt::NoModifier, 0, KeyCommand::DisplaySize, 0},
        {Qt::Key_3, Qt::NoModifier, 0, KeyCommand::DisplaySize, 5},
        {Qt::Key_8, Qt::NoModifier, 0, KeyCommand::DisplaySize, 10},
        {Qt::Key_9, Qt::NoModifier, 0, KeyCommand::DisplaySize, 12}, // 800; 768 has no key
        {Qt::Key_0, Qt::NoModifier, 0, KeyCommand::DisplaySize, 13}, // 960
        {Qt::Key_9, Qt::KeypadModifier, 0, KeyCommand::DisplaySize, 12},
        {Qt::Key_F, Qt::ShiftModifier, 0, KeyCommand::DisplaySize, 1},
        {Qt::Key_1, Qt::NoModifier, 0, KeyCommand::Redraw, 1},
        {Qt::Key_2, Qt::NoModifier, 0, KeyCommand::Redraw, 2},
        {Qt::Key_P, Qt::NoModifier, 0, KeyCommand::Preview, 0},
        {Qt::Key_D, Qt::NoModifier, 0, KeyCommand::ShowLastImage, 0},
        // Q swaps only a fixed-size frame's orientation: in modes 3 and 7.
        {Qt::Key_Q, Qt::NoModifier, 3, KeyCommand::SwapCrop, 0},
        {Qt::Key_Q, Qt::NoModifier, 7, KeyCommand::SwapCrop, 0},
        {Qt::Key_Q, Qt::NoModifier, 0, KeyCommand::None, 0},
        {Qt::Key_Q, Qt::NoModifier, 5, KeyCommand::None, 0},
        {Qt::Key_Q, Qt::ControlModifier, 3, KeyCommand::None, 0},
        {Qt::Key_Escape, Qt::NoModifier, 3, KeyCommand::Escape, 0},
        {Qt::Key_Space, Qt::NoModifier, 0, KeyCommand::NextImage, 0},
        {Qt::Key_Backspace, Qt::NoModifier, 0, KeyCommand::PreviousImage, 0},
        {Qt::Key_Left, Qt::NoModifier, 5, KeyCommand::ResizeCropFrame, Qt::Key_Left},
        {Qt::Key_Down, Qt::NoModifier, 5, KeyCommand::ResizeCropFrame, Qt::Key_Down},
        // Arrows outside the free area belong to the controls.
        {Qt::Key_Left, Qt::NoModifier, 0, KeyCommand::None, 0},
        {Qt::Key_Up, Qt::NoModifier, 3, KeyCommand::None, 0},
        // Ctrl+O and Alt+S are menu shortcuts; Ctrl+F and Ctrl+1 are nothing.
        {Qt::Key_F, Qt::ControlModifier, 0, KeyCommand::None, 0},
        {Qt::Key_1, Qt::AltModifier, 0, KeyCommand::None, 0},
        {Qt::Key_P, Qt::MetaModifier, 0, KeyCommand::None, 0},
        // The menu's own single keys go through the menu.
        {Qt::Key_O, Qt::NoModifier, 0, KeyCommand::None, 0},
        {Qt::Key_S, Qt::NoModifier, 0, KeyCommand::None, 0},
        {Qt::Key_W, Qt::NoModifier, 0, KeyCommand::None, 0},
        {Qt::Key_E, Qt::NoModifier, 0, KeyCommand::None, 0},
    };
    for (const Case& c : cases) {
        const KeyAction action = KeyCommandFor(c.key, c.modifiers, c.mode);
        // The key and modifiers are printed in hex so that a failing row can be told apart from
        // the many rows that share a key.
        EXPECT_EQ(action.Command, c.command) << std::hex << c.key << " " << c.modifiers.toInt();
        // The item is compared only for commands that carry one, so the 0 written in None and
        // Escape rows is never checked.
        if (c.command != KeyCommand::None && c.command != KeyCommand::Escape) {
            EXPECT_EQ(action.Item, c.item) << std::hex << c.key;
        }
    }
}

// Both directions stop at the ends without moving: the tag stays, nothing is loaded and a message
// names the end that was reached.
TEST(KeyCommands, BrowsingStepsAndStopsAtEitherEnd) {
    const QStringList three = {"/a/1.jpg", "/a/2.jpg", "/a/3.jpg"};
    struct Case {
        QStringList items;
        int tag;
        bool forward;
        int newTag;
        QString load;
        QString message;
    };
    const QString last = "Reached last file in folder";
    const QString first = "Reached first file in folder";
    // A tag of -1 going forward starts at the first file. With an empty list, forward keeps -1 and
    // backward gives 0, and both load nothing. A tag past the end, 7 of three files, steps back to
    // the last index 2 rather than to 6.
    const Case cases[] = {
        {three, 0, true, 1, "/a/2.jpg", ""},  {three, 1, true, 2, "/a/3.jpg", ""},
        {three, 2, true, 2, "", last},        {three, 2, false, 1, "/a/2.jpg", ""},
        {three, 1, false, 0, "/a/1.jpg", ""}, {three, 0, false, 0, "", first},
        {three, -1, true, 0, "/a/1.jpg", ""}, // the image is not in the list
        {{}, -1, true, -1, "", last},         {{}, -1, false, 0, "", first},
        {three, 7, false, 2, "/a/3.jpg", ""}, // the folder shrank
    };
    for (const Case& c : cases) {
        // The list pairs the file names with the tag, which is the index of the current image.
        const TFileList list{c.items, c.tag};
        const BrowseStep step = c.forward ? NextInFolder(list) : PreviousInFolder(list);
        EXPECT_EQ(step.Tag, c.newTag) << c.tag << c.forward;
        EXPECT_EQ(step.Load, c.load) << c.tag << c.forward;
        EXPECT_EQ(step.Message, c.message) << c.tag << c.forward;
    }
}

// The expected steps differ by unit: 2.54 in µm stays 2.54, 2.54 in mil gives 1.0 and 2.5 in mm
// gives 0.025.
TEST(KeyCommands, CropFrameStepFollowsTheUnit) {
    EXPECT_DOUBLE_EQ(CropFrameKeyStep(2.54, QString::fromUtf8("µm")), 2.54);
    EXPECT_DOUBLE_EQ(CropFrameKeyStep(2.54, "mil"), 1.0);
    EXPECT_DOUBLE_EQ(CropFrameKeyStep(2.5, "mm"), 0.025);
}

TEST(KeyCommands, DropDecisions) {
    // A name of more than 300 characters must come back whole, not shortened.
    const QString longName = "/data/" + QString(300, 'x') + ".jpg";
    // The temp folder exists, so this row checks that a real directory is refused like a web URL.
    const QString folder = QDir::tempPath();
    struct Case {
        QList<QUrl> urls;
        QString path;
        QString refusal;
    };
    // No URLs give neither a path nor a refusal, so nothing happens. Two files are refused even
    // though each is a local image.
    const Case cases[] = {
        {{}, "", ""},
        {{QUrl::fromLocalFile("/p/a.jpg")}, "/p/a.jpg", ""},
        {{QUrl::fromLocalFile(longName)}, longName, ""}, // kept whole
        {{QUrl::fromLocalFile("/p/a.jpg"), QUrl::fromLocalFile("/p/b.jpg")}, "", OnlyOneDropText},
        {{QUrl("https://example.org/a.jpg")}, "", NotAnImageText},
        {{QUrl::fromLocalFile(folder)}, "", NotAnImageText},
    };
    for (const Case& c : cases) {
        const DropDecision drop = DecideDrop(c.urls);
        EXPECT_EQ(drop.Path, c.path);
        EXPECT_EQ(drop.Refusal, c.refusal);
    }
}

// The message is the signature P, each parameter followed by a zero byte, and one more zero
// closing the list. No parameters give an empty message. For "/x" and "/yz" that is 1 + 3 + 4 + 1
// = 9 bytes.
TEST(InstanceHandOver, MessageFormat) {
    EXPECT_EQ(EncodeParams({}), QByteArray());
    EXPECT_EQ(EncodeParams({"/a b/1.jpg"}), QByteArray("P/a b/1.jpg\0\0", 13));
    EXPECT_EQ(EncodeParams({"/x", "/yz"}), QByteArray("P/x\0/yz\0\0", 9));

    struct Case {
        QByteArray message;
        HandOverRequest::Kinds kind;
        QString first;
    };
    // Decoding keeps only the first parameter. It rejects an empty or bare message, a list without
    // a parameter or without its closing zero, anything after the close, and other signatures. The
    // UTF-8 row checks that a non-ASCII path survives the round trip.
    const Case cases[] = {
        {EncodeParams({"/x", "/yz"}), HandOverRequest::Params, "/x"}, // only the first
        {EncodeParams({QString::fromUtf8("/Bilder/Kieselalge µm.jpg")}), HandOverRequest::Params,
         QString::fromUtf8("/Bilder/Kieselalge µm.jpg")},
        {RestoreRequest(), HandOverRequest::Restore, ""},
        {QByteArray(), HandOverRequest::Invalid, ""},
        {QByteArray("P", 1), HandOverRequest::Invalid, ""},
        {QByteArray("P\0\0", 3), HandOverRequest::Invalid, ""},         // no parameter
        {QByteArray("P/x\0", 4), HandOverRequest::Invalid, ""},         // no closing zero
        {QByteArray("P/x\0\0/y\0\0", 9), HandOverRequest::Invalid, ""}, // empty parameter
        {QByteArray("X/x\0\0", 5), HandOverRequest::Invalid, ""},       // other signature
        {QByteArray("RR", 2), HandOverRequest::Invalid, ""},
    };
    for (const Case& c : cases) {
        const HandOverRequest request = DecodeHandOver(c.message);
        EXPECT_EQ(request.Kind, c.kind) << c.message.toHex().constData();
        EXPECT_EQ(request.FirstParam, c.first) << c.message.toHex().constData();
    }
}

// A start with many files (a shell pattern, say) still fits the channel: only the first
// is opened, so those that do not fit are left off.
TEST(InstanceHandOver, ManyParametersFitTheChannel) {
    // The names are forty characters long with a four-digit number. Sent whole they would need 1 +
    // 5000 × 41 + 1 bytes. The test requires the message to stay within MaxChannelMessage, to
    // still end in two zeros and to decode to the first path.
    QStringList many;
    for (int i = 0; i < 5000; ++i)
        many << QStringLiteral("/home/user/Pictures/pond/sample_%1.jpg").arg(i, 4, 10, QChar('0'));
    const QByteArray message = EncodeParams(many);
    EXPECT_LE(message.size(), MaxChannelMessage);
    EXPECT_TRUE(message.endsWith(QByteArray(2, '\0')));
    const HandOverRequest request = DecodeHandOver(message);
    EXPECT_EQ(request.Kind, HandOverRequest::Params);
    EXPECT_EQ(request.FirstParam, many.front());
    // Three names are not trimmed: 1 + 3 × 41 + 1 = 125 bytes.
    EXPECT_EQ(EncodeParams(many.mid(0, 3)).size(), 1 + 3 * (many[0].size() + 1) + 1)
        << "a few are sent whole";
}

// Relative arguments are resolved against the given folder and cleaned of . and .., absolute ones
// pass unchanged, and spaces survive.
TEST(InstanceHandOver, ArgumentsBecomeAbsolute) {
    EXPECT_EQ(
        MakeArgumentsAbsolute({"a.jpg", "../b/c.png", "/abs/d.tif", "./e f.jpg"}, "/home/u/pics"),
        QStringList(
            {"/home/u/pics/a.jpg", "/home/u/b/c.png", "/abs/d.tif", "/home/u/pics/e f.jpg"}));
}

// Until SetOnParam is called, the inbox accepts a Params message and keeps it, and a later one
// replaces it. Setting the handler opens the kept path at once. After that each Params message
// goes to the handler, whose return value picks the reply, and a Restore request calls OnRestore.
TEST(InstanceHandOver, InboxRepliesAndKeepsWhatComesEarly) {
    HandOverInbox inbox;
    int restored = 0;
    inbox.OnRestore = [&] { ++restored; };
    // An unrecognised message is refused even before any handler exists.
    EXPECT_EQ(inbox.Receive(QByteArray("X", 1)), RefusedReply());
    // Before the window is ready: accepted and kept; a later one replaces it.
    EXPECT_EQ(inbox.Receive(EncodeParams({"/early.jpg"})), AcceptedReply());
    EXPECT_EQ(inbox.Receive(EncodeParams({"/later.jpg", "/ignored.jpg"})), AcceptedReply());
    QStringList opened;
    bool opens = true;
    inbox.SetOnParam([&](const QString& path) {
        opened << path;
        return opens;
    });
    // Only the later of the two early messages is opened, and only its first path.
    EXPECT_EQ(opened, QStringList({"/later.jpg"}));
    EXPECT_EQ(inbox.Receive(EncodeParams({"/now.jpg"})), AcceptedReply());
    opens = false;
    // A handler returning false yields the refused reply, yet the path was still passed to it.
    EXPECT_EQ(inbox.Receive(EncodeParams({"/broken.jpg"})), RefusedReply());
    EXPECT_EQ(opened, QStringList({"/later.jpg", "/now.jpg", "/broken.jpg"}));
    EXPECT_EQ(inbox.Receive(RestoreRequest()), AcceptedReply());
    EXPECT_EQ(restored, 1);
}

namespace {

// A channel that answers from a script and records what was sent.
class ScriptedChannel final : public InstanceChannel {
public:
    // Replies handed out in order by Send. Once they are used up, Send reports NoInstance, as when
    // nothing is running.
    std::deque<ChannelReply> replies;
    // Results for successive Listen calls. Once the list is empty, Listen succeeds.
    std::deque<bool> listens;
    std::vector<QByteArray> sent;
    int listened = 0;

    ChannelReply Send(const QByteArray& message) override {
        sent.push_back(message);
        if (replies.empty())
            return {ChannelResult::NoInstance, {}};
        const ChannelReply reply = replies.front();
        replies.pop_front();
        return reply;
    }
    // The handler is dropped: the test only counts listens and never delivers a message through
    // them.
    bool Listen(std::function<QByteArray(const QByteArray&)>) override {
        ++listened;
        if (listens.empty())
            return true;
        const bool ok = listens.front();
        listens.pop_front();
        return ok;
    }
};

} // namespace

// Each case scripts the channel's replies and listen results, then checks whether this start may
// go on, exactly what was sent and how many listens were tried.
TEST(InstanceHandOver, StartUpDecision) {
    const ChannelReply accepted{ChannelResult::Replied, AcceptedReply()};
    const ChannelReply refused{ChannelResult::Replied, RefusedReply()};
    const ChannelReply none{ChannelResult::NoInstance, {}};
    const ChannelReply silent{ChannelResult::NoAnswer, {}};
    struct Case {
        const char* name;
        QStringList arguments;
        std::deque<ChannelReply> replies;
        std::deque<bool> listens;
        bool mayStart;
        std::vector<QByteArray> sent;
        int listened;
    };
    const QByteArray params = EncodeParams({"/p/a.jpg", "/p/b.jpg"});
    // A path longer than the whole channel limit: MayStart sends nothing, listens once (failing
    // here) and still starts.
    const QString tooLong = "/p/" + QString(MaxChannelMessage, u'a') + ".jpg";
    // When a reply comes, the arguments are sent first; once accepted, a restore request follows
    // and this start ends. With no arguments only the restore is sent. A refusal lets this start
    // run as a second instance, and silence ends it. NoInstance makes it listen; if listening
    // fails it sends again. When both tries fail, as in the last row, it starts anyway.
    const Case cases[] = {
        // The running instance would drop the message unanswered, and this start would end
        // without a word: it starts itself and tells why the file does not open.
        {"too long to hand over", {tooLong, "/p/b.jpg"}, {accepted}, {false}, true, {}, 1},
        {"first instance", {"/p/a.jpg"}, {}, {}, true, {EncodeParams({"/p/a.jpg"})}, 1},
        {"hands over and ends",
         {"/p/a.jpg", "/p/b.jpg"},
         {accepted, accepted},
         {},
         false,
         {params, RestoreRequest()},
         0},
        {"no parameters: to the front", {}, {accepted}, {}, false, {RestoreRequest()}, 0},
        {"refused: a second instance", {"/p/a.jpg", "/p/b.jpg"}, {refused}, {}, true, {params}, 0},
        {"no answer: ends", {"/p/a.jpg", "/p/b.jpg"}, {silent}, {}, false, {params}, 0},
        {"another became the running one",
         {"/p/a.jpg", "/p/b.jpg"},
         {none, accepted, accepted},
         {false},
         false,
         {params, params, RestoreRequest()},
         1},
        {"neither reachable nor free",
         {},
         {none, none},
         {false, false},
         true,
         {RestoreRequest(), RestoreRequest()},
         2},
    };
    for (const Case& c : cases) {
        ScriptedChannel channel;
        channel.replies = c.replies;
        channel.listens = c.listens;
        HandOverInbox inbox;
        EXPECT_EQ(MayStart(channel, inbox, c.arguments), c.mayStart) << c.name;
        EXPECT_EQ(channel.sent, c.sent) << c.name;
        EXPECT_EQ(channel.listened, c.listened) << c.name;
    }
}
