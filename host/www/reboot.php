<?php
// The device's reboot, as far as the plug-in can tell: every running scaling
// loop (`linear.cgi -r`) is stopped and the boot script /var/www/ai-plugin.sh
// is run again, detached, as the logger runs it at start-up. The request
// carries no input; nothing of it reaches a program or a shell.
//
// Reboots take turns (an exclusive lock on REBOOT_LOCK), and each answers only
// once the loop it started runs: the boot script backgrounds the loop and
// ends at once, so its child may still be a shell about to exec linear.cgi,
// which the next reboot would not see to stop. After any number of reboots,
// concurrent or not, exactly one loop runs.
require __DIR__ . '/lib/plugin.php';

const REBOOT_LOCK = '/var/www/reboot.lock';
// How long a started loop may take to appear; it takes milliseconds.
const LOOP_START_SECONDS = 5.0;

// Process ids of running scaling loops: an executable named linear.cgi whose
// first argument has the scaling loop's letter as its second character, as
// the plug-in's dispatch reads its command letter.
function scaling_loop_pids(array $commands): array
{
    $pids = [];
    foreach (scandir('/proc') ?: [] as $entry) {
        if (!ctype_digit($entry) || (int)$entry === getmypid()) {
            continue;
        }
        $cmdline = @file_get_contents("/proc/$entry/cmdline");
        if ($cmdline === false || $cmdline === '') {
            continue;
        }
        $argv = explode("\0", $cmdline);
        if (basename($argv[0]) === 'linear.cgi' && is_scaling_loop(array_slice($argv, 1), $commands)) {
            $pids[] = (int)$entry;
        }
    }
    return $pids;
}

// Scaling loops that are running, not zombies.
function running_loops(array $commands): array
{
    return array_values(array_filter(scaling_loop_pids($commands), fn($pid) => !process_ended($pid)));
}

// True once the process is gone or only a zombie waiting for its parent.
function process_ended(int $pid): bool
{
    $stat = @file_get_contents("/proc/$pid/stat");
    if ($stat === false) {
        return true;
    }
    $after_name = strrpos($stat, ')');
    return $after_name !== false && substr($stat, $after_name + 2, 1) === 'Z';
}

if (($_SERVER['REQUEST_METHOD'] ?? '') !== 'POST') {
    http_response_code(405);
    header('Allow: POST');
    header('Content-Type: text/plain; charset=UTF-8');
    echo "Use POST.\n";
    exit;
}

header('Content-Type: text/html; charset=UTF-8');
$back = '<input type="button" class="btn_green" onmouseover="this.className=\'btn_green_hover\'"'
    . ' onmouseout="this.className=\'btn_green\'" value="Back"'
    . ' onclick="window.location = \'inputs-configuration.php\'">';
$failed = function (string $why) use ($back): void {
    echo '<center><br><b>Restart failed.</b> <br />', $why, ' <br><br> ', $back, ' <br /><br /></center>';
    exit;
};

// Without the logger's paths there is no boot script to name or run.
if (!logger_paths_known()) {
    $failed(logger_paths_missing_text() . ', so nothing was stopped or started.');
}

// On a board (its boot starts the web host with LINEAR_HOST_REBOOT=system)
// the device's reboot is the kernel's: the answer goes out first, then a
// detached shell, holding none of this server's descriptors, asks init to
// reboot, and the board's boot starts the loop from the boot script again.
if (getenv('LINEAR_HOST_REBOOT') === 'system') {
    $later = 'for fd in $(ls /proc/$$/fd); do [ "$fd" -gt 2 ] && eval "exec $fd>&-"; done; sleep 1; exec reboot';
    $proc = proc_open(['setsid', 'sh', '-c', $later], [0 => ['file', '/dev/null', 'r'],
        1 => ['file', '/dev/null', 'w'], 2 => ['file', '/dev/null', 'w']], $pipes, '/');
    if (!is_resource($proc)) {
        $failed('The reboot could not be started.');
    }
    echo '<center><br><b>Device restarting.</b> <br />The board reboots now; its boot runs the boot script ',
        BOOT_SCRIPT, ', which starts the scaling loop. <br><br> ', $back, ' <br /><br /></center>';
    exit;
}

// The loops are told by the plug-in's list of its commands; without it no
// loop can be told, and starting one more could leave two running.
$commands = read_plugin_commands();
if ($commands === null) {
    $failed('The web host cannot read the plug-in\'s list of commands ' . PLUGIN_COMMANDS_FILE
        . ', so nothing was stopped or started.');
}

$lock = @fopen(REBOOT_LOCK, 'ce');   // close-on-exec: the loop must not inherit the lock
if ($lock === false || !flock($lock, LOCK_EX)) {
    $failed('The lock ' . REBOOT_LOCK . ' cannot be taken, so nothing was stopped or started.');
}

$stopped = running_loops($commands);
foreach ($stopped as $pid) {
    posix_kill($pid, SIGKILL);
}
$deadline = microtime(true) + 2.0;
foreach ($stopped as $pid) {
    while (!process_ended($pid) && microtime(true) < $deadline) {
        usleep(10000);
    }
}

if (!is_file(BOOT_SCRIPT)) {
    $failed(count($stopped) . ' scaling loop(s) stopped; there is no boot script ' . BOOT_SCRIPT
        . ', so nothing was started.');
}
// setsid puts the boot script and the loop it starts in a session of their
// own, so they outlive this request and the server's terminal, as at boot.
// A boot hands the loop no descriptors but the standard three; here a fixed
// shell line first closes every other one this server holds (its listening
// socket, the client's connection), then runs the boot script, its $0.
$null = ['file', '/dev/null', 'r'];
$sink = ['file', '/dev/null', 'w'];
$setsid = is_executable('/usr/bin/setsid') ? ['/usr/bin/setsid', '--wait'] : [];
$clean_start = 'for fd in $(ls /proc/$$/fd); do [ "$fd" -gt 2 ] && eval "exec $fd>&-"; done; exec /bin/bash "$0"';
$proc = proc_open(array_merge($setsid, ['/bin/bash', '-c', $clean_start, BOOT_SCRIPT]),
    [0 => $null, 1 => $sink, 2 => $sink], $pipes, '/');
$status = is_resource($proc) ? proc_close($proc) : -1;
if ($status !== 0) {
    $failed('The boot script ' . BOOT_SCRIPT . ' ended with status ' . $status . '.');
}
$deadline = microtime(true) + LOOP_START_SECONDS;
while (($running = running_loops($commands)) === [] && microtime(true) < $deadline) {
    usleep(5000);
}
if ($running === []) {
    $failed(count($stopped) . ' scaling loop(s) stopped; the boot script ' . BOOT_SCRIPT
        . ' was run again, but no scaling loop was running ' . LOOP_START_SECONDS . ' s later.');
}
echo '<center><br><b>Device restarted.</b> <br />', count($stopped), ' scaling loop(s) stopped; the boot script ',
    BOOT_SCRIPT, ' was run again; the scaling loop runs as process ', implode(', ', $running), '. <br><br> ', $back,
    ' <br /><br /></center>';
