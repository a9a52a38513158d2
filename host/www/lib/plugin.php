<?php
// Helpers of the host pages: which plug-ins may be run, how a posted command
// text becomes an argument list, and running a program without a shell.
// Included by the pages; requested on its own it answers 404.
if (realpath($_SERVER['SCRIPT_FILENAME'] ?? '') === __FILE__) {
    http_response_code(404);
    exit;
}

// The logger's paths that the host uses, as the plug-in states them: made by
// host/logger-files --web-host json (a test keeps the two the same). From
// them come PLUGIN_ROOT (the folder inside which plugin_name must resolve),
// LINEAR_PLUGIN (the plug-in whose pages are shown) and BOOT_SCRIPT (what a
// reboot runs). When the file is missing or is not such a list of paths
// the three stay undefined and the host runs nothing (logger_paths_known).
const LOGGER_PATHS_FILE = __DIR__ . '/logger-paths.json';
// A page command answers in milliseconds; one that hangs is stopped after
// this long, so that it never holds a worker of the server for good.
const PLUGIN_TIMEOUT_SECONDS = 10;
// The plug-in's commands, as its dispatch runs them: made from the plug-in's
// own table by host/logger-files --commands json (a test keeps the two the
// same). The host runs only the rows that the pages run; when the list is
// missing or is not such a list, it runs no command at all.
const PLUGIN_COMMANDS_FILE = __DIR__ . '/page-commands.json';

// Limits of a posted command text, far above what a page sends (the
// configuration page's longest save, every value as wide as "%.3f" prints a
// float, 44 characters, quoted, makes about 36 KB; a browser test of
// command-to-plugin.php posts it) and below what Linux starts a program
// with whatever its stack limit: arguments, environment and their pointers
// within 128 KiB, no argument over 128 KiB.
// The limits leave some 45 KiB to the environment, so a command within them
// is never refused by exec.
const MAX_COMMAND_BYTES = 65536;
const MAX_ARGUMENTS = 2048;

// True when $path is absolute and plain: no empty, "." or ".." part, no
// trailing "/", no NUL or backslash, and not "/" itself.
function is_plain_absolute_path($path): bool
{
    if (!is_string($path) || strlen($path) < 2 || strlen($path) > 4096 || $path[0] !== '/'
        || strpos($path, "\0") !== false || strpos($path, '\\') !== false) {
        return false;
    }
    foreach (explode('/', substr($path, 1)) as $part) {
        if ($part === '' || $part === '.' || $part === '..') {
            return false;
        }
    }
    return true;
}

// The paths in $file by their names there, or null when the file cannot be
// read or is not a JSON object whose plugin_root_path,
// plugin_executable_path and ai_plugin_script_path are plain absolute
// paths, the plug-in inside the plug-ins' folder.
function read_logger_paths(string $file = LOGGER_PATHS_FILE): ?array
{
    $text = @file_get_contents($file);
    $paths = $text === false ? null : json_decode($text, true);
    if (!is_array($paths) || array_is_list($paths)) {
        return null;
    }
    foreach (['plugin_root_path', 'plugin_executable_path', 'ai_plugin_script_path'] as $name) {
        if (!is_plain_absolute_path($paths[$name] ?? null)) {
            return null;
        }
    }
    $root = $paths['plugin_root_path'] . '/';
    if (strncmp($paths['plugin_executable_path'], $root, strlen($root)) !== 0) {
        return null;
    }
    return $paths;
}

// Defines PLUGIN_ROOT, LINEAR_PLUGIN and BOOT_SCRIPT from the logger's paths,
// once for the request, or leaves them undefined when they cannot be read.
function define_logger_paths(): void
{
    $paths = read_logger_paths();
    if ($paths !== null) {
        define('PLUGIN_ROOT', $paths['plugin_root_path']);
        define('LINEAR_PLUGIN', $paths['plugin_executable_path']);
        define('BOOT_SCRIPT', $paths['ai_plugin_script_path']);
    }
}
define_logger_paths();

