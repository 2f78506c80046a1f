// Saved exports: "Save these choices as…", the card that lists them, Run now
// through the real program, a failed run told of when the page opens, and
// Remove.
import fs from 'node:fs/promises';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { answerAsk, assert, checkAxe, fetchItems, launchBrowser, loaded, openPage, shot, startApp } from './harness.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser.close(); });

async function saveChoicesAs(page, name) {
  await page.click('#saveChoices');
  await page.fill('#savedName', name);
  await page.click('#savedNameOk');
  await page.locator('#msg3 .msg').first().waitFor();
}

const entry = (page, name) => page.locator(`#savedList > li[data-name="${name}"]`);

test('choices saved under a name run now into their folder, and a failed run is told of on the next visit', async (t) => {
  const app = await startApp(t);
  await app.configure({ sampleData: true, beeEnabled: true, fieldyEnabled: false, pocketEnabled: false, formats: ['md'] });
  const page = await openPage(t, browser, app.url);
  await loaded(page);
  assert.equal(await page.locator('#cardSaved').isHidden(), true, 'no card without saved exports');
  await page.click('text=Last 7 days');
  await fetchItems(page);

  const vault = path.join(app.home, 'Vault');
  await page.fill('#folder', vault);
  await page.check('input[name=layout][value=separate]');
  await page.click('#notesOptions summary');
  await page.fill('#tags', 'meeting, {service}');
  await page.check('#notesNames');
  await saveChoicesAs(page, 'Daily notes');
  assert.match(await page.locator('#msg3 .msg.success').innerText(), /Saved these choices as "Daily notes"/);
  await entry(page, 'Daily notes').waitFor();
  assert.match(await entry(page, 'Daily notes').innerText(), /Markdown, one file per conversation, into .*Vault/);
  assert.match(await entry(page, 'Daily notes').innerText(), /Not run yet\./);
  const kept = (await app.settings()).savedExports[0];
  assert.deepEqual([kept.name, kept.sources, kept.formats, kept.layout, kept.folder, kept.tags, kept.notesNames],
    ['Daily notes', ['Bee'], ['md'], 'separate', vault, ['meeting', '{service}'], true]);

  // The same name again asks before it replaces.
  await page.click('#saveChoices');
  await page.fill('#savedName', 'daily NOTES');
  await page.click('#savedNameOk');
  assert.match(await answerAsk(page, { cancel: true }), /already called "Daily notes"/);

  await entry(page, 'Daily notes').locator('text=Run now').click();
  await entry(page, 'Daily notes').locator('text=/Last run .* written\\./').waitFor({ timeout: 60000 });
  const written = await fs.readdir(vault);
  assert.ok(written.some((n) => n.endsWith('.md')), written.join(', '));
  await shot(page, 'saved-exports');

  // A run that fails stays told of: in its entry, and at the top when the
  // page opens again.
  const notAFolder = path.join(app.home, 'file');
  await fs.writeFile(notAFolder, '');
  await page.fill('#folder', notAFolder);
  await saveChoicesAs(page, 'Broken');
  await entry(page, 'Broken').locator('text=Run now').click();
  await entry(page, 'Broken').locator('.msg.error').waitFor({ timeout: 60000 });
  await page.reload();
  await page.locator('#msg1 .msg.error').waitFor();
  assert.match(await page.locator('#msg1').innerText(), /The saved export "Broken" failed when it ran on .*: Couldn't create the folder/);
  await checkAxe(page, 'saved exports');

  await entry(page, 'Broken').locator('text=Remove').click();
  assert.match(await answerAsk(page), /Remove the saved export "Broken"\?/);
  await entry(page, 'Broken').waitFor({ state: 'detached' });
  assert.deepEqual((await app.settings()).savedExports.map((e) => e.name), ['Daily notes']);
});

// In a narrow window the card and its controls fit, and axe-core finds
// nothing serious in them, in light and dark colours.
test('the saved exports card at 360 px', async (t) => {
  const app = await startApp(t);
  await app.configure({ sampleData: true, beeEnabled: true, formats: ['md'] });
  const saved = await app.api('/api/save-export', {
    name: 'A rather long name for the nightly export into the vault', formats: ['md', 'pdf'], layout: 'daily',
    folder: path.join(app.home, 'A', 'long', 'folder', 'of', 'notes'),
  });
  assert.equal(saved.error, undefined);
  for (const scheme of ['light', 'dark']) {
    const page = await openPage(t, browser, app.url, { width: 360, height: 760 });
    await page.emulateMedia({ colorScheme: scheme });
    await loaded(page);
    await page.locator('#savedList > li').waitFor();
    await page.selectOption('#savedList select', 'day');
    assert.equal(await page.evaluate(() => document.documentElement.scrollWidth <= innerWidth), true, 'no sideways scrolling');
    await checkAxe(page, 'saved exports at 360 px, ' + scheme);
    await shot(page, `360-${scheme}-saved-exports`);
  }
});
