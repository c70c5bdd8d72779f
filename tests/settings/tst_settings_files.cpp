/*
 * Checks how settings and secret records are parsed, merged, migrated and written back, using
 * files in a TestEnv folder and an in-memory credential store. Most cases are tables: a slot
 * ending in _data supplies the rows and its namesake runs once for each row. Records are compared
 * as dumped text, so the order of keys counts as well as their values. Where console output
 * matters, the capture starts before the call under test, so that its messages are caught.
 */
#include "settings/credential_store.h"
#include "settings/settings_files.h"
#include "settings_test_util.h"
#include "support/test_env.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>

namespace {

// Stands for a file that does not exist, or a migration that finds nothing. An empty QByteArray
// cannot do this, because some rows need a file that exists and is empty.
const QByteArray absent = QByteArrayLiteral("<absent>");

} // namespace

class TestSettingsFiles : public QObject
{
    Q_OBJECT

private slots:
    // Pins the exact bytes of a saved file: two spaces of indent, no line break at the end, empty
    // arrays and objects kept on one line, and Japanese written as UTF-8 instead of escapes. In
    // the first row z stays ahead of a, so keys are not sorted.
    void written_form_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("keys keep their order, Japanese stays as it is")
            << quoted("{'z': 'テキスト', 'a': 1}") << QByteArray("{\n  \"z\": \"テキスト\",\n  \"a\": 1\n}");
        QTest::newRow("nested, empty array and object, null, float")
            << quoted("{'o': {'list': [1, 'x'], 'e': [], 'n': {}}, 'null': null, 'f': 0.5}")
            << QByteArray("{\n  \"o\": {\n    \"list\": [\n      1,\n      \"x\"\n    ],\n    \"e\": [],\n"
                          "    \"n\": {}\n  },\n  \"null\": null,\n  \"f\": 0.5\n}");
        QTest::newRow("empty object") << quoted("{}") << QByteArray("{}");
        // The parsed text holds a real line break and a real tab. Both must be written as escapes
        // again, since JSON does not allow raw control characters inside a string.
        QTest::newRow("quotes and control characters escaped")
            << QByteArray("{\"t\": \"a\\\"b\\n\\t\"}") << QByteArray("{\n  \"t\": \"a\\\"b\\n\\t\"\n}");
    }
    void written_form()
    {
        QFETCH(QByteArray, json);
        QFETCH(QByteArray, written);
        QCOMPARE(json_file_bytes(Json::parse(json.toStdString())), written);
    }

    // Truth depends on the type and on being empty, not on what a text says. Null, false, zero and
    // empty texts, arrays and objects are off; the texts false, no and 0 are on because they are
    // not empty, and [false] is on because it has one element.
    void truthiness_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("expected");
        QTest::newRow("true") << QByteArray("true") << true;
        QTest::newRow("false") << QByteArray("false") << false;
        QTest::newRow("null") << QByteArray("null") << false;
        QTest::newRow("zero") << QByteArray("0") << false;
        QTest::newRow("zero float") << QByteArray("0.0") << false;
        QTest::newRow("one") << QByteArray("1") << true;
        QTest::newRow("negative") << QByteArray("-1") << true;
        QTest::newRow("small float") << QByteArray("0.001") << true;
        QTest::newRow("empty text") << QByteArray("\"\"") << false;
        QTest::newRow("text false") << QByteArray("\"false\"") << true;
        QTest::newRow("text no") << QByteArray("\"no\"") << true;
        QTest::newRow("text 0") << QByteArray("\"0\"") << true;
        QTest::newRow("empty array") << QByteArray("[]") << false;
        QTest::newRow("array of false") << QByteArray("[false]") << true;
        QTest::newRow("empty object") << QByteArray("{}") << false;
        QTest::newRow("object") << QByteArray("{\"a\": 0}") << true;
    }
    void truthiness()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, expected);
        QCOMPARE(json_truthy(Json::parse(value.toStdString())), expected);
        // For a key that is present, setting_enabled has to agree with json_truthy on the same
        // value.
        Json settings = Json::object();
        settings["ai_enabled"] = Json::parse(value.toStdString());
        QCOMPARE(setting_enabled(settings, "ai_enabled"), expected);
    }

    // Only the key that is asked for decides. With ai_enabled off, ai_gemini_enabled still reports
    // on when it is missing, so a caller that needs both switches has to ask for both.
    void a_missing_switch_counts_as_on()
    {
        QVERIFY(setting_enabled(J("{}"), "ai_gemini_enabled"));
        QVERIFY(setting_enabled(J("{'ai_enabled': false}"), "ai_gemini_enabled"));
        QVERIFY(!setting_enabled(J("{'ai_enabled': false}"), "ai_enabled"));
    }

    // A row names only the entries that end up different from the default table. snippets_with
    // replaces a whole entry, so a change has to spell out both name and text, even the one that
    // kept its default.
    void snippet_merge_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QByteArray>("changes");  // entries that differ from the defaults
        QTest::newRow("not an object") << quoted("['F1']") << quoted("{}");
        QTest::newRow("name only keeps the default text")
            << quoted("{'F3': {'name': 'Sign'}}") << quoted("{'F3': {'name': 'Sign', 'text': ''}}");
        // F1 starts as 数字付き段落 with the text '1. '; only the text is replaced here.
        QTest::newRow("text only keeps the default name")
            << quoted("{'F1': {'text': '* '}}") << quoted("{'F1': {'name': '数字付き段落', 'text': '* '}}");
        // An empty string is a real choice by the user, so F2 loses its default name and text
        // instead of falling back to them.
        QTest::newRow("empty texts count as present")
            << quoted("{'F2': {'name': '', 'text': ''}}") << quoted("{'F2': {'name': '', 'text': ''}}");
        // In F1 neither the number nor the null is text, so both members fall back and the entry
        // equals its default, which is why it is not among the changes. F4 falls back for the name
        // alone.
        QTest::newRow("non-text members count as missing")
            << quoted("{'F1': {'name': 5, 'text': null}, 'F4': {'name': ['x'], 'text': 'ok'}}")
            << quoted("{'F4': {'name': '未設定', 'text': 'ok'}}");
        QTest::newRow("entry that is not an object is ignored")
            << quoted("{'F5': 'Sign', 'F6': ['a', 'b']}") << quoted("{}");
        // F11 lies outside the table, f1 does not match F1 because case counts, and the extra
        // member of F7 is not carried over.
        QTest::newRow("other keys and members are dropped")
            << quoted("{'F11': {'name': 'x', 'text': 'y'}, 'f1': {'name': 'lower'}, "
                      "'F7': {'name': 'n', 'text': 't', 'extra': 1}}")
            << quoted("{'F7': {'name': 'n', 'text': 't'}}");
    }
    void snippet_merge()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QByteArray, changes);
        const Json merged = merge_custom_settings_json(Json::parse(stored.toStdString()));
        QCOMPARE(json_text(merged), json_text(snippets_with(Json::parse(changes.toStdString()))));
    }

    // The order is that of the keys on the keyboard. Sorting the names as text would put F10 right
    // after F1, so the table has to keep the order in which it was filled.
    void default_table_is_f1_to_f10_in_order()
    {
        const Json table = default_custom_settings();
        QStringList keys;
        for (auto it = table.begin(); it != table.end(); ++it)
            keys << QString::fromStdString(it.key());
        QCOMPARE(keys, QStringList({"F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10"}));
        QCOMPARE(json_text(table["F1"]), json_text(J("{'name': '数字付き段落', 'text': '1. '}")));
        QCOMPARE(json_text(table["F2"]), json_text(J("{'name': '箇条書き', 'text': '- '}")));
        QCOMPARE(json_text(table["F10"]), json_text(J("{'name': '未設定', 'text': ''}")));
    }

    // Each row sets up settings.json and the older setting.txt, then gives the record, the
    // needs_save flag and the console output that loading must produce. The flag is set when keys
    // were missing or of an unusable type, when the file could not be used, or when setting.txt
    // was read to its end. Values that were merely converted or completed in memory do not set it.
    void loading_settings_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("legacy");
        QTest::addColumn<QByteArray>("snippet_changes");
        // The whole record, with 'S' where the merged snippet table goes.
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<bool>("needs_save");
        // An empty text means that nothing at all may be printed; otherwise the output must
        // contain this text.
        QTest::addColumn<QString>("console");

        // Differs from the defaults in ai_gemini_enabled and in the file list, so a loader that
        // fell back to the defaults would be noticed.
        const QByteArray complete =
            quoted("{'custom_settings': {}, 'ai_enabled': true, 'ai_gemini_enabled': false, "
                   "'frequently_used_files': ['/a.md']}");
        const QByteArray complete_expected =
            quoted("{'custom_settings': 'S', 'ai_enabled': true, 'ai_gemini_enabled': false, "
                   "'frequently_used_files': ['/a.md']}");
        const QByteArray no_snippets =
            quoted("{'ai_enabled': true, 'ai_gemini_enabled': false, 'frequently_used_files': ['/a.md']}");
        // A snippet table that was missing is added behind the existing keys, while in the
        // complete file it keeps its place at the front.
        const QByteArray no_snippets_expected =
            quoted("{'ai_enabled': true, 'ai_gemini_enabled': false, 'frequently_used_files': ['/a.md'], "
                   "'custom_settings': 'S'}");
        const QByteArray defaults =
            quoted("{'custom_settings': 'S', 'ai_enabled': true, 'ai_gemini_enabled': true, "
                   "'frequently_used_files': []}");
        // Only the fixed start of the message is compared, because the parser's own wording
        // follows it.
        const QString read_failure = QStringLiteral("[settings] JSON読み込みに失敗しました: ");

        // A missing file is the normal first start: it asks for a write but prints nothing.
        QTest::newRow("no file") << absent << absent << quoted("{}") << defaults << true << QString();
        QTest::newRow("complete file") << complete << absent << quoted("{}") << complete_expected << false
                                       << QString();
        // The missing text of F3 is filled in the record only, so a file like this is not
        // rewritten just for being loaded.
        QTest::newRow("snippet with only a name is no reason to write")
            << quoted("{'custom_settings': {'F3': {'name': 'Sign'}}, 'ai_enabled': true, "
                      "'ai_gemini_enabled': false, 'frequently_used_files': ['/a.md']}")
            << absent << quoted("{'F3': {'name': 'Sign', 'text': ''}}") << complete_expected << false << QString();
        // The text no is not empty and becomes true, while 0 becomes false. The record holds real
        // booleans afterwards, and needs_save stays false.
        QTest::newRow("switches converted without a write")
            << quoted("{'custom_settings': {}, 'ai_enabled': 'no', 'ai_gemini_enabled': 0, "
                      "'frequently_used_files': []}")
            << absent << quoted("{}")
            << quoted("{'custom_settings': 'S', 'ai_enabled': true, 'ai_gemini_enabled': false, "
                      "'frequently_used_files': []}")
            << false << QString();
        // The list is repaired where it stands, and the missing switch is appended as true at the
        // end of the record.
        QTest::newRow("missing switch and text instead of list")
            << quoted("{'custom_settings': {}, 'ai_gemini_enabled': true, 'frequently_used_files': '/a.md'}")
            << absent << quoted("{}")
            << quoted("{'custom_settings': 'S', 'ai_gemini_enabled': true, 'frequently_used_files': [], "
                      "'ai_enabled': true}")
            << true << QString();
        // Keys the program does not know have to survive a load and save, including their position
        // and a null value.
        QTest::newRow("unknown keys stay where they are")
            << quoted("{'window': {'w': 3}, 'custom_settings': {}, 'ai_enabled': false, "
                      "'ai_gemini_enabled': true, 'frequently_used_files': [], 'zzz': null}")
            << absent << quoted("{}")
            << quoted("{'window': {'w': 3}, 'custom_settings': 'S', 'ai_enabled': false, "
                      "'ai_gemini_enabled': true, 'frequently_used_files': [], 'zzz': null}")
            << false << QString();
        // This parses, so there is no read failure to report, but without an object at the top
        // there is nothing to use and the defaults apply.
        QTest::newRow("top level array") << quoted("[1, 2]") << absent << quoted("{}") << defaults << true
                                         << QString();
        QTest::newRow("broken JSON") << QByteArray("{\"ai_enabled\": tru") << absent << quoted("{}") << defaults
                                     << true << read_failure;
        // The byte 0xFF never occurs in UTF-8, so the parser rejects the file and it is treated
        // like broken syntax.
        QTest::newRow("not UTF-8") << QByteArray("{\"a\": \"\xff\"}") << absent << quoted("{}") << defaults
                                   << true << read_failure;

        // Fields are separated by tabs: key, name, text. F1 ends in CR LF; the CR goes but the
        // space after the asterisk stays. The F2 line has two fields and is skipped, as are the
        // lines without a tab. The key is trimmed, so ' F3 ' matches, but name and text keep their
        // spaces and a fourth field is ignored. The second F4 line wins over the first, and F12 is
        // not in the table.
        const QByteArray legacy = QByteArray("F1\tList\t* \r\n"
                                             "F2\tonly two fields\n"
                                             "no tab at all\n"
                                             "\n"
                                             " F3 \t Name \t Text \tignored\n"
                                             "F4\told\told\n"
                                             "F4\tnew\tnew\n"
                                             "F12\tx\ty\n");
        const QByteArray legacy_changes = quoted("{'F1': {'name': 'List', 'text': '* '}, "
                                                 "'F3': {'name': ' Name ', 'text': ' Text '}, "
                                                 "'F4': {'name': 'new', 'text': 'new'}}");
        QTest::newRow("setting.txt when settings have no snippets")
            << no_snippets << legacy << legacy_changes << no_snippets_expected << true << QString();
        // The byte order mark has to be removed, or the first key would not match F2. The literal
        // is split in two because the F of F2 is a hex digit and would otherwise be read as part
        // of the escape before it.
        QTest::newRow("setting.txt without settings.json")
            << absent << QByteArray("\xEF\xBB\xBF" "F2\tBullet\t+ \n")
            << quoted("{'F2': {'name': 'Bullet', 'text': '+ '}}") << defaults << true << QString();
        // No line changes a snippet, yet the old file was read without an error, so the default
        // table goes into the record and a write is requested.
        QTest::newRow("empty setting.txt is still taken over")
            << no_snippets << QByteArray() << quoted("{}") << no_snippets_expected << true << QString();
        // A text in custom_settings counts as no snippets at all, so the old file is used, and the
        // result takes the place of the text at the front of the record.
        QTest::newRow("setting.txt when snippets are not an object")
            << quoted("{'custom_settings': 'x', 'ai_enabled': true, 'ai_gemini_enabled': false, "
                      "'frequently_used_files': ['/a.md']}")
            << legacy << legacy_changes << complete_expected << true << QString();
        // The stored table is empty but it is an object, and that is enough to keep the old file
        // out.
        QTest::newRow("setting.txt ignored when snippets are stored")
            << complete << legacy << quoted("{}") << complete_expected << false << QString();
        QTest::newRow("setting.txt broken midway keeps what came before, without a write")
            << no_snippets << QByteArray("F1\tList\t* \nF2\tbad\t\xff\nF3\tlater\tlater\n")
            << quoted("{'F1': {'name': 'List', 'text': '* '}}") << no_snippets_expected << false
            << QStringLiteral("[settings] 旧setting.txtの読み込みに失敗しました: line 2");
    }
    void loading_settings()
    {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, legacy);
        QFETCH(QByteArray, snippet_changes);
        QFETCH(QByteArray, expected);
        QFETCH(bool, needs_save);
        QFETCH(QString, console);

        TestEnv t;
        if (file != absent)
            t.write_file(QStringLiteral("settings.json"), file);
        if (legacy != absent)
            t.write_file(QStringLiteral("setting.txt"), legacy);
        ConsoleCapture captured;
        const SettingsLoad load =
            load_settings_record(t.path(QStringLiteral("settings.json")), t.path(QStringLiteral("setting.txt")));

        Json record = Json::parse(expected.toStdString());
        // Assigning to a key that exists keeps its position, so the 'S' in a row also fixes where
        // the table must appear in the record.
        record["custom_settings"] = snippets_with(Json::parse(snippet_changes.toStdString()));
        QCOMPARE(json_text(load.record), json_text(record));
        QCOMPARE(load.needs_save, needs_save);
        if (console.isEmpty())
            QVERIFY2(captured.lines().isEmpty(), qPrintable(captured.lines().join('\n')));
        else
            QVERIFY2(captured.contains(console), qPrintable(captured.lines().join('\n')));
        // Loading never writes; the caller decides.
        QCOMPARE(t.read_file(QStringLiteral("settings.json")), file == absent ? QByteArray() : file);
        // Taking over the old snippets leaves setting.txt as it was.
        QCOMPARE(t.read_file(QStringLiteral("setting.txt")), legacy == absent ? QByteArray() : legacy);
    }

    // Before replacing a file, write_json_file looks at what is there. Content that is not a JSON
    // object is kept as a copy under another name; a proper object is simply replaced.
    void replacing_a_damaged_file_keeps_it_aside_data()
    {
        QTest::addColumn<QByteArray>("previous");
        QTest::addColumn<bool>("kept");
        QTest::newRow("broken JSON") << QByteArray("{\"a\": ") << true;
        QTest::newRow("top level array") << quoted("['x']") << true;
        QTest::newRow("top level text") << quoted("'x'") << true;
        QTest::newRow("not UTF-8") << QByteArray("{\"a\": \"\xfe\"}") << true;
        QTest::newRow("an object") << quoted("{'old': 1}") << false;
        // Zero bytes are not valid JSON, so an empty file gets a copy as well, itself empty.
        QTest::newRow("empty file") << QByteArray() << true;
    }
    void replacing_a_damaged_file_keeps_it_aside()
    {
        QFETCH(QByteArray, previous);
        QFETCH(bool, kept);
        TestEnv t;
        const QString path = t.write_file(QStringLiteral("secret.json"), previous);
        ConsoleCapture captured;
        QString error;
        QVERIFY(write_json_file(path, J("{'new': true}"), QStringLiteral("secret"), &error));
        QCOMPARE(t.read_file(QStringLiteral("secret.json")), QByteArray("{\n  \"new\": true\n}"));
        const QStringList copies = damaged_copies(t.dir.path(), QStringLiteral("secret.json"));
        QCOMPARE(copies.size(), kept ? 1 : 0);
        if (kept) {
            // The first copy carries only the date and time, as in
            // secret.json.damaged-20240131_235959; the anchors rule out any further suffix.
            QVERIFY(copies.first().contains(QRegularExpression("^secret\\.json\\.damaged-\\d{8}_\\d{6}$")));
            QCOMPARE(t.read_file(copies.first()), previous);
            QVERIFY(captured.contains(QStringLiteral("[secret] ")));
            // The message has to name the copy, as nothing else tells the user where the old
            // content went.
            QVERIFY(captured.contains(copies.first()));
        }
    }

    // The three rounds normally finish within one second, where the time stamp in the name is the
    // same. The second and third copy therefore need names of their own, or earlier content would
    // be lost.
    void damaged_copies_never_overwrite_each_other()
    {
        TestEnv t;
        const QString path = t.path(QStringLiteral("settings.json"));
        for (const QByteArray &broken : {QByteArray("one{"), QByteArray("two{"), QByteArray("three{")}) {
            t.write_file(QStringLiteral("settings.json"), broken);
            QVERIFY(write_json_file(path, J("{}"), QStringLiteral("settings"), nullptr));
        }
        QStringList contents;
        for (const QString &copy : damaged_copies(t.dir.path(), QStringLiteral("settings.json")))
            contents << QString::fromUtf8(t.read_file(copy));
        // The folder lists the copies by file name, which says nothing certain about their
        // content, so the contents are sorted before comparing; three comes before two.
        contents.sort();
        QCOMPARE(contents, QStringList({"one{", "three{", "two{"}));
    }

    // The new content is longer than the 8 bytes that FileSizeLimit lets through, so the write
    // breaks off partway. The old file can only come out whole if the new bytes never go straight
    // into it.
    void a_failed_write_leaves_the_previous_file()
    {
        TestEnv t;
        const QByteArray previous = quoted("{'ai_enabled': false}");
        const QString path = t.write_file(QStringLiteral("settings.json"), previous);
        QString error;
        bool written = true;
        {
            // The limit applies to the whole process. The inner block lifts it before the checks,
            // whose own log output may also go to a file.
            FileSizeLimit limit;
            written = write_json_file(path, J("{'ai_enabled': true, 'frequently_used_files': []}"),
                                      QStringLiteral("settings"), &error);
        }
        QVERIFY(!written);
        QVERIFY(!error.isEmpty());
        QCOMPARE(t.read_file(QStringLiteral("settings.json")), previous);
        // The pattern would also match a leftover temporary file or a damaged copy; a failed write
        // over a valid file must leave neither.
        QCOMPARE(QDir(t.dir.path()).entryList({"settings.json*"}, QDir::Files), QStringList{"settings.json"});
    }

    // The sections exist twice, in the file and in the settings already loaded. Their content is
    // taken from the file, and both places lose them.
    void migration_moves_credential_sections_out()
    {
        TestEnv t;
        const QString path = t.write_file(
            QStringLiteral("settings.json"),
            quoted("{'ai_enabled': false, 'gemini_settings': {'api_key': 'k', 'model': 'm'}, "
                   "'wordpress_settings': {'password': 'p'}, 'frequently_used_files': []}"));
        // These sections are empty on purpose: the k and p expected in the result can then only
        // come from the file.
        Json settings = J("{'custom_settings': {}, 'gemini_settings': {}, 'wordpress_settings': {}, 'x': 1}");
        ConsoleCapture captured;
        const std::optional<Json> found = migrate_secrets_from_settings(path, settings);
        QVERIFY(found);
        QCOMPARE(json_text(*found), json_text(J("{'gemini_settings': {'api_key': 'k', 'model': 'm'}, "
                                                "'wordpress_settings': {'password': 'p'}}")));
        // The file is rewritten from its own content, so it keeps ai_enabled and does not gain
        // custom_settings or x from the settings in memory.
        QCOMPARE(t.read_file(QStringLiteral("settings.json")),
                 QByteArray("{\n  \"ai_enabled\": false,\n  \"frequently_used_files\": []\n}"));
        QCOMPARE(json_text(settings), json_text(J("{'custom_settings': {}, 'x': 1}")));
        QVERIFY(captured.contains(QStringLiteral("[secret] 機密情報をsettings.jsonからsecret.jsonに移行しました。")));
        QVERIFY(!captured.contains(QStringLiteral("'k'")));
    }

    // Without a section in the file there is nothing to move, and then the settings in memory must
    // stay untouched too, even though they hold lm_studio_settings, which is itself a secret
    // section.
    void migration_without_sections_changes_nothing_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("console");
        QTest::newRow("no file") << absent << QString();
        QTest::newRow("no sections") << quoted("{'ai_enabled': true}") << QString();
        // Only the top level is searched; a section inside an array element is not found and gives
        // no message.
        QTest::newRow("top level array") << quoted("[{'gemini_settings': {}}]") << QString();
        // Unlike the other rows, this one cannot be parsed, so it is reported; the file still
        // stays as it is.
        QTest::newRow("broken") << QByteArray("{\"gemini_settings\"") << QStringLiteral("[secret] 設定の移行に失敗しました: ");
    }
    void migration_without_sections_changes_nothing()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, console);
        TestEnv t;
        if (file != absent)
            t.write_file(QStringLiteral("settings.json"), file);
        Json settings = J("{'lm_studio_settings': {}}");
        ConsoleCapture captured;
        QVERIFY(!migrate_secrets_from_settings(t.path(QStringLiteral("settings.json")), settings));
        QCOMPARE(json_text(settings), json_text(J("{'lm_studio_settings': {}}")));
        QCOMPARE(t.read_file(QStringLiteral("settings.json")), file == absent ? QByteArray() : file);
        QCOMPARE(captured.lines().isEmpty(), console.isEmpty());
        if (!console.isEmpty())
            QVERIFY(captured.contains(console));
    }

    // An account ends up in unresolved when its section is missing or is not an object, or when
    // the store failed to answer. An entry that the store simply does not have counts as resolved.
    // Saving uses this list to tell a secret the user emptied from one that was never loaded.
    void reading_secrets_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("migrated");  // what the migration yields, when it is asked
        // The keys are account names, made of section and member: gemini_settings.api_key is the
        // member api_key of gemini_settings.
        QTest::addColumn<QByteArray>("store");     // entries before
        QTest::addColumn<bool>("store_fails");
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<bool>("write_now");
        QTest::addColumn<QStringList>("unresolved");

        const QByteArray defaults = QByteArray::fromStdString(default_secret_record().dump());
        const QByteArray no_store = quoted("{}");
        QTest::newRow("missing file gets the defaults")
            << absent << absent << no_store << false << defaults << true << QStringList();
        // dump() without an indent puts no space after the colon, so the text to be replaced must
        // not have one either.
        QTest::newRow("missing file takes the API key from the store")
            << absent << absent << quoted("{'gemini_settings.api_key': 'from store'}") << false
            << QByteArray(defaults).replace("\"api_key\":\"\"", "\"api_key\":\"from store\"") << true
            << QStringList();
        // Migrated sections take the place of the default record and are not mixed with it. The
        // two other sections stay missing, so their accounts are unresolved, while the password
        // from the store joins the migrated username.
        QTest::newRow("missing file takes migrated sections only")
            << absent << quoted("{'wordpress_settings': {'username': 'u'}}")
            << quoted("{'wordpress_settings.password': 'pw'}") << false
            << quoted("{'wordpress_settings': {'username': 'u', 'password': 'pw'}}") << true
            << QStringList({"gemini_settings.api_key", "lm_studio_settings.api_key"});
        // The value in the file wins over the older one in the store. The write is requested so
        // that the next save moves the password into the store and out of the file.
        QTest::newRow("plain password in the file is kept and asks for a write")
            << quoted("{'wordpress_settings': {'username': 'u', 'password': 'plain', 'url': ''}}") << absent
            << quoted("{'wordpress_settings.password': 'older'}") << false
            << quoted("{'wordpress_settings': {'username': 'u', 'password': 'plain', 'url': ''}}") << true
            << QStringList({"gemini_settings.api_key", "lm_studio_settings.api_key"});
        // An empty api_key and a missing password are both looked up. What comes from the store
        // does not belong in the file, so filling them in is no reason to write.
        QTest::newRow("empty field is filled from the store without a write")
            << quoted("{'gemini_settings': {'api_key': '', 'model': 'm'}, 'wordpress_settings': {'url': 'x'}}")
            << absent << quoted("{'gemini_settings.api_key': 'K', 'wordpress_settings.password': 'P'}") << false
            << quoted("{'gemini_settings': {'api_key': 'K', 'model': 'm'}, "
                      "'wordpress_settings': {'url': 'x', 'password': 'P'}}")
            << false << QStringList({"lm_studio_settings.api_key"});
        // When the store has no entry, no empty member is added. Only lm_studio_settings is
        // unresolved, because the other two sections exist and were looked up.
        QTest::newRow("nothing stored leaves the sections as they are")
            << quoted("{'gemini_settings': {'model': 'm'}, 'wordpress_settings': {}, 'other': [1]}") << absent
            << no_store << false << quoted("{'gemini_settings': {'model': 'm'}, 'wordpress_settings': {}, 'other': [1]}")
            << false << QStringList({"lm_studio_settings.api_key"});
        // A text has no room for a member, so the stored K is not used. Listing the account as
        // unresolved keeps a later save with an empty key from deleting K.
        QTest::newRow("section that is not an object is not looked up")
            << quoted("{'gemini_settings': 'x', 'wordpress_settings': {}}") << absent
            << quoted("{'gemini_settings.api_key': 'K'}") << false
            << quoted("{'gemini_settings': 'x', 'wordpress_settings': {}}") << false
            << QStringList({"gemini_settings.api_key", "lm_studio_settings.api_key"});
        QTest::newRow("store failure counts as empty")
            << quoted("{'gemini_settings': {}, 'wordpress_settings': {}}") << absent << no_store << true
            << quoted("{'gemini_settings': {}, 'wordpress_settings': {}}") << false
            << QStringList({"gemini_settings.api_key", "lm_studio_settings.api_key", "wordpress_settings.password"});
        // All three accounts are unresolved although the store holds K, since an empty record has
        // no section to put it in. No write is requested, so the damaged file stays available.
        QTest::newRow("broken file is an empty record, not rewritten")
            << QByteArray("{\"gemini_settings\": {") << absent << quoted("{'gemini_settings.api_key': 'K'}") << false
            << quoted("{}") << false << QStringList({"gemini_settings.api_key", "lm_studio_settings.api_key", "wordpress_settings.password"});
        QTest::newRow("top level array is an empty record")
            << quoted("[{'gemini_settings': {}}]") << absent << no_store << false << quoted("{}") << false
            << QStringList({"gemini_settings.api_key", "lm_studio_settings.api_key", "wordpress_settings.password"});
    }
    void reading_secrets()
    {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, migrated);
        QFETCH(QByteArray, store);
        QFETCH(bool, store_fails);
        QFETCH(QByteArray, record);
        QFETCH(bool, write_now);
        QFETCH(QStringList, unresolved);

        TestEnv t;
        if (file != absent)
            t.write_file(QStringLiteral("secret.json"), file);
        MemoryCredentialStore credentials;
        const Json entries = Json::parse(store.toStdString());
        for (auto it = entries.begin(); it != entries.end(); ++it)
            credentials.entries.insert(QString::fromStdString(it.key()), QString::fromStdString(it.value()));
        if (store_fails)
            credentials.failure = QStringLiteral("The keyring is locked");
        int migrations = 0;
        ConsoleCapture captured;
        const SecretLoad load = read_secret_record(
            t.path(QStringLiteral("secret.json")),
            [&]() -> std::optional<Json> {
                // Counts the calls, because the migration may run only when secret.json is
                // missing. A file that exists but is broken must not start it.
                ++migrations;
                if (migrated == absent)
                    return std::nullopt;
                return Json::parse(migrated.toStdString());
            },
            credentials);

        QCOMPARE(json_text(load.record), json_text(Json::parse(record.toStdString())));
        QCOMPARE(load.write_now, write_now);
        QCOMPARE(load.unresolved_accounts, unresolved);
        QCOMPARE(migrations, file == absent ? 1 : 0);
        // Even when write_now is set, reading has written nothing; the flag only asks the caller
        // to do so.
        QCOMPARE(t.read_file(QStringLiteral("secret.json")), file == absent ? QByteArray() : file);
        if (store_fails)
            QVERIFY(captured.contains(QStringLiteral("[secret] ")) && captured.contains(QStringLiteral("The keyring is locked")));
        // Picks the rows whose file cannot be parsed. A top level array is valid JSON and needs no
        // message, and the mark for a missing file is not JSON, so it has to be excluded first.
        if (file != absent && !Json::accept(file.toStdString()))
            QVERIFY(captured.contains(QStringLiteral("[secret] JSON読み込みに失敗しました: ")));
    }

    // Each row gives the record to save together with the store before and after, so an entry
    // deleted or left behind by mistake shows up as well as a wrong value.
    void saving_secrets_data()
    {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QByteArray>("store_before");
        QTest::addColumn<QStringList>("unresolved");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("store_after");
        // A secret's member is left out of the file altogether instead of being written as an
        // empty text; username and url keep their order around the gap.
        QTest::newRow("secrets go to the store, the rest to the file")
            << quoted("{'gemini_settings': {'api_key': 'K1', 'model': 'm'}, 'lm_studio_settings': {}, "
                      "'wordpress_settings': {'username': 'u', 'password': 'P1', 'url': 'x'}}")
            << quoted("{}") << QStringList()
            << QByteArray("{\n  \"gemini_settings\": {\n    \"model\": \"m\"\n  },\n  \"lm_studio_settings\": {},\n"
                          "  \"wordpress_settings\": {\n    \"username\": \"u\",\n    \"url\": \"x\"\n  }\n}")
            << quoted("{'gemini_settings.api_key': 'K1', 'wordpress_settings.password': 'P1'}");
        // The empty password is a request to delete P. The record has no api_key member at all,
        // which says nothing about K, so K stays.
        QTest::newRow("empty secret deletes its entry, absent one leaves it")
            << quoted("{'gemini_settings': {'model': 'm'}, 'wordpress_settings': {'password': ''}}")
            << quoted("{'gemini_settings.api_key': 'K', 'wordpress_settings.password': 'P'}") << QStringList()
            << QByteArray("{\n  \"gemini_settings\": {\n    \"model\": \"m\"\n  },\n  \"wordpress_settings\": {}\n}")
            << quoted("{'gemini_settings.api_key': 'K'}");
        // Both secrets are empty, but only the password is marked as unresolved. Its empty value
        // may just mean that loading failed, so P is kept while K is deleted. Without this rule, a
        // start with a locked keyring followed by a save would wipe the stored password.
        QTest::newRow("an empty secret never loaded deletes nothing")
            << quoted("{'gemini_settings': {'api_key': ''}, 'wordpress_settings': {'password': ''}}")
            << quoted("{'gemini_settings.api_key': 'K', 'wordpress_settings.password': 'P'}")
            << QStringList({"wordpress_settings.password"})
            << QByteArray("{\n  \"gemini_settings\": {},\n  \"wordpress_settings\": {}\n}")
            << quoted("{'wordpress_settings.password': 'P'}");
        // The unresolved mark only holds back deletion. A value that is not empty was entered by
        // the user and replaces P.
        QTest::newRow("a secret typed after a failed load is stored")
            << quoted("{'wordpress_settings': {'password': 'new'}}") << quoted("{'wordpress_settings.password': 'P'}")
            << QStringList({"wordpress_settings.password"})
            << QByteArray("{\n  \"wordpress_settings\": {}\n}") << quoted("{'wordpress_settings.password': 'new'}");
        // Only fixed pairs of section and member count as secrets. A password in any other section
        // goes to the file, and a known section that is a text is written through without touching
        // its entry in the store.
        QTest::newRow("sections that are not objects are written as they are")
            << quoted("{'gemini_settings': 'api_key', 'other': {'password': 'not a secret'}}")
            << quoted("{'gemini_settings.api_key': 'K'}") << QStringList()
            << QByteArray("{\n  \"gemini_settings\": \"api_key\",\n  \"other\": {\n    \"password\": \"not a secret\"\n  }\n}")
            << quoted("{'gemini_settings.api_key': 'K'}");
        QTest::newRow("Japanese secret")
            << quoted("{'wordpress_settings': {'password': 'パスワード'}}") << quoted("{}") << QStringList()
            << QByteArray("{\n  \"wordpress_settings\": {}\n}") << quoted("{'wordpress_settings.password': 'パスワード'}");
    }
    void saving_secrets()
    {
        QFETCH(QByteArray, record);
        QFETCH(QByteArray, store_before);
        QFETCH(QStringList, unresolved);
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, store_after);

        TestEnv t;
        MemoryCredentialStore credentials;
        const Json before = Json::parse(store_before.toStdString());
        for (auto it = before.begin(); it != before.end(); ++it)
            credentials.entries.insert(QString::fromStdString(it.key()), QString::fromStdString(it.value()));
        const Json data = Json::parse(record.toStdString());
        ConsoleCapture captured;
        QVERIFY(save_secret_record(t.path(QStringLiteral("secret.json")), data, credentials, unresolved));
        QCOMPARE(t.read_file(QStringLiteral("secret.json")), file);
        // Turned back into JSON to be compared as text, so store_after has to list the accounts in
        // the order in which the store iterates over them.
        Json entries = Json::object();
        for (auto it = credentials.entries.cbegin(); it != credentials.entries.cend(); ++it)
            entries[it.key().toStdString()] = it.value().toStdString();
        QCOMPARE(json_text(entries), json_text(Json::parse(store_after.toStdString())));
        QCOMPARE(json_text(data), json_text(Json::parse(record.toStdString())));
        // These are the secrets that the rows save. The list is fixed, so a row with a new value
        // is covered only once the value is added here.
        for (const char *secret : {"K1", "P1", "パスワード", "new"})
            QVERIFY(!captured.contains(QString::fromUtf8(secret)));
    }

    // Saving still succeeds when the store refuses, because the file itself was written. The key
    // is then in neither place: it is dropped from the file instead of being kept there in plain
    // text, and the console message is the only sign of the loss.
    void a_store_that_fails_keeps_secrets_out_of_the_file()
    {
        TestEnv t;
        MemoryCredentialStore credentials;
        credentials.failure = QStringLiteral("No such interface org.freedesktop.Secret");
        QStringList unresolved;
        ConsoleCapture captured;
        QVERIFY(save_secret_record(t.path(QStringLiteral("secret.json")),
                                   J("{'gemini_settings': {'api_key': 'k-123'}, 'wordpress_settings': {'password': ''}}"),
                                   credentials, unresolved));
        QCOMPARE(t.read_file(QStringLiteral("secret.json")),
                 QByteArray("{\n  \"gemini_settings\": {},\n  \"wordpress_settings\": {}\n}"));
        // One line is for storing the API key and one for deleting the empty password, which is
        // attempted because nothing is marked as unresolved. The missing LM Studio section causes
        // no call and so no line.
        QCOMPARE(captured.lines().size(), 2);
        for (const QString &line : captured.lines()) {
            QVERIFY(line.startsWith(QStringLiteral("[secret] ")));
            QVERIFY(line.contains(QStringLiteral("No such interface org.freedesktop.Secret")));
            QVERIFY(!line.contains(QStringLiteral("k-123")));
        }
    }

    // Here the store works and only the file fails. The result is false and the old file survives,
    // but the store is not rolled back.
    void a_failed_secret_file_write_is_reported()
    {
        TestEnv t;
        const QByteArray previous = quoted("{'wordpress_settings': {'username': 'old'}}");
        const QString path = t.write_file(QStringLiteral("secret.json"), previous);
        MemoryCredentialStore credentials;
        QStringList unresolved;
        ConsoleCapture captured;
        bool written = true;
        {
            FileSizeLimit limit;
            // The size limit concerns files only, so the in-memory store accepts the password as
            // usual.
            written = save_secret_record(path, J("{'wordpress_settings': {'username': 'new', 'password': 'pw'}}"),
                                         credentials, unresolved);
        }
        QVERIFY(!written);
        QCOMPARE(t.read_file(QStringLiteral("secret.json")), previous);
        QVERIFY(captured.contains(QStringLiteral("[secret] JSON保存に失敗しました: ")));
        // After such a failure the new password sits beside the old username, and saving again
        // brings the two back in step.
        QCOMPARE(credentials.entries.value(QStringLiteral("wordpress_settings.password")), QStringLiteral("pw"));
    }

    // Only the presence of the key counts, so wordpress_settings keeps its text value. The missing
    // sections are appended behind what is already there, and extra stays in its place.
    void missing_sections_are_added_as_empty_objects()
    {
        Json record = J("{'wordpress_settings': 'x', 'extra': 1}");
        add_missing_secret_sections(record);
        QCOMPARE(json_text(record), json_text(J("{'wordpress_settings': 'x', 'extra': 1, 'gemini_settings': {}, "
                                                "'lm_studio_settings': {}}")));
    }
};

// None of these cases opens a window, so they run on a QCoreApplication and need no display.
QTEST_GUILESS_MAIN(TestSettingsFiles)
#include "tst_settings_files.moc"
