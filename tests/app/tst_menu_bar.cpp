/*
 * Checks the menu bar of a newly built window: the order, labels, shortcuts and states of its
 * entries, and what some of them do. The helpers turn an action into a "label|shortcut|state"
 * string and find menus and entries by their visible titles, so whole menus can be compared as
 * string lists. Other tests compare the window's stored pointers with the entries found that way,
 * or trigger entries and send keys and then read what t.prompts recorded. The tests that send keys
 * first show the window and wait until it is active.
 */
#include "app/penwick.h"
#include "editor/drag_drop_text_edit.h"
#include "support/test_env.h"

#include <QAction>
#include <QFileInfo>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QFile>
#include <QTest>
#include <QTextCursor>

namespace {

// One entry as the table spells it: "label|shortcut|state".
//   shortcut: portable text, "std:New" / "std:Open" / "std:Save" / "std:SaveAs" / "std:Undo" ... for
//             the platform's standard keys (all of them), empty for none;
//   state:    "on", "off", "unchecked" (checkable, enabled, not checked), "menu" (a submenu);
//   "-" alone is a separator; a label "{F3}" means the snippet name stored for F3.
QString describe_shortcut(const QAction *a)
{
    // The names on the left are the spellings used in the expected tables. A standard key used
    // there has to be listed here, or the entry is described by its plain key text instead.
    static const QList<QPair<QString, QKeySequence::StandardKey>> standard = {
        {QStringLiteral("std:New"), QKeySequence::New},
        {QStringLiteral("std:Open"), QKeySequence::Open},
        {QStringLiteral("std:Save"), QKeySequence::Save},
        {QStringLiteral("std:SaveAs"), QKeySequence::SaveAs},
        {QStringLiteral("std:Undo"), QKeySequence::Undo},
        {QStringLiteral("std:Redo"), QKeySequence::Redo},
        {QStringLiteral("std:Cut"), QKeySequence::Cut},
        {QStringLiteral("std:Copy"), QKeySequence::Copy},
        {QStringLiteral("std:Paste"), QKeySequence::Paste},
        {QStringLiteral("std:SelectAll"), QKeySequence::SelectAll},
    };
    // The whole list of bindings must match, in the same order. An action that carries only the
    // first of several platform keys is not reported as "std:..." but falls through to the key
    // text below.
    for (const auto &[name, key] : standard) {
        // A standard key may have no binding at all on a platform; then it is told by the label.
        if (!a->shortcuts().isEmpty() && a->shortcuts() == QKeySequence::keyBindings(key))
            return name;
    }
    // Portable text spells a key the same way on every platform, such as "Ctrl+P", so one table
    // serves them all. An action without a shortcut gives an empty string, which shows up as "||"
    // in the tables.
    return a->shortcut().toString(QKeySequence::PortableText);
}

// The order of the checks decides the state: separator, then submenu, then checkable, then
// ordinary entry. Besides the states listed above it can return "menu-off", when the submenu or
// its action is disabled, and "checked". A checkable entry reports only its check mark, not
// whether it is enabled.
QString describe(const QAction *a)
{
    if (a->isSeparator())
        return QStringLiteral("-");
    QString state;
    if (a->menu())
        state = a->menu()->isEnabled() && a->isEnabled() ? QStringLiteral("menu") : QStringLiteral("menu-off");
    else if (a->isCheckable())
        state = a->isChecked() ? QStringLiteral("checked") : QStringLiteral("unchecked");
    else
        state = a->isEnabled() ? QStringLiteral("on") : QStringLiteral("off");
    return a->text() + QLatin1Char('|') + describe_shortcut(a) + QLatin1Char('|') + state;
}

// Walks the path one title at a time, each title being searched among the actions of the menu
// found before it. For "ファイル/エクスポート" the first step picks ファイル from the bar and the second looks
// for エクスポート inside it. Titles must match exactly, and a title that is not found gives null.
QMenu *find_menu(const QMenuBar *bar, const QString &path)
{
    QList<QAction *> actions = bar->actions();
    QMenu *menu = nullptr;
    for (const QString &part : path.split(QLatin1Char('/'))) {
        // Reset for each part, so that a missing submenu ends in null and not in its parent menu.
        menu = nullptr;
        for (QAction *a : actions) {
            if (a->menu() && a->text() == part)
                menu = a->menu();
        }
        if (!menu)
            return nullptr;
        actions = menu->actions();
    }
    return menu;
}

// The menu path is needed as well as the label because labels repeat: エディタ occurs in 画面, AI and
// AI(Gemini). Returns the first entry with that label, or null when the menu or the label is
// missing.
QAction *find_entry(const QMenuBar *bar, const QString &menu_path, const QString &label)
{
    QMenu *menu = find_menu(bar, menu_path);
    if (!menu)
        return nullptr;
    for (QAction *a : menu->actions()) {
        if (a->text() == label)
            return a;
    }
    return nullptr;
}

QStringList standard_file_entries()
{
    // Save As follows the platform; where Linux has no platform theme to name one, it is the
    // key every Linux desktop uses.
    const bool save_as_has_key = !QKeySequence::keyBindings(QKeySequence::SaveAs).isEmpty();
#ifdef Q_OS_LINUX
    // describe() finds no standard binding to match in this case, so the row has to spell the key
    // out as portable text.
    const char *save_as_without_platform_key = "名前を付けて保存|Ctrl+Shift+S|on";
#else
    const char *save_as_without_platform_key = "名前を付けて保存||on";
#endif
    // These are the first five rows of the ファイル menu, and entries_data() appends the rest. The
    // Save As row is chosen at run time because the bindings depend on the platform theme.
    return {"新規|std:New|on", "開く|std:Open|on", "-", "保存|std:Save|on",
            save_as_has_key ? "名前を付けて保存|std:SaveAs|on" : save_as_without_platform_key};
}

} // namespace

