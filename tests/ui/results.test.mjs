// Step 2: fetching with progress, the result table, picking, searching,
// problems and the preview of a summary.
import { after, before, test } from 'node:test';

import { assert, fetchItems, launchBrowser, loaded, openPage, shot, startApp, texts } from './harness.mjs';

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
    when: r.cells[1].innerText, app: r.cells[2].innerText, title: r.querySelector('.title').innerText,
  })));
  assert.deepEqual(shown.map((r) => r.title), job.items.map((i) => i.title));
  for (const [i, row] of shown.entries()) {
    const daily = job.items[i].kind === 'Daily summary';
    assert.equal(row.app, daily ? 'Bee daily' : 'Bee', JSON.stringify(row));
    assert.match(row.when, daily ? /^\w{3},? \d{1,2} \w{3} \d{4}$/ : /^\w{3},? \d{1,2} \w{3} \d{4}, \d{1,2}:\d{2}$/, JSON.stringify(row));
  }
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

test('the search narrows the rows and keeps the picks, hidden ones included', async (t) => {
  const { page } = await fiveBeeItems(t);
  await fetchItems(page);
  await page.locator('#rows tr.item input').first().click();

  await page.fill('#search', '  ACCOUNTANT ');
  assert.deepEqual(await texts(page.locator('#rows .title')), ['Call with the accountant']);
  assert.equal(await count(page), '4 of 5 selected');

  await page.fill('#search', 'mobile release');  // only in a summary
  assert.deepEqual(await texts(page.locator('#rows .title')), ['Weekly team catch-up']);

  await page.fill('#search', 'no such words');
  assert.equal(await page.locator('#rows tr').count(), 0);

  await page.check('#selectAll');
  await page.fill('#search', '');
  assert.deepEqual(await picks(page), [true, true, true, true, true]);
});

test('the job ending with problems and no items, or losing its link', async (t) => {
  const cases = [
    {
      name: 'two problems, nothing found',
      reply: { running: false, progress: '', items: [], problems: ['Fieldy is busy right now.', 'Stopped.'] },
      problems: ['Fieldy is busy right now.', 'Stopped.'],
      table: 'Nothing was found for these dates. Try a wider date range or check the apps you ticked.',
    },
    {
      name: 'the program refuses the poll',
      reply: { status: 403 },
      problems: ['This window has lost its link to the app. Close it and start Murmuro again.'],
      table: null,
    },
  ];
  for (const c of cases) {
    const { page } = await fiveBeeItems(t);
    await answerJob(page, [c.reply]);
    await page.click('#fetch');
    await page.locator('#problems .msg.error').first().waitFor();
    await page.waitForFunction(() => !document.querySelector('#fetch').disabled);
    assert.deepEqual(await texts(page.locator('#problems .msg.error')), c.problems, c.name);
    assert.equal(await page.locator('#progressRow').isVisible(), false, c.name);
    assert.equal(await page.locator('#card3').isVisible(), false, c.name);
    if (c.table) {
      assert.equal(await page.locator('#rows').innerText(), c.table, c.name);
      assert.equal(await count(page), '0 of 0 selected', c.name);
      assert.equal(await page.locator('#selectAll').isChecked(), false, c.name);
      await shot(page, 'fetch-problems');
    }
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

test('the preview renders a summary as text and elements, never as markup', async (t) => {
  const { page } = await fiveBeeItems(t);
  const summary = [
    '## Plan **now**',
    'First line of a',
    'paragraph with **bold [kept](https://a.example)** and *slanted* and __strong__ text',
    'and a [link](https://b.example) shown as text.',
    '<script>window.ran = true</script><img src=x onerror="window.ran = true">',
    '',
    '- one',
    '* two',
    '1. first',
    '2) second',
    '### Small',
    '> Quoted *words*',
  ].join('\r\n');
  const item = {
    key: 'fieldy:1', source: 'Fieldy', kind: 'Conversation', id: '1', title: '<b>Crafted</b>',
    start: '2026-03-04T09:15:00Z', shortSummary: 'A <i>short</i> one.', summary,
    actionItems: ['Call <Sam>'], note: 'Still <processing>.',
  };
  await answerJob(page, [{ running: false, progress: '', items: [item], problems: null }]);
  await fetchItems(page);
  assert.equal(await page.locator('#rows .title').innerText(), '<b>Crafted</b>');

  await page.focus('#rows tr.item');
  await page.keyboard.press('Enter');
  const panel = page.locator('#rows .preview');
  await panel.waitFor();
  const shape = await panel.evaluate((p) => [...p.children].map((c) => c.tagName + ': ' +
    (c.tagName.match(/^[UO]L$/) ? [...c.children].map((li) => li.innerHTML).join(' | ') : c.innerHTML)));
  assert.deepEqual(shape, [
    'P: <b>In short: </b>A &lt;i&gt;short&lt;/i&gt; one.',
    'H4: Plan now',
    'P: First line of a paragraph with <strong>bold [kept](https://a.example)</strong> and <em>slanted</em> and ' +
      '<strong>strong</strong> text and a link shown as text. ' +
      '&lt;script&gt;window.ran = true&lt;/script&gt;&lt;img src=x onerror="window.ran = true"&gt;',
    'UL: one | two',
    'OL: first | second',
    'H5: Small',
    'P: Quoted <em>words</em>',
    'P: Still &lt;processing&gt;.',
    'H6: Action items',
    'UL: Call &lt;Sam&gt;',
  ]);
  assert.equal(await page.evaluate(() => window.ran), undefined);
  assert.equal(await page.locator('script, img').count(), 1, 'only the page\'s own script');
  await shot(page, 'preview');

  await page.keyboard.press('Space');
  assert.equal(await panel.isVisible(), false);
});
