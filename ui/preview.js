// The preview of one item, shown below its row when the row is opened: the
// blocks of the document an export makes of it, as the program sends them
// ("/api/preview"), so what the page shows is what the files hold. The
// page reads no Markdown of its own.

import { call } from './api.js';
import { el, show } from './dom.js';
import { hideRequest, highlight } from './hide.js';

// preview returns the panel of item, which fills in once its blocks come;
// with details to hide, each is highlighted with its kind.
export function preview(item) {
  const panel = el('div', { class: 'preview', dir: 'auto' }, el('p', { class: 'grey', text: 'Loading…' }));
  call('/api/preview', { key: item.key, ...hideRequest() }).then((r) => {
    if (r.error || !Array.isArray(r.blocks)) {
      show(panel, 'error', String(r.error || "Something went wrong: the preview didn't come back."));
      return;
    }
    panel.replaceChildren(...elementsOf(r.blocks));
    highlight(panel);
  }, (e) => show(panel, 'error', e.message));
  return panel;
}

// The elements of each kind of block. Headings are one level below the
// card's, whatever their level in the document, so the page's outline
// never skips a level; the level sets only their size.
const HEADINGS = { h1: '', h2: 'minor', h3: 'small' };

// elementsOf makes the blocks into elements: the title and the line under
// it are in the row already; list items of a kind go into one list, each
// nesting level inset.
function elementsOf(blocks) {
  const out = [];
  let list = null;  // the open list and the kind of its items
  for (const b of blocks) {
    if (!b || typeof b !== 'object' || b.kind === 'title' || b.kind === 'meta') continue;
    const runs = Array.isArray(b.runs) ? b.runs.map(runOf) : [];
    if (b.kind === 'li' || b.kind === 'task' || b.kind === 'oli') {
      const tag = b.kind === 'oli' ? 'ol' : 'ul';
      if (!list || list.tag !== tag) {
        list = { tag, e: el(tag) };
        out.push(list.e);
      }
      const item = el('li', { class: 'indent' + Math.max(0, Math.min(3, Number(b.indent) || 0)) });
      if (b.kind === 'oli' && Number(b.num) > 0) item.value = Number(b.num);
      if (b.kind === 'task') item.classList.add('task');
      item.append(...runs);
      list.e.append(item);
      continue;
    }
    list = null;
    if (b.kind in HEADINGS) out.push(el('h3', { class: HEADINGS[b.kind] }, ...runs));
    else if (b.kind === 'quote') out.push(el('blockquote', {}, ...runs));
    else if (b.kind === 'hr') out.push(el('hr'));
    else out.push(el('p', {}, ...runs));
  }
  return out;
}

// A run as text, in strong and em as it is styled.
function runOf(run) {
  const text = run && typeof run.text === 'string' ? run.text : '';
  let node = document.createTextNode(text);
  if (run && run.italic) node = el('em', {}, node);
  if (run && run.bold) node = el('strong', {}, node);
  return node;
}
