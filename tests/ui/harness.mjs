// Shared fixtures of the page tests: the real program started on a free
// loopback port with its own home folder, and headless Chromium (the one on
// PATH) to open its page.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import fs from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import http from 'node:http';
import { createRequire } from 'node:module';
import { createInterface } from 'node:readline';

import { chromium } from 'playwright-core';

const BINARY = process.env.MURMURO_BIN;
const SHOTS = process.env.MURMURO_SCREENSHOTS || path.join(os.tmpdir(), 'murmuro-ui-screenshots');
// The browser shares the program's time zone, so both agree on what a date means.
const ZONE = Intl.DateTimeFormat().resolvedOptions().timeZone;
const ADDRESS = /^http:\/\/127\.0\.0\.1:(\d+)\/#t=([0-9a-f]+)$/;
const axeSource = await fs.readFile(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

function onPath(names) {
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of names) {
      const file = path.join(dir, name);
      if (dir && existsSync(file)) return file;
    }
  }
  throw new Error('No ' + names.join(' or ') + ' on PATH');
}

// teardown runs fn when test t ends, later-registered first, so a page is
// closed before the program it talks to is stopped.
function teardown(t, fn) {
  if (!t.murmuroTeardown) {
    const steps = (t.murmuroTeardown = []);
    t.after(async () => {
      while (steps.length) await steps.pop()();
    });
  }
  t.murmuroTeardown.push(fn);
}

export async function launchBrowser() {
  return chromium.launch({ executablePath: onPath(['chromium', 'chromium-browser']), headless: true });
}

// startApp runs the program with -no-window until the test ends. Its home
// and configuration folders are fresh temporary ones. With beeHelper, a
// stand-in for Bee's helper is on its search path.
// `settingsFile`, when given, is the settings file's text at the start.
export async function startApp(t, { beeHelper = false, settingsFile } = {}) {
  assert.ok(BINARY, 'MURMURO_BIN names the program under test');
  const home = await fs.mkdtemp(path.join(os.tmpdir(), 'murmuro-ui-'));
  const env = {
    ...process.env,
    HOME: home,
    XDG_CONFIG_HOME: path.join(home, '.config'),
    XDG_DATA_HOME: path.join(home, '.local', 'share'),
    XDG_CACHE_HOME: path.join(home, '.cache'),
    XDG_DOCUMENTS_DIR: path.join(home, 'Documents'),
  };
  if (beeHelper) {
    const bin = path.join(home, 'bin');
    await fs.mkdir(bin);
    await fs.writeFile(path.join(bin, 'bee'), '#!/bin/sh\necho "Authenticated as Sam"\n', { mode: 0o755 });
    env.PATH = bin + path.delimiter + env.PATH;
  }
  if (settingsFile !== undefined) await fs.writeFile(path.join(home, 'settings.json'), settingsFile);
  const proc = spawn(BINARY, ['-no-window', '-port', '0', '-config', path.join(home, 'settings.json')],
    { env, stdio: ['ignore', 'pipe', 'inherit'] });
  const exited = new Promise((resolve) => proc.on('exit', (code, signal) => resolve(signal || code)));
  const url = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('The program printed no address within 20 s')), 20000);
    proc.on('error', reject);
    exited.then((code) => reject(new Error('The program ended early: ' + code)));
    createInterface({ input: proc.stdout }).on('line', (line) => {
      if (ADDRESS.test(line)) {
        clearTimeout(timer);
        resolve(line);
      }
    });
  });
  const [, port, token] = ADDRESS.exec(url);
  const base = 'http://127.0.0.1:' + port;

  const app = {
    url, base, token, home, exited,
    // api makes a call the way the page does and returns the reply object.
    async api(route, body = {}) {
      const res = await fetch(base + route, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-App-Token': token },
        body: JSON.stringify(body),
      });
      assert.equal(res.status, 200, route);
      return res.json();
    },
    async settings() {
      return (await app.api('/api/settings', { load: true })).settings;
    },
    // configure changes the saved settings as the page would.
    async configure(changes) {
      const reply = await app.api('/api/settings', { ...(await app.settings()), ...changes });
      assert.ok(reply.settings, JSON.stringify(reply));
      return reply.settings;
    },
  };
  teardown(t, async () => {
    if (proc.exitCode === null && proc.signalCode === null) {
      proc.kill('SIGTERM');
      await exited;
    }
    await fs.rm(home, { recursive: true, force: true });
  });
  return app;
}

