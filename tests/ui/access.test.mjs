// The page for everyone: short and zoomed windows, focus that shows, status
// read out, forced colours, reduced motion and right-to-left text.
import { after, before, test } from 'node:test';

import { assert, eventually, fetchItems, launchBrowser, loaded, openPage, shot, startApp } from './harness.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser.close(); });

async function sampleApp(t, options = {}) {
  const app = await startApp(t);
  await app.configure({ sampleData: true, beeEnabled: true, fieldyEnabled: true, pocketEnabled: false, formats: ['docx'], ...options.settings });
  const page = await openPage(t, browser, app.url, options);
  if (options.scheme) await page.emulateMedia({ colorScheme: options.scheme });
  await loaded(page);
  return { app, page };
}

// contrast is the WCAG contrast ratio of two CSS rgb() colours.
function contrast(a, b) {
  const lum = (c) => {
    const [r, g, bl] = c.match(/[\d.]+/g).slice(0, 3).map((v) => {
      const s = Number(v) / 255;
      return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * bl;
  };
  const [hi, lo] = [lum(a), lum(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

for (const [width, height] of [[320, 256], [640, 400]]) {
  test(`at ${width}×${height} the first row is seen and reached, under no pinned bar`, async (t) => {
    const { page } = await sampleApp(t, { width, height });
    await page.click('text=Last 7 days');
    await fetchItems(page);
    const row = page.locator('#rows tr.item').first();
    await row.scrollIntoViewIfNeeded();
    const covered = await row.evaluate((r) => {
      const box = r.getBoundingClientRect();
      const tick = r.querySelector('input').getBoundingClientRect();
      const at = document.elementFromPoint(tick.x + tick.width / 2, tick.y + tick.height / 2);
      return { inside: r.contains(at), top: box.top, bottom: box.bottom };
    });
    assert.ok(covered.inside, JSON.stringify(covered));
    assert.ok(covered.top >= 0 && covered.bottom <= height, JSON.stringify(covered));
    const pinned = await page.evaluate(() => ['.top', '.dock'].map((s) => getComputedStyle(document.querySelector(s)).position));
    assert.deepEqual(pinned, ['static', 'static']);
    assert.equal(await page.evaluate(() => document.documentElement.scrollWidth <= innerWidth), true, 'no sideways scrolling');
    await shot(page, `short-${width}x${height}`, { whole: false });
  });
}

// Each kind of control, focused from the keyboard, shows a 2 px outline of
// at least 3:1 against what is behind it, in light and in dark colours.
for (const scheme of ['light', 'dark']) {
  test(`focus shows on every kind of control (${scheme})`, async (t) => {
    const { page } = await sampleApp(t, { scheme });
    await page.click('text=Last 7 days');
    await fetchItems(page);
    const cases = {
      'tick box in the list': '#rows tr.item input', 'tick box of a file type': '#types input',
      radio: 'input[name=layout]', 'text field': '#folder', button: '#browse', 'search field': '#search',
    };
    for (const [name, selector] of Object.entries(cases)) {
      const ring = await page.locator(selector).first().evaluate((e) => {
        e.focus({ focusVisible: true });
        const style = getComputedStyle(e);
        let back = e.parentElement;
        while (back && ['rgba(0, 0, 0, 0)', 'transparent'].includes(getComputedStyle(back).backgroundColor)) back = back.parentElement;
        return { style: style.outlineStyle, width: style.outlineWidth, color: style.outlineColor,
          behind: getComputedStyle(back || document.body).backgroundColor, visible: e.matches(':focus-visible') };
      });
      assert.equal(ring.visible, true, name);
      assert.equal(ring.style, 'solid', name + ' ' + JSON.stringify(ring));
      assert.ok(parseFloat(ring.width) >= 2, name + ' ' + JSON.stringify(ring));
      assert.ok(contrast(ring.color, ring.behind) >= 3, name + ' ' + JSON.stringify(ring));
    }
  });
}

test('status messages go into live regions that were there before they changed', async (t) => {
  const { page } = await sampleApp(t);
  await page.click('text=Last 7 days');
  // Each region is marked before its action; the same node holds the news.
  const cases = [
    ['fetch progress', '#progressText', () => page.click('#fetch')],
    ['search count', '#count', async () => { await page.fill('#search', 'accountant'); await page.press('#search', 'Enter'); }],
    ['connection test', '[data-result=Fieldy]', async () => { await page.click('#openSettings'); await page.click('[data-test=Fieldy]'); }],
  ];
  for (const [name, selector, act] of cases) {
    const before = await page.evaluate((s) => {
      const e = document.querySelector(s);
      e.dataset.marked = 'yes';
      return { live: e.getAttribute('aria-live') || (e.getAttribute('role') === 'status' ? 'polite' : ''), text: e.textContent };
    }, selector);
    assert.equal(before.live, 'polite', name);
    await act();
    await eventually(() => page.evaluate((s) => {
      const e = document.querySelector(s);
      return e.dataset.marked === 'yes' && e.textContent.trim() !== '';
    }, selector), true, name);
    if (name === 'fetch progress') await page.locator('#results').waitFor();
  }
});

test('focus goes to a visible control when Settings closes and its opener is gone', async (t) => {
  const app = await startApp(t);
  await app.configure({ sampleData: false, beeMode: 'token' });
  const page = await openPage(t, browser, app.url);
  await loaded(page);
  await page.click('#connectApp');  // in the welcome message, which goes once an app is set up
  await page.fill('#fieldyKey', 'fy_live_abcdefgh1234');
  await page.click('#done');
  await page.locator('#settings').waitFor({ state: 'hidden' });
  assert.equal(await page.locator('#welcome').isVisible(), false);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'openSettings');
});

test('forced colours show the chosen range and ticked states; no spinning for reduced motion', async (t) => {
  const { page } = await sampleApp(t);
  await page.emulateMedia({ forcedColors: 'active', reducedMotion: 'reduce' });
  const frame = (s) => page.locator(s).first().evaluate((e) => getComputedStyle(e).borderTopWidth);
  assert.notEqual(await frame('#ranges [aria-pressed=true]'), await frame('#ranges [aria-pressed=false]'));
  assert.notEqual(await frame('.service.on'), await frame('.service:not(.on)'));
  await page.route('**/api/job', (route) => route.fulfill({ contentType: 'application/json',
    body: JSON.stringify({ arrived: 0, items: [], running: true, progress: 'Bee: reading page 1…', sources: [] }) }));
  await page.click('#fetch');
  assert.equal(await page.locator('.spinner').evaluate((e) => getComputedStyle(e).animationName), 'none');
  await shot(page, 'forced-colours', { whole: false });
});

test('Arabic reads right to left in the list', async (t) => {
  const { page } = await sampleApp(t);
  const item = { key: 'fieldy:ar', source: 'Fieldy', kind: 'Conversation', id: 'ar', title: 'اجتماع الفريق الأسبوعي',
    start: '2026-03-04T09:15:00Z', summary: 'ناقشنا الميزانية مع Sam و 3 خطط' };
  await page.route('**/api/job', (route) => route.fulfill({ contentType: 'application/json',
    body: JSON.stringify({ arrived: 1, items: [item], problems: null, progress: '', running: false, sources: [] }) }));
  await fetchItems(page);
  for (const s of ['#rows .title', '#rows .snippet']) {
    const [dir, direction] = await page.locator(s).evaluate((e) => [e.getAttribute('dir'), getComputedStyle(e).direction]);
    assert.deepEqual([dir, direction], ['auto', 'rtl'], s);
  }
  await shot(page, 'arabic');
});

test('Open the folder looks like a button, and the saved count is grouped', async (t) => {
  const { page } = await sampleApp(t, { settings: { outputFolder: '/tmp/murmuro-ui-unused' } });
  await page.route('**/api/export', (route) => route.fulfill({ contentType: 'application/json',
    body: JSON.stringify({ files: Array.from({ length: 10000 }, (_, i) => 'f' + i + '.md'), folder: '/tmp/out' }) }));
  await page.click('text=Last 7 days');
  await fetchItems(page);
  await page.click('#save');
  await page.locator('#msg3 .openFolder').waitFor();
  const look = await page.locator('#msg3 .openFolder').evaluate((e) => {
    const s = getComputedStyle(e);
    return [s.borderTopStyle, s.backgroundColor !== 'rgba(0, 0, 0, 0)'];
  });
  assert.deepEqual(look, ['solid', true]);
  assert.match(await page.locator('#msg3').innerText(), /^Saved 10,000 files to \/tmp\/out/);
});

test('a button that is busy for a while gives the focus back, not to the page', async (t) => {
  const { page } = await sampleApp(t);
  await page.click('#openSettings');
  await page.focus('[data-test=Fieldy]');
  await page.keyboard.press('Enter');
  await page.locator('[data-result=Fieldy] .msg.success').waitFor();
  await eventually(() => page.evaluate(() => document.activeElement.dataset.test || document.activeElement.tagName), 'Fieldy');
});
