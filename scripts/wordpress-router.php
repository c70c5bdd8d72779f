<?php
// Router for PHP's built-in server in front of Debian's WordPress. Debian keeps wp-content
// outside the document root, so uploaded media are served from there; PHP files and paths
// that leave that folder are refused. Everything else goes to WordPress itself.
// Debian's wp-config.php picks /etc/wordpress/config-<WORDPRESS_CONFIG>.php from this.
$_SERVER['WORDPRESS_CONFIG'] = getenv('WORDPRESS_CONFIG');
$path = urldecode(parse_url($_SERVER['REQUEST_URI'], PHP_URL_PATH) ?? '/');
if (strncmp($path, '/wp-content/', 12) === 0) {
    $root = realpath('/var/lib/wordpress/wp-content');
    $file = realpath($root . substr($path, 11));
    if ($file === false || strncmp($file, $root . '/', strlen($root) + 1) !== 0 || !is_file($file)
        || preg_match('/\.(php\d?|phtml|phar)$/i', $file)) {
        http_response_code(404);
        echo "Not found\n";
        return true;
    }
    $type = mime_content_type($file) ?: 'application/octet-stream';
    header('Content-Type: ' . $type);
    header('Content-Length: ' . filesize($file));
    readfile($file);
    return true;
}
return false;