class TestMenuBar : public QObject
{
    Q_OBJECT
private slots:
    void menus_in_order()
    {
        TestEnv t;
        Penwick w(false, t.env());
        QStringList top;
        for (const QAction *a : w.menuBar()->actions())
            top.append(describe(a));
        // Top-level menus have no shortcut, hence the empty middle field. The comparison covers
        // their order and number as well as their titles.
        QCOMPARE(top, (QStringList{"ファイル||menu", "編集||menu", "画面||menu", "MarkDown||menu", "カスタム||menu", "AI||menu",
                                   "AI(Gemini)||menu", "ヘルプ||menu"}));
        // Pointers are compared here, so the members must refer to the very menus shown in the bar
        // and not to others with the same title.
        QCOMPARE(w.ai_menu, find_menu(w.menuBar(), "AI"));
        QCOMPARE(w.ai_gemini_menu, find_menu(w.menuBar(), "AI(Gemini)"));
        QCOMPARE(w.frequently_used_menu, find_menu(w.menuBar(), "ファイル/よく使う書類"));
        // Both members name one menu: the models are listed directly in the AI menu, not in a
        // submenu.
        QCOMPARE(w.ai_model_menu, w.ai_menu);
    }

    // The state right after construction, with the settings' defaults (both AI providers on).
    void entries_data()
    {
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QStringList>("entries");
        QTest::newRow("ファイル") << "ファイル"
                              << standard_file_entries()
                                     + QStringList{"よく使う書類||menu", "-", "エクスポート||menu", "-",
                                                   "ブラウザでプレビュー|Ctrl+P|on", "-", "設定||on", "-",
                                                   "終了|Ctrl+Q|on"};
        QTest::newRow("よく使う書類") << "ファイル/よく使う書類"
                                << QStringList{"現在のファイルを追加||on", "現在のファイルを削除||on"};
        QTest::newRow("エクスポート") << "ファイル/エクスポート"
                                << QStringList{"プレビューをエクスポート (HTML)|Ctrl+E|on",
                                               "PDFエクスポート|Ctrl+Shift+E|on", "PDFエクスポート設定...||on"};
        // Find next and find previous take F3 only with a modifier, since plain F3 belongs to the
        // カスタム menu. Replace has Ctrl+Shift+H, as Ctrl+H is the horizontal line in MarkDown.
        QTest::newRow("編集") << "編集"
                            << QStringList{"元に戻す|std:Undo|on", "やり直し|std:Redo|on", "-", "切り取り|std:Cut|on",
                                           "コピー|std:Copy|on", "貼り付け|std:Paste|on", "すべて選択|std:SelectAll|on",
                                           "-", "検索|Ctrl+F|on", "置換|Ctrl+Shift+H|on", "次を検索|Ctrl+F3|on",
                                           "前を検索|Shift+F3|on"};
        QTest::newRow("画面") << "画面"
                            << QStringList{"分割|Ctrl+1|on", "エディタ|Ctrl+2|on", "プレビュー|Ctrl+3|on", "-",
                                           "ズーム拡大 (+1)|Ctrl+=|on", "ズーム縮小 (-1)|Ctrl+-|on", "-",
                                           "フローティング||unchecked", "アウトライン|Ctrl+Shift+O|unchecked"};
        // Both translation entries start disabled even though the AI providers are on by default.
        // The two AI menus below show the same for their エディタ and ダイアログ entries.
        QTest::newRow("MarkDown") << "MarkDown"
                                  << QStringList{"タイトル|Ctrl+T|on", "太字|Ctrl+B|on", "イタリック|Ctrl+I|on",
                                                 "表|Ctrl+Shift+T|on", "コードブロック|Ctrl+K|on",
                                                 "水平線|Ctrl+H|on", "改行|Ctrl+R|on", "-", "色||menu", "-",
                                                 "リンク|Ctrl+4|on", "引用|Ctrl+5|on", "ファイル|Ctrl+6|on",
                                                 "画像|Ctrl+7|on", "-", "翻訳(J->E)|Alt+T|off",
                                                 "翻訳(E->J)|Alt+Shift+T|off", "-", "WordPressサーバへ投稿||on"};
        QTest::newRow("色") << "MarkDown/色" << QStringList{"黒|Ctrl+8|on", "赤|Ctrl+9|on", "青|Ctrl+0|on"};
        QStringList custom{"設定...||on", "-"};
        // arg() replaces every %1, so i = 3 gives "{F3}|F3|on". The part in braces is filled in by
        // entries(), because the snippet names are known only once a window exists.
        for (int i = 1; i <= 10; ++i)
            custom.append(QStringLiteral("{F%1}|F%1|on").arg(i));
        QTest::newRow("カスタム") << "カスタム" << custom;
        // With no models known yet, a disabled placeholder stands where they would be listed. The
        // Gemini menu has no such area.
        QTest::newRow("AI") << "AI"
                            << QStringList{"エディタ|Ctrl+D|off", "ダイアログ|Ctrl+Shift+D|off",
                                           "選択範囲に…||menu", "LM Studioに接続できません||off", "-", "設定||on"};
        QTest::newRow("AI(Gemini)") << "AI(Gemini)"
                                    << QStringList{"エディタ|Ctrl+G|off", "ダイアログ|Ctrl+Shift+G|off", "選択範囲に…||menu", "-",
                                                   "設定||on"};
        QTest::newRow("ヘルプ") << "ヘルプ" << QStringList{"このアプリについて||on", "ライセンス||on"};
    }
    void entries()
    {
        QFETCH(QString, menu);
        QFETCH(QStringList, entries);
        TestEnv t;
        Penwick w(false, t.env());
        for (QString &e : entries) {
            // The braces are part of the text searched for, so "{F1}" cannot match inside "{F10}".
            // Rows without a placeholder pass through unchanged.
            for (int i = 10; i >= 1; --i) {
                const QString key = QStringLiteral("F%1").arg(i);
                e.replace("{" + key + "}", w.custom_settings.value(key).name);
            }
        }
        const QMenu *m = find_menu(w.menuBar(), menu);
        // A failed QVERIFY returns from the test, so the loop below never runs on a null menu.
        QVERIFY(m);
        QStringList actual;
        for (const QAction *a : m->actions())
            actual.append(describe(a));
        // Comparing the full lists also catches a missing, extra or moved entry, not just a wrong
        // one.
        QCOMPARE(actual, entries);
    }

