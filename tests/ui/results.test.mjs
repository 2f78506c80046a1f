// Step 2: fetching with progress, the result table, picking, searching,
// problems and the preview of a summary.
import fs from 'node:fs/promises';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { assert, fakeBee, fetchItems, launchBrowser, loaded, openPage, shot, startApp, texts } from './harness.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser.close(); });

// Seven days of Bee sample data: four conversations and one daily summary.
async function fiveBeeItems(t) {
  const app = await startApp(t);
  await app.configure({ sampleData: true, beeEnabled: true, fieldyEnabled: false, pocketEnabled: false });
  const page = await openPage(t, browser, app.url);
  await loaded(page);
  await page.click('text=Last 7 days');
  return { app, page };
}

const count = (page) => page.locator('#count').innerText();
const picks = (page) => page.locator('#rows tr.item input').evaluateAll((b) => b.map((x) => x.checked));

// answerJob makes the page's job polls see the given replies, one per poll,
// before the real job shows through.
async function answerJob(page, replies) {
  await page.route('**/api/job', async (route) => {
    const reply = replies.shift();
    if (!reply) return route.continue();
    if (reply.status) return route.fulfill({ status: reply.status, body: 'Forbidden\n' });
    return route.fulfill({ contentType: 'application/json', body: JSON.stringify(reply) });
  });
}

test('a fetch shows its progress, then the items with everything picked', async (t) => {
  const { app, page } = await fiveBeeItems(t);
  // The job reads as running until Stop is pressed; then the real one shows.
  let stopped = null;
  await page.route('**/api/cancel', (route) => {
    stopped = route.request();
    return route.continue();
  });
  await page.route('**/api/job', (route) => (stopped ? route.continue() : route.fulfill({
    contentType: 'application/json',
    body: JSON.stringify({ running: true, progress: 'Bee: reading page 2…', items: null, problems: null }),
  })));
  await page.click('#fetch');
  await page.getByText('Bee: reading page 2…').waitFor();
  assert.equal(await page.locator('#fetch').isDisabled(), true);
  assert.equal(await page.locator('#results').isVisible(), false);
  assert.equal(await page.locator('#card3').isVisible(), false);
  await shot(page, 'fetch-running');
  await page.click('#stop');

  await page.locator('#results').waitFor();
  assert.equal(stopped.headers()['x-app-token'], app.token);
  assert.equal(await page.locator('#progressRow').isVisible(), false);
  assert.equal(await page.locator('#fetch').isDisabled(), false);
  assert.equal(await count(page), '5 of 5 selected');
  assert.equal(await page.locator('#selectAll').isChecked(), true);
  assert.equal(await page.locator('#card3').isVisible(), true);

  const job = await app.api('/api/job');
  const shown = await page.locator('#rows tr.item').evaluateAll((rows) => rows.map((r) => ({
    time: r.querySelector('.time').innerText, app: r.cells[2].innerText, title: r.querySelector('.title').innerText,
  })));
  assert.deepEqual(shown.map((r) => r.title), job.items.map((i) => i.title));
  for (const [i, row] of shown.entries()) {
    const daily = job.items[i].kind === 'Daily summary';
    assert.equal(row.app, daily ? 'Bee daily' : 'Bee', JSON.stringify(row));
    assert.match(row.time, daily ? /^All day$/ : /^\d{1,2}:\d{2}$/, JSON.stringify(row));
  }
  // The items are grouped by day, each heading with its day's count.
  const days = await texts(page.locator('#rows tr.day'));
  let total = 0;
  for (const d of days) {
    const m = /^\w{3},? \d{1,2} \w{3} \d{4} · (\d+) items?$/.exec(d);
    assert.ok(m, d);
    total += Number(m[1]);
  }
  assert.equal(total, 5);
  // A conversation with an end shows how long it lasted.
  assert.match(await page.locator('#rows .dur').first().innerText(), /^\d+ min$/);
  assert.equal(await page.locator('#rows .snippet').first().innerText(), job.items[0].shortSummary);
  await shot(page, 'fetch-results');
});

