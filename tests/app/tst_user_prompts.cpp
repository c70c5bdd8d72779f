/*
 * Runs the real QFileDialog through QtUserPrompts and checks the name that comes back when it is
 * accepted or cancelled. save_file_name() blocks while the dialog is open, so each test first sets
 * up a driver with when_modal(), whose callback acts on the dialog from within that call.
 */
#include "app/user_prompts.h"
#include "support/modal_driver.h"

#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

// The real file dialog behind the prompt seam, as a user meets it.
class TestUserPrompts : public QObject
{
    Q_OBJECT

private slots:
    // The suggestion is accepted as offered: the name comes back whole, quotes and all.
    void a_suggested_name_comes_back_whole_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("double quotes") << QStringLiteral("it's \"q\".html");
        QTest::newRow("one double quote") << QStringLiteral("a\"b.md");
        QTest::newRow("plain") << QStringLiteral("notes 1.md");
        QTest::newRow("japanese and a dash") << QStringLiteral("-メモ.pdf");
    }
    void a_suggested_name_comes_back_whole()
    {
        QFETCH(QString, name);
        QTemporaryDir dir;
        const QString suggestion = QDir(dir.path()).filePath(name);
        QString shown;
        auto driver = when_modal<QFileDialog>([&](QFileDialog *dialog) {
            // The field is found by the object name that Qt's own file dialog gives it, so the
            // test depends on that dialog and not a native one.
            auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            QVERIFY(field);
            shown = field->text();
            // As a user accepts it: Enter in the name field.
            QTest::keyClick(field, Qt::Key_Return);
        });
        QtUserPrompts prompts;
        const QString chosen = prompts.save_file_name(nullptr, QStringLiteral("Export"), suggestion,
                                                      QStringLiteral("All Files (*)"));
        // Without this check a dialog that never appeared could go unnoticed.
        QVERIFY(driver.seen());
        QCOMPARE(shown, name);
        // The full path is expected back, while the name field showed only the file name.
        QCOMPARE(chosen, suggestion);
    }

    void cancelling_gives_nothing()
    {
        QTemporaryDir dir;
        auto driver = when_modal<QFileDialog>([](QFileDialog *dialog) { dialog->reject(); });
        QtUserPrompts prompts;
        // An empty result is how a caller recognises a cancelled dialog.
        QCOMPARE(prompts.save_file_name(nullptr, QStringLiteral("Export"), QDir(dir.path()).filePath("a.md"),
                                        QString()),
                 QString());
        QVERIFY(driver.seen());
    }
};

QTEST_MAIN(TestUserPrompts)
#include "tst_user_prompts.moc"
