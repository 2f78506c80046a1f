// The result list's search and its day headings.
import assert from 'node:assert/strict';
import test from 'node:test';

import { carryTicks, dayEntries, matching, missingNotes, searchText, stillReading } from '../../../ui/listing.js';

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

test('ticks are kept by key across fetches; only new items take the default', () => {
  const first = carryTicks(new Set(), new Set(), ['a', 'b', 'c']);
  assert.deepEqual([...first.picked], ['a', 'b', 'c']);
  first.picked.delete('b');
  // More arrive, and a new fetch keeps b unticked and c gone.
  const second = carryTicks(first.picked, first.seen, ['b', 'd', 'a']);
  assert.deepEqual([...second.picked].sort(), ['a', 'c', 'd']);
  assert.deepEqual([...second.seen].sort(), ['a', 'b', 'c', 'd']);
});

test('what the list says is missing', () => {
  const refused = "Pocket didn't accept the key.";
  const items = [{ source: 'Fieldy' }, { source: 'Bee' }];
  const cases = [
    ['all answered', [{ name: 'Fieldy', state: 'done' }], [], []],
    ['a failed app', [{ name: 'Fieldy', state: 'done' }, { name: 'Pocket', state: 'failed', problem: refused }], [refused], [
      { kind: 'error', text: "Pocket's conversations aren't included: " + refused }]],
    ['a failure after some items', [{ name: 'Bee', state: 'failed', problem: 'Bee is busy.' }],
      ['Bee is busy. (Bee items found before the problem are still shown.)'], [
        { kind: 'error', text: "Some of Bee's conversations aren't included: Bee is busy." }]],
    ['stopped apps', [{ name: 'Pocket', state: 'stopped' }, { name: 'Bee', state: 'stopped' }], ['Stopped.'], [
      { kind: 'info', text: "Pocket was stopped before it answered, so its conversations aren't included." },
      { kind: 'info', text: "Bee was stopped before it finished, so some of its conversations aren't included." }]],
    ['a stop with nothing left to stop, and a problem of no app', [{ name: 'Fieldy', state: 'done' }],
      ["Something went wrong: couldn't start the fetch", 'Stopped.'], [
        { kind: 'error', text: "Something went wrong: couldn't start the fetch" }, { kind: 'info', text: 'Stopped.' }]],
  ];
  for (const [name, sources, problems, want] of cases) assert.deepEqual(missingNotes(sources, items, problems), want, name);
});

test('the apps still being read', () => {
  assert.deepEqual(stillReading([{ name: 'A', state: 'reading' }, { name: 'B', state: 'reading' }]), []);
  assert.deepEqual(stillReading([{ name: 'A', state: 'done' }, { name: 'B', state: 'reading' }]), ['B']);
  assert.deepEqual(stillReading([{ name: 'A', state: 'done' }]), []);
});
