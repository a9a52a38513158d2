// The host pages over plain HTTP: which request paths are served at all;
// for command-to-plugin.php which plug-in names are refused, how a posted
// command text becomes arguments (and that shell syntax in it stays text),
// which commands it runs and which command texts are refused and how, that a
// slow plug-in holds up no other request; what the reboot stand-in stops and
// starts, one reboot or many at once; that the host's list of commands and
// its logger's paths are the plug-in's own, and that without either the host
// runs and restarts nothing.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import {
    chmodSync, cpSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, symlinkSync, writeFileSync,
} from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, beforeEach, describe, test } from 'node:test';

import {
    BOOT_SCRIPT, BUILD_DIR, LAYOUT, PLUGIN, WWW_DIR, rawGet, scalingLoopPids, sleep, startWebServer,
} from './harness.mjs';

// The test plug-ins, the files they leave and the loops are this machine's.
if (process.env.LINEAR_WEB_BOARD) throw new Error('the command-to-plugin tests run against this machine\'s web host only (LINEAR_WEB_BOARD is set)');

// A test plug-in that prints each argument on its own line between
// brackets, and records that it ran.
const ARGS_PLUGIN = '/var/www/plug-in/test/args';
const RAN_LOG = '/var/www/args-ran.log';
// Executable files that must never run: one outside the plug-in folder and
// one inside it but not executable.
const OUTSIDE = '/var/www/outside.sh';
const OUTSIDE_RAN = '/var/www/outside-ran';
const MARKERS = ['/var/www/injected', '/var/www/plug-in/injected', 'injected', OUTSIDE_RAN];
// A plug-in whose interpreter is missing, and one that waits for the test.
const BROKEN_PLUGIN = '/var/www/plug-in/test/broken';
const SLOW_PLUGIN = '/var/www/plug-in/test/slow';
const SLOW_STARTED = '/var/www/slow-started';
const SLOW_RELEASE = '/var/www/slow-release';

function writeExecutable(file, text) {
    writeFileSync(file, text);
    chmodSync(file, 0o755);
}

let server;

async function post(page, fields, url = server.url) {
    const res = await fetch(`${url}/${page}`, { method: 'POST', body: new URLSearchParams(fields) });
    return { status: res.status, text: await res.text() };
}

// The arguments the test plug-in received, or null when it did not run.
function argsSeen(text) {
    return [...text.matchAll(/^\[(.*?)\]$/gms)].map((m) => m[1]);
}

before(async () => {
    mkdirSync('/var/www/plug-in/test', { recursive: true });
    writeExecutable(ARGS_PLUGIN, `#!/bin/bash\necho ran >> ${RAN_LOG}\nprintf '[%s]\\n' "$@"\n`);
    writeExecutable(OUTSIDE, `#!/bin/bash\ntouch ${OUTSIDE_RAN}\n`);
    writeFileSync('/var/www/plug-in/test/data.txt', `#!/bin/bash\ntouch ${OUTSIDE_RAN}\n`);
    symlinkSync(OUTSIDE, '/var/www/plug-in/test/link-out');
    server = await startWebServer();
});
after(async () => { await server?.stop(); });
beforeEach(() => { for (const f of [RAN_LOG, ...MARKERS]) rmSync(f, { force: true }); });

