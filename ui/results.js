// Step 2: the fetch job and its result list. The list is drawn in slices as
// it scrolls, and is one stop for Tab: the arrow keys move inside it.

import { call } from './api.js';
import { $, el, show, message, announce } from './dom.js';
import { count, duration, isoDate, plural, snippet, startOf, text } from './format.js';
import { carryTicks, dayEntries, matching, missingNotes, searchText, stillReading } from './listing.js';
import { chosenApps, chosenDates } from './apps.js';
import { hideRequest } from './hide.js';
import { preview } from './preview.js';
import { onSettings, serviceNames } from './settings.js';

const SLICE = 40;              // list entries drawn at a time
const SEARCH_PAUSE_MS = 150;   // typing pause before the list is searched
const STOPPED = 'Stopped.';

let items = [];            // the items shown: of the last fetch, or of its apps that have answered
let picked = new Set();    // keys of the picked items
let seen = new Set();      // keys shown before, whose ticks a new list keeps
let lastRange = { from: '', to: '' };   // the range of the items shown
let pendingRange = null;   // the range of the fetch that runs
let arrived = 0;           // how many of the running job's apps the list holds
let pollTimer = null;
let pollRun = 0;           // lets a poll in flight notice that it was stopped

const selectionListeners = [];
// onSelection runs fn whenever the picked items change.
export function onSelection(fn) {
  selectionListeners.push(fn);
}

// pickedKeys is the keys of the picked items, each once, in list order.
export function pickedKeys() {
  return [...new Set(items.map((it) => it.key).filter((k) => picked.has(k)))];
}

// pickedDays is the number of days the picked items fall on.
export function pickedDays() {
  const perDay = new Set();
  items.forEach((it, i) => { if (picked.has(it.key)) perDay.add(days[i]); });
  return perDay.size;
}

// shownRange is the date range of the items in the list.
export const shownRange = () => lastRange;

const apps = new Intl.ListFormat('en', { type: 'conjunction' });

$('fetch').addEventListener('click', async () => {
  const area = $('msg1');
  show(area);
  const sources = chosenApps();
  if (sources.length === 0) {
    show(area, 'error', 'Tick at least one app above. If none can be ticked, open Settings to connect one.');
    return;
  }
  const range = chosenDates();
  const button = $('fetch');
  const hadFocus = document.activeElement === button;
  button.disabled = true;
  let r;
  try {
    r = await call('/api/fetch', { sources, from: range.from, to: range.to });
  } catch (e) {
    r = { error: e.message };
  }
  if (r.error) {
    button.disabled = false;
    show(area, 'error', String(r.error));
    if (hadFocus) button.focus();
    return;
  }
  pendingRange = range;
  arrived = 0;
  $('card2').hidden = false;
  $('results').hidden = true;
  $('card3').hidden = true;
  $('barWrap').hidden = true;
  $('problems').replaceChildren();
  $('search').value = '';
  $('progressText').textContent = 'Working…';
  $('progressRow').hidden = false;
  $('card2').scrollIntoView({ behavior: smooth(), block: 'start' });
  // The button that had focus is disabled now; Stop is the next thing to press.
  if (hadFocus) $('stop').focus({ preventScroll: true });
  startPolling();
});

// smooth is the scrolling behaviour the user's motion setting allows.
const smooth = () => (matchMedia('(prefers-reduced-motion: reduce)').matches ? 'auto' : 'smooth');

$('stop').addEventListener('click', () => {
  call('/api/cancel').catch(() => {});
});

function startPolling() {
  stopPolling();
  const run = pollRun;
  const poll = async () => {
    let r;
    try {
      r = await call('/api/job', { arrived });
    } catch (e) {
      if (run !== pollRun) return;
      stopPolling();
      $('progressRow').hidden = true;
      $('fetch').disabled = false;
      show($('problems'), 'error', e.message);
      return;
    }
    if (run !== pollRun) return;
    const sources = Array.isArray(r.sources) ? r.sources.filter((s) => s && typeof s === 'object') : [];
    const reading = stillReading(sources).map(String);
    const line = r.progress || 'Working…';
    $('progressText').textContent = reading.length ? 'Still reading ' + apps.format(reading) + '. ' + line : line;
    if (r.running) {
      if (Array.isArray(r.items)) {
        arrived = Number(r.arrived) || 0;
        showItems(r.items);
        if (items.length) $('results').hidden = false;
        $('problems').replaceChildren(...missingNotes(sources, items, []).map((n) => message(n.kind, n.text)));
      }
      pollTimer = setTimeout(poll, 700);
      return;
    }
    stopPolling();
    finishFetch(r, sources);
  };
  pollTimer = setTimeout(poll, 0);
}