// True when the logger's paths were read; without them no page runs a
// program.
function logger_paths_known(): bool
{
    return defined('PLUGIN_ROOT') && defined('LINEAR_PLUGIN') && defined('BOOT_SCRIPT');
}

// The reason for a page that runs nothing without the logger's paths.
function logger_paths_missing_text(): string
{
    return 'The web host cannot read the logger\'s paths ' . LOGGER_PATHS_FILE;
}

// Resolves a plug-in name such as "ai/linear.cgi" to the absolute path of an
// executable file inside PLUGIN_ROOT, or returns null. The name must be
// relative, free of ".." and NUL, and its real path (symbolic links
// resolved) must still lie inside PLUGIN_ROOT.
function resolve_plugin_name($name): ?string
{
    if (!logger_paths_known() || !is_string($name) || $name === '' || strlen($name) > 4096) {
        return null;
    }
    if ($name[0] === '/' || strpos($name, "\0") !== false || strpos($name, '\\') !== false) {
        return null;
    }
    foreach (explode('/', $name) as $part) {
        if ($part === '..') {
            return null;
        }
    }
    $root = realpath(PLUGIN_ROOT);
    $path = realpath(PLUGIN_ROOT . '/' . $name);
    if ($root === false || $path === false) {
        return null;
    }
    if (strncmp($path, $root . '/', strlen($root) + 1) !== 0) {
        return null;
    }
    if (!is_file($path) || !is_executable($path)) {
        return null;
    }
    return $path;
}

// Appends the UTF-8 form of code point $cp to $out.
function append_utf8(string &$out, int $cp): void
{
    if ($cp < 0x80) {
        $out .= chr($cp);
    } elseif ($cp < 0x800) {
        $out .= chr(0xC0 | ($cp >> 6)) . chr(0x80 | ($cp & 0x3F));
    } elseif ($cp < 0x10000) {
        $out .= chr(0xE0 | ($cp >> 12)) . chr(0x80 | (($cp >> 6) & 0x3F)) . chr(0x80 | ($cp & 0x3F));
    } else {
        $out .= chr(0xF0 | ($cp >> 18)) . chr(0x80 | (($cp >> 12) & 0x3F))
            . chr(0x80 | (($cp >> 6) & 0x3F)) . chr(0x80 | ($cp & 0x3F));
    }
}

// Undoes the browser's escape(): "%XX" is the character U+00XX and "%uXXXX"
// the UTF-16 code unit XXXX; surrogate pairs are joined, a lone surrogate
// becomes U+FFFD. Anything else, a malformed "%" sequence included, stays as
// it is, as the browser's unescape() leaves it. The result is UTF-8.
function unescape_browser(string $text): string
{
    $out = '';
    $len = strlen($text);
    $pending_high = -1;
    $i = 0;
    while ($i < $len) {
        $unit = -1;
        $step = 1;
        if ($text[$i] === '%') {
            if ($i + 5 < $len && $text[$i + 1] === 'u'
                && ctype_xdigit(substr($text, $i + 2, 4))) {
                $unit = hexdec(substr($text, $i + 2, 4));
                $step = 6;
            } elseif ($i + 2 < $len && ctype_xdigit(substr($text, $i + 1, 2))) {
                $unit = hexdec(substr($text, $i + 1, 2));
                $step = 3;
            }
        }
        if ($pending_high >= 0) {
            if ($unit >= 0xDC00 && $unit <= 0xDFFF) {
                append_utf8($out, 0x10000 + (($pending_high - 0xD800) << 10) + ($unit - 0xDC00));
                $pending_high = -1;
                $i += $step;
                continue;
            }
            append_utf8($out, 0xFFFD);
            $pending_high = -1;
        }
        if ($unit < 0) {
            $out .= $text[$i];
        } elseif ($unit >= 0xD800 && $unit <= 0xDBFF) {
            $pending_high = $unit;
        } elseif ($unit >= 0xDC00 && $unit <= 0xDFFF) {
            append_utf8($out, 0xFFFD);
        } else {
            append_utf8($out, $unit);
        }
        $i += $step;
    }
    if ($pending_high >= 0) {
        append_utf8($out, 0xFFFD);
    }
    return $out;
}

