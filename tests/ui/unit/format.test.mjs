// The page's formatting of numbers, dates, durations and snippets, under
// Node as it is served (the ctest row runs it in German, so a grouping
// taken from the locale shows).
import assert from 'node:assert/strict';
import test from 'node:test';

import { count, duration, plural, rangeDates, shortFolder, snippet, startOf } from '../../../ui/format.js';

test('numbers are grouped as the locale groups them', () => {
  const group = new Intl.NumberFormat().format(10000);
  assert.equal(count(10000), group);
  assert.equal(plural(10000, 'file', 'files'), group + ' files');
  assert.equal(plural(1, 'file', 'files'), '1 file');
  assert.equal(plural(0, 'file', 'files'), '0 files');
});

test('durations', () => {
  const at = (start, end) => duration({ start, end });
  const cases = [
    ['2026-03-01T10:00:00Z', '2026-03-01T10:25:00Z', '25 min'],
    ['2026-03-01T10:00:00Z', '2026-03-01T11:05:00Z', '1 h 5 min'],
    ['2026-03-01T10:00:00Z', '2026-03-01T12:00:00Z', '2 h'],
    ['2026-03-01T10:00:00Z', '2026-03-01T10:00:20Z', 'under 1 min'],
    ['2026-03-01T10:00:00Z', '2026-03-01T10:00:00Z', ''],
    ['2026-03-01T10:00:00Z', '', ''],
    ['', '2026-03-01T10:00:00Z', ''],
    ['0001-01-01T00:00:00Z', '2026-03-01T10:00:00Z', ''],
  ];
  for (const [start, end, want] of cases) assert.equal(at(start, end), want, start + ' to ' + end);
  assert.equal(startOf({ start: 'not a date' }), null);
});

test('date presets on the local calendar', () => {
  const on = new Date(2026, 2, 1, 12);  // 1 March 2026, so last month is February
  const cases = {
    today: ['2026-03-01', '2026-03-01'], yesterday: ['2026-02-28', '2026-02-28'],
    last7: ['2026-02-23', '2026-03-01'], last30: ['2026-01-31', '2026-03-01'],
    thisMonth: ['2026-03-01', '2026-03-01'], lastMonth: ['2026-02-01', '2026-02-28'],
  };
  for (const [name, [from, to]] of Object.entries(cases)) assert.deepEqual(rangeDates(name, on), { from, to }, name);
});

test('snippets are one line, cut by characters, not code units', () => {
  assert.equal(snippet({ shortSummary: '', summary: 'Line one\n\nline  two' }), 'Line one line two');
  assert.equal(snippet({ note: 'only a note' }), 'only a note');
  const long = snippet({ summary: '😀'.repeat(200) });
  assert.equal(Array.from(long).length, 151);
  assert.ok(long.endsWith('…'));
});

test('the folder is named by its last two parts', () => {
  assert.equal(shortFolder('/home/sam/Documents/Murmuro'), 'Documents/Murmuro');
  assert.equal(shortFolder('C:\\Users\\Sam\\Documents'), 'Sam/Documents');
  assert.equal(shortFolder('/'), '/');
  assert.equal(shortFolder(''), '');
});

test('snippets are words, not Markdown', () => {
  const cases = [
    ['## Summary\nWe talked about **the budget** and _dates_.', 'We talked about the budget and dates.'],
    ['- Morning: standup\n- Afternoon: [review](https://x.example)\n\n---\n> quoted `code`', 'Morning: standup Afternoon: review quoted code'],
    ['1. first\n2) second\n- [ ] task', 'first second task'],
    ['```\nfenced\n```', 'fenced'],
    ['snake_case_name and 2*3*4 stay', 'snake_case_name and 2*3*4 stay'],
  ];
  for (const [summary, want] of cases) assert.equal(snippet({ summary }), want, summary);
});
