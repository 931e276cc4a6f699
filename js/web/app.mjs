// The page: files chosen or dropped are compressed or extracted one after
// another by the worker; each gets a row with its sizes, ratio, speed,
// progress and a download link, or what went wrong.
const $ = (id) => document.getElementById(id);
const worker = new Worker(new URL('./worker.mjs', import.meta.url), { type: 'module' });

let files = [];
let busy = false;
let nextId = 1;
const waiting = new Map();
const links = [];

// What a failure of the library means for the person holding the file.
const explanations = {
  11: 'this is not a .tvc file, or it is damaged: its header names no dictionary size',
  12: 'this is not a .tvc file, or it is damaged: its header names no literal mode',
  14: 'the file is cut short: it ends before its last stream does',
  24: 'this is not a .tvc file',
  25: 'the file is damaged: its data does not match the checksum stored with it',
  26: 'the file is damaged: its data does not have the size stored with it',
  27: 'the file is damaged: a stream ended before its end',
  28: 'the file has bytes after its end that are not a .tvc stream',
};

worker.onmessage = ({ data }) => {
  if (data.ready) {
    const select = $('threads');
    const counts = data.isolated ? [...new Set([1, 2, 4, data.processors])].filter((n) => n <= data.processors) : [1];
    for (const n of counts) select.add(new Option(n === data.processors && n > 1 ? `${n} (all)` : String(n), n));
    select.value = String(counts[counts.length - 1]);
    select.title = data.isolated ? '' : 'threads need a cross-origin isolated page';
    document.body.dataset.ready = '1';
    status(data.isolated ? `Ready; up to ${data.processors} threads.` : 'Ready; one thread (the page is not cross-origin isolated).');
    return;
  }
  const job = waiting.get(data.id);
  if (job) job(data);
};

function status(text) {
  $('status').textContent = text;
}

function ask(message, onProgress) {
  const id = nextId++;
  return new Promise((resolve) => {
    waiting.set(id, (data) => {
      if (data.progress !== undefined) {
        onProgress?.(data.progress);
        return;
      }
      waiting.delete(id);
      resolve(data);
    });
    worker.postMessage({ id, ...message });
  });
}

function bytes(n) {
  if (n < 1024) return `${n} B`;
  const units = ['KiB', 'MiB', 'GiB'];
  let value = n;
  let unit = -1;
  do {
    value /= 1024;
    unit++;
  } while (value >= 1024 && unit < units.length - 1);
  return `${value.toFixed(value < 10 ? 2 : 1)} ${units[unit]}`;
}

function outputName(name, op) {
  if (op === 'compress') return `${name}.tvc`;
  return name.toLowerCase().endsWith('.tvc') && name.length > 4 ? name.slice(0, -4) : `${name}.out`;
}

function cell(row, text, className) {
  const td = row.insertCell();
  td.textContent = text;
  if (className) td.className = className;
  return td;
}

async function process(op) {
  if (busy || files.length === 0) return;
  busy = true;
  updateButtons();
  const options = {
    ascii: $('ascii').checked,
    dictionary: Number($('dictionary').value),
    checksum: $('checksum').checked,
    threads: Number($('threads').value),
  };
  if (op === 'compress' && options.threads > 1) await ask({ op: 'threads', threads: options.threads });
  const list = files;
  files = [];
  $('files').value = '';
  for (const file of list) {
    const row = $('rows').insertRow();
    row.dataset.name = file.name;
    cell(row, file.name);
    const result = cell(row, op === 'compress' ? 'compressing…' : 'extracting…');
    cell(row, bytes(file.size), 'num');
    const out = cell(row, '', 'num');
    const ratio = cell(row, '', 'num');
    const speed = cell(row, '', 'num');
    const bar = document.createElement('progress');
    bar.max = 1;
    bar.value = 0;
    cell(row, '').append(bar);
    status(`${op === 'compress' ? 'Compressing' : 'Extracting'} ${file.name}…`);
    const answer = await ask({ op, file, options }, (p) => { bar.value = p; });
    if (answer.error) {
      const why = explanations[answer.error.result];
      result.className = 'error';
      result.textContent = why || answer.error.message;
      if (why) {
        const detail = document.createElement('small');
        detail.textContent = `${answer.error.message} (result ${answer.error.result})`;
        result.append(detail);
      }
      row.dataset.state = 'error';
      bar.remove();
      continue;
    }
    bar.value = 1;
    const name = outputName(file.name, op);
    const link = document.createElement('a');
    link.href = URL.createObjectURL(answer.blob);
    links.push(link.href);
    link.download = name;
    link.textContent = `download ${name}`;
    result.textContent = '';
    result.className = 'ok';
    result.append(link);
    out.textContent = bytes(answer.outSize);
    const compressed = op === 'compress' ? answer.outSize : answer.inSize;
    const original = op === 'compress' ? answer.inSize : answer.outSize;
    ratio.textContent = compressed ? (original / compressed).toFixed(3) : '–';
    speed.textContent = `${(original / 1e6 / Math.max(answer.seconds, 1e-6)).toFixed(1)} MB/s`;
    row.dataset.state = 'done';
  }
  status('Done.');
  busy = false;
  updateButtons();
}

function updateButtons() {
  $('compress').disabled = busy || files.length === 0;
  $('extract').disabled = busy || files.length === 0;
}

function choose(list) {
  files = [...list];
  status(files.length ? `${files.length} file${files.length > 1 ? 's' : ''} chosen: ${files.map((f) => f.name).join(', ')}` : '');
  updateButtons();
}

$('files').addEventListener('change', (event) => choose(event.target.files));
$('compress').addEventListener('click', () => process('compress'));
$('extract').addEventListener('click', () => process('extract'));
$('clear').addEventListener('click', () => {
  if (busy) return;
  $('rows').replaceChildren();
  for (const url of links.splice(0)) URL.revokeObjectURL(url);
  status('');
});
const drop = $('drop');
drop.addEventListener('dragover', (event) => {
  event.preventDefault();
  drop.classList.add('over');
});
drop.addEventListener('dragleave', () => drop.classList.remove('over'));
drop.addEventListener('drop', (event) => {
  event.preventDefault();
  drop.classList.remove('over');
  choose(event.dataTransfer.files);
});
