// Step 3: saving files through the real export, the file list, the folder
// field and the folder calls.
import fs from 'node:fs/promises';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { answerAsk, assert, eventually, fetchItems, launchBrowser, loaded, openPage, shot, startApp, texts } from './harness.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser.close(); });

async function fetched(t, range, options) {
  const app = await startApp(t);
  await app.configure({ sampleData: true, beeEnabled: true, fieldyEnabled: false, pocketEnabled: false, formats: ['docx'] });
  const page = await openPage(t, browser, app.url, options);
  await loaded(page);
  await page.click('text=' + range);
  await fetchItems(page);
  return { app, page };
}

async function pickFormats(page, formats) {
  for (const box of await page.locator('#types input').all()) {
    await box.setChecked(formats.includes(await box.getAttribute('value')));
  }
}

async function save(page) {
  await page.click('#save');
  await page.locator('#msg3 .msg:not(.info)').first().waitFor();
  assert.equal(await page.locator('#save').isDisabled(), false);
}

test('saving two file types in both layouts lists the files written to disk', async (t) => {
  const { app, page } = await fetched(t, 'Last 7 days');
  const folder = path.join(app.home, 'Notes');
  await page.fill('#folder', '  ' + folder + '  ');
  await pickFormats(page, ['md', 'txt']);

  const seen = new Set();
  for (const [layout, perType] of [['combined', 1], ['separate', 5]]) {
    await page.check(`input[name=layout][value=${layout}]`);
    await save(page);
    const listed = await texts(page.locator('#msg3 .msg.success li'));
    assert.equal(await page.locator('#msg3 .msg.success > div').innerText(), `Saved ${2 * perType} files to ${folder}`, layout);
    assert.equal(listed.length, 2 * perType, layout);
    assert.deepEqual(listed.map((f) => path.extname(f)).sort(),
      [...Array(perType).fill('.md'), ...Array(perType).fill('.txt')], layout);
    for (const name of listed) {
      assert.ok(!seen.has(name), 'a new file each time: ' + name);
      seen.add(name);
      assert.ok((await fs.stat(path.join(folder, name))).size > 0, name);
    }
    assert.equal(await page.locator('#msg3 .msg.error').count(), 0, layout);
    assert.equal(await page.inputValue('#folder'), folder, layout);
  }
  assert.deepEqual((await fs.readdir(folder)).sort(), [...seen].sort());
  const kept = await app.settings();
  assert.deepEqual([kept.outputFolder, kept.formats, kept.layout], [folder, ['md', 'txt'], 'separate']);
  await shot(page, 'saved');
});

test('one file per day with front matter and JSON, then only what the folder lacks', async (t) => {
  const { app, page } = await fetched(t, 'Last 7 days');
  const folder = path.join(app.home, 'Daily');
  await page.fill('#folder', folder);
  await pickFormats(page, ['md', 'json']);
  await page.check('input[name=layout][value=daily]');
  await page.check('#frontMatter');
  const rows = page.locator('#rows tr.item input');
  const total = await rows.count();
  assert.ok(total >= 3, 'enough items: ' + total);

  // Only new, before the folder has a record: everything; two saved.
  // The button asks the folder first, so the count changes a moment later;
  // from none selected, so that the wait ends only once it has.
  await page.uncheck('#selectAll');
  await eventually(() => page.locator('#count').innerText(), `0 of ${total} selected`);
  await page.click('#onlyNew');
  await eventually(() => page.locator('#count').innerText(), `${total} of ${total} selected`);
  await page.uncheck('#selectAll');
  await rows.nth(0).check();
  await rows.nth(1).check();
  await save(page);
  const listed = await texts(page.locator('#msg3 .msg.success li'));
  assert.ok(listed.length >= 2 && listed.length % 2 === 0, listed.join());
  for (const name of listed) {
    assert.match(name, /^\d{4}-\d\d-\d\d Conversation summaries\.(md|json)$/);
    const body = await fs.readFile(path.join(folder, name), 'utf8');
    if (name.endsWith('.md')) assert.ok(body.startsWith('---\ntitle: "Conversation summaries, '), body);
    else assert.ok(Array.isArray(JSON.parse(body).items), name);
  }

  // Now the rest is new: marked, counted, and picked by the button.
  const rest = total - 2;
  await eventually(() => page.locator('#count').innerText(),
    `2 of ${total} selected · ${rest} new since the last export to this folder`);
  assert.equal(await page.locator('#rows .new').count(), rest);
  await page.click('#onlyNew');
  await eventually(() => page.locator('#count').innerText(),
    `${rest} of ${total} selected · ${rest} new since the last export to this folder`);
  await save(page);
  await eventually(() => page.locator('#count').innerText(), `${rest} of ${total} selected`);
  assert.equal(await page.locator('#rows .new').count(), 0);
  const kept = await app.settings();
  assert.deepEqual([kept.formats, kept.layout, kept.frontMatter], [['md', 'json'], 'daily', true]);

  // Another format ticked: every item is new for it, and the line says so.
  await pickFormats(page, ['md', 'json', 'txt']);
  await eventually(() => page.locator('#count').innerText(),
    `${rest} of ${total} selected · ${total} new since the last export to this folder` +
    ` · ${total} have Markdown and JSON but no plain text yet.`);
  assert.equal(await page.locator('#rows .new').count(), total);
});

