/*
 * Checks where the program keeps its state (settings, secrets, history) and where it reads its
 * shipped files from. The choice is tested first on its own, with paths and a writable flag passed
 * in, then through a whole Penwick window started from a program folder laid out in a temporary
 * directory. The rule that emerges is that a shipped data folder, or a program folder that cannot
 * be written, sends state to the user's config folder; otherwise everything stays beside the
 * executable. The folder for that state has to be private to its owner.
 */
#include "app/app_location.h"
#include "app/penwick.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A copy of the program laid out on disk: bin/penwick, and with `installed` also the shipped
// data folder beside bin/ that an installation has.
struct Layout
{
    // Owns the files on disk and deletes them when the Layout goes, so a Layout must outlive the
    // window that runs from it; the tests declare it first for that reason.
    QTemporaryDir root;
    explicit Layout(bool installed)
    {
        QDir(root.path()).mkpath(QStringLiteral("bin"));
        // An empty file is enough, as the executable is used for its path and never run.
        QFile exe(executable());
        exe.open(QIODevice::WriteOnly);
        if (installed)
            QDir(root.path()).mkpath(QStringLiteral("share/penwick"));
    }
    QString bin() const { return root.path() + QStringLiteral("/bin"); }
    QString executable() const { return bin() + QStringLiteral("/penwick"); }
    QString data_dir() const { return root.path() + QStringLiteral("/share/penwick"); }
    // Just a path: the constructor does not create this folder, so a test can see the program make
    // it.
    QString config() const { return root.path() + QStringLiteral("/home/.config/penwick"); }
};

// The real environment except the executable and the prompts: the directories are left for the
// program to choose.
PenwickEnv env_for(const Layout &layout, TestEnv &t)
{
    PenwickEnv e = t.env();
    e.app_dir.clear();
    e.resource_dir.clear();
    // With both directories empty, this path is what the program has to work from: its folder is
    // the candidate for state, and the data folder is derived from it.
    e.executable_path = layout.executable();
    return e;
}

} // namespace

