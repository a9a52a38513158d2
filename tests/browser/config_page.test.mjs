// The configuration page in a real browser: what inputs-configuration.php
// shows for a logger with two slots and two analog satellites, a save from
// the Save button down to the bytes of the settings file, and the
// browser-side checks that stand in the way of a bad save.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import {
    BOARD_DIR, CHANNELS, LAYOUT, PLUGIN, RANGE_FIELDS, SETTINGS_FILE, enableOffset, expectedRowKinds, fieldOffset,
    firstDifference, launchBrowser, missingBrowserTools, rangeValueIndex, readBytes, runWhereServed, screenshot,
    settingsBytes, sleep, startWebServer, writeLoggerFixture, writeSettings, writeSettingsFile,
} from './harness.mjs';

const skip = await missingBrowserTools();

// Settings before the page is shown, chosen so that each kind of row holds
// something the save must carry or change.
const INITIAL = {
    0: [0, 10, 0, 100, 1],        // slot A ch1, editable, enabled
    1: [4, 20, -1.5, 100, 2],     // enable 2: ticked on the page
    2: [0, 0, 0, 0, 0],           // the channel the user edits
    4: [1, 2, 3, 4, 1],           // slot A ch5, read-only row, enabled in the file
    8: [5, 6, 7, 8, 1],           // slot B (absent): hidden fields, enabled in the file
    16: [0, 1.23456, 0, 1, 0],    // slot C ch1: the page shows three decimals
    24: [0, 4095, 0, 100, 1],     // SAT 1 ch1
    32: [9, 9, 9, 9, 1],          // SAT 2 (relay board): hidden fields
    40: [-10, 10, 0, 50, 1],      // SAT 3 ch1
};

// The file a save must write after the user sets In Min of channel 2 to 2.5
// and ticks its box: every value the user left as the page showed it as it
// was stored, every ticked box 1, every other box, read-only or hidden, 0.
const AFTER_SAVE = {
    0: [0, 10, 0, 100, 1],
    1: [4, 20, -1.5, 100, 1],
    2: [2.5, 0, 0, 0, 1],
    4: [1, 2, 3, 4, 0],
    8: [5, 6, 7, 8, 0],
    16: [0, 1.23456, 0, 1, 0],
    24: [0, 4095, 0, 100, 1],
    32: [9, 9, 9, 9, 0],
    40: [-10, 10, 0, 50, 1],
};

