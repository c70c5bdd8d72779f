#pragma once
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QMenu;
class QMenuBar;
class QWidget;
class UserPrompts;

// What the help menu takes from the window that owns it.
struct HelpSources
{
    std::shared_ptr<UserPrompts> prompts;
    QString app_dir;                       // where LICENSE lies
    QString executable_path;               // named when LICENSE is missing
    std::function<QString()> build_date;   // used when no version record is installed; may be empty
};

// The build's version record; the executable installs it at start-up (see main.cpp).
struct VersionRecord
{
    std::optional<QString> VERSION;
    std::optional<QString> BUILD_DATE;
    std::optional<QString> BUILD_DATETIME;
};

void set_version_info(std::optional<VersionRecord> record);
std::optional<VersionRecord> version_info();

QMenu *create_help_menu(QMenuBar *menubar, QWidget *parent_window, HelpSources sources);
void show_about(QWidget *parent_window, const HelpSources &sources);
void show_license(QWidget *parent_window, const HelpSources &sources);