test('thirteen saved files list twelve names and count the rest', async (t) => {
  const { app, page } = await fetched(t, 'Last 30 days');
  assert.equal(await page.locator('#count').innerText(), '13 of 13 selected');
  await page.fill('#folder', path.join(app.home, 'Month'));
  await pickFormats(page, ['md']);
  await page.check('input[name=layout][value=separate]');
  await save(page);
  const listed = await texts(page.locator('#msg3 .msg.success li'));
  assert.equal(listed.length, 13);
  assert.equal(listed[12], 'and 1 more');
  const onDisk = await fs.readdir(path.join(app.home, 'Month'));
  assert.equal(onDisk.length, 13);
  for (const name of listed.slice(0, 12)) assert.ok(onDisk.includes(name), name);
});

test('a save that fails, or is not ready, says why', async (t) => {
  const { app, page } = await fetched(t, 'Today');
  await pickFormats(page, []);
  await page.click('#save');
  assert.equal(await page.locator('#msg3').innerText(), 'Choose at least one file type.');

  // A folder inside a file cannot be made.
  await fs.writeFile(path.join(app.home, 'plain-file'), 'x');
  await pickFormats(page, ['txt']);
  await page.fill('#folder', path.join(app.home, 'plain-file', 'Notes'));
  await save(page);
  assert.equal(await page.locator('#msg3 .msg').count(), 1);
  const failure = await page.locator('#msg3 .msg.error').innerText();
  assert.match(failure, /\S/);
  assert.doesNotMatch(failure, /HTTP \d+/, 'the export call itself answered');
  await shot(page, 'save-failed');
});

test('a notice of the export shows as a warning beside the saved files', async (t) => {
  const { app, page } = await fetched(t, 'Today');
  const folder = path.join(app.home, 'Noticed');
  await page.fill('#folder', folder);
  await pickFormats(page, ['pdf']);
  const notice = 'Some characters could not be shown in the PDF because no installed font has them.';
  // The real export runs; its reply gains the notice a PDF of text no
  // installed font has would give.
  await page.route('**/api/export', async (route) => {
    const reply = await (await route.fetch()).json();
    return route.fulfill({ contentType: 'application/json', body: JSON.stringify({ ...reply, notice }) });
  });
  await save(page);
  assert.match(await page.locator('#msg3 .msg.success > div').innerText(), /^Saved 1 file to /);
  assert.deepEqual(await texts(page.locator('#msg3 .msg.warning')), [notice]);
  assert.equal(await page.locator('#msg3 .msg.error').count(), 0);
});

test('Open the folder sends the saved folder and shows a refusal', async (t) => {
  const { app, page } = await fetched(t, 'Today');
  const folder = path.join(app.home, 'Opened');
  await page.fill('#folder', folder);
  await save(page);
  const asked = [];
  await page.route('**/api/open-folder', (route) => {
    asked.push(route.request().postDataJSON());
    return route.fulfill({ contentType: 'application/json', body: '{"error":"Couldn\'t open the folder."}' });
  });
  await page.click('text=Open the folder');
  assert.equal(await answerAsk(page), "Couldn't open the folder.");
  assert.deepEqual(asked, [{ folder }]);
});

test('Browse… puts the picked folder in place and remembers it, or shows the failure', async (t) => {
  const cases = [
    { name: 'picked', reply: { folder: '/tmp/picked by hand' }, field: '/tmp/picked by hand', message: '' },
    { name: 'cancelled', reply: { folder: '' }, field: '/tmp/typed', message: '' },
    {
      name: 'no picker', reply: { error: "Sorry, the folder picker couldn't open; type or paste the folder path instead." },
      field: '/tmp/typed', message: "Sorry, the folder picker couldn't open; type or paste the folder path instead.",
    },
  ];
  const { app, page } = await fetched(t, 'Today');
  for (const c of cases) {
    await page.fill('#folder', '/tmp/typed');
    const asked = [];
    await page.route('**/api/pick-folder', (route) => {
      asked.push(route.request().postDataJSON());
      return route.fulfill({ contentType: 'application/json', body: JSON.stringify(c.reply) });
    });
    await page.click('#browse');
    await eventually(async () => [asked, await page.inputValue('#folder'), await page.locator('#msg3').innerText()],
      [[{ start: '/tmp/typed' }], c.field, c.message], c.name);
    if (c.name === 'picked') await eventually(async () => (await app.settings()).outputFolder, c.field, c.name);
    await page.unroute('**/api/pick-folder');
  }
});

test('at 800 pixels wide every step fits without sideways scrolling', async (t) => {
  const { page } = await fetched(t, 'Last 7 days', { width: 800 });
  await page.click('#rows button.open >> nth=0');
  await page.click('#save');
  await page.locator('#msg3 .msg.success').waitFor();
  assert.equal(await page.evaluate(() => document.documentElement.scrollWidth), 800);
  await shot(page, 'narrow-800');
  await page.click('#openSettings');
  assert.equal(await page.evaluate(() => document.querySelector('#settings').scrollWidth <= 800 * 0.94 + 1), true);
  await shot(page, 'narrow-800-settings');
});
