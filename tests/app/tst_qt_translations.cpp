/*
 * Checks when Qt's own texts should be Japanese and whether the installed translation then reaches
 * the standard buttons. The decision is tested alone through wants_japanese_qt_texts(), with a
 * locale and a language string as input. The installing test works on the running application
 * object, so its steps depend on their order.
 */
#include "app/qt_translations.h"

#include <QDialogButtonBox>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

class TestQtTranslations : public QObject
{
    Q_OBJECT

private slots:
    void when_qt_speaks_japanese_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<bool>("japanese");
        QTest::newRow("japanese system") << "ja_JP" << "ja_JP.UTF-8" << true;
        // The "C" rows have no real language, whether the string is empty, "C.UTF-8" or "POSIX",
        // and they count as Japanese. Only a system set to another language keeps Qt's texts in
        // English.
        QTest::newRow("no language set") << "C" << "" << true;
        QTest::newRow("C locale") << "C" << "C.UTF-8" << true;
        QTest::newRow("POSIX") << "C" << "POSIX" << true;
        QTest::newRow("english system") << "en_US" << "en_US.UTF-8" << false;
        QTest::newRow("german system") << "de_DE" << "de_DE.UTF-8" << false;
    }
    void when_qt_speaks_japanese()
    {
        QFETCH(QString, locale);
        QFETCH(QString, lang);
        QFETCH(bool, japanese);
        QCOMPARE(wants_japanese_qt_texts(QLocale(locale), lang), japanese);
    }

    // The installed translations reach Qt's own buttons; an English system keeps them English.
    void standard_buttons_read_japanese()
    {
        const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
        // The two calls that must fail come first. A translator stays with the application once
        // installed, so a success before them would blur what they show.
        QVERIFY(!install_qt_translations(*QCoreApplication::instance(), QLocale(QStringLiteral("en_US")),
                                         QStringLiteral("en_US.UTF-8"), dir));
        QVERIFY(!install_qt_translations(*QCoreApplication::instance(), QLocale(QStringLiteral("ja_JP")),
                                         QStringLiteral("ja_JP.UTF-8"), QStringLiteral("/nonexistent")));
        QVERIFY2(install_qt_translations(*QCoreApplication::instance(), QLocale(QStringLiteral("ja_JP")),
                                         QStringLiteral("ja_JP.UTF-8"), dir),
                 "qtbase_ja.qm is missing (qt6-translations-l10n)");
        // The box is created only after the installation, so its button texts are looked up with
        // the translation in place.
        QMessageBox box(QMessageBox::Question, QStringLiteral("t"), QStringLiteral("x"),
                        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        QCOMPARE(box.button(QMessageBox::Cancel)->text(), QStringLiteral("キャンセル"));
        // With their access keys: "はい(&Y)".
        QVERIFY(box.button(QMessageBox::Yes)->text().startsWith(QStringLiteral("はい")));
        QVERIFY(box.button(QMessageBox::No)->text().startsWith(QStringLiteral("いいえ")));
        QDialogButtonBox buttons(QDialogButtonBox::Ok);
        QCOMPARE(buttons.button(QDialogButtonBox::Ok)->text(), QStringLiteral("OK"));
    }
};

QTEST_MAIN(TestQtTranslations)
#include "tst_qt_translations.moc"