    // No key reaches two entries: Qt would then run neither ("ambiguous shortcut").
    void no_key_is_bound_twice()
    {
        TestEnv t;
        Penwick w(false, t.env());
        // Maps the portable text of each key to the label of the entry that holds it, so that a
        // clash can name both entries.
        QMap<QString, QString> owner;
        // A work list replaces recursion: actions are taken from the front and the contents of
        // each submenu are added at the end, so menus at any depth are reached. The walk covers
        // only keys that belong to menu entries.
        QList<QAction *> pending = w.menuBar()->actions();
        while (!pending.isEmpty()) {
            QAction *a = pending.takeFirst();
            if (a->menu())
                pending += a->menu()->actions();
            // shortcuts() is used and not shortcut(), so that second and further bindings of a
            // standard key are compared too.
            for (const QKeySequence &key : a->shortcuts()) {
                const QString text = key.toString(QKeySequence::PortableText);
                QVERIFY2(!owner.contains(text),
                         qPrintable(QStringLiteral("%1: %2 and %3").arg(text, owner.value(text), a->text())));
                owner.insert(text, a->text());
            }
        }
        // These two lookups show that the walk really collected keys, one from 編集 and one from
        // カスタム. An empty map would pass the loop without a single check.
        QCOMPARE(owner.value("Ctrl+F"), QString("検索"));
        QCOMPARE(owner.value("F3"), w.custom_settings.value("F3").name);
    }

