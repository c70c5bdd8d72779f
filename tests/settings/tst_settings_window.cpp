/*
 * Starts a Penwick window on files laid out in a TestEnv, works its settings dialog, closes it,
 * and then compares settings.json, secret.json, the credential store and the records the window
 * holds in memory. A test prepares files and store entries before the window is constructed,
 * because construction is what reads, repairs and migrates them. The rule behind the secret tests
 * is that the API key and the password live in the store and in memory; a file may hold one only
 * while the store refuses a value that already lay there in the clear. Dialog steps are queued
 * with when_dialog_opens before show_settings_dialog is called.
 */
#include "app/penwick.h"
#include "settings/credential_store.h"
#include "settings_test_util.h"
#include "support/modal_driver.h"
#include "support/test_env.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDirIterator>
#include <QFile>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

namespace {

// The store entry is named after the place of the secret in secret_data: section, dot, key. The
// entry gemini_settings.api_key is the value found at secret_data["gemini_settings"]["api_key"],
// and the password follows the same pattern.
const QString gemini_account = QStringLiteral("gemini_settings.api_key");
const QString wordpress_account = QStringLiteral("wordpress_settings.password");

// Spells out the expected file byte for byte, so key order, two-space indentation and the lack of
// a final line break are part of what the first-start test checks, not only the values.
QByteArray default_settings_bytes()
{
    QByteArray s = "{\n  \"custom_settings\": {\n"
                   "    \"F1\": {\n      \"name\": \"数字付き段落\",\n      \"text\": \"1. \"\n    },\n"
                   "    \"F2\": {\n      \"name\": \"箇条書き\",\n      \"text\": \"- \"\n    },\n";
    // F1 and F2 are written out above with their own texts; the loop adds F3 to F10 with the same
    // placeholder name and an empty text. The comma is left off after i = 10, since JSON allows
    // none after the last member.
    for (int i = 3; i <= 10; ++i) {
        s += "    \"F" + QByteArray::number(i) + "\": {\n      \"name\": \"未設定\",\n      \"text\": \"\"\n    }";
        s += i < 10 ? ",\n" : "\n";
    }
    s += "  },\n  \"ai_enabled\": true,\n  \"ai_gemini_enabled\": true,\n  \"frequently_used_files\": []\n}";
    return s;
}

// Holds neither an api_key nor a password, even as empty values: those belong to the credential
// store. It is compared byte for byte with a newly created secret.json, and also serves as an
// input file that has nothing in the clear.
const QByteArray default_secret_bytes = "{\n"
                                        "  \"gemini_settings\": {\n"
                                        "    \"model\": \"gemini-2.5-flash\",\n"
                                        "    \"use_history\": false,\n"
                                        "    \"history_count\": 5\n"
                                        "  },\n"
                                        "  \"lm_studio_settings\": {\n"
                                        "    \"base_url\": \"http://localhost:1234/v1\",\n"
                                        "    \"use_history\": false,\n"
                                        "    \"history_count\": 5\n"
                                        "  },\n"
                                        "  \"wordpress_settings\": {\n"
                                        "    \"username\": \"\",\n"
                                        "    \"url\": \"\"\n"
                                        "  }\n"
                                        "}";

// Every file below the directory whose bytes contain the text.
QStringList files_containing(const QString &dir, const QString &text)
{
    QStringList found;
    // Hidden files and subdirectories are included so that a secret left in a dot file or in a
    // copy kept beside the original is found as well, not only one in the two known files.
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        if (f.open(QIODevice::ReadOnly) && f.readAll().contains(text.toUtf8()))
            found << path;
    }
    return found;
}

Json file_json(const TestEnv &t, const QString &name)
{
    // Parsing runs with exceptions turned off, so a file that is not valid JSON yields a discarded
    // value. The comparison in the calling test then fails with its own message instead of an
    // exception ending the run.
    return Json::parse(t.read_file(name).toStdString(), nullptr, false);
}

// What the test does with the settings dialog once it is up. It must leave the dialog closed.
using DialogScript = std::function<void(QDialog *)>;

// Runs the script on the next modal dialog, from the dialog's own event loop.
void when_dialog_opens(DialogScript script)
{
    // Call this before show_settings_dialog: that call returns only once the dialog is closed, so
    // a script registered after it would come too late to press a button.
    when_modal<QDialog>(std::move(script));
}

} // namespace

// Qt Test runs each private slot as a test of its own, and a slot ending in _data fills the table
// for the slot of the same name without that ending. The tests share no members; each builds its
// own TestEnv, so files and store entries do not carry over from one test or row to the next.
class TestSettingsWindow : public QObject
{
    Q_OBJECT

private slots:
    void a_fresh_start_creates_both_files_with_the_defaults()
    {
        TestEnv t;
        // Must exist before the window does, because the messages of interest are printed during
        // construction.
        ConsoleCapture captured;
        Penwick w(false, t.env());
        QCOMPARE(t.read_file(QStringLiteral("settings.json")), default_settings_bytes());
        QCOMPARE(t.read_file(QStringLiteral("secret.json")), default_secret_bytes);
        QVERIFY(w.ai_enabled);
        QVERIFY(w.ai_gemini_enabled);
        QVERIFY(!w._settings_data_needs_save);
        // The file and the record in memory are checked separately: the bytes above show what was
        // written, this shows what the program goes on working with.
        QCOMPARE(json_text(w.secret_data), json_text(default_secret_record()));
        // A first start has no secrets, and it must not leave empty entries behind in the store.
        QVERIFY(t.credentials->entries.isEmpty());
        // A file that was simply absent is not a damaged one, so no copy may be set aside.
        QVERIFY(damaged_copies(t.dir.path(), QStringLiteral("settings.json")).isEmpty());
        QVERIFY2(!captured.contains(QStringLiteral("失敗")), qPrintable(captured.lines().join('\n')));
    }

