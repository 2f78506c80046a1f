// Step 1: which apps and which dates. Each app is a card with a tick box;
// one that is not set up yet leads to Settings instead.

import { $, el } from './dom.js';
import { RANGE_CODES, rangeDates } from './format.js';
import {
  beeHelperKnown, chosen, lastTest, onSettings, openSettings, ready, saveSettings, serviceNames, setChosen, settingsView,
} from './settings.js';

// The cards, one per service, made once the table of services is known.
const cards = new Map();
function drawApps() {
  for (const name of serviceNames()) {
    const box = el('input', { type: 'checkbox' });
    const state = el('span', { class: 'state' });
    const card = el('label', { class: 'service' }, box, el('span', {}, el('span', { class: 'name', text: name }), state));
    $('services').append(card);
    cards.set(name, { card, box, state });
    box.addEventListener('change', () => {
      setChosen(name, box.checked);
      drawCards();
      saveSettings();
    });
    // A card that cannot be ticked leads to the place where it is set up.
    const setUp = (e) => {
      if (ready(name)) return;
      e.preventDefault();
      openSettings();
    };
    card.addEventListener('click', setUp);
    card.addEventListener('keydown', (e) => {
      if (e.key === 'Enter' || e.key === ' ') setUp(e);
    });
  }
}

// chosenApps is the names of the apps ticked, in the table's order.
export const chosenApps = () => serviceNames().filter(chosen);

export function drawCards() {
  const S = settingsView();
  for (const [name, { card, box, state }] of cards) {
    const isReady = ready(name);
    box.checked = chosen(name);
    box.disabled = !isReady;
    card.classList.toggle('on', box.checked);
    // A disabled tick box cannot take focus, so the card itself does.
    if (isReady) {
      card.removeAttribute('tabindex');
      card.removeAttribute('role');
    } else {
      card.tabIndex = 0;
      card.setAttribute('role', 'button');
    }
    let line = !S ? '' : S.sampleData ? 'Sample data' : isReady ? 'Set up' : 'Not set up yet';
    if (name === 'Bee' && line === 'Not set up yet' && S.beeMode === 'helper' && !beeHelperKnown()) line = 'Checking…';
    if (S && !S.sampleData && lastTest[name]) line = isReady && lastTest[name] === 'Connected' ? 'Set up · Connected' : lastTest[name];
    state.textContent = line;
  }
  drawWelcome();
}

function drawWelcome() {
  const S = settingsView();
  const welcome = $('welcome');
  // Bee's readiness is known only once the helper check has answered.
  const known = S && (S.beeMode !== 'helper' || beeHelperKnown() || S.sampleData);
  $('welcomeButtons').hidden = true;
  if (known && !serviceNames().some(ready)) {
    welcome.className = 'msg info';
    $('welcomeText').textContent = 'Welcome! Start by opening Settings to connect Bee, Fieldy or Pocket. You can also switch on sample data there to try the app first.';
    $('welcomeButtons').hidden = false;
    welcome.hidden = false;
  } else if (S && S.sampleData) {
    welcome.className = 'msg warning';
    $('welcomeText').textContent = "Sample data is on, so you're seeing made-up conversations. Turn it off in Settings to use your real ones.";
    welcome.hidden = false;
  } else {
    welcome.hidden = true;
  }
}

$('trySample').addEventListener('click', async () => {
  if (await saveSettings({ sampleData: true })) $('fetch').focus();
});
$('connectApp').addEventListener('click', openSettings);

// ---- Dates -----------------------------------------------------------------

const rangeButtons = [...$('ranges').querySelectorAll('button')];

export function setRange(name) {
  const { from, to } = rangeDates(name, new Date());
  $('from').value = from;
  $('to').value = to;
  for (const b of rangeButtons) b.setAttribute('aria-pressed', String(b.dataset.range === name));
}

// chosenDates is the range the date fields hold.
export const chosenDates = () => ({ from: $('from').value, to: $('to').value });

for (const b of rangeButtons) {
  b.addEventListener('click', () => {
    setRange(b.dataset.range);
    if (settingsView()) saveSettings({ rangeDays: RANGE_CODES[b.dataset.range] });
  });
}
for (const id of ['from', 'to']) {
  $(id).addEventListener('input', () => {
    for (const b of rangeButtons) b.setAttribute('aria-pressed', 'false');
  });
}

onSettings((S, previous, loaded) => {
  if (!previous) drawApps();
  if (loaded) setRange(Object.keys(RANGE_CODES).find((k) => RANGE_CODES[k] === S.rangeDays) || 'last7');
  drawCards();
});
