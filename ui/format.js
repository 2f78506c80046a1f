// Formatting of numbers, dates, durations and snippets. Pure: no page, so
// the tests run it under Node as it is.

const SNIPPET_LENGTH = 150;

// text is v when it is a string, else ''.
export const text = (v) => (typeof v === 'string' ? v : '');

// count writes n with the grouping of the user's locale ("10,000").
export const count = (n) => n.toLocaleString();

// plural is "1 file" or "2 files", the number grouped as the locale does.
export const plural = (n, one, many) => count(n) + ' ' + (n === 1 ? one : many);

const pad = (n) => String(n).padStart(2, '0');

// isoDate is the local calendar day of d as YYYY-MM-DD.
export const isoDate = (d) => d.getFullYear() + '-' + pad(d.getMonth() + 1) + '-' + pad(d.getDate());

// The range presets as the settings file keeps them ("rangeDays").
export const RANGE_CODES = { today: 1, yesterday: 2, last7: 7, last30: 30, thisMonth: 31, lastMonth: 62 };

// Each range maps today's local date to its first and last day.
const RANGES = {
  today: (y, m, d) => [new Date(y, m, d), new Date(y, m, d)],
  yesterday: (y, m, d) => [new Date(y, m, d - 1), new Date(y, m, d - 1)],
  last7: (y, m, d) => [new Date(y, m, d - 6), new Date(y, m, d)],
  last30: (y, m, d) => [new Date(y, m, d - 29), new Date(y, m, d)],
  thisMonth: (y, m, d) => [new Date(y, m, 1), new Date(y, m, d)],
  lastMonth: (y, m) => [new Date(y, m - 1, 1), new Date(y, m, 0)],
};

// rangeDates is the first and last day (YYYY-MM-DD) of the preset name on
// the local day of now.
export function rangeDates(name, now) {
  const [first, last] = RANGES[name](now.getFullYear(), now.getMonth(), now.getDate());
  return { from: isoDate(first), to: isoDate(last) };
}

// startOf is an item's start as a Date, or null when it has none.
export function startOf(item) {
  const d = new Date(text(item.start));
  return isNaN(d.getTime()) || d.getFullYear() < 2000 ? null : d;
}

// duration is "25 min" or "1 h 5 min" for an item with a later end, else ''.
export function duration(item) {
  const start = startOf(item);
  const end = new Date(text(item.end));
  if (!start || isNaN(end.getTime())) return '';
  const minutes = Math.round((end - start) / 60000);
  if (minutes < 1) return end > start ? 'under 1 min' : '';
  if (minutes < 60) return minutes + ' min';
  return Math.floor(minutes / 60) + ' h' + (minutes % 60 ? ' ' + (minutes % 60) + ' min' : '');
}

// snippet is the first lines of an item's summary as one short line of
// its words: headings, list and quote marks, rules, code fences and the
// marks of emphasis and links left out.
export function snippet(item) {
  const first = [item.shortSummary, item.summary, item.note].map(text).find((s) => s.trim() !== '') || '';
  const lines = first.split(/\r?\n/).map((line) => line.trim())
    .filter((line) => !/^#{1,6}(\s|$)/.test(line) && !/^([-*_])(\s*\1){2,}$/.test(line) && !/^(```|~~~)/.test(line))
    .map((line) => line.replace(/^(>\s*)+/, '').replace(/^([-*+•]|\d+[.)])\s+(\[[ xX]\]\s+)?/, ''));
  const plain = lines.join(' ')
    .replace(/\[([^\]]*)\]\([^)]*\)/g, '$1')
    .replace(/(^|[^\w])(\*\*|__|\*|_|`)(?=\S)(.*?\S)\2(?!\w)/g, '$1$3')
    .replace(/\s+/g, ' ').trim();
  const chars = Array.from(plain);
  return chars.length > SNIPPET_LENGTH ? chars.slice(0, SNIPPET_LENGTH).join('') + '…' : plain;
}

// shortFolder is the folder as the bar names it: its last two parts.
export function shortFolder(folder) {
  const parts = folder.split(/[\\/]+/).filter((p) => p !== '');
  return parts.slice(-2).join('/') || folder;
}
