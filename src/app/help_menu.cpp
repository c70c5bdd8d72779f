#include "app/help_menu.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

namespace {
std::optional<VersionRecord> g_version_record;
}

void set_version_info(std::optional<VersionRecord> record)
{
    g_version_record = std::move(record);
}

std::optional<VersionRecord> version_info()
{
    return g_version_record;
}

QMenu *create_help_menu(QMenuBar *menubar, QWidget *parent_window, std::function<QString()> build_date_getter)
{
    QMenu *menu = menubar->addMenu(QStringLiteral("ヘルプ"));
    QAction *about = menu->addAction(QStringLiteral("このアプリについて"));
    QObject::connect(about, &QAction::triggered, parent_window,
                     [parent_window, build_date_getter] { show_about(parent_window, build_date_getter); });
    QAction *license = menu->addAction(QStringLiteral("ライセンス"));
    QObject::connect(license, &QAction::triggered, parent_window, [parent_window] { show_license(parent_window); });
    return menu;
}
