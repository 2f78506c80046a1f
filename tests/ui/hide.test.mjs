// Hiding personal details: the Save step's switch, the Save bar's count,
// the marks of the preview and what the saved files hold.
import fs from 'node:fs/promises';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { assert, eventually, fetchItems, launchBrowser, loaded, openPage, shot, startApp } from './harness.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser.close(); });

test('with the switch on the Save bar counts, the preview marks and the files hide', async (t) => {
  const app = await startApp(t);
  await app.configure({ sampleData: true, beeEnabled: true, fieldyEnabled: false, pocketEnabled: false,
    formats: ['md'], layout: 'separate', hideShown: ['email', 'phone', 'card', 'iban'], hideWords: 'Alex\n' });
  const page = await openPage(t, browser, app.url);
  await loaded(page);
  await page.click('text=Last 7 days');
  await fetchItems(page);
  assert.doesNotMatch(await page.locator('#summary').innerText(), /hidden/, 'off by default');

  await page.check('#hideDetails');
  await eventually(async () => /· \d+ details? hidden in \d+ conversations?$/.test(await page.locator('#summary').innerText()),
    true, 'the Save bar counts');
  assert.equal((await app.settings()).hideDetails, true);

  const row = page.locator('#rows tr.item', { hasText: 'Coffee with Alex' }).first();
  await row.locator('button.open').click();
  const mark = page.locator('#rows .preview mark.detail').first();
  await mark.waitFor();
  assert.equal(await mark.innerText(), 'Alex');
  assert.equal(await mark.getAttribute('data-kind'), 'hidden word');
  await shot(page, 'preview-hidden');

  const folder = path.join(app.home, 'Hidden');
  await page.fill('#folder', folder);
  await page.click('#save');
  await page.locator('#msg3 .msg.success').waitFor();
  const said = page.locator('#msg3 .msg.info');
  assert.match(await said.innerText(), /^Hid \d+ personal details? in \d+ conversations?: \d+ words? or names?\.$/);
  const names = await fs.readdir(folder);
  assert.ok(names.some((n) => n.includes('Coffee with [hidden]')), names.join(', '));
  for (const name of names) {
    assert.ok(!name.includes('Alex'), name);
    assert.ok(!(await fs.readFile(path.join(folder, name), 'utf8')).includes('Alex'), name);
  }
});
