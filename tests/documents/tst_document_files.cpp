/*
 * Exercises the functions behind opening and saving documents: which paths are accepted, how bytes
 * become text with LF line ends and go back, which names are proposed, which command-line argument
 * is opened, and how the frequently used list is pruned, edited and stored. Where a slot has a
 * twin ending in _data, the twin fills a table and QTest runs the slot once per row. File fixtures
 * live in a temporary folder made anew for each run, so rows do not affect one another.
 */
#include "documents/document_files.h"
#include "documents/frequently_used.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

// Creates a fixture and returns its path. A failure ends the whole run through qFatal, since a
// verdict on a missing or shortened file would mean nothing. The QFile goes out of scope on
// return, which flushes and closes it before the caller hands the path on.
QString write(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write the fixture %s", qPrintable(path));
    return path;
}

// QString's fill constructor takes a single QChar, but a unit may need two of them, as the emoji
// in the sample rows does.
QString repeated(const QString &unit, int times)
{
    QString s;
    for (int i = 0; i < times; ++i)
        s += unit;
    return s;
}

} // namespace

class TestDocumentFiles : public QObject
{
    Q_OBJECT
private slots:
    void validity_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("valid");
        const QByteArray text("# Title\n");
        QTest::newRow(".md") << "notes.md" << text << true;
        QTest::newRow(".MD upper case") << "NOTES.MD" << text << true;
        QTest::newRow(".markdown") << "a.markdown" << text << true;
        QTest::newRow(".rst") << "a.rst" << text << true;
        QTest::newRow(".txt") << "a.txt" << text << true;
        QTest::newRow(".Text") << "a.Text" << text << true;
        QTest::newRow(".html refused") << "page.html" << text << false;
        QTest::newRow(".csv refused") << "table.csv" << QByteArray("a,b\n1,2\n") << false;
        QTest::newRow("last extension counts") << "notes.md.bak" << text << false;
        // Under a listed extension the content is not judged: these bytes pass here, while control
        // characters in the extensionless "BIN" row are refused.
        QTest::newRow("listed extension, binary content") << "blob.md" << QByteArray("\x00\x01\x02", 3) << true;
        QTest::newRow("no extension, empty") << "EMPTY" << QByteArray() << true;
        QTest::newRow("no extension, one printable line") << "README" << QByteArray("plain words") << true;
        QTest::newRow("no extension, japanese") << "NOTE" << QString("日本語の文").toUtf8() << true;
        // One line end or tab is enough to accept a file without an extension, even next to
        // control characters that would get it refused on their own. This row and the next two
        // show it for LF, tab and a lone CR.
        QTest::newRow("no extension, control then newline") << "LOG" << QByteArray("\x01\x02\nx") << true;
        QTest::newRow("no extension, tab") << "TSV" << QByteArray("\x01\tx") << true;
        QTest::newRow("no extension, lone CR line ends") << "MAC" << QByteArray("\x01 one\rtwo") << true;
        QTest::newRow("no extension, control characters") << "BIN" << QByteArray("ab\x01\x02", 4) << false;
        // The length is passed because a QByteArray built from a bare literal stops at the first
        // NUL; that would leave "ab", which is valid.
        QTest::newRow("no extension, NUL") << "ZERO" << QByteArray("ab\0cd", 5) << false;
        QTest::newRow("no extension, no-break space") << "NBSP" << QString("a\u00a0b").toUtf8() << false;
        // 0xE9 opens a three-byte sequence that the space breaks off. The sample just loses that
        // byte, so a file can pass here and still be refused by read_document_text, which wants
        // the whole content to be UTF-8.
        QTest::newRow("no extension, undecodable bytes dropped") << "LATIN" << QByteArray("caf\xe9 ok") << true;
        // If "profile" counted as an extension, this file would be refused as not listed. The name
        // counts as bare instead, and the content decides, as the next row confirms from the other
        // side.
        QTest::newRow("hidden name has no extension") << ".profile" << QByteArray("export A=1") << true;
        QTest::newRow("hidden name, control characters") << ".blob" << QByteArray("\x01\x02") << false;
    }
    void validity()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(bool, valid);
        QTemporaryDir dir;
        QCOMPARE(is_valid_document_file(write(dir, name, content)), valid);
    }

    // The sample is counted in characters, not bytes: a control character just past the first
    // 1024 characters of three-byte text is not looked at; one inside them is.
    void no_extension_sample_is_1024_characters_data()
    {
        QTest::addColumn<QString>("unit");
        QTest::addColumn<int>("leading");
        QTest::addColumn<bool>("valid");
        // The control character follows the leading units, so 1024 of them put it at position
        // 1025, outside the sample, and 1023 put it at 1024, the last position looked at.
        QTest::newRow("ascii, control at 1025") << "a" << 1024 << true;
        QTest::newRow("ascii, control at 1024") << "a" << 1023 << false;
        QTest::newRow("three-byte, control at 1025") << "あ" << 1024 << true;
        QTest::newRow("three-byte, control at 1024") << "あ" << 1023 << false;
        QTest::newRow("four-byte, control at 1025") << "😀" << 1024 << true;
        // An emoji takes four bytes and two QChars, so the control character sits at QChar 2047. A
        // sample cut at 1024 QChars or bytes would end before it and wrongly accept the file.
        QTest::newRow("four-byte, control at 1024") << "😀" << 1023 << false;
    }
    void no_extension_sample_is_1024_characters()
    {
        QFETCH(QString, unit);
        QFETCH(int, leading);
        QFETCH(bool, valid);
        QTemporaryDir dir;
        // The text has no line end or tab, as either would make the file valid whatever else it
        // holds.
        const QByteArray bytes = (repeated(unit, leading) + QChar(0x01) + repeated(unit, 10)).toUtf8();
        QCOMPARE(is_valid_document_file(write(dir, "SAMPLE", bytes)), valid);
    }

    void size_limit_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("valid");
        // 10485760 is 10 * 1024 * 1024, and the limit itself is still allowed.
        QTest::newRow("exactly 10485760 bytes") << qint64(10485760) << true;
        QTest::newRow("one byte more") << qint64(10485761) << false;
    }
    void size_limit()
    {
        QFETCH(qint64, size);
        QFETCH(bool, valid);
        QTemporaryDir dir;
        const QString path = write(dir, "big.md", QByteArray());
        QFile f(path);
        // Sets the size without writing any content, which is enough because a listed extension
        // keeps the content from being judged.
        QVERIFY(f.resize(size));
        QCOMPARE(is_valid_document_file(path), valid);
        // The limit applies to files without an extension too.
        const QString bare = write(dir, "BIG", QByteArray(size, 'a'));
        // The letters are printable, so only the size can get this file refused.
        QCOMPARE(is_valid_document_file(bare), valid);
    }

    void missing_paths_and_folders()
    {
        QTemporaryDir dir;
        QVERIFY(!is_valid_document_file(dir.filePath("absent.md")));
        QVERIFY(!is_valid_document_file(QString()));
        QVERIFY(QDir(dir.path()).mkdir("plain-folder"));
        // The name has no extension to accept, and a folder has no content to sample.
        QVERIFY(!is_valid_document_file(dir.filePath("plain-folder")));
        // A folder whose name carries a listed extension passes; loading it then fails.
        QVERIFY(QDir(dir.path()).mkdir("folder.md"));
        QVERIFY(is_valid_document_file(dir.filePath("folder.md")));
        QString error;
        QVERIFY(!read_document_text(dir.filePath("folder.md"), &error));
        QVERIFY(!error.isEmpty());
    }

