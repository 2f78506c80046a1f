// Saved exports: "Save these choices as…" in step 3, and the card that
// lists them with their schedule and last run, "Run now", rename and
// remove. A scheduled run that failed is told of when the page opens.

import { call } from './api.js';
import { $, el, show, message, ask, announce } from './dom.js';
import { plural, text } from './format.js';
import { chosenApps } from './apps.js';
import { currentChoices, formatName } from './save.js';

const LAYOUTS = { combined: 'one file', separate: 'one file per conversation', daily: 'one file per day' };
const EVERY = [1, 2, 3, 4, 6, 8, 12];
const RUN_WAIT_MS = 1000;
const RUN_WAIT_TRIES = 600;

let saved = [];

const pad = (n) => String(n).padStart(2, '0');
const when = (t) => {
  const d = new Date(t);
  return isNaN(d) ? t : d.toLocaleString([], { dateStyle: 'medium', timeStyle: 'short' });
};

// The reply of every saved-export call: the list, and what went wrong.
async function send(path, body) {
  let r;
  try {
    r = await call(path, body);
  } catch (e) {
    r = { error: e.message };
  }
  if (Array.isArray(r.saved)) {
    saved = r.saved;
    draw();
  }
  return r;
}

// Exit codes 1 and 2 mean nothing was written; 3 that files were, with
// problems.
const failedRun = (e) => !!e.lastRun && (e.lastRun.exitCode === 1 || e.lastRun.exitCode === 2);

// loadSaved fetches the list; when the page opens, a failed last run is
// also said at the top of the page.
export async function loadSaved(opening) {
  const r = await send('/api/saved-exports', {});
  if (!opening || r.error) return;
  const failed = saved.filter(failedRun);
  if (failed.length === 0) return;
  show($('msg1'), 'error', ...failed.map((e) => el('div', {
    text: 'The saved export "' + text(e.name) + '" failed when it ran on ' + when(e.lastRun.when) + ': ' + text(e.lastRun.error),
  })));
}

function describe(e) {
  const formats = (Array.isArray(e.formats) ? e.formats.map(text) : []).map(formatName).join(', ');
  return formats + ', ' + (LAYOUTS[e.layout] || LAYOUTS.combined) + (e.folder ? ', into ' + e.folder : '');
}

function lastRunLine(e) {
  const last = e.lastRun;
  if (!last) return el('div', { class: 'hint', text: 'Not run yet.' });
  const line = 'Last run ' + when(last.when) + ': ' + plural(last.files || 0, 'file', 'files') + ' written.';
  if (failedRun(e)) return message('error', line + ' ' + text(last.error));
  if (last.error) return message('warning', line + ' ' + text(last.error));
  return el('div', { class: 'hint', text: line });
}

// The schedule's controls: none, every day at a time, every N hours.
function scheduleRow(e) {
  const choice = el('select', { 'aria-label': 'When "' + e.name + '" runs' },
    el('option', { value: '', text: 'Not scheduled' }),
    el('option', { value: 'day', text: 'Every day at' }),
    ...EVERY.map((n) => el('option', { value: String(n), text: n === 1 ? 'Every hour' : 'Every ' + n + ' hours' })));
  const time = el('input', { type: 'time', 'aria-label': 'Time of day for "' + e.name + '"', value: pad(e.hour || 0) + ':' + pad(e.minute || 0) });
  choice.value = !e.scheduled ? '' : e.everyHours ? String(e.everyHours) : 'day';
  const showTime = () => { time.hidden = choice.value !== 'day'; };
  showTime();
  choice.addEventListener('change', showTime);
  const apply = el('button', { type: 'button', text: 'Set schedule' });
  apply.addEventListener('click', async () => {
    const [hour, minute] = (time.value || '00:00').split(':').map(Number);
    const body = { name: e.name, scheduled: choice.value !== '', hour, minute, everyHours: choice.value === 'day' ? 0 : Number(choice.value) };
    apply.disabled = true;
    const r = await send('/api/schedule-export', body);
    apply.disabled = false;
    const area = $('msgSaved');
    if (r.error) show(area, 'error', String(r.error));
    else if (r.manualLine) show(area, 'warning', el('div', { text: text(r.why) }), el('code', { text: text(r.manualLine) }));
    else show(area, 'success', body.scheduled ? 'Scheduled "' + e.name + '".' : 'The schedule of "' + e.name + '" is removed.');
  });
  return el('div', { class: 'row' }, choice, time, apply);
}

