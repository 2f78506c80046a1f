// The summary of one item, shown below its row when the row is opened.

import { el } from './dom.js';
import { text } from './format.js';

export function preview(item) {
  const panel = el('div', { class: 'preview' });
  const summary = text(item.summary);
  const short = text(item.shortSummary);
  if (short && !summary.includes(short)) panel.append(el('p', {}, el('b', { text: 'In short: ' }), short));
  renderMarkdown(summary, panel);
  if (text(item.note)) panel.append(el('p', { class: 'grey', text: item.note }));
  const actions = Array.isArray(item.actionItems) ? item.actionItems.map(text) : [];
  if (actions.length) {
    panel.append(el('h3', { class: 'small', text: 'Action items' }), el('ul', {}, ...actions.map((a) => el('li', { text: a }))));
  }
  return panel;
}

// renderMarkdown appends the light Markdown of a summary to parent as
// elements: headings, paragraphs, bulleted and numbered lists and quotes.
// Every heading is one level below the card's, whatever its "#" count, so
// the page's outline never skips a level; the count only sets its size.
function renderMarkdown(source, parent) {
  let para = null;   // lines of the open paragraph
  let list = null;   // the open list element
  const endParagraph = () => {
    if (para) parent.append(el('p', {}, ...inline(para.join(' '))));
    para = null;
  };
  const endBlocks = () => {
    endParagraph();
    list = null;
  };
  for (const raw of source.split('\n')) {
    const line = raw.replace(/\r$/, '').trim();
    let m;
    if (line === '') {
      endBlocks();
    } else if ((m = /^(#{1,6})\s+(.*)$/.exec(line))) {
      endBlocks();
      parent.append(el('h3', { class: m[1].length <= 2 ? '' : 'minor', text: m[2].replaceAll('**', '') }));
    } else if ((m = /^(?:([-*+•])|(\d+)[.)])\s+(.*)$/.exec(line))) {
      endParagraph();
      const tag = m[1] ? 'ul' : 'ol';
      if (!list || list.tagName.toLowerCase() !== tag) {
        list = el(tag);
        if (m[2] && Number(m[2]) !== 1) list.start = Number(m[2]);
        parent.append(list);
      }
      list.append(el('li', {}, ...inline(m[3])));
    } else if (line.startsWith('>')) {
      endBlocks();
      parent.append(el('p', { class: 'quote' }, ...inline(line.replace(/^>\s*/, ''))));
    } else {
      // Text after a list starts a paragraph below it, keeping the order.
      list = null;
      (para = para || []).push(line);
    }
  }
  endBlocks();
}

// inline turns bold, italic and links of one line into nodes. Inside bold
// and italic spans the text is taken as it is.
const INLINE = /\*\*([^*]+)\*\*|__([^_]+)__|\*([^\s*][^*]*)\*|\[([^\[\]]*)\]\(([^()]*)\)/g;
function inline(s) {
  const out = [];
  let at = 0;
  for (const m of s.matchAll(INLINE)) {
    if (m.index > at) out.push(s.slice(at, m.index));
    if (m[1] !== undefined || m[2] !== undefined) out.push(el('strong', { text: m[1] !== undefined ? m[1] : m[2] }));
    else if (m[3] !== undefined) out.push(el('em', { text: m[3] }));
    else out.push(m[4]);
    at = m.index + m[0].length;
  }
  if (at < s.length) out.push(s.slice(at));
  return out;
}
