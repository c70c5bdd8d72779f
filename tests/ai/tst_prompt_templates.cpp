/*
 * Checks how prompt templates are filled, read and stored. The first tests work in memory: a
 * selection is put into a prompt, and parsed JSON is turned into a list by rules that drop bad
 * entries or refuse the whole value. The last one takes a file through reading, saving and reading
 * again in a fresh temporary directory, so its rows share nothing. It looks at the raw bytes too,
 * because the layout of the file and the copy of a damaged one are part of what is promised.
 */
#include "ai/prompt_templates.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using prompt_templates::List;
using Json = nlohmann::ordered_json;

// Lets a whole list be a test column and be fetched back by type. It has to stand at global scope,
// outside the anonymous namespace.
Q_DECLARE_METATYPE(prompt_templates::List)

namespace {

// A file that cannot be opened gives a null array, which the checks on its contents then reject.
QByteArray read_all(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Returns nothing because QVERIFY leaves the function with a bare return when it fails.
void write_all(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QStringList kept_aside(const QDir &dir)
{
    return dir.entryList({QStringLiteral("prompt_templates.json.damaged-*")}, QDir::Files);
}

} // namespace

class TestPromptTemplates : public QObject
{
    Q_OBJECT
private slots:
    void the_selection_fills_the_prompt_data()
    {
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("selection");
        QTest::addColumn<QString>("sent");
        QTest::newRow("once") << "直して:\n\n{text}" << "本文" << "直して:\n\n本文";
        QTest::newRow("twice") << "{text} / {text}" << "a" << "a / a";
        // Qt's text cursors mark paragraph ends in a selection with U+2029, and U+2028 is a line
        // break within one. Both have to become "\n" before the text is sent.
        QTest::newRow("lines of a selection") << "要約:{text}" << QStringLiteral("一行目\u2029二行目\u2028三")
                                              << "要約:一行目\n二行目\n三";
        // The prompt is gone through once: text just put in is not searched again, or the
        // selection's own {text} would be replaced too.
        QTest::newRow("a {text} inside the selection stays") << "<{text}>" << "x{text}y" << "<x{text}y>";
        QTest::newRow("no placeholder: the text follows") << "校正して" << "本文" << "校正して\n\n本文";
    }
    void the_selection_fills_the_prompt()
    {
        QFETCH(QString, prompt);
        QFETCH(QString, selection);
        QFETCH(QString, sent);
        QCOMPARE(prompt_templates::fill(prompt, selection), sent);
    }

    void the_defaults()
    {
        QStringList names;
        for (const auto &t : prompt_templates::defaults()) {
            names.append(t.name);
            QVERIFY2(t.prompt.contains(prompt_templates::placeholder), qPrintable(t.name));
        }
        // The order counts as well as the names.
        QCOMPARE(names, (QStringList{"校正", "要約", "言い換え", "です・ます調に", "だ・である調に", "続きを書く"}));
    }

    void stored_lists_are_read_by_the_rules_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<bool>("usable");
        QTest::addColumn<List>("read");
        QTest::newRow("as written") << QByteArray(R"({"templates":[{"name":"A","prompt":"p {text}"}]})") << true
                                    << List{{"A", "p {text}"}};
        // Of eight entries two remain. "  A " is trimmed to "A" and kept; the empty name, B's
        // blank prompt, C's number and the bare string are dropped. The second "A" repeats a name
        // that counts after trimming, so the first wins. D stays, its unknown member ignored.
        QTest::newRow("blank, odd and repeated entries dropped, names trimmed")
            << QByteArray(R"({"templates":[{"name":"  A ","prompt":"1"},{"name":"","prompt":"x"},{"name":"B","prompt":"  "},)"
                          R"({"name":"C","prompt":3},"loose",{"name":"A","prompt":"2"},{"name":"D","prompt":"4","extra":1}]})")
            << true << List{{"A", "1"}, {"D", "4"}};
        // Differs from the rows below: an empty list is a valid choice and is returned as such,
        // while a value without a proper list gives no result at all.
        QTest::newRow("an empty list stays empty") << QByteArray(R"({"templates":[]})") << true << List{};
        QTest::newRow("no list") << QByteArray(R"({"other":[]})") << false << List{};
        QTest::newRow("a list of the wrong kind") << QByteArray(R"({"templates":{"name":"A"}})") << false << List{};
        QTest::newRow("top level array") << QByteArray(R"([{"name":"A","prompt":"p"}])") << false << List{};
    }
    void stored_lists_are_read_by_the_rules()
    {
        QFETCH(QByteArray, stored);
        QFETCH(bool, usable);
        QFETCH(List, read);
        const std::optional<List> got = prompt_templates::from_json(Json::parse(stored.toStdString()));
        QCOMPARE(got.has_value(), usable);
        if (got)
            QCOMPARE(*got, read);
    }

    void a_long_list_is_cut_at_the_cap()
    {
        List many;
        // Five more than the cap, named from t0 on. The first ones are kept, so the last survivor
        // is numbered one below the cap.
        for (int i = 0; i < prompt_templates::max_templates + 5; ++i)
            many.append({QStringLiteral("t%1").arg(i), QStringLiteral("{text}")});
        const std::optional<List> got = prompt_templates::from_json(prompt_templates::to_json(many));
        QVERIFY(got);
        QCOMPARE(got->size(), prompt_templates::max_templates);
        QCOMPARE(got->last().name, QStringLiteral("t%1").arg(prompt_templates::max_templates - 1));
    }

    // The file: missing gives the defaults, a written list comes back as it was (Japanese as it
    // is, two-space indentation), and a file that cannot be used gives the defaults and is kept
    // aside, not overwritten, when the list is next saved.
    void the_file_data()
    {
        QTest::addColumn<QByteArray>("existing");  // null: no file
        QTest::addColumn<bool>("read_error");
        QTest::addColumn<bool>("kept");
        QTest::newRow("missing") << QByteArray() << false << false;
        QTest::newRow("ours") << QByteArray(R"({"templates":[{"name":"X","prompt":"{text}"}]})") << false << false;
        QTest::newRow("not JSON") << QByteArray("{\"templates\": [") << true << true;
        QTest::newRow("JSON of another kind") << QByteArray(R"({"something":"else"})") << true << true;
    }
    void the_file()
    {
        QFETCH(QByteArray, existing);
        QFETCH(bool, read_error);
        QFETCH(bool, kept);
        QTemporaryDir dir;
        const QString path = QDir(dir.path()).filePath(prompt_templates::file_name);
        if (!existing.isNull())
            write_all(path, existing);
        // Reading comes before saving, as the damaged rows must first report their error and then
        // still have their content kept when the save replaces the file.
        const prompt_templates::FileRead first = prompt_templates::read_file(path);
        QCOMPARE(!first.error.isEmpty(), read_error);
        if (existing.isNull() || read_error)
            QCOMPARE(first.templates, prompt_templates::defaults());

        const List mine{{"敬語に", "次を敬語に:\n{text}"}, {"英訳", "Translate: {text}"}};
        QString error;
        QVERIFY2(prompt_templates::write_file(path, mine, &error), qPrintable(error));
        const prompt_templates::FileRead again = prompt_templates::read_file(path);
        QVERIFY(again.error.isEmpty());
        QCOMPARE(again.templates, mine);
        const QByteArray bytes = read_all(path);
        QVERIFY(bytes.contains("\"name\": \"敬語に\""));
        QVERIFY(bytes.contains("\n  \"templates\""));
        // Saving over a missing or a usable file must leave no copy behind; just the two unusable
        // rows expect one, and its bytes must equal the original.
        const QStringList aside = kept_aside(QDir(dir.path()));
        QCOMPARE(aside.size(), kept ? 1 : 0);
        if (kept)
            QCOMPARE(read_all(QDir(dir.path()).filePath(aside.first())), existing);
    }
};

QTEST_GUILESS_MAIN(TestPromptTemplates)
#include "tst_prompt_templates.moc"