    void both_ai_providers_off_disable_their_menus_and_translation()
    {
        TestEnv t;
        // The file must be in place before the window is built, because the flags are checked
        // straight after construction.
        t.write_file("settings.json", "{\"ai_enabled\": false, \"ai_gemini_enabled\": \"\"}");
        Penwick w(false, t.env());
        QVERIFY(!w.ai_enabled);
        QVERIFY(!w.ai_gemini_enabled);
        for (const char *title : {"AI", "AI(Gemini)"}) {
            QMenu *menu = find_menu(w.menuBar(), title);
            QVERIFY(menu);
            // The title is passed as the message so that a failure tells which of the two menus
            // was still enabled.
            QVERIFY2(!menu->isEnabled(), title);
        }
        for (QAction *a : {w.ai_editor_action, w.ai_dialog_action, w.gemini_editor_action, w.gemini_dialog_action,
                           w.translate_je_action, w.translate_ej_action})
            QVERIFY2(!a->isEnabled(), qPrintable(a->text()));
        // Everything else stays usable.
        QVERIFY(find_entry(w.menuBar(), "MarkDown", "タイトル")->isEnabled());
    }

    void stored_entries_are_the_ones_in_the_menus()
    {
        TestEnv t;
        Penwick w(false, t.env());
        const QMenuBar *bar = w.menuBar();
        // From here on the stored pointers are compared with the actions themselves. An action
        // with the right label that is not the one in the menu would fail.
        QCOMPARE(w.floating_action, find_entry(bar, "画面", "フローティング"));
        QCOMPARE(w.translate_je_action, find_entry(bar, "MarkDown", "翻訳(J->E)"));
        QCOMPARE(w.translate_ej_action, find_entry(bar, "MarkDown", "翻訳(E->J)"));
        QCOMPARE(w.ai_editor_action, find_entry(bar, "AI", "エディタ"));
        QCOMPARE(w.ai_dialog_action, find_entry(bar, "AI", "ダイアログ"));
        QCOMPARE(w.ai_settings_action, find_entry(bar, "AI", "設定"));
        QCOMPARE(w.gemini_editor_action, find_entry(bar, "AI(Gemini)", "エディタ"));
        QCOMPARE(w.gemini_dialog_action, find_entry(bar, "AI(Gemini)", "ダイアログ"));
        QCOMPARE(w.gemini_settings_action, find_entry(bar, "AI(Gemini)", "設定"));
        // The model area sits before the stored separator, which the settings entry follows.
        const QList<QAction *> ai = w.ai_menu->actions();
        QVERIFY(w.ai_models_separator->isSeparator());
        // Checks direct neighbours by index. In the order listed by entries_data() the placeholder
        // is at 3, the separator at 4 and the settings entry at 5, so 3 + 1 = 4 and 4 + 1 = 5.
        QCOMPARE(ai.indexOf(w.ai_placeholder_action) + 1, ai.indexOf(w.ai_models_separator));
        QCOMPARE(ai.indexOf(w.ai_models_separator) + 1, ai.indexOf(w.ai_settings_action));
        QVERIFY(w.ai_model_actions.isEmpty());
        QCOMPARE(w.custom_actions.size(), 10);
        for (int i = 1; i <= 10; ++i) {
            // The map is keyed by the key's own name, "F1" to "F10", so the same string serves for
            // the lookup and for the expected shortcut.
            const QString key = QStringLiteral("F%1").arg(i);
            QCOMPARE(w.custom_actions.value(key)->shortcut(), QKeySequence(key));
        }
        // Building the menu did not switch the window to floating.
        QVERIFY(!w.always_on_top);
        QVERIFY(!(w.windowFlags() & Qt::WindowStaysOnTopHint));
    }

