// Calls to the program. Every call is a POST carrying the run's token, which
// the launch address gives in its fragment (#t=...) and the tab keeps for
// reloads.

export const LOST_LINK = 'This window has lost its link to the app. Close it and start Murmuro again.';

function readToken() {
  const m = /t=([0-9a-f]+)/.exec(location.hash);
  let t = m ? m[1] : '';
  try {
    if (!t) t = sessionStorage.getItem('t') || '';
    if (t) sessionStorage.setItem('t', t);
  } catch (e) {
    // Storage can be switched off; the fragment alone still works.
  }
  return t;
}

export const token = readToken();

// call posts body as JSON and resolves to the reply object. It rejects with
// an Error whose message is meant for the user.
export async function call(path, body) {
  let res, text;
  try {
    res = await fetch(path, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-App-Token': token },
      body: JSON.stringify(body || {}),
      cache: 'no-store',
    });
    if (res.status === 403) throw new Error(LOST_LINK);
    text = await res.text();
  } catch (e) {
    if (e.message === LOST_LINK) throw e;
    throw new Error("Something went wrong: the app didn't answer. Is Murmuro still running?");
  }
  let value;
  try {
    value = JSON.parse(text);
  } catch (e) {
    value = null;
  }
  if (value === null || typeof value !== 'object' || Array.isArray(value)) {
    throw new Error('Something went wrong: the app gave an answer the page could not read (HTTP ' + res.status + ').');
  }
  return value;
}