// Splits a command text such as ` -s "1.5" "" "2"` into its arguments.
// Blanks (space, tab, CR, LF) separate words; a double-quoted stretch keeps
// its blanks and loses its quotes, so `""` is one empty argument. Nothing
// else has a meaning: no backslash escapes, no variables, no globbing. Returns
// null when a quote is left open.
function split_command_text(string $text): ?array
{
    $args = [];
    $word = '';
    $in_word = false;
    $len = strlen($text);
    for ($i = 0; $i < $len; ++$i) {
        $c = $text[$i];
        if ($c === '"') {
            $close = strpos($text, '"', $i + 1);
            if ($close === false) {
                return null;
            }
            $word .= substr($text, $i + 1, $close - $i - 1);
            $in_word = true;
            $i = $close;
        } elseif ($c === ' ' || $c === "\t" || $c === "\r" || $c === "\n") {
            if ($in_word) {
                $args[] = $word;
                $word = '';
                $in_word = false;
            }
        } else {
            $word .= $c;
            $in_word = true;
        }
    }
    if ($in_word) {
        $args[] = $word;
    }
    return $args;
}

// The plug-in's commands from the list in $file, keyed by their letter, or
// null when the file cannot be read or is not a list of rows, each with a
// letter of its own (one character), a name and what it is (texts) and
// whether the pages run it and whether values follow it (booleans), one of
// them the scaling loop.
function read_plugin_commands(string $file = PLUGIN_COMMANDS_FILE): ?array
{
    $text = @file_get_contents($file);
    $rows = $text === false ? null : json_decode($text, true);
    if (!is_array($rows) || !array_is_list($rows)) {
        return null;
    }
    $commands = [];
    foreach ($rows as $row) {
        if (!is_array($row) || !is_string($row['letter'] ?? null) || strlen($row['letter']) !== 1
            || !is_string($row['name'] ?? null) || !is_string($row['what'] ?? null)
            || !is_bool($row['run_by_pages'] ?? null) || !is_bool($row['takes_values'] ?? null)
            || isset($commands[$row['letter']])) {
            return null;
        }
        $commands[$row['letter']] = $row;
    }
    return scaling_loop_command($commands) === null ? null : $commands;
}

// The row of the scaling loop, which the web pages never run and the boot
// script starts.
function scaling_loop_command(array $commands): ?array
{
    foreach ($commands as $command) {
        if ($command['name'] === 'scaling_loop') {
            return $command;
        }
    }
    return null;
}

// True when a plug-in run with these arguments (the program's own name not
// included) would be its scaling loop: the dispatch reads only the second
// character of the first argument.
function is_scaling_loop(array $args, array $commands): bool
{
    return isset($args[0][1]) && $args[0][1] === scaling_loop_command($commands)['letter'];
}

// True when these arguments are a command that the logger's pages send: one
// the pages run, its option alone or, when values follow it, with its
// values (the configuration form, its script, the values viewer; the save).
// The first argument must be the option exactly: the dispatch reads only its
// second character, so "x-g", "-gx" or a quoted "-g " would run the register
// map export, which appends to the logger's files on every run.
function is_page_command(array $args, array $commands): bool
{
    $option = $args[0] ?? null;
    if (!is_string($option) || strlen($option) !== 2 || $option[0] !== '-') {
        return false;
    }
    $command = $commands[$option[1]] ?? null;
    if ($command === null || !$command['run_by_pages']) {
        return false;
    }
    return $command['takes_values'] || count($args) === 1;
}

// The page commands for a reason: "-c, -j or -v alone, or -s with its values".
function page_commands_text(array $commands): string
{
    $spoken = function (array $options): string {
        $last = array_pop($options);
        return $options === [] ? $last : implode(', ', $options) . ' or ' . $last;
    };
    $alone = [];
    $with_values = [];
    foreach ($commands as $command) {
        if ($command['run_by_pages']) {
            if ($command['takes_values']) {
                $with_values[] = '-' . $command['letter'];
            } else {
                $alone[] = '-' . $command['letter'];
            }
        }
    }
    $parts = [];
    if ($alone !== []) {
        $parts[] = $spoken($alone) . ' alone';
    }
    if ($with_values !== []) {
        $parts[] = $spoken($with_values) . (count($with_values) === 1 ? ' with its values' : ' with their values');
    }
    return $parts === [] ? 'none' : implode(', or ', $parts);
}

