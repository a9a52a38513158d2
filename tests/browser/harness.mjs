// Shared pieces of the web interface tests. They run inside the build's
// sandbox (a private /var/www with the plug-in installed, private IPC and
// PID namespaces), started by ctest with LINEAR_SOURCE_DIR, LINEAR_BUILD_DIR
// and LINEAR_ARTIFACTS_DIR set. Each test file starts its own PHP server on
// a free port of 127.0.0.1.
//
// With LINEAR_WEB_BOARD set to the folder of a running emulated board
// (scripts/board start DIR), the tests that support it run against the
// board's own web host instead (its pages at LINEAR_WEB_URL, by default the
// board's forwarded port): the logger's files, the settings file and the
// plug-in are then the board's, reached through scripts/board run.
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const SOURCE_DIR = process.env.LINEAR_SOURCE_DIR ?? path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const BUILD_DIR = process.env.LINEAR_BUILD_DIR ?? path.join(SOURCE_DIR, 'build');
export const ARTIFACTS_DIR = process.env.LINEAR_ARTIFACTS_DIR ?? path.join(BUILD_DIR, 'artifacts', 'browser');
export const WWW_DIR = path.join(SOURCE_DIR, 'host', 'www');
export const CHROMIUM = '/usr/bin/chromium';
export const BOARD_DIR = process.env.LINEAR_WEB_BOARD || null;

// One of the build's logger-files' JSON statements (the plug-in's own).
function loggerFilesJson(option) {
    const tool = path.join(BUILD_DIR, 'host', 'logger-files');
    const r = spawnSync(tool, [option, 'json'], { encoding: 'utf8' });
    if (r.status !== 0) throw new Error(`${tool} ${option} json failed: ${r.error ?? r.stderr}`);
    return JSON.parse(r.stdout);
}

// The logger's fixed paths and IPC keys, its folders, and the plug-in
// selection and boot script that a save leaves (logger-files --logger).
export const LOGGER = loggerFilesJson('--logger');
export const PLUGIN = LOGGER.plugin_executable_path;
export const SETTINGS_FILE = LOGGER.settings_file_path;
export const BOOT_SCRIPT = LOGGER.ai_plugin_script_path;

// The layout of the save's values and of the settings file: channel_count,
// range_value_count, save_value_count, settings_record_size,
// float_field_size, enable_flags_offset, settings_file_size and those of the
// legacy form.
export const LAYOUT = loggerFilesJson('--layout');
export const CHANNELS = LAYOUT.channel_count;
export const SETTINGS_SIZE = LAYOUT.settings_file_size;
// The range fields of a channel (the page's field names), in the order of
// the file's record and of the posted values.
export const RANGE_FIELDS = ['in_min', 'in_max', 'out_min', 'out_max'];
if (RANGE_FIELDS.length !== LAYOUT.range_field_count) throw new Error('the range fields of the layout changed');
// Where field f (an index of RANGE_FIELDS) of channel k lies in the file,
// and its enable byte; where they stand among the save's values.
export const fieldOffset = (k, f) => LAYOUT.settings_record_size * k + LAYOUT.float_field_size * f;
export const enableOffset = (k) => LAYOUT.enable_flags_offset + k;
export const rangeValueIndex = (k, f) => LAYOUT.range_field_count * k + f;
export const enableValueIndex = (k) => LAYOUT.range_value_count + k;

// A reason to skip the browser tests on a developer machine that lacks
// chromium or the npm packages, or null. On CI (CI set) nothing is skipped:
// the project's scripts install both, so their absence is a failure.
export async function missingBrowserTools() {
    let why = null;
    if (!existsSync(CHROMIUM)) {
        why = `${CHROMIUM} is missing (Debian package chromium, see scripts/deb-packages)`;
    } else {
        try {
            await import('playwright-core');
        } catch {
            why = 'tests/browser/node_modules is missing (run scripts/install-node-deps)';
        }
    }
    if (why === null) return null;
    if (process.env.CI) throw new Error(`browser tests cannot run on CI: ${why}`);
    console.log(`browser tests skipped: ${why}`);
    return why;
}

export async function launchBrowser() {
    const { chromium } = await import('playwright-core');
    return chromium.launch({
        executablePath: CHROMIUM,
        args: ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
            '--disable-background-networking', '--disable-component-update', '--disable-sync'],
    });
}

