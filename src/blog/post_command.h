#pragma once
#include "settings/settings_files.h"

#include <QString>

class QWidget;
class UserPrompts;

// The blog account as posting reads it: missing values count as empty, each trimmed.
struct WordPressAccount
{
    QString username;
    QString password;
    QString url;

    bool complete() const { return !username.isEmpty() && !password.isEmpty() && !url.isEmpty(); }
};

WordPressAccount wordpress_account(const Json &secret_data);

// Everything the post command needs from the window, as values.
struct PostCommandInput
{
    QWidget *parent = nullptr;
    UserPrompts *prompts = nullptr;
    QString text;      // the editor's whole text
    QString base_dir;  // where relative image targets resolve
    WordPressAccount account;
};

// Uploads the document's images, asks for title, categories and status, and creates the post.
// Every outcome is reported to the user or the console; nothing is thrown.
void run_post_command(const PostCommandInput &input);
