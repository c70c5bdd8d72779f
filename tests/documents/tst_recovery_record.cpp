/*
 * Checks that recovery snapshots and session records survive the trip to bytes and back, and tests
 * the functions that decide when a snapshot is due, whose it is and whether its document has
 * changed. Damage is handled in two ways: a snapshot is refused whole, while a session keeps its
 * readable fields and takes defaults for the rest. Times and the question of which owners are
 * alive are passed in as arguments, so no test has to wait or start another program.
 */
#include "documents/recovery_record.h"
#include "documents/session_record.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

Q_DECLARE_METATYPE(RecoverySnapshot)
Q_DECLARE_METATYPE(SessionRecord)

// The snapshot and session records and the rules around them, without a window.
class TestRecoveryRecord : public QObject
{
    Q_OBJECT

    static QDateTime at(qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC); }

private slots:
    void snapshots_read_back_exactly_data()
    {
        QTest::addColumn<RecoverySnapshot>("snapshot");
        QTest::newRow("untitled") << RecoverySnapshot{std::nullopt, at(1765800000123), std::nullopt, "# 無題\n本文"};
        QTest::newRow("a file, its base, CR LF kept")
            << RecoverySnapshot{QStringLiteral("/home/u/メモ \"q\".md"), at(1765800000000),
                                RecoveryBase{1234, at(1765790000456)}, "a\r\nb\rc\n"};
        // Zero size and zero time still form a base that exists, and it must not come back as a
        // missing one.
        QTest::newRow("emoji, combining marks, control characters")
            << RecoverySnapshot{QStringLiteral("/x.md"), at(1), RecoveryBase{0, at(0)},
                                QStringLiteral("👩‍👩‍👧 e\u0301 \t\u0001 \u2028 \"\\")};
        QTest::newRow("empty text") << RecoverySnapshot{std::nullopt, at(5), std::nullopt, QString()};
    }
    void snapshots_read_back_exactly()
    {
        QFETCH(RecoverySnapshot, snapshot);
        const std::optional<RecoverySnapshot> back = snapshot_from_bytes(snapshot_to_bytes(snapshot));
        QVERIFY(back);
        // Compared first on its own because QCOMPARE prints both texts on failure; the check of
        // the whole only reports false.
        QCOMPARE(back->text, snapshot.text);
        QVERIFY(*back == snapshot);
    }

    void damaged_snapshots_are_refused_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // Comes from the real writer, so cutting it is the only damage in that row.
        const QByteArray good = snapshot_to_bytes({QStringLiteral("/a.md"), at(1), RecoveryBase{1, at(1)}, "text"});
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("cut short") << good.left(good.size() / 2);
        QTest::newRow("not an object") << QByteArray("[1,2]");
        // From here on the objects are well-formed JSON and each row spoils one member, so a
        // refusal can be put down to it.
        QTest::newRow("another format") << QByteArray(R"({"format":2,"path":null,"saved_at":"2026-01-01T00:00:00.000Z","base":null,"text":""})");
        QTest::newRow("text not a string") << QByteArray(R"({"format":1,"path":null,"saved_at":"2026-01-01T00:00:00.000Z","base":null,"text":5})");
        QTest::newRow("bad time") << QByteArray(R"({"format":1,"path":null,"saved_at":"yesterday","base":null,"text":""})");
        QTest::newRow("bad base") << QByteArray(R"({"format":1,"path":"/a","saved_at":"2026-01-01T00:00:00.000Z","base":{"size":"x"},"text":""})");
    }
    void damaged_snapshots_are_refused()
    {
        QFETCH(QByteArray, bytes);
        QVERIFY(!snapshot_from_bytes(bytes));
    }

    void a_changed_file_is_noticed()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("doc.md"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("one");
        file.close();
        RecoverySnapshot snapshot{path, at(1), recovery_base_of(path), "x"};
        QVERIFY(snapshot.base);
        QVERIFY(!document_changed_since(snapshot, recovery_base_of(path)));
        // Appending takes the size from 3 to 8 bytes, so the change doesn't hang on the file's
        // time alone.
        QVERIFY(file.open(QIODevice::Append));
        file.write(" more");
        file.close();
        QVERIFY(document_changed_since(snapshot, recovery_base_of(path)));
        QVERIFY(QFile::remove(path));
        QVERIFY(document_changed_since(snapshot, recovery_base_of(path)));
        // A file made after the snapshot of an unsaved new document is not the document's.
        QVERIFY(!document_changed_since(RecoverySnapshot{std::nullopt, at(1), std::nullopt, "x"}, std::nullopt));
    }

    void snapshots_fall_due_data()
    {
        QTest::addColumn<qint64>("first");
        QTest::addColumn<qint64>("last");
        QTest::addColumn<qint64>("due");
        QTest::newRow("one keystroke: idle time later") << qint64(1000) << qint64(1000) << qint64(3000);
        QTest::newRow("typing goes on: the idle time moves") << qint64(1000) << qint64(9000) << qint64(11000);
        QTest::newRow("typing without a pause: the longest wait wins") << qint64(1000) << qint64(30000)
                                                                         << qint64(31000);
    }
    void snapshots_fall_due()
    {
        QFETCH(qint64, first);
        QFETCH(qint64, last);
        QFETCH(qint64, due);
        // The rows fit the earlier of last + 2000 and first + 30000. With 1000 and 9000 that is
        // 11000 against 31000, so 11000; with 1000 and 30000 it is 32000 against 31000, so 31000.
        QCOMPARE(next_snapshot_due(first, last, 2000, 30000), due);
    }

    void orphans_are_the_snapshots_of_programs_gone()
    {
        QCOMPARE(snapshot_owner(QStringLiteral("123-ab.snapshot")), QStringLiteral("123-ab"));
        QCOMPARE(snapshot_owner(QStringLiteral(".snapshot")), QString());
        QCOMPARE(snapshot_owner(QStringLiteral("123-ab.lock")), QString());
        const QList<QString> names{"1-a.snapshot", "1-a.lock", "2-b.snapshot", "3-c.snapshot.tmp", "notes.txt",
                                   "4-d.snapshot"};
        // The callback says which owners are alive, here only 2-b, so the 1-a.lock among the names
        // doesn't save 1-a.snapshot. Names that don't end in .snapshot are passed over, and the
        // result keeps the order of the input.
        const QList<QString> orphans =
            orphaned_snapshots(names, [](const QString &owner) { return owner == QLatin1String("2-b"); });
        QCOMPARE(orphans, (QList<QString>{"1-a.snapshot", "4-d.snapshot"}));
    }

    void preview_lines()
    {
        QCOMPARE(snapshot_preview_line(QStringLiteral("\n  \n  # 見出し  \nbody")), QStringLiteral("# 見出し"));
        // The limit counts the kept characters and the ellipsis comes on top, so a limit of 10
        // gives 11 characters.
        QCOMPARE(snapshot_preview_line(QString(100, QLatin1Char('a')), 10), QString(10, QLatin1Char('a')) + "…");
        QCOMPARE(snapshot_preview_line(QString()), QString());
    }

    void sessions_read_back()
    {
        SessionRecord record;
        // 0xff can't occur in UTF-8, so this shows that raw bytes survive the JSON form.
        record.geometry = QByteArray("\x01\x02geometry\xff", 11);
        record.splitter_sizes = {300, 900};
        record.zoom_steps = 4;
        record.document = QStringLiteral("/home/u/メモ.md");
        record.caret = 1234;
        record.editor_scroll = 567;
        QCOMPARE(session_from_bytes(session_to_bytes(record)), record);
        QCOMPARE(session_from_bytes(session_to_bytes(SessionRecord{})), SessionRecord{});
    }

    // A damaged file gives what can be read, never a failure.
    void damaged_sessions_keep_what_makes_sense_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<SessionRecord>("expected");
        QTest::newRow("not JSON") << QByteArray("{\"zoom") << SessionRecord{};
        QTest::newRow("an array") << QByteArray("[]") << SessionRecord{};
        SessionRecord zoom_only;
        zoom_only.zoom_steps = 3;
        // Fields are judged one by one: the numbers for geometry and document, the list with a
        // string in it and the negative caret fall back to defaults, while zoom_steps stays 3.
        QTest::newRow("wrong kinds beside a good zoom")
            << QByteArray(R"({"geometry":5,"splitter_sizes":[1,"a"],"zoom_steps":3,"document":7,"caret":-4})")
            << zoom_only;
        // The kinds are right here but the values are not: three splitter sizes, a zoom of 0 and
        // an empty document all give defaults.
        QTest::newRow("out of range") << QByteArray(R"({"splitter_sizes":[1,2,3],"zoom_steps":0,"document":""})")
                                      << SessionRecord{};
    }
    void damaged_sessions_keep_what_makes_sense()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(SessionRecord, expected);
        QCOMPARE(session_from_bytes(bytes), expected);
    }
};

// Creates only a QCoreApplication, so the tested code can't rely on widgets or a screen.
QTEST_GUILESS_MAIN(TestRecoveryRecord)
#include "tst_recovery_record.moc"