export function stopPolling() {
  pollRun++;
  clearTimeout(pollTimer);
  pollTimer = null;
}

// showItems makes list the items shown, keeping the ticks of those shown
// before, where the list was scrolled to and the control that had focus.
function showItems(list) {
  const kept = $('results').hidden ? null : keptView();
  items = (Array.isArray(list) ? list : []).filter((it) => it && typeof it === 'object');
  ({ picked, seen } = carryTicks(picked, seen, items.map((it) => it.key)));
  rowCache.clear();
  haystacks = items.map(searchText);
  days = items.map((it) => {
    const d = startOf(it);
    return d ? isoDate(d) : '';
  });
  filterRows(kept);
}

function finishFetch(r, sources) {
  const wasShown = !$('results').hidden;
  const stopFocused = document.activeElement === $('stop');
  $('progressRow').hidden = true;
  $('fetch').disabled = false;
  const problems = (Array.isArray(r.problems) ? r.problems : []).map(String);
  if (pendingRange) lastRange = pendingRange;
  pendingRange = null;
  newKeys = new Set();
  showItems(r.items);
  const area = $('problems');
  if (items.length === 0 && problems.length > 0) {
    // Nothing came back because something went wrong: say what, not that
    // the dates were empty. A Stop alone is information, not an error.
    const onlyStopped = problems.every((p) => p === STOPPED);
    const lines = problems.filter((p) => !onlyStopped || p !== STOPPED);
    show(area, onlyStopped ? 'info' : 'error', el('div', { text: onlyStopped ? 'Stopped. Nothing was fetched.' : 'Nothing was fetched.' }),
      ...(lines.length ? [el('ul', {}, ...lines.map((p) => el('li', { text: p })))] : []));
    $('results').hidden = true;
    $('card3').hidden = true;
    $('barWrap').hidden = true;
    announce(onlyStopped ? 'Stopped. Nothing was fetched.' : 'Nothing was fetched.');
  } else {
    area.replaceChildren(...missingNotes(sources, items, problems).map((n) => message(n.kind, n.text)));
    checkNew();
    $('results').hidden = false;
    $('card3').hidden = items.length === 0;
    $('barWrap').hidden = items.length === 0;
    announce(items.length === 1 ? '1 conversation found' : count(items.length) + ' conversations found');
  }
  show($('msg3'));
  // Once drawn, the results come into view and focus moves to their
  // heading, unless they were already being read.
  if (wasShown && !stopFocused) return;
  requestAnimationFrame(() => {
    if (!wasShown) $('card2').scrollIntoView({ block: 'start' });
    $('step2').focus({ preventScroll: wasShown });
  });
}

// dropResults forgets the items shown, for when they no longer apply.
function dropResults() {
  stopPolling();
  items = [];
  picked = new Set();
  seen = new Set();
  rowCache.clear();
  $('rows').replaceChildren();
  $('card2').hidden = true;
  $('card3').hidden = true;
  $('barWrap').hidden = true;
  $('fetch').disabled = false;
}

// Made-up conversations do not stay on the page once sample data is off.
onSettings((S, previous) => {
  if (previous && previous.sampleData && !S.sampleData) dropResults();
});

// ---- The result list -------------------------------------------------------

const dayStyle = new Intl.DateTimeFormat(undefined, { weekday: 'short', day: 'numeric', month: 'short', year: 'numeric' });
const timeStyle = new Intl.DateTimeFormat(undefined, { hour: 'numeric', minute: '2-digit' });

// Rows are made the first time they are drawn and kept until the next fetch.
const rowCache = new Map();
function rowsOf(index) {
  let r = rowCache.get(index);
  if (r) return r;
  const item = items[index];
  const daily = item.kind === 'Daily summary';
  const start = startOf(item);
  const box = el('input', { type: 'checkbox', tabIndex: -1, 'aria-label': 'Save ' + text(item.title) });
  const source = text(item.source);
  const known = serviceNames().includes(source) ? ' ' + source.toLowerCase() : '';
  const label = el('span', { class: 'label' + known, text: source + (daily ? ' daily' : '') });
  const detailId = 'detail' + index;
  const open = el('button', { type: 'button', class: 'open', tabIndex: -1, 'aria-expanded': 'false', 'aria-controls': detailId },
    el('span', { class: 'title', dir: 'auto', text: text(item.title) }), el('span', { class: 'snippet', dir: 'auto', text: snippet(item) }));
  const dur = duration(item);
  const when = el('td', { class: 'when' }, el('span', { class: 'time', text: !start ? '' : daily ? 'All day' : timeStyle.format(start) }));
  if (dur) when.append(el('span', { class: 'dur', text: dur }));
  const row = el('tr', { class: 'item' }, el('td', { class: 'tick' }, box), when, el('td', { class: 'app' }, label), el('td', { class: 'what' }, open));
  row.dataset.index = index;
  const detail = el('tr', { class: 'detail', id: detailId, hidden: true });
  r = { item, row, detail, box, open };
  rowCache.set(index, r);
  markNew(r);
  return r;
}

