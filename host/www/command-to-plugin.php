<?php
// Runs a plug-in for the browser: POST fields `cmd` (the command text, as the
// browser's escape() encoded it) and `plugin_name` (a path below
// /var/www/plug-in/, such as "ai/linear.cgi"). Each double-quoted value of the
// command text becomes one argument; the plug-in runs from an argument array,
// never through a shell, so no value can change what is run. The answer is
// what the plug-in prints on standard output.
require __DIR__ . '/lib/plugin.php';

function refuse(int $code, string $why): void
{
    http_response_code($code);
    header('Content-Type: text/plain; charset=UTF-8');
    echo $why, "\n";
    exit;
}

if (($_SERVER['REQUEST_METHOD'] ?? '') !== 'POST') {
    header('Allow: POST');
    refuse(405, 'Use POST with the fields cmd and plugin_name.');
}
$cmd = $_POST['cmd'] ?? null;
if (!is_string($cmd)) {
    refuse(400, 'The field cmd is missing.');
}
$exe = resolve_plugin_name($_POST['plugin_name'] ?? null);
if ($exe === null) {
    refuse(403, 'Refused: plugin_name must name an executable file inside ' . PLUGIN_ROOT . '/.');
}
$args = split_command_text(unescape_browser($cmd));
if ($args === null) {
    refuse(400, 'The command text has an unclosed double quote.');
}

$r = run_program(array_merge([$exe], $args));
if ($r['err'] !== '') {
    error_log(basename($exe) . ': ' . rtrim($r['err']));
}
if ($r['timed_out']) {
    http_response_code(504);
}
header('Content-Type: text/html; charset=UTF-8');
echo $r['out'];
