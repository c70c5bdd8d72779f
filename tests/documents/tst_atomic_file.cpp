/*
 * Runs write_file_atomically on real files in temporary folders: a successful call replaces the
 * bytes and settles the permissions, a failing one returns false, gives a reason and leaves the
 * earlier file alone. Failures are provoked through folder permissions, a missing folder and a
 * process limit, so the tests also have to put such state back.
 */
#include "documents/atomic_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <cstring>
#include <sys/resource.h>

class TestAtomicFile : public QObject
{
    Q_OBJECT
private slots:
    void replaces_content_and_keeps_permissions()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("doc.md");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("old");
        f.close();
        QVERIFY(f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        // Qt also reports the ReadUser and WriteUser flags for the current user, so the value read
        // back, not the two flags set above, is what has to survive.
        const QFileDevice::Permissions before = QFile(path).permissions();
        QVERIFY(write_file_atomically(path, "new 日本語"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(f.readAll()), QString("new 日本語"));
        QCOMPARE(QFile(path).permissions(), before);
        QVERIFY(!(before & QFileDevice::ReadOther));
    }

    void failure_leaves_the_previous_file()
    {
        if (geteuid() == 0)
            QSKIP("root writes into read-only folders; the vanished-folder case below still runs");
        QTemporaryDir dir;
        const QString sub = dir.filePath("ro");
        QDir().mkpath(sub);
        const QString path = sub + "/doc.md";
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("keep me");
        f.close();
        // Without the write bit no entry can be added or renamed here, though doc.md itself stays
        // writable: overwriting it in place would succeed and be caught.
        QFile::setPermissions(sub, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        QString error;
        QVERIFY(!write_file_atomically(path, "lost?", &error));
        QVERIFY(!error.isEmpty());
        QFile::setPermissions(sub, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("keep me"));
    }

    void vanished_folder_reports_failure()
    {
        QTemporaryDir dir;
        QString error;
        QVERIFY(!write_file_atomically(dir.filePath("gone/doc.md"), "x", &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(!QFile::exists(dir.filePath("gone")));
    }

    // A disk that takes only part of the bytes (full disk; here a file size limit, which the
    // kernel enforces the same way) must be reported with its reason, not "Unknown error".
    void a_short_write_names_the_real_cause()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("doc.md");
        QVERIFY(write_file_atomically(path, "keep me"));

        struct rlimit old_limit {};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
        // Going past the limit raises SIGXFSZ, which ends the process by default; ignored, the
        // write fails with EFBIG instead.
        auto *old_handler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = old_limit;
        // Only the soft limit drops, so an unprivileged process may raise it again. Of the 65536
        // bytes below, 4096 fit.
        small.rlim_cur = 4096;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        QString error;
        const bool written = write_file_atomically(path, QByteArray(64 * 1024, 'x'), &error);
        // Both settings are process-wide and come back before the first check, because a failing
        // QVERIFY leaves the slot at once.
        setrlimit(RLIMIT_FSIZE, &old_limit);
        std::signal(SIGXFSZ, old_handler);

        QVERIFY(!written);
        QCOMPARE(error, QString::fromLocal8Bit(std::strerror(EFBIG)));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("keep me"));
        // Hidden files are listed too, so a temporary file left behind would show.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"doc.md"});
    }

    void asked_permissions_replace_those_of_the_file()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("secret.json");
        const QFileDevice::Permissions owner_only = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        QVERIFY(write_file_atomically(path, "{}", nullptr, owner_only));
        const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther
            | QFileDevice::WriteOther;
        QVERIFY(!(QFile(path).permissions() & others));
        QVERIFY((QFile(path).permissions() & owner_only) == owner_only);
        // Widened on purpose: a call that kept the file's existing permissions would leave
        // ReadGroup and ReadOther set.
        QFile::setPermissions(path, owner_only | QFileDevice::ReadGroup | QFileDevice::ReadOther);
        QVERIFY(write_file_atomically(path, "{ }", nullptr, owner_only));
        QVERIFY(!(QFile(path).permissions() & others));
    }
};

QTEST_GUILESS_MAIN(TestAtomicFile)
#include "tst_atomic_file.moc"
