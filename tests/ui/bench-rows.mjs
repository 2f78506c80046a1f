// Benchmark: how long the page takes to draw, search and select a result
// table of N items. Prints one line per size; a page that does linear work
// per item shows times that grow in step with N.
//
//   node bench-rows.mjs [sizes...]      (default 1000 2500 5000)
//
// The page is served from ui/index.html by the browser itself (no program
// needed), with canned replies to its calls.
import fs from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { launchBrowser } from './harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const html = (await fs.readFile(path.join(here, '..', '..', 'ui', 'index.html'), 'utf8')).replace('{{VERSION}}', 'bench');
const sizes = process.argv.slice(2).map(Number).filter((n) => n > 0);
const view = {
  fieldyEnabled: true, pocketEnabled: false, beeEnabled: false, beeMode: 'helper', beeHelperURL: 'http://127.0.0.1:8787',
  beeConversations: true, beeDaily: false, outputFolder: '/tmp', formats: ['md'], layout: 'combined', rangeDays: 7,
  sampleData: true, hasFieldyKey: false, hasPocketKey: false, hasBeeToken: false, fieldyHint: '', pocketHint: '', beeHint: '',
};

function itemsOf(n) {
  return Array.from({ length: n }, (_, i) => ({
    key: 'fieldy:' + i, source: ['Bee', 'Fieldy', 'Pocket'][i % 3], kind: 'Conversation', id: String(i),
    title: 'Conversation number ' + i, start: new Date(Date.UTC(2026, 0, 1) + i * 60000).toISOString(),
    shortSummary: 'Short summary ' + i, summary: '## Points\n\n- One **bold** point about item ' + i + '\n- Another point',
  }));
}

const browser = await launchBrowser();
for (const n of sizes.length ? sizes : [1000, 2500, 5000]) {
  const page = await browser.newPage();
  const job = JSON.stringify({ running: false, progress: '', items: itemsOf(n), problems: null });
  await page.route('http://bench.local/**', (route) => {
    const p = new URL(route.request().url()).pathname;
    const json = (body) => route.fulfill({ contentType: 'application/json', body });
    if (p === '/') return route.fulfill({ contentType: 'text/html', body: html });
    if (p === '/api/settings') return json(JSON.stringify({ settings: view }));
    if (p === '/api/job') return json(job);
    return json('{"ok":true}');
  });
  await page.goto('http://bench.local/#t=abc');
  await page.waitForFunction(() => document.querySelector('#services .state').textContent !== '');
  const t0 = Date.now();
  await page.click('#fetch');
  await page.locator('#results').waitFor();
  const draw = Date.now() - t0;
  const search = await page.evaluate(() => {
    const s = document.querySelector('#search');
    const start = performance.now();
    for (const q of ['n', 'nu', 'num', 'number 4', '']) {
      s.value = q;
      s.dispatchEvent(new Event('input'));
    }
    return (performance.now() - start) / 5;
  });
  const selectAll = await page.evaluate(() => {
    const box = document.querySelector('#selectAll');
    const start = performance.now();
    box.click();
    box.click();
    return (performance.now() - start) / 2;
  });
  const rows = await page.locator('#rows tr.item').count();
  console.log(`${n} items: ${rows} rows drawn in ${draw} ms (fetch to table), search ${search.toFixed(1)} ms per keystroke, select all ${selectAll.toFixed(1)} ms`);
  await page.close();
}
await browser.close();
