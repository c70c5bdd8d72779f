/*
 * Checks how parse_command_line() turns an argument list into an action, an optional document to
 * open and an error text. Each row of the table is run from inside a temporary folder that
 * initTestCase() fills once, so that relative names can be tried as a user would type them.
 * Placeholders in the rows stand for paths that are known only at run time, and parse() fills them
 * in before the call.
 */
#include "app/command_line.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

// Lets the action be used as a column type in the test table, which QFETCH reads back through Qt's
// meta-type system.
Q_DECLARE_METATYPE(CommandLine::Action)

class TestCommandLine : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;
    // Absolute path of a real, empty document, set once in initTestCase() and shared by the rows.
    QString doc;

private slots:
    void initTestCase()
    {
        doc = QDir(dir.path()).filePath(QStringLiteral("notes.md"));
        QFile f(doc);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
        // The folder name gives the relative path a leading dash, so "-dash/--help.md" looks like
        // an option although it names a file.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("-dash")));
        QFile dash(QDir(dir.path()).filePath(QStringLiteral("-dash/--help.md")));
        QVERIFY(dash.open(QIODevice::WriteOnly));
    }

    void parse_data()
    {
        QTest::addColumn<QStringList>("args");  // after the program name; {doc} is an existing file
        QTest::addColumn<CommandLine::Action>("action");
        QTest::addColumn<bool>("opens_doc");
        QTest::addColumn<QString>("message");  // part of the error text
        using A = CommandLine::Action;
        QTest::newRow("nothing") << QStringList{} << A::Run << false << QString();
        QTest::newRow("a document") << QStringList{"{doc}"} << A::Run << true << QString();
        QTest::newRow("only the first document counts") << QStringList{"{doc}", "other.md"} << A::Run << true
                                                         << QString();
        // The second name is not tried in place of the first. A missing document is not an error
        // either: the program runs with nothing to open.
        QTest::newRow("a missing first document") << QStringList{"missing.md", "{doc}"} << A::Run << false
                                                  << QString();
        QTest::newRow("a folder") << QStringList{"{dir}/folder"} << A::Run << false << QString();
        QTest::newRow("--help") << QStringList{"--help"} << A::Help << false << QString();
        // Help wins over the document wherever it stands, and no file is reported for opening.
        QTest::newRow("-h after a document") << QStringList{"{doc}", "-h"} << A::Help << false << QString();
        QTest::newRow("--version") << QStringList{"--version"} << A::Version << false << QString();
        QTest::newRow("-v") << QStringList{"-v"} << A::Version << false << QString();
        QTest::newRow("unknown long option") << QStringList{"--frobnicate", "{doc}"} << A::Error << false
                                             << "unknown option '--frobnicate'";
        QTest::newRow("unknown short option") << QStringList{"{doc}", "-x"} << A::Error << false
                                              << "unknown option '-x'";
        // "-platform" takes the next argument as its value, so "offscreen" must not be mistaken
        // for the document. "--style=fusion" carries its own value and "-reverse" has none, which
        // leaves {doc} as the first real name.
        QTest::newRow("Qt's options with their values") << QStringList{"-platform", "offscreen", "--style=fusion",
                                                                         "-reverse", "{doc}"}
                                                         << A::Run << true << QString();
        QTest::newRow("Qt's option without its value") << QStringList{"-style"} << A::Error << false
                                                       << "option '-style' needs a value";
        // No file is called "--help" in the working folder, so nothing opens; what matters is that
        // the action is Run and not Help.
        QTest::newRow("after --, a dash is part of the name") << QStringList{"--", "--help"} << A::Run << false
                                                             << QString();
        QTest::newRow("after --, the document") << QStringList{"--", "{doc}"} << A::Run << true << QString();
        QTest::newRow("after --, a document named like an option") << QStringList{"--", "{dash}"} << A::Run
                                                                  << true << QString();
        // Even without "--", a file that exists is taken as the document before its leading dash
        // is read as an option.
        QTest::newRow("an existing document named like an option") << QStringList{"{dash}"} << A::Run << true
                                                                   << QString();
    }
    void parse()
    {
        QFETCH(QStringList, args);
        QFETCH(CommandLine::Action, action);
        QFETCH(bool, opens_doc);
        QFETCH(QString, message);
        // "-dash/--help.md", relative to the working folder as a user would type it.
        const QString dash = QStringLiteral("-dash/--help.md");
        const bool names_dash = args.contains(QStringLiteral("{dash}"));
        const QString previous_dir = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir.path()));
        // A failing check returns from the function early; the guard puts the working folder back
        // then too, so the next row does not start in the wrong place.
        auto back = qScopeGuard([&] { QDir::setCurrent(previous_dir); });
        QStringList full{QStringLiteral("/usr/bin/penwick")};
        // Works on a copy of each argument, since replace() changes the string in place. The row
        // {"--", "{dash}"} becomes "/usr/bin/penwick", "--", "-dash/--help.md".
        for (const QString &a : args)
            full.append(QString(a).replace("{doc}", doc).replace("{dir}", dir.path()).replace("{dash}", dash));
        const CommandLine parsed = parse_command_line(full);
        QCOMPARE(parsed.action, action);
        // The document is expected as an absolute path even when it was typed as a relative one,
        // so a later change of the working folder cannot make it point elsewhere.
        const QString expected_doc = names_dash ? QDir(dir.path()).absoluteFilePath(dash) : doc;
        QCOMPARE(parsed.startup_file, opens_doc ? std::optional<QString>(expected_doc) : std::nullopt);
        if (action == CommandLine::Action::Error) {
            QVERIFY2(parsed.message.contains(message), qPrintable(parsed.message));
            // An error has to name the program and point to its help, as it is read in a terminal
            // among other output.
            QVERIFY(parsed.message.startsWith(QStringLiteral("penwick: ")));
            QVERIFY(parsed.message.contains(QStringLiteral("penwick --help")));
        }
    }
};

// Parsing needs no window system, so this test runs without a GUI application; the "-platform" in
// the table is just data for the parser.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_command_line.moc"
