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
