// The settings: the view the program keeps (the last settings reply), the
// Settings dialog, and the saving of changes made anywhere on the page.
//
// Other parts of the page take part in two ways: addFormPart adds values
// of their own controls to every save, and onSettings runs a function each
// time a settings reply has been applied (loaded: whether it came from the
// first load, which fills the controls outside the dialog).

import { call } from './api.js';
import { $, el, show, ask, tell } from './dom.js';

export const SERVICES = ['Bee', 'Fieldy', 'Pocket'];
const KEY_PREFIX = { Fieldy: 'fy_', Pocket: 'pk_' };
const SECRETS = {
  Fieldy: { field: 'fieldyKey', has: 'hasFieldyKey', hint: 'fieldyHint', clear: 'clearFieldyKey', newKey: 'newFieldyKey' },
  Pocket: { field: 'pocketKey', has: 'hasPocketKey', hint: 'pocketHint', clear: 'clearPocketKey', newKey: 'newPocketKey' },
  Bee: { field: 'beeToken', has: 'hasBeeToken', hint: 'beeHint', clear: 'clearBeeToken', newKey: 'newBeeToken' },
};

export const switchOf = (name) => name.toLowerCase() + 'Enabled';

let S = null;              // the settings view of the last settings reply
let beeInstalled = null;   // whether Bee's helper is on this computer; null until known
export const lastTest = {};  // per service, the short outcome of its last connection test

// settingsView is the view of the last settings reply, null before the first.
export const settingsView = () => S;
// beeHelperKnown is whether the check for Bee's helper has answered.
export const beeHelperKnown = () => beeInstalled !== null;

const dialog = $('settings');
const switches = [...dialog.querySelectorAll('[data-switch]')];
const secretFields = [...dialog.querySelectorAll('[data-secret]')];
const modeRadios = [...dialog.querySelectorAll('input[name=beeMode]')];

const formParts = [];
// addFormPart adds read(), the values of controls outside the dialog, to
// the body of every save.
export function addFormPart(read) {
  formParts.push(read);
}

const listeners = [];
// onSettings runs fn(view, previous, loaded) after each settings reply.
export function onSettings(fn) {
  listeners.push(fn);
}

// ready is whether a service can be read: set up, or sample data on.
export const ready = (name) => {
  if (!S) return false;
  if (S.sampleData) return true;
  if (name === 'Fieldy') return !!S.hasFieldyKey;
  if (name === 'Pocket') return !!S.hasPocketKey;
  return S.beeMode === 'helper' ? beeInstalled === true : !!S.hasBeeToken;
};
// chosen is whether a service is ready and ticked.
export const chosen = (name) => !!S && !!S[switchOf(name)] && ready(name);

// setChosen ticks or unticks a service, as its switch in the dialog does.
export function setChosen(name, on) {
  // The dialog's switch is what a save sends, so it follows.
  dialog.querySelector('[data-switch=' + switchOf(name) + ']').checked = on;
  S[switchOf(name)] = on;
}

function beeMode() {
  const r = modeRadios.find((x) => x.checked);
  return r ? r.value : 'helper';
}

function formValues() {
  const v = {};
  for (const box of switches) v[box.dataset.switch] = box.checked;
  v.beeMode = beeMode();
  v.beeHelperURL = $('beeHelperURL').value.trim();
  for (const read of formParts) Object.assign(v, read());
  for (const f of secretFields) v[f.dataset.secret] = f.value;
  return v;
}

function notify(previous, loaded) {
  for (const fn of listeners) fn(S, previous, loaded);
}

// applySettings takes a settings reply. sent is the body that produced it,
// if any: text typed into a field since then is left where it is.
function applySettings(view, sent, loaded) {
  const previous = S;
  S = view;
  fillDialog(sent);
  wordForPlatform();
  notify(previous, loaded);
}

