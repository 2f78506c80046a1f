// The page as people meet it: any window size, a month of recordings, the
// keyboard alone, assistive technology (axe-core), a first run and the
// choices it remembers.
import fs from 'node:fs/promises';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { answerAsk, assert, checkAxe, eventually, fetchItems, launchBrowser, loaded, openPage, shot, startApp, texts } from './harness.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser.close(); });

const WIDTHS = [360, 800, 1280];

// fits checks that nothing on the page scrolls sideways.
async function fits(page, state) {
  const [scroll, width] = await page.evaluate(() => [document.documentElement.scrollWidth, window.innerWidth]);
  assert.ok(scroll <= width, `${state}: ${scroll} px wide in a ${width} px window`);
}

async function sampleApp(t, options = {}) {
  const app = await startApp(t);
  await app.configure({ sampleData: true, beeEnabled: true, fieldyEnabled: true, pocketEnabled: false, formats: ['docx', 'pdf'], ...options.settings });
  const page = await openPage(t, browser, app.url, options);
  await loaded(page);
  return { app, page };
}

// manyItems answers the page's job poll with n items over 30 days.
async function manyItems(page, n) {
  const step = (30 * 24 * 3600000) / n;
  const items = Array.from({ length: n }, (_, i) => {
    const start = Date.UTC(2026, 0, 1) + Math.floor(i * step);
    return {
      key: 'fieldy:' + i, source: ['Bee', 'Fieldy', 'Pocket'][i % 3], kind: 'Conversation', id: String(i),
      title: 'Conversation number ' + i, start: new Date(start).toISOString(), end: new Date(start + 25 * 60000).toISOString(),
      shortSummary: 'Short summary ' + i,
    };
  });
  const body = JSON.stringify({ running: false, progress: '', items, problems: null });
  await page.route('**/api/job', (route) => route.fulfill({ contentType: 'application/json', body }));
}

for (const width of WIDTHS) {
  test(`at ${width} px every state fits, and axe-core finds nothing serious`, async (t) => {
    for (const scheme of ['light', 'dark']) {
      const app = await startApp(t);
      await app.configure({ sampleData: false, beeMode: 'helper', beeEnabled: true });
      const page = await openPage(t, browser, app.url, { width, height: 760 });
      await page.emulateMedia({ colorScheme: scheme });
      await loaded(page);
      const name = (state) => `${width}-${scheme}-${state}`;
      const check = async (state, whole = true) => {
        await fits(page, name(state));
        await checkAxe(page, name(state));
        await shot(page, name(state), { whole });
      };
      await check('first-run');

      await page.click('#trySample');
      await page.locator('#welcome.msg.warning').waitFor();
      await page.click('text=Last 30 days');
      await fetchItems(page);
      await check('results');
      assert.equal(await page.locator('#barWrap').isVisible(), true);
      const bar = await page.locator('#save').boundingBox();
      assert.ok(bar.y + bar.height <= 760, name('the Save button is inside the window'));

      await page.click('#rows button.open >> nth=0');
      await check('preview');

      await page.fill('#search', 'no such words');
      await page.press('#search', 'Enter');
      await check('no-match');

      await page.fill('#folder', path.join(app.home, 'Out'));
      await page.click('#save');
      await page.locator('#msg3 .msg.success').waitFor();
      await check('saved');

      await page.click('#openSettings');
      await check('settings', false);
      await page.click('#done');
      await page.locator('#settings').waitFor({ state: 'hidden' });

      await page.route('**/api/job', (route) => route.fulfill({ contentType: 'application/json',
        body: JSON.stringify({ running: false, progress: '', items: [], problems: ["Couldn't reach Fieldy. Check your internet connection and try again."] }) }));
      await page.click('#fetch');
      await page.locator('#problems').getByText('Nothing was fetched.').waitFor();
      await check('failed');
      await page.context().close();
    }
  });
}

