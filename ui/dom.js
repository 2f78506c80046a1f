// Elements, messages and the page's own question dialog.
//
// Everything from the program or a service reaches the page as text nodes
// (textContent, createTextNode): nothing it sends is ever parsed as markup.

export const $ = (id) => document.getElementById(id);

export function el(tag, props, ...children) {
  const e = document.createElement(tag);
  if (props) {
    for (const [k, v] of Object.entries(props)) {
      if (k === 'class') e.className = v;
      else if (k === 'text') e.textContent = v;
      else if (k === 'role' || k.startsWith('aria-')) e.setAttribute(k, v);
      else e[k] = v;
    }
  }
  for (const c of children) e.append(c);
  return e;
}

// message builds one coloured box; kind is success, error, info or warning.
// The areas messages go into are live regions of the page's markup, there
// before any message: a region made with its text already in it is not
// read out by many screen readers.
export function message(kind, ...content) {
  return el('div', { class: 'msg ' + kind }, ...content);
}

// show replaces what area held with one message, or clears it.
export function show(area, kind, ...content) {
  area.replaceChildren(...(kind ? [message(kind, ...content)] : []));
}

// announce reads a short line out through the polite live region.
export function announce(line) {
  const region = $('announce');
  region.textContent = '';
  setTimeout(() => { region.textContent = line; }, 50);
}

// whileBusy disables button while work runs and returns what work gives.
// A disabled button loses the focus, so a button that had it gets it back
// when work is done, unless the focus has been put somewhere since.
export async function whileBusy(button, work) {
  const had = document.activeElement === button;
  button.disabled = true;
  try {
    return await work();
  } finally {
    button.disabled = false;
    if (had && (!document.activeElement || document.activeElement === document.body)) button.focus();
  }
}

// ask shows the page's own question dialog and resolves to true when the
// user presses its main button. Without a cancel label it is a notice.
const askDialog = $('ask');
let answer = null;
export function ask(text, okLabel, cancelLabel) {
  $('askText').textContent = text;
  $('askOk').textContent = okLabel || 'OK';
  $('askCancel').textContent = cancelLabel || '';
  $('askCancel').hidden = !cancelLabel;
  if (answer) answer(false);
  return new Promise((resolve) => {
    answer = resolve;
    askDialog.showModal();
    $('askOk').focus();
  });
}
export const tell = (text) => ask(text);
function answerAsk(yes) {
  const done = answer;
  answer = null;
  askDialog.close();
  if (done) done(yes);
}
$('askOk').addEventListener('click', () => answerAsk(true));
$('askCancel').addEventListener('click', () => answerAsk(false));
askDialog.addEventListener('cancel', (e) => {
  e.preventDefault();
  answerAsk(false);
});
