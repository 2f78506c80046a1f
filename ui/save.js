// Step 3: the file types, the layout and the folder, the Save bar that says
// what Save will make, and the save itself.

import { call } from './api.js';
import { $, el, show, message, announce, ask, tell, whileBusy } from './dom.js';
import { count, plural, text } from './format.js';
import { fileCount, saveSummary } from './summary.js';
import { checkNew, onSelection, pickedDays, pickedKeys, recordsNew, shownRange } from './results.js';
import { addFormPart, onSettings, saveSettings } from './settings.js';
import { notesChoices } from './notes.js';
import { countHidden, hiddenText, hideRequest, onHiddenCount } from './hide.js';

// The page's words for the formats; the formats themselves, and their
// order, come from the program ("allFormats" of the settings view). A
// format the page has no words for is named by its extension.
const FORMAT_WORDS = {
  docx: { name: 'Word', hint: 'Opens in Microsoft Word' },
  pdf: { name: 'PDF', hint: 'Easy to read and share' },
  md: { name: 'Markdown', hint: 'Plain text with headings' },
  txt: { name: 'Text', hint: 'Opens in Notepad', posix: 'Opens in any text editor' },
  rtf: { name: 'Rich Text', hint: 'Opens in WordPad and Word', posix: 'Opens in LibreOffice Writer and Word' },
  json: { name: 'Data', hint: 'For other programs' },
};
const wordsFor = (format) => FORMAT_WORDS[format] || { name: format.toUpperCase(), hint: '' };
export const formatName = (format) => wordsFor(format).name;
const MAX_LISTED_FILES = 12;
const CONFIRM_FILES = 200;     // more files than this are confirmed first

const typeBoxes = () => [...$('types').querySelectorAll('input')];

// drawTypes makes a tick box for each format, with the platform's hint.
function drawTypes(formats, platform) {
  for (const format of formats) {
    const words = wordsFor(format);
    const hint = platform === 'posix' && words.posix ? words.posix : words.hint;
    $('types').append(el('label', { class: 'type' }, el('input', { type: 'checkbox', value: format }),
      el('span', {}, el('b', { text: words.name + ' (.' + format + ')' }), el('span', { class: 'hint', text: hint }))));
  }
}
const layoutRadios = [...document.querySelectorAll('input[name=layout]')];

const chosenFormats = () => typeBoxes().filter((b) => b.checked).map((b) => b.value);
const chosenLayout = () => (layoutRadios.find((r) => r.checked) || layoutRadios[0]).value;

// currentChoices is what "Save these choices as…" keeps under a name.
export const currentChoices = () => ({
  formats: chosenFormats(), layout: chosenLayout(), folder: $('folder').value.trim(),
  frontMatter: $('frontMatter').checked, ...notesChoices(),
});

addFormPart(() => ({
  outputFolder: $('folder').value.trim(),
  formats: chosenFormats(),
  layout: chosenLayout(),
  frontMatter: $('frontMatter').checked,
}));

onSettings((S, previous, loaded) => {
  if (!previous) drawTypes((Array.isArray(S.allFormats) ? S.allFormats : []).map(String), S.platform);
  if (!loaded) return;
  $('folder').value = S.outputFolder || '';
  const formats = Array.isArray(S.formats) ? S.formats : [];
  for (const b of typeBoxes()) b.checked = formats.includes(b.value);
  const layout = ['separate', 'daily'].includes(S.layout) ? S.layout : 'combined';
  $('frontMatter').checked = !!S.frontMatter;
  for (const r of layoutRadios) r.checked = r.value === layout;
  drawSummary();
});

function filesFor(keys, formats) {
  return fileCount({ layout: chosenLayout(), formats: formats.length, conversations: keys.length, days: pickedDays() });
}

// drawSummary says in the pinned bar what Save will produce.
function drawSummary() {
  const keys = pickedKeys();
  const formats = chosenFormats();
  const line = saveSummary({
    conversations: keys.length,
    formatNames: formats.map((f) => wordsFor(f).name),
    layout: chosenLayout(),
    files: filesFor(keys, formats),
    folder: $('folder').value.trim(),
  });
  const hidden = keys.length ? hiddenText() : '';
  $('summary').textContent = hidden ? line + ' · ' + hidden : line;
}

