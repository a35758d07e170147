// The editor page: the survey's fields, composed into links by the server's POST editor, and the
// picture from its /chart. Survey texts reach the page only as text (textContent, or a field's
// value), never as markup.
'use strict';

const TEXT_FIELDS = ['question', 'answer1', 'answer2', 'answer3', 'answer4', 'answer5'];
const NUMBER_FIELDS = ['percent1', 'percent2', 'percent3', 'percent4', 'percent5', 'sizeX', 'sizeY'];
const FIELDS = TEXT_FIELDS.concat(NUMBER_FIELDS);
// Long enough to let a word be typed without a request per key, short enough to feel live.
const TYPING_PAUSE_MS = 150;
// The window's Save offers this name.
const SURVEY_FILE_NAME = 'Question_1.txt';

let pauseTimer = 0;
let composing = false;
let composeAgain = false;
let composeProblem = '';

function byId(id) {
  return document.getElementById(id);
}

function say(text) {
  byId('status').textContent = text;
}

// Relative, so that the page also works behind a proxy that serves it under a path of its own.
function chartBase() {
  return new URL('chart', document.baseURI).href;
}

function surveyForm(action) {
  const form = new URLSearchParams();
  form.set('action', action);
  for (const name of FIELDS) form.set(name, byId(name).value);
  return form;
}

// Any byte that is not a letter, digit or one of "-._~" as %XX: a file's bytes as a form field.
function formBytes(bytes) {
  const parts = new Array(bytes.length);
  for (let i = 0; i < bytes.length; ++i) {
    const b = bytes[i];
    const plain = (b >= 0x30 && b <= 0x39) || (b >= 0x41 && b <= 0x5a) || (b >= 0x61 && b <= 0x7a) ||
      b === 0x2d || b === 0x2e || b === 0x5f || b === 0x7e;
    parts[i] = plain ? String.fromCharCode(b) : '%' + (b < 16 ? '0' : '') + b.toString(16).toUpperCase();
  }
  return parts.join('');
}

async function ask(body) {
  const response = await fetch('editor', {
    method: 'POST',
    headers: {'Content-Type': 'application/x-www-form-urlencoded'},
    body: body,
    cache: 'no-store',
  });
  const type = response.headers.get('Content-Type') || '';
  if (response.status === 413 || response.status === 414) {
    throw new Error('This is more than the server takes in one request.');
  }
  if (!response.ok) {
    const reason = type.startsWith('application/json') ? (await response.json()).error : '';
    throw new Error('The server refused the request' + (reason ? ': ' + reason : '.'));
  }
  return response;
}

async function askJson(body) {
  return (await ask(body)).json();
}

// Marks each field named in `errors`, clears the rest; the first marked field, or null.
function showFieldErrors(errors) {
  let first = null;
  for (const name of FIELDS) {
    const message = errors[name] || '';
    byId(name + '-message').textContent = message;
    if (message) {
      byId(name).setAttribute('aria-invalid', 'true');
      first = first || byId(name);
    } else {
      byId(name).removeAttribute('aria-invalid');
    }
  }
  return first;
}

function hasErrors(answer) {
  return answer.errors !== undefined && Object.keys(answer.errors).length > 0;
}

function setDownload(id, address) {
  const link = byId(id);
  if (address) link.href = address;
  else link.removeAttribute('href');
}

function showPicture(answer) {
  const preview = byId('preview');
  byId('size-message').textContent = answer.sizeMessage || '';
  if (!answer.picture) {
    preview.hidden = true;
    preview.removeAttribute('src');
    setDownload('download-png', null);
    setDownload('download-svg', null);
    return;
  }
  // The chart's own size; the style sheet scales it down to fit a narrow screen.
  preview.width = answer.width;
  preview.height = answer.height;
  preview.src = answer.picture;
  preview.hidden = false;
  setDownload('download-png', answer.picture);
  setDownload('download-svg', answer.picture + '&chof=svg');
}

function showLinks(answer) {
  showFieldErrors(answer.errors || {});
  // While a field cannot be used, the last links and picture stay, as the window keeps its record.
  if (hasErrors(answer)) return;
  byId('link').textContent = answer.link;
  byId('website').textContent = answer.website;
  byId('service-base').textContent = ' at ' + answer.serviceBase;
  showPicture(answer);
}

function linksForm() {
  const form = surveyForm('links');
  form.set('links', document.querySelector('input[name="links"]:checked').value);
  form.set('base', chartBase());
  return form;
}

