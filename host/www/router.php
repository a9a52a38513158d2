<?php
// Router of the built-in PHP server (see ./serve): serves jQuery from
// Debian's libjs-jquery under /javascript/, as Debian's web servers alias
// that folder, keeps the helpers in lib/ private, and leaves every other
// request to the server.
$path = parse_url($_SERVER['REQUEST_URI'], PHP_URL_PATH);
if ($path === '/javascript/jquery/jquery.min.js') {
    $file = '/usr/share/javascript/jquery/jquery.min.js';
    if (!is_readable($file)) {
        http_response_code(404);
        echo "jQuery is missing: install the Debian package libjs-jquery.\n";
        return true;
    }
    header('Content-Type: application/javascript');
    readfile($file);
    return true;
}
if (strncmp($path, '/lib/', 5) === 0 || $path === '/router.php' || $path === '/serve') {
    http_response_code(404);
    echo "Not found.\n";
    return true;
}
return false;
