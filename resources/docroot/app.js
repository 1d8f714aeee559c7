'use strict';

// One list entry: "NUMBER$PATH$$DURATION$$$SIZE". The duration and the size hold no "$", so they are read from the
// right and the path keeps whatever it holds.
function parseEntry(entry) {
  const sizeAt = entry.lastIndexOf('$$$');
  const size = entry.slice(sizeAt + 3);
  let rest = entry.slice(0, sizeAt);
  const durationAt = rest.lastIndexOf('$$');
  const duration = rest.slice(durationAt + 2);
  rest = rest.slice(0, durationAt);
  const numberAt = rest.indexOf('$');
  return { number: rest.slice(0, numberAt), path: rest.slice(numberAt + 1), duration, size };
}

function cell(row, text, className) {
  const td = document.createElement('td');
  td.className = className;
  td.textContent = text;
  row.appendChild(td);
  return td;
}

function addRow(list, record) {
  const row = document.createElement('tr');
  cell(row, record.number, 'number');
  const name = cell(row, '', 'name');
  const link = document.createElement('a');
  link.href = '/files/' + encodeURIComponent(record.path);
  link.download = record.path.split('/').pop();
  link.textContent = record.path;
  name.appendChild(link);
  cell(row, record.duration, 'duration');
  cell(row, record.size, 'size');
  const actions = cell(row, '', 'actions');
  const form = document.createElement('form');
  form.className = 'delete';
  form.method = 'post';
  form.action = '/files/' + encodeURIComponent(record.path);
  const method = document.createElement('input');
  method.type = 'hidden';
  method.name = '_method';
  method.value = 'delete';
  const button = document.createElement('button');
  button.type = 'submit';
  button.textContent = 'Delete';
  form.appendChild(method);
  form.appendChild(button);
  actions.appendChild(form);
  list.appendChild(row);
}

async function load() {
  const list = document.getElementById('list');
  try {
    const response = await fetch('/files', { credentials: 'same-origin', cache: 'no-store' });
    if (!response.ok)
      throw new Error('the list could not be read (' + response.status + ')');
    const entries = JSON.parse(await response.text());
    list.replaceChildren();
    for (const entry of entries)
      addRow(list, parseEntry(String(entry.name)));
    document.getElementById('empty').hidden = entries.length !== 0;
  } catch (e) {
    const error = document.getElementById('error');
    error.textContent = String(e.message || e);
    error.hidden = false;
  }
}

load();