// At most one request in flight: typing during one asks once more when it ends, with the newest
// fields, and only the answer for the newest fields is shown.
async function compose() {
  if (composing) {
    composeAgain = true;
    return;
  }
  composing = true;
  try {
    do {
      composeAgain = false;
      const answer = await askJson(linksForm());
      if (!composeAgain) showLinks(answer);
    } while (composeAgain);
    // A problem of an earlier state is over once a later one composes.
    if (composeProblem && byId('status').textContent === composeProblem) say('');
    composeProblem = '';
  } catch (error) {
    composeProblem = 'The links were not composed. ' + error.message;
    say(composeProblem);
  } finally {
    composing = false;
  }
}

function composeAfterPause() {
  clearTimeout(pauseTimer);
  pauseTimer = setTimeout(compose, TYPING_PAUSE_MS);
}

function composeNow() {
  clearTimeout(pauseTimer);
  compose();
}

function fillFields(fields) {
  for (const name of FIELDS) byId(name).value = fields[name];
  showFieldErrors({});
}

async function copyText(id, what) {
  const box = byId(id);
  try {
    await navigator.clipboard.writeText(box.value);
    say(what + ' copied.');
  } catch (error) {
    // No clipboard access (a page served over plain HTTP from another machine): the user copies.
    box.focus();
    box.select();
    say('Press Ctrl+C to copy the selected ' + what.toLowerCase() + '.');
  }
}

function download(blob, name) {
  const address = URL.createObjectURL(blob);
  const link = document.createElement('a');
  link.href = address;
  link.download = name;
  document.body.appendChild(link);
  link.click();
  link.remove();
  // The download reads the blob after the click returns.
  setTimeout(() => URL.revokeObjectURL(address), 60000);
}

function explainSave(text) {
  byId('save-message').textContent = text;
}

async function save() {
  explainSave('');
  try {
    const response = await ask(surveyForm('save'));
    if ((response.headers.get('Content-Type') || '').startsWith('application/json')) {
      const answer = await response.json();
      // Nothing to mend: the survey is fine for the links, only a file cannot hold it.
      if (answer.saveMessage) {
        say('');
        explainSave(answer.saveMessage);
        return;
      }
      const first = showFieldErrors(answer.errors || {});
      say('The survey was not saved: a field needs attention.');
      if (first) {
        first.focus();
        first.select();
      }
      return;
    }
    download(await response.blob(), SURVEY_FILE_NAME);
    say('Saved as ' + SURVEY_FILE_NAME + '.');
  } catch (error) {
    say('The survey was not saved. ' + error.message);
  }
}

async function load(file) {
  try {
    const bytes = new Uint8Array(await file.arrayBuffer());
    const answer = await askJson('action=load&file=' + formBytes(bytes));
    fillFields(answer.fields);
    explainSave('');
    say('Loaded ' + file.name + '.');
    composeNow();
  } catch (error) {
    say(file.name + ' was not loaded. ' + error.message);
  }
}

async function start() {
  try {
    fillFields((await askJson('action=new')).fields);
    composeNow();
  } catch (error) {
    say(error.message);
  }
}

function pictureFailed() {
  if (!byId('preview').hasAttribute('src')) return;
  byId('size-message').textContent = 'This server could not draw the picture of this link.';
}

function wire() {
  for (const name of FIELDS) byId(name).addEventListener('input', composeAfterPause);
  // Why the survey could not be saved holds only until its texts change.
  for (const name of TEXT_FIELDS) byId(name).addEventListener('input', () => explainSave(''));
  for (const choice of document.querySelectorAll('input[name="links"]')) choice.addEventListener('change', composeNow);
  // Enter in a field sends nothing anywhere: every change is composed as it is typed.
  byId('survey').addEventListener('submit', (event) => event.preventDefault());
  byId('copy-link').addEventListener('click', () => copyText('link', 'Link'));
  byId('copy-website').addEventListener('click', () => copyText('website', 'Website code'));
  byId('save').addEventListener('click', save);
  byId('load').addEventListener('click', () => byId('load-file').click());
  byId('load-file').addEventListener('change', (event) => {
    const file = event.target.files[0];
    event.target.value = '';
    if (file) load(file);
  });
  byId('preview').addEventListener('error', pictureFailed);
  byId('preview').addEventListener('load', () => byId('size-message').textContent = '');
}

wire();
start();
