// Where the single-instance socket lives when the shared temporary folder holds a folder
// of ours that another local user made first.
#include "platform/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <unistd.h>
#include <vector>

namespace {

// The temporary folder, the home and the runtime folder of a test user.
class InstanceFolder : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QDir().mkpath(Tmp()) && QDir().mkpath(Home()));
        Set("TMPDIR", Tmp());
        Set("HOME", Home());
        Set("XDG_RUNTIME_DIR", {});
    }
    void TearDown() override {
        for (const auto& [name, value] : saved_)
            value ? qputenv(name, *value) : qunsetenv(name);
    }
    void Set(const char* name, const QString& value) {
        saved_.emplace_back(name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name))
                                                                  : std::nullopt);
        value.isEmpty() ? qunsetenv(name) : qputenv(name, QFile::encodeName(value));
    }
    QString Tmp() const { return root.path() + "/tmp"; }
    QString Home() const { return root.path() + "/home"; }
    QString Shared() const { return Tmp() + QStringLiteral("/quvar-%1").arg(::geteuid()); }

    QTemporaryDir root;
    std::vector<std::pair<const char*, std::optional<QByteArray>>> saved_;
};

// Listens on name and is reached there by a second start.
void ExpectOneInstance(const QString& name) {
    const auto first = MakeLocalSocketChannel(name, 2000);
    ASSERT_TRUE(first->Listen([](const QByteArray& m) { return "got " + m; }));
    const auto second = MakeLocalSocketChannel(name, 2000);
    EXPECT_FALSE(second->Listen([](const QByteArray&) { return QByteArray(); }));
}

} // namespace

TEST_F(InstanceFolder, TheSharedFolderWhenItIsFreeOrOurs) {
    const QString name = SingleInstanceName("/opt/quvar");
    EXPECT_TRUE(name.startsWith(Shared() + "/")) << name.toStdString();
    EXPECT_EQ(UnusableInstanceFolder(name), QString());
    ExpectOneInstance(name);
    EXPECT_EQ(SingleInstanceName("/opt/quvar"), name) << "the folder made is ours";
}

// A link, or (where this test may give a folder away) a folder of another user, in place of
// ours: the instance lives in a private folder in the home instead, and stays single.
TEST_F(InstanceFolder, AnotherUsersFolderGivesWayToOneInTheHome) {
    const QString elsewhere = root.path() + "/elsewhere";
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    std::vector<std::function<bool()>> intruders = {
        [&] { return QFile::link(elsewhere, Shared()); }};
    if (::geteuid() == 0)
        intruders.push_back([&] {
            return QDir().mkdir(Shared()) &&
                   ::chown(QFile::encodeName(Shared()).constData(), 65534, 65534) == 0;
        });
    for (const auto& intrude : intruders) {
        QFile::remove(Shared());
        QDir(Shared()).removeRecursively();
        QDir(Home() + "/.quvar").removeRecursively();
        ASSERT_TRUE(intrude());
        const QString name = SingleInstanceName("/opt/quvar");
        EXPECT_TRUE(name.startsWith(Home() + "/.quvar/")) << name.toStdString();
        EXPECT_EQ(UnusableInstanceFolder(name), QString());
        ExpectOneInstance(name);
        EXPECT_EQ(QDir(elsewhere).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList())
            << "nothing made through the link";
    }

    // The home's folder taken too: the shared one is named, and the start says so.
    QDir(Home() + "/.quvar").removeRecursively();
    ASSERT_TRUE(QFile::link(elsewhere, Home() + "/.quvar"));
    const QString name = SingleInstanceName("/opt/quvar");
    EXPECT_TRUE(name.startsWith(Shared() + "/")) << name.toStdString();
    EXPECT_EQ(UnusableInstanceFolder(name), Shared());
    EXPECT_FALSE(
        MakeLocalSocketChannel(name, 2000)->Listen([](const QByteArray&) { return QByteArray(); }));
}
