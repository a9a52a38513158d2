// New settings taking effect in a real browser: the acquisition stand-in
// fills the T segment, the scaling loop runs from the boot script that the
// save command wrote, the host's reboot() restarts it, and the values page
// (refreshing itself every second) shows the newly scaled values.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import {
    BOARD_DIR, PLUGIN, hostTool, launchBrowser, missingBrowserTools, run, scalingLoopPids, screenshot, sleep, startWebServer,
    writeLoggerFixture, writeSettings,
} from './harness.mjs';

// The restart by reboot() and the loops it starts are this machine's.
const skip = BOARD_DIR ? 'runs against this machine\'s web host only' : await missingBrowserTools();
const f = Math.fround;

// The scaling loop's arithmetic in single precision, in its division form.
function scaled(input, [a, b, c, d]) {
    const unit = f(f(f(b) - f(a)) / f(f(d) - f(c)));
    return f(f(f(f(input) - f(a)) / unit) + f(c));
}

// An integer cell's published value: rounded half away from zero, truncated
// to 32 bits, read back as the signed 16-bit value of its low two bytes.
function scaledInt(input, range) {
    const r = scaled(input, range);
    let v = Number.isNaN(r) ? 0 : Math.trunc(r >= 0 ? f(r + 0.5) : f(r - 0.5));
    v = Math.max(-2147483648, Math.min(2147483647, v));
    return ((v & 0xFFFF) << 16) >> 16;
}

// The value cell of the viewer row whose label cell holds `label`.
function valueOf(page, label) {
    return page.evaluate((l) => {
        for (const row of document.querySelectorAll('tr')) {
            if (row.cells.length >= 3 && row.cells[1].textContent === l) return row.cells[2].textContent;
        }
        return null;
    }, label);
}

async function waitForValue(page, label, accept, what) {
    let last = null;
    for (let i = 0; i < 100; ++i) {
        last = await valueOf(page, label);
        if (last !== null && accept(last)) return last;
        await sleep(100);
    }
    throw new Error(`${label}: ${what} never shown; last value ${last}`);
}

describe('values viewer after a restart', { skip: skip ?? false }, () => {
    let server;
    let browser;

    before(async () => {
        server = await startWebServer();
        browser = await launchBrowser();
    });
    after(async () => {
        await browser?.close();
        await server?.stop();
    });

    async function saveAndReboot(page) {
        await page.click('input[value="Save"]');
        await page.locator('#id_load', { hasText: 'Configuration saved.' }).waitFor();
        await page.click('#id_load input[value="Reboot"]');
        await page.locator('#id_load', { hasText: 'Device restarted.' }).waitFor();
    }

    test('shows the newly scaled slot and satellite values once reboot() restarted the loop', async () => {
        writeLoggerFixture();
        writeSettings({});
        // One raw image, kept in the T segment while the loop scales it.
        run([hostTool('acquire'), '--sequence', '--start', '40', '--count', '1']);

        const config = await browser.newPage();
        await config.goto(`${server.url}/inputs-configuration.php`);
        await saveAndReboot(config);   // writes the boot script and starts the loop with nothing enabled
        const first = scalingLoopPids();
        assert.equal(first.length, 1, 'one scaling loop after the first restart');

        const viewer = await browser.newPage();
        await viewer.goto(`${server.url}/values-viewer.php?refresh=1`);
        // The loop passes the raw values through until it is given settings.
        const rawSlot = Number(await waitForValue(viewer, 'A3', (t) => Number(t) !== 0, 'the raw value'));
        const rawSat = Number(await waitForValue(viewer, 'Temp 1', (t) => Number(t) !== 0, 'the raw value'));

        const slotRange = [0, 57, 0, 100];
        const satRange = [-32768, 32767, 0, 1000];
        for (const [k, range] of [[2, slotRange], [40, satRange]]) {
            for (const [i, field] of ['in_min_', 'in_max_', 'out_min_', 'out_max_'].entries()) {
                await config.fill(`#${field}${k}`, String(range[i]));
            }
            await config.check(`#ch_en_${k}`);
        }
        await saveAndReboot(config);
        const second = scalingLoopPids();
        assert.equal(second.length, 1, 'the old loop stopped, one new loop started');
        assert.notEqual(second[0], first[0]);

        const wantSlot = scaled(rawSlot, slotRange).toFixed(6);
        const wantSat = String(scaledInt(rawSat, satRange));
        assert.notEqual(wantSlot, rawSlot.toFixed(6));
        await waitForValue(viewer, 'A3', (t) => t === wantSlot, `the scaled value ${wantSlot}`);
        await waitForValue(viewer, 'Temp 1', (t) => t === wantSat, `the scaled value ${wantSat}`);
        await screenshot(viewer, 'values-viewer');
        await screenshot(config, 'configuration-rebooted');
    });

    test('labels: character references show their character, every other markup character shows as itself', async () => {
        writeLoggerFixture();
        // [label of slot A's channel, the bytes printed, the text shown]
        const cases = [
            ['Temp &deg;C', 'Temp &deg;C', 'Temp \u00b0C'],
            ['&#176;C', '&#176;C', '\u00b0C'],
            ['&#xB0;F', '&#xB0;F', '\u00b0F'],
            ['&deg C', '&amp;deg C', '&deg C'],
            ['&amp;lt;', '&amp;lt;', '&lt;'],
            ['<b>x</b>', '&lt;b&gt;x&lt;/b&gt;', '<b>x</b>'],
            ['\'r\' & s>2', '&#39;r&#39; &amp; s&gt;2', '\'r\' & s>2'],
            ['&#60;i&#62;', '&#60;i&#62;', '<i>'],
        ];
        run([hostTool('logger-files'), ...cases.map(([label], n) => `label A${n + 1} ${label}`)]);
        const bytes = run([PLUGIN, '-v']);
        for (const [label, printed] of cases) {
            assert.ok(bytes.includes(`<td><center>${printed}</center></td>`), `${label} printed as ${printed}`);
        }
        const page = await browser.newPage();
        await page.goto(`${server.url}/values-viewer.php`);
        const shown = await page.evaluate((count) => {
            const rows = [...document.querySelectorAll('tr')].filter((r) => r.cells.length >= 3);
            return rows.slice(0, count).map((r) => [r.cells[1].textContent, r.cells[1].querySelectorAll('*').length]);
        }, cases.length);
        assert.deepEqual(shown, cases.map(([, , text]) => [text, 1]), 'the text shown; no element but <center>');
        await page.close();
    });
});