describe('command-to-plugin.php', () => {
    test('each quoted value arrives as one argument, shell syntax as plain text', async () => {
        const values = ['1.5', '', 'a b', '$(touch /var/www/injected)', '; touch /var/www/injected', '`touch injected`',
            '&& touch injected', '| touch injected', '> /var/www/injected', "'", '\\', '*', '~', '$HOME', 'ü€😀', '%41+'];
        const cmd = ' -s ' + values.map((v) => `"${v}"`).join(' ');
        const r = await post('command-to-plugin.php', { cmd: escape(cmd), plugin_name: 'test/args' });
        assert.equal(r.status, 200);
        assert.deepEqual(argsSeen(r.text), ['-s', ...values]);
        for (const m of MARKERS) assert.equal(existsSync(m), false, `${m} was not created`);
    });

    test('undoes escape(): %XX, %uXXXX and surrogate pairs; malformed escapes stay as they are', async () => {
        const table = [
            ['%22a%20b%22', ['a b']],
            ['%22%FC%u20AC%uD83D%uDE00%22', ['ü€😀']],
            ['a+b %zz %u12 100%', ['a+b', '%zz', '%u12', '100%']],
            ['%uD83D x', ['\uFFFD', 'x']],
            ['%22%22 %22%22', ['', '']],
            ['%09%22x%22%0A%22y%22', ['x', 'y']],
            ['ab%22c d%22e', ['abc de']],
        ];
        for (const [cmd, want] of table) {
            const r = await post('command-to-plugin.php', { cmd: '-s ' + cmd, plugin_name: 'test/args' });
            assert.deepEqual(argsSeen(r.text), ['-s', ...want], cmd);
        }
    });

    test('an unclosed quote is refused and runs nothing', async () => {
        const r = await post('command-to-plugin.php', { cmd: escape(' -s "1" "2'), plugin_name: 'test/args' });
        assert.equal(r.status, 400);
        assert.equal(existsSync(RAN_LOG), false);
    });

    test('refuses every plug-in name that is not an executable inside /var/www/plug-in/', async () => {
        const refused = [
            '', '/var/www/plug-in/test/args', '/bin/sh', '../outside.sh', 'test/../test/args', 'test/../../outside.sh',
            'test', 'test/missing', 'test/data.txt', 'test/link-out', 'test\\args', 'test/args\0', './../outside.sh',
        ];
        for (const name of refused) {
            const r = await post('command-to-plugin.php', { cmd: ' -j', plugin_name: name });
            assert.equal(r.status, 403, JSON.stringify(name));
        }
        const asArray = new URLSearchParams([['cmd', ' -j'], ['plugin_name[]', 'test/args']]);
        assert.equal((await fetch(`${server.url}/command-to-plugin.php`, { method: 'POST', body: asArray })).status, 403);
        const missing = await post('command-to-plugin.php', { cmd: ' -j' });
        assert.equal(missing.status, 403);
        assert.equal(existsSync(RAN_LOG), false);
        assert.equal(existsSync(OUTSIDE_RAN), false);

        const accepted = await post('command-to-plugin.php', { cmd: ' -s "x"', plugin_name: 'test/args' });
        assert.deepEqual([accepted.status, argsSeen(accepted.text)], [200, ['-s', 'x']]);
        const plugin = await post('command-to-plugin.php', { cmd: escape(' -j'), plugin_name: 'ai/linear.cgi' });
        assert.equal(plugin.status, 200);
        assert.match(plugin.text, /^<script type="text\/javascript">function save_linear\(/);
    });

    test('refuses what no page command can be, with a reason, and runs nothing', async () => {
        const value = (n) => ` "${'1'.repeat(n)}"`;
        const table = [
            // [what, posted cmd, plug-in, status, reason]
            ['a NUL from escape()', escape(' -s "a\0b"'), 'test/args', 400, /NUL/],
            ['a NUL in the field itself', ' -s "a\0b"', 'test/args', 400, /NUL/],
            ['one argument over 128 KiB', ' -s' + value(128 * 1024), 'test/args', 413, /too long/],
            ['arguments over the exec limit', ' -s' + value(120000).repeat(20), 'test/args', 413, /too long/],
            ['an escaped text too long to be one', '%u0031'.repeat(70000), 'test/args', 413, /too long/],
            ['more arguments than a page command takes', ' -s' + ' 1'.repeat(5000), 'test/args', 413, /arguments/],
            ['the scaling loop', ' -r', 'ai/linear.cgi', 403, /scaling loop/],
            ['the scaling loop, quoted', escape('"-r"'), 'ai/linear.cgi', 403, /scaling loop/],
            ['the scaling loop under another letter', ' xr', 'ai/linear.cgi', 403, /scaling loop/],
            ['the scaling loop with more text', ' -rfoo 1', 'test/args', 403, /scaling loop/],
        ];
        for (const [what, cmd, plugin, status, reason] of table) {
            const r = await post('command-to-plugin.php', { cmd, plugin_name: plugin });
            assert.deepEqual([r.status, reason.test(r.text)], [status, true], `${what}: ${r.status} ${r.text.slice(0, 200)}`);
        }
        assert.equal(existsSync(RAN_LOG), false);
        assert.deepEqual(scalingLoopPids(), []);

        // The longest save the page sends (every value the longest text
        // "%.3f" gives a float) is well inside the limits.
        const longest = '-340282346638528859811704183484516925440.000';
        const save = await post('command-to-plugin.php', {
            cmd: escape(' -s ' + Array(LAYOUT.save_value_count).fill(`"${longest}"`).join(' ')), plugin_name: 'ai/linear.cgi',
        });
        assert.deepEqual([save.status, save.text.includes('Configuration saved.')], [200, true]);
    });

    test('runs only the commands of the logger\'s pages', async () => {
        // [posted cmd, the arguments the plug-in gets]
        const accepted = [
            [' -c', ['-c']], [' -j', ['-j']], ['-v', ['-v']], ['\t-v\r\n', ['-v']], [' -s', ['-s']],
            [escape(' -s "1.5" "" "a b"'), ['-s', '1.5', '', 'a b']], ['"-s" "1"', ['-s', '1']],
        ];
        for (const [cmd, want] of accepted) {
            const r = await post('command-to-plugin.php', { cmd, plugin_name: 'test/args' });
            assert.deepEqual([r.status, argsSeen(r.text)], [200, want], JSON.stringify(cmd));
        }
        rmSync(RAN_LOG, { force: true });
        // The register map export appends to the logger's files on every run,
        // so neither it nor anything the dispatch could read as a command
        // letter other than the pages' own is run.
        const refused = [
            ' -g', escape(' -g'), '"-g"', ' xg', ' -gx', ' "-g "', ' "-g" "x"', ' -G', ' - g', ' -', ' g',
            '', ' ', '""', ' -x', ' -ss', ' --s', ' x-s', ' "-s "', ' -c 1', ' -j ""', ' -v -v', ' r', ' -r',
        ];
        for (const plugin of ['test/args', 'ai/linear.cgi']) {
            for (const cmd of refused) {
                const r = await post('command-to-plugin.php', { cmd, plugin_name: plugin });
                assert.equal(r.status, 403, `${plugin} ${JSON.stringify(cmd)}: ${r.status} ${r.text.slice(0, 200)}`);
                assert.match(r.text, /^Refused: /);
            }
        }
        assert.equal(existsSync(RAN_LOG), false);
        assert.deepEqual(scalingLoopPids(), []);
    });

    test('a plug-in that cannot be started is a server error, not an empty answer', async () => {
        writeExecutable(BROKEN_PLUGIN, '#!/var/www/no-such-interpreter\n');
        const r = await post('command-to-plugin.php', { cmd: ' -j', plugin_name: 'test/broken' });
        assert.equal(r.status, 500);
        assert.match(r.text, /could not be started/);
    });

    test('a slow plug-in holds up neither the values page nor other commands', async () => {
        writeExecutable(SLOW_PLUGIN, `#!/bin/bash\ntouch ${SLOW_STARTED}\n`
            + `while [ ! -e ${SLOW_RELEASE} ]; do sleep 0.02; done\necho slow done\n`);
        let slowAnswered = false;
        const slow = post('command-to-plugin.php', { cmd: ' -v', plugin_name: 'test/slow' })
            .finally(() => { slowAnswered = true; });
        try {
            await waitFor(() => existsSync(SLOW_STARTED));
            const viewer = await fetch(`${server.url}/values-viewer.php?fragment=1`, { signal: AbortSignal.timeout(20000) });
            assert.equal(viewer.status, 200);
            assert.match(await viewer.text(), /<table/);
            const other = await post('command-to-plugin.php', { cmd: ' -s "x"', plugin_name: 'test/args' });
            assert.deepEqual(argsSeen(other.text), ['-s', 'x']);
            assert.equal(slowAnswered, false, 'the slow command was still running');
        } finally {
            writeFileSync(SLOW_RELEASE, '');
        }
        const r = await slow;
        assert.deepEqual([r.status, r.text], [200, 'slow done\n']);
    });

    test('answers only POST requests', async () => {
        for (const page of ['command-to-plugin.php', 'reboot.php']) {
            const res = await fetch(`${server.url}/${page}?cmd=%20-j&plugin_name=ai/linear.cgi`);
            assert.equal(res.status, 405, page);
        }
        assert.equal(existsSync(RAN_LOG), false);
    });

});

describe('served paths', () => {
    test('only the pages and their assets are served, by their exact paths', async () => {
        // [request target, a text of the answer]
        const served = [
            ['/inputs-configuration.php', 'function save_linear'],
            ['/values-viewer.php', '<table'],
            ['/values-viewer.php?fragment=1', '<table'],
            ['/values-viewer.php?refresh=1', 'host_refresh_values'],
            ['/host.js', 'function check_float'],
            ['/host.css', '.btn_green'],
            ['/javascript/jquery/jquery.min.js', 'jQuery'],
        ];
        for (const [target, text] of served) {
            const r = await rawGet(server.url, target);
            assert.deepEqual([r.status, r.body.includes(text)], [200, true], target);
        }
        // Paths that the server would decode or normalise into a file of the
        // host's folder, or into a page with a path after it.
        const refused = [
            '//serve', '/serve', '/./serve', '/%2e/serve', '/%2E/serve', '/%73erve', '/x/../serve', '/%2fserve',
            '/..%2fserve', '/serve%00', '/serve/', '/reboot.php/..', '/reboot.php/../serve',
            '/values-viewer.php/../serve', '/host.css/..', '/router.php', '//router.php', '/./router.php',
            '/lib', '/lib/', '/lib/plugin.php', '//lib/plugin.php', '/./lib/plugin.php', '/lib/./plugin.php',
            '/lib//plugin.php', '/lib%2fplugin.php', '/lib%2Fplugin.php', '/lib\\plugin.php',
            '/x/../lib/plugin.php', '/inputs-configuration.php/', '/host.js/', '/host%2ejs',
            '/javascript/jquery/../jquery/jquery.min.js', 'http://127.0.0.1/serve', '//', '/%2f',
        ];
        for (const target of refused) {
            const r = await rawGet(server.url, target);
            assert.deepEqual([r.status, r.body], [404, 'Not found.\n'], target);
        }
    });

    test('the root leads to the configuration page', async () => {
        for (const target of ['/', '/?x=1']) {
            const r = await rawGet(server.url, target);
            const location = /^Location: (.*)$/mi.exec(r.head)?.[1]?.trim();
            assert.deepEqual([r.status, location], [302, '/inputs-configuration.php'], target);
        }
    });
});

describe('reboot.php', () => {
    test('without a boot script it stops the loops and says nothing was started', async () => {
        rmSync(BOOT_SCRIPT, { force: true });
        const loop = spawn(PLUGIN, ['-r'], { stdio: 'ignore' });
        await waitFor(() => scalingLoopPids().includes(loop.pid));
        const r = await post('reboot.php', {});
        assert.match(r.text, /Restart failed\..*1 scaling loop\(s\) stopped/s);
        assert.deepEqual(scalingLoopPids(), []);
    });

    test('stops every running scaling loop and starts one from the boot script', async () => {
        writeFileSync(BOOT_SCRIPT, `#!/bin/bash\n${PLUGIN} -r &\n`);  // as the save command writes it, not executable
        const loops = [spawn(PLUGIN, ['-r'], { stdio: 'ignore' }), spawn(PLUGIN, ['-r'], { stdio: 'ignore' })];
        await waitFor(() => scalingLoopPids().length === 2);
        const r = await post('reboot.php', {});
        assert.match(r.text, /Device restarted\..*2 scaling loop\(s\) stopped/s);
        // The answer comes once the loop that the boot script backgrounds runs.
        const now = scalingLoopPids();
        assert.equal(now.length, 1);
        assert.match(r.text, new RegExp(`the scaling loop runs as process ${now[0]}\\.`));
        assert.ok(!loops.some((p) => now.includes(p.pid)));
        // The new loop is the one the boot script names, holding no
        // descriptor of the web server (its socket, the client's connection).
        // At its start the loop has its files open for a moment while it
        // reads them; an inherited descriptor would stay for good, so one
        // look that finds only 0, 1 and 2 shows that none was inherited (a
        // look after it may well catch the loop reading its files).
        assert.equal(readFileSync(`/proc/${now[0]}/cmdline`, 'latin1'), `${PLUGIN}\0-r\0`);
        const descriptors = () => readdirSync(`/proc/${now[0]}/fd`).sort();
        let seen = [];
        await waitFor(() => (seen = descriptors()).join() === '0,1,2').catch(() => {});
        assert.deepEqual(seen, ['0', '1', '2']);
    });

    test('after bursts of concurrent reboots exactly one loop runs, one that an answer named', async () => {
        writeFileSync(BOOT_SCRIPT, `#!/bin/bash\n${PLUGIN} -r &\n`);
        for (let burst = 0; burst < 8; ++burst) {
            const named = [];
            const answers = await Promise.all(Array.from({ length: 10 }, () => post('reboot.php', {}).then((r) => {
                named.push(Number(r.text.match(/the scaling loop runs as process (\d+)\./)?.[1]));
                return r;
            })));
            for (const r of answers) assert.match(r.text, /Device restarted\./, `burst ${burst}`);
            // The reboots take turns; each answers once its own loop runs.
            const running = scalingLoopPids();
            assert.equal(running.length, 1, `burst ${burst}: loops running ${running}, answers named ${named}`);
            assert.ok(named.includes(running[0]), `burst ${burst}: loop ${running[0]} not named in ${named}`);
            assert.equal(new Set(named).size, 10, `burst ${burst}: every reboot started its own loop`);
        }
    });
});

async function waitFor(cond) {
    for (let i = 0; i < 100; ++i) {
        if (cond()) return;
        await sleep(50);
    }
    throw new Error('condition never met');
}

// The files of the web host that the plug-in's own statements make, each
// with the logger-files option that prints it.
const STATED_FILES = [['lib/page-commands.json', '--commands'], ['lib/logger-paths.json', '--web-host']];

describe('the list of the plug-in\'s commands and the logger\'s paths', () => {
    for (const [file, option] of STATED_FILES) {
        test(`${file} is what logger-files ${option} json prints`, () => {
            const tool = path.join(BUILD_DIR, 'host', 'logger-files');
            const made = spawnSync(tool, [option, 'json'], { encoding: 'utf8' });
            assert.equal(made.status, 0, made.stderr);
            assert.equal(readFileSync(path.join(WWW_DIR, file), 'utf8'), made.stdout,
                `host/www/${file} differs from the plug-in's statement: write it again with ${tool} ${option} json > host/www/${file}`);
        });
    }

    test('missing, unreadable or not such a file: no command runs, no page runs the plug-in and a reboot stops and starts nothing', async () => {
        // A copy of the pages whose files each case replaces; the server
        // reads them again for every request.
        const www = mkdtempSync(path.join(os.tmpdir(), 'www-'));
        cpSync(WWW_DIR, www, { recursive: true });
        const [LIST, PATHS] = STATED_FILES.map(([file]) => file);
        const list = path.join(www, LIST);
        const paths = path.join(www, PATHS);
        const rows = JSON.parse(readFileSync(list, 'utf8'));
        const withRow = (letter, change) => JSON.stringify(rows.map((r) => (r.letter === letter ? { ...r, ...change } : r)));
        const facts = JSON.parse(readFileSync(paths, 'utf8'));
        const withFacts = (change) => JSON.stringify({ ...facts, ...change });
        const brokenList = /list of commands/;
        const brokenPaths = /logger's paths/;
        // (what, the file it breaks, how, the reason the answers give)
        const cases = [
            ['missing', list, () => rmSync(list), brokenList],
            ['a folder', list, () => { rmSync(list); mkdirSync(list); }, brokenList],
            ['empty', list, () => writeFileSync(list, ''), brokenList],
            ['not JSON', list, () => writeFileSync(list, '[{"letter": "c"'), brokenList],
            ['an object, not a list', list, () => writeFileSync(list, JSON.stringify({ c: rows[0] })), brokenList],
            ['a row without its flags', list, () => writeFileSync(list, JSON.stringify(rows.map(({ letter, name, what }) => ({ letter, name, what })))), brokenList],
            ['a flag that is not a boolean', list, () => writeFileSync(list, withRow('c', { run_by_pages: 'true' })), brokenList],
            ['a letter of two characters', list, () => writeFileSync(list, withRow('c', { letter: '-c' })), brokenList],
            ['a letter twice', list, () => writeFileSync(list, withRow('g', { letter: 'c' })), brokenList],
            ['no scaling loop', list, () => writeFileSync(list, JSON.stringify(rows.filter((r) => r.name !== 'scaling_loop'))), brokenList],
            ['paths missing', paths, () => rmSync(paths), brokenPaths],
            ['paths not JSON', paths, () => writeFileSync(paths, '{"plugin_root_path": "/var/www/plug-in"'), brokenPaths],
            ['paths as a list', paths, () => writeFileSync(paths, JSON.stringify(Object.values(facts))), brokenPaths],
            ['no boot script', paths, () => writeFileSync(paths, withFacts({ ai_plugin_script_path: undefined })), brokenPaths],
            ['a path that is a number', paths, () => writeFileSync(paths, withFacts({ ai_plugin_script_path: 7 })), brokenPaths],
            ['a relative plug-ins\' folder', paths, () => writeFileSync(paths, withFacts({ plugin_root_path: facts.plugin_root_path.slice(1) })), brokenPaths],
            ['/ as the plug-ins\' folder', paths, () => writeFileSync(paths, withFacts({ plugin_root_path: '/' })), brokenPaths],
            ['.. in the plug-ins\' folder', paths, () => writeFileSync(paths, withFacts({ plugin_root_path: `${facts.plugin_root_path}/..` })), brokenPaths],
            ['the plug-in outside its folder', paths, () => writeFileSync(paths, withFacts({ plugin_executable_path: OUTSIDE })), brokenPaths],
        ];
        const restore = () => {
            for (const [file] of STATED_FILES) {
                rmSync(path.join(www, file), { recursive: true, force: true });
                cpSync(path.join(WWW_DIR, file), path.join(www, file));
            }
        };
        writeFileSync(BOOT_SCRIPT, `#!/bin/bash\n${PLUGIN} -r &\n`);
        for (const pid of scalingLoopPids()) process.kill(pid, 'SIGKILL');  // left by the tests before
        await waitFor(() => scalingLoopPids().length === 0);
        const loop = spawn(PLUGIN, ['-r'], { stdio: 'ignore' });
        await waitFor(() => scalingLoopPids().includes(loop.pid));
        const broken = await startWebServer(www);
        try {
            for (const [what, file, make, reason] of cases) {
                restore();
                make();
                for (const cmd of [' -c', ' -s "1"', ' -r', ' -g']) {
                    const r = await post('command-to-plugin.php', { cmd: escape(cmd), plugin_name: 'test/args' }, broken.url);
                    assert.deepEqual([r.status, reason.test(r.text)], [500, true], `${what}, ${cmd}: ${r.text}`);
                }
                const reboot = await post('reboot.php', {}, broken.url);
                assert.match(reboot.text, new RegExp(`Restart failed\\..*${reason.source}.*nothing was stopped or started`, 's'), what);
                assert.deepEqual(scalingLoopPids(), [loop.pid], what);
                if (file === paths) {
                    const viewer = await fetch(`${broken.url}/values-viewer.php?fragment=1`);
                    const text = await viewer.text();
                    assert.match(text, /^<p class="host_error">The web host cannot read the logger's paths .*, so it runs no plug-in\.<\/p>$/, what);
                }
            }
            assert.equal(existsSync(RAN_LOG), false);
            // The copy with its files whole again runs the page commands.
            restore();
            const r = await post('command-to-plugin.php', { cmd: ' -c', plugin_name: 'test/args' }, broken.url);
            assert.deepEqual([r.status, argsSeen(r.text)], [200, ['-c']]);
        } finally {
            await broken.stop();
            loop.kill('SIGKILL');
            rmSync(www, { recursive: true, force: true });
        }
    });
});
