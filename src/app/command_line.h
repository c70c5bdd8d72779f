#pragma once
#include <QString>
#include <QStringList>
#include <optional>

// What the command line asks for. Qt's own options (-platform, -style, ...) are left for the
// application object; anything else that looks like an option is refused.
struct CommandLine
{
    enum class Action { Run, Help, Version, Error };
    Action action = Action::Run;
    std::optional<QString> startup_file;  // Run: an existing regular file named first
    QString message;                      // Error: what to tell the user
};

// `arguments` as the process received them, program name first. Needs no application object,
// so --help and --version work without a display.
CommandLine parse_command_line(const QStringList &arguments);

QString command_line_help(const QString &program);
QString command_line_version(const QString &version, const QString &build_datetime);
