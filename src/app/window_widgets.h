#pragma once
#include <QMap>
#include <QString>

class DocumentRecovery;
class DragDropTextEdit;
class FindBar;
class PreviewBrowser;
class QAction;
class QMenu;
class QSplitter;
class QStatusBar;
class WritingInstruments;

// The window's panes, menus and actions, made by setup_ui and create_menu_bar; the window owns
// them through Qt's object tree.
struct WindowWidgets
{
    DragDropTextEdit *editor = nullptr;
    // Find and replace under the editor; the 編集 menu's find entries reach it directly.
    FindBar *find_bar = nullptr;
    PreviewBrowser *preview = nullptr;
    QSplitter *splitter = nullptr;
    QStatusBar *status_bar = nullptr;
    // The outline panel and the counts in the status bar, worked out off the UI thread.
    WritingInstruments *instruments = nullptr;
    // Keeps snapshots of unsaved text; null when its folder cannot be used.
    DocumentRecovery *recovery = nullptr;

    QMenu *frequently_used_menu = nullptr;
    QAction *floating_action = nullptr;
    QAction *translate_je_action = nullptr;
    QAction *translate_ej_action = nullptr;
    QMap<QString, QAction *> custom_actions;
    QMenu *ai_menu = nullptr;
    QAction *ai_editor_action = nullptr;
    QAction *ai_dialog_action = nullptr;
    QAction *ai_settings_action = nullptr;
    QAction *ai_models_separator = nullptr;
    QMenu *ai_model_menu = nullptr;
    QMap<QString, QAction *> ai_model_actions;
    QAction *ai_placeholder_action = nullptr;
    // "その他のモデル…": the models without an entry of their own, in a searchable list.
    QAction *ai_more_models_action = nullptr;
    QMenu *ai_gemini_menu = nullptr;
    QAction *gemini_editor_action = nullptr;
    QAction *gemini_dialog_action = nullptr;
    QAction *gemini_settings_action = nullptr;
    QMenu *help_menu = nullptr;
};

// The window's place in the world and how it is shown.
struct WindowState
{
    QString build_date;
    QString app_dir;
    bool always_on_top = false;
    int zoom_steps_applied = 2;
};
