// The settings dialog: keys, removing them, connection tests, the Bee
// choices and sign-in, and what closing the dialog saves.
import { after, before, test } from 'node:test';

import { answerAsk, assert, eventually, launchBrowser, loaded, openPage, shot, startApp, texts } from './harness.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser.close(); });

async function dialogOpen(t, settings, { beeHelper = false } = {}) {
  const app = await startApp(t, { beeHelper });
  await app.configure(settings);
  const page = await openPage(t, browser, app.url);
  await loaded(page);
  await page.click('#openSettings');
  await page.locator('#settings').waitFor();
  return { app, page };
}

const placeholder = (page, id) => page.locator(id).getAttribute('placeholder');

test('a typed key is saved on leaving the field and switches its service on', async (t) => {
  const { app, page } = await dialogOpen(t, { sampleData: false, fieldyEnabled: false, pocketEnabled: false });
  assert.equal(await page.locator('#fieldyHint').innerText(), 'No key saved yet.');
  assert.equal(await placeholder(page, '#fieldyKey'), 'fy_…');
  assert.equal(await placeholder(page, '#beeToken'), '');

  await page.fill('#fieldyKey', '  fy_live_abcdefgh1234 ');
  await page.keyboard.press('Tab');
  await page.waitForFunction(() => document.querySelector('#fieldyKey').placeholder === '•••••••• (saved)');
  assert.equal(await page.inputValue('#fieldyKey'), '');
  assert.equal(await page.locator('#fieldyHint').innerText(), 'Key saved, ends in …1234. Paste a new one to replace it.');
  assert.equal(await page.locator('[data-switch=fieldyEnabled]').isChecked(), true);
  const saved = await app.settings();
  assert.deepEqual([saved.fieldyEnabled, saved.hasFieldyKey, saved.pocketEnabled], [true, true, false]);
  await shot(page, 'settings-key-saved');

  await page.click('#done');
  await page.locator('#settings').waitFor({ state: 'hidden' });
  // Bee's helper is not installed here, so Bee is not set up.
  assert.deepEqual(await texts(page.locator('#services .state')), ['Not set up yet', 'Set up', 'Not set up yet']);
  assert.equal(await page.locator('#services input >> nth=1').isChecked(), true);
});

test('Remove saved key asks, forgets the key and says so', async (t) => {
  const { app, page } = await dialogOpen(t, { sampleData: false, newPocketKey: 'pk_secret_9876' });
  assert.equal(await page.locator('#pocketHint').innerText(), 'Key saved, ends in …9876. Paste a new one to replace it.');
  assert.equal(await page.locator('[data-remove=Fieldy]').isVisible(), false, 'no Fieldy key to remove');
  await page.click('[data-remove=Pocket]');
  assert.equal(await answerAsk(page, { cancel: true }), 'Remove the saved Pocket key from this PC?');
  assert.equal((await app.settings()).hasPocketKey, true);
  await page.click('[data-remove=Pocket]');
  assert.equal(await answerAsk(page), 'Remove the saved Pocket key from this PC?');
  await page.locator('#resultPocket .msg.info').waitFor();
  assert.equal(await page.locator('#resultPocket').innerText(), 'Removed.');
  assert.equal(await page.locator('[data-remove=Pocket]').isVisible(), false);
  assert.equal(await page.locator('#pocketHint').innerText(), 'No key saved yet.');
  assert.equal(await placeholder(page, '#pocketKey'), 'pk_…');
  assert.equal((await app.settings()).hasPocketKey, false);
});

test('Test connection saves first and shows the answer', async (t) => {
  const cases = [
    { name: 'sample data', settings: { sampleData: true }, kind: 'success', text: 'Sample data is switched on, so no real connection is needed.' },
    { name: 'no key', settings: { sampleData: false }, kind: 'error', text: 'Add your Fieldy API key in Settings first.' },
  ];
  for (const c of cases) {
    const { page } = await dialogOpen(t, c.settings);
    const order = [];
    page.on('request', (r) => order.push(new URL(r.url()).pathname));
    await page.click('[data-test=Fieldy]');
    await page.locator('#resultFieldy .msg:not(.info)').waitFor();
    assert.deepEqual([await page.locator('#resultFieldy .msg').getAttribute('class'), await page.locator('#resultFieldy').innerText()],
      ['msg ' + c.kind, c.text], c.name);
    assert.deepEqual(order.filter((p) => p !== '/api/ping'), ['/api/settings', '/api/test'], c.name);
    assert.equal(await page.locator('[data-test=Fieldy]').isDisabled(), false, c.name);
  }
});