test('below 640 px each item is a compact card with its time, app and title', async (t) => {
  const { page } = await sampleApp(t, { width: 360 });
  await page.click('text=Last 7 days');
  await fetchItems(page);
  const row = page.locator('#rows tr.item').first();
  const box = await row.boundingBox();
  assert.ok(box.height < 120, 'a card is ' + box.height + ' px tall');
  const [tick, time, app, title] = await Promise.all(['input', '.time', '.label', '.title'].map((s) => row.locator(s).boundingBox()));
  assert.ok(Math.abs(time.y - app.y) < 12, 'time and app share a line');
  assert.ok(title.y > time.y && title.x > tick.x, 'the title sits under them, beside the tick box');
  assert.ok(title.width > 200, 'the title has room: ' + title.width + ' px');
});

test('End in twenty thousand items reaches the last one without drawing every row, and Home comes back', async (t) => {
  const { page } = await sampleApp(t, { width: 1280, height: 800 });
  await manyItems(page, 20000);
  await fetchItems(page);
  await page.focus('#rows tr.item input');
  await page.keyboard.press('End');
  const at = () => page.evaluate(() => ({
    focused: document.activeElement.closest('tr.item')?.querySelector('.title').textContent,
    drawn: document.querySelectorAll('#rows tr.item').length,
  }));
  const end = await at();
  assert.equal(end.focused, 'Conversation number 19999');
  assert.ok(end.drawn <= 100, JSON.stringify(end));
  // Up walks back through what is drawn; scrolling up draws what was skipped.
  await page.keyboard.press('ArrowUp');
  assert.equal((await at()).focused, 'Conversation number 19998');
  await page.locator('#list').evaluate((l) => { l.scrollTop = 0; l.dispatchEvent(new Event('scroll')); });
  assert.ok((await at()).drawn > end.drawn);
  await page.keyboard.press('Home');
  const home = await at();
  assert.equal(home.focused, 'Conversation number 0');
  assert.ok(home.drawn <= 100, JSON.stringify(home));
});

test('three thousand items: drawn in slices, one pinned bar, Select the N shown', async (t) => {
  const { page } = await sampleApp(t, { width: 1280, height: 800 });
  await manyItems(page, 3000);
  await fetchItems(page);
  assert.equal(await page.locator('#count').innerText(), '3,000 of 3,000 selected');
  assert.ok(await page.locator('#rows tr.item').count() <= 100, 'only a slice is drawn');
  assert.ok(await page.evaluate(() => document.documentElement.scrollHeight) < 4000, 'the page stays short');
  assert.equal(await page.locator('#summary').innerText(),
    '3,000 conversations · Word + PDF · one file with everything → 2 files into ' +
    (await page.inputValue('#folder')).split('/').filter(Boolean).slice(-2).join('/'));
  const days = await texts(page.locator('#rows tr.day'));
  assert.match(days[0], /^\w{3},? 1 Jan 2026 · 100 items$/);
  await shot(page, 'many-items');

  // Scrolling the list draws more of it.
  const before = await page.locator('#rows tr.item').count();
  await page.locator('#list').evaluate((l) => { l.scrollTop = l.scrollHeight; l.dispatchEvent(new Event('scroll')); });
  assert.ok(await page.locator('#rows tr.item').count() > before);

  await page.fill('#search', 'number 42');
  await page.locator('#selectAllText', { hasText: 'Select the 11 shown' }).waitFor();
  assert.equal(await page.locator('#count').innerText(), '11 shown · 3,000 of 3,000 selected');
  await page.uncheck('#selectAll');
  assert.equal(await page.locator('#count').innerText(), '11 shown · 2,989 of 3,000 selected');
  await page.fill('#search', '');
  await page.locator('#selectAllText', { hasText: 'Select all' }).waitFor();
  assert.equal(await page.locator('#selectAll').isChecked(), false);

  // More than 200 files are confirmed first; Cancel saves nothing.
  const exports = [];
  await page.route('**/api/export', (route) => {
    exports.push(route.request().postDataJSON());
    return route.fulfill({ contentType: 'application/json', body: '{"files":["a.docx"],"folder":"/tmp"}' });
  });
  await page.check('input[name=layout][value=separate]');
  assert.match(await page.locator('#summary').innerText(), /^2,989 conversations · Word \+ PDF · one file each → 5,978 files into /);
  await page.click('#save');
  assert.match(await answerAsk(page, { cancel: true }), /^This will save 5,978 files into .+\. Go ahead\?$/);
  assert.deepEqual(exports, []);
  await page.click('#save');
  await answerAsk(page);
  await eventually(() => exports.length, 1);
  assert.equal(exports[0].keys.length, 2989);
});

