/*
 * Supplies the built-in templates, fills a prompt with the selected text and converts the list to
 * and from its JSON file. The rules for names, blanks and the size limit sit in from_json alone;
 * to_json writes what it is given. read_file pairs its list with a separate error, and write_file
 * uses that error to decide whether the present file must be set aside before it is replaced.
 */
#include "ai/prompt_templates.h"

#include "core/json_text.h"
#include "settings/settings_files.h"

#include <QSet>
#include <optional>

namespace prompt_templates {

List defaults()
{
    const QString only = QStringLiteral("結果の文章だけを返してください。");
    return {
        {QStringLiteral("校正"),
         QStringLiteral("次の文章の誤字脱字や文法の誤りを直してください。意味や文体は変えないでください。") + only
             + QStringLiteral("\n\n{text}")},
        {QStringLiteral("要約"), QStringLiteral("次の文章を短く要約してください。") + only + QStringLiteral("\n\n{text}")},
        {QStringLiteral("言い換え"),
         QStringLiteral("次の文章を、意味を変えずに別の表現で言い換えてください。") + only + QStringLiteral("\n\n{text}")},
        {QStringLiteral("です・ます調に"),
         QStringLiteral("次の文章を「です・ます」調に書き換えてください。") + only + QStringLiteral("\n\n{text}")},
        {QStringLiteral("だ・である調に"),
         QStringLiteral("次の文章を「だ・である」調に書き換えてください。") + only + QStringLiteral("\n\n{text}")},
        {QStringLiteral("続きを書く"),
         QStringLiteral("次の文章の続きを、同じ文体で書いてください。続きの文章だけを返してください。\n\n{text}")},
    };
}

QString fill(const QString &prompt, const QString &selection)
{
    QString text = selection;
    text.replace(QChar(0x2029), QLatin1Char('\n')).replace(QChar(0x2028), QLatin1Char('\n'));
    if (!prompt.contains(placeholder))
        return prompt + QStringLiteral("\n\n") + text;
    // One pass over the prompt: a {text} inside the selection stays as it is.
    QString out;
    qsizetype from = 0;
    // With "A {text} B" the placeholder is found at 2: "A " is copied, the selection added, and
    // from becomes 8, so the line after the loop appends " B".
    for (qsizetype at = prompt.indexOf(placeholder); at >= 0; at = prompt.indexOf(placeholder, from)) {
        out += QStringView(prompt).mid(from, at - from);
        out += text;
        from = at + placeholder.size();
    }
    out += QStringView(prompt).mid(from);
    return out;
}

Json to_json(const List &templates)
{
    Json list = Json::array();
    for (const Template &t : templates)
        list.push_back(Json{{"name", to_std(t.name)}, {"prompt", to_std(t.prompt)}});
    return Json{{"templates", std::move(list)}};
}

std::optional<List> from_json(const Json &document)
{
    // An empty array passes this test and gives an empty list, which is not the same as nothing: a
    // user who deleted every template does not get the defaults back.
    if (!document.is_object() || !document.contains("templates") || !document["templates"].is_array())
        return std::nullopt;
    List out;
    QSet<QString> names;
    for (const Json &entry : document["templates"]) {
        const QString name = text_field(entry, "name").trimmed();
        const QString prompt = text_field(entry, "prompt");
        // The prompt is trimmed for this test only and stored as written, so its own line breaks
        // survive.
        if (name.isEmpty() || prompt.trimmed().isEmpty() || names.contains(name))
            continue;
        names.insert(name);
        out.append({name, prompt});
        // Skipped entries do not count towards the limit.
        if (out.size() == max_templates)
            break;
    }
    return out;
}

FileRead read_file(const QString &path)
{
    FileRead out;
    // The defaults go in first, so each early return below carries them.
    out.templates = defaults();
    const JsonFileRead read = read_json_file(path);
    if (!read.exists)
        return out;
    if (!read.value) {
        out.error = read.error;
        return out;
    }
    const std::optional<List> templates = from_json(*read.value);
    if (!templates) {
        out.error = QStringLiteral("the file holds no template list");
        return out;
    }
    out.templates = *templates;
    return out;
}

// A missing file reads without error, so a first save sets nothing aside.
bool write_file(const QString &path, const List &templates, QString *error)
{
    // A file this program cannot use is the user's to look at later, not to lose.
    if (!read_file(path).error.isEmpty())
        keep_damaged_file(path, QStringLiteral("templates"));
    return write_json_file(path, to_json(templates), QStringLiteral("templates"), error);
}

} // namespace prompt_templates
