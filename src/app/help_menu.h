#pragma once
#include <QString>
#include <functional>
#include <optional>

class QMenu;
class QMenuBar;
class QWidget;

// The build's version record; the executable installs it at start-up (see main.cpp).
struct VersionRecord
{
    std::optional<QString> VERSION;
    std::optional<QString> BUILD_DATE;
    std::optional<QString> BUILD_DATETIME;
};

void set_version_info(std::optional<VersionRecord> record);
std::optional<VersionRecord> version_info();

QMenu *create_help_menu(QMenuBar *menubar, QWidget *parent_window, std::function<QString()> build_date_getter);
void show_about(QWidget *parent_window, std::function<QString()> build_date_getter);
void show_license(QWidget *parent_window);
