// What the Save bar says a save will make.
import assert from 'node:assert/strict';
import test from 'node:test';

import { count } from '../../../ui/format.js';
import { fileCount, saveSummary } from '../../../ui/summary.js';

test('files per layout', () => {
  const cases = [
    ['combined', 2, 30, 4, 2],
    ['separate', 2, 30, 4, 60],
    ['daily', 2, 30, 4, 8],
    ['daily', 1, 0, 0, 0],
  ];
  for (const [layout, formats, conversations, days, want] of cases) {
    assert.equal(fileCount({ layout, formats, conversations, days }), want, layout);
  }
});

test('the Save bar line', () => {
  const line = (o) => saveSummary({ conversations: 3, formatNames: ['Word', 'PDF'], layout: 'separate', files: 6, folder: '/home/sam/Documents/Notes', ...o });
  assert.equal(line(), '3 conversations · Word + PDF · one file each → 6 files into Documents/Notes');
  assert.equal(line({ conversations: 1, files: 1, formatNames: ['Markdown'], layout: 'combined' }),
    '1 conversation · Markdown · one file with everything → 1 file into Documents/Notes');
  assert.equal(line({ formatNames: [] }), '3 conversations · choose a file type');
  assert.equal(line({ conversations: 0 }), '0 conversations · Word + PDF · one file each');
  assert.equal(line({ conversations: 12000, files: 24000 }),
    count(12000) + ' conversations · Word + PDF · one file each → ' + count(24000) + ' files into Documents/Notes');
});

test('an empty folder field is the Documents folder, not a dangling "into"', () => {
  assert.equal(saveSummary({ conversations: 2, formatNames: ['PDF'], layout: 'combined', files: 1, folder: '  ' }),
    '2 conversations · PDF · one file with everything → 1 file into your Documents folder');
});