describe('configuration page', { skip: skip ?? false }, () => {
    let server;
    let browser;
    let page;
    let posts;

    before(async () => {
        server = await startWebServer();
        browser = await launchBrowser();
    });
    after(async () => {
        await browser?.close();
        await server?.stop();
    });

    // Shows the page of the fixture's logger; `writeFile` writes the settings
    // file it reads.
    async function openPage(writeFile = () => writeSettings(INITIAL)) {
        writeLoggerFixture();
        writeFile();
        page = await browser.newPage();
        posts = [];
        page.on('request', (r) => { if (r.method() === 'POST') posts.push(r.url()); });
        const errors = [];
        page.on('pageerror', (e) => errors.push(String(e)));
        await page.goto(`${server.url}/inputs-configuration.php`);
        assert.deepEqual(errors, [], 'the page runs without script errors');
        return page;
    }

    test('shows the present modules with editable, read-only and hidden rows', async () => {
        await openPage();
        await screenshot(page, 'configuration-page');
        const legends = await page.locator('legend').allTextContents();
        assert.deepEqual(legends, ['SLOT A', 'SLOT C', 'SAT 1', 'SAT 3']);

        const kinds = await page.evaluate(({ count, fields }) => {
            const out = [];
            for (let k = 0; k < count; ++k) {
                const ids = fields.map((p) => document.getElementById(`${p}_${k}`));
                const kind = (e) => (e === null ? 'missing' : e.type === 'hidden' ? 'hidden' : e.readOnly ? 'readonly' : 'editable');
                const all = new Set(ids.map(kind));
                out.push(all.size === 1 ? [...all][0] : [...all].join('+'));
            }
            return out;
        }, { count: CHANNELS, fields: RANGE_FIELDS });
        assert.deepEqual(kinds, expectedRowKinds());

        const shown = await page.evaluate(() => ({
            in_min_1: document.getElementById('in_min_1').value,
            out_min_1: document.getElementById('out_min_1').value,
            in_max_16: document.getElementById('in_max_16').value,
            in_max_24: document.getElementById('in_max_24').value,
            caption_17: document.getElementById('in_min_17').closest('tr').querySelector('b').textContent,
            ticked: [0, 1, 2, 4, 24].map((k) => document.getElementById('ch_en_' + k).checked),
            hidden_enable_8: document.getElementById('ch_en_8').type,
        }));
        assert.deepEqual(shown, {
            in_min_1: '4.000', out_min_1: '-1.500', in_max_16: '1.235', in_max_24: '4095.000', caption_17: 'Ch2',
            // enable 2 is ticked; the read-only row never shows a ticked box
            ticked: [true, true, false, false, true],
            hidden_enable_8: 'hidden',
        });
        await page.close();
    });

    test('Save writes every channel as the page shows it and reports "Configuration saved."', async () => {
        await openPage();
        await page.fill('#in_min_2', '2.5');
        await page.check('#ch_en_2');
        await page.click('input[value="Save"]');
        await page.locator('#id_load', { hasText: 'Configuration saved.' }).waitFor();
        await screenshot(page, 'configuration-saved');
        assert.equal(posts.length, 1);
        assert.match(posts[0], /\/command-to-plugin\.php$/);
        const diff = firstDifference(readBytes(SETTINGS_FILE), settingsBytes(AFTER_SAVE));
        assert.equal(diff, null, diff ?? '');
        // The answer's buttons are live markup, not text.
        assert.equal(await page.locator('#id_load input[value="Reboot"]').count(), 1);
        await page.close();
    });

    test('a save of one channel leaves the stored bits of every field nobody touched', async () => {
        // Values finer than the page's three decimals, in editable,
        // read-only and hidden rows; NaNs and infinities only where the user
        // cannot edit them (the page refuses them in editable fields).
        const stored = settingsBytes({
            0: [0.0125, 0.0001234, 1e-7, 123456.789, 1],   // shown 0.013, 0.000, 0.000, 123456.789
            1: [-0, 0.0005, 0, 0.0005, 1],
            3: [1e-7, 0.0125, 0, 1, 1],                    // In Min retyped as "0"
            4: [NaN, Infinity, -Infinity, 0.0125, 1],      // read-only row
            8: [NaN, -Infinity, 1e-7, 0.0001234, 1],       // hidden fields (slot B)
            16: [-0.0001234, 0.0125, 1e-7, 0.0005, 0],
            31: [Infinity, 1e-7, 0, 1, 0],                 // SAT 1 ch8, read-only
            40: [0.0125, -0.0125, 1e-30, 3e38, 1],
        });
        stored.writeUInt32BE(0x7FC00001, fieldOffset(4, 0));   // a NaN with a payload
        stored.writeUInt32BE(0xFFC00000, fieldOffset(8, 0));   // "-nan"
        await openPage(() => writeSettingsFile(stored));
        assert.deepEqual(await page.evaluate(() => ['in_min_0', 'in_max_0', 'in_min_3', 'in_min_4', 'in_min_8']
            .map((id) => document.getElementById(id).value)), ['0.013', '0.000', '0.000', 'nan', '-nan']);
        await page.fill('#in_min_2', '2.5');
        await page.check('#ch_en_2');
        await page.fill('#in_min_3', '0');
        await page.click('input[value="Save"]');
        await page.locator('#id_load', { hasText: 'Configuration saved.' }).waitFor();

        const want = Buffer.from(stored);
        want.writeFloatBE(2.5, fieldOffset(2, 0));
        want[enableOffset(2)] = 1;
        want.writeFloatBE(0, fieldOffset(3, 0));
        want[enableOffset(4)] = 0;   // the unticked boxes of read-only and hidden rows
        want[enableOffset(8)] = 0;
        const diff = firstDifference(readBytes(SETTINGS_FILE), want);
        assert.equal(diff, null, diff ?? '');
        await page.close();
    });

    test('a legacy settings file is saved in the current form as the page shows it', async () => {
        const legacy = Buffer.alloc(LAYOUT.legacy_size);
        const legacyField = (k, f) => LAYOUT.legacy_record_size * k + LAYOUT.legacy_field_size * f;
        legacy.writeInt16BE(256, legacyField(0, 0));     // channel 0: 256, -1, 0, 100, enabled
        legacy.writeInt16BE(-1, legacyField(0, 1));
        legacy.writeInt16BE(100, legacyField(0, 3));
        legacy[LAYOUT.legacy_enable_offset] = 1;
        legacy.writeInt16BE(-32768, legacyField(8, 0));  // channel 8, hidden
        await openPage(() => writeSettingsFile(legacy));
        await page.fill('#in_min_2', '2.5');
        await page.click('input[value="Save"]');
        await page.locator('#id_load', { hasText: 'Configuration saved.' }).waitFor();
        const diff = firstDifference(readBytes(SETTINGS_FILE),
            settingsBytes({ 0: [256, -1, 0, 100, 1], 2: [2.5, 0, 0, 0, 0], 8: [-32768, 0, 0, 0, 0] }));
        assert.equal(diff, null, diff ?? '');
        await page.close();
    });

    test('a field that is not a number blocks the save until it is mended', async () => {
        await openPage();
        const before = readBytes(SETTINGS_FILE);
        await page.fill('#in_min_2', '2.5');
        await page.fill('#out_max_41', '12abc');   // SAT 3 ch2
        await page.click('input[value="Save"]');
        await page.locator('#id_load', { hasText: 'Not a number in field out_max_41.' }).waitFor();
        await sleep(300);   // a post would have started within the click
        await screenshot(page, 'configuration-blocked');
        assert.deepEqual(posts, []);
        assert.ok(readBytes(SETTINGS_FILE).equals(before), 'settings file unchanged');
        assert.equal(await page.evaluate(() => document.activeElement.id), 'out_max_41');

        await page.fill('#out_max_41', '12');
        await page.click('input[value="Save"]');
        await page.locator('#id_load', { hasText: 'Configuration saved.' }).waitFor();
        assert.equal(posts.length, 1);
        assert.equal(readBytes(SETTINGS_FILE).readFloatBE(fieldOffset(41, 3)), 12);
        await page.close();
    });

    test('infinities and NaNs the user cannot edit never block a save, and are saved as they were', async () => {
        // The save command reads "1e400" as an infinity; the page then prints
        // "inf" (and "nan", "-nan") in rows the user cannot change.
        const values = Array(LAYOUT.save_value_count).fill('0');
        const cannotEdit = { in_max_5: '1e400', in_min_6: '-nan', out_min_8: 'nan', out_max_32: '-1e400' };
        for (const [id, v] of Object.entries(cannotEdit)) {
            const [, name, k] = id.match(/^(\w+)_(\d+)$/);
            values[rangeValueIndex(Number(k), RANGE_FIELDS.indexOf(name))] = v;
        }
        await openPage(() => runWhereServed([PLUGIN, '-s', ...values]));
        const saved = readBytes(SETTINGS_FILE);
        // The logger's soft-float conversion from double drops a NaN's sign:
        // there "-nan" is stored, and shown, as "nan".
        assert.deepEqual(await page.evaluate((ids) => ids.map((id) => document.getElementById(id).value),
            Object.keys(cannotEdit)), ['inf', BOARD_DIR ? 'nan' : '-nan', 'nan', '-inf']);

        await page.fill('#in_min_2', '2.5');
        await page.click('input[value="Save"]');
        await page.locator('#id_load', { hasText: /Configuration saved\.|Not a number/ }).waitFor();
        assert.match(await page.locator('#id_load').textContent(), /Configuration saved\./);
        const want = Buffer.from(saved);
        want.writeFloatBE(2.5, fieldOffset(2, 0));
        const diff = firstDifference(readBytes(SETTINGS_FILE), want);
        assert.equal(diff, null, diff ?? '');
        await page.close();
    });

    test('a save the host refuses shows its reason instead of nothing', async () => {
        await openPage();
        const before = readBytes(SETTINGS_FILE);
        // No field can hold a NUL, but save_linear passes on what it is given.
        await page.evaluate(() => save_linear(...Array(759).fill('0'), 'a\u0000b'));
        await page.locator('#id_load', { hasText: 'The command failed (400)' }).waitFor();
        assert.match(await page.locator('#id_load').textContent(), /NUL character/);
        assert.ok(readBytes(SETTINGS_FILE).equals(before), 'settings file unchanged');
        await page.close();
    });

    test('check_float: typed fields take finite numbers, fields the user cannot edit any number the save reads', async () => {
        await openPage();
        // [text, editable in_min_0, read-only in_min_4 and hidden in_min_8]
        const cases = [
            ['0', true, true], ['-1.5', true, true], ['+3', true, true], ['.5', true, true], ['5.', true, true],
            ['007', true, true], ['1e3', true, true], ['-3E+2', true, true], ['2.5e-3', true, true],
            [' 2', true, true], ['2 ', true, true], ['\t-4\t', true, true], ['3.4e38', true, true],
            ['inf', false, true], ['-inf', false, true], ['nan', false, true], ['-nan', false, true],
            ['NaN', false, true], ['Infinity', false, true], ['1e39', false, true], ['-1e39', false, true],
            ['', false, false], [' ', false, false], ['abc', false, false], ['12abc', false, false],
            ['1,5', false, false], ['0x10', false, false], ['1e', false, false], ['e3', false, false],
            ['.', false, false], ['-', false, false], ['+-1', false, false], ['1.2.3', false, false],
            ['5 5', false, false], ['１', false, false], ['infinit', false, false],
            ['in f', false, false],
        ];
        const got = await page.evaluate((texts) => texts.map((t) => ['in_min_0', 'in_min_4', 'in_min_8'].map((id) => {
            document.getElementById(id).value = t;
            return check_float(id);
        })), cases.map(([t]) => t));
        assert.deepEqual(cases.map(([t], i) => [t, got[i][0], got[i][1] && got[i][2]]), cases);
        assert.deepEqual(got.filter(([, ro, hidden]) => ro !== hidden), [], 'read-only and hidden judged alike');
        assert.equal(await page.evaluate(() => check_float('no_such_field')), false);
        await page.close();
    });

    test('is_checked gives 1 only for a ticked box, 0 for hidden and missing fields', async () => {
        await openPage();
        const got = await page.evaluate(() => ['ch_en_0', 'ch_en_2', 'ch_en_4', 'ch_en_8', 'ch_en_32', 'no_such_box']
            .map((id) => is_checked(id)));
        // ticked, unticked, read-only (unticked), slot B hidden, SAT 2 hidden, missing
        assert.deepEqual(got, [1, 0, 0, 0, 0, 0]);
        await page.check('#ch_en_2');
        assert.equal(await page.evaluate(() => is_checked('ch_en_2')), 1);
        await page.close();
    });
});