    void start_up_writes_back_only_when_needed_data()
    {
        // The columns after the file give the expected outcome: whether start-up changes the
        // bytes, whether the old file is kept as a damaged copy, and the two switch values the
        // window ends up with.
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("rewritten");
        QTest::addColumn<bool>("damaged_kept");
        QTest::addColumn<bool>("ai_enabled");
        QTest::addColumn<bool>("ai_gemini_enabled");
        // Hand-written files in a form of their own, so any rewrite shows in the bytes.
        QTest::newRow("complete")
            << quoted("{'custom_settings':{},'ai_enabled':true,'ai_gemini_enabled':true,'frequently_used_files':[]}")
            << false << false << true << true;
        // The entry has no text member, yet the file is left alone: an incomplete snippet alone is
        // no reason for a rewrite.
        QTest::newRow("snippet with only a name")
            << quoted("{'custom_settings':{'F3':{'name':'x'}},'ai_enabled':true,'ai_gemini_enabled':true,"
                      "'frequently_used_files':[]}")
            << false << false << true << true;
        // Switches are read by truthiness, not by meaning: 'no' is a non-empty text and so counts
        // as on, while the empty text counts as off. The odd types stay in the file, since the row
        // expects no rewrite.
        QTest::newRow("switch as text no")
            << quoted("{'custom_settings':{},'ai_enabled':'no','ai_gemini_enabled':'','frequently_used_files':[]}")
            << false << false << true << false;
        // The same reading for other types: an empty list and the number 0 both count as off,
        // again without touching the file.
        QTest::newRow("switches as empty list and zero")
            << quoted("{'custom_settings':{},'ai_enabled':[],'ai_gemini_enabled':0,'frequently_used_files':[]}")
            << false << false << false << false;
        // Unlike a switch, a frequently_used_files of the wrong type is repaired and written back.
        // The file still counts as readable, so no damaged copy is kept and the switch values
        // beside the list survive.
        QTest::newRow("list as text")
            << quoted("{'custom_settings':{},'ai_enabled':false,'ai_gemini_enabled':true,'frequently_used_files':'a'}")
            << true << false << false << true;
        // Absent switches are filled in as on, and the completed record is written back.
        QTest::newRow("missing switch") << quoted("{'custom_settings':{},'frequently_used_files':[]}") << true << false
                                        << true << true;
        // Well-formed JSON, but not an object at the top level, so it is treated like a broken
        // file. The false inside the array is not picked up; the switch comes out on, as in the
        // defaults.
        QTest::newRow("top level array") << quoted("[{'ai_enabled':false}]") << true << true << true << true;
        // The text stops after the comma. The false that could still be read before the break is
        // not used either: the whole file is set aside and the defaults apply.
        QTest::newRow("broken") << QByteArray("{\"ai_enabled\": false,") << true << true << true << true;
    }
    void start_up_writes_back_only_when_needed()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, rewritten);
        QFETCH(bool, damaged_kept);
        QFETCH(bool, ai_enabled);
        QFETCH(bool, ai_gemini_enabled);

        TestEnv t;
        t.write_file(QStringLiteral("settings.json"), file);
        Penwick w(false, t.env());
        const QByteArray now = t.read_file(QStringLiteral("settings.json"));
        // The inputs are compact and the program writes indented JSON, so comparing bytes reveals
        // even a rewrite that changes no value.
        QCOMPARE(now != file, rewritten);
        if (rewritten)
            QCOMPARE(now, json_file_bytes(w.settings_data));
        QCOMPARE(w.ai_enabled, ai_enabled);
        QCOMPARE(w.ai_gemini_enabled, ai_gemini_enabled);
        const QStringList copies = damaged_copies(t.dir.path(), QStringLiteral("settings.json"));
        QCOMPARE(copies.size(), damaged_kept ? 1 : 0);
        // The copy must hold the original bytes, so that a user can still recover by hand what the
        // defaults have replaced.
        if (damaged_kept)
            QCOMPARE(t.read_file(copies.first()), file);
        // Holds for each row: whatever start-up had to repair has been written by now and is not
        // left waiting for a later save.
        QVERIFY(!w._settings_data_needs_save);
    }

    void old_snippet_file_is_taken_over_at_start_up()
    {
        TestEnv t;
        // The file is valid but has no custom_settings, so the snippet named リスト in the result can
        // only have come from setting.txt.
        t.write_file(QStringLiteral("settings.json"),
                     quoted("{'ai_enabled':true,'ai_gemini_enabled':true,'frequently_used_files':[]}"));
        // Only the first line has the three tab-separated fields key, name and text, and its text
        // keeps the trailing blank: "* ". The F2 line has two fields and the F5 line has no tab at
        // all, so neither is expected to change its snippet.
        const QByteArray legacy = "F1\tリスト\t* \nF2\ttwo fields\nF5 no tab\n";
        t.write_file(QStringLiteral("setting.txt"), legacy);
        Penwick w(false, t.env());
        const Json written = file_json(t, QStringLiteral("settings.json"));
        QCOMPARE(json_text(written["custom_settings"]),
                 json_text(snippets_with(J("{'F1': {'name': 'リスト', 'text': '* '}}"))));
        QCOMPARE(json_text(written), json_text(w.settings_data));
        // The old file is read but neither changed nor removed.
        QCOMPARE(t.read_file(QStringLiteral("setting.txt")), legacy);
    }

    void credential_sections_move_out_of_settings_for_good()
    {
        TestEnv t;
        // Written into the test directory so that the path really exists; the second start below
        // is expected to keep it in frequently_used_files.
        const QString doc = t.write_file(QStringLiteral("doc.md"), "# doc");
        t.write_file(QStringLiteral("settings.json"),
                     quoted("{'custom_settings':{},'ai_enabled':true,'ai_gemini_enabled':false,"
                            "'frequently_used_files':[],"
                            "'gemini_settings':{'api_key':'AIza-secret-1','model':'gemini-pro'},"
                            "'lm_studio_settings':{'base_url':'http://10.0.0.2:1234/v1'},"
                            "'wordpress_settings':{'username':'me','password':'wp-secret-2','url':'https://b/xmlrpc.php'}}"));
        ConsoleCapture captured;
        {
            // This window lives in a block of its own, so it is closed and destroyed before the
            // files are searched and the second window starts.
            Penwick w(false, t.env());
            for (const char *section : {"gemini_settings", "lm_studio_settings", "wordpress_settings"}) {
                QVERIFY(!file_json(t, QStringLiteral("settings.json")).contains(section));
                QVERIFY(!w.settings_data.contains(section));
            }
            QVERIFY(!w.ai_gemini_enabled);
            // The sections arrive as they were, less the two secrets. Nothing is filled up from
            // the defaults: lm_studio_settings has only its base_url, without the history members
            // a new file would get.
            QCOMPARE(json_text(file_json(t, QStringLiteral("secret.json"))),
                     json_text(J("{'gemini_settings':{'model':'gemini-pro'},"
                                 "'lm_studio_settings':{'base_url':'http://10.0.0.2:1234/v1'},"
                                 "'wordpress_settings':{'username':'me','url':'https://b/xmlrpc.php'}}")));
            QCOMPARE(t.credentials->entries.value(gemini_account), QStringLiteral("AIza-secret-1"));
            QCOMPARE(t.credentials->entries.value(wordpress_account), QStringLiteral("wp-secret-2"));
            // The secrets leave the files but stay in the record in memory, which is where the
            // running program takes them from.
            QCOMPARE(QString::fromStdString(w.secret_data["gemini_settings"]["api_key"].get<std::string>()),
                     QStringLiteral("AIza-secret-1"));
            QCOMPARE(QString::fromStdString(w.secret_data["wordpress_settings"]["password"].get<std::string>()),
                     QStringLiteral("wp-secret-2"));

            // A document that exists: the next start keeps it in the list.
            w.settings_data["frequently_used_files"].push_back(doc.toStdString());
            // Saving both records again shows that the move lasts: settings.json must not get the
            // sections back, and secret.json must not receive the secrets that secret_data still
            // holds.
            QVERIFY(w.save_settings_data());
            QVERIFY(w.save_secret_data());
            w.close();
        }
        const Json settings = file_json(t, QStringLiteral("settings.json"));
        QCOMPARE(json_text(settings["frequently_used_files"]), json_text(Json::array({doc.toStdString()})));
        for (const char *section : {"gemini_settings", "lm_studio_settings", "wordpress_settings"})
            QVERIFY(!settings.contains(section));
        QVERIFY(captured.contains(QStringLiteral("[secret] 機密情報をsettings.jsonからsecret.jsonに移行しました。")));
        // Searches the whole directory, so a secret surviving in a copy of the old settings.json
        // would be noticed too. The console is checked as well, because the migration prints a
        // message.
        for (const QString &secret : {QStringLiteral("AIza-secret-1"), QStringLiteral("wp-secret-2")}) {
            QVERIFY(files_containing(t.dir.path(), secret).isEmpty());
            QVERIFY(!captured.contains(secret));
        }

        // The next start finds secret.json and the store; nothing moves again.
        Penwick again(false, t.env());
        // No file holds the key any more, as checked just above, so this value can only have been
        // read from the store.
        QCOMPARE(QString::fromStdString(again.secret_data["gemini_settings"]["api_key"].get<std::string>()),
                 QStringLiteral("AIza-secret-1"));
        QCOMPARE(json_text(again.settings_data), json_text(settings));
    }

    void a_plain_secret_in_the_file_moves_into_the_store()
    {
        TestEnv t;
        t.write_file(QStringLiteral("secret.json"),
                     quoted("{'gemini_settings':{'model':'m'},'lm_studio_settings':{},"
                            "'wordpress_settings':{'username':'u','password':'plain-pw','url':'x','extra':1}}"));
        // One start covers both directions: the password is only in the file and has to go into
        // the store, while the Gemini key is only in the store and has to come into memory.
        t.credentials->entries.insert(gemini_account, QStringLiteral("stored-key"));
        ConsoleCapture captured;
        Penwick w(false, t.env());
        QCOMPARE(t.credentials->entries.value(wordpress_account), QStringLiteral("plain-pw"));
        // The file is rewritten during start-up, with no save requested by the test. Only the
        // password is taken out; the unknown member extra stays, and so does the order of the
        // rest.
        QCOMPARE(t.read_file(QStringLiteral("secret.json")),
                 QByteArray("{\n  \"gemini_settings\": {\n    \"model\": \"m\"\n  },\n  \"lm_studio_settings\": {},\n"
                            "  \"wordpress_settings\": {\n    \"username\": \"u\",\n    \"url\": \"x\",\n"
                            "    \"extra\": 1\n  }\n}"));
        // In memory the record is complete: the password from the file is still there, and the
        // api_key from the store has joined the model.
        QCOMPARE(json_text(w.secret_data),
                 json_text(J("{'gemini_settings':{'model':'m','api_key':'stored-key'},'lm_studio_settings':{},"
                             "'wordpress_settings':{'username':'u','password':'plain-pw','url':'x','extra':1}}")));
        QVERIFY(!captured.contains(QStringLiteral("plain-pw")));
        QVERIFY(!captured.contains(QStringLiteral("stored-key")));
    }

    void a_plain_secret_the_store_refuses_is_not_lost_data()
    {
        // The two rows differ in where the clear secret starts: already in secret.json, or in
        // settings.json, from where start-up moves its section. In both, the file is the only
        // place that has the value.
        QTest::addColumn<QString>("file");        // the file that holds the secret in the clear
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("account");
        QTest::newRow("password in secret.json")
            << QStringLiteral("secret.json")
            << quoted("{'gemini_settings':{},'lm_studio_settings':{},"
                      "'wordpress_settings':{'username':'u','password':'only-copy','url':'x'}}")
            << wordpress_account;
        QTest::newRow("API key moved over from settings.json")
            << QStringLiteral("settings.json")
            << quoted("{'ai_enabled':true,'ai_gemini_enabled':true,'frequently_used_files':[],"
                      "'gemini_settings':{'api_key':'only-copy','model':'m'}}")
            << gemini_account;
    }
    void a_plain_secret_the_store_refuses_is_not_lost()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, content);
        QFETCH(QString, account);
        TestEnv t;
        t.write_file(file, content);
        // While failure holds a text, the store refuses. It is set before the window exists, so
        // the very first attempt to move the secret already fails.
        t.credentials->failure = QStringLiteral("The name org.freedesktop.secrets was not provided");
        {
            ConsoleCapture captured;
            Penwick w(false, t.env());
            // OK in the settings dialog while the store is still away writes secret.json again.
            when_dialog_opens([](QDialog *dialog) { press(dialog, QDialogButtonBox::Ok); });
            w.show_settings_dialog();
            // The refused move is allowed to leave the secret in a file, but not to print it.
            QVERIFY(!captured.contains(QStringLiteral("only-copy")));
            QVERIFY(w.close());
        }
        // The program has ended: the secret must still be somewhere on this machine.
        QVERIFY(!files_containing(t.dir.path(), QStringLiteral("only-copy")).isEmpty());

        // Once the store answers, the next start moves it there and out of every file.
        t.credentials->failure.reset();
        // A fresh window is needed, because the move is retried at start-up. It has to find the
        // value in the file the first run left behind.
        Penwick again(false, t.env());
        QCOMPARE(t.credentials->entries.value(account), QStringLiteral("only-copy"));
        QCOMPARE(files_containing(t.dir.path(), QStringLiteral("only-copy")), QStringList());
    }

    void a_typed_secret_never_reaches_a_file_data()
    {
        // Whether an older password already lies in the file matters here: a program that keeps
        // clear values there until the store accepts them must not put a newly typed one in their
        // place.
        QTest::addColumn<QByteArray>("secret_file");  // secret.json before start-up
        QTest::newRow("an old password waits in the file in the clear")
            << quoted("{'gemini_settings':{},'lm_studio_settings':{},"
                      "'wordpress_settings':{'username':'u','password':'old-plain','url':'x'}}");
        QTest::newRow("nothing in the clear") << default_secret_bytes;
    }
    void a_typed_secret_never_reaches_a_file()
    {
        // The counterpart to a_plain_secret_the_store_refuses_is_not_lost. A secret that already
        // lay in the file may stay there, being the only copy; one typed while the store refuses
        // is kept in memory only and is gone once the program ends.
        QFETCH(QByteArray, secret_file);
        TestEnv t;
        t.write_file(QStringLiteral("secret.json"), secret_file);
        t.credentials->failure = QStringLiteral("The collection is locked");
        {
            ConsoleCapture captured;
            Penwick w(false, t.env());
            // Two rounds, because the second OK is refused just like the first but must not warn
            // again: two typed passwords, one warning.
            for (const QString &typed : {QStringLiteral("typed-one"), QStringLiteral("typed-two")}) {
                when_dialog_opens([typed](QDialog *dialog) {
                    dialog->findChild<QLineEdit *>(QStringLiteral("password"))->setText(typed);
                    press(dialog, QDialogButtonBox::Ok);
                });
                w.show_settings_dialog();
                // The password is refused by the store yet still usable in this session, so the
                // record in memory must follow each new entry.
                QCOMPARE(QString::fromStdString(w.secret_data["wordpress_settings"]["password"].get<std::string>()),
                         typed);
            }
            QVERIFY(w.close());
            // Told once, in a box, not only on the console.
            QCOMPARE(t.prompts->count(QStringLiteral("warning")), 1);
            QCOMPARE(t.prompts->last(QStringLiteral("warning"))->title, QStringLiteral("警告"));
            // The box has to tell the user that the password lasts only until the program ends.
            QVERIFY(t.prompts->last(QStringLiteral("warning"))->text.contains(QStringLiteral("終了するまで")));
            // The common prefix covers typed-one and typed-two in a single search.
            QVERIFY(!captured.contains(QStringLiteral("typed-")));
        }
        // Checked after the window is gone, so that anything written while closing is included.
        QCOMPARE(files_containing(t.dir.path(), QStringLiteral("typed-")), QStringList());
        // A replaced clear value has no reason left to stay in the file either.
        QCOMPARE(files_containing(t.dir.path(), QStringLiteral("old-plain")), QStringList());
        const QFileDevice::Permissions permissions = QFile(t.path(QStringLiteral("secret.json"))).permissions();
        // The bits are combined, so one of them being set is enough to fail: reading by group or
        // others, or writing by others.
        QVERIFY(!(permissions & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteOther)));
    }

    void a_new_secret_file_is_for_its_owner_only()
    {
        TestEnv t;
        // No secret.json is prepared, so the program creates it and its permissions are the
        // program's own choice. The refusing store makes sure that there is really a password to
        // protect in it.
        t.write_file(QStringLiteral("settings.json"),
                     quoted("{'ai_enabled':true,'ai_gemini_enabled':true,'frequently_used_files':[],"
                            "'wordpress_settings':{'password':'migrating'}}"));
        t.credentials->failure = QStringLiteral("no store");
        Penwick w(false, t.env());
        // The migrating password is kept in the file, so nobody else may read it.
        QVERIFY(!files_containing(t.dir.path(), QStringLiteral("migrating")).isEmpty());
        const QFileDevice::Permissions permissions = QFile(t.path(QStringLiteral("secret.json"))).permissions();
        QVERIFY(!(permissions & (QFileDevice::ReadGroup | QFileDevice::ReadOther)));
    }

    // Copying or writing a record recurses per level: a file nested thousands deep must count as
    // damaged instead of overflowing the stack at every start.
    void a_deeply_nested_file_is_damaged_not_fatal_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("settings.json") << QStringLiteral("settings.json");
        QTest::newRow("secret.json") << QStringLiteral("secret.json");
    }
    void a_deeply_nested_file_is_damaged_not_fatal()
    {
        QFETCH(QString, name);
        TestEnv t;
        const int depth = 200000;
        // The brackets balance and the text is well-formed JSON, so nothing but the depth of
        // 200000 levels can make it count as damaged. The ordinary members around it show that
        // nothing is salvaged from such a file.
        const QByteArray nested = "{\"wordpress_settings\": {\"username\": \"u\"}, \"frequently_used_files\": [], \"x\": "
            + QByteArray(depth, '[') + QByteArray(depth, ']') + "}";
        t.write_file(name, nested);
        ConsoleCapture captured;
        Penwick w(false, t.env());
        QVERIFY(captured.contains(QStringLiteral("JSON読み込みに失敗しました")));
        QVERIFY(!w.settings_data.contains("x"));
        QVERIFY(!w.secret_data.contains("x"));
        // Later code reaches into this section without checking, so it must be an object even when
        // the file could not be used.
        QVERIFY(w.secret_data["wordpress_settings"].is_object());
        if (name == QLatin1String("settings.json")) {
            // Replaced by the defaults at once, the damaged file kept beside.
            QCOMPARE(json_text(file_json(t, name)), json_text(w.settings_data));
            QVERIFY(w.settings_data["frequently_used_files"] == Json::array());
        } else {
            // A damaged secret.json stays in place at start-up and is set aside only when a save
            // replaces it, so this row has to save before a copy can be expected.
            QVERIFY(w.save_secret_data());
        }
        const QStringList copies = damaged_copies(t.dir.path(), name);
        QCOMPARE(copies.size(), 1);
        QCOMPARE(t.read_file(copies.first()), nested);
    }

    void a_deleted_secret_file_comes_back_with_the_stored_key()
    {
        TestEnv t;
        t.credentials->entries.insert(gemini_account, QStringLiteral("kept-in-store"));
        Penwick w(false, t.env());
        // The recreated file equals the defaults to the byte, so the key found in the store went
        // into memory without being written here.
        QCOMPARE(t.read_file(QStringLiteral("secret.json")), default_secret_bytes);
        QCOMPARE(QString::fromStdString(w.secret_data["gemini_settings"]["api_key"].get<std::string>()),
                 QStringLiteral("kept-in-store"));
        // Writing a file that has no key in it must not be taken as a wish to delete the stored
        // one.
        QCOMPARE(t.credentials->entries.value(gemini_account), QStringLiteral("kept-in-store"));
    }

    void a_broken_secret_file_is_kept_until_a_save_replaces_it()
    {
        TestEnv t;
        // Both closing braces are left off, so the text cannot be parsed although a user name is
        // still legible in it.
        const QByteArray broken = "{\"wordpress_settings\": {\"username\": \"u\"";
        t.write_file(QStringLiteral("secret.json"), broken);
        t.credentials->entries.insert(wordpress_account, QStringLiteral("pw-in-store"));
        ConsoleCapture captured;
        Penwick w(false, t.env());
        QVERIFY(captured.contains(QStringLiteral("[secret] JSON読み込みに失敗しました: ")));
        // Unlike a broken settings.json, this file is not replaced at start-up; its bytes must be
        // untouched until something is saved.
        QCOMPARE(t.read_file(QStringLiteral("secret.json")), broken);
        // After a failed read the sections are empty, not filled with defaults, and the stored
        // password is not loaded into them either.
        QCOMPARE(json_text(w.secret_data),
                 json_text(J("{'gemini_settings':{},'lm_studio_settings':{},'wordpress_settings':{}}")));

        // The account was never loaded: saving the empty section keeps the stored password.
        QVERIFY(w.save_secret_data());
        // A section without a password member means "not loaded" and leaves the store alone. That
        // differs from a password the user has cleared, which removes the entry, as the blog
        // account test further down shows.
        QCOMPARE(t.credentials->entries.value(wordpress_account), QStringLiteral("pw-in-store"));
        const QStringList copies = damaged_copies(t.dir.path(), QStringLiteral("secret.json"));
        QCOMPARE(copies.size(), 1);
        QCOMPARE(t.read_file(copies.first()), broken);
        QCOMPARE(json_text(file_json(t, QStringLiteral("secret.json"))), json_text(w.secret_data));
    }

    void an_unreachable_store_does_not_stop_start_up_or_lose_secrets()
    {
        TestEnv t;
        t.write_file(QStringLiteral("secret.json"),
                     quoted("{'gemini_settings':{'model':'m'},'lm_studio_settings':{},'wordpress_settings':{'username':'u'}}"));
        t.credentials->entries.insert(gemini_account, QStringLiteral("k"));
        t.credentials->entries.insert(wordpress_account, QStringLiteral("p"));
        t.credentials->failure = QStringLiteral("Cannot autolaunch D-Bus without X11 $DISPLAY");
        ConsoleCapture captured;
        Penwick w(false, t.env());
        // The member has to be absent, not empty: its absence is how a secret that could not be
        // read stays distinct from one that is really empty.
        QVERIFY(!w.secret_data["gemini_settings"].contains("api_key"));
        QVERIFY(!w.secret_data["wordpress_settings"].contains("password"));
        // One line per secret that could not be read: the Gemini key, the local server's key, the password.
        QCOMPARE(captured.lines().filter(QStringLiteral("[secret] ")).size(), 3);
        QVERIFY(captured.contains(QStringLiteral("Cannot autolaunch D-Bus")));

        // The keyring comes back; OK in the settings dialog with the (unloaded) empty password.
        t.credentials->failure.reset();
        // The password field is empty only because the value was never read. Taking that for a
        // cleared password would delete the entry as soon as the store answers again.
        when_dialog_opens([](QDialog *dialog) { press(dialog, QDialogButtonBox::Ok); });
        w.show_settings_dialog();
        QCOMPARE(t.credentials->entries.value(wordpress_account), QStringLiteral("p"));
        QCOMPARE(t.credentials->entries.value(gemini_account), QStringLiteral("k"));
    }

    void a_failed_save_at_close_keeps_the_previous_file()
    {
        TestEnv t;
        auto w = std::make_unique<Penwick>(false, t.env());
        const QByteArray before = t.read_file(QStringLiteral("settings.json"));
        // Changes only the record in memory, so closing the window has something to save.
        w->settings_data["frequently_used_files"].push_back("/lost.md");
        ConsoleCapture captured;
        bool closed = false;
        {
            // The limit lives in a block around close alone, so that only the save made there runs
            // into it and the checks afterwards work normally.
            FileSizeLimit limit;
            closed = w->close();
        }
        // A failed save must not trap the user in the program: the window closes, the error goes
        // to the console, and no box is shown.
        QVERIFY(closed);
        QCOMPARE(t.read_file(QStringLiteral("settings.json")), before);
        QVERIFY(captured.contains(QStringLiteral("[settings] JSON保存に失敗しました: ")));
        QCOMPARE(json_text(w->settings_data["frequently_used_files"]), json_text(J("['/lost.md']")));
        QCOMPARE(t.prompts->asked.size(), 0);
    }

    void the_dialog_shows_the_stored_values()
    {
        TestEnv t;
        t.write_file(QStringLiteral("settings.json"),
                     quoted("{'custom_settings':{},'ai_enabled':false,'ai_gemini_enabled':true,'frequently_used_files':[]}"));
        t.write_file(QStringLiteral("secret.json"),
                     quoted("{'gemini_settings':{},'lm_studio_settings':{},'wordpress_settings':{'username':'ユーザー','url':'https://b/xmlrpc.php'}}"));
        t.credentials->entries.insert(wordpress_account, QStringLiteral("s3cret"));
        Penwick w(false, t.env());
        const QByteArray settings_before = t.read_file(QStringLiteral("settings.json"));
        const QByteArray secret_before = t.read_file(QStringLiteral("secret.json"));

        // The script only copies values out, and they are compared after the dialog has closed. A
        // failing QCOMPARE inside the lambda would return from the lambda alone, before Cancel is
        // pressed, and leave the dialog open.
        QString title, tabs, labels, username, password, url;
        // Each flag starts with the opposite of the value expected below, so the test also fails
        // if the script never runs.
        bool ai = true, gemini = false, password_hidden = false, modal = false;
        QSize minimum;
        when_dialog_opens([&](QDialog *dialog) {
            title = dialog->windowTitle();
            modal = dialog->isModal() && dialog->parentWidget() == &w;
            minimum = dialog->minimumSize();
            auto *tab_widget = dialog->findChild<QTabWidget *>();
            for (int i = 0; i < tab_widget->count(); ++i) {
                // Tab titles and labels are gathered into one string with a bar after each, so a
                // single comparison covers texts, number and order.
                tabs += tab_widget->tabText(i) + QLatin1Char('|');
                // The cast gives null for a tab that is not laid out as a form; the loop condition
                // then ends at once and the tab adds no labels.
                const auto *form = qobject_cast<QFormLayout *>(tab_widget->widget(i)->layout());
                for (int row = 0; form && row < form->rowCount(); ++row) {
                    if (auto *label = qobject_cast<QLabel *>(form->itemAt(row, QFormLayout::LabelRole)->widget()))
                        labels += label->text() + QLatin1Char('|');
                }
            }
            ai = dialog->findChild<QCheckBox *>(QStringLiteral("ai_enabled"))->isChecked();
            gemini = dialog->findChild<QCheckBox *>(QStringLiteral("ai_gemini_enabled"))->isChecked();
            username = dialog->findChild<QLineEdit *>(QStringLiteral("username"))->text();
            auto *password_edit = dialog->findChild<QLineEdit *>(QStringLiteral("password"));
            password = password_edit->text();
            password_hidden = password_edit->echoMode() == QLineEdit::Password;
            url = dialog->findChild<QLineEdit *>(QStringLiteral("url"))->text();
            // Two controls are changed just before Cancel, one from each section, since otherwise
            // there would be nothing for Cancel to discard.
            dialog->findChild<QCheckBox *>(QStringLiteral("ai_enabled"))->setChecked(true);
            dialog->findChild<QLineEdit *>(QStringLiteral("username"))->setText(QStringLiteral("changed"));
            press(dialog, QDialogButtonBox::Cancel);
        });
        w.show_settings_dialog();

        QCOMPARE(title, QStringLiteral("設定"));
        QVERIFY(modal);
        QCOMPARE(minimum, QSize(600, 500));
        QCOMPARE(tabs, QStringLiteral("アプリ|WordPress|"));
        QCOMPARE(labels, QStringLiteral("AI有効|AI(Gemini)有効|ユーザー名|パスワード|URL|"));
        QVERIFY(!ai);
        QVERIFY(gemini);
        QCOMPARE(username, QStringLiteral("ユーザー"));
        QCOMPARE(password, QStringLiteral("s3cret"));
        QVERIFY(password_hidden);
        QCOMPARE(url, QStringLiteral("https://b/xmlrpc.php"));
        // Cancel changes and writes nothing.
        QCOMPARE(t.read_file(QStringLiteral("settings.json")), settings_before);
        QCOMPARE(t.read_file(QStringLiteral("secret.json")), secret_before);
        // The box was ticked in the dialog, so a false here shows that edits reach the record only
        // through OK.
        QVERIFY(!w.settings_data["ai_enabled"].get<bool>());
        QCOMPARE(t.prompts->asked.size(), 0);
    }

    void switches_are_saved_only_when_changed_data()
    {
        // Both switches start on, so an even number of clicks brings one back to where it was.
        // With one AI click and two Gemini clicks, only the AI switch differs, and that is enough
        // to count as changed.
        QTest::addColumn<int>("ai_clicks");
        QTest::addColumn<int>("gemini_clicks");
        QTest::addColumn<bool>("changed");
        QTest::newRow("nothing touched") << 0 << 0 << false;
        QTest::newRow("AI off and on again") << 2 << 0 << false;
        QTest::newRow("Gemini off") << 0 << 1 << true;
        QTest::newRow("both off") << 1 << 1 << true;
        QTest::newRow("AI off, Gemini off and on") << 1 << 2 << true;
    }
    void switches_are_saved_only_when_changed()
    {
        QFETCH(int, ai_clicks);
        QFETCH(int, gemini_clicks);
        QFETCH(bool, changed);

        TestEnv t;
        Penwick w(false, t.env());
        // Rewritten by hand in a compact form: a save would show in the bytes.
        const QByteArray compact = QByteArray::fromStdString(w.settings_data.dump());
        t.write_file(QStringLiteral("settings.json"), compact);
        // Removed so that finding the file again afterwards proves that OK wrote it.
        QFile::remove(t.path(QStringLiteral("secret.json")));

        when_dialog_opens([&](QDialog *dialog) {
            for (int i = 0; i < ai_clicks; ++i)
                dialog->findChild<QCheckBox *>(QStringLiteral("ai_enabled"))->click();
            for (int i = 0; i < gemini_clicks; ++i)
                dialog->findChild<QCheckBox *>(QStringLiteral("ai_gemini_enabled"))->click();
            press(dialog, QDialogButtonBox::Ok);
        });
        w.show_settings_dialog();

        // Two clicks give 2 % 2 == 0, so the switch is on again; one click leaves it off.
        const bool ai = ai_clicks % 2 == 0;
        const bool gemini = gemini_clicks % 2 == 0;
        QCOMPARE(w.settings_data["ai_enabled"].get<bool>(), ai);
        QCOMPARE(w.settings_data["ai_gemini_enabled"].get<bool>(), gemini);
        if (changed) {
            QCOMPARE(t.read_file(QStringLiteral("settings.json")), json_file_bytes(w.settings_data));
            // One box for the whole dialog, even when both switches were changed. It says that the
            // change takes effect from the next start, which is why the flags checked at the end
            // still have their old values.
            QCOMPARE(t.prompts->count(QStringLiteral("information")), 1);
            QCOMPARE(t.prompts->last(QStringLiteral("information"))->title, QStringLiteral("設定"));
            QCOMPARE(t.prompts->last(QStringLiteral("information"))->text, QStringLiteral("次回起動時から有効になります"));
        } else {
            QCOMPARE(t.read_file(QStringLiteral("settings.json")), compact);
            QCOMPARE(t.prompts->asked.size(), 0);
        }
        // secret.json is written on every OK; the running program keeps its switches.
        QVERIFY(QFile::exists(t.path(QStringLiteral("secret.json"))));
        QVERIFY(w.ai_enabled);
        QVERIFY(w.ai_gemini_enabled);
    }

    void the_blog_account_replaces_the_whole_section_data()
    {
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("stored_password");  // empty: no entry
        // Only the ends are trimmed: " pass word  " is stored as "pass word", with the inner blank
        // kept.
        QTest::newRow("trimmed at both ends") << QStringLiteral("  me ") << QStringLiteral(" pass word  ")
                                              << QStringLiteral("\thttps://b/xmlrpc.php ")
                                              << QStringLiteral("pass word");
        // An entry exists before the dialog opens, so this row shows that emptying a loaded
        // password deletes it from the store instead of saving an empty one.
        QTest::newRow("cleared password removes the entry")
            << QStringLiteral("me") << QString() << QStringLiteral("https://b/xmlrpc.php") << QString();
        // Trimming comes before the test for emptiness: three blanks become the empty text and
        // remove the entry too.
        QTest::newRow("spaces only is empty") << QStringLiteral("me") << QStringLiteral("   ")
                                              << QStringLiteral("u") << QString();
        QTest::newRow("Japanese password") << QStringLiteral("著者") << QStringLiteral("合言葉")
                                           << QStringLiteral("https://例え.jp/xmlrpc.php") << QStringLiteral("合言葉");
    }
    void the_blog_account_replaces_the_whole_section()
    {
        QFETCH(QString, username);
        QFETCH(QString, password);
        QFETCH(QString, url);
        QFETCH(QString, stored_password);

        TestEnv t;
        // The member blog_id has no field in the dialog. It must be gone after OK, because the
        // section is built anew from the three fields and not merged into the old one.
        t.write_file(QStringLiteral("secret.json"),
                     quoted("{'gemini_settings':{},'lm_studio_settings':{},"
                            "'wordpress_settings':{'url':'old','blog_id':7,'username':'old'}}"));
        t.credentials->entries.insert(wordpress_account, QStringLiteral("old-password"));
        ConsoleCapture captured;
        Penwick w(false, t.env());
        when_dialog_opens([&](QDialog *dialog) {
            dialog->findChild<QLineEdit *>(QStringLiteral("username"))->setText(username);
            dialog->findChild<QLineEdit *>(QStringLiteral("password"))->setText(password);
            dialog->findChild<QLineEdit *>(QStringLiteral("url"))->setText(url);
            press(dialog, QDialogButtonBox::Ok);
        });
        w.show_settings_dialog();

        // The expected section is built by the same trimming. In memory the password member is
        // present even when empty; for the file it is erased again before comparing.
        Json section = Json::object();
        section["username"] = username.trimmed().toStdString();
        section["password"] = password.trimmed().toStdString();
        section["url"] = url.trimmed().toStdString();
        QCOMPARE(json_text(w.secret_data["wordpress_settings"]), json_text(section));
        section.erase("password");
        QCOMPARE(json_text(file_json(t, QStringLiteral("secret.json"))["wordpress_settings"]), json_text(section));
        QCOMPARE(t.credentials->entries.value(wordpress_account), stored_password);
        // value() returns an empty text both for an absent entry and for an empty one, so
        // contains() is needed to tell that the entry was really removed.
        QCOMPARE(t.credentials->entries.contains(wordpress_account), !stored_password.isEmpty());
        // An empty text is contained in everything, so without this condition the search would
        // report each readable file.
        if (!stored_password.isEmpty()) {
            QVERIFY(files_containing(t.dir.path(), stored_password).isEmpty());
            QVERIFY(!captured.contains(stored_password));
        }
        QVERIFY(!captured.contains(QStringLiteral("old-password")));
    }
};

// The macro supplies a main function with the QApplication that the widgets need. The moc file has
// to be included below because the Q_OBJECT class is declared in this source file and not in a
// header.
QTEST_MAIN(TestSettingsWindow)
#include "tst_settings_window.moc"
