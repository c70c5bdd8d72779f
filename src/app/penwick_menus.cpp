/*
 * Builds the window's menu bar and keeps its AI and translation entries enabled or disabled
 * according to the readiness rules. create_menu_bar() makes the actions through small helpers that
 * join label, key and slot, and stores in members those that are changed later. The update
 * functions turn the window's current state into a readiness::MenuState and push it onto those
 * stored actions. Editing and find entries look up their target when triggered, not when built,
 * because the widgets they act on may come later or change with the focus.
 */
#include "app/penwick.h"

#include "ai/ai_constants.h"
#include "editor/writing_instruments.h"

#include <QDockWidget>

#include "ai/penwick_ai_state.h"
#include "ai/readiness.h"
#include "app/help_menu.h"

#include "editor/drag_drop_text_edit.h"
#include "editor/find_bar.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

namespace {

// The window is the action's parent and the context of the connection, so the action is deleted
// with the window and not with the menu, and the slot cannot run once the window is gone. A slot
// may take no argument or the checked flag of triggered(bool), as the outline entry does.
template <typename Slot>
QAction *add_entry(Penwick *window, QMenu *menu, const QString &label, const QKeySequence &shortcut, Slot slot)
{
    auto *action = new QAction(label, window);
    if (!shortcut.isEmpty())
        action->setShortcut(shortcut);
    QObject::connect(action, &QAction::triggered, window, slot);
    menu->addAction(action);
    return action;
}

// An entry with every key the platform binds to a standard action, not just the first.
template <typename Slot>
QAction *add_standard_entry(Penwick *window, QMenu *menu, const QString &label, QKeySequence::StandardKey key,
                            Slot slot)
{
    // Created without a key, then given the platform's whole list. On Windows, for example, Undo
    // answers to both Ctrl+Z and Alt+Backspace.
    QAction *action = add_entry(window, menu, label, QKeySequence(), slot);
    action->setShortcuts(key);
    return action;
}

// Without a desktop's platform theme Qt knows no Save As key on Linux; every Linux desktop uses
// Ctrl+Shift+S, so that stands in. Elsewhere the platform's answer (none on Windows) holds.
QKeySequence save_as_shortcut()
{
    const QList<QKeySequence> platform = QKeySequence::keyBindings(QKeySequence::SaveAs);
#ifdef Q_OS_LINUX
    if (platform.isEmpty())
        return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S);
#endif
    // value(0) yields an empty sequence for an empty list, where first() would assert; add_entry()
    // then sets no shortcut.
    return platform.value(0);
}

// The editing entries act on the text field that has the focus (the find bar's fields, or the
// preview for copying), otherwise on the editor; entries that change text pass a read-only one by.
// With the focus in a text field its own key handling takes these keys first, so a key press
// never reaches both the field and the entry.
template <typename Edit>
auto on_focused_text(Penwick *window, bool changes_text, Edit edit)
{
    // Everything is captured by value, as the slot runs long after create_menu_bar() has returned.
    // The edit is called with either a QLineEdit or a QTextEdit pointer, so callers pass a generic
    // lambda and may use only functions that both classes have.
    return [window, changes_text, edit] {
        QWidget *focus = QApplication::focusWidget();
        // isAncestorOf() is true only for widgets in this same window. With the focus in a
        // separate dialog the command therefore goes to the editor, not to the dialog's field.
        if (focus && window->isAncestorOf(focus)) {
            auto *field = qobject_cast<QLineEdit *>(focus);
            if (field && !(changes_text && field->isReadOnly())) {
                edit(field);
                return;
            }
            auto *text = qobject_cast<QTextEdit *>(focus);
            // Suppose a read-only QTextEdit has the focus. Copy passes changes_text as false and
            // acts on it; Cut passes true, fails this test and falls through to the editor.
            if (text && !(changes_text && text->isReadOnly())) {
                edit(text);
                return;
            }
        }
        // The cast makes the generic edit use QTextEdit's own functions, which are not virtual.
        // Before the editor exists the command does nothing.
        if (window->editor)
            edit(static_cast<QTextEdit *>(window->editor));
    };
}

// Run on the find bar, which is built after the menus.
template <typename Call>
auto on_find_bar(Penwick *window, Call call)
{
    return [window, call] {
        // Read through the window at each trigger, so a find bar built after the menus is picked
        // up. Capturing the pointer itself would freeze the value it had while the menus were
        // built.
        if (window->find_bar)
            call(window->find_bar);
    };
}

} // namespace

