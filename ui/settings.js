// The settings: the view the program keeps (the last settings reply), the
// Settings dialog, and the saving of changes made anywhere on the page.
//
// Other parts of the page take part in two ways: addFormPart adds values
// of their own controls to every save, and onSettings runs a function each
// time a settings reply has been applied (loaded: whether it came from the
// first load, which fills the controls outside the dialog).

import { call } from './api.js';
import { $, el, show, ask, tell, whileBusy } from './dom.js';

// How to get each key-based service's key, in the page's words; the
// services themselves, and how their keys begin, come from the program's
// table of services ("services" of the settings view).
const HELP = {
  Fieldy: {
    steps: ['In the Fieldy app, open Settings, then Developer Settings.', 'Create a key. It begins with {prefix}.',
      'Paste it into the field above and press Test connection.'],
    note: 'Fieldy allows 30 requests a minute, so a long date range can take a little while.',
  },
  Pocket: {
    steps: ['Sign in to the Pocket web app on a computer.', 'Open Settings, then Developers, then API Keys.',
      'Press Create Key and copy the whole key. It begins with {prefix}.', 'Paste it into the field above and press Test connection.'],
    note: 'Treat the key like a password. It can read your Pocket recordings.',
  },
};

let services = [];         // the table of services, from the first settings reply
const rowOf = (name) => services.find((s) => s.name === name);

// serviceNames is the names of the services, in the order of their names.
export const serviceNames = () => services.map((s) => s.name).sort((a, b) => a.localeCompare(b));

let S = null;              // the settings view of the last settings reply
let beeInstalled = null;   // whether Bee's helper is on this computer; null until known
export const lastTest = {};  // per service, the short outcome of its last connection test

// settingsView is the view of the last settings reply, null before the first.
export const settingsView = () => S;
// beeHelperKnown is whether the check for Bee's helper has answered.
export const beeHelperKnown = () => beeInstalled !== null;

const dialog = $('settings');
const switches = () => [...dialog.querySelectorAll('[data-switch]')];
const secretFields = () => [...dialog.querySelectorAll('[data-secret]')];
const modeRadios = [...dialog.querySelectorAll('input[name=beeMode]')];
const secretOf = (row) => dialog.querySelector('[data-secret="' + row.newKey + '"]');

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
  const row = rowOf(name);
  if (!S || !row) return false;
  if (S.sampleData) return true;
  // Bee, the service with options of its own, is reached through its
  // helper or with a token.
  if (row.options && S.beeMode === 'helper') return beeInstalled === true;
  return !!S[row.hasKey];
};
// chosen is whether a service is ready and ticked.
export const chosen = (name) => !!S && !!S[rowOf(name).enabledKey] && ready(name);

// setChosen ticks or unticks a service, as its switch in the dialog does.
export function setChosen(name, on) {
  const key = rowOf(name).enabledKey;
  // The dialog's switch is what a save sends, so it follows.
  dialog.querySelector('[data-switch=' + key + ']').checked = on;
  S[key] = on;
}

function beeMode() {
  const r = modeRadios.find((x) => x.checked);
  return r ? r.value : 'helper';
}

