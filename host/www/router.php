<?php
// Router of the built-in PHP server (see ./serve). Only the pages and assets
// named here are served: a request whose path is not exactly one of them, as
// the client sent it, is answered 404 here; the bare root is redirected to the
// configuration page, the page a visitor comes for. Left to itself the server
// decodes and normalises a path and sends whatever file of this folder it then
// names (this router, the serve script, the helpers in lib/), so no other path
// is ever handed back to it. jQuery comes from Debian's libjs-jquery under
// /javascript/, as Debian's web servers alias that folder.
const SERVED_FILES = [
    '/inputs-configuration.php',
    '/values-viewer.php',
    '/command-to-plugin.php',
    '/reboot.php',
    '/host.js',
    '/host.css',
];
const HOME_PAGE = '/inputs-configuration.php';
const JQUERY_PATH = '/javascript/jquery/jquery.min.js';
const JQUERY_FILE = '/usr/share/javascript/jquery/jquery.min.js';

// The path exactly as requested: no decoding, no dot segments resolved.
$uri = $_SERVER['REQUEST_URI'] ?? '';
$query = strpos($uri, '?');
$path = $query === false ? $uri : substr($uri, 0, $query);

if ($path === '/') {
    // A relative target, so that the redirect holds behind any host name or
    // forwarded port the visitor used.
    http_response_code(302);
    header('Location: ' . HOME_PAGE);
    echo "See " . HOME_PAGE . "\n";
    return true;
}
if ($path === JQUERY_PATH) {
    if (!is_readable(JQUERY_FILE)) {
        http_response_code(404);
        echo "jQuery is missing: install the Debian package libjs-jquery.\n";
        return true;
    }
    header('Content-Type: application/javascript');
    readfile(JQUERY_FILE);
    return true;
}
if (in_array($path, SERVED_FILES, true)) {
    return false;
}
http_response_code(404);
echo "Not found.\n";
return true;