test('unticking, Select all and the save check follow the picks', async (t) => {
  const { page } = await fiveBeeItems(t);
  await fetchItems(page);
  await page.locator('#rows tr.item input').nth(1).click();
  assert.equal(await count(page), '4 of 5 selected');
  assert.equal(await page.locator('#selectAll').isChecked(), false);
  assert.equal(await page.locator('#rows tr.detail:visible').count(), 0, 'the tick box does not open the preview');

  await page.check('#selectAll');
  assert.equal(await count(page), '5 of 5 selected');
  assert.deepEqual(await picks(page), [true, true, true, true, true]);

  await page.uncheck('#selectAll');
  assert.equal(await count(page), '0 of 5 selected');
  assert.deepEqual(await picks(page), [false, false, false, false, false]);
  await page.click('#save');
  assert.equal(await page.locator('#msg3').innerText(), 'Tick at least one conversation in step 2.');
});

// search types q and presses Enter, which searches at once.
async function search(page, q) {
  await page.fill('#search', q);
  await page.press('#search', 'Enter');
}

test('the search narrows the rows, and Select acts on what it shows', async (t) => {
  const { page } = await fiveBeeItems(t);
  await fetchItems(page);
  await page.locator('#rows tr.item input').first().click();

  await search(page, '  ACCOUNTANT ');
  assert.deepEqual(await texts(page.locator('#rows .title')), ['Call with the accountant']);
  assert.equal(await count(page), '1 shown · 4 of 5 selected');
  assert.equal(await page.locator('#selectAllText').innerText(), 'Select the 1 shown');
  await page.uncheck('#selectAll');
  assert.equal(await count(page), '1 shown · 3 of 5 selected');

  await search(page, 'mobile release');  // only in a summary
  assert.deepEqual(await texts(page.locator('#rows .title')), ['Weekly team catch-up']);

  await search(page, 'no such words');
  assert.equal(await page.locator('#rows').innerText(), 'No conversations match “no such words”.');
  assert.equal(await count(page), '0 shown · 3 of 5 selected');
  assert.equal(await page.locator('#selectAll').isDisabled(), true);

  // Typing searches by itself once the typing pauses.
  await page.fill('#search', '');
  await page.locator('#selectAllText', { hasText: 'Select all' }).waitFor();
  assert.equal(await count(page), '3 of 5 selected');
  await page.check('#selectAll');
  assert.deepEqual(await picks(page), [true, true, true, true, true]);
});

test('a fetch that ends without items says why, and Stop reads as information', async (t) => {
  const busy = 'Fieldy is busy right now (code 503). Please try again in a minute.';
  const item = { key: 'fieldy:1', source: 'Fieldy', kind: 'Conversation', id: '1', title: 'Kept', start: '2026-03-04T09:15:00Z' };
  const cases = [
    {
      name: 'problems, nothing fetched',
      reply: { running: false, progress: '', items: [], problems: [busy, 'Stopped.'] },
      problems: [['msg error', 'Nothing was fetched.\n' + busy + '\nStopped.']],
    },
    {
      name: 'stopped, nothing fetched',
      reply: { running: false, progress: '', items: [], problems: ['Stopped.'] },
      problems: [['msg info', 'Stopped. Nothing was fetched.']],
    },
    {
      name: 'stopped with items',
      reply: { running: false, progress: '', items: [item], problems: ['Stopped.'] },
      problems: [['msg info', 'Stopped.']],
      rows: 'Kept',
    },
    {
      name: 'nothing in the dates',
      reply: { running: false, progress: '', items: [], problems: null },
      problems: [],
      rows: 'Nothing was found for these dates. Try a wider date range or check the apps you ticked.',
    },
    {
      name: 'the program refuses the poll',
      reply: { status: 403 },
      problems: [['msg error', 'This window has lost its link to the app. Close it and start Murmuro again.']],
    },
  ];
  for (const c of cases) {
    const { page } = await fiveBeeItems(t);
    await answerJob(page, [c.reply]);
    await page.click('#fetch');
    await page.waitForFunction(() => document.querySelector('#progressRow').hidden);
    const boxes = await page.locator('#problems .msg').evaluateAll((b) => b.map((x) => [x.className, x.innerText.trim()]));
    assert.deepEqual(boxes, c.problems, c.name);
    assert.equal(await page.locator('#fetch').isDisabled(), false, c.name);
    assert.equal(await page.locator('#results').isVisible(), !!c.rows, c.name);
    if (c.rows) assert.ok((await page.locator('#rows').innerText()).includes(c.rows), c.name);
    assert.equal(await page.locator('#card3').isVisible(), c.name === 'stopped with items', c.name);
    await shot(page, 'fetch-' + c.name.replaceAll(' ', '-'));
    await page.context().close();
  }
});

