// Benchmark: how long the page takes to draw, search and select a result
// table of N items. Prints one line per size; a page that does linear work
// per item shows times that grow in step with N.
//
//   node bench-rows.mjs [sizes...]      (default 3000: a month of three services)
//
// The page is served from the files of ui/ by the browser itself (no program
// needed), with canned replies to its calls.
import fs from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { launchBrowser } from './harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const ui = path.join(here, '..', '..', 'ui');
const html = (await fs.readFile(path.join(ui, 'index.html'), 'utf8')).replace('{{VERSION}}', 'bench');
const sizes = process.argv.slice(2).map(Number).filter((n) => n > 0);
const view = {
  fieldyEnabled: true, pocketEnabled: false, beeEnabled: false, beeMode: 'helper', beeHelperURL: 'http://127.0.0.1:8787',
  beeConversations: true, beeDaily: false, outputFolder: '/tmp', formats: ['md'], layout: 'combined', rangeDays: 7,
  sampleData: true, hasFieldyKey: false, hasPocketKey: false, hasBeeToken: false, fieldyHint: '', pocketHint: '', beeHint: '',
  platform: 'posix', allFormats: ['md', 'docx', 'pdf', 'txt', 'rtf', 'json'],
  services: ['Fieldy', 'Pocket', 'Bee'].map((name) => ({
    name, enabledKey: name.toLowerCase() + 'Enabled', hasKey: 'has' + name + (name === 'Bee' ? 'Token' : 'Key'),
    hintKey: name.toLowerCase() + 'Hint', newKey: 'new' + name + (name === 'Bee' ? 'Token' : 'Key'),
    clearKey: 'clear' + name + (name === 'Bee' ? 'Token' : 'Key'), keyPrefix: '', options: name === 'Bee',
  })),
};

// n items spread over 30 days, each 25 minutes long.
function itemsOf(n) {
  const step = (30 * 24 * 3600000) / n;
  return Array.from({ length: n }, (_, i) => {
    const start = Date.UTC(2026, 0, 1) + Math.floor(i * step);
    return {
      key: 'fieldy:' + i, source: ['Bee', 'Fieldy', 'Pocket'][i % 3], kind: 'Conversation', id: String(i),
      title: 'Conversation number ' + i, start: new Date(start).toISOString(), end: new Date(start + 25 * 60000).toISOString(),
      shortSummary: 'Short summary ' + i, summary: '## Points\n\n- One **bold** point about item ' + i + '\n- Another point',
    };
  });
}

const browser = await launchBrowser();
for (const n of sizes.length ? sizes : [3000]) {
  const page = await browser.newPage();
  const job = JSON.stringify({ running: false, progress: '', items: itemsOf(n), problems: null });
  await page.route('http://bench.local/**', (route) => {
    const p = new URL(route.request().url()).pathname;
    const json = (body) => route.fulfill({ contentType: 'application/json', body });
    if (p === '/') return route.fulfill({ contentType: 'text/html', body: html });
    if (/^\/[a-z]+\.(js|css)$/.test(p)) {
      return route.fulfill({ contentType: p.endsWith('.js') ? 'text/javascript' : 'text/css', path: path.join(ui, p) });
    }
    if (p === '/api/settings') return json(JSON.stringify({ settings: view }));
    if (p === '/api/job') return json(job);
    return json('{"ok":true}');
  });
  await page.goto('http://bench.local/#t=abc');
  await page.waitForFunction(() => [...document.querySelectorAll('#services .state')].filter((s) => s.textContent === 'Sample data').length === 3);
  // First draw: from the job's reply having arrived to the list drawn.
  const draw = await page.evaluate(() => new Promise((resolve) => {
    const rows = document.querySelector('#rows');
    new MutationObserver((_, observer) => {
      if (!rows.querySelector('tr.item')) return;
      observer.disconnect();
      void document.body.offsetHeight;
      const drawn = performance.now();
      const job = performance.getEntriesByType('resource').filter((e) => e.name.endsWith('/api/job')).pop();
      resolve(drawn - job.responseEnd);
    }).observe(rows, { childList: true });
    document.querySelector('#fetch').click();
  }));
  // One keystroke's search: the work that runs once typing pauses (Enter
  // runs it at once), with the layout it causes.
  const search = await page.evaluate(() => {
    const s = document.querySelector('#search');
    const queries = ['n', 'nu', 'num', 'number 4', ''];
    const start = performance.now();
    for (const q of queries) {
      s.value = q;
      s.dispatchEvent(new Event('input'));
      s.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter' }));
      void document.body.offsetHeight;
    }
    return (performance.now() - start) / queries.length;
  });
  const selectAll = await page.evaluate(() => {
    const box = document.querySelector('#selectAll');
    const start = performance.now();
    box.click();
    void document.body.offsetHeight;
    box.click();
    void document.body.offsetHeight;
    return (performance.now() - start) / 2;
  });
  const rows = await page.locator('#rows tr.item').count();
  const height = await page.evaluate(() => document.documentElement.scrollHeight);
  // End from the first row: the move to the last item, with the layout it causes.
  const end = await page.evaluate(() => {
    const first = document.querySelector('#rows tr.item input');
    first.focus();
    const start = performance.now();
    first.dispatchEvent(new KeyboardEvent('keydown', { key: 'End', bubbles: true }));
    void document.body.offsetHeight;
    return performance.now() - start;
  });
  console.log(`${n} items: first draw ${draw.toFixed(1)} ms (reply to list, ${rows} rows drawn, page ${height} px tall), ` +
    `search ${search.toFixed(1)} ms per keystroke, select all ${selectAll.toFixed(1)} ms, End ${end.toFixed(1)} ms`);
  await page.close();
}
await browser.close();
