#include "documents/atomic_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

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
};

QTEST_GUILESS_MAIN(TestAtomicFile)
#include "tst_atomic_file.moc"
