#pragma once
#include "blog/xmlrpc_client.h"

#include <QString>

// What the cheap account call before any upload (wp.getUsersBlogs) tells the user: empty when
// the account works, otherwise what went wrong and what to do next, in the user's words. The
// server's own text is not part of it (the caller adds it, masked, as the detail).
QString account_problem(const XmlRpcResult &result);

namespace blog {

inline const QString wrong_password_text = QStringLiteral("パスワードが違います。設定のWordPress欄を確認してください。");
inline const QString no_xmlrpc_text = QStringLiteral("XML-RPCが無効か、URLが /xmlrpc.php で終わっていません。");
// Many hosts refuse the account password on XML-RPC (a security plugin or the host's own
// rule) and answer 403 or 405; WordPress's application passwords are accepted there.
inline const QString application_password_hint = QStringLiteral(
    "多くのサーバでは通常のパスワードでのXML-RPCが禁止されています。WordPressの管理画面"
    "（ユーザー → プロフィール → アプリケーションパスワード）で作ったパスワードを設定のWordPress欄に入れてください。");
inline const QString unreachable_text = QStringLiteral("ブログに接続できません。設定のWordPress欄のURLとネットワークを確認してください。");
inline const QString server_error_text = QStringLiteral(
    "ブログのサーバがエラーを返しました。しばらくしてから試すか、ブログの管理者に確認してください。");

} // namespace blog