let haystacks = [];   // per item, the lower-cased text a search looks in
let days = [];        // per item, its local day as YYYY-MM-DD ('' for none)
let shown = [];       // indexes of the items the search shows, in order
let entries = [];     // what the list draws: day headings and item indexes
let entryOf = new Map();  // per item index shown, where it is in entries
let drawnFrom = 0;    // the first entry drawn; the ones before it wait above a spacer
let drawnUpTo = 0;    // the entry after the last one drawn
let current = null;   // the one control of the list that Tab reaches
const ROW_GUESS = 56; // pixels an entry not drawn is given in the spacer

// keptView is where the list is: how far it is drawn and scrolled, and the
// item and column of the control in it that has focus.
function keptView() {
  const r = document.activeElement && rowOf(document.activeElement);
  return { from: drawnFrom, drawn: drawnUpTo, top: $('list').scrollTop,
    focus: r ? { key: r.item.key, column: document.activeElement === r.open ? 'open' : 'box' } : null };
}

// filterRows draws the list anew for the search; with kept (keptView) it
// draws as far and scrolls back where it was, and puts the focus back.
function filterRows(kept) {
  shown = matching(haystacks, $('search').value);
  entries = dayEntries(shown, days);
  entryOf = new Map();
  entries.forEach((e, k) => { if (typeof e === 'number') entryOf.set(e, k); });
  drawnFrom = drawnUpTo = 0;
  current = null;
  $('rows').replaceChildren();
  if (items.length === 0) {
    $('rows').append(el('tr', {}, el('td', { class: 'nothing', colSpan: 4,
      text: 'Nothing was found for these dates. Try a wider date range or check the apps you ticked.' })));
  } else if (shown.length === 0) {
    $('rows').append(el('tr', {}, el('td', { class: 'nothing', colSpan: 4,
      text: 'No conversations match “' + $('search').value.trim() + '”.' })));
  } else {
    drawWindow(kept ? Math.min(kept.from, entries.length - 1) : 0);
    while (kept && drawnUpTo < Math.min(kept.drawn, entries.length)) drawMore();
  }
  $('list').scrollTop = kept ? kept.top : 0;
  if (kept && kept.focus) {
    const r = [...rowCache.values()].find((x) => x.item.key === kept.focus.key && x.row.isConnected);
    if (r) {
      setCurrent(r[kept.focus.column]);
      r[kept.focus.column].focus({ preventScroll: true });
    }
  }
  drawCount();
}

// slice makes the rows of entries from up to end.
function slice(from, end) {
  const part = document.createDocumentFragment();
  for (let k = from; k < end; k++) {
    const e = entries[k];
    if (typeof e === 'object') {
      const d = startOf(items[e.first]);
      part.append(el('tr', { class: 'day' }, el('th', { colSpan: 4, scope: 'colgroup' },
        d ? dayStyle.format(d) : 'No date', ' ', el('span', { class: 'n', text: '· ' + plural(e.count, 'item', 'items') }))));
      continue;
    }
    const r = rowsOf(e);
    r.box.checked = picked.has(r.item.key);
    part.append(r.row, r.detail);
  }
  return part;
}

// drawWindow draws the list from entry `from` on, a spacer above it in
// place of the entries before, so that a jump far down the list (End)
// draws one slice, not every row on the way.
function drawWindow(from) {
  $('rows').replaceChildren();
  drawnFrom = drawnUpTo = from;
  if (from > 0) $('rows').append(el('tr', { class: 'spacer', 'aria-hidden': 'true' }, el('td', { colSpan: 4 })));
  fitSpacer();
  drawMore();
}