// Runs $argv (an absolute executable path and its arguments) without a
// shell, standard input empty. Returns ['out' => standard output, 'err' =>
// standard error, 'status' => exit status or -1, 'timed_out' => bool,
// 'started' => false when the program could not be started at all].
function run_program(array $argv, int $timeout_seconds = PLUGIN_TIMEOUT_SECONDS): array
{
    $not_started = fn(string $why) => ['out' => '', 'err' => $why, 'status' => -1, 'timed_out' => false,
        'started' => false];
    $descriptors = [0 => ['file', '/dev/null', 'r'], 1 => ['pipe', 'w'], 2 => ['pipe', 'w']];
    try {
        $proc = proc_open($argv, $descriptors, $pipes, dirname($argv[0]));
    } catch (ValueError $e) {
        return $not_started($e->getMessage());
    }
    if (!is_resource($proc)) {
        return $not_started('cannot start ' . $argv[0]);
    }
    $out = '';
    $err = '';
    $open = [1 => $pipes[1], 2 => $pipes[2]];
    foreach ($open as $p) {
        stream_set_blocking($p, false);
    }
    $deadline = microtime(true) + $timeout_seconds;
    $timed_out = false;
    while ($open) {
        $left = $deadline - microtime(true);
        if ($left <= 0) {
            $timed_out = true;
            break;
        }
        $read = array_values($open);
        $write = null;
        $except = null;
        $ready = stream_select($read, $write, $except, (int)$left, (int)(fmod($left, 1.0) * 1e6));
        if ($ready === false) {
            break;
        }
        foreach ($open as $fd => $p) {
            if (!in_array($p, $read, true)) {
                continue;
            }
            $chunk = fread($p, 65536);
            if ($chunk === false || ($chunk === '' && feof($p))) {
                fclose($p);
                unset($open[$fd]);
            } elseif ($fd === 1) {
                $out .= $chunk;
            } else {
                $err .= $chunk;
            }
        }
    }
    foreach ($open as $p) {
        fclose($p);
    }
    if ($timed_out) {
        proc_terminate($proc, 9);
    }
    $status = proc_close($proc);
    // PHP starts the program in a child that reports a failed exec on the
    // standard error it was given and ends with status 127.
    if ($status === 127 && $out === ''
        && preg_match('/proc_open\(\): Exec failed: (.*?)(?: in \S+ on line \d+)?$/m', $err, $m)) {
        return $not_started(trim($m[1]));
    }
    return ['out' => $out, 'err' => $err, 'status' => $status, 'timed_out' => $timed_out, 'started' => true];
}

// Runs the installed linear plug-in with one page command and returns what
// it printed, or an HTML note when it could not run.
function linear_page(string $option): string
{
    if (!logger_paths_known()) {
        return '<p class="host_error">' . htmlspecialchars(logger_paths_missing_text(), ENT_NOQUOTES)
            . ', so it runs no plug-in.</p>';
    }
    if (!is_executable(LINEAR_PLUGIN)) {
        return '<p class="host_error">The plug-in ' . LINEAR_PLUGIN . ' is not installed.</p>';
    }
    $r = run_program([LINEAR_PLUGIN, $option]);
    if ($r['err'] !== '') {
        error_log('linear.cgi ' . $option . ': ' . rtrim($r['err']));
    }
    if (!$r['started']) {
        return '<p class="host_error">The plug-in ' . LINEAR_PLUGIN . ' could not be started: '
            . htmlspecialchars($r['err']) . '</p>';
    }
    if ($r['timed_out']) {
        return $r['out'] . '<p class="host_error">The plug-in did not answer in time.</p>';
    }
    return $r['out'];
}