test('the Bee choices show their own box, and closing the dialog saves them', async (t) => {
  const { app, page } = await dialogOpen(t, { beeMode: 'helper', sampleData: false, beeDaily: false });
  assert.equal(await page.locator('#helperBox').isVisible(), true);
  assert.equal(await page.locator('#tokenBox').isVisible(), false);
  assert.equal(await page.locator('#removeBee').isVisible(), false);
  await page.check('[data-switch=beeDaily]');
  await page.click('text=First-time Bee setup (about 10 minutes, once)');
  await page.fill('#beeHelperURL', '  http://127.0.0.1:9999  ');
  await page.keyboard.press('Escape');
  await page.locator('#settings').waitFor({ state: 'hidden' });
  await eventually(async () => {
    const closed = await app.settings();
    return [closed.beeDaily, closed.beeHelperURL];
  }, [true, 'http://127.0.0.1:9999']);

  await page.click('#openSettings');
  await page.check('input[name=beeMode][value=token]');
  assert.equal(await page.locator('#helperBox').isVisible(), false);
  assert.equal(await page.locator('#removeBee').isVisible(), false, 'no token saved yet');
  await page.fill('#beeToken', 'bee-token-wxyz');
  await page.click('[data-show=beeToken]');
  assert.equal(await page.locator('#beeToken').getAttribute('type'), 'text');
  assert.equal(await page.locator('[data-show=beeToken]').innerText(), 'Hide');
  await page.click('#done');
  await page.locator('#settings').waitFor({ state: 'hidden' });
  const saved = await app.settings();
  assert.deepEqual([saved.beeMode, saved.hasBeeToken, saved.beeEnabled, saved.beeHint], ['token', true, true, 'saved, ends in …wxyz']);
  await page.click('#openSettings');
  assert.equal(await page.locator('#beeHint').innerText(), 'Token saved, ends in …wxyz.');
  assert.equal(await page.locator('#removeBee').isVisible(), true);
  await shot(page, 'settings-bee-token');
});

test('Sign in to Bee and Check sign-in show what the program answers', async (t) => {
  const link = 'https://signin.bee.example/approve?code=42';
  const cases = [
    { button: '#beeLogin', reply: { link }, kind: 'info', text: 'Bee made a sign-in request. Open the Bee sign-in page, then approve it in the Bee app. When you\'ve approved it, press Check sign-in.', opens: link },
    { button: '#beeLogin', reply: { link: '' }, kind: 'success', text: "You're already signed in to Bee." },
    { button: '#beeLogin', reply: { error: "Bee's helper didn't give a sign-in link. It said: no" }, kind: 'error', text: "Bee's helper didn't give a sign-in link. It said: no" },
    { button: '#beeLogin', reply: 404, kind: 'error', text: /^Something went wrong: / },
    { button: '#beeStatus', reply: { installed: true, signedIn: true, message: 'Authenticated' }, kind: 'success', text: "You're signed in to Bee." },
    { button: '#beeStatus', reply: { installed: true, signedIn: false, message: 'Not authenticated' }, kind: 'error', text: 'Not authenticated' },
    { button: '#beeStatus', reply: { installed: false, signedIn: false, message: '' }, kind: 'error', text: 'Not signed in yet.' },
    { button: '#beeStatus', reply: 403, kind: 'error', text: 'This window has lost its link to the app. Close it and start Murmuro again.' },
  ];
  const { page } = await dialogOpen(t, { beeMode: 'helper' }, { beeHelper: true });
  await page.context().route('https://signin.bee.example/**', (route) => route.fulfill({ contentType: 'text/html', body: 'Approve' }));
  for (const c of cases) {
    const name = c.button + ' ' + JSON.stringify(c.reply);
    await page.route(/\/api\/bee\/(login|status)$/, (route) => (typeof c.reply === 'number'
      ? route.fulfill({ status: c.reply, contentType: 'text/plain', body: 'no\n' })
      : route.fulfill({ contentType: 'application/json', body: JSON.stringify(c.reply) })));
    const popup = c.opens ? page.context().waitForEvent('page') : null;
    await page.click(c.button);
    const box = page.locator('#beeSignIn .msg:not(.info)');
    if (c.kind === 'info') await page.locator('#beeSignIn a').waitFor();
    else await box.waitFor();
    const shown = page.locator('#beeSignIn .msg');
    assert.equal(await shown.getAttribute('class'), 'msg ' + c.kind, name);
    if (c.text instanceof RegExp) assert.match(await shown.innerText(), c.text, name);
    else assert.equal(await shown.innerText(), c.text, name);
    if (c.opens) {
      const a = page.locator('#beeSignIn a');
      assert.deepEqual([await a.getAttribute('href'), await a.getAttribute('target')], [link, '_blank'], name);
      const opened = await popup;
      await opened.waitForLoadState();
      assert.equal(opened.url(), link, name);
      await opened.close();
    }
    await page.unroute(/\/api\/bee\/(login|status)$/);
  }
});