function actions(e) {
  const run = el('button', { type: 'button', text: 'Run now' });
  run.addEventListener('click', () => runNow(e, run));
  const rename = el('button', { type: 'button', text: 'Rename…' });
  rename.addEventListener('click', () => renameRow(e));
  const remove = el('button', { type: 'button', text: 'Remove' });
  remove.addEventListener('click', async () => {
    if (!await ask('Remove the saved export "' + e.name + '"' + (e.scheduled ? ' and its schedule' : '') + '?', 'Remove', 'Cancel')) return;
    const r = await send('/api/remove-export', { name: e.name });
    show($('msgSaved'), r.error ? 'error' : 'success', r.error ? String(r.error) : 'Removed "' + e.name + '".');
  });
  return el('div', { class: 'row' }, run, rename, remove);
}

// Run now starts the export as its schedule would, then waits for its
// status to change.
async function runNow(e, button) {
  const before = e.lastRun ? e.lastRun.when : null;
  button.disabled = true;
  button.textContent = 'Running…';
  const r = await send('/api/run-export', { name: e.name });
  if (r.error) {
    show($('msgSaved'), 'error', String(r.error));
    return;
  }
  for (let i = 0; i < RUN_WAIT_TRIES; i++) {
    await new Promise((resolve) => setTimeout(resolve, RUN_WAIT_MS));
    await send('/api/saved-exports', {});
    const now = saved.find((x) => x.name === e.name);
    if (!now || (now.lastRun && now.lastRun.when !== before)) {
      announce(now ? 'The saved export "' + e.name + '" has run.' : '');
      return;
    }
  }
}

function renameRow(e) {
  const item = $('savedList').querySelector('[data-name="' + CSS.escape(e.name) + '"]');
  const input = el('input', { type: 'text', value: e.name, 'aria-label': 'New name for "' + e.name + '"' });
  const ok = el('button', { type: 'button', class: 'primary', text: 'Rename' });
  const cancel = el('button', { type: 'button', text: 'Cancel' });
  const row = el('div', { class: 'row' }, input, ok, cancel);
  cancel.addEventListener('click', () => row.remove());
  ok.addEventListener('click', async () => {
    const r = await send('/api/rename-export', { name: e.name, newName: input.value });
    if (r.error) show($('msgSaved'), 'error', String(r.error));
  });
  item.append(row);
  input.focus();
}

function draw() {
  $('cardSaved').hidden = saved.length === 0;
  $('savedList').replaceChildren(...saved.map((e) => {
    const item = el('li', {},
      el('b', { text: text(e.name) }),
      el('div', { class: 'hint', text: describe(e) }),
      lastRunLine(e), scheduleRow(e), actions(e));
    item.dataset.name = text(e.name);
    return item;
  }));
}

// "Save these choices as…": a name, then the step's choices and the apps
// ticked in step 1 under it.
$('saveChoices').addEventListener('click', () => {
  $('savedNameRow').hidden = false;
  $('savedName').focus();
});
$('savedNameCancel').addEventListener('click', () => { $('savedNameRow').hidden = true; });
async function saveChoices(replace) {
  const name = $('savedName').value.trim();
  const r = await send('/api/save-export', { name, sources: chosenApps(), ...currentChoices(), ...(replace ? { replace: true } : {}) });
  const area = $('msg3');
  if (r.error && !replace && /already called/.test(r.error) &&
      await ask(String(r.error) + ' Replace its choices with these?', 'Replace', 'Cancel')) {
    return saveChoices(true);
  }
  if (r.error) {
    show(area, 'error', String(r.error));
    return;
  }
  $('savedNameRow').hidden = true;
  $('savedName').value = '';
  show(area, 'success', 'Saved these choices as "' + name + '". Schedule it under Saved exports below.');
}
$('savedNameOk').addEventListener('click', () => saveChoices(false));
$('savedName').addEventListener('keydown', (ev) => { if (ev.key === 'Enter') saveChoices(false); });