function freePort() {
    return new Promise((resolve, reject) => {
        const s = net.createServer();
        s.once('error', reject);
        s.listen(0, '127.0.0.1', () => {
            const { port } = s.address();
            s.close(() => resolve(port));
        });
    });
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Starts the host pages' server (host/www/serve: PHP's built-in server with
// its workers) on 127.0.0.1. The port is found free first; should another
// process take it in between, the server exits and the next attempt takes
// another port. The server runs in a process group of its own, which stop()
// ends whole: the workers outlive their parent.
// The server of the host pages in wwwDir: host/www, or a copy of it.
export async function startWebServer(wwwDir = WWW_DIR) {
    if (BOARD_DIR) {
        const url = process.env.LINEAR_WEB_URL || `http://127.0.0.1:${readFileSync(path.join(BOARD_DIR, 'port'), 'latin1').trim()}`;
        return { url, log: [], async stop() {} };
    }
    for (let attempt = 0; attempt < 5; ++attempt) {
        const port = await freePort();
        const log = [];
        const proc = spawn(path.join(wwwDir, 'serve'), [String(port)],
            { stdio: ['ignore', 'pipe', 'pipe'], detached: true });
        const killGroup = () => { try { process.kill(-proc.pid, 'SIGKILL'); } catch { /* already gone */ } };
        proc.stdout.on('data', (d) => log.push(String(d)));
        proc.stderr.on('data', (d) => log.push(String(d)));
        let exited = false;
        proc.once('exit', () => { exited = true; });
        const url = `http://127.0.0.1:${port}`;
        for (let i = 0; i < 100 && !exited; ++i) {
            try {
                await fetch(`${url}/host.css`);
                return {
                    url,
                    log,
                    async stop() {
                        const gone = exited ? null : new Promise((r) => proc.once('exit', r));
                        killGroup();
                        await gone;
                    },
                };
            } catch {
                await sleep(50);
            }
        }
        killGroup();
    }
    throw new Error('php -S did not start');
}

// Sends one GET request whose request target is exactly `target` (fetch and
// the browser resolve dot segments and some escapes of a path first) to the
// server at `url`; resolves to its status, head (status line and headers)
// and body.
export function rawGet(url, target) {
    const { hostname, port } = new URL(url);
    return new Promise((resolve, reject) => {
        const chunks = [];
        const socket = net.connect(Number(port), hostname, () => {
            socket.end(`GET ${target} HTTP/1.0\r\nHost: ${hostname}:${port}\r\n\r\n`);
        });
        socket.setTimeout(20000, () => socket.destroy(new Error(`no answer to GET ${target}`)));
        socket.on('data', (d) => chunks.push(d));
        socket.on('error', reject);
        socket.on('close', () => {
            const answer = Buffer.concat(chunks).toString('latin1');
            const status = /^HTTP\/1\.[01] (\d{3}) /.exec(answer);
            const head = answer.indexOf('\r\n\r\n');
            if (!status || head < 0) {
                reject(new Error(`GET ${target}: no HTTP answer: ${JSON.stringify(answer.slice(0, 200))}`));
                return;
            }
            resolve({ status: Number(status[1]), head: answer.slice(0, head), body: answer.slice(head + 4) });
        });
    });
}

// Runs a program to its end; throws when it fails.
export function run(argv, options = {}) {
    const r = spawnSync(argv[0], argv.slice(1), { encoding: 'utf8', ...options });
    if (r.error) throw r.error;
    if (r.status !== 0) {
        throw new Error(`${argv.join(' ')} ended with ${r.status ?? r.signal}: ${r.stdout}${r.stderr}`);
    }
    return r.stdout;
}

// Runs the shell text script on the board: its standard output as bytes.
// Throws when it fails; with allowFailure, null instead.
function onBoard(script, { allowFailure = false } = {}) {
    const r = spawnSync(path.join(SOURCE_DIR, 'scripts', 'board'), ['run', BOARD_DIR, '--timeout', '120', script],
        { maxBuffer: 64 << 20 });
    if (r.error) throw r.error;
    if (r.status !== 0) {
        if (allowFailure) return null;
        throw new Error(`on the board: ${script.slice(0, 200)} ended with ${r.status ?? r.signal}: ${r.stdout}${r.stderr}`);
    }
    return r.stdout;
}

const shellQuoted = (arg) => `'${String(arg).replace(/'/g, "'\\''")}'`;

// Runs a program where the pages run (this machine, or the board): its
// standard output as text. Throws when it fails.
export function runWhereServed(argv) {
    if (!BOARD_DIR) return run(argv);
    return onBoard(argv.map(shellQuoted).join(' ')).toString('utf8');
}

export function hostTool(name) {
    return path.join(BUILD_DIR, 'host', name);
}

// The logger configuration of host/tools/web-test-logger.cpp: slots A and
// C, analog satellites SAT 1 (float cells) and SAT 3 (integer cells).
export function writeLoggerFixture() {
    if (BOARD_DIR) onBoard('web-test-logger');
    else run([hostTool('web-test-logger')]);
}

// What each channel's row is on the configuration page of that fixture.
export function expectedRowKinds() {
    const kinds = [];
    for (let k = 0; k < CHANNELS; ++k) {
        const m = Math.floor(k / 8);
        const n = k % 8;
        let kind = 'hidden';
        if (m === 0) kind = n < 4 ? 'editable' : 'readonly';
        else if (m === 2) kind = 'editable';
        else if (m === 3) kind = n === 7 ? 'readonly' : 'editable';
        else if (m === 5) kind = 'editable';
        kinds.push(kind);
    }
    return kinds;
}

// The settings file's current form, encoded here on its own: per channel
// four big-endian single-precision floats, then one enable byte per channel.
// `channels` maps a channel index to [inMin, inMax, outMin, outMax, enable];
// channels not named are all zero.
export function settingsBytes(channels) {
    const b = Buffer.alloc(SETTINGS_SIZE);
    for (const [key, [a, bb, c, d, en]] of Object.entries(channels)) {
        const k = Number(key);
        [a, bb, c, d].forEach((v, i) => b.writeFloatBE(v, fieldOffset(k, i)));
        b[enableOffset(k)] = en & 0xFF;
    }
    return b;
}

export function writeSettings(channels) {
    writeSettingsFile(settingsBytes(channels));
}

// The settings file where the pages run becomes these bytes.
export function writeSettingsFile(bytes) {
    if (BOARD_DIR) onBoard(`echo ${bytes.toString('base64')} | base64 -d > ${SETTINGS_FILE}`);
    else writeFileSync(SETTINGS_FILE, bytes);
}

// Describes where two buffers first differ, for a readable failure.
export function firstDifference(actual, expected) {
    if (actual.equals(expected)) return null;
    const n = Math.min(actual.length, expected.length);
    for (let i = 0; i < n; ++i) {
        if (actual[i] !== expected[i]) {
            const record = LAYOUT.settings_record_size;
            const where = i < LAYOUT.enable_flags_offset
                ? `channel ${Math.floor(i / record)} field ${RANGE_FIELDS[Math.floor((i % record) / LAYOUT.float_field_size)]}`
                : `enable byte of channel ${i - LAYOUT.enable_flags_offset}`;
            return `byte ${i} (${where}): ${actual[i]} instead of ${expected[i]}`;
        }
    }
    return `length ${actual.length} instead of ${expected.length}`;
}

// A file where the pages run, or null when it does not exist.
export function readBytes(file) {
    if (BOARD_DIR) return onBoard(`test -f ${shellQuoted(file)} && cat ${shellQuoted(file)}`, { allowFailure: true });
    return existsSync(file) ? readFileSync(file) : null;
}

// Pids of running scaling loops (an executable named linear.cgi with -r).
export function scalingLoopPids() {
    const pids = [];
    for (const entry of readdirSync('/proc')) {
        if (!/^[0-9]+$/.test(entry)) continue;
        let argv;
        let state;
        try {
            argv = readFileSync(`/proc/${entry}/cmdline`, 'latin1').split('\0');
            const stat = readFileSync(`/proc/${entry}/stat`, 'latin1');
            state = stat.slice(stat.lastIndexOf(')') + 2, stat.lastIndexOf(')') + 3);
        } catch {
            continue;
        }
        if (state !== 'Z' && path.basename(argv[0]) === 'linear.cgi' && argv[1] === '-r') pids.push(Number(entry));
    }
    return pids;
}

export async function screenshot(page, name) {
    mkdirSync(ARTIFACTS_DIR, { recursive: true });
    await page.screenshot({ path: path.join(ARTIFACTS_DIR, `${name}.png`), fullPage: true });
}

export { sleep };