test('a settings change the program refuses is shown in the page\'s own dialog', async (t) => {
  const { page } = await dialogOpen(t, { sampleData: false });
  await page.route('**/api/settings', (route) => route.fulfill({ contentType: 'application/json', body: '{"error":"Couldn\'t save the settings: disk full"}' }));
  await page.check('[data-switch=sampleData]');
  assert.equal(await answerAsk(page), "Couldn't save the settings: disk full");
});

test('a key typed while an earlier save is on its way is not wiped by its reply', async (t) => {
  const { page } = await dialogOpen(t, { sampleData: false });
  let release;
  const held = new Promise((resolve) => { release = resolve; });
  await page.route('**/api/settings', async (route) => {
    await held;
    await route.continue();
  });
  await page.fill('#fieldyKey', 'fy_first_key_1111');
  await page.keyboard.press('Tab');
  await page.fill('#pocketKey', 'pk_half_typ');
  release();
  await page.waitForFunction(() => document.querySelector('#fieldyKey').placeholder === '•••••••• (saved)');
  assert.equal(await page.inputValue('#fieldyKey'), '');
  assert.equal(await page.inputValue('#pocketKey'), 'pk_half_typ');
});

test('without Bee\'s helper installed, both Bee buttons say so as errors', async (t) => {
  const { page } = await dialogOpen(t, { beeMode: 'helper' });
  for (const button of ['#beeLogin', '#beeStatus']) {
    await page.click(button);
    const box = page.locator('#beeSignIn .msg:not(.info)');
    await box.waitFor();
    assert.equal(await box.getAttribute('class'), 'msg error', button);
    // Inside Settings the sentence points to the steps, not to Settings.
    assert.equal(await box.innerText(), "Bee's helper isn't installed on this PC yet. Follow the first-time Bee setup steps below.", button);
  }
  await shot(page, 'settings-bee-no-helper');
});

test('each service of the program\'s table has its section, made from one template', async (t) => {
  const { app, page } = await dialogOpen(t, { sampleData: false });
  const table = (await app.settings()).services;
  const sections = await page.locator('#settings .section[id^=section]').evaluateAll((s) => s.map((x) => x.id));
  assert.deepEqual(sections, table.map((row) => 'section' + row.name));
  for (const row of table.filter((r) => !r.options)) {
    const section = page.locator('#section' + row.name);
    assert.equal(await section.locator('.field > label').innerText(), row.name + ' API key');
    assert.equal(await section.locator('summary').innerText(), 'How do I get a ' + row.name + ' API key?');
    assert.deepEqual(await section.locator('details code').allTextContents(), [row.keyPrefix]);
    assert.equal(await section.locator('[data-switch]').getAttribute('data-switch'), row.enabledKey);
  }
  assert.deepEqual(await texts(page.locator('#services .name')), table.map((r) => r.name).sort());
});

test('Bee signed in through its helper is ticked, as a typed key ticks its app', async (t) => {
  const { app, page } = await dialogOpen(t, { sampleData: false, beeEnabled: false, beeMode: 'helper' }, { beeHelper: true });
  await page.click('#beeStatus');
  await page.locator('#beeSignIn .msg.success').waitFor();
  await eventually(async () => (await app.settings()).beeEnabled, true);
  // The file is saved before the page has read the reply that says so.
  await eventually(() => page.locator('[data-switch=beeEnabled]').isChecked(), true);
});

test('a settings file that could not be read is named, with where it was kept', async (t) => {
  const app = await startApp(t, { settingsFile: '{"sampleData": true, "fieldyKeyEnc": "kept",}' });
  const page = await openPage(t, browser, app.url);
  await loaded(page);
  const said = await page.locator('#msg1').innerText();
  assert.match(said, /couldn't be read: it isn't a settings record in JSON\./);
  assert.match(said, /It was kept as "settings unreadable\.json" beside it/);
});