class TestAppLocation : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // QStandardPaths adds the application name to the config path. Without this it would be
        // the test binary's name, and the config folder would not end in "penwick".
        QCoreApplication::setApplicationName(QStringLiteral("penwick"));
    }

    void choice_data()
    {
        QTest::addColumn<bool>("writable");
        QTest::addColumn<bool>("data_dir_present");
        // True whenever state goes to the config folder, even with no data folder, as the last row
        // shows.
        QTest::addColumn<bool>("installed");
        QTest::addColumn<QString>("app_dir");       // "exe" or "config"
        QTest::addColumn<QString>("resource_dir");  // "exe" or "data"
        QTest::newRow("build folder") << true << false << false << "exe" << "exe";
        QTest::newRow("installed, read-only bin") << false << true << true << "config" << "data";
        // Being able to write to bin is not enough to keep state there: the data folder marks an
        // installation and outweighs the flag.
        QTest::newRow("installed, bin writable (root, home prefix)") << true << true << true << "config" << "data";
        // State and resources are chosen separately: settings move to the config folder, while the
        // shipped files are still found beside the executable.
        QTest::newRow("read-only portable copy") << false << false << true << "config" << "exe";
    }
    void choice()
    {
        QFETCH(bool, writable);
        QFETCH(bool, data_dir_present);
        QFETCH(bool, installed);
        QFETCH(QString, app_dir);
        QFETCH(QString, resource_dir);
        Layout layout(data_dir_present);
        // The writable flag is passed in, so the read-only rows need no change of permissions and
        // also hold when the tests run as root. The data folder gets no flag; its presence has to
        // be looked up on disk.
        const AppLocations chosen =
            choose_app_locations(layout.bin(), writable, layout.data_dir(), layout.config());
        const auto place = [&](const QString &name) {
            return name == "exe" ? layout.bin() : name == "config" ? layout.config() : layout.data_dir();
        };
        QCOMPARE(chosen.installed, installed);
        QCOMPARE(chosen.app_dir, place(app_dir));
        QCOMPARE(chosen.resource_dir, place(resource_dir));
    }

    void data_folder_is_found_from_the_executable()
    {
        // The data folder is bin's sibling under the same prefix, worked out from the path alone,
        // so /usr/bin gives /usr/share/penwick.
        QCOMPARE(installed_data_dir(QStringLiteral("/usr/bin")), QStringLiteral("/usr/share/penwick"));
        QCOMPARE(installed_data_dir(QStringLiteral("/opt/x/bin")), QStringLiteral("/opt/x/share/penwick"));
    }

    void private_folder_is_made_for_the_owner_only()
    {
        QTemporaryDir root;
        // The parents a and b do not exist either, so the whole chain has to be created.
        const QString dir = root.path() + QStringLiteral("/a/b/penwick");
        QVERIFY(ensure_private_dir(dir));
        QVERIFY(QFileInfo(dir).isDir());
        const QFile::Permissions owner = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
        const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                                          | QFile::WriteOther | QFile::ExeOther;
        // permissions() also reports what the current user may do, as separate flags, so the value
        // is cut down to owner, group and other before comparing.
        QCOMPARE(QFile::permissions(dir) & (owner | others), owner);
        // An existing folder keeps what its owner gave it.
        QVERIFY(QFile::setPermissions(dir, QFile::permissions(dir) | QFile::ReadGroup | QFile::ExeGroup));
        QVERIFY(ensure_private_dir(dir));
        QVERIFY(QFile::permissions(dir) & QFile::ReadGroup);
        // A file in the way cannot become the folder.
        QFile blocker(root.path() + QStringLiteral("/file"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // The path runs through a regular file, so no folder can be made there and the failure
        // must be reported, not passed over.
        QVERIFY(!ensure_private_dir(blocker.fileName() + QStringLiteral("/penwick")));
    }

    // The whole window: where settings.json lands and where the licence is read from.
    void window_from_a_build_folder_keeps_everything_beside_the_executable()
    {
        TestEnv t;
        Layout layout(false);
        Penwick w(false, env_for(layout, t));
        QCOMPARE(w.app_dir, layout.bin());
        QCOMPARE(w.resource_dir(), layout.bin());
        QCOMPARE(w.settings_file, layout.bin() + QStringLiteral("/settings.json"));
        QCOMPARE(w.history_file, layout.bin() + QStringLiteral("/history.json"));
        QVERIFY(QFileInfo::exists(w.settings_file));
    }

    void window_from_an_installation_keeps_state_in_the_users_config_folder()
    {
        TestEnv t;
        Layout layout(true);
        const QString config_home = layout.root.path() + QStringLiteral("/home/.config");
        // Has to be set before the window is built, because the config folder is looked up from
        // the environment at that time. It is removed again below so that it does not reach later
        // tests.
        qputenv("XDG_CONFIG_HOME", config_home.toLocal8Bit());
        const QString config = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
        // Makes sure the config folder lies inside the temporary root before the window writes its
        // defaults there, and not in the real home of whoever runs the test.
        QCOMPARE(config, layout.config());
        QVERIFY(!QFileInfo::exists(config));

        Penwick w(false, env_for(layout, t));
        qunsetenv("XDG_CONFIG_HOME");
        QCOMPARE(w.app_dir, config);
        QCOMPARE(w.resource_dir(), layout.data_dir());
        QCOMPARE(w.settings_file, config + QStringLiteral("/settings.json"));
        QCOMPARE(w.secret_file, config + QStringLiteral("/secret.json"));
        QCOMPARE(w.history_file, config + QStringLiteral("/history.json"));
        // The defaults are written at the first start: into the new private folder, not bin/.
        QVERIFY(QFileInfo::exists(w.settings_file));
        QCOMPARE(QFile::permissions(config) & (QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther),
                 QFile::Permissions());
        // The executable must still be the single file in bin/, so no state file was written there
        // on the way.
        QCOMPARE(QDir(layout.bin()).entryList(QDir::Files), QStringList{QStringLiteral("penwick")});

    }
};

QTEST_MAIN(TestAppLocation)
#include "tst_app_location.moc"
