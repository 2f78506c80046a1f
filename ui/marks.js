// The details a save will hide, as the program marks them in a text for the
// preview: U+E000, the kind's name, U+E001, the detail as written, U+E002.
// Pure: no page, so the tests run it under Node as it is.

const OPEN = '\ue000';
const MIDDLE = '\ue001';
const CLOSE = '\ue002';

// KIND_WORDS names each kind as the preview labels it.
export const KIND_WORDS = { email: 'e-mail', phone: 'phone', card: 'card', iban: 'IBAN', words: 'hidden word' };

// splitMarked cuts text into its plain pieces and its details:
// [{ text }, { text, kind }, ...]. A mark left open or broken is dropped and
// its text kept plain, so nothing of the text is lost.
export function splitMarked(text) {
  const out = [];
  let plain = '';
  let at = 0;
  while (at < text.length) {
    const open = text.indexOf(OPEN, at);
    if (open < 0) break;
    const middle = text.indexOf(MIDDLE, open + 1);
    const close = middle < 0 ? -1 : text.indexOf(CLOSE, middle + 1);
    const next = text.indexOf(OPEN, open + 1);
    if (close < 0 || (next >= 0 && next < close)) {
      plain += text.slice(at, open);
      at = open + 1;
      continue;
    }
    plain += text.slice(at, open);
    if (plain) out.push({ text: plain });
    plain = '';
    out.push({ kind: text.slice(open + 1, middle), text: text.slice(middle + 1, close) });
    at = close + 1;
  }
  plain += text.slice(at);
  plain = plain.replace(/[\ue000-\ue002]/g, '');
  if (plain) out.push({ text: plain });
  return out;
}
