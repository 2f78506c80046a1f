// What the result list shows: the items a search finds and the day headings
// between them. Pure: no page, so the tests run it under Node as it is.

import { text } from './format.js';

// searchText is the lower-cased text of an item that a search looks in.
export const searchText = (item) => [item.title, item.summary, item.shortSummary].map(text).join(' ').toLowerCase();

// matching is the indexes of the haystacks holding query (all for none).
export function matching(haystacks, query) {
  const q = query.trim().toLowerCase();
  const shown = [];
  for (let i = 0; i < haystacks.length; i++) if (!q || haystacks[i].includes(q)) shown.push(i);
  return shown;
}

// dayEntries is what the list draws for the item indexes shown, in their
// order: a heading { day, count, first } before each run of one day (days
// gives each item's day), then the indexes themselves.
export function dayEntries(shown, days) {
  const counts = new Map();
  for (const i of shown) counts.set(days[i], (counts.get(days[i]) || 0) + 1);
  const entries = [];
  let day = null;
  for (const i of shown) {
    const k = days[i];
    if (k !== day) {
      day = k;
      entries.push({ day: k, count: counts.get(k), first: i });
    }
    entries.push(i);
  }
  return entries;
}

// carryTicks is the picks once `keys` are the list's: an item shown before
// (in `seen`) keeps its tick, a new one is ticked. Returns the new picks and
// the keys seen so far.
export function carryTicks(picked, seen, keys) {
  const nextPicked = new Set(picked);
  const nextSeen = new Set(seen);
  for (const k of keys) {
    if (!nextSeen.has(k)) nextPicked.add(k);
    nextSeen.add(k);
  }
  return { picked: nextPicked, seen: nextSeen };
}

const STOPPED = 'Stopped.';

// missingNotes is what the list says is missing from it, as { kind, text }
// lines (kind "error" or "info"): each app that failed or was stopped
// before it answered (sources: the job's states, items: the list), and any
// problem that belongs to no app.
export function missingNotes(sources, items, problems) {
  const found = new Map();
  for (const it of items) found.set(it.source, (found.get(it.source) || 0) + 1);
  const notes = [];
  let stops = 0;
  for (const s of sources) {
    const some = found.has(s.name);
    if (s.state === 'failed') {
      notes.push({ kind: 'error', text: (some ? 'Some of ' : '') + s.name + "'s conversations aren't included: " + s.problem });
    } else if (s.state === 'stopped') {
      stops++;
      notes.push({ kind: 'info', text: some
        ? s.name + ' was stopped before it finished, so some of its conversations aren\'t included.'
        : s.name + ' was stopped before it answered, so its conversations aren\'t included.' });
    }
  }
  const told = sources.filter((s) => s.state === 'failed').map((s) => s.problem);
  for (const p of problems) {
    if (p === STOPPED) {
      if (stops === 0) notes.push({ kind: 'info', text: p });
    } else if (!told.some((t) => p.startsWith(t))) {
      notes.push({ kind: 'error', text: p });
    }
  }
  return notes;
}

// stillReading is the names of the apps still being read once another has
// answered, else none.
export function stillReading(sources) {
  const reading = sources.filter((s) => s.state === 'reading').map((s) => s.name);
  return reading.length < sources.length ? reading : [];
}
