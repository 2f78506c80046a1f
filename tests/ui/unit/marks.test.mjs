// The details the preview marks, as the program wraps them.
import assert from 'node:assert/strict';
import test from 'node:test';

import { splitMarked } from '../../../ui/marks.js';
import { hiddenSummary } from '../../../ui/summary.js';

test('marked details and the text around them', () => {
  const cases = [
    ['plain', [{ text: 'plain' }]],
    ['', []],
    ['call \ue000phone\ue001+1 555 123 4567\ue002 now',
      [{ text: 'call ' }, { kind: 'phone', text: '+1 555 123 4567' }, { text: ' now' }]],
    ['\ue000words\ue001Anna\ue002\ue000email\ue001a@b.de\ue002',
      [{ kind: 'words', text: 'Anna' }, { kind: 'email', text: 'a@b.de' }]],
    // Broken marks keep their text.
    ['a \ue000phone\ue001555 b', [{ text: 'a phone555 b' }]],
    ['\ue000x \ue000card\ue0014111\ue002', [{ text: 'x ' }, { kind: 'card', text: '4111' }]],
    ['stray \ue002 close', [{ text: 'stray  close' }]],
  ];
  for (const [text, want] of cases) assert.deepEqual(splitMarked(text), want, JSON.stringify(text));
});

test('the Save bar word on hiding', () => {
  assert.equal(hiddenSummary({ details: 12, conversations: 5 }), '12 details hidden in 5 conversations');
  assert.equal(hiddenSummary({ details: 1, conversations: 1 }), '1 detail hidden in 1 conversation');
  assert.equal(hiddenSummary({ details: 0, conversations: 0 }), 'no personal details found to hide');
});