// openPage opens address in a new tab. Script errors and refused content
// (the server's Content-Security-Policy) fail the test when it ends.
export async function openPage(t, browser, address, { width = 1100, height = 860, before } = {}) {
  const context = await browser.newContext({ viewport: { width, height }, locale: 'en-GB', timezoneId: ZONE });
  const page = await context.newPage();
  const faults = [];
  page.on('pageerror', (e) => faults.push('script error: ' + e.message));
  page.on('console', (m) => {
    // Failed calls are the page's to handle; Chromium logs each one as well.
    if (m.type() === 'error' && !m.text().startsWith('Failed to load resource')) faults.push('console: ' + m.text());
  });
  page.on('dialog', (d) => faults.push('unexpected browser dialog: ' + d.message()));
  if (before) await before(page);
  if (address) await page.goto(address);
  teardown(t, async () => {
    await context.close();
    assert.deepEqual(faults, []);
  });
  page.faults = faults;
  return page;
}

// answerAsk waits for the page's own question dialog, presses its main
// button (or Cancel when told) and returns the question it asked.
export async function answerAsk(page, { cancel = false } = {}) {
  await page.locator('#ask').waitFor();
  const question = await page.locator('#askText').innerText();
  await page.click(cancel ? '#askCancel' : '#askOk');
  await page.locator('#ask').waitFor({ state: 'hidden' });
  return question;
}

// loaded waits until the settings have been applied to the page and the
// check for Bee's helper has answered.
export async function loaded(page) {
  await page.waitForFunction(() => {
    const states = [...document.querySelectorAll('#services .state')];
    return states.length > 0 && states.every((s) => s.textContent !== '' && s.textContent !== 'Checking…');
  });
}

// fetchItems presses "Show conversations" and waits for the job's results:
// the list, which shows as the first app answers, and the end of the job.
export async function fetchItems(page) {
  await page.click('#fetch');
  await page.locator('#results').waitFor({ state: 'visible' });
  await page.locator('#progressRow').waitFor({ state: 'hidden' });
}

// eventually polls read until its value deep-equals want, for up to ten
// seconds, then asserts it: for effects that land after a reply.
export async function eventually(read, want, message) {
  let got;
  for (let i = 0; i < 200; i++) {
    got = await read();
    try {
      assert.deepEqual(got, want);
      return;
    } catch {
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
  }
  assert.deepEqual(got, want, message);
}

export async function texts(locator) {
  return locator.evaluateAll((nodes) => nodes.map((n) => n.innerText.trim()));
}

// shot saves a picture of the page as test output; a dialog is pictured in
// the window (whole: false) as the user sees it over the page.
export async function shot(page, name, { whole = true } = {}) {
  await fs.mkdir(SHOTS, { recursive: true });
  name = name.replace(/[^A-Za-z0-9-]+/g, '-');
  // A whole-page picture shows the pinned header and bottom bar once each,
  // at the top and the bottom, instead of wherever the window happened to be.
  // They are unpinned through the CSSOM: the page's policy refuses a style
  // sheet added to it.
  const unpin = (on) => {
    for (const e of document.querySelectorAll('.top, .dock')) e.style.setProperty('position', on ? 'static' : '', on ? 'important' : '');
  };
  if (whole) await page.evaluate(unpin, true);
  await page.screenshot({ path: path.join(SHOTS, name + '.png'), fullPage: whole });
  if (whole) await page.evaluate(unpin, false);
}

// fakeBee serves Bee's helper over a real socket until the test ends:
// /v1/me answers, /v1/conversations lists `conversations` (each { id, title,
// summary, start } with an hour's length), /v1/daily fails with 403. Returns
// its address, for the settings' beeHelperURL.
export async function fakeBee(t, conversations) {
  const server = http.createServer((req, res) => {
    const path = req.url.split('?')[0];
    const reply = (status, body) => {
      res.writeHead(status, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify(body));
    };
    if (path === '/v1/daily') return reply(403, { error: 'no' });
    if (path !== '/v1/conversations') return reply(200, {});
    return reply(200, { conversations: conversations.map((c) => ({
      id: c.id, title: c.title, summary: c.summary, state: 'completed', start_time: c.start,
      end_time: new Date(Date.parse(c.start) + 3600000).toISOString().replace('.000', ''),
    })) });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  teardown(t, () => new Promise((resolve) => server.close(resolve)));
  return 'http://127.0.0.1:' + server.address().port;
}

export { assert };

// checkAxe runs axe-core on the page as it is and fails on any serious or
// critical finding.
export async function checkAxe(page, state) {
  await page.evaluate(axeSource);
  const found = await page.evaluate(async () => {
    // Target size (24 px) is a newer rule that axe leaves off unless asked.
    const r = await window.axe.run(document, { resultTypes: ['violations'], rules: { 'target-size': { enabled: true } } });
    return r.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical')
      .map((v) => v.id + ': ' + v.nodes.slice(0, 3).map((n) => n.target.join(' ')).join(', '));
  });
  assert.deepEqual(found, [], state);
}