#ifdef Q_OS_UNIX
    // Opening a named pipe waits for a writer; neither the test nor the load may do that.
    void named_pipes_are_not_read()
    {
        QTemporaryDir dir;
        QVERIFY(::mkfifo(QFile::encodeName(dir.filePath("PIPE")).constData(), 0600) == 0);
        QVERIFY(::mkfifo(QFile::encodeName(dir.filePath("pipe.md")).constData(), 0600) == 0);
        // Without an extension the verdict depends on the content, so this is where a careless
        // check would open the pipe and hang.
        QVERIFY(!is_valid_document_file(dir.filePath("PIPE")));
        QString error;
        // The listed extension says nothing about the kind of file, so the read has to find out
        // for itself before it opens the path.
        QVERIFY(!read_document_text(dir.filePath("pipe.md"), &error));
        QVERIFY(error.startsWith("Not a regular file"));
    }
#endif

    void reading_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");   // null: the read must fail
        QTest::newRow("LF kept") << QByteArray("a\nb\n") << QString("a\nb\n");
        QTest::newRow("CR LF to LF") << QByteArray("a\r\nb\r\n") << QString("a\nb\n");
        QTest::newRow("lone CR to LF") << QByteArray("a\rb\r") << QString("a\nb\n");
        // Traced: CR LF gives one LF, the lone CR another, then b, the LF stays, and the last CR
        // LF gives one more. Turning each CR into LF first would double the line ends of the
        // pairs.
        QTest::newRow("mixed") << QByteArray("a\r\n\rb\n\r\n") << QString("a\n\nb\n\n");
        // The mark stays in the text as U+FEFF, which is how a later save can write it back;
        // saved_bytes covers that half.
        QTest::newRow("byte-order mark kept") << QByteArray("\xef\xbb\xbf# 見出し\r\n") << QChar(0xFEFF) + QString("# 見出し\n");
        // QString("") is empty but not null. The distinction matters, since reading() takes a null
        // text to mean that the read must fail.
        QTest::newRow("empty") << QByteArray() << QString("");
        // 0x93 is a continuation byte in UTF-8 and cannot begin a character.
        QTest::newRow("Shift_JIS refused") << QByteArray("\x93\xfa\x96\x7b\x8c\xea\r\n") << QString();
        // 0xE3 announces three bytes and the file ends after two.
        QTest::newRow("truncated UTF-8 refused") << QByteArray("ok \xe3\x81") << QString();
    }
    void reading()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QTemporaryDir dir;
        QString error;
        const std::optional<QString> read = read_document_text(write(dir, "doc.md", bytes), &error);
        // Refused rows also check that the reason names the encoding, so a failure to open the
        // file would not pass for a refusal.
        if (text.isNull()) {
            QVERIFY(!read);
            QVERIFY(error.contains("utf-8"));
        } else {
            QVERIFY2(read, qPrintable(error));
            QCOMPARE(*read, text);
        }
    }

    void saved_bytes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
