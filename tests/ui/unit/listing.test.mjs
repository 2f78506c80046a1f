// The result list's search and its day headings.
import assert from 'node:assert/strict';
import test from 'node:test';

import { dayEntries, matching, searchText } from '../../../ui/listing.js';

test('a search looks in titles and summaries, without case', () => {
  const items = [
    { title: 'Standup', summary: 'Talked about the Budget' },
    { title: 'Lunch', shortSummary: 'with Ana' },
    { title: 42, summary: null },
  ];
  const haystacks = items.map(searchText);
  assert.deepEqual(matching(haystacks, ''), [0, 1, 2]);
  assert.deepEqual(matching(haystacks, '  budget '), [0]);
  assert.deepEqual(matching(haystacks, 'ANA'), [1]);
  assert.deepEqual(matching(haystacks, '42'), []);
});

test('each run of one day gets a heading with that day\'s count', () => {
  const days = ['2026-03-02', '2026-03-02', '2026-03-01', ''];
  assert.deepEqual(dayEntries([0, 1, 2, 3], days), [
    { day: '2026-03-02', count: 2, first: 0 }, 0, 1,
    { day: '2026-03-01', count: 1, first: 2 }, 2,
    { day: '', count: 1, first: 3 }, 3,
  ]);
  // A search that leaves some of a day counts only those shown.
  assert.deepEqual(dayEntries([1, 2], days), [{ day: '2026-03-02', count: 1, first: 1 }, 1, { day: '2026-03-01', count: 1, first: 2 }, 2]);
  assert.deepEqual(dayEntries([], days), []);
});