// The order of the sections matters: the snippet settings are loaded before their entries are
// made, and each AI section creates its actions before it sets their states. Keys must stay unique
// across all menus, because Qt triggers neither of two enabled actions that share a shortcut in
// the same window.
void Penwick::create_menu_bar()
{
    QMenuBar *bar = menuBar();
    const QKeySequence none;

    // ファイル
    QMenu *file_menu = bar->addMenu(QStringLiteral("ファイル"));
    // A standard key converted to a QKeySequence gives only the platform's first binding, so New,
    // Open and Save answer to one key each, unlike the editing entries below.
    add_entry(this, file_menu, QStringLiteral("新規"), QKeySequence::New, [this] { new_file(); });
    add_entry(this, file_menu, QStringLiteral("開く"), QKeySequence::Open, [this] { open_file(); });
    file_menu->addSeparator();
    add_entry(this, file_menu, QStringLiteral("保存"), QKeySequence::Save, [this] { save_file(); });
    add_entry(this, file_menu, QStringLiteral("名前を付けて保存"), save_as_shortcut(), [this] { save_as_file(); });
    frequently_used_menu = file_menu->addMenu(QStringLiteral("よく使う書類"));
    add_entry(this, frequently_used_menu, QStringLiteral("現在のファイルを追加"), none,
              [this] { add_current_file_to_frequently_used(); });
    add_entry(this, frequently_used_menu, QStringLiteral("現在のファイルを削除"), none,
              [this] { remove_current_file_from_frequently_used(); });
    update_frequently_used_menu();
    file_menu->addSeparator();
    QMenu *export_menu = file_menu->addMenu(QStringLiteral("エクスポート"));
    add_entry(this, export_menu, QStringLiteral("プレビューをエクスポート (HTML)"), QKeySequence(QStringLiteral("Ctrl+E")),
              [this] { export_preview_html(); });
    add_entry(this, export_menu, QStringLiteral("PDFエクスポート"), QKeySequence(QStringLiteral("Ctrl+Shift+E")),
              [this] { export_pdf(); });
    add_entry(this, export_menu, QStringLiteral("PDFエクスポート設定..."), none, [this] { show_pdf_settings(); });
    file_menu->addSeparator();
    add_entry(this, file_menu, QStringLiteral("ブラウザでプレビュー"), QKeySequence(QStringLiteral("Ctrl+P")),
              [this] { preview_in_browser(); });
    file_menu->addSeparator();
    add_entry(this, file_menu, QStringLiteral("設定"), none, [this] { show_settings_dialog(); });
    file_menu->addSeparator();
    // close() takes the same path as the window's close button, so closeEvent() can still refuse
    // it.
    add_entry(this, file_menu, QStringLiteral("終了"), QKeySequence(QStringLiteral("Ctrl+Q")), [this] { close(); });

    // 編集
    QMenu *edit_menu = bar->addMenu(QStringLiteral("編集"));
    add_standard_entry(this, edit_menu, QStringLiteral("元に戻す"), QKeySequence::Undo,
              on_focused_text(this, true, [](auto *t) { t->undo(); }));
    add_standard_entry(this, edit_menu, QStringLiteral("やり直し"), QKeySequence::Redo,
              on_focused_text(this, true, [](auto *t) { t->redo(); }));
    edit_menu->addSeparator();
    add_standard_entry(this, edit_menu, QStringLiteral("切り取り"), QKeySequence::Cut,
              on_focused_text(this, true, [](auto *t) { t->cut(); }));
    // Copy and Select All pass false because they leave the text unchanged, which lets them work
    // on a read-only field.
    add_standard_entry(this, edit_menu, QStringLiteral("コピー"), QKeySequence::Copy,
              on_focused_text(this, false, [](auto *t) { t->copy(); }));
    add_standard_entry(this, edit_menu, QStringLiteral("貼り付け"), QKeySequence::Paste,
              on_focused_text(this, true, [](auto *t) { t->paste(); }));
    add_standard_entry(this, edit_menu, QStringLiteral("すべて選択"), QKeySequence::SelectAll,
              on_focused_text(this, false, [](auto *t) { t->selectAll(); }));
    edit_menu->addSeparator();
    add_entry(this, edit_menu, QStringLiteral("検索"), QKeySequence(QStringLiteral("Ctrl+F")),
              on_find_bar(this, [](FindBar *b) { b->open_find(); }));
    add_entry(this, edit_menu, QStringLiteral("置換"), QKeySequence(QStringLiteral("Ctrl+Shift+H")),
              on_find_bar(this, [](FindBar *b) { b->toggle_replace(); }));
    // The platform's find-next keys are taken here (F3 by a snippet, Ctrl+G by AI(Gemini)).
    add_entry(this, edit_menu, QStringLiteral("次を検索"), QKeySequence(QStringLiteral("Ctrl+F3")),
              on_find_bar(this, [](FindBar *b) { b->find_next(); }));
    add_entry(this, edit_menu, QStringLiteral("前を検索"), QKeySequence(QStringLiteral("Shift+F3")),
              on_find_bar(this, [](FindBar *b) { b->find_previous(); }));

    // 画面
    QMenu *view_menu = bar->addMenu(QStringLiteral("画面"));
    add_entry(this, view_menu, QStringLiteral("分割"), QKeySequence(QStringLiteral("Ctrl+1")), [this] { set_half_view(); });
    add_entry(this, view_menu, QStringLiteral("エディタ"), QKeySequence(QStringLiteral("Ctrl+2")),
              [this] { set_max_edit_view(); });
    add_entry(this, view_menu, QStringLiteral("プレビュー"), QKeySequence(QStringLiteral("Ctrl+3")),
              [this] { set_max_preview_view(); });
    view_menu->addSeparator();
    add_entry(this, view_menu, QStringLiteral("ズーム拡大 (+1)"), QKeySequence(QStringLiteral("Ctrl+=")), [this] { zoom_in(); });
    add_entry(this, view_menu, QStringLiteral("ズーム縮小 (-1)"), QKeySequence(QStringLiteral("Ctrl+-")), [this] { zoom_out(); });
    view_menu->addSeparator();
    floating_action = new QAction(QStringLiteral("フローティング"), this);
    floating_action->setCheckable(true);
    // Set before the connection is made: with always_on_top true this emits toggled(true), which
    // would otherwise run toggle_floating() while the menus are still being built.
    floating_action->setChecked(always_on_top);
    connect(floating_action, &QAction::toggled, this, &Penwick::toggle_floating);
    view_menu->addAction(floating_action);
    // The panel itself is made with the editor; until then the entry has nothing to show.
    QAction *outline_action = add_entry(this, view_menu, QStringLiteral("アウトライン"),
                                        QKeySequence(QStringLiteral("Ctrl+Shift+O")), [this](bool shown) {
                                            // The flag is the tick after the click. As triggered
                                            // is not emitted by setChecked(), other code can bring
                                            // the tick in line with the panel without running this
                                            // slot.
                                            if (instruments)
                                                instruments->outline_dock()->setVisible(shown);
                                        });
    // The action is kept in no member here; the name lets findChild() on the window, its parent,
    // reach it.
    outline_action->setObjectName(QStringLiteral("outline_action"));
    outline_action->setCheckable(true);

    // MarkDown
    QMenu *md_menu = bar->addMenu(QStringLiteral("MarkDown"));
    add_entry(this, md_menu, QStringLiteral("タイトル"), QKeySequence(QStringLiteral("Ctrl+T")), [this] { insert_title(); });
    add_entry(this, md_menu, QStringLiteral("太字"), QKeySequence(QStringLiteral("Ctrl+B")), [this] { insert_bold(); });
    add_entry(this, md_menu, QStringLiteral("イタリック"), QKeySequence(QStringLiteral("Ctrl+I")), [this] { insert_italic(); });
    add_entry(this, md_menu, QStringLiteral("表"), QKeySequence(QStringLiteral("Ctrl+Shift+T")), [this] { insert_table(); });
    add_entry(this, md_menu, QStringLiteral("コードブロック"), QKeySequence(QStringLiteral("Ctrl+K")),
              [this] { insert_code_block(); });
    // This entry holds Ctrl+H, so Replace sits on Ctrl+Shift+H.
    add_entry(this, md_menu, QStringLiteral("水平線"), QKeySequence(QStringLiteral("Ctrl+H")),
              [this] { insert_horizontal_rule(); });
    add_entry(this, md_menu, QStringLiteral("改行"), QKeySequence(QStringLiteral("Ctrl+R")), [this] { insert_line_break(); });
    md_menu->addSeparator();
    QMenu *color_menu = md_menu->addMenu(QStringLiteral("色"));
    // With the colours on 8, 9 and 0 every Ctrl+digit is in use: the view entries hold 1 to 3 and
    // the insert entries 4 to 7. A new entry needs another kind of key.
    add_entry(this, color_menu, QStringLiteral("黒"), QKeySequence(QStringLiteral("Ctrl+8")),
              [this] { insert_color(QStringLiteral("black")); });
    add_entry(this, color_menu, QStringLiteral("赤"), QKeySequence(QStringLiteral("Ctrl+9")),
              [this] { insert_color(QStringLiteral("red")); });
    add_entry(this, color_menu, QStringLiteral("青"), QKeySequence(QStringLiteral("Ctrl+0")),
              [this] { insert_color(QStringLiteral("blue")); });
    md_menu->addSeparator();
    add_entry(this, md_menu, QStringLiteral("リンク"), QKeySequence(QStringLiteral("Ctrl+4")), [this] { insert_link(); });
    add_entry(this, md_menu, QStringLiteral("引用"), QKeySequence(QStringLiteral("Ctrl+5")), [this] { insert_quote(); });
    add_entry(this, md_menu, QStringLiteral("ファイル"), QKeySequence(QStringLiteral("Ctrl+6")), [this] { insert_file(); });
    add_entry(this, md_menu, QStringLiteral("画像"), QKeySequence(QStringLiteral("Ctrl+7")), [this] { insert_image(); });
    md_menu->addSeparator();
    translate_je_action = add_entry(this, md_menu, QStringLiteral("翻訳(J->E)"), QKeySequence(QStringLiteral("Alt+T")),
                                    [this] { translate_text_je(); });
    translate_ej_action = add_entry(this, md_menu, QStringLiteral("翻訳(E->J)"), QKeySequence(QStringLiteral("Alt+Shift+T")),
                                    [this] { translate_text_ej(); });
    // Runs before the AI menus exist and needs only the two actions just made. When both providers
    // are switched off, no later step of this function sets their state, so this call decides it.
    update_translation_menu_state();
    md_menu->addSeparator();
    add_entry(this, md_menu, QStringLiteral("WordPressサーバへ投稿"), none, [this] { post_to_wordpress(); });

    // カスタム
    QMenu *custom_menu = bar->addMenu(QStringLiteral("カスタム"));
    add_entry(this, custom_menu, QStringLiteral("設定..."), none, [this] { show_custom_settings_dialog(); });
    custom_menu->addSeparator();
    // Must come before the loop, which takes each entry's label from custom_settings.
    load_custom_settings();
    for (const QString &key : custom_snippet_keys()) {
        // The snippet key serves three times: as map key, as shortcut text and as the argument of
        // insert_custom_text(). For F3 the entry answers to F3 and asks for snippet F3. The slot
        // copies the key because the loop's reference ends with each pass.
        custom_actions[key] = add_entry(this, custom_menu, custom_settings.value(key).name, QKeySequence(key),
                                        [this, key] { insert_custom_text(key); });
    }

    // AI
    ai_menu = bar->addMenu(QStringLiteral("AI"));
    ai_editor_action = add_entry(this, ai_menu, QStringLiteral("エディタ"), QKeySequence(QStringLiteral("Ctrl+D")),
                                 [this] { ai_process_editor(); });
    ai_dialog_action = add_entry(this, ai_menu, QStringLiteral("ダイアログ"), QKeySequence(QStringLiteral("Ctrl+Shift+D")),
                                 [this] { ai_process_dialog(); });
    ai_models_separator = ai_menu->addSeparator();
    add_prompt_template_menu(ai_menu, ai_models_separator, ai::provider_lmstudio);
    ai_settings_action = add_entry(this, ai_menu, QStringLiteral("設定"), none, [this] { show_lm_studio_settings_dialog(); });
    ai_model_menu = ai_menu;
    // Forgets the recorded model actions before update_ai_models_menu() runs below. Clearing the
    // map drops the pointers but deletes no action.
    ai_model_actions.clear();
    ai_placeholder_action = nullptr;
    if (ai_enabled) {
        // Requests start disabled and the connection unverified; update_lm_studio_menu_state()
        // then applies the readiness rule. It comes last so that it also covers the actions in
        // ai_model_actions.
        ai_editor_action->setEnabled(false);
        ai_dialog_action->setEnabled(false);
        lm_studio_connection_verified = false;
        update_ai_models_menu();
        update_lm_studio_menu_state();
    } else {
        // The two request entries are disabled along with the menu, so enabling the menu alone
        // later does not bring them back.
        ai_menu->setEnabled(false);
        ai_editor_action->setEnabled(false);
        ai_dialog_action->setEnabled(false);
    }

    // AI(Gemini)
    ai_gemini_menu = bar->addMenu(QStringLiteral("AI(Gemini)"));
    gemini_editor_action = add_entry(this, ai_gemini_menu, QStringLiteral("エディタ"), QKeySequence(QStringLiteral("Ctrl+G")),
                                     [this] { ai_gemini_process_editor(); });
    gemini_dialog_action = add_entry(this, ai_gemini_menu, QStringLiteral("ダイアログ"),
                                     QKeySequence(QStringLiteral("Ctrl+Shift+G")), [this] { ai_gemini_process_dialog(); });
    add_prompt_template_menu(ai_gemini_menu, ai_gemini_menu->addSeparator(), ai::provider_gemini);
    gemini_settings_action =
        add_entry(this, ai_gemini_menu, QStringLiteral("設定"), none, [this] { show_gemini_settings_dialog(); });
    if (ai_gemini_enabled) {
        // Same pattern as for LM Studio: clear the verified flag first, then let the rule set the
        // states, since the rule is worked out from the window's state at that moment.
        gemini_connection_verified = false;
        update_gemini_menu_state();
    } else {
        ai_gemini_menu->setEnabled(false);
        gemini_editor_action->setEnabled(false);
        gemini_dialog_action->setEnabled(false);
    }

    // ヘルプ
    help_menu = create_help_menu(bar, this, help_sources());
}