function fitSpacer() {
  const spacer = $('rows').querySelector('tr.spacer');
  if (spacer && drawnFrom === 0) spacer.remove();
  else if (spacer) spacer.firstChild.style.height = drawnFrom * ROW_GUESS + 'px';
}

// drawMore appends the next slice of entries to the list.
function drawMore() {
  const end = Math.min(entries.length, drawnUpTo + SLICE);
  $('rows').append(slice(drawnUpTo, end));
  drawnUpTo = end;
  if (!current || !current.isConnected) {
    const first = $('rows').querySelector('tr.item input');
    if (first) setCurrent(first);
  }
}

// drawBefore puts the slice before the first entry drawn in place of its
// part of the spacer, keeping what is in view where it was.
function drawBefore() {
  const spacer = $('rows').querySelector('tr.spacer');
  const anchor = spacer.nextElementSibling;
  const was = anchor.getBoundingClientRect().top;
  const from = Math.max(0, drawnFrom - SLICE);
  spacer.after(slice(from, drawnFrom));
  drawnFrom = from;
  fitSpacer();
  const moved = anchor.getBoundingClientRect().top - was;
  const list = $('list');
  if (list.scrollHeight > list.clientHeight) list.scrollTop += moved;
  else window.scrollBy(0, moved);
}

// More of the list is drawn as an end of what is drawn scrolls near: in
// its own scroll area, or, in a short window where it has none, in the
// window.
function drawNearEnd() {
  const list = $('list');
  if ($('results').hidden) return;
  const view = list.scrollHeight > list.clientHeight ? list.getBoundingClientRect() : { top: 0, bottom: innerHeight };
  const spacer = $('rows').querySelector('tr.spacer');
  if (spacer && spacer.getBoundingClientRect().bottom > view.top - 600) drawBefore();
  if (drawnUpTo < entries.length && list.querySelector('tbody').getBoundingClientRect().bottom < view.bottom + 600) drawMore();
}
$('list').addEventListener('scroll', drawNearEnd, { passive: true });
window.addEventListener('scroll', drawNearEnd, { passive: true });

// reach draws the list so that entry k is in it: the next or the earlier
// slice when k is next to what is drawn, else a window around it.
function reach(k) {
  if (k >= drawnFrom && k < drawnUpTo) return;
  if (k >= drawnUpTo && k < drawnUpTo + SLICE) drawMore();
  else if (k < drawnFrom && k >= drawnFrom - SLICE) drawBefore();
  else drawWindow(k >= drawnUpTo ? Math.max(0, k - SLICE + 1) : Math.max(0, k - 1));
}

function setCurrent(control) {
  if (current && current !== control) current.tabIndex = -1;
  current = control;
  current.tabIndex = 0;
}

// What the chosen folder's record says of the items shown: keys new to
// it (including those changed since they were saved there).
let newKeys = new Set();
let partlyNew = [];        // what items saved in some of the formats lack, and why some changed
let hasLedger = false;     // whether the chosen folder keeps that record
let usedOnlyNew = false;   // the next save starts the folder's record if it has none

// recordsNew is whether the next save is to add to the folder's record.
export const recordsNew = () => usedOnlyNew;

function markNew(r) {
  const mark = r.open.querySelector('.new');
  if (newKeys.has(r.item.key) && !mark) r.open.prepend(el('span', { class: 'new', text: 'new' }));
  if (!newKeys.has(r.item.key) && mark) mark.remove();
}

// The formats ticked in step 3: an item is new for each the folder lacks.
const tickedFormats = () => [...$('types').querySelectorAll('input:checked')].map((b) => b.value);

// checkNew asks the chosen folder's record which items are new to it.
export async function checkNew() {
  if (items.length === 0) return;
  let r;
  try {
    r = await call('/api/new', { folder: $('folder').value, formats: tickedFormats(), ...hideRequest() });
  } catch (e) {
    r = {};
  }
  const keys = [...(Array.isArray(r.new) ? r.new : []), ...(Array.isArray(r.updated) ? r.updated : [])];
  hasLedger = r.ledger === true;
  newKeys = hasLedger ? new Set(keys.map(String)) : new Set();
  partlyNew = hasLedger && Array.isArray(r.partly) ? r.partly.map(String) : [];
  if (hasLedger && typeof r.hiding === 'string') partlyNew.push(r.hiding);
  for (const row of rowCache.values()) markNew(row);
  drawCount();
}

