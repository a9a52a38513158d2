<?php
// The device's reboot, as far as the plug-in can tell: every running scaling
// loop (`linear.cgi -r`) is stopped and the boot script /var/www/ai-plugin.sh
// is run again, detached, as the logger runs it at start-up. The request
// carries no input; nothing of it reaches a program or a shell.
require __DIR__ . '/lib/plugin.php';

// Process ids of running scaling loops: an executable named linear.cgi whose
// first argument has r as its second character, as the plug-in's dispatch
// reads its command letter.
function scaling_loop_pids(): array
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
        if (basename($argv[0]) === 'linear.cgi' && isset($argv[1][1]) && $argv[1][1] === 'r') {
            $pids[] = (int)$entry;
        }
    }
    return $pids;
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

$stopped = scaling_loop_pids();
foreach ($stopped as $pid) {
    posix_kill($pid, SIGKILL);
}
$deadline = microtime(true) + 2.0;
foreach ($stopped as $pid) {
    while (!process_ended($pid) && microtime(true) < $deadline) {
        usleep(10000);
    }
}

header('Content-Type: text/html; charset=UTF-8');
$back = '<input type="button" class="btn_green" onmouseover="this.className=\'btn_green_hover\'"'
    . ' onmouseout="this.className=\'btn_green\'" value="Back"'
    . ' onclick="window.location = \'inputs-configuration.php\'">';
if (!is_file(BOOT_SCRIPT)) {
    echo '<center><br><b>Restart failed.</b> <br />', count($stopped), ' scaling loop(s) stopped; there is no boot script ',
        BOOT_SCRIPT, ', so nothing was started. <br><br> ', $back, ' <br /><br /></center>';
    exit;
}
// setsid puts the boot script and the loop it starts in a session of their
// own, so they outlive this request and the server's terminal, as at boot.
$null = ['file', '/dev/null', 'r'];
$sink = ['file', '/dev/null', 'w'];
$setsid = is_executable('/usr/bin/setsid') ? ['/usr/bin/setsid', '--wait'] : [];
$proc = proc_open(array_merge($setsid, ['/bin/bash', BOOT_SCRIPT]), [0 => $null, 1 => $sink, 2 => $sink], $pipes, '/');
$status = is_resource($proc) ? proc_close($proc) : -1;
if ($status !== 0) {
    echo '<center><br><b>Restart failed.</b> <br />The boot script ', BOOT_SCRIPT, ' ended with status ', $status,
        '. <br><br> ', $back, ' <br /><br /></center>';
    exit;
}
echo '<center><br><b>Device restarted.</b> <br />', count($stopped), ' scaling loop(s) stopped; the boot script ',
    BOOT_SCRIPT, ' was run again. <br><br> ', $back, ' <br /><br /></center>';
