<?php
// Runs a plug-in for the browser: POST fields `cmd` (the command text, as the
// browser's escape() encoded it) and `plugin_name` (a path below
// /var/www/plug-in/, such as "ai/linear.cgi"). Each double-quoted value of the
// command text becomes one argument; the plug-in runs from an argument array,
// never through a shell, so no value can change what is run. The answer is
// what the plug-in prints on standard output. Only the commands that the
// logger's pages send are run (see is_page_command in lib/plugin.php), from
// the plug-in's own list of its commands; without that list nothing is run.
// Anything else is answered with a 4xx or 5xx status and a plain-text reason:
// a NUL in the text, a text or argument list beyond the limits in
// lib/plugin.php, the scaling loop (only the boot script starts it), any other
// command, a missing or broken list of commands or of the logger's paths, a
// plug-in that cannot be started or does not end in time.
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
if (!logger_paths_known()) {
    refuse(500, logger_paths_missing_text() . ', so it runs none.');
}
$commands = read_plugin_commands();
if ($commands === null) {
    refuse(500, 'The web host cannot read the plug-in\'s list of commands ' . PLUGIN_COMMANDS_FILE
        . ', so it runs none.');
}
$cmd = $_POST['cmd'] ?? null;
if (!is_string($cmd)) {
    refuse(400, 'The field cmd is missing.');
}
$exe = resolve_plugin_name($_POST['plugin_name'] ?? null);
if ($exe === null) {
    refuse(403, 'Refused: plugin_name must name an executable file inside ' . PLUGIN_ROOT . '/.');
}
// The escaped form of a text is at most six times as long (%uXXXX for one
// byte), so a longer field is refused before it is decoded.
if (strlen($cmd) > 6 * MAX_COMMAND_BYTES) {
    refuse(413, 'The command text is too long: at most ' . MAX_COMMAND_BYTES . ' bytes.');
}
$text = unescape_browser($cmd);
if (strpos($text, "\0") !== false) {
    refuse(400, 'The command text holds a NUL character (%00), which no argument can carry.');
}
if (strlen($text) > MAX_COMMAND_BYTES) {
    refuse(413, 'The command text is too long: ' . strlen($text) . ' bytes, at most ' . MAX_COMMAND_BYTES . '.');
}
$args = split_command_text($text);
if ($args === null) {
    refuse(400, 'The command text has an unclosed double quote.');
}
if (count($args) > MAX_ARGUMENTS) {
    refuse(413, 'The command text has ' . count($args) . ' arguments, at most ' . MAX_ARGUMENTS . '.');
}
if (is_scaling_loop($args, $commands)) {
    $loop = scaling_loop_command($commands);
    refuse(403, 'Refused: -' . $loop['letter'] . ' is ' . $loop['what'] . ', which only the boot script starts;'
        . ' this page runs the page commands.');
}
if (!is_page_command($args, $commands)) {
    refuse(403, 'Refused: this page runs only the commands of the logger\'s pages: '
        . page_commands_text($commands) . '.');
}

$r = run_program(array_merge([$exe], $args));
if ($r['err'] !== '') {
    error_log(basename($exe) . ': ' . rtrim($r['err']));
}
if (!$r['started']) {
    refuse(500, 'The plug-in ' . $exe . ' could not be started: ' . $r['err']);
}
if ($r['timed_out']) {
    refuse(504, 'The plug-in ' . $exe . ' did not end within ' . PLUGIN_TIMEOUT_SECONDS
        . ' s and was stopped; it had printed ' . strlen($r['out']) . ' bytes.');
}
header('Content-Type: text/html; charset=UTF-8');
echo $r['out'];