#ifdef Q_OS_WIN
        // On Windows LF goes to disk as CR LF; elsewhere it is written unchanged. The text in
        // memory has LF on both.
        QTest::newRow("line ends") << QString("a\nb\n") << QByteArray("a\r\nb\r\n");
        QTest::newRow("kept byte-order mark") << QChar(0xFEFF) + QString("x\n") << QByteArray("\xef\xbb\xbfx\r\n");
#else
        QTest::newRow("line ends") << QString("a\nb\n") << QByteArray("a\nb\n");
        QTest::newRow("kept byte-order mark") << QChar(0xFEFF) + QString("x\n") << QByteArray("\xef\xbb\xbfx\n");
#endif
        QTest::newRow("no byte-order mark added") << QString("日本") << QByteArray("\xe6\x97\xa5\xe6\x9c\xac");
    }
    void saved_bytes()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        // The conversion is checked by itself first, then through the file, so a failure shows
        // which of the two steps changed the bytes.
        QCOMPARE(document_bytes(text), bytes);
        QTemporaryDir dir;
        QVERIFY(write_document(dir.filePath("out.md"), text));
        QFile f(dir.filePath("out.md"));
        // Opened without QIODevice::Text, which would translate CR LF on Windows and hide the
        // bytes under test.
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), bytes);
    }

    void text_to_save_from_the_editor()
    {
        // Qt's text documents hold U+2029 between paragraphs and U+2028 for a line break inside
        // one, and both must become LF. The no-break space has to survive, which toPlainText() of
        // a QTextDocument would not grant: it returns an ordinary space.
        const QString raw = QString("a") + QChar::ParagraphSeparator + "b" + QChar::LineSeparator + "c" + QChar::Nbsp + "d";
        QCOMPARE(text_to_save(raw), QString("a\nb\nc") + QChar::Nbsp + "d");
    }

    void timestamp_names_data()
    {
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("expected");
        const QDateTime afternoon(QDate(2025, 10, 25), QTime(12, 34, 56));
        // With no extension there is no trailing dot either.
        QTest::newRow("bare") << afternoon << QString() << "20251025_123456";
        QTest::newRow("md") << afternoon << "md" << "20251025_123456.md";
        QTest::newRow("pdf") << afternoon << "pdf" << "20251025_123456.pdf";
        // Single digits are padded and midnight is hour 00, so the names sort by time.
        QTest::newRow("padded, 24-hour")
            << QDateTime(QDate(2026, 1, 2), QTime(0, 3, 4)) << "html" << "20260102_000304.html";
        QTest::newRow("evening") << QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59)) << QString() << "20261231_235959";
    }
    void timestamp_names()
    {
        QFETCH(QDateTime, time);
        QFETCH(QString, extension);
        QFETCH(QString, expected);
        QCOMPARE(timestamp_filename(time, extension), expected);
    }

    void save_as_proposal_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("folder and name") << "/docs" << "notes.md" << "/docs/notes.md";
        QTest::newRow("folder only, after New") << "/docs" << QString() << "/docs/20251025_123456.md";
        // Without a folder the name must not gain a leading slash, which would place it in the
        // root folder.
        QTest::newRow("nothing remembered") << QString() << QString() << "20251025_123456.md";
    }
    void save_as_proposal()
    {
        QFETCH(QString, folder);
        QFETCH(QString, name);
        QFETCH(QString, expected);
        // The third argument is the fallback for an empty name. Passing it in keeps the clock out
        // of the test.
        QCOMPARE(save_as_default_path(folder, name, "20251025_123456.md"), expected);
    }

    void startup_argument()
    {
        QTemporaryDir dir;
        const QString file = write(dir, "start.md", "x");
        // A folder with a listed extension passes is_valid_document_file, so the start-up check
        // has to refuse it by itself.
        QVERIFY(QDir(dir.path()).mkdir("sub.md"));
        QCOMPARE(startup_file_argument({"penwick", file}), std::optional<QString>(file));
        // Element 0 is the program, and only element 1 is considered: a second path is ignored
        // here, and it is not tried in its place when the first one is missing, as a later line
        // shows.
        QCOMPARE(startup_file_argument({"penwick", file, dir.filePath("other.md")}), std::optional<QString>(file));
        QCOMPARE(startup_file_argument({"penwick"}), std::nullopt);
        QCOMPARE(startup_file_argument({"penwick", dir.filePath("sub.md")}), std::nullopt);
        QCOMPARE(startup_file_argument({"penwick", dir.filePath("missing.md"), file}), std::nullopt);
        QCOMPARE(startup_file_argument({"penwick", QString()}), std::nullopt);
        // A relative argument is made absolute against the working directory.
        const QString saved = QDir::currentPath();
        // The working directory belongs to the whole process, so it is restored before the
        // comparison, which would leave the slot on failure.
        QDir::setCurrent(dir.path());
        const std::optional<QString> relative = startup_file_argument({"penwick", "start.md"});
        QDir::setCurrent(saved);
        QCOMPARE(relative, std::optional<QString>(file));
    }

    void frequently_used_pruning_data()
    {
        QTest::addColumn<QString>("stored");   // JSON of the settings record
        QTest::addColumn<QStringList>("kept");
        QTest::addColumn<bool>("dropped");
        // dropped tells whether the record held something that did not make it into kept. A
        // missing key or an empty list loses nothing; a string where the list belongs does, hence
        // true in the last row.
        QTest::newRow("missing key") << "{}" << QStringList() << false;
        QTest::newRow("empty list") << "{\"frequently_used_files\": []}" << QStringList() << false;
        QTest::newRow("all present, order kept")
            << "{\"frequently_used_files\": [\"/c.md\", \"/b.md\", \"/a.md\"]}" << QStringList{"/c.md", "/b.md", "/a.md"}
            << false;
        QTest::newRow("vanished dropped")
            << "{\"frequently_used_files\": [\"/c.md\", \"/gone.md\", \"/a.md\"]}" << QStringList{"/c.md", "/a.md"}
            << true;
        // Entries that are not text are skipped one by one, without giving up the usable path
        // beside them.
        QTest::newRow("empty text and non-text dropped")
            << "{\"frequently_used_files\": [\"\", 3, null, \"/a.md\"]}" << QStringList{"/a.md"} << true;
        QTest::newRow("not a list") << "{\"frequently_used_files\": \"/a.md\"}" << QStringList() << true;
    }
    void frequently_used_pruning()
    {
        QFETCH(QString, stored);
        QFETCH(QStringList, kept);
        QFETCH(bool, dropped);
        const auto settings = nlohmann::ordered_json::parse(stored.toStdString());
        // The existence test is passed in, so the rows need no files on disk: a path containing
        // "gone" counts as vanished.
        const PrunedFrequentlyUsed result =
            prune_frequently_used(settings, [](const QString &path) { return !path.contains("gone"); });
        QCOMPARE(result.kept, kept);
        QCOMPARE(result.dropped, dropped);
    }

    void frequently_used_editing()
    {
        nlohmann::ordered_json settings = {{"ai_enabled", false}};
        QStringList files = stored_frequently_used(settings);
        QVERIFY(files.isEmpty());
        // Each new path goes to the front, so adding a, b, c leaves c, b, a.
        for (const QString &path : {"/a.md", "/b.md", "/c.md"})
            QVERIFY(add_frequently_used(files, path));
        // A path already listed is refused and keeps its place; it does not move to the front.
        QVERIFY(!add_frequently_used(files, "/b.md"));
        QCOMPARE(files, (QStringList{"/c.md", "/b.md", "/a.md"}));
        // The menu shows the reverse of the stored order, oldest first.
        QCOMPARE(frequently_used_menu_order(files), (QStringList{"/a.md", "/b.md", "/c.md"}));
        store_frequently_used(settings, files);
        // Other keys keep their place; the list is stored most recent first.
        QCOMPARE(QString::fromStdString(settings.dump()),
                 QString("{\"ai_enabled\":false,\"frequently_used_files\":[\"/c.md\",\"/b.md\",\"/a.md\"]}"));
        QCOMPARE(stored_frequently_used(settings), files);

        QVERIFY(remove_frequently_used(files, "/b.md"));
        QVERIFY(!remove_frequently_used(files, "/b.md"));
        // Paths are compared with case, so "/A.md" does not match the listed "/a.md".
        QVERIFY(!remove_frequently_used(files, "/A.md"));
        QCOMPARE(files, (QStringList{"/c.md", "/a.md"}));
    }

    void frequently_used_labels()
    {
        QCOMPARE(frequently_used_label("/x/y/日本語.md"), QString("日本語.md"));
        // In a Qt menu a single ampersand marks the shortcut letter and disappears; doubled, it is
        // shown as one.
        QCOMPARE(frequently_used_label("/x/R&D.md"), QString("R&&D.md"));
    }
};

QTEST_GUILESS_MAIN(TestDocumentFiles)
#include "tst_document_files.moc"
