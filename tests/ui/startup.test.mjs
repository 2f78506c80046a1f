// Opening the page: the token, the settings it loads, the welcome message,
// and closing the app.
import { after, before, test } from 'node:test';

import { answerAsk, assert, eventually, launchBrowser, loaded, openPage, shot, startApp, texts } from './harness.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser.close(); });

test('without a token the page asks to be started from its icon and calls nothing', async (t) => {
  const app = await startApp(t);
  const calls = [];
  const page = await openPage(t, browser, null, { before: (p) => p.on('request', (r) => calls.push(r.url())) });
  await page.goto(app.base + '/');
  assert.equal(await page.locator('body').innerText(), 'Please start Murmuro from its icon.');
  await page.waitForTimeout(300);
  // The page's own files load; no call is made.
  assert.deepEqual(calls.filter((url) => new URL(url).pathname.startsWith('/api/')), []);
  assert.ok(calls.includes(app.base + '/main.js'));
  await shot(page, 'no-token');
});

test('a reload without the fragment keeps working through session storage', async (t) => {
  const app = await startApp(t);
  await app.configure({ outputFolder: '/tmp/kept-folder' });
  const page = await openPage(t, browser, app.url);
  await loaded(page);
  assert.equal(await page.evaluate(() => sessionStorage.getItem('t')), app.token);

  await page.goto(app.base + '/');
  await page.reload();
  await loaded(page);
  assert.equal(await page.inputValue('#folder'), '/tmp/kept-folder');
  assert.equal(await page.locator('#msg1').innerText(), '');
});

test('a token the program refuses shows the lost link in step 1', async (t) => {
  const app = await startApp(t);
  const page = await openPage(t, browser, app.base + '/#t=0123abcd');
  await page.locator('#msg1 .msg.error').waitFor();
  assert.equal(await page.locator('#msg1').innerText(),
    'This window has lost its link to the app. Close it and start Murmuro again.');
});

test('the welcome message and the service cards follow what is set up', async (t) => {
  const welcomeLine = 'Welcome! Start by opening Settings to connect Bee, Fieldy or Pocket. You can also switch on sample data there to try the app first.';
  const cases = [
    {
      name: 'nothing set up',
      settings: { beeMode: 'token', sampleData: false },
      welcome: ['msg info', welcomeLine + '\nTry with sample data\nConnect an app'],
      states: ['Not set up yet', 'Not set up yet', 'Not set up yet'],
      tickable: [false, false, false],
    },
    {
      // A fresh install: Bee's helper mode is the default, but no helper.
      name: 'helper mode without the helper',
      settings: { beeMode: 'helper', sampleData: false, beeEnabled: true },
      welcome: ['msg info', welcomeLine + '\nTry with sample data\nConnect an app'],
      states: ['Not set up yet', 'Not set up yet', 'Not set up yet'],
      tickable: [false, false, false],
    },
    {
      name: 'sample data',
      settings: { beeMode: 'token', sampleData: true, fieldyEnabled: true },
      welcome: ['msg warning', "Sample data is on, so you're seeing made-up conversations. Turn it off in Settings to use your real ones."],
      states: ['Sample data', 'Sample data', 'Sample data'],
      tickable: [true, true, true],
      ticked: [false, true, false],
    },
    {
      name: 'Bee through its helper',
      beeHelper: true,
      settings: { beeMode: 'helper', sampleData: false, beeEnabled: true, pocketEnabled: true },
      welcome: null,
      states: ['Set up', 'Not set up yet', 'Not set up yet'],
      tickable: [true, false, false],
      ticked: [true, false, false],
    },
  ];
  for (const c of cases) {
    const app = await startApp(t, { beeHelper: !!c.beeHelper });
    await app.configure(c.settings);
    const page = await openPage(t, browser, app.url);
    await loaded(page);
    const welcome = page.locator('#welcome');
    if (c.welcome) {
      assert.deepEqual([await welcome.getAttribute('class'), await welcome.innerText()], c.welcome, c.name);
    } else {
      assert.equal(await welcome.isVisible(), false, c.name);
    }
    assert.deepEqual(await texts(page.locator('#services .name')), ['Bee', 'Fieldy', 'Pocket'], c.name);
    assert.deepEqual(await texts(page.locator('#services .state')), c.states, c.name);
    const boxes = page.locator('#services input');
    assert.deepEqual(await boxes.evaluateAll((b) => b.map((x) => !x.disabled)), c.tickable, c.name);
    if (c.ticked) assert.deepEqual(await boxes.evaluateAll((b) => b.map((x) => x.checked)), c.ticked, c.name);
    await shot(page, 'welcome-' + c.name.replaceAll(' ', '-'));
    await page.context().close();
  }
});

