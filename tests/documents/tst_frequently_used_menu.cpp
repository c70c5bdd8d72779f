/*
 * Runs a Penwick object through its frequently used submenu and checks three things against each
 * other: the menu's rows, the list kept in settings_data under "frequently_used_files", and the
 * prompts that TestEnv records. The stored list runs newest first, while the menu runs oldest
 * first, followed by a separator and the two fixed entries. Each test case builds its own TestEnv
 * and Penwick, so no state passes between them. Writing the setting leaves the menu as it was, so
 * a seeded list needs update_frequently_used_menu before the rows are read.
 */
#include "app/penwick.h"
#include "editor/drag_drop_text_edit.h"
#include "support/test_env.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QTest>
#include <QTextCursor>

namespace {

// entry() finds the fixed entries by these exact texts, so they have to match the labels the
// program gives them.
const QString kAdd = QStringLiteral("現在のファイルを追加");
const QString kRemove = QStringLiteral("現在のファイルを削除");

// The submenu from top to bottom: labels, "-" for a separator.
QStringList labels(const QMenu *menu)
{
    QStringList out;
    for (const QAction *a : menu->actions())
        out.append(a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
}

// Leaves out the two fixed entries because they carry no data, so the result lines up with the
// file rows.
QStringList paths(const QMenu *menu)
{
    QStringList out;
    for (const QAction *a : menu->actions()) {
        if (!a->isSeparator() && a->data().isValid())
            out.append(a->data().toString());
    }
    return out;
}

// Gives the first match from the top, so of two files with the same name only the upper one is
// reached. Callers use the result unchecked: the label must be in the menu.
QAction *entry(const QMenu *menu, const QString &label)
{
    for (QAction *a : menu->actions()) {
        if (a->text() == label)
            return a;
    }
    return nullptr;
}

QStringList stored(const Penwick &w)
{
    QStringList out;
    // A missing key counts as an empty list; the const operator[] must not be used for a key that
    // isn't there.
    if (w.settings_data.contains("frequently_used_files")) {
        // get<std::string>() throws on anything but a string, so a rebuild has to drop mixed
        // entries before this is called.
        for (const auto &p : w.settings_data["frequently_used_files"])
            out.append(QString::fromStdString(p.get<std::string>()));
    }
    return out;
}

void set_stored(Penwick &w, const QStringList &files)
{
    // Starting from array() stores an empty list as [], where a default json value would stay
    // null.
    auto list = nlohmann::ordered_json::array();
    for (const QString &f : files)
        list.push_back(f.toStdString());
    w.settings_data["frequently_used_files"] = list;
}

} // namespace

class TestFrequentlyUsedMenu : public QObject
{
    Q_OBJECT
private slots:
    void additions_show_oldest_first_and_are_stored_newest_first()
    {
        // Declared before the window so that it is destroyed after it.
        TestEnv t;
        Penwick w(false, t.env());
        set_stored(w, {});
        w.update_frequently_used_menu();
        QCOMPARE(labels(w.frequently_used_menu), (QStringList{kAdd, kRemove}));
        QStringList files;
        for (const QString &name : {"A.md", "B.md", "C.md"}) {
            // The file's content is its own name, so the editor's text later tells which document
            // was opened.
            files.append(t.write_file(name, name.toUtf8()));
            w.open_file_from_path(files.last());
            entry(w.frequently_used_menu, kAdd)->trigger();
        }
        QCOMPARE(labels(w.frequently_used_menu), (QStringList{"A.md", "B.md", "C.md", "-", kAdd, kRemove}));
        QCOMPARE(paths(w.frequently_used_menu), files);
        QCOMPARE(stored(w), (QStringList{files[2], files[1], files[0]}));
        QCOMPARE(t.prompts->asked.size(), 0);

        // Choosing an entry opens its document.
        entry(w.frequently_used_menu, "A.md")->trigger();
        QCOMPARE(w.current_file.value_or(QString()), files[0]);
        QCOMPARE(w.editor->toPlainText(), QString("A.md"));

        // Removing B keeps the others in their places; removing the rest drops the separator.
        w.open_file_from_path(files[1]);
        entry(w.frequently_used_menu, kRemove)->trigger();
        QCOMPARE(labels(w.frequently_used_menu), (QStringList{"A.md", "C.md", "-", kAdd, kRemove}));
        QCOMPARE(stored(w), (QStringList{files[2], files[0]}));
        for (const QString &f : {files[0], files[2]}) {
            w.open_file_from_path(f);
            w.remove_current_file_from_frequently_used();
        }
        QCOMPARE(labels(w.frequently_used_menu), (QStringList{kAdd, kRemove}));
        QCOMPARE(stored(w), QStringList());
        QCOMPARE(t.prompts->asked.size(), 0);
    }