$('onlyNew').addEventListener('click', async () => {
  await checkNew();
  usedOnlyNew = true;
  // A folder without a record has had nothing saved by Murmuro: all is new.
  $('onlyNewNote').textContent = hasLedger ? ''
    : 'This folder has no record of earlier saves yet, so every conversation counts as new. The next save starts one.';
  picked = new Set(items.map((it) => it.key).filter((k) => !hasLedger || newKeys.has(k)));
  for (const r of rowCache.values()) if (r.row.isConnected) r.box.checked = picked.has(r.item.key);
  drawCount();
});

function drawCount() {
  let n = 0;
  for (const it of items) if (picked.has(it.key)) n++;
  let all = shown.length > 0;
  for (const i of shown) if (!picked.has(items[i].key)) { all = false; break; }
  const searching = $('search').value.trim() !== '';
  const selected = count(n) + ' of ' + count(items.length) + ' selected';
  const fresh = (newKeys.size ? ' · ' + count(newKeys.size) + ' new since the last export to this folder' : '') +
    partlyNew.map((line) => ' · ' + line).join('');
  $('count').textContent = (searching ? count(shown.length) + ' shown · ' + selected : selected) + fresh;
  $('selectAllText').textContent = searching ? 'Select the ' + count(shown.length) + ' shown' : 'Select all';
  $('selectAll').checked = all;
  $('selectAll').disabled = shown.length === 0;
  for (const fn of selectionListeners) fn();
}

function toggleDetail(r) {
  if (!r.detail.firstChild) r.detail.append(el('td', { colSpan: 4 }, preview(r.item)));
  r.detail.hidden = !r.detail.hidden;
  r.row.classList.toggle('open', !r.detail.hidden);
  r.open.setAttribute('aria-expanded', String(!r.detail.hidden));
}

const rowOf = (target) => {
  const tr = target.closest('tr.item');
  return tr ? rowCache.get(Number(tr.dataset.index)) : null;
};

function tick(r, on) {
  if (on) picked.add(r.item.key);
  else picked.delete(r.item.key);
  // An item fetched twice shares its key, and so its tick.
  for (const other of rowCache.values()) if (other.item.key === r.item.key) other.box.checked = on;
  drawCount();
}

$('rows').addEventListener('click', (e) => {
  const r = rowOf(e.target);
  if (!r) return;
  if (e.target === r.box) {
    setCurrent(r.box);
    tick(r, r.box.checked);
    return;
  }
  setCurrent(r.open);
  toggleDetail(r);
});

$('rows').addEventListener('focusin', (e) => {
  const r = rowOf(e.target);
  if (r && (e.target === r.box || e.target === r.open)) setCurrent(e.target);
});

// Inside the list the arrow keys move between items (Up, Down, Home, End)
// and between an item's tick box and its summary button (Left, Right), so
// that the whole list is one stop for Tab.
$('rows').addEventListener('keydown', (e) => {
  const r = rowOf(e.target);
  if (!r) return;
  const column = e.target === r.open ? 'open' : 'box';
  let next = null;
  if (e.key === 'ArrowLeft' || e.key === 'ArrowRight') {
    next = e.key === 'ArrowLeft' ? r.box : r.open;
  } else if (e.key === 'ArrowDown' || e.key === 'ArrowUp' || e.key === 'Home' || e.key === 'End') {
    const at = shown.indexOf(r.row.dataset.index * 1);
    let to = e.key === 'ArrowDown' ? at + 1 : e.key === 'ArrowUp' ? at - 1 : e.key === 'Home' ? 0 : shown.length - 1;
    to = Math.max(0, Math.min(shown.length - 1, to));
    reach(entryOf.get(shown[to]));
    next = rowCache.get(shown[to])[column];
  }
  if (!next) return;
  e.preventDefault();
  setCurrent(next);
  next.focus();
  next.closest('tr').scrollIntoView({ block: 'nearest' });
});

$('selectAll').addEventListener('change', () => {
  const on = $('selectAll').checked;
  for (const i of shown) {
    if (on) picked.add(items[i].key);
    else picked.delete(items[i].key);
  }
  for (const r of rowCache.values()) if (r.row.isConnected) r.box.checked = picked.has(r.item.key);
  drawCount();
});

let searchTimer = null;
$('search').addEventListener('input', () => {
  clearTimeout(searchTimer);
  searchTimer = setTimeout(() => filterRows(), SEARCH_PAUSE_MS);
});
// Enter searches at once, without waiting for the pause.
$('search').addEventListener('keydown', (e) => {
  if (e.key !== 'Enter') return;
  clearTimeout(searchTimer);
  filterRows();
});
