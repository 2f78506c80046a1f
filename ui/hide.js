// Hiding personal details: the Save step's switch, the kinds and the words
// of the Settings dialog, the count the Save bar shows, and the marks of
// the preview. The program finds the details, as it will when it saves;
// nothing of them is kept here.

import { call } from './api.js';
import { $, el } from './dom.js';
import { KIND_WORDS, splitMarked } from './marks.js';
import { hiddenSummary } from './summary.js';
import { addFormPart, onSettings, saveSettings } from './settings.js';

const kindBoxes = [...$('hideKinds').querySelectorAll('input')];
const chosenKinds = () => kindBoxes.filter((b) => b.checked).map((b) => b.value);

// hiding is whether a save hides anything: the switch on, a kind chosen.
export const hiding = () => $('hideDetails').checked && chosenKinds().length > 0;
// hideRequest is what an export or a folder check adds to its body.
// The words go with it: a change the settings have not stored yet counts.
export const hideRequest = () => (hiding() ? { hide: chosenKinds(), hideWords: $('hideWords').value } : {});

addFormPart(() => ({
  hideDetails: $('hideDetails').checked,
  hideShown: kindBoxes.filter((b) => !b.checked).map((b) => b.value),
  hideWords: $('hideWords').value,
}));

const countListeners = [];
// onHiddenCount runs fn whenever the count for the picked items changes.
export function onHiddenCount(fn) {
  countListeners.push(fn);
}

let keys = [];
let counted = null;   // the last count of the picked items, null while asked
let asked = 0;
let timer = null;
const told = () => { for (const fn of countListeners) fn(); };

// countHidden asks how many details a save of picked would hide, a moment
// after the last change, so that ticking many rows asks once.
export function countHidden(picked) {
  keys = picked;
  clearTimeout(timer);
  counted = null;
  told();
  if (!hiding() || keys.length === 0) return;
  timer = setTimeout(async () => {
    const mine = ++asked;
    let r = null;
    try {
      r = await call('/api/hidden', { keys, ...hideRequest() });
    } catch (e) {
      r = null;
    }
    if (mine !== asked) return;
    counted = r && !r.error ? r : null;
    told();
  }, 250);
}

// hiddenText is the Save bar's word on hiding, empty when nothing is hidden
// or the count has not come yet.
export const hiddenText = () => (hiding() && counted ? hiddenSummary(counted) : '');

onSettings((S, previous, loaded) => {
  if (!loaded) return;
  $('hideDetails').checked = !!S.hideDetails;
  // The settings name the kinds the switch leaves shown: none at first.
  const shown = Array.isArray(S.hideShown) ? S.hideShown : [];
  for (const b of kindBoxes) b.checked = !shown.includes(b.value);
  $('hideWords').value = typeof S.hideWords === 'string' ? S.hideWords : '';
  countHidden(keys);
});

const changed = () => { saveSettings().then(() => countHidden(keys)); };
$('hideDetails').addEventListener('change', changed);
for (const b of kindBoxes) b.addEventListener('change', changed);
$('hideWords').addEventListener('change', changed);

// highlight marks in root each detail that the program wrapped in the
// preview's blocks (marks.js), with its kind beside it.
export function highlight(root) {
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  const found = [];
  while (walker.nextNode()) {
    if (/[\ue000-\ue002]/.test(walker.currentNode.data)) found.push(walker.currentNode);
  }
  for (const node of found) {
    node.replaceWith(...splitMarked(node.data).map((piece) => {
      if (!piece.kind) return piece.text;
      const kind = KIND_WORDS[piece.kind] || piece.kind;
      const mark = el('mark', { class: 'detail', title: 'Hidden when saved: ' + kind, text: piece.text });
      mark.dataset.kind = kind;
      return mark;
    }));
  }
}