    // listed says whether doc.md is in the stored list, open_document whether it is the current
    // file when the entry is chosen.
    void refusals_data()
    {
        QTest::addColumn<QString>("fixed_entry");
        QTest::addColumn<bool>("open_document");
        QTest::addColumn<bool>("listed");
        QTest::addColumn<QString>("message");
        QTest::newRow("add, untitled") << kAdd << false << false << "ファイルが開かれていません。";
        QTest::newRow("remove, untitled") << kRemove << false << false << "ファイルが開かれていません。";
        QTest::newRow("add, already listed") << kAdd << true << true << "このファイルは既にリストに含まれています。";
        QTest::newRow("remove, not listed") << kRemove << true << false << "このファイルはリストに含まれていません。";
    }
    void refusals()
    {
        QFETCH(QString, fixed_entry);
        QFETCH(bool, open_document);
        QFETCH(bool, listed);
        QFETCH(QString, message);
        TestEnv t;
        Penwick w(false, t.env());
        const QString other = t.write_file("other.md", "o");
        const QString doc = t.write_file("doc.md", "d");
        set_stored(w, listed ? QStringList{doc, other} : QStringList{other});
        w.update_frequently_used_menu();
        if (open_document)
            w.open_file_from_path(doc);
        // Taken after the document is opened, so a difference can only come from the chosen entry.
        const QStringList before_menu = labels(w.frequently_used_menu);
        const QStringList before_list = stored(w);

        entry(w.frequently_used_menu, fixed_entry)->trigger();
        QCOMPARE(t.prompts->count("information"), 1);
        QCOMPARE(t.prompts->last("information")->title, QString("情報"));
        QCOMPARE(t.prompts->last("information")->text, message);
        QCOMPARE(labels(w.frequently_used_menu), before_menu);
        QCOMPARE(stored(w), before_list);
    }

    void vanished_documents_are_dropped_at_the_next_rebuild()
    {
        TestEnv t;
        Penwick w(false, t.env());
        const QString a = t.write_file("a.md", "a");
        const QString gone = t.write_file("gone.md", "g");
        const QString b = t.write_file("b.md", "b");
        set_stored(w, {a, gone, b});
        w.update_frequently_used_menu();
        QCOMPARE(labels(w.frequently_used_menu), (QStringList{"b.md", "gone.md", "a.md", "-", kAdd, kRemove}));

        QVERIFY(QFile::remove(gone));
        // Not rebuilt on its own: the entry is still there, and choosing it is refused.
        QCOMPARE(labels(w.frequently_used_menu).size(), 6);
        entry(w.frequently_used_menu, "gone.md")->trigger();
        QCOMPARE(t.prompts->last("warning")->title, QString("Invalid File"));

        // The next change rebuilds the menu and rewrites the list without it.
        w.open_file_from_path(a);
        // One removal drops two files: a.md by request, and gone.md because the rebuild no longer
        // finds it on disk.
        w.remove_current_file_from_frequently_used();
        QCOMPARE(labels(w.frequently_used_menu), (QStringList{"b.md", "-", kAdd, kRemove}));
        QCOMPARE(stored(w), QStringList{b});
    }

    void stored_entries_that_are_not_usable_paths_are_dropped()
    {
        TestEnv t;
        Penwick w(false, t.env());
        const QString a = t.write_file("a.md", "a");
        // Only the real path may stay. The rebuild also has to write the shortened list back, or
        // stored() would throw on the 7.
        w.settings_data["frequently_used_files"] = nlohmann::ordered_json::array({"", 7, a.toStdString(), nullptr});
        w.update_frequently_used_menu();
        QCOMPARE(labels(w.frequently_used_menu), (QStringList{"a.md", "-", kAdd, kRemove}));
        QCOMPARE(stored(w), QStringList{a});
    }