test('Show conversations without a chosen app explains what to do', async (t) => {
  const app = await startApp(t);
  await app.configure({ sampleData: true, beeEnabled: false, fieldyEnabled: false, pocketEnabled: false });
  const page = await openPage(t, browser, app.url);
  await loaded(page);
  await page.click('#fetch');
  assert.equal(await page.locator('#msg1').innerText(),
    'Tick at least one app above. If none can be ticked, open Settings to connect one.');
  assert.equal(await page.locator('#card2').isVisible(), false);
});

test('the preview is the export\'s document: the Markdown corner cases as the files have them', async (t) => {
  const app = await startApp(t, { beeHelper: true });
  const summary = [
    '## Plan **now**', 'First line of a', 'paragraph with _slanted_ and __strong__ text and a [link](https://b.example).',
    '<script>window.ran = true</script><img src=x onerror="window.ran = true">', '', '---', '',
    '- [ ] task to do', '- one', '  - nested', '1. first', '2. second', '', '```', 'code <b>here</b>', '```', '',
    '> Quoted *words*',
  ].join('\n');
  const bee = await fakeBee(t, [{ id: 'p1', title: '<b>Crafted</b>', summary, start: '2025-03-04T09:00:00Z' }]);
  await app.configure({ sampleData: false, beeEnabled: true, fieldyEnabled: false, pocketEnabled: false, beeMode: 'helper',
    beeHelperURL: bee, beeConversations: true, beeDaily: false });
  const page = await openPage(t, browser, app.url);
  await loaded(page);
  await page.fill('#from', '2025-03-04');
  await page.fill('#to', '2025-03-04');
  await fetchItems(page);
  assert.equal(await page.locator('#rows .title').innerText(), '<b>Crafted</b>');

  await page.focus('#rows button.open');
  await page.keyboard.press('Enter');
  const panel = page.locator('#rows .preview');
  await page.waitForFunction(() => document.querySelector('#rows .preview') && !document.querySelector('#rows .preview .grey'));
  const shape = await panel.evaluate((p) => [...p.children].map((c) => c.tagName + ': ' +
    (c.tagName.match(/^[UO]L$/) ? [...c.children].map((li) => li.className + ' ' + li.innerHTML).join(' | ') : c.innerHTML)));
  assert.deepEqual(shape, [
    'H3: Plan now',
    'P: First line of a paragraph with <em>slanted</em> and <strong>strong</strong> text and a link (https://b.example). ' +
      '&lt;script&gt;window.ran = true&lt;/script&gt;&lt;img src=x onerror="window.ran = true"&gt;',
    'HR: ',
    'UL: indent0 ☐ task to do | indent0 one | indent1 nested',
    'OL: indent0 first | indent0 second',
    'P: code &lt;b&gt;here&lt;/b&gt;',
    'BLOCKQUOTE: Quoted <em>words</em>',
  ]);
  assert.equal(await panel.getAttribute('dir'), 'auto');
  assert.equal(await page.evaluate(() => window.ran), undefined);

  // Every block's text is in the saved file, in the same order.
  const folder = path.join(app.home, 'out');
  const [{ key }] = (await app.api('/api/job')).items;
  const saved = await app.api('/api/export', { keys: [key], formats: ['txt'], folder, layout: 'separate',
    from: '2025-03-04', to: '2025-03-04' });
  assert.equal(saved.files.length, 1, JSON.stringify(saved));
  // The plain-text file wraps its lines; the words are compared.
  const words = (text) => text.replace(/\s+/g, ' ').trim();
  const file = words(await fs.readFile(path.join(folder, saved.files[0]), 'utf8'));
  let at = 0;
  for (const block of await panel.evaluate((p) => [...p.querySelectorAll('h3, p, li, blockquote')].map((e) => e.textContent))) {
    const line = words(block);
    const found = file.indexOf(line, at);
    assert.ok(found >= 0, JSON.stringify(line) + ' is in the file after ' + at + ':\n' + file);
    at = found + line.length;
  }
  await shot(page, 'preview');
  await page.keyboard.press('Space');
  assert.equal(await panel.isVisible(), false);
});