namespace {

// Spreads the three flags of a MenuState over the actions. They are separate so that settings can
// stay reachable while requests are blocked: with menu and settings true and requests false, the
// menu opens and its settings entry works, but the request entries are grey.
void apply_menu_state(const readiness::MenuState &state, QMenu *menu, QAction *settings,
                      std::initializer_list<QAction *> requests, const QMap<QString, QAction *> &more_requests = {})
{
    // Null entries are skipped, so a caller can list an action that has not been created, such as
    // ai_more_models_action, which create_menu_bar() does not set itself.
    for (QAction *a : requests)
        if (a)
            a->setEnabled(state.requests);
    // No null check here: the map must hold live actions only, so an action has to leave the map
    // before it is deleted.
    for (QAction *a : more_requests)
        a->setEnabled(state.requests);
    if (settings)
        settings->setEnabled(state.settings);
    if (menu)
        menu->setEnabled(state.menu);
}

} // namespace

// The enabled states follow the one readiness rule of ai/readiness.h.
void Penwick::update_lm_studio_menu_state()
{
    const readiness::MenuState state = readiness::lm_studio_menu(lm_studio_state_of(*this));
    apply_menu_state(state, ai_menu, ai_settings_action, {ai_editor_action, ai_dialog_action, ai_more_models_action},
                     ai_model_actions);
    // Translation depends on both providers, so a change to either one recomputes it. While the
    // rule keeps this menu off, the translation entries are left as they are.
    if (state.menu)
        update_translation_menu_state();
}

// Unlike the LM Studio update, this one can change the window's state before reading it, as it may
// withdraw the verified flag.
void Penwick::update_gemini_menu_state()
{
    // ensure_gemini_ready() is called only when Gemini is enabled. The flag has to be cleared
    // before gemini_state_of() below reads the window, or the menu would follow an outdated
    // connection.
    if (ai_gemini_enabled && !ensure_gemini_ready())
        gemini_connection_verified = false;
    const readiness::MenuState state = readiness::gemini_menu(gemini_state_of(*this));
    apply_menu_state(state, ai_gemini_menu, gemini_settings_action, {gemini_editor_action, gemini_dialog_action});
    if (state.menu)
        update_translation_menu_state();
}

void Penwick::update_translation_menu_state()
{
    // One answer serves both directions, so J->E and E->J are always enabled or disabled together.
    const bool enabled = readiness::translation_enabled(lm_studio_state_of(*this), gemini_state_of(*this));
    for (QAction *a : {translate_je_action, translate_ej_action})
        if (a)
            a->setEnabled(enabled);
}