    void a_missing_key_is_an_empty_list()
    {
        TestEnv t;
        Penwick w(false, t.env());
        w.settings_data.erase("frequently_used_files");
        w.update_frequently_used_menu();
        QCOMPARE(labels(w.frequently_used_menu), (QStringList{kAdd, kRemove}));
        // Asked directly because stored() gives an empty list either way. A rebuild must not
        // create the key; the first addition does.
        QVERIFY(!w.settings_data.contains("frequently_used_files"));
        w.open_file_from_path(t.write_file("x.md", "x"));
        w.add_current_file_to_frequently_used();
        QCOMPARE(stored(w), QStringList{t.path("x.md")});
    }

    void same_names_in_different_folders_are_separate_entries()
    {
        TestEnv t;
        Penwick w(false, t.env());
        set_stored(w, {});
        const QString one = t.write_file("one/doc.md", "1");
        const QString two = t.write_file("two/doc.md", "2");
        for (const QString &p : {one, two}) {
            w.open_file_from_path(p);
            w.add_current_file_to_frequently_used();
        }
        QCOMPARE(labels(w.frequently_used_menu), (QStringList{"doc.md", "doc.md", "-", kAdd, kRemove}));
        QCOMPARE(paths(w.frequently_used_menu), (QStringList{one, two}));
        // Picked by position since entry() would give the upper doc.md. Index 1 is the second file
        // added, whose content is "2".
        w.frequently_used_menu->actions().at(1)->trigger();
        QCOMPARE(w.editor->toPlainText(), QString("2"));
    }

    void an_entry_outside_the_accepted_extensions_is_refused_when_chosen()
    {
        TestEnv t;
        Penwick w(false, t.env());
        set_stored(w, {});
        const QString page = t.write_file("page.html", "<p>x</p>");
        // Queued before open_file, which takes its file name from here.
        t.prompts->file_names.enqueue(page);
        w.open_file();
        w.add_current_file_to_frequently_used();
        QCOMPARE(labels(w.frequently_used_menu).first(), QString("page.html"));
        // Clears the current file, so the last check shows that the refused entry opened nothing;
        // page.html would otherwise still be current.
        w.new_file();
        entry(w.frequently_used_menu, "page.html")->trigger();
        QCOMPARE(t.prompts->count("warning"), 1);
        QVERIFY(!w.current_file);
    }

    void choosing_an_entry_asks_about_unsaved_changes_first()
    {
        TestEnv t;
        Penwick w(false, t.env());
        const QString listed = t.write_file("listed.md", "listed");
        set_stored(w, {listed});
        w.update_frequently_used_menu();
        w.editor->moveCursor(QTextCursor::End);
        QTest::keyClicks(w.editor, "unsaved");
        // Waits with the event loop running, as the flag need not be set the moment the keys are
        // sent.
        QTRY_VERIFY(w.is_modified);
        // The answer has to be queued before the trigger. Cancel keeps the typed text; No discards
        // it, and the chosen file opens.
        t.prompts->answers.enqueue(QMessageBox::Cancel);
        entry(w.frequently_used_menu, "listed.md")->trigger();
        QCOMPARE(t.prompts->count("question"), 1);
        QCOMPARE(w.editor->toPlainText(), QString("unsaved"));
        t.prompts->answers.enqueue(QMessageBox::No);
        entry(w.frequently_used_menu, "listed.md")->trigger();
        QCOMPARE(w.editor->toPlainText(), QString("listed"));
    }

    void a_name_with_an_ampersand_is_shown_as_it_is()
    {
        TestEnv t;
        Penwick w(false, t.env());
        set_stored(w, {t.write_file("R&D.md", "r")});
        w.update_frequently_used_menu();
        // Taken by position because text() has to hold the ampersand doubled: Qt reads a single
        // one as a mnemonic marker, so "R&D.md" would be shown as "RD.md", while "R&&D.md" gives
        // the wanted name.
        const QAction *a = w.frequently_used_menu->actions().first();
        // What the menu displays, mnemonic markers resolved.
        QCOMPARE(a->iconText(), QString("R&D.md"));
        QCOMPARE(a->data().toString(), t.path("R&D.md"));
    }
};

QTEST_MAIN(TestFrequentlyUsedMenu)
#include "tst_frequently_used_menu.moc"
