// The range buttons and date fields, on a browser clock fixed by the test.
import { after, before, test } from 'node:test';

import { assert, launchBrowser, loaded, openPage, startApp } from './harness.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser.close(); });

test('the range buttons give local dates, across the turn of the year', async (t) => {
  const cases = [
    { today: [2027, 0, 15], range: 'Last month', from: '2026-12-01', to: '2026-12-31' },
    { today: [2027, 0, 1], range: 'Yesterday', from: '2026-12-31', to: '2026-12-31' },
    { today: [2027, 0, 1], range: 'Last 7 days', from: '2026-12-26', to: '2027-01-01' },
    { today: [2027, 2, 1], range: 'Last 30 days', from: '2027-01-31', to: '2027-03-01' },
    { today: [2027, 2, 30], range: 'Last month', from: '2027-02-01', to: '2027-02-28' },
    { today: [2028, 2, 30], range: 'Last month', from: '2028-02-01', to: '2028-02-29' },
    { today: [2027, 5, 9], range: 'This month', from: '2027-06-01', to: '2027-06-09' },
    { today: [2027, 5, 9], range: 'Today', from: '2027-06-09', to: '2027-06-09' },
  ];
  const app = await startApp(t);
  for (const c of cases) {
    const name = JSON.stringify(c);
    const page = await openPage(t, browser, null, {
      // Just before midnight, so a date taken in another zone would show.
      before: (p) => p.clock.setFixedTime(new Date(...c.today, 23, 59)),
    });
    await page.goto(app.url);
    await loaded(page);
    await page.click('text=' + c.range);
    assert.deepEqual([await page.inputValue('#from'), await page.inputValue('#to')], [c.from, c.to], name);
    const pressed = await page.locator('#ranges button[aria-pressed=true]').allInnerTexts();
    assert.deepEqual(pressed, [c.range], name);
    await page.context().close();
  }
});

test('the saved range picks the first choice, and a date typed by hand unmarks the buttons', async (t) => {
  const app = await startApp(t);
  for (const [rangeDays, want] of [[30, 'Last 30 days'], [7, 'Last 7 days'], [0, 'Last 7 days'], [14, 'Last 7 days']]) {
    await app.configure({ rangeDays });
    const page = await openPage(t, browser, app.url);
    await loaded(page);
    assert.deepEqual(await page.locator('#ranges button[aria-pressed=true]').allInnerTexts(), [want], 'rangeDays ' + rangeDays);
    await page.context().close();
  }
  const page = await openPage(t, browser, app.url);
  await loaded(page);
  await page.fill('#from', '2026-02-03');
  assert.equal(await page.locator('#ranges button[aria-pressed=true]').count(), 0);
  assert.equal((await app.settings()).rangeDays, 14, 'the page sends back the saved range untouched');
});