    // The file entries reach the document commands.
    void file_entries_run_their_commands_data()
    {
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("asked");     // the kind of prompt expected, or empty
        QTest::addColumn<QString>("status");    // the status-bar message expected, or empty
        QTest::newRow("新規") << "ファイル" << "新規" << QString() << "New file created";
        QTest::newRow("開く") << "ファイル" << "開く" << "open" << QString();
        // A new window has no file yet, so plain Save has to ask for a name, just as Save As does.
        QTest::newRow("保存, untitled") << "ファイル" << "保存" << "save" << QString();
        QTest::newRow("名前を付けて保存") << "ファイル" << "名前を付けて保存" << "save" << QString();
        // Both favourites entries need a current file; with an untitled document they only show a
        // message.
        QTest::newRow("現在のファイルを追加") << "ファイル/よく使う書類" << "現在のファイルを追加" << "information"
                                        << QString();
        QTest::newRow("現在のファイルを削除") << "ファイル/よく使う書類" << "現在のファイルを削除" << "information"
                                        << QString();
    }
    void file_entries_run_their_commands()
    {
        QFETCH(QString, menu);
        QFETCH(QString, label);
        QFETCH(QString, asked);
        QFETCH(QString, status);
        TestEnv t;
        Penwick w(false, t.env());
        QAction *a = find_entry(w.menuBar(), menu, label);
        QVERIFY(a);
        // The prompt is expected to be on record as soon as trigger() returns, so nothing is
        // waited for here.
        a->trigger();
        // At most one prompt may appear, whatever its kind. The size is checked before first() is
        // used, which needs a non-empty list.
        QCOMPARE(t.prompts->asked.size(), asked.isEmpty() ? 0 : 1);
        if (!asked.isEmpty())
            QCOMPARE(t.prompts->asked.first().kind, asked);
        // An empty status means that the row makes no claim about the message, not that the status
        // bar must be empty.
        if (!status.isEmpty())
            QCOMPARE(w.status_bar->currentMessage(), status);
    }

    void quitting_with_unsaved_changes_asks_and_can_be_cancelled_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("closes");
        // The button is stored as an int to fit the column type and is turned back into a
        // StandardButton when it is queued.
        QTest::newRow("Cancel keeps the window") << int(QMessageBox::Cancel) << false;
        QTest::newRow("No closes it") << int(QMessageBox::No) << true;
    }
    void quitting_with_unsaved_changes_asks_and_can_be_cancelled()
    {
        QFETCH(int, answer);
        QFETCH(bool, closes);
        TestEnv t;
        Penwick w(false, t.env());
        // A fresh start writes the defaults; only what the close would write matters here.
        QVERIFY(QFile::remove(t.path("settings.json")));
        w.show();
        // Qt runs a window's shortcuts only while that window is active, so Ctrl+Q sent too early
        // would do nothing.
        QVERIFY(QTest::qWaitForWindowActive(&w));
        w.editor->setFocus();
        QTest::keyClicks(w.editor, "unsaved");
        // The modified flag may follow the typing with a delay. Quitting before it is set would
        // not ask the question.
        QTRY_VERIFY(w.is_modified);
        // The answer has to be queued before the key is sent, because the question is asked while
        // the close is being handled.
        t.prompts->answers.enqueue(QMessageBox::StandardButton(answer));

        // The key goes to the editor, so the test also shows that the focused editor does not
        // swallow the shortcut.
        QTest::keyClick(w.editor, Qt::Key_Q, Qt::ControlModifier);
        QCOMPARE(t.prompts->count("question"), 1);
        QCOMPARE(t.prompts->last("question")->title, QString("保存確認"));
        QCOMPARE(w.isVisible(), !closes);
        if (!closes) {
            QCOMPARE(w.editor->toPlainText(), QString("unsaved"));
            // Nothing is written when the close is cancelled.
            QVERIFY(!QFileInfo::exists(t.path("settings.json")));
            QVERIFY(!QFileInfo::exists(t.path("history.json")));
        }
    }

#ifdef Q_OS_LINUX
    // Typed into the editor, as a user would: Save As asks for a name, Save (no Shift) does not
    // take the key.
    void ctrl_shift_s_saves_as()
    {
        TestEnv t;
        const QString doc = t.write_file(QStringLiteral("doc.md"), "text");
        Penwick w(false, t.env());
        // The document is opened from a file so that the plain Ctrl+S further down has a place to
        // save to.
        w.open_startup_file(doc);
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        w.editor->setFocus();
        QTest::keyClick(w.editor, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(t.prompts->count(QStringLiteral("save")), 1);
        // Plain Ctrl+S saves the open document in place, without a dialog.
        QTest::keyClick(w.editor, Qt::Key_S, Qt::ControlModifier);
        // The count is a running total, so 1 here means that the second key added no prompt.
        QCOMPARE(t.prompts->count(QStringLiteral("save")), 1);
    }
#endif

    void quitting_a_clean_document_asks_nothing()
    {
        TestEnv t;
        Penwick w(false, t.env());
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        // The entry is triggered directly, so this test does not depend on the Ctrl+Q key.
        find_entry(w.menuBar(), "ファイル", "終了")->trigger();
        // The size covers prompts of every kind, not only the save question.
        QCOMPARE(t.prompts->asked.size(), 0);
        QVERIFY(!w.isVisible());
    }
};

QTEST_MAIN(TestMenuBar)
#include "tst_menu_bar.moc"
