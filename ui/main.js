// The page's start: each module wires its own part of the page as it is
// loaded; this one closes the app, keeps the program from going idle and
// loads the settings.

import { call, token } from './api.js';
import { $, el, ask } from './dom.js';
import { drawCards, setRange } from './apps.js';
import { stopPolling } from './results.js';
import './save.js';
import { loadSaved } from './saved.js';
import { loadSettings } from './settings.js';

let pingTimer = null;

function replacePage(line) {
  stopPolling();
  clearInterval(pingTimer);
  document.body.replaceChildren(el('p', { class: 'alone', text: line }));
}

$('close').addEventListener('click', async () => {
  if (!await ask('Close Murmuro?', 'Close', 'Cancel')) return;
  try {
    await call('/api/quit');
  } catch (e) {
    // The page closes either way.
  }
  window.close();
  replacePage('The app is closed. You can close this window.');
});

if (!token) {
  replacePage('Please start Murmuro from its icon.');
} else {
  pingTimer = setInterval(() => call('/api/ping').catch(() => {}), 15000);
  drawCards();
  setRange('last7');
  loadSettings();
  loadSaved(true);
}