test('keyboard alone: from the first run to saved files', async (t) => {
  const app = await startApp(t);
  await app.configure({ sampleData: false, beeMode: 'helper', beeEnabled: true, formats: ['md'] });
  const page = await openPage(t, browser, app.url);
  await loaded(page);
  const focused = () => page.evaluate(() => {
    const e = document.activeElement;
    return (e.id || e.className || e.tagName) + ':' + (e.getAttribute('aria-label') || e.textContent.trim()).slice(0, 40);
  });
  // tabTo presses Tab until the focused element matches, at most 40 times.
  const tabTo = async (want) => {
    for (let i = 0; i < 40; i++) {
      if (want.test(await focused())) return;
      await page.keyboard.press('Tab');
    }
    assert.fail('Tab never reached ' + want + '; last ' + await focused());
  };
  await tabTo(/^trySample:/);
  await page.keyboard.press('Enter');
  await eventually(focused, 'fetch:Show conversations');
  await page.keyboard.press('Enter');
  await page.locator('#results').waitFor();
  await eventually(focused, 'step2:2Check the conversations');
  await eventually(() => page.locator('#announce').innerText(), '5 conversations found');

  // The list is one Tab stop; the arrows move inside it.
  await tabTo(/^INPUT:Save /);
  const first = await focused();
  await page.keyboard.press('ArrowDown');
  assert.notEqual(await focused(), first);
  await page.keyboard.press('Space');
  assert.equal(await page.locator('#count').innerText(), '4 of 5 selected');
  await page.keyboard.press('ArrowRight');
  assert.match(await focused(), /^open:/);
  await page.keyboard.press('Enter');
  assert.equal(await page.locator('#rows button.open[aria-expanded=true]').count(), 1);
  await page.keyboard.press('Tab');
  assert.doesNotMatch(await focused(), /^(open:|INPUT:Save )/, 'Tab leaves the list');

  await page.locator('#folder').evaluate((f, folder) => { f.value = folder; }, path.join(app.home, 'Keys'));
  await tabTo(/^save:/);
  await page.keyboard.press('Enter');
  await page.locator('#msg3 .msg.success').waitFor();
  await eventually(focused, 'openFolder:Open the folder');
  await eventually(() => page.locator('#announce').innerText(), 'Saved 1 file');
  assert.equal((await fs.readdir(path.join(app.home, 'Keys'))).length, 1);
  const [message, dock] = await Promise.all([page.locator('#msg3 .msg.success').boundingBox(), page.locator('#dock').boundingBox()]);
  assert.ok(message.y + message.height <= dock.y + 1, 'the result sits above the pinned bar');
});

test('the export names the range of the results shown, not of a refused fetch', async (t) => {
  const { page } = await sampleApp(t);
  await page.click('text=Last 7 days');
  const shown = { from: await page.inputValue('#from'), to: await page.inputValue('#to') };
  await fetchItems(page);
  await page.fill('#from', '2026-12-19');
  await page.fill('#to', '2026-01-01');
  await page.click('#fetch');
  await page.locator('#msg1 .msg.error').waitFor();
  assert.equal(await page.locator('#msg1').innerText(), 'The end date is before the start date.');
  const sent = [];
  await page.route('**/api/export', (route) => {
    sent.push(route.request().postDataJSON());
    return route.continue();
  });
  await page.click('#save');
  await page.locator('#msg3 .msg.success').waitFor();
  assert.deepEqual([sent[0].from, sent[0].to], [shown.from, shown.to]);
});