test('the welcome buttons lead to sample data or to Settings', async (t) => {
  const app = await startApp(t);
  await app.configure({ beeMode: 'helper', sampleData: false });
  const page = await openPage(t, browser, app.url);
  await loaded(page);
  await page.click('text=Connect an app');
  assert.equal(await page.locator('#settings').isVisible(), true);
  await page.click('#done');
  await page.locator('#settings').waitFor({ state: 'hidden' });
  await page.click('text=Try with sample data');
  await page.locator('#welcome.msg.warning').waitFor();
  assert.equal((await app.settings()).sampleData, true);
  assert.deepEqual(await texts(page.locator('#services .state')), ['Sample data', 'Sample data', 'Sample data']);
});

test('a card that is not set up opens the settings, by mouse and by keyboard', async (t) => {
  const app = await startApp(t);
  await app.configure({ beeMode: 'token', sampleData: false });
  const page = await openPage(t, browser, app.url);
  await loaded(page);
  await page.click('#services .service >> nth=1');
  assert.equal(await page.locator('#settings').isVisible(), true);
  await page.keyboard.press('Escape');
  await page.locator('#settings').waitFor({ state: 'hidden' });

  await page.focus('#services .service >> nth=2');
  await page.keyboard.press('Enter');
  assert.equal(await page.locator('#settings').isVisible(), true);
});

test('ticking a card switches that service on in the saved settings', async (t) => {
  const app = await startApp(t);
  await app.configure({ sampleData: true, pocketEnabled: false });
  const page = await openPage(t, browser, app.url);
  await loaded(page);
  await page.click('#services .service >> nth=2');
  await page.waitForFunction(() => document.querySelector('#services .service:nth-child(3)').classList.contains('on'));
  await eventually(async () => (await app.settings()).pocketEnabled, true);
});

test('the page pings every 15 seconds and shrugs off a failed ping', async (t) => {
  const app = await startApp(t);
  const start = new Date(2026, 5, 1, 12, 0);
  const page = await openPage(t, browser, null, {
    before: async (p) => {
      // The installed clock runs until paused, so pause a little ahead.
      await p.clock.install({ time: start });
      await p.clock.pauseAt(new Date(start.getTime() + 60000));
    },
  });
  const pings = [];
  page.on('request', (r) => { if (r.url().endsWith('/api/ping')) pings.push(r.headers()['x-app-token']); });
  await page.goto(app.url);
  await loaded(page);
  await page.clock.runFor(14000);
  assert.deepEqual(pings, []);
  await page.clock.runFor(1000);
  await eventually(() => pings, [app.token]);

  await page.route('**/api/ping', (route) => route.abort());
  await page.clock.runFor(15000);
  await eventually(() => pings.length, 2);
  assert.equal(await page.locator('.msg.error').count(), 0);
});

test('Close asks first, ends the program and leaves a closing line', async (t) => {
  const app = await startApp(t);
  const page = await openPage(t, browser, app.url);
  await loaded(page);
  await page.click('#close');
  assert.equal(await answerAsk(page, { cancel: true }), 'Close Murmuro?');
  assert.equal(await page.locator('#fetch').isVisible(), true, 'Cancel keeps the app open');
  await page.click('#close');
  assert.equal(await answerAsk(page), 'Close Murmuro?');
  await page.getByText('The app is closed. You can close this window.').waitFor();
  assert.equal(await app.exited, 0);
  await shot(page, 'closed');
});