function formValues() {
  const v = {};
  for (const box of switches()) v[box.dataset.switch] = box.checked;
  v.beeMode = beeMode();
  v.beeHelperURL = $('beeHelperURL').value.trim();
  for (const read of formParts) Object.assign(v, read());
  for (const f of secretFields()) v[f.dataset.secret] = f.value;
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
  if (!previous) drawSections(Array.isArray(view.services) ? view.services : []);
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
  for (const row of services) {
    if (String(body[row.newKey] || '').trim() !== '') body[row.enabledKey] = true;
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

// drawSections makes the settings section of each service that has no
// options of its own from the one template, before Bee's own section.
function drawSections(table) {
  services = table.filter((row) => row && typeof row.name === 'string');
  const template = $('keySection');
  for (const row of services.filter((r) => !r.options)) {
    const part = template.content.firstElementChild.cloneNode(true);
    const lower = row.name.toLowerCase();
    const put = (attr, fn) => { for (const e of part.querySelectorAll('[' + attr + ']')) fn(e); };
    part.id = 'section' + row.name;
    put('data-name', (e) => { e.textContent = row.name; });
    put('data-switch', (e) => { e.dataset.switch = row.enabledKey; });
    put('data-key-label', (e) => { e.htmlFor = lower + 'Key'; e.textContent = row.name + ' API key'; });
    put('data-secret', (e) => { e.id = lower + 'Key'; e.dataset.secret = row.newKey; });
    put('data-show', (e) => { e.dataset.show = lower + 'Key'; });
    put('data-hint', (e) => { e.id = lower + 'Hint'; e.dataset.hint = row.name; });
    put('data-test', (e) => { e.dataset.test = row.name; });
    put('data-remove', (e) => { e.dataset.remove = row.name; });
    put('data-result', (e) => { e.id = 'result' + row.name; e.dataset.result = row.name; });
    put('data-how', (e) => { e.textContent = 'How do I get a ' + row.name + ' API key?'; });
    const help = HELP[row.name] || { steps: [], note: '' };
    put('data-steps', (e) => {
      for (const step of help.steps) {
        const [before, after] = step.split('{prefix}');
        e.append(el('li', {}, before, ...(after === undefined ? [] : [el('code', { text: row.keyPrefix }), after])));
      }
    });
    put('data-note', (e) => { e.textContent = help.note; e.hidden = !help.note; });
    $('sectionBee').before(part);
  }
}

function fillDialog(sent) {
  const untouched = (field, key) => !sent || field.value.trim() === String(sent[key]).trim();
  for (const box of switches()) box.checked = !!S[box.dataset.switch];
  if (untouched($('beeHelperURL'), 'beeHelperURL')) $('beeHelperURL').value = S.beeHelperURL || '';
  for (const r of modeRadios) r.checked = r.value === S.beeMode;
  for (const row of services) {
    const field = secretOf(row);
    const hintArea = dialog.querySelector('[data-hint="' + row.name + '"]');
    if (!field || !hintArea) continue;
    const hint = S[row.hintKey] || '';
    if (untouched(field, row.newKey)) field.value = '';
    if (S[row.hasKey]) field.placeholder = '•••••••• (saved)';
    else field.placeholder = row.keyPrefix ? row.keyPrefix + '…' : '';
    if (hintArea.hasAttribute('data-token')) {
      hintArea.textContent = hint ? 'Token ' + hint + '.' : 'No token saved yet.';
    } else {
      hintArea.textContent = hint ? 'Key ' + hint + '. Paste a new one to replace it.' : 'No key saved yet.';
    }
  }
  showBeeMode();
}

function showBeeMode() {
  const token = beeMode() === 'token';
  $('helperBox').hidden = token;
  $('tokenBox').hidden = !token;
  for (const b of dialog.querySelectorAll('[data-remove]')) {
    const row = rowOf(b.dataset.remove);
    b.hidden = !(S && row && S[row.hasKey]) || (row.options && !token);
  }
}

// Inside Settings the helper's not-installed sentence points to the steps
// right there instead of to Settings.
const NO_HELPER = "Bee's helper isn't installed on this PC yet. Follow the first-time Bee setup steps below.";
const inSettings = (text) => String(text).replace("Bee's helper isn't installed on this PC yet. Open Settings and follow the Bee steps.", NO_HELPER);

export function openSettings() {
  if (!dialog.open) dialog.showModal();
}

async function closeSettings() {
  await saveSettings();
  dialog.close();
  // Focus goes back to what opened the dialog; when that is gone (the
  // welcome message, once an app is set up), to the Settings button.
  const back = document.activeElement;
  if (!back || back === document.body || back.getClientRects().length === 0) $('openSettings').focus();
}

$('openSettings').addEventListener('click', openSettings);
$('done').addEventListener('click', closeSettings);
// Escape closes the dialog the same way as Done, saving first.
dialog.addEventListener('cancel', (e) => {
  e.preventDefault();
  closeSettings();
});

// The dialog's controls are reached through the dialog, since the
// services' sections are made once the table of services is known.
dialog.addEventListener('change', (e) => {
  if (e.target.matches('[data-switch], [data-secret], #beeHelperURL')) saveSettings();
});
dialog.addEventListener('keydown', (e) => {
  if (e.key !== 'Enter' || !e.target.matches('[data-secret]')) return;
  e.preventDefault();
  saveSettings();
});
for (const r of modeRadios) {
  r.addEventListener('change', () => {
    showBeeMode();
    saveSettings();
  });
}

dialog.addEventListener('click', (e) => {
  const b = e.target.closest('button');
  if (!b) return;
  if (b.dataset.show) showSecret(b);
  else if (b.dataset.remove) removeSecret(b.dataset.remove);
  else if (b.dataset.test) testService(b);
});

function showSecret(b) {
  const field = $(b.dataset.show);
  const hidden = field.type === 'password';
  field.type = hidden ? 'text' : 'password';
  b.textContent = hidden ? 'Hide' : 'Show';
}

async function removeSecret(name) {
  if (!await ask('Remove the saved ' + name + ' key from this PC?', 'Remove', 'Cancel')) return;
  if (await saveSettings({ [rowOf(name).clearKey]: true })) {
    delete lastTest[name];
    notify(S, false);
    show(resultArea(name), 'info', 'Removed.');
  }
}

const resultArea = (name) => dialog.querySelector('[data-result="' + name + '"]');

// testOutcome is the few words a service card shows about its last test.
function testOutcome(r) {
  if (r.ok) return 'Connected';
  const m = String(r.message || '');
  if (m.includes("didn't accept")) return 'Key refused';
  if (m.startsWith("Couldn't reach")) return "Couldn't connect";
  return 'Last test failed';
}

async function testService(b) {
  const name = b.dataset.test;
  const area = resultArea(name);
  await saveSettings();
  show(area, 'info', 'Checking ' + name + '…');
  await whileBusy(b, async () => {
    try {
      const r = await call('/api/test', { source: name });
      show(area, r.ok ? 'success' : 'error', inSettings(r.message || ''));
      if (!S.sampleData) lastTest[name] = testOutcome(r);
      if (r.ok && rowOf(name).options && !S.sampleData) signedInToBee();
      notify(S, false);
    } catch (e) {
      show(area, 'error', e.message);
    }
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
    signedInToBee();
  } else {
    const link = safeLink(r.link);
    if (!link) {
      show(area, 'error', 'Something went wrong: Bee gave a sign-in address that is not a secure web address.');
      return;
    }
    const a = el('a', { href: link, target: '_blank', rel: 'noopener noreferrer', text: 'Open the Bee sign-in page' });
    show(area, 'info', 'Bee made a sign-in request. ', a,
      ", then approve it in the Bee app. When you've approved it, press Check sign-in.");
    window.open(link, '_blank', 'noopener');
  }
});

// Bee signed in through its helper is ticked, as a typed key ticks its app.
function signedInToBee() {
  const row = services.find((r) => r.options);
  if (row && S && S.beeMode === 'helper' && !S[row.enabledKey]) saveSettings({ [row.enabledKey]: true });
}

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
    if (r.signedIn) {
      show(area, 'success', "You're signed in to Bee.");
      signedInToBee();
    }
    else show(area, 'error', inSettings(r.message || 'Not signed in yet.'));
  } catch (e) {
    show(area, 'error', e.message);
  }
});