test('each app\'s items show as it answers, ticks are kept, and a failed app is named', async (t) => {
  const { page } = await fiveBeeItems(t);
  const at = (key, source, hour, title) => ({ key, source, kind: 'Conversation', id: key, title, start: `2026-03-04T${hour}:00:00Z` });
  const fast = [at('fieldy:1', 'Fieldy', '09', 'Fast one'), at('fieldy:2', 'Fieldy', '11', 'Fast two')];
  const refused = "Pocket didn't accept the key. Check it in Settings.";
  const states = (bee, pocket) => [{ name: 'Fieldy', state: 'done' }, { name: 'Bee', state: bee },
    { name: 'Pocket', state: pocket, ...(pocket === 'failed' ? { problem: refused } : {}) }];
  let reply = { arrived: 1, items: fast, problems: null, progress: 'Bee: reading page 2…', running: true, sources: states('reading', 'reading') };
  const asked = [];
  await page.route('**/api/job', (route) => {
    const sent = JSON.parse(route.request().postData());
    asked.push(sent.arrived);
    // A poller that has the list is not sent it again.
    const body = reply.running && sent.arrived === reply.arrived ? { ...reply, items: null } : reply;
    return route.fulfill({ contentType: 'application/json', body: JSON.stringify(body) });
  });
  await page.click('#fetch');
  await page.locator('#results').waitFor();
  assert.deepEqual(await texts(page.locator('#rows .title')), ['Fast one', 'Fast two']);
  assert.equal(await page.locator('#progressText').innerText(), 'Still reading Bee and Pocket. Bee: reading page 2…');
  assert.equal(await page.locator('#progressRow').isVisible(), true);
  await page.locator('#rows tr.item input').nth(1).click();
  await shot(page, 'fetch-partial');
  await page.waitForFunction(() => document.querySelectorAll('#rows tr.item').length === 2);

  reply = { arrived: 3, items: [fast[0], at('bee:1', 'Bee', '10', 'Slow one'), fast[1]], problems: [refused],
    progress: '', running: false, sources: states('done', 'failed') };
  await page.locator('#progressRow').waitFor({ state: 'hidden' });
  assert.deepEqual(await texts(page.locator('#rows .title')), ['Fast one', 'Slow one', 'Fast two']);
  assert.deepEqual(await picks(page), [true, true, false], 'the untick is kept; the new item is ticked');
  assert.equal(await count(page), '2 of 3 selected');
  assert.deepEqual(await texts(page.locator('#problems .msg')), ["Pocket's conversations aren't included: " + refused]);
  assert.ok(asked.includes(1), 'later polls say which list they have');
  assert.match(await page.locator('#summary').innerText(), /^2 conversations/);
  await shot(page, 'fetch-one-failed');
});