// Saves are sent one after another so that replies arrive in the order the
// changes were made; each body is taken from the form when the change
// happens. Resolves to true when the program took the change.
let saving = Promise.resolve();
export function saveSettings(extra) {
  if (!S) return loadSettings().then(() => false);
  const body = Object.assign({}, S, formValues(), extra || {});
  for (const name of SERVICES) {
    if (body[SECRETS[name].newKey].trim() !== '') body[switchOf(name)] = true;
  }
  const sent = saving.then(async () => {
    let r;
    try {
      r = await call('/api/settings', body);
    } catch (e) {
      await tell(e.message);
      return false;
    }
    if (r.error) {
      await tell(String(r.error));
      return false;
    }
    if (r.settings && typeof r.settings === 'object') applySettings(r.settings, body, false);
    return true;
  });
  saving = sent;
  return sent;
}

export async function loadSettings() {
  show($('msg1'));
  let r;
  try {
    r = await call('/api/settings', { load: true });
  } catch (e) {
    show($('msg1'), 'error', e.message);
    return;
  }
  if (r.error || !r.settings || typeof r.settings !== 'object') {
    show($('msg1'), 'error', r.error || "Something went wrong: the settings didn't come back.");
    return;
  }
  applySettings(r.settings, undefined, true);
  // A settings file that couldn't be read: where it was kept, and that the
  // settings start afresh.
  if (r.settings.settingsProblem) show($('msg1'), 'error', String(r.settings.settingsProblem));
  checkBeeHelper();
}

// checkBeeHelper asks whether Bee's helper is installed: in helper mode
// Bee is set up only when it is.
async function checkBeeHelper() {
  try {
    const r = await call('/api/bee/status');
    beeInstalled = r.installed !== false;
  } catch (e) {
    beeInstalled = false;
  }
  notify(S, false);
}

// Texts that differ by platform carry the wording for Linux and other
// POSIX systems in data-posix; the Windows wording is the element's own.
const platformTexts = [...document.querySelectorAll('[data-posix]')].map((e) => [e, e.textContent]);
function wordForPlatform() {
  const posix = S && S.platform === 'posix';
  for (const [e, windows] of platformTexts) e.textContent = posix ? e.dataset.posix : windows;
}

function fillDialog(sent) {
  const untouched = (field, key) => !sent || field.value.trim() === String(sent[key]).trim();
  for (const box of switches) box.checked = !!S[box.dataset.switch];
  if (untouched($('beeHelperURL'), 'beeHelperURL')) $('beeHelperURL').value = S.beeHelperURL || '';
  for (const r of modeRadios) r.checked = r.value === S.beeMode;
  for (const name of SERVICES) {
    const sec = SECRETS[name];
    const field = $(sec.field);
    const hint = S[sec.hint] || '';
    if (untouched(field, sec.newKey)) field.value = '';
    if (S[sec.has]) field.placeholder = '•••••••• (saved)';
    else field.placeholder = KEY_PREFIX[name] ? KEY_PREFIX[name] + '…' : '';
    if (name === 'Bee') {
      $('beeHint').textContent = hint ? 'Token ' + hint + '.' : 'No token saved yet.';
    } else {
      $(sec.hint).textContent = hint ? 'Key ' + hint + '. Paste a new one to replace it.' : 'No key saved yet.';
    }
  }
  showBeeMode();
}

function showBeeMode() {
  const token = beeMode() === 'token';
  $('helperBox').hidden = token;
  $('tokenBox').hidden = !token;
  for (const b of dialog.querySelectorAll('[data-remove]')) {
    const name = b.dataset.remove;
    b.hidden = !(S && S[SECRETS[name].has]) || (name === 'Bee' && !token);
  }
}

// Inside Settings the helper's not-installed sentence points to the steps
// right there instead of to Settings.
const NO_HELPER = "Bee's helper isn't installed on this PC yet. Follow the first-time Bee setup steps below.";
const inSettings = (text) => String(text).replace("Bee's helper isn't installed on this PC yet. Open Settings and follow the Bee steps.", NO_HELPER);

for (const code of dialog.querySelectorAll('[data-prefix]')) code.textContent = KEY_PREFIX[code.dataset.prefix];

export function openSettings() {
  if (!dialog.open) dialog.showModal();
}

async function closeSettings() {
  await saveSettings();
  dialog.close();
}

$('openSettings').addEventListener('click', openSettings);
$('done').addEventListener('click', closeSettings);
// Escape closes the dialog the same way as Done, saving first.
dialog.addEventListener('cancel', (e) => {
  e.preventDefault();
  closeSettings();
});