test('switching sample data off takes the made-up items away', async (t) => {
  const { page } = await sampleApp(t);
  await fetchItems(page);
  await page.click('#openSettings');
  await page.uncheck('[data-switch=sampleData]');
  await page.click('#done');
  await page.locator('#settings').waitFor({ state: 'hidden' });
  assert.equal(await page.locator('#card2').isVisible(), false);
  assert.equal(await page.locator('#card3').isVisible(), false);
  assert.equal(await page.locator('#barWrap').isVisible(), false);
});

test('the range preset, file types and layout are remembered as soon as they change', async (t) => {
  const { app, page } = await sampleApp(t);
  await page.click('text=This month');
  await fetchItems(page);
  await page.check('#types input[value=md]');
  await page.check('input[name=layout][value=separate]');
  await eventually(async () => {
    const s = await app.settings();
    return [s.rangeDays, s.formats, s.layout];
  }, [31, ['md', 'docx', 'pdf'], 'separate']);
  const again = await openPage(t, browser, app.url);
  await loaded(again);
  assert.equal(await again.locator('#ranges [aria-pressed=true]').innerText(), 'This month');
});

test('on Linux the hints speak of Linux, not of Windows', async (t) => {
  const { page } = await sampleApp(t);
  // The formats in the program's order, each with the page's words.
  assert.deepEqual(await texts(page.locator('#types .hint')),
    ['Plain text with headings', 'Opens in Microsoft Word', 'Easy to read and share', 'Opens in any text editor', 'Opens in LibreOffice Writer and Word', 'For other programs']);
  assert.deepEqual(await texts(page.locator('#types b')),
    ['Markdown (.md)', 'Word (.docx)', 'PDF (.pdf)', 'Text (.txt)', 'Rich Text (.rtf)', 'Data (.json)']);
  assert.match(await page.locator('#settings .dbody > p').first().textContent(), /locked to your user account\.$/);
  const words = await page.evaluate(() => [...document.querySelectorAll('main, dialog')].map((e) => e.textContent).join(' '));
  assert.doesNotMatch(words, /Windows|Notepad|WordPad|Command Prompt/);
});

test('a card shows the outcome of its last connection test', async (t) => {
  const { page } = await sampleApp(t, { settings: { sampleData: false, newFieldyKey: 'fy_live_abcdefgh1234' } });
  const replies = [
    { ok: false, message: "Fieldy didn't accept the key or sign-in. Open Settings, check the Fieldy details and press Test." },
    { ok: true, message: 'Connected to Fieldy.' },
  ];
  await page.route('**/api/test', (route) => route.fulfill({ contentType: 'application/json', body: JSON.stringify(replies.shift()) }));
  await page.click('#openSettings');
  for (const want of ['Key refused', 'Set up · Connected']) {
    await page.click('[data-test=Fieldy]');
    await eventually(() => page.locator('#services .state >> nth=1').innerText(), want);
  }
});

test('Enter in a key field saves the key', async (t) => {
  const { app, page } = await sampleApp(t, { settings: { sampleData: false } });
  await page.click('#openSettings');
  await page.fill('#pocketKey', 'pk_entered_5555');
  await page.press('#pocketKey', 'Enter');
  await eventually(async () => (await app.settings()).hasPocketKey, true);
  assert.equal(await page.locator('#settings').isVisible(), true, 'the dialog stays open');
});

test('while the folder window is open, Browse… waits and opens no second one', async (t) => {
  const { page } = await sampleApp(t);
  await fetchItems(page);
  let release;
  const held = new Promise((resolve) => { release = resolve; });
  let asked = 0;
  await page.route('**/api/pick-folder', async (route) => {
    asked++;
    await held;
    return route.fulfill({ contentType: 'application/json', body: '{"folder":""}' });
  });
  await page.click('#browse');
  await page.locator('#browse', { hasText: 'Waiting for the folder window…' }).waitFor();
  assert.equal(await page.locator('#browse').isDisabled(), true);
  await page.locator('#browse').click({ force: true });
  release();
  await page.locator('#browse', { hasText: 'Browse…' }).waitFor();
  assert.equal(asked, 1);
});