onSelection(() => { drawSummary(); countHidden(pickedKeys()); });
onHiddenCount(drawSummary);
$('types').addEventListener('change', () => { drawSummary(); saveSettings(); });
for (const r of layoutRadios) r.addEventListener('change', () => { drawSummary(); saveSettings(); });
$('frontMatter').addEventListener('change', () => saveSettings());
$('folder').addEventListener('input', drawSummary);
$('folder').addEventListener('change', checkNew);
$('types').addEventListener('change', checkNew);
$('hideDetails').addEventListener('change', checkNew);

// The dock (pinned bar and footer) covers the bottom of the window: the
// page keeps that much room below its content and when scrolling to it.
function fitDock() {
  if (!$('dock')) return;  // the page was replaced by a single line
  // In a short window the dock is not pinned, and needs no room kept.
  const pinned = getComputedStyle($('dock')).position === 'fixed';
  const h = pinned ? $('dock').offsetHeight : 0;
  document.body.style.paddingBottom = h + 'px';
  document.documentElement.style.scrollPaddingBottom = (h + 12) + 'px';
}
new ResizeObserver(fitDock).observe($('dock'));
window.addEventListener('resize', fitDock);

$('browse').addEventListener('click', async () => {
  const area = $('msg3');
  const button = $('browse');
  // The folder window belongs to the system; while it is open the button
  // says so and cannot open a second one.
  button.textContent = 'Waiting for the folder window…';
  const r = await whileBusy(button, () => call('/api/pick-folder', { start: $('folder').value }).catch((e) => ({ error: e.message })));
  button.textContent = 'Browse…';
  if (r.error) {
    show(area, 'error', String(r.error));
  } else if (r.folder) {
    $('folder').value = String(r.folder);
    drawSummary();
    saveSettings();
  }
});

$('save').addEventListener('click', async () => {
  const area = $('msg3');
  const keys = pickedKeys();
  const formats = chosenFormats();
  if (keys.length === 0) {
    show(area, 'error', 'Tick at least one conversation in step 2.');
    area.scrollIntoView({ block: 'nearest' });
    return;
  }
  if (formats.length === 0) {
    show(area, 'error', 'Choose at least one file type.');
    area.scrollIntoView({ block: 'nearest' });
    return;
  }
  const files = filesFor(keys, formats);
  if (files > CONFIRM_FILES &&
      !await ask('This will save ' + count(files) + ' files into ' + ($('folder').value.trim() || 'your Documents folder') + '. Go ahead?',
        'Save ' + count(files) + ' files', 'Cancel')) {
    return;
  }
  show(area, 'info', 'Saving…');
  const range = shownRange();
  const r = await whileBusy($('save'), () => call('/api/export', {
      keys, formats, folder: $('folder').value, layout: chosenLayout(), from: range.from, to: range.to,
      ...($('frontMatter').checked ? { frontMatter: true } : {}), ...(recordsNew() ? { ledger: true } : {}),
      ...notesChoices(),
      ...hideRequest(),
    }).catch((e) => ({ error: e.message })));
  showSaved(r);
});

// showSaved tells the outcome of a save: the files made, with a button to
// open their folder, and any notice or error beside them.
function showSaved(r) {
  const area = $('msg3');
  const files = Array.isArray(r.files) ? r.files.map(String) : [];
  if (r.error && files.length === 0) {
    show(area, 'error', String(r.error));
    area.scrollIntoView({ block: 'nearest' });
    return;
  }
  const folder = text(r.folder);
  const names = files.slice(0, MAX_LISTED_FILES).map((f) => el('li', { text: f }));
  if (files.length > MAX_LISTED_FILES) names.push(el('li', { text: 'and ' + count(files.length - MAX_LISTED_FILES) + ' more' }));
  const open = el('button', { type: 'button', class: 'openFolder', text: 'Open the folder' });
  open.addEventListener('click', async () => {
    try {
      const o = await call('/api/open-folder', { folder });
      if (o.error) await tell(String(o.error));
    } catch (e) {
      await tell(e.message);
    }
  });
  const saved = 'Saved ' + plural(files.length, 'file', 'files');
  const box = message('success', el('div', { text: saved + ' to ' + folder }), el('ul', {}, ...names), open);
  const parts = [box];
  if (r.hidden && r.hidden.sentence) parts.push(message('info', String(r.hidden.sentence)));
  if (r.notice) parts.push(message('warning', String(r.notice)));
  if (r.error) parts.push(message('error', String(r.error)));
  area.replaceChildren(...parts);
  $('folder').value = folder;
  drawSummary();
  checkNew();
  announce(saved);
  // The result and its button come into view above the pinned bar.
  area.scrollIntoView({ block: 'nearest' });
  open.focus({ preventScroll: true });
}
