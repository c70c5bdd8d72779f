#pragma once
#include <QList>
#include <QString>
#include <nlohmann/json.hpp>

// Prompt templates for a selection ("選択範囲に…" in the AI menus): a name and a prompt in which
// {text} stands for the selected text. They live in prompt_templates.json beside the settings,
// never in settings.json. Widget-free.
namespace prompt_templates {

using Json = nlohmann::ordered_json;

struct Template
{
    QString name;
    QString prompt;
    bool operator==(const Template &) const = default;
};
using List = QList<Template>;

inline const QString placeholder = QStringLiteral("{text}");
inline const QString file_name = QStringLiteral("prompt_templates.json");
// More would not fit a menu.
constexpr int max_templates = 50;

// 校正, 要約, 言い換え, です・ます調に, だ・である調に, 続きを書く.
List defaults();

// The prompt with every {text} replaced by the selection, whose paragraph separators (Qt's
// selected-text form) become line breaks. A prompt without {text} gets the selection after a
// blank line, so a template edited carelessly still sends the text.
QString fill(const QString &prompt, const QString &selection);

// {"templates": [{"name", "prompt"}, ...]}.
Json to_json(const List &templates);
// Entries whose name (trimmed) and prompt are non-empty texts, the first of each name, at most
// max_templates. Anything that is not such a document gives nothing.
std::optional<List> from_json(const Json &document);

struct FileRead
{
    List templates;
    QString error;  // set when the file exists but could not be used; the defaults are given then
};
// A missing file gives the defaults without error.
FileRead read_file(const QString &path);
// Atomically; a damaged file in the way is kept aside first.
bool write_file(const QString &path, const List &templates, QString *error);

} // namespace prompt_templates