for (const box of switches) box.addEventListener('change', () => saveSettings());
for (const f of secretFields) {
  f.addEventListener('change', () => saveSettings());
  f.addEventListener('keydown', (e) => {
    if (e.key !== 'Enter') return;
    e.preventDefault();
    saveSettings();
  });
}
$('beeHelperURL').addEventListener('change', () => saveSettings());
for (const r of modeRadios) {
  r.addEventListener('change', () => {
    showBeeMode();
    saveSettings();
  });
}

for (const b of dialog.querySelectorAll('[data-show]')) {
  b.addEventListener('click', () => {
    const field = $(b.dataset.show);
    const hidden = field.type === 'password';
    field.type = hidden ? 'text' : 'password';
    b.textContent = hidden ? 'Hide' : 'Show';
  });
}

for (const b of dialog.querySelectorAll('[data-remove]')) {
  const name = b.dataset.remove;
  b.addEventListener('click', async () => {
    if (!await ask('Remove the saved ' + name + ' key from this PC?', 'Remove', 'Cancel')) return;
    if (await saveSettings({ [SECRETS[name].clear]: true })) {
      delete lastTest[name];
      notify(S, false);
      show($('result' + name), 'info', 'Removed.');
    }
  });
}

// testOutcome is the few words a service card shows about its last test.
function testOutcome(r) {
  if (r.ok) return 'Connected';
  const m = String(r.message || '');
  if (m.includes("didn't accept")) return 'Key refused';
  if (m.startsWith("Couldn't reach")) return "Couldn't connect";
  return 'Last test failed';
}

for (const b of dialog.querySelectorAll('[data-test]')) {
  const name = b.dataset.test;
  const area = $('result' + name);
  b.addEventListener('click', async () => {
    await saveSettings();
    show(area, 'info', 'Checking ' + name + '…');
    b.disabled = true;
    try {
      const r = await call('/api/test', { source: name });
      show(area, r.ok ? 'success' : 'error', inSettings(r.message || ''));
      if (!S.sampleData) lastTest[name] = testOutcome(r);
      notify(S, false);
    } catch (e) {
      show(area, 'error', e.message);
    }
    b.disabled = false;
  });
}

$('beeLogin').addEventListener('click', async () => {
  const area = $('beeSignIn');
  // Without the helper there is nothing to ask for a link.
  if (beeInstalled === false) {
    show(area, 'error', NO_HELPER);
    return;
  }
  show(area, 'info', 'Asking Bee for a sign-in link…');
  let r;
  try {
    r = await call('/api/bee/login');
  } catch (e) {
    show(area, 'error', e.message);
    return;
  }
  if (r.error) {
    show(area, 'error', inSettings(r.error));
  } else if (!r.link) {
    show(area, 'success', "You're already signed in to Bee.");
  } else {
    const link = safeLink(r.link);
    if (!link) {
      show(area, 'error', 'Something went wrong: Bee gave a sign-in address that is not a secure web address.');
      return;
    }
    const a = el('a', { href: link, target: '_blank', rel: 'noopener noreferrer', text: 'Open the Bee sign-in page' });
    show(area, 'info', 'Bee made a sign-in request. ', a,
      ", or scan it on your phone, then approve it in the Bee app. When you've approved it, press Check sign-in.");
    window.open(link, '_blank', 'noopener');
  }
});

// safeLink returns link when it is an https address, else null.
function safeLink(link) {
  try {
    const u = new URL(String(link));
    return u.protocol === 'https:' ? u.href : null;
  } catch (e) {
    return null;
  }
}

$('beeStatus').addEventListener('click', async () => {
  const area = $('beeSignIn');
  show(area, 'info', 'Checking…');
  try {
    const r = await call('/api/bee/status');
    beeInstalled = r.installed !== false;
    notify(S, false);
    if (r.signedIn) show(area, 'success', "You're signed in to Bee.");
    else show(area, 'error', inSettings(r.message || 'Not signed in yet.'));
  } catch (e) {
    show(area, 'error', e.message);
  }
});
