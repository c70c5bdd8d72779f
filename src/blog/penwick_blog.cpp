/*
 * Gathers the editor's text, the account and the paths for run_post_command; an untitled document
 * passes an empty path.
 */
#include "app/penwick.h"

#include "blog/post_command.h"
#include "editor/drag_drop_text_edit.h"

void Penwick::post_to_wordpress()
{
    run_post_command(PostCommandInput{this, &prompts(), editor->toPlainText(), image_base_dir(),
                                      wordpress_account(secret_data), current_file.value_or(QString()), app_dir,
                                      env().open_url});
}
