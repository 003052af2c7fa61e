// The session-trace page: the connections of this browser session with their
// tracing switch, the traces (live and finished files), and a viewer of one
// trace's records, polled every second while the trace is live.
(function () {
  'use strict';

  var viewing = null; // {name, next, timer}

  function el(tag, text, cls) {
    var e = document.createElement(tag);
    if (text !== undefined && text !== null) e.textContent = String(text);
    if (cls) e.className = cls;
    return e;
  }

  function showError(text) {
    var p = document.getElementById('error');
    p.textContent = text || '';
    p.hidden = !text;
  }

  function getJson(url, options) {
    return fetch(url, Object.assign({credentials: 'same-origin', cache: 'no-store'}, options || {}))
      .then(function (r) {
        if (!r.ok) throw new Error(url.split('?')[0] + ': ' + r.status + ' ' + r.statusText);
        return r.json();
      });
  }

  function sizeText(n) {
    if (n < 1024) return n + ' B';
    if (n < 1048576) return (n / 1024).toFixed(1) + ' KiB';
    return (n / 1048576).toFixed(1) + ' MiB';
  }

  function renderConnections(list) {
    var body = document.querySelector('#connections tbody');
    body.textContent = '';
    document.getElementById('noConnections').hidden = list.length > 0;
    list.forEach(function (c) {
      var tr = el('tr');
      tr.dataset.id = c.id;
      tr.appendChild(el('td', c.name || ('Connection ' + c.id)));
      tr.appendChild(el('td', c.kind));
      tr.appendChild(el('td', c.emulation === 'HTML' ? 'HTML emulation' : 'Emulator'));
      tr.appendChild(el('td', c.connected ? 'connected' : (c.open ? 'not connected' : 'not open')));
      var td = el('td');
      var label = el('label');
      var box = el('input');
      box.type = 'checkbox';
      box.checked = !!c.tracing;
      box.disabled = c.emulation === 'HTML' && !c.open;
      box.setAttribute('aria-label', 'Trace connection ' + c.id);
      box.addEventListener('change', function () {
        var on = box.checked;
        getJson('/tracetoggle.cgi?CnxId=' + encodeURIComponent(c.id) + '&On=' + (on ? 1 : 0),
                {method: 'POST'})
          .then(function () { showError(''); refresh(); })
          .catch(function (e) { box.checked = !on; showError(e.message); });
      });
      label.appendChild(box);
      label.appendChild(document.createTextNode(box.checked ? ' on' : ' off'));
      td.appendChild(label);
      tr.appendChild(td);
      body.appendChild(tr);
    });
  }

  function renderTraces(list) {
    var body = document.querySelector('#traces tbody');
    body.textContent = '';
    document.getElementById('noTraces').hidden = list.length > 0;
    list.forEach(function (t) {
      var tr = el('tr');
      tr.dataset.name = t.name;
      tr.appendChild(el('td', t.name));
      tr.appendChild(el('td', t.start));
      tr.appendChild(el('td', t.end));
      tr.appendChild(el('td', t.live ? 'live' : 'finished', t.live ? 'live' : ''));
      tr.appendChild(el('td', sizeText(t.size), 'num'));
      var td = el('td');
      var view = el('button', 'View');
      view.type = 'button';
      view.addEventListener('click', function () { openViewer(t.name); });
      var download = el('a', 'Download');
      download.href = '/tracedownload.cgi?Name=' + encodeURIComponent(t.name);
      download.setAttribute('download', t.name + '.hst');
      td.appendChild(view);
      td.appendChild(download);
      tr.appendChild(td);
      body.appendChild(tr);
    });
  }

  function refresh() {
    return getJson('/tracelist.cgi').then(function (d) {
      renderConnections(d.connections || []);
      renderTraces(d.traces || []);
    }).catch(function (e) { showError(e.message); });
  }

  function valueCell(r) {
    var td = el('td');
    if (r.fields) {
      td.appendChild(el('div', 'cursor ' + r.cursor + ', ' + r.fields.length + ' fields'));
      var t = el('table', null, 'fieldrows');
      r.fields.forEach(function (f) {
        var row = el('tr');
        row.appendChild(el('td', 'R' + f.row + 'C' + f.col + 'L' + f.len));
        row.appendChild(el('td', f.text));
        t.appendChild(row);
      });
      td.appendChild(t);
    } else if (r.bytes !== undefined) {
      td.textContent = r.bytes;
    } else {
      td.textContent = r.text !== undefined ? r.text : (r.error || '');
    }
    return td;
  }

  function poll() {
    if (!viewing) return;
    var current = viewing;
    getJson('/tracerecords.cgi?Name=' + encodeURIComponent(current.name) + '&From=' + current.next)
      .then(function (d) {
        if (viewing !== current) return;
        var body = document.querySelector('#records tbody');
        d.records.forEach(function (r) {
          var tr = el('tr');
          tr.appendChild(el('td', r.time));
          tr.appendChild(el('td', r.thread));
          tr.appendChild(el('td', r.kind + ' ' + (r.kindName || '')));
          tr.appendChild(valueCell(r));
          body.appendChild(tr);
        });
        current.next = d.next;
        document.getElementById('viewerState').textContent =
          (d.live ? 'live, ' : 'finished, ') + d.next + ' records';
        if (d.live) current.timer = setTimeout(poll, 1000);
        else refresh();
      })
      .catch(function (e) { showError(e.message); });
  }

  function closeViewer() {
    if (viewing && viewing.timer) clearTimeout(viewing.timer);
    viewing = null;
    document.getElementById('viewer').hidden = true;
  }

  function openViewer(name) {
    closeViewer();
    viewing = {name: name, next: 0, timer: 0};
    document.querySelector('#records tbody').textContent = '';
    document.getElementById('viewerTitle').textContent = 'Records of ' + name;
    document.getElementById('viewer').hidden = false;
    poll();
  }

  document.addEventListener('DOMContentLoaded', function () {
    document.getElementById('closeViewer').addEventListener('click', closeViewer);
    refresh();
    setInterval(function () { if (!document.hidden) refresh(); }, 5000);
  });
}());
